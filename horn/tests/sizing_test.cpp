/*
 * Checks HCCGN, which sizes a horn from frequency, gain and phase deviation S and returns aperture
 * radius and slant length through its last two arguments. Reference rows are compared by relative
 * error. The other tests cover infinite, negative and NaN results and the shortest horn over S.
 */
#include "horn/sizing.h"

#include "horn/model_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace welkap {
namespace {

// Unfit for infinite values, as infinity minus infinity is NaN and fails the comparison.
void expect_relative(double got, double want, double tolerance, const char* what, float s) {
  EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want))
      << what << " at S = " << s << ": got " << got << ", want " << want;
}

TEST(Hccgn, ReferenceHornAtTenGigahertzTwentyDecibels) {
  struct Row {
    float s;
    double a;
    double sl;
  };
  // The columns are tied by SL = A²/(2λS): with λ about 1.1803 inches and S = 0.5, 2.927119² /
  // 1.1803 gives 7.259.
  constexpr Row kRows[] = {
      {0.1f, 2.281867, 22.05789},  {0.25f, 2.409084, 9.834377}, {0.5f, 2.927119, 7.259288},
      {0.75f, 4.062505, 9.322014}, {1.0f, 6.145090, 15.99704},
  };
  for (const auto& row : kRows) {
    float a = 0.0f;
    float sl = 0.0f;
    HCCGN(10.0f, 20.0f, row.s, a, sl);
    expect_relative(a, row.a, 2e-6, "A", row.s);
    expect_relative(sl, row.sl, 2e-6, "SL", row.s);
  }
}

TEST(Hccgn, ZeroPhaseDeviationGivesInfiniteSlantLength) {
  float a = 0.0f;
  float sl = 0.0f;
  HCCGN(10.0f, 20.0f, 0.0f, a, sl);
  expect_relative(a, 2.258736, 2e-6, "A", 0.0f);
  EXPECT_EQ(sl, std::numeric_limits<float>::infinity());
}

TEST(Hccgn, UnitWavelength) {
  float a = 0.0f;
  float sl = 0.0f;
  HCCGN(kInchGHz, 15.0f, 0.5f, a, sl);
  expect_relative(a, 1.394613, 2e-6, "A", 0.5f);
  expect_relative(sl, 1.944944, 2e-6, "SL", 0.5f);
}

TEST(Hccgn, OutsideTheFittedRange) {
  float a = 0.0f;
  float sl = 0.0f;
  HCCGN(10.0f, 20.0f, -0.1f, a, sl);
  EXPECT_LT(sl, 0.0f);
  HCCGN(0.0f, 20.0f, 0.5f, a, sl);
  EXPECT_EQ(a, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(sl));
}

TEST(Hccgn, SlantLengthHasItsMinimumNearHalfAWavelength) {
  float best_s = 0.0f;
  float best_sl = std::numeric_limits<float>::infinity();
  for (float s = 0.3f; s < 0.7f; s += 0.001f) {
    float a = 0.0f;
    float sl = 0.0f;
    HCCGN(10.0f, 20.0f, s, a, sl);
    // The strict comparison keeps the smallest S among equal lengths.
    if (sl < best_sl) best_sl = sl, best_s = s;
  }
  EXPECT_NEAR(best_s, 0.49f, 0.01f);
  EXPECT_NEAR(best_sl, 7.255f, 0.001f);
}

}  // namespace
}  // namespace welkap
