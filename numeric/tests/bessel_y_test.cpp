#include "numeric/bessel_y.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "numeric/bessel_double.h"

namespace welkap {
namespace {

// 3.1e-15 -> "3.1e-15", for the worst errors recorded with the results.
std::string scientific(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

// The library's Y0 and Y1 in long double.
double reference_y0(double x) {
  return static_cast<double>(std::cyl_neumann(0.0L, static_cast<long double>(x)));
}
double reference_y1(double x) {
  return static_cast<double>(std::cyl_neumann(1.0L, static_cast<long double>(x)));
}

// Absolute where |Y| <= 1, relative where Y grows without bound (x -> 0).
double error_of(double value, double reference) {
  return std::fabs(value - reference) / std::fmax(1.0, std::fabs(reference));
}

constexpr double kTolerance = 1e-14;  // the routines keep about 4e-15 (at x = 6)

// A dense grid from 1e-3 through the three intervals (series, Neumann, asymptotic)
// up to 1000, the step incommensurate with the cut-overs and with π.
TEST(BesselY, AgreesWithTheLibraryUpTo1000) {
  double worst_y0 = 0.0;
  double worst_y1 = 0.0;
  for (double x = 1e-3; x <= 1000.0; x += x < 40.0 ? 0.00731 : 0.0917) {
    const double e0 = error_of(bessel_y0(x), reference_y0(x));
    const double e1 = error_of(bessel_y1(x), reference_y1(x));
    EXPECT_LE(e0, kTolerance) << "Y0 at x = " << x;
    EXPECT_LE(e1, kTolerance) << "Y1 at x = " << x;
    worst_y0 = std::fmax(worst_y0, e0);
    worst_y1 = std::fmax(worst_y1, e1);
  }
  RecordProperty("worst_y0", scientific(worst_y0));
  RecordProperty("worst_y1", scientific(worst_y1));
}

// Both sides of each cut-over, small arguments where Y0 ~ (2/π) ln x and
// Y1 ~ −2/(πx), and large arguments far beyond the horns'.
TEST(BesselY, CutOversSmallAndLargeArguments) {
  constexpr double kPoints[] = {1e-300, 1e-12, 1e-6, 0.5, 6.0, 25.0, 1000.0, 12345.678, 1e5 + 0.5};
  for (const double x : kPoints) {
    for (const double y : {std::nextafter(x, 0.0), x, std::nextafter(x, 2.0 * x)}) {
      EXPECT_LE(error_of(bessel_y0(y), reference_y0(y)), kTolerance) << "Y0 at x = " << y;
      EXPECT_LE(error_of(bessel_y1(y), reference_y1(y)), kTolerance) << "Y1 at x = " << y;
    }
  }
}

// The Wronskian J1(x) Y0(x) − J0(x) Y1(x) = 2/(πx), an identity of the four
// functions that holds through every interval and every zero.
TEST(BesselY, WronskianWithOurJ) {
  for (double x = 0.01; x <= 300.0; x += x < 30.0 ? 0.0131 : 0.731) {
    const double wronskian = bessel_j1(x) * bessel_y0(x) - bessel_j0(x) * bessel_y1(x);
    const double expected = 2.0 / (std::numbers::pi * x);
    // Each product keeps a few 1e-15 of |J||Y|, which exceeds 2/(πx) for x < 1.
    EXPECT_NEAR(wronskian, expected, 1e-14 * std::fmax(1.0, expected)) << "x = " << x;
  }
}

TEST(BesselY, ZeroAndNegativeArguments) {
  EXPECT_EQ(bessel_y0(0.0), -INFINITY);
  EXPECT_EQ(bessel_y1(0.0), -INFINITY);
  EXPECT_TRUE(std::isnan(bessel_y0(-1.0)));
  EXPECT_TRUE(std::isnan(bessel_y1(-1.0)));
  EXPECT_TRUE(std::isnan(bessel_y0(NAN)));
  EXPECT_TRUE(std::isnan(bessel_y1(NAN)));
}

}  // namespace
}  // namespace welkap
