#include "text/fixed_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace welkap {
namespace {

struct Case {
  float x;
  int w;
  int d;
  const char* expected;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each field is followed by '|' so trailing blanks stay visible on failure.
TEST(FixedField, Cases) {
  const Case cases[] = {
      // exact binary value, halfway cases to even
      {0.125f, 7, 2, "   0.12"},
      {0.375f, 7, 2, "   0.38"},
      {2.5f, 4, 0, "  2."},
      {3.5f, 4, 0, "  4."},
      {-0.125f, 7, 2, "  -0.12"},
      {1.005f, 7, 2, "   1.00"},  // the float is just below 1.005
      {0.15f, 7, 1, "    0.2"},   // the float is just above 0.15
      {0.35f, 7, 1, "    0.3"},   // ... and just below 0.35
      {0.45f, 7, 1, "    0.4"},   // ... and just below 0.45
      // zero without sign
      {-0.04f, 7, 1, "    0.0"},
      {-0.0f, 7, 2, "   0.00"},
      {0.0f, 7, 4, " 0.0000"},
      {-1e-30f, 8, 3, "   0.000"},
      // leading zero only where it fits
      {0.5f, 7, 4, " 0.5000"},
      {-0.5f, 7, 2, "  -0.50"},
      {0.5f, 4, 2, "0.50"},
      {0.5f, 3, 2, ".50"},
      {-0.5f, 4, 2, "-.50"},
      {-0.5f, 3, 2, "***"},
      // rounding adds a digit; full fields; asterisks
      {9.99f, 4, 1, "10.0"},
      {10.0f, 5, 2, "10.00"},
      {99.9f, 4, 2, "****"},
      {-9.96f, 5, 1, "-10.0"},
      {-9.96f, 4, 1, "****"},
      {999999.9f, 10, 3, "999999.875"},
      {9999999.0f, 10, 3, "**********"},
      {1e30f, 8, 3, "********"},
      {-3.4e38f, 7, 1, "*******"},
      // the program's own fields
      {0.1f, 7, 4, " 0.1000"},
      {2.281867f, 7, 3, "  2.282"},
      {22.05789f, 8, 3, "  22.058"},
      {12.1085f, 7, 2, "  12.11"},
      {15.65f, 7, 1, "   15.6"},  // just below 15.65
      {15.75f, 7, 1, "   15.8"},
      {8.5f, 10, 3, "     8.500"},
      {1e-45f, 7, 4, " 0.0000"},
      // values that are not finite
      {kNaN, 7, 1, " NaN   "},
      {-kNaN, 8, 3, " NaN    "},
      {kInf, 8, 3, " Infinity"},
      {-kInf, 8, 3, " -Infinity"},
      {kInf, 10, 3, " Infinity"},
  };
  for (const auto& c : cases) {
    std::string out = "|";
    append_fixed(out, c.x, c.w, c.d);
    out += '|';
    EXPECT_EQ(out, std::string("|") + c.expected + "|")
        << "F" << c.w << "." << c.d << " of " << c.x;
  }
}

// Every value of a decade against the exact decimal expansion, formed independently
// with long double arithmetic on the float's exact value.
TEST(FixedField, AgreesWithExactRoundingHalfToEven) {
  for (float x = -12.0f; x < 12.0f; x = std::nextafter(x, 13.0f) + 0.000731f) {
    const long double scaled = static_cast<long double>(x) * 1000.0L;  // exact in long double
    long double rounded = std::nearbyint(scaled);                      // ties to even
    std::string expected(32, '\0');
    const int n = std::snprintf(expected.data(), expected.size(), "%8.3Lf", rounded / 1000.0L);
    expected.resize(static_cast<std::size_t>(n));
    if (rounded == 0.0L) expected = "   0.000";
    std::string out;
    append_fixed(out, x, 8, 3);
    ASSERT_EQ(out, expected) << "x = " << x;
  }
}

}  // namespace
}  // namespace welkap
