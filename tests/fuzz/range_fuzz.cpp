// Fuzzes the command line's reading of numbers and ranges: arbitrary bytes as
// the text of an option, read as a number and as a range in each domain pair the
// options use. Checks, from the notation alone: an accepted number is finite and
// is what strtod makes of a plain decimal; a plain decimal that strtod reads
// cleanly is accepted; a single value is one row equal to it; a sweep
// START:STOP:STEP has 1 to 10 million finite rows that start at START, move
// monotonically by STEP, stop within STOP plus the slack, omit no row before
// STOP and stay in the sweep's domain; a rejected text has a message.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>

#include "cli/range.h"

namespace {

using welkap::cli::Domain;
using welkap::cli::Range;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "property violated: %s: [%.*s]\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

// A plain decimal as a person writes it on the command line: optional sign,
// digits with at most one point (at least one digit), optional exponent.
const std::regex kPlainDecimal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
// Longer texts are left to the other checks: the regex engine recurses per character.
constexpr std::size_t kLongestMatched = 200;

// strtod of a plain decimal, when it reads it without overflow or underflow.
std::optional<double> plain_value(std::string_view text) {
  const std::string s(text);
  if (s.size() > kLongestMatched || !std::regex_match(s, kPlainDecimal)) return std::nullopt;
  errno = 0;
  const double value = std::strtod(s.c_str(), nullptr);
  if (errno != 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The domains as the options state them, written out here rather than taken
// from the parser.
bool within(double v, Domain d) {
  switch (d) {
    case Domain::finite:
      return std::isfinite(v);
    case Domain::positive:
      return v > 0.0;
    case Domain::non_negative:
      return v >= 0.0;
    case Domain::negative:
      return v < 0.0;
    case Domain::angle:
      return v >= 0.0 && v <= 180.0;
  }
  return false;
}

// The option text as the notation reads it, independently of the parser.
struct Reading {
  std::string_view text;
  bool matched = false;         // the whole text is a plain decimal (when short enough to match)
  std::optional<double> value;  // strtod of the whole text as a plain decimal
  bool three_fields = false;    // START:STOP:STEP
  std::optional<double> start, stop, step;
};

Reading read(std::string_view text) {
  Reading r;
  r.text = text;
  r.matched = text.size() <= kLongestMatched && std::regex_match(std::string(text), kPlainDecimal);
  r.value = plain_value(text);
  const std::size_t colon1 = text.find(':');
  if (colon1 == std::string_view::npos) return r;
  const std::size_t colon2 = text.find(':', colon1 + 1);
  r.three_fields =
      colon2 != std::string_view::npos && text.find(':', colon2 + 1) == std::string_view::npos;
  if (!r.three_fields) return r;
  r.start = plain_value(text.substr(0, colon1));
  r.stop = plain_value(text.substr(colon1 + 1, colon2 - colon1 - 1));
  r.step = plain_value(text.substr(colon2 + 1));
  return r;
}

void check_number(const Reading& r) {
  const std::optional<double> value = welkap::cli::parse_number(r.text);
  if (value && !std::isfinite(*value)) fail("a number that is not finite", r.text);
  if (value && r.text.size() <= kLongestMatched && !r.matched)
    fail("a number accepted that is no plain decimal", r.text);
  if (value && r.value && !same_bits(*value, *r.value))
    fail("a number other than strtod's", r.text);
  if (!value && r.value) fail("a plain decimal rejected", r.text);
}

// The row START + i·STEP may differ from its exact sum by the binary rounding of
// the sum and by the rounding to 15 significant digits.
double row_tolerance(double start, double step, double i) {
  return 1e-14 * (std::fabs(start) + i * std::fabs(step)) +
         4 * std::numeric_limits<double>::denorm_min();
}

// Rows checked in a long range: the first and last ones and a sample between.
constexpr std::size_t kEnds = 500;
constexpr std::size_t kSample = 500;

// The smallest and largest of the rows checked, for the domain checks.
struct Extent {
  double low, high;
};

// Checks the rows of an accepted sweep, whatever its domain.
Extent check_sweep(const Reading& r, const Range& range) {
  if (!r.three_fields) fail("a sweep accepted without exactly three fields", r.text);
  const std::size_t n = range.size();
  if (n < 1 || n > 10'000'000) fail("a sweep with no rows or over 10 million", r.text);
  Extent extent{range[0], range[0]};
  if (!r.start || !r.stop || !r.step) {  // fields the regex does not vouch for
    extent.low = std::fmin(range[0], range[n - 1]);
    extent.high = std::fmax(range[0], range[n - 1]);
    return extent;
  }
  const double start = *r.start, stop = *r.stop, step = *r.step;
  if (!same_bits(range[0], start)) fail("a sweep whose first row is not START", r.text);
  const double direction = step > 0.0 ? 1.0 : -1.0;
  const double slack = 1e-9 * std::fabs(step);
  // Rows are rounded to 15 significant digits: a STEP below that resolution
  // leaves them to the tolerance of each row alone.
  const bool resolved = std::fabs(step) > 1e-13 * std::fmax(std::fabs(start), std::fabs(stop));
  double previous = range[0];
  auto check_row = [&](std::size_t i) {
    const double row = range[i];
    const double exact = start + static_cast<double>(i) * step;
    if (!std::isfinite(row)) fail("a row that is not finite", r.text);
    if (std::fabs(row - exact) > row_tolerance(start, step, static_cast<double>(i)))
      fail("a row other than START + i*STEP", r.text);
    if (resolved && direction * (row - previous) <= 0.0)
      fail("rows that do not move by STEP", r.text);
    previous = row;
    extent.low = std::fmin(extent.low, row);
    extent.high = std::fmax(extent.high, row);
  };
  if (n <= 2 * kEnds + kSample) {
    for (std::size_t i = 1; i < n; ++i) check_row(i);
  } else {
    for (std::size_t i = 1; i < kEnds; ++i) check_row(i);
    const std::size_t stride = (n - 2 * kEnds) / kSample;
    for (std::size_t k = 0; k < kSample; ++k) check_row(kEnds + k * stride);
    for (std::size_t i = n - kEnds; i < n; ++i) check_row(i);
  }

  const double last = range[n - 1];
  const double tolerance = row_tolerance(start, step, static_cast<double>(n));
  if (direction * (last - stop) > slack + tolerance) fail("a last row past STOP", r.text);
  const double next = start + static_cast<double>(n) * step;
  if (direction * (next - stop) <= slack - tolerance && n < Range::kMaxRows)
    fail("a row missing before STOP", r.text);
  return extent;
}

// An independent account of when a sweep of plain decimals must be accepted:
// START and STOP in the domain, STEP going from one to the other, well under
// 10 million rows (the boundary itself is left to the unit tests), and a last
// row that stays in the domain: either STOP is not within the slack of a row,
// or a point a millionth of STEP past STOP is still in the domain.
bool sweep_must_be_accepted(const Reading& r, Domain sweep) {
  if (!r.start || !r.stop || !r.step || *r.step == 0.0) return false;
  if (!within(*r.start, sweep) || !within(*r.stop, sweep)) return false;
  const double steps = (*r.stop - *r.start) / *r.step;
  if (!(steps >= 0.0 && steps < 9'000'000.0)) return false;
  return std::fabs(steps - std::round(steps)) > 1e-6 || within(*r.stop + 1e-6 * *r.step, sweep);
}

// The domain pairs of the options (single value, sweep), and the two others.
struct DomainPair {
  Domain single, sweep;
};
constexpr DomainPair kPairs[] = {
    {Domain::positive, Domain::non_negative},      // --frequency
    {Domain::non_negative, Domain::non_negative},  // --s
    {Domain::angle, Domain::angle},                // --theta
    {Domain::finite, Domain::finite},
    {Domain::negative, Domain::negative},
};

void check_ranges(const Reading& r) {
  const bool sweep_form = r.text.find(':') != std::string_view::npos;
  std::optional<Range> first;  // the first range accepted; the domain changes no row
  Extent extent{};
  for (const DomainPair& pair : kPairs) {
    const auto parsed = welkap::cli::parse_range(r.text, pair.single, pair.sweep);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
      if (message->empty()) fail("a rejection without a message", r.text);
      if (r.value && within(*r.value, pair.single))
        fail("a single value in its domain rejected", r.text);
      if (sweep_must_be_accepted(r, pair.sweep)) fail("a sweep in its domain rejected", r.text);
      continue;
    }
    const Range& range = std::get<Range>(parsed);
    if (!sweep_form) {
      if (range.size() != 1) fail("a single value that is not one row", r.text);
      if (!std::isfinite(range[0]) || !within(range[0], pair.single))
        fail("a single value outside its domain", r.text);
      if (r.value && !same_bits(range[0], *r.value))
        fail("a single value other than strtod's", r.text);
      continue;
    }
    if (!first) {
      first = range;
      extent = check_sweep(r, range);
    } else if (range.size() != first->size() || !same_bits(range.last(), first->last())) {
      fail("a sweep whose rows depend on its domain", r.text);
    }
    if (!within(extent.low, pair.sweep) || !within(extent.high, pair.sweep))
      fail("a row outside the sweep's domain", r.text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Reading reading = read(std::string_view(reinterpret_cast<const char*>(data), size));
  check_number(reading);
  check_ranges(reading);
  return 0;
}
