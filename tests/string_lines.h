// Keyboard lines from a list of strings, for the unit tests, the fuzzers and the
// benchmarks: each call hands out the next line; at the end, nothing, or with
// cycle the first line again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/freeform.h"

namespace welkap_test {

class StringLines : public welkap::LineSource {
 public:
  explicit StringLines(std::vector<std::string> lines, bool cycle = false)
      : lines_(std::move(lines)), cycle_(cycle) {}

  std::optional<std::string_view> next_line() override {
    if (next_ == lines_.size()) {
      if (!cycle_ || lines_.empty()) return std::nullopt;
      next_ = 0;
    }
    ++taken_;
    return lines_[next_++];
  }

  std::size_t taken() const { return taken_; }  // lines handed out so far

 private:
  std::vector<std::string> lines_;
  bool cycle_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace welkap_test
