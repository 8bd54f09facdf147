#include "numeric/bessel_zeros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numeric/bessel_j2.h"

namespace welkap {
namespace {

double reference_jn(int n, double x) {
  return static_cast<double>(
      std::cyl_bessel_j(static_cast<long double>(n), static_cast<long double>(x)));
}

// J2 through its two intervals and the cut-over, to 1000, against the library
// in long double; J1′ against (J0 − J2)/2 of the library.
TEST(BesselJ2, AgreesWithTheLibraryUpTo1000) {
  double worst = 0.0;
  for (double x = 0.0; x <= 1000.0; x += x < 40.0 ? 0.00731 : 0.0917) {
    const double e2 = std::fabs(bessel_j2(x) - reference_jn(2, x));
    const double ed =
        std::fabs(bessel_j1_derivative(x) - 0.5 * (reference_jn(0, x) - reference_jn(2, x)));
    EXPECT_LE(e2, 1e-14) << "J2 at x = " << x;
    EXPECT_LE(ed, 1e-14) << "J1' at x = " << x;
    worst = std::fmax(worst, e2);
  }
  RecordProperty("worst_j2", testing::PrintToString(worst));
  for (const double x : {4.0, std::nextafter(4.0, 0.0), std::nextafter(4.0, 5.0), 1e-8, 0.0}) {
    EXPECT_NEAR(bessel_j2(x), reference_jn(2, x), 1e-15) << x;
    EXPECT_EQ(bessel_j2(-x), bessel_j2(x)) << x;
  }
  // Small arguments keep their relative accuracy: J2(x) = (x²/8)(1 − x²/12 + ...).
  EXPECT_NEAR(bessel_j2(1e-5) / (1.25e-11 * (1.0 - 1e-10 / 12.0)), 1.0, 1e-15);
}

// Published zeros (Abramowitz & Stegun, table 9.5, to 8 decimals), then
// far zeros against McMahon's expansion to more terms, and every zero up to
// s = 400 against the library: J1 (or J1′) vanishes there and changes sign.
TEST(BesselZeros, PublishedValues) {
  constexpr double kJ1Zeros[] = {3.83170597,  7.01558667,  10.17346814, 13.32369194, 16.47063005,
                                 19.61585851, 22.76008438, 25.90367209, 29.04682853, 32.18967991};
  constexpr double kJ1DerivativeZeros[] = {1.84118378,  5.33144277,  8.53631637,  11.70600490,
                                           14.86358863, 18.01552786, 21.16436986, 24.31132686,
                                           27.45705057, 30.60192297};
  for (int s = 1; s <= 10; ++s) {
    EXPECT_NEAR(bessel_j1_zero(s), kJ1Zeros[s - 1], 6e-9) << "j_1," << s;
    EXPECT_NEAR(bessel_j1_derivative_zero(s), kJ1DerivativeZeros[s - 1], 6e-9) << "j'_1," << s;
  }
}

TEST(BesselZeros, FarZerosFollowMcMahon) {
  // Five terms of McMahon's series for ν = 1 (μ = 4); the neglected term is
  // of order b⁻⁹, under 1e-16 relative for s >= 50.
  const auto mcmahon = [](double b, bool derivative) {
    const double mu = 4.0;
    const double m = 8.0 * b;
    if (derivative) {
      return b - (mu + 3.0) / m - 4.0 * (7.0 * mu * mu + 82.0 * mu - 9.0) / (3.0 * m * m * m) -
             32.0 * (83.0 * mu * mu * mu + 2075.0 * mu * mu - 3039.0 * mu + 3537.0) /
                 (15.0 * std::pow(m, 5.0));
    }
    return b - (mu - 1.0) / m - 4.0 * (mu - 1.0) * (7.0 * mu - 31.0) / (3.0 * m * m * m) -
           32.0 * (mu - 1.0) * (83.0 * mu * mu - 982.0 * mu + 3779.0) / (15.0 * std::pow(m, 5.0));
  };
  for (const int s : {50, 137, 400, 1000}) {
    const double b = (s + 0.25) * std::numbers::pi;
    const double bd = (s - 0.25) * std::numbers::pi;
    EXPECT_NEAR(bessel_j1_zero(s), mcmahon(b, false), 4e-15 * b) << s;
    EXPECT_NEAR(bessel_j1_derivative_zero(s), mcmahon(bd, true), 4e-15 * bd) << s;
  }
}

TEST(BesselZeros, EveryZeroVanishesAndInterlaces) {
  const std::vector<CutoffZero> zeros = merged_j1_zeros(800);
  ASSERT_EQ(zeros.size(), 800u);
  for (std::size_t k = 0; k < zeros.size(); ++k) {
    const CutoffZero& z = zeros[k];
    if (k > 0) {
      EXPECT_LT(zeros[k - 1].x, z.x) << k;
    }
    EXPECT_EQ(z.derivative, k % 2 == 0);
    EXPECT_EQ(z.index, static_cast<int>(k / 2 + 1));
    const auto f = [&](double x) {
      return z.derivative ? reference_jn(0, x) - reference_jn(2, x) : reference_jn(1, x);
    };
    // A sign change across a few ulps of the zero, with the slope there.
    const double h = 8.0 * std::numeric_limits<double>::epsilon() * z.x;
    EXPECT_LT(f(z.x - h) * f(z.x + h), 0.0) << (z.derivative ? "j'_1," : "j_1,") << z.index;
  }
}

}  // namespace
}  // namespace welkap
