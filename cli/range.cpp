#include "cli/range.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace welkap::cli {

namespace {

struct DomainEntry {
  Domain domain;
  std::string_view message;        // for a number
  std::string_view sweep_message;  // for the start and stop of a sweep
};

constexpr std::array<DomainEntry, 5> kDomains = {{
    {Domain::finite, "must be a number", "must be a number"},
    {Domain::positive, "must be a positive number", "must stay above 0"},
    {Domain::non_negative, "must be a number of 0 or more", "must not go below 0"},
    {Domain::negative, "must be a negative number", "must stay below 0"},
    {Domain::angle, "must be an angle from 0 to 180 degrees", "must stay within 0 to 180 degrees"},
}};

const DomainEntry& entry(Domain domain) {
  for (const DomainEntry& e : kDomains) {
    if (e.domain == domain) return e;
  }
  return kDomains.front();
}

// The relative slack of the last row: 8:12:0.1 ends at 12 although
// (12 - 8) / 0.1 falls just short of 40 in binary.
constexpr double kStopSlack = 1e-9;

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool in_domain(double value, Domain domain) {
  switch (domain) {
    case Domain::finite:
      return std::isfinite(value);
    case Domain::positive:
      return value > 0.0;
    case Domain::non_negative:
      return value >= 0.0;
    case Domain::negative:
      return value < 0.0;
    case Domain::angle:
      return value >= 0.0 && value <= 180.0;
  }
  return false;
}

std::string_view domain_message(Domain domain) {
  return entry(domain).message;
}

double round_to_15_digits(double value) {
  // 15 digits survive the trip through binary and back; the 16th and 17th are
  // the noise of START + i·STEP.
  std::array<char, 32> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                          std::chars_format::general, 15);
  double rounded = value;
  if (error == std::errc{}) std::from_chars(digits.data(), end, rounded);
  return rounded;
}

double Range::operator[](std::size_t i) const {
  if (i == 0) return start_;
  const double offset = static_cast<double>(i) * step_;
  const double row = start_ + offset;
  // START and i·STEP that cancel leave only the binary noise of their last
  // digits (0.3 - 3 · 0.1 is -5.6e-17), which 15 digits of the row keep: the
  // row is 0.
  if (std::fabs(row) < 1e-15 * std::fabs(offset)) return 0.0;
  return round_to_15_digits(row);
}

std::variant<Range, std::string> parse_range(std::string_view text, Domain single_domain,
                                             Domain sweep_domain) {
  const std::size_t first_colon = text.find(':');
  if (first_colon == std::string_view::npos) {
    const std::optional<double> value = parse_number(text);
    if (!value || !in_domain(*value, single_domain)) {
      return std::string(domain_message(single_domain));
    }
    return Range(*value);
  }
  const std::size_t second_colon = text.find(':', first_colon + 1);
  const std::optional<double> start = parse_number(text.substr(0, first_colon));
  std::optional<double> stop;
  std::optional<double> step;
  if (second_colon != std::string_view::npos) {
    stop = parse_number(text.substr(first_colon + 1, second_colon - first_colon - 1));
    step = parse_number(text.substr(second_colon + 1));
  }
  if (!start || !stop || !step) return std::string("must be a number or START:STOP:STEP");
  if (!in_domain(*start, sweep_domain) || !in_domain(*stop, sweep_domain)) {
    return std::string(entry(sweep_domain).sweep_message);
  }
  if (*step == 0.0) return std::string("must have a step other than 0");
  const double steps = (*stop - *start) / *step;
  if (steps < 0.0) return std::string("must have a step that goes from start to stop");
  if (!(steps + kStopSlack < static_cast<double>(Range::kMaxRows))) {
    return "must give at most " + std::to_string(Range::kMaxRows) + " rows";
  }
  const auto count = static_cast<std::size_t>(std::floor(steps + kStopSlack)) + 1;
  const Range range(*start, *step, count);
  // The slack may carry the last row just past a STOP on the domain's edge:
  // 0.00000001:180:90 would end at 180.00000001.
  if (!in_domain(range.last(), sweep_domain)) return std::string(entry(sweep_domain).sweep_message);
  return range;
}

}  // namespace welkap::cli
