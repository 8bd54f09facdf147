/*
 * Checks the 3 dB and 10 dB beamwidths that HCNBW gives for a frequency, aperture radius and slant
 * radius. The tests go through a small wrapper that returns both widths, or call
 * detail::level_beamwidth directly to pin the step from a u value to a width. Between them they
 * cover ordinary horns, the ends of the u tables, and inputs that must end in NaN or a math error.
 */
#include "horn/beamwidth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "horn/model_constants.h"
#include "numeric/checked_math.h"
#include "tests/expect_math_error.h"

namespace welkap {
namespace {

struct Beamwidths {
  float bw3;
  float bw10;
};

Beamwidths beamwidths(float f, float a, float r) {
  Beamwidths b{};
  HCNBW(f, a, r, b.bw3, b.bw10);
  return b;
}

TEST(Hcnbw, ReferenceHorns) {
  struct Row {
    float f, a, r;
    double bw3, bw10;
  };
  // With S = A²/(2λR), row 1 has S = 9/(2 · 1.180285 · 10) = 0.381, inside the tables; row 3 has
  // about 0.0004, below the first edge at 0.04, and row 4 about 1.27, past the last at 1. The last
  // row negates A and expects row 1's widths.
  constexpr Row kRows[] = {
      {10.0f, 3.0f, 10.0f, 15.65, 28.78},   {5.0f, 4.0f, 20.0f, 22.59, 39.79},
      {10.0f, 1.0f, 1000.0f, 43.93, 80.67}, {10.0f, 3.0f, 3.0f, 44.79, 63.86},
      {10.0f, -3.0f, 10.0f, 15.65, 28.78},
  };
  for (const auto& row : kRows) {
    const Beamwidths b = beamwidths(row.f, row.a, row.r);
    EXPECT_NEAR(b.bw3, row.bw3, 0.01) << "F = " << row.f << " A = " << row.a << " R = " << row.r;
    EXPECT_NEAR(b.bw10, row.bw10, 0.01) << "F = " << row.f << " A = " << row.a << " R = " << row.r;
  }
}

TEST(Hcnbw, IntermediateValuesOfTheFirstReferenceHorn) {
  const float lambda = 1.180285f;
  // Here s = uλ/(2πA) = 2.189 · 1.180285 / 18.8496 = 0.137067, and theta is its arcsine in
  // radians, while width is in degrees.
  const auto db3 = detail::level_beamwidth(2.18900f, lambda, 3.0f, kHalfLn2, kLevel3dB);
  EXPECT_NEAR(db3.s, 0.137067, 1e-6);
  EXPECT_NEAR(db3.theta, 0.137499, 1e-6);
  EXPECT_NEAR(db3.y, 297.07, 0.01);
  EXPECT_NEAR(db3.mu, 0.997669, 1e-6);
  EXPECT_NEAR(db3.width, 15.65, 0.01);
  const auto db10 = detail::level_beamwidth(3.99563f, lambda, 3.0f, kHalfLn10, kLevel10dB);
  EXPECT_NEAR(db10.s, 0.250191, 1e-6);
  EXPECT_NEAR(db10.theta, 0.252877, 1e-6);
  EXPECT_NEAR(db10.y, 291.294, 0.01);
  EXPECT_NEAR(db10.mu, 0.992126, 1e-6);
  EXPECT_NEAR(db10.width, 28.78, 0.01);
}

// The widths at the table's edges are those of the tabulated u values.
TEST(Hcnbw, TableEdges) {
  // R for a phase deviation S at F = 11.80285 GHz (lambda = 1) and A = 2 in.
  const auto slant_for = [](float s) { return 2.0f / s; };
  struct Case {
    float s;
    double u3, u10;
  };
  // The float neighbours of 0.04 must give the same widths, so there is no jump at that edge.
  const Case cases[] = {
      {0.04f, 2.10059, 3.61314},
      {std::nextafter(0.04f, 0.0f), 2.10059, 3.61314},
      {std::nextafter(0.04f, 1.0f), 2.10059, 3.61314},
      {0.96f, 4.68257, 9.06794},
      {1.0f, 5.09368, 9.69056},
  };
  for (const auto& c : cases) {
    const float a = 2.0f;
    const float r = slant_for(c.s);
    const Beamwidths b = beamwidths(kInchGHz, a, r);
    // Only the u lookup is under test: the expected width takes the tabulated u through the same
    // conversion.
    const auto want3 =
        detail::level_beamwidth(static_cast<float>(c.u3), 1.0f, a, kHalfLn2, kLevel3dB).width;
    const auto want10 =
        detail::level_beamwidth(static_cast<float>(c.u10), 1.0f, a, kHalfLn10, kLevel10dB).width;
    EXPECT_NEAR(b.bw3, want3, 2e-3) << "S = " << c.s;
    EXPECT_NEAR(b.bw10, want10, 2e-3) << "S = " << c.s;
  }
}

TEST(Hcnbw, ExtrapolatedNegativeUEndsInASquareRootDomainError) {
  // S about 1.906: u3 about -0.34 would still give a width, u10 about -29.1 cannot.
  const auto u3 = detail::level_beamwidth(-0.34f, 1.180285f, 3.0f, kHalfLn2, kLevel3dB);
  // A width at this u means the error below has to come from the 10 dB level.
  EXPECT_NEAR(u3.width, 2.44, 0.05);
  EXPECT_TRUE(ends_in_math_error([] { beamwidths(10.0f, 3.0f, 2.0f); }, "sqrt: DOMAIN error"));
}

TEST(Hcnbw, SmallApertureFailsAtThreeDecibelsFirst) {
  // 2 pi a / lambda = 1: s exceeds 1 at both levels.
  EXPECT_TRUE(
      ends_in_math_error([] { beamwidths(kInchGHz, 1.0f / kTwoPi, 1e6f); }, "sqrt: DOMAIN error"));
}

TEST(Hcnbw, PhaseDeviationOutsideTheTablesGivesNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float f, a, r;
  };
  // S is negative in the first three cases (about -4e-10 in the third), infinite for zero R, and
  // inf/inf in the last.
  const Case cases[] = {
      {"negative R", 10.0f, 3.0f, -10.0f},
      {"negative F", -10.0f, 3.0f, 10.0f},
      {"S just below 0", 10.0f, 1e-3f, -1e3f},
      {"zero R", 10.0f, 3.0f, 0.0f},
      {"NaN S", 10.0f, inf, inf},
  };
  for (const auto& c : cases) {
    const Beamwidths b = beamwidths(c.f, c.a, c.r);
    EXPECT_TRUE(std::isnan(b.bw3)) << c.name;
    EXPECT_TRUE(std::isnan(b.bw10)) << c.name;
  }
}

TEST(Hcnbw, FarBeyondTheTableIsCappedAtTheLastRows) {
  // S = 1e30 must not index past the table; the extrapolated u ends in sqrt's error.
  EXPECT_THROW(beamwidths(10.0f, 1e15f, 1.0f), MathError);
}

}  // namespace
}  // namespace welkap
