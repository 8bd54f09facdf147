/*
 * Checks FINT against tabulated values and CCHGN against tabulated gains, special inputs and the
 * sizing routine HCCGN run in the opposite direction. The second half holds CCHGN to the result of
 * detail::gain_by_glint, bit for bit, first on a grid of special floats and then on random horns.
 * For that, outcome() turns either a returned gain or a thrown MathError into one comparable
 * value, and same_as_reference() runs both routes and compares the two.
 */
#include "horn/gain.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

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
  // The row expecting -1.6e-7 lies further from zero than the 1e-7 tolerance, so a result of
  // exactly 0 would fail it.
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

// The first row has a wavelength of one inch, so its phase deviation A²/(2λR) is 0.5. In the
// second, R = 1e9 makes the deviation practically nil and the gain rises from 16.25 to 27.31.
constexpr GainRow kGainRows[] = {
    {kInchGHz, 1.0f, 1.0f, 16.24986, 12.1085},        {kInchGHz, 1.0f, 1e9f, 27.30564, 14.3625},
    {10.0f, 2.927119f, 7.259288f, 99.94407, 19.9975}, {10.0f, 2.0f, 10.0f, 73.91953, 18.6876},
    {4.0f, 5.0f, 20.0f, 71.50388, 18.5433},           {20.0f, 1.5f, 6.0f, 143.2826, 21.5619},
};

TEST(Cchgn, ReferenceHorns) {
  for (const auto& row : kGainRows) {
    const double gain = CCHGN(row.f, row.a, row.r);
    // The bound scales with the gain: for 143.2826 it is about 2.9e-4. A NaN gain fails as well,
    // because its comparison is false.
    EXPECT_LE(std::fabs(gain - row.gain), 2e-6 * row.gain)
        << "F = " << row.f << " A = " << row.a << " R = " << row.r << ": " << gain;
    EXPECT_NEAR(kDbPerNeper * std::log(gain), row.db, 1e-4);
  }
}

// This compares CCHGN only with itself. The value for this horn is pinned by the 73.91953 row of
// kGainRows.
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
        // HCCGN writes the aperture radius and slant length through its last two arguments, and
        // both go into CCHGN unchanged. The 0.01 dB allowed below is about 0.23 percent in gain.
        HCCGN(f, g, s, a, sl);
        const double db = kDbPerNeper * std::log(static_cast<double>(CCHGN(f, a, sl)));
        EXPECT_NEAR(db, g, 0.01) << "F = " << f << " G = " << g << " S = " << s;
      }
    }
  }
}

}  // namespace
}  // namespace welkap

namespace welkap {
namespace {

// The gain, or the message of the math error that ended it.
struct GainOutcome {
  // Kept as bits because float equality would call two identical NaNs different and +0 and -0 the
  // same. It stays 0 when the gain threw.
  std::uint32_t bits = 0;
  // Empty when a gain was returned, so equality also demands that both routes fail with the same
  // message.
  std::string error;
  bool operator==(const GainOutcome&) const = default;
};

// Only MathError is turned into a value. Another exception type passes through and fails the test
// that called.
template <class Gain>
GainOutcome outcome(Gain&& gain, float f, float a, float r) {
  GainOutcome o;
  try {
    o.bits = std::bit_cast<std::uint32_t>(gain(f, a, r));
  } catch (const MathError& e) {
    o.error = e.what();
  }
  return o;
}

::testing::AssertionResult same_as_reference(float f, float a, float r) {
  const GainOutcome fast = outcome(CCHGN, f, a, r);
  const GainOutcome reference = outcome(detail::gain_by_glint, f, a, r);
  if (fast == reference) return ::testing::AssertionSuccess();
  // Hexfloat shows the floats exactly, so a difference in the last bit can be read from the
  // message.
  return ::testing::AssertionFailure()
         << std::hexfloat << "F = " << f << " A = " << a << " R = " << r << ": fast "
         << std::bit_cast<float>(fast.bits) << " \"" << fast.error << "\", reference "
         << std::bit_cast<float>(reference.bits) << " \"" << reference.error << '"';
}

TEST(Cchgn, EqualsTheGlintOfFintGainBitForBitOnEdgeCases) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  const float values[] = {0.0f,  -0.0f, kTiny, 1e-30f, 1e-6f, 0.5f,  1.0f, kInchGHz,
                          10.0f, 1e6f,  1e30f, kMax,   kInf,  -kInf, kNaN, -2.5f};
  // The 16 values in every position give 4096 triples.
  for (const float f : values) {
    for (const float a : values) {
      for (const float r : values) EXPECT_TRUE(same_as_reference(f, a, r));
    }
  }
}

TEST(Cchgn, EqualsTheGlintOfFintGainBitForBitOnAMillionHorns) {
  std::mt19937_64 random(20261215);
  // Log-uniform over the program's range: 0.1 to 1000 GHz, radii of 1e-3 to 1e4
  // inches, so that S runs from nothing to far beyond the tables.
  std::uniform_real_distribution<float> decades(-3.0f, 4.0f);
  std::uniform_real_distribution<float> frequency_decades(-1.0f, 3.0f);
  int mismatches = 0;
  // The loop ends after ten mismatches to keep a broken build's output short. The count carries
  // over to the next loop, which is then skipped.
  for (int i = 0; i < 1'000'000 && mismatches < 10; ++i) {
    // Separate statements fix the order of the draws: frequency, then aperture, then slant radius.
    const float f = std::pow(10.0f, frequency_decades(random));
    const float a = std::pow(10.0f, decades(random));
    const float r = std::pow(10.0f, decades(random));
    const auto result = same_as_reference(f, a, r);
    if (!result) {
      ADD_FAILURE() << result.message();
      ++mismatches;
    }
  }
  // Arbitrary bit patterns as well: every sign, NaN and infinity the floats hold.
  std::uniform_int_distribution<std::uint32_t> any_bits;
  for (int i = 0; i < 100'000 && mismatches < 10; ++i) {
    const auto result = same_as_reference(std::bit_cast<float>(any_bits(random)),
                                          std::bit_cast<float>(any_bits(random)),
                                          std::bit_cast<float>(any_bits(random)));
    if (!result) {
      ADD_FAILURE() << result.message();
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace welkap
