// Fuzzes free-form reading: arbitrary bytes as keyboard lines for one integer,
// then two reals, then three reals. Checks that each read yields values or ends
// with end of input, a syntax error or a conversion error; that every value read
// is what strtof (or integer conversion) makes of a number token of the lines the
// read took; and that nothing carries over from one answer to the next.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "text/freeform.h"

namespace {

using welkap::LineSource;
using welkap::ReadStatus;

class Lines : public LineSource {
 public:
  Lines(const std::vector<std::string>& lines, std::size_t first) : lines_(lines), next_(first) {}
  std::optional<std::string_view> next_line() override {
    if (next_ == lines_.size()) return std::nullopt;
    return lines_[next_++];
  }
  std::size_t next() const { return next_; }

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

bool separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')' || c == '*';
}

// Tokens between separators that are numbers, written as C numbers.
std::vector<std::string> number_tokens(const std::vector<std::string>& lines, std::size_t from,
                                       std::size_t to) {
  std::vector<std::string> tokens;
  for (std::size_t l = from; l < to; ++l) {
    const std::string& line = lines[l];
    std::size_t i = 0;
    while (i < line.size()) {
      if (separator(line[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < line.size() && !separator(line[end])) ++end;
      const std::string token = line.substr(i, end - i);
      if (welkap::is_number(token)) {
        std::string c_token = token;
        for (char& ch : c_token) {
          if (std::strchr("dDqQ", ch) != nullptr) ch = 'e';
        }
        tokens.push_back(c_token);
      }
      i = end;
    }
  }
  return tokens;
}

bool allowed(ReadStatus s) {
  return s == ReadStatus::ok || s == ReadStatus::end_of_input || s == ReadStatus::syntax_error ||
         s == ReadStatus::conversion_error;
}

std::uint32_t bits(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Reads count reals from line first on; checks the values against the tokens.
ReadStatus check_reals(const std::vector<std::string>& lines, std::size_t first, int count,
                       std::size_t& next) {
  const float untouched = std::nanf("0x5eed");
  std::vector<float> values(static_cast<std::size_t>(count), untouched);
  Lines source(lines, first);
  const ReadStatus status = welkap::read_reals(source, values);
  if (!allowed(status)) fail("unknown status");
  next = source.next();
  std::set<std::uint32_t> possible;
  for (const auto& token : number_tokens(lines, first, next)) {
    possible.insert(bits(std::strtof(token.c_str(), nullptr)));
  }
  for (const float v : values) {
    if (bits(v) == bits(untouched)) continue;
    if (!std::isfinite(v)) fail("a real that is not finite");
    if (possible.count(bits(v)) == 0) fail("a real that no token of its lines gives");
  }
  // The same lines read afresh give the same answer: nothing is carried over.
  std::vector<float> again(static_cast<std::size_t>(count), untouched);
  Lines fresh(lines, first);
  if (welkap::read_reals(fresh, again) != status || fresh.next() != next) fail("not repeatable");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (bits(values[i]) != bits(again[i])) fail("not repeatable");
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) lines.push_back(current);

  // One integer.
  std::int32_t units = 12345;
  Lines source(lines, 0);
  const ReadStatus status = welkap::read_integer(source, units);
  if (!allowed(status)) fail("unknown status");
  if (status == ReadStatus::ok && units != 12345) {
    bool found = false;
    for (const auto& token : number_tokens(lines, 0, source.next())) {
      const bool integer_form = token.find_first_of(".eE") == std::string::npos;
      const double v = integer_form ? std::strtod(token.c_str(), nullptr)
                                    : std::trunc(std::strtod(token.c_str(), nullptr));
      if (v == units) found = true;
    }
    if (!found) fail("an integer that no token of its lines gives");
  }
  if (status != ReadStatus::ok) return 0;

  // Then two reals, then three, each from the line after the last one taken.
  std::size_t next = 0;
  if (check_reals(lines, source.next(), 2, next) != ReadStatus::ok) return 0;
  check_reals(lines, next, 3, next);
  return 0;
}
