#include "numeric/bessel_double.h"

#include <gtest/gtest.h>

#include <cmath>

namespace welkap {
namespace {

// The library's own J0 and J1 in long double: its large-argument branch keeps the
// phase to long double precision, where the double version loses about 1e-13 at
// x = 1000 in x − π/4.
double reference_j0(double x) {
  return static_cast<double>(std::cyl_bessel_j(0.0L, static_cast<long double>(x)));
}
double reference_j1(double x) {
  return static_cast<double>(std::cyl_bessel_j(1.0L, static_cast<long double>(x)));
}

constexpr double kTolerance = 1e-14;  // absolute; the routines keep about 3e-15

// A dense grid through the three intervals (series, recurrence, asymptotic) and
// up to 1000, the step incommensurate with the cut-overs and with π.
TEST(BesselDouble, AgreesWithTheLibraryUpTo1000) {
  double worst_j0 = 0.0;
  double worst_j1 = 0.0;
  for (double x = 0.0; x <= 1000.0; x += x < 40.0 ? 0.00731 : 0.0917) {
    const double e0 = std::fabs(bessel_j0(x) - reference_j0(x));
    const double e1 = std::fabs(bessel_j1(x) - reference_j1(x));
    EXPECT_LE(e0, kTolerance) << "J0 at x = " << x;
    EXPECT_LE(e1, kTolerance) << "J1 at x = " << x;
    worst_j0 = std::fmax(worst_j0, e0);
    worst_j1 = std::fmax(worst_j1, e1);
  }
  RecordProperty("worst_j0", std::to_string(worst_j0));
  RecordProperty("worst_j1", std::to_string(worst_j1));
}

// Both sides of each cut-over, and large arguments far beyond the pattern's.
TEST(BesselDouble, CutOversAndLargeArguments) {
  constexpr double kPoints[] = {6.0, 25.0, 1000.0, 12345.678, 1e5 + 0.5};
  for (const double x : kPoints) {
    for (const double y : {std::nextafter(x, 0.0), x, std::nextafter(x, 2.0 * x)}) {
      EXPECT_NEAR(bessel_j0(y), reference_j0(y), kTolerance) << "J0 at x = " << y;
      EXPECT_NEAR(bessel_j1(y), reference_j1(y), kTolerance) << "J1 at x = " << y;
    }
  }
}

TEST(BesselDouble, J0IsEvenAndJ1Odd) {
  for (const double x : {0.3, 2.0, 7.5, 19.0, 31.0, 640.0}) {
    EXPECT_EQ(bessel_j0(-x), bessel_j0(x)) << x;
    EXPECT_EQ(bessel_j1(-x), -bessel_j1(x)) << x;
  }
  EXPECT_EQ(bessel_j0(0.0), 1.0);
  EXPECT_EQ(bessel_j1(0.0), 0.0);
}

TEST(BesselDouble, FirstZeroConstants) {
  EXPECT_NEAR(reference_j0(kJ0FirstZero), 0.0, 1e-16);
  EXPECT_NEAR(bessel_j0(kJ0FirstZero), 0.0, 1e-15);
  EXPECT_NEAR(kJ1AtFirstZero, reference_j1(kJ0FirstZero), 1e-16);
  EXPECT_NEAR(bessel_j1(kJ0FirstZero), kJ1AtFirstZero, 1e-15);
}

}  // namespace
}  // namespace welkap
