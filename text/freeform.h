// Free-form reading of numeric answers: values separated by blanks, tabs or
// commas over one or more lines, null values, a slash that ends the answer,
// r*v repeats, and numbers with E, D or Q exponents. Works on lines handed over
// by a LineSource; the keyboard is one, a test's list of strings another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace welkap {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end, valid until the next call; nothing at
  // end of input.
  virtual std::optional<std::string_view> next_line() = 0;
};

enum class ReadStatus { ok, end_of_input, syntax_error, conversion_error };

// One integer answer; a real-looking number (1.9, 2E0) is truncated toward zero.
ReadStatus read_integer(LineSource& lines, std::int32_t& value);

// As many reals as values has; a value that receives no number keeps its own.
ReadStatus read_reals(LineSource& lines, std::span<float> values);

// Number syntax of one value: optional sign, digits with at most one point (at
// least one digit), optionally an exponent letter E, D or Q in either case with
// an optionally signed integer.
bool is_number(std::string_view token);

}  // namespace welkap
