#include "cli/range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using welkap::cli::Domain;
using welkap::cli::parse_number;
using welkap::cli::parse_range;
using welkap::cli::Range;

TEST(ParseNumber, WholeTextFiniteOnly) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"10", 10.0},  {"-2", -2.0},  {"+2.5", 2.5}, {"1e3", 1000.0}, {".5", 0.5}, {"10 GHz", {}},
      {"10GHz", {}}, {"", {}},      {" 10", {}},   {"10 ", {}},     {"abc", {}}, {"inf", {}},
      {"nan", {}},   {"1e400", {}}, {"0x10", {}},  {"1,5", {}},     {"+-1", {}}, {"--1", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.expected) << "text: [" << c.text << "]";
  }
}

// The rows of a range as written: count, first, last.
struct RangeCase {
  std::string text;
  std::size_t count;
  double first, last;
};

TEST(ParseRange, RowsFromStartToStopInclusive) {
  const std::vector<RangeCase> cases = {
      {"10", 1, 10.0, 10.0},
      {"8:12:1", 5, 8.0, 12.0},
      {"8:12:0.1", 41, 8.0, 12.0},  // (12 - 8) / 0.1 is just under 40 in binary
      {"0:1:0.35", 3, 0.0, 0.7},    // the stop is not reached: 1.05 is past it
      {"12:8:-0.5", 9, 12.0, 8.0},  // a step may run downwards
      {"5:5:1", 1, 5.0, 5.0},       // a sweep of one row
      {"0:10:5", 3, 0.0, 10.0},     // a frequency sweep may start at 0
      {"10:0:-5", 3, 10.0, 0.0},    // or end there
      {"0.3:0:-0.1", 4, 0.3, 0.0},  // 0.3 - 3 * 0.1 is -5.6e-17 in binary
      {"0.9:0:-0.3", 4, 0.9, 0.0},  // and 0.9 - 3 * 0.3 is 1.1e-16
      {"0:9999999:1", 10'000'000, 0.0, 9999999.0},
  };
  for (const RangeCase& c : cases) {
    const auto parsed = parse_range(c.text, Domain::positive, Domain::non_negative);
    ASSERT_TRUE(std::holds_alternative<Range>(parsed)) << c.text;
    const Range& range = std::get<Range>(parsed);
    EXPECT_EQ(range.size(), c.count) << c.text;
    EXPECT_EQ(range.first(), c.first) << c.text;
    EXPECT_EQ(range.last(), c.last) << c.text;
  }
}

TEST(ParseRange, RowValuesAreTheDecimalsWritten) {
  // START + i·STEP carries binary noise (0.1 * 3 = 0.30000000000000004); the
  // rows hold the decimal that noise stands for.
  const Range range = std::get<Range>(parse_range("0:1:0.1", Domain::finite, Domain::finite));
  ASSERT_EQ(range.size(), 11u);
  for (std::size_t i = 0; i < range.size(); ++i) {
    EXPECT_EQ(range[i], static_cast<double>(i) / 10.0) << i;  // the double nearest i/10
  }
}

TEST(ParseRange, ErrorsNameWhatIsWrong) {
  struct Case {
    std::string text;
    Domain single, sweep;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"0", Domain::positive, Domain::non_negative, "must be a positive number"},
      {"-1:10:1", Domain::positive, Domain::non_negative, "must not go below 0"},
      {"1:-10:-1", Domain::positive, Domain::non_negative, "must not go below 0"},
      {"8:12", Domain::positive, Domain::non_negative, "must be a number or START:STOP:STEP"},
      {"8:12:1:2", Domain::positive, Domain::non_negative, "must be a number or START:STOP:STEP"},
      {"8::1", Domain::positive, Domain::non_negative, "must be a number or START:STOP:STEP"},
      {"8:12:x", Domain::positive, Domain::non_negative, "must be a number or START:STOP:STEP"},
      {"8:12:0", Domain::positive, Domain::non_negative, "must have a step other than 0"},
      {"12:8:1", Domain::positive, Domain::non_negative,
       "must have a step that goes from start to stop"},
      {"0:10000000:1", Domain::positive, Domain::non_negative, "must give at most 10000000 rows"},
      {"0:1:1e-300", Domain::positive, Domain::non_negative, "must give at most 10000000 rows"},
      {"0:190:1", Domain::angle, Domain::angle, "must stay within 0 to 180 degrees"},
      {"181", Domain::angle, Domain::angle, "must be an angle from 0 to 180 degrees"},
      // within the stop's slack, but past the edge of the domain
      {"0.00000001:180:90", Domain::angle, Domain::angle, "must stay within 0 to 180 degrees"},
      {"1.999999999501:0.000000000001:-1", Domain::positive, Domain::non_negative,
       "must not go below 0"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_range(c.text, c.single, c.sweep);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), c.message) << c.text;
  }
}

}  // namespace
