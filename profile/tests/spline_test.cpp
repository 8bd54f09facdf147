// The monotone cubic: through its knots exactly, never against the data's sense
// (checked densely), continuous in value and slope at the knots, within the values
// of each interval's knots, and the line on data that lie on one; and the spline
// profile built through it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "profile/profile.h"

namespace welkap {
namespace {

struct Data {
  const char* name;
  std::vector<double> x, y;
};

// Rising data, with levels, steep and shallow steps, uneven spacing; and falling.
const std::vector<Data>& monotone_data() {
  static const std::vector<Data> data = {
      {"two knots", {0.0, 1.0}, {0.2, 0.9}},
      {"even, rising", {0.0, 0.25, 0.5, 0.75, 1.0}, {0.0, 0.1, 0.5, 0.6, 1.0}},
      {"a level in the middle", {0.0, 0.3, 0.6, 1.0}, {0.0, 0.5, 0.5, 1.0}},
      {"level at both ends", {0.0, 0.2, 0.4, 0.8, 1.0}, {0.0, 0.0, 0.7, 1.0, 1.0}},
      {"a cliff", {0.0, 0.45, 0.55, 1.0}, {0.0, 0.01, 0.99, 1.0}},
      {"uneven spacing", {0.0, 0.01, 0.2, 0.21, 0.9, 1.0}, {0.0, 0.3, 0.31, 0.8, 0.81, 1.0}},
      {"falling", {1.0, 2.0, 4.0, 7.0}, {0.6, 0.45, 0.44, 0.2}},
  };
  return data;
}

TEST(MonotoneCubic, PassesThroughEveryKnotExactly) {
  for (const Data& d : monotone_data()) {
    const MonotoneCubic cubic(d.x, d.y);
    for (std::size_t k = 0; k < d.x.size(); ++k) {
      EXPECT_EQ(cubic(d.x[k]), d.y[k]) << d.name << ", knot " << k;
    }
  }
}

TEST(MonotoneCubic, KeepsTheDataMonotoneAndWithinEachIntervalsKnots) {
  for (const Data& d : monotone_data()) {
    const MonotoneCubic cubic(d.x, d.y);
    const double sense = d.y.back() >= d.y.front() ? 1.0 : -1.0;
    for (std::size_t k = 0; k + 1 < d.x.size(); ++k) {
      const double lo = std::fmin(d.y[k], d.y[k + 1]), hi = std::fmax(d.y[k], d.y[k + 1]);
      double previous = cubic(d.x[k]);
      for (int i = 1; i <= 2000; ++i) {
        const double x = d.x[k] + (d.x[k + 1] - d.x[k]) * i / 2000.0;
        const double y = cubic(x);
        ASSERT_GE(sense * (y - previous), 0.0) << d.name << " at x = " << x;
        ASSERT_GE(y, lo) << d.name << " at x = " << x;
        ASSERT_LE(y, hi) << d.name << " at x = " << x;
        previous = y;
      }
    }
  }
}

// The slope from each side of an inner knot, by one-sided differences of second
// order, agrees with the slope the cubic has there (the Hermite form is C1); at a
// level it is 0.
TEST(MonotoneCubic, SmoothAtTheKnots) {
  for (const Data& d : monotone_data()) {
    const MonotoneCubic cubic(d.x, d.y);
    for (std::size_t k = 1; k + 1 < d.x.size(); ++k) {
      const double h = 1e-4 * std::fmin(d.x[k] - d.x[k - 1], d.x[k + 1] - d.x[k]);
      const double x = d.x[k];
      const double left = (3.0 * cubic(x) - 4.0 * cubic(x - h) + cubic(x - 2.0 * h)) / (2.0 * h);
      const double right = (-3.0 * cubic(x) + 4.0 * cubic(x + h) - cubic(x + 2.0 * h)) / (2.0 * h);
      const double slope = cubic.slopes()[k];
      const double scale = std::fabs(d.y.back() - d.y.front()) / (d.x.back() - d.x.front());
      EXPECT_NEAR(left, slope, 1e-4 * (scale + std::fabs(slope))) << d.name << ", knot " << k;
      EXPECT_NEAR(right, slope, 1e-4 * (scale + std::fabs(slope))) << d.name << ", knot " << k;
      if (d.y[k] == d.y[k - 1] || d.y[k] == d.y[k + 1]) {
        EXPECT_EQ(slope, 0.0) << d.name << ", knot " << k;
      }
    }
  }
}

// Knots on a line give the line; a turn in the data is a level point of the cubic
// (it never overshoots the knot's value).
TEST(MonotoneCubic, LineAndTurns) {
  const MonotoneCubic line({0.0, 0.1, 0.5, 0.7, 1.0}, {1.0, 1.3, 2.5, 3.1, 4.0});
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    EXPECT_NEAR(line(x), 1.0 + 3.0 * x, 1e-15 * 4.0) << "x = " << x;
  }
  const MonotoneCubic peak({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0});
  EXPECT_EQ(peak.slopes()[1], 0.0);
  for (int i = 0; i <= 200; ++i) EXPECT_LE(peak(i / 100.0), 1.0);
}

ProfileOptions spline_horn(std::vector<ProfileKnot> knots) {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927;
  options.slant_length = 7.259;
  options.unit = Unit::in;
  options.shape = ProfileShape::spline;
  options.knots = std::move(knots);
  return options;
}

// The spline profile of the worked horn (36 periods): knots at s = 1/3 and 2/3 fall on
// the ridges of periods 12 and 24, whose radii are then a_i + Δ F exactly; every
// radius rises towards the aperture; the other ridges lie on the cubic of the knots.
TEST(SplineProfile, RidgesThroughTheKnotsAndRising) {
  const auto result = generate_profile(spline_horn({{1.0 / 3.0, 0.6}, {2.0 / 3.0, 0.6}}));
  ASSERT_TRUE(std::holds_alternative<Profile>(result)) << std::get<ProfileError>(result).message();
  const Profile& profile = std::get<Profile>(result);
  ASSERT_EQ(profile.figures.periods, 36);
  const double ai = profile.figures.input_radius, ao = 2.927;
  EXPECT_EQ(profile.periods[11].ridge_radius, ai + (ao - ai) * 0.6);
  EXPECT_EQ(profile.periods[23].ridge_radius, ai + (ao - ai) * 0.6);
  // Between equal knots the profile is level: a cylinder of slots.
  for (int j = 13; j <= 24; ++j) {
    EXPECT_EQ(profile.periods[static_cast<std::size_t>(j - 1)].ridge_radius, ai + (ao - ai) * 0.6)
        << "period " << j;
  }
  double previous = ai;
  for (const ProfilePeriod& p : profile.periods) {
    const double tip = p.slot_radius - p.slot_depth;
    // The tip read back from the row carries the round-off of its depth.
    EXPECT_GE(tip, previous * (1 - 1e-15)) << "period " << p.period;
    EXPECT_GE(p.ridge_radius, tip * (1 - 1e-15)) << "period " << p.period;
    previous = p.ridge_radius;
  }
  EXPECT_EQ(profile.periods.back().ridge_radius, ao);
  EXPECT_EQ(profile.settings.shape, ProfileShape::spline);
  EXPECT_EQ(profile.settings.length, profile.figures.linear_length);
  const MonotoneCubic cubic = spline_of(profile.settings.knots);
  for (const int j : {3, 17, 30}) {
    EXPECT_EQ(profile.periods[static_cast<std::size_t>(j - 1)].ridge_radius,
              ai + (ao - ai) * cubic(j / 36.0))
        << "period " << j;
  }
}

// A spline on the linear profile's own points is the linear profile.
TEST(SplineProfile, KnotsOnTheLineGiveTheLinearHorn) {
  const auto spline = generate_profile(spline_horn({{0.25, 0.25}, {0.5, 0.5}, {0.8, 0.8}}));
  ProfileOptions linear = spline_horn({});
  linear.shape = ProfileShape::linear;
  const auto straight = generate_profile(linear);
  ASSERT_TRUE(std::holds_alternative<Profile>(spline) && std::holds_alternative<Profile>(straight));
  const auto& a = std::get<Profile>(spline).geometry.sections;
  const auto& b = std::get<Profile>(straight).geometry.sections;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].radius, b[i].radius, 1e-14 * b[i].radius) << "section " << i;
    EXPECT_EQ(a[i].length, b[i].length) << "section " << i;
  }
}

TEST(SplineProfile, BadKnotsNameTheKnots) {
  struct Case {
    ProfileShape shape;
    std::vector<ProfileKnot> knots;
    const char* message;
  };
  const Case kCases[] = {
      {ProfileShape::spline, {}, "knots (none) must be given for the spline shape"},
      {ProfileShape::sine, {{0.5, 0.5}}, "knots 0.5:0.5 are for the spline shape, not sine"},
      {ProfileShape::spline,
       {{0.5, 0.5}, {0.4, 0.6}},
       "knots 0.5:0.5, 0.4:0.6 must lie at z/L strictly between 0 and 1, each beyond the one "
       "before"},
      {ProfileShape::spline,
       {{0.5, 0.5}, {1.0, 0.6}},
       "knots 0.5:0.5, 1:0.6 must lie at z/L strictly between 0 and 1, each beyond the one "
       "before"},
      {ProfileShape::spline,
       {{0.3, 0.5}, {0.6, 0.4}},
       "knots 0.3:0.5, 0.6:0.4 must reach shares of the widening from 0 to 1, none below the one "
       "before: a(z) must not narrow towards the aperture"},
      {ProfileShape::spline,
       {{0.3, -0.1}},
       "knots 0.3:-0.1 must reach shares of the widening from 0 to 1, none below the one "
       "before: a(z) must not narrow towards the aperture"},
      {ProfileShape::spline,
       {{0.3, 1.1}},
       "knots 0.3:1.1 must reach shares of the widening from 0 to 1, none below the one "
       "before: a(z) must not narrow towards the aperture"},
      {ProfileShape::spline,
       {{NAN, 0.5}},
       "knots nan:0.5 must lie at z/L strictly between 0 and 1, each beyond the one before"},
  };
  for (const Case& c : kCases) {
    ProfileOptions options = spline_horn(c.knots);
    options.shape = c.shape;
    const auto result = generate_profile(options);
    const auto* error = std::get_if<ProfileError>(&result);
    ASSERT_NE(error, nullptr) << c.message;
    EXPECT_EQ(error->field, ProfileField::knots) << c.message;
    EXPECT_EQ(error->message(), c.message);
  }
  std::vector<ProfileKnot> many;
  for (int k = 1; k <= kMostKnots + 1; ++k) many.push_back({k / 102.0, k / 102.0});
  const auto result = generate_profile(spline_horn(many));
  ASSERT_TRUE(std::holds_alternative<ProfileError>(result));
  EXPECT_EQ(std::get<ProfileError>(result).reason, "must be at most 100, got 101");
}

}  // namespace
}  // namespace welkap
