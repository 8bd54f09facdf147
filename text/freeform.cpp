/*
 * Reads numeric answers from a LineSource into an integer or a span of floats. Both public readers
 * run one scanner, read_values, which walks the lines, counts null values and repeats, checks a
 * number with is_number and hands it with its index to a conversion callback. The conversions rely
 * on that check having passed. The scanner's position lives for one call, so the rest of the last
 * line is dropped and the next answer starts on a fresh line.
 */
#include "text/freeform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace welkap {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

// A value runs to a blank, tab, comma, slash, closing parenthesis, * or the end.
std::size_t value_end(std::string_view line, std::size_t pos) {
  // A character not listed here stays in the token, so 5;6 is taken as one value and fails
  // is_number.
  while (pos < line.size()) {
    const char c = line[pos];
    if (is_blank(c) || c == ',' || c == '/' || c == ')' || c == '*') break;
    ++pos;
  }
  return pos;
}

bool has_point_or_exponent(std::string_view number) {
  return std::any_of(number.begin(), number.end(),
                     [](char c) { return c == '.' || is_exponent_letter(c); });
}

// Digits only, as an integer; nothing when beyond 32 bits.
std::optional<std::int64_t> whole_number(std::string_view digits) {
  // The limit is 2^31, one more than the largest int32, so that the digits of -2147483648 pass;
  // callers reject it where the sign does not allow it. Testing after each digit keeps value * 10
  // far inside int64, however long the number is.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > kLimit) return std::nullopt;
  }
  return value;
}

// The number in C syntax for strtod/strtof: exponent letter as 'e'.
std::string c_syntax(std::string_view number) {
  std::string text(number);
  for (char& c : text) {
    if (is_exponent_letter(c)) c = 'e';
  }
  return text;
}

ReadStatus to_real(std::string_view number, float& value) {
  const std::string text = c_syntax(number);
  // Underflow is no error: 1e-50 becomes 0.
  const float v = std::strtof(text.c_str(), nullptr);
  if (std::isinf(v)) return ReadStatus::conversion_error;  // beyond the float range
  value = v;
  return ReadStatus::ok;
}

ReadStatus to_integer(std::string_view number, std::int32_t& value) {
  if (has_point_or_exponent(number)) {
    const std::string text = c_syntax(number);
    const double v = std::trunc(std::strtod(text.c_str(), nullptr));
    // Tested after truncation, so 2147483647.9 still fits, while 1e999, an infinity here, does
    // not.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return ReadStatus::conversion_error;
    value = static_cast<std::int32_t>(v);
    return ReadStatus::ok;
  }
  const bool negative = number.front() == '-';
  if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
  const auto magnitude = whole_number(number);
  if (!magnitude) return ReadStatus::conversion_error;
  const std::int64_t v = negative ? -*magnitude : *magnitude;
  if (v > std::numeric_limits<std::int32_t>::max()) return ReadStatus::conversion_error;
  value = static_cast<std::int32_t>(v);
  return ReadStatus::ok;
}

// The answer's values in order, each handed to assign(index, number); a null
// value only advances the index. Stops when count values are given or ended.
template <class Assign>
ReadStatus read_values(LineSource& lines, int count, Assign&& assign) {
  // Decides what a comma means: after a value it separates, otherwise it stands for a null value.
  // In 5,,1 the first comma follows 5 and the second fills index 1. The state is kept across line
  // ends, so a comma opening the next line can still belong to the value above.
  enum class Last { nothing, value, comma } last = Last::nothing;
  int filled = 0;
  std::string_view line;
  std::size_t pos = 0;
  if (const auto first = lines.next_line()) {
    line = *first;
  } else {
    return ReadStatus::end_of_input;
  }
  // Ends as soon as count is reached, so text after the last wanted value is not checked.
  while (filled < count) {
    if (pos >= line.size()) {  // the line end is a blank; the answer goes on below
      const auto next = lines.next_line();
      if (!next) return ReadStatus::end_of_input;
      line = *next;
      pos = 0;
      continue;
    }
    const char c = line[pos];
    if (is_blank(c)) {
      ++pos;
      continue;
    }
    if (c == ',') {
      ++pos;
      if (last != Last::value) ++filled;  // a comma first, or two commas: null value
      last = Last::comma;
      continue;
    }
    if (c == '/') return ReadStatus::ok;

    std::size_t end = value_end(line, pos);
    std::string_view number = line.substr(pos, end - pos);
    std::int64_t repeat = 1;
    if (end < line.size() && line[end] == '*') {  // r*v or r*
      if (number.empty() || !std::all_of(number.begin(), number.end(), is_digit)) {
        return ReadStatus::syntax_error;
      }
      const auto r = whole_number(number);
      if (!r || *r > std::numeric_limits<std::int32_t>::max()) return ReadStatus::conversion_error;
      if (*r == 0) return ReadStatus::syntax_error;
      repeat = *r;
      pos = end + 1;
      if (pos == line.size() || is_blank(line[pos]) || line[pos] == ',' || line[pos] == '/') {
        // Capped at what is left, so a huge repeat cannot overflow filled. The r* counts as a
        // value, so in 2*,7 the comma only separates and 7 lands at index 2.
        filled += static_cast<int>(std::min<std::int64_t>(repeat, count - filled));  // r nulls
        last = Last::value;
        continue;
      }
      end = value_end(line, pos);
      number = line.substr(pos, end - pos);
      if (end < line.size() && line[end] == '*') return ReadStatus::syntax_error;
    }
    // Also catches the empty token that a closing parenthesis leaves, on which pos would otherwise
    // never advance.
    if (!is_number(number)) return ReadStatus::syntax_error;
    for (std::int64_t i = 0; i < repeat && filled < count; ++i) {
      const ReadStatus status = assign(filled, number);
      if (status != ReadStatus::ok) return status;
      ++filled;
    }
    pos = end;
    last = Last::value;
  }
  return ReadStatus::ok;
}

}  // namespace

bool is_number(std::string_view token) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(token[i])) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && is_digit(token[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together: 5. and .5 pass, a lone point does not.
  if (digits == 0) return false;
  if (i < n && is_exponent_letter(token[i])) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(token[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == n;
}

ReadStatus read_integer(LineSource& lines, std::int32_t& value) {
  return read_values(lines, 1,
                     [&](int, std::string_view number) { return to_integer(number, value); });
}

ReadStatus read_reals(LineSource& lines, std::span<float> values) {
  return read_values(lines, static_cast<int>(values.size()), [&](int i, std::string_view number) {
    return to_real(number, values[static_cast<std::size_t>(i)]);
  });
}

}  // namespace welkap
