#include "horn/gain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "horn/model_constants.h"
#include "horn/sizing.h"
#include "numeric/checked_math.h"
#include "tests/expect_math_error.h"

namespace welkap {
namespace {

TEST(Fint, Values) {
  struct Case {
    float x, selector, phi;
    double expected;
  };
  constexpr Case kCases[] =
      {
          {0.5f, 0.0f, 0.0f, 0.3349648}, {0.5f, 1.0f, 0.0f, 0.0},
          {0.5f, 0.0f, 2.0f, 0.2939593}, {0.5f, 1.0f, 2.0f, 0.1605907},
          {0.5f, 0.5f, 2.0f, 0.2939593},  // only exactly 1.0 selects the sine part
          {1.0f, 1.0f, 2.0f, -1.6e-7},   {0.0f, 0.0f, 1.0f, 0.0},
      };
  for (const auto& c : kCases) {
    const std::array<float, kFintRecordSize> record = {c.x, c.selector, c.phi};
    EXPECT_NEAR(FINT(record), c.expected, 1e-7)
        << "x = " << c.x << " selector = " << c.selector << " phi = " << c.phi;
  }
}

struct GainRow {
  float f, a, r;
  double gain, db;
};

constexpr GainRow kGainRows[] = {
    {kInchGHz, 1.0f, 1.0f, 16.24986, 12.1085},        {kInchGHz, 1.0f, 1e9f, 27.30564, 14.3625},
    {10.0f, 2.927119f, 7.259288f, 99.94407, 19.9975}, {10.0f, 2.0f, 10.0f, 73.91953, 18.6876},
    {4.0f, 5.0f, 20.0f, 71.50388, 18.5433},           {20.0f, 1.5f, 6.0f, 143.2826, 21.5619},
};

TEST(Cchgn, ReferenceHorns) {
  for (const auto& row : kGainRows) {
    const double gain = CCHGN(row.f, row.a, row.r);
    EXPECT_LE(std::fabs(gain - row.gain), 2e-6 * row.gain)
        << "F = " << row.f << " A = " << row.a << " R = " << row.r << ": " << gain;
    EXPECT_NEAR(kDbPerNeper * std::log(gain), row.db, 1e-4);
  }
}

TEST(Cchgn, NegativeSlantRadiusOrFrequencyGivesTheSameGain) {
  const float gain = CCHGN(10.0f, 2.0f, 10.0f);
  EXPECT_FLOAT_EQ(CCHGN(10.0f, 2.0f, -10.0f), gain);
  EXPECT_FLOAT_EQ(CCHGN(-10.0f, 2.0f, 10.0f), gain);
}

TEST(Cchgn, ZeroFrequencyGivesZeroGain) {
  EXPECT_EQ(CCHGN(0.0f, 2.0f, 10.0f), 0.0f);
}

TEST(Cchgn, ZeroSlantRadiusIsACosineDomainError) {
  EXPECT_TRUE(ends_in_math_error([] { CCHGN(10.0f, 2.0f, 0.0f); }, "cos: DOMAIN error"));
}

// A horn sized for a gain gives that gain back, over the fitted range of S.
TEST(Cchgn, RoundTripWithDesignSizing) {
  for (const float f : {1.5f, 4.0f, 10.0f, 32.0f}) {
    for (const float g : {12.0f, 20.0f, 27.5f}) {
      for (float s = 0.02f; s <= 1.0f; s += 0.049f) {
        float a = 0.0f;
        float sl = 0.0f;
        HCCGN(f, g, s, a, sl);
        const double db = kDbPerNeper * std::log(static_cast<double>(CCHGN(f, a, sl)));
        EXPECT_NEAR(db, g, 0.01) << "F = " << f << " G = " << g << " S = " << s;
      }
    }
  }
}

}  // namespace
}  // namespace welkap
