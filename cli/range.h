// Numbers and ranges as the command line reads them: a number is the whole
// argument in C locale notation and finite; a range is VALUE or
// START:STOP:STEP, rows START + i·STEP up to STOP inclusive (with a slack of
// 1e-9 of STEP), each rounded to 15 significant digits so that 8:12:0.1 gives
// 8.1, not 8.0999999999999996. Errors are the text that follows the option's
// name, e.g. "must be a positive number".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace welkap::cli {

// What a number, or every value of a range, must satisfy.
enum class Domain {
  finite,        // any finite number
  positive,      // > 0
  non_negative,  // >= 0
  negative,      // < 0
  angle,         // 0 to 180 (degrees)
};

// The whole text as a finite number, or nothing (blanks, units, "inf", "nan").
std::optional<double> parse_number(std::string_view text);

// Whether value lies in the domain, and the message when not.
bool in_domain(double value, Domain domain);
std::string_view domain_message(Domain domain);

// A sweep of count values START + i·STEP.
class Range {
 public:
  static constexpr std::size_t kMaxRows = 10'000'000;

  Range(double start, double step, std::size_t count) : start_(start), step_(step), count_(count) {}
  explicit Range(double value) : Range(value, 0.0, 1) {}

  std::size_t size() const { return count_; }
  // START + i·STEP rounded to 15 significant digits.
  double operator[](std::size_t i) const;
  // START + i·STEP as computed, for the single-precision model, which rounds
  // it to a float anyway.
  double unrounded(std::size_t i) const { return start_ + static_cast<double>(i) * step_; }
  double first() const { return (*this)[0]; }
  double last() const { return (*this)[count_ - 1]; }

 private:
  double start_, step_;
  std::size_t count_;
};

// A range whose values lie in the domain. A single value must satisfy
// single_domain; a sweep's start and stop must satisfy sweep_domain (a frequency
// sweep may start at 0, a single frequency may not).
// Returns the range or the error message.
std::variant<Range, std::string> parse_range(std::string_view text, Domain single_domain,
                                             Domain sweep_domain);

// value rounded to 15 significant digits: the decimal a person wrote, without
// the binary noise of a sum of steps.
double round_to_15_digits(double value);

}  // namespace welkap::cli
