/*
 * Exercises the single-precision J0 routine against a fixed table, against the standard library
 * from -10 to 100, and where its behaviour changes: at zero, at the switch from series to
 * asymptotic form just above 10, and on non-finite input. The table gives two expected values for
 * each x, which keeps the error the routine is known to make apart from its distance to the true
 * function.
 */
#include "numeric/bessel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "horn/model_constants.h"
#include "numeric/checked_math.h"
#include "tests/expect_math_error.h"

namespace welkap {
namespace {

struct Reference {
  float x;
  double result;  // this routine's documented single-precision result
  double j0;      // the true J0(x)
};

constexpr Reference kReferences[] = {
    {0.5f, 0.9384698, 0.9384698},   {1.0f, 0.7651977, 0.7651977},
    {2.0f, 0.2238908, 0.2238908},   {kApertureJ0Zero, -1.75e-7, -2.30e-7},
    {3.0f, -0.2600519, -0.2600520}, {5.0f, -0.1775967, -0.1775968},
    {10.0f, -0.24592, -0.2459358},  {10.5f, -0.2366482, -0.2366482},
    {20.0f, 0.1670247, 0.1670247},  {50.0f, 0.0558125, 0.0558123},
};

// Accuracy of the routine against the true J0: the single-precision series loses
// digits to cancellation as |x| grows towards 10.
double tolerance(double x) {
  const double ax = std::fabs(x);
  // Ten itself still belongs to the series and gets 1e-4; the next float above it must meet 3e-7.
  if (ax > 10.0) return 3e-7;
  if (ax <= 3.0) return 2e-7;
  if (ax <= 6.0) return 2e-6;
  if (ax <= 8.0) return 1e-5;
  return 1e-4;
}

TEST(Besj0, ReferenceTable) {
  for (const auto& r : kReferences) {
    const double value = BESJ0(r.x);
    EXPECT_NEAR(value, r.j0, tolerance(r.x)) << "x = " << r.x;
    // The tabulated result at 10 has only five decimals, hence the wider 1e-5 there.
    EXPECT_NEAR(value, r.result, r.x == 10.0f ? 1e-5 : 2e-7) << "x = " << r.x;
  }
}

TEST(Besj0, AgreesWithTheLibraryBesselFunction) {
  for (double x = -10.0; x <= 100.0; x += 0.037) {
    const auto xf = static_cast<float>(x);
    // The reference is taken at the rounded float, so the rounding of x is not counted as an error
    // of the routine.
    EXPECT_NEAR(BESJ0(xf), std::cyl_bessel_j(0.0, std::fabs(static_cast<double>(xf))),
                tolerance(xf))
        << "x = " << xf;
  }
}

TEST(Besj0, ZeroGivesExactlyOneAfterOneBlock) {
  EXPECT_EQ(BESJ0(0.0f), 1.0f);
  EXPECT_EQ(detail::besj0_series(0.0f).blocks, 1);
}

TEST(Besj0, BlocksUsedBySeries) {
  struct Case {
    float x;
    int blocks;
  };
  for (const auto& c : {Case{1.0f, 2}, Case{kApertureJ0Zero, 4}, Case{10.0f, 5}}) {
    EXPECT_EQ(detail::besj0_series(c.x).blocks, c.blocks) << "x = " << c.x;
  }
}

TEST(Besj0, EvenInItsArgumentBitForBit) {
  for (float x = 0.013f; x <= 10.0f; x += 0.173f) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(BESJ0(-x)), std::bit_cast<std::uint32_t>(BESJ0(x)))
        << "x = " << x;
  }
}

TEST(Besj0, BranchesMeetAtTen) {
  const float above = std::nextafter(10.0f, 20.0f);
  const float series = BESJ0(10.0f);
  const float asymptotic = BESJ0(above);
  EXPECT_NEAR(series, -0.24592, 1e-5);
  EXPECT_NEAR(asymptotic, -0.2459358, 3e-7);
  // The two values lie about 1.6e-5 apart, more than both tolerances together, so each side of 10
  // is seen to use its own formula.
  EXPECT_NE(series, asymptotic);
}

TEST(Besj0, NonFiniteArgumentIsASineDomainError) {
  for (const float x :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_TRUE(ends_in_math_error([x] { BESJ0(x); }, "sin: DOMAIN error")) << "x = " << x;
  }
}

TEST(Besj0, LargeNegativeArgumentTakesTheSeries) {
  EXPECT_NEAR(BESJ0(-12.0f), 0.04783, 2e-4);  // series cancellation, not J0(12) = 0.04769
}

}  // namespace
}  // namespace welkap
