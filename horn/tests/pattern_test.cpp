#include "horn/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "horn/gain.h"
#include "horn/model_constants.h"
#include "numeric/bessel_double.h"

namespace welkap {
namespace {

using LongComplex = std::complex<long double>;
constexpr long double kX0 = 2.404825557695772768621631879326455L;  // first zero of J0
constexpr double kDeg = std::numbers::pi / 180.0;

long double j0(long double x) {
  return std::cyl_bessel_j(0.0L, x);
}
long double j1(long double x) {
  return std::cyl_bessel_j(1.0L, x);
}

// Lommel's integral: F(u, 0) = x0 J1(x0) J0(u) / (x0² − u²), J1(x0)²/2 at u = x0.
long double lommel(long double u) {
  if (std::fabs(u - kX0) < 1e-9L) return j1(kX0) * j1(kX0) / 2.0L;
  return kX0 * j1(kX0) * j0(u) / (kX0 * kX0 - u * u);
}

// A horn of aperture radius a (in wavelengths) at phase deviation s, λ = 1; s = 0
// as a slant radius so long that the phase is below 1e-15 rad.
Pattern horn(double a, double s) {
  return Pattern(a, s > 0.0 ? a * a / (2.0 * s) : 1e16 * a, 1.0);
}

// F(u, S) by adaptive Simpson with Richardson's correction in long double,
// started on 64 panels so that no oscillation is missed.
class ReferenceIntegral {
 public:
  ReferenceIntegral(long double u, long double s) : u_(u), s_(s) {}

  LongComplex value() {
    constexpr int kPanels = 64;
    LongComplex sum = 0.0L;
    for (int i = 0; i < kPanels; ++i) {
      const long double a = static_cast<long double>(i) / kPanels;
      const long double b = static_cast<long double>(i + 1) / kPanels;
      const LongComplex fa = f(a), fm = f((a + b) / 2), fb = f(b);
      sum += refine(a, b, fa, fm, fb, (b - a) / 6 * (fa + 4.0L * fm + fb), 1e-13L / kPanels, 40);
    }
    return sum;
  }

 private:
  LongComplex f(long double rho) const {
    return rho * j0(kX0 * rho) * j0(u_ * rho) *
           std::polar(1.0L, -2.0L * std::numbers::pi_v<long double> * s_ * rho * rho);
  }

  LongComplex refine(long double a, long double b, LongComplex fa, LongComplex fm, LongComplex fb,
                     LongComplex whole, long double tol, int depth) const {
    const long double m = (a + b) / 2;
    const LongComplex flm = f((a + m) / 2), frm = f((m + b) / 2);
    const LongComplex left = (m - a) / 6 * (fa + 4.0L * flm + fm);
    const LongComplex right = (b - m) / 6 * (fm + 4.0L * frm + fb);
    const LongComplex delta = left + right - whole;
    if (depth == 0 || std::abs(delta) <= 15 * tol) return left + right + delta / 15.0L;
    return refine(a, m, fa, flm, fm, left, tol / 2, depth - 1) +
           refine(m, b, fm, frm, fb, right, tol / 2, depth - 1);
  }

  long double u_, s_;
};

// The accuracy asked is 1e-9 of |F(0, S)|; the order rule keeps the error near
// rounding, and the tests hold it to 1e-12 where the reference allows.
TEST(ApertureIntegral, FlatFrontAgreesWithLommelUpTo200) {
  const double boresight = static_cast<double>(lommel(0.0L));
  EXPECT_NEAR(std::abs(aperture_integral(0.0, 0.0)), boresight, 1e-15);
  for (double u = 0.0; u <= 200.0; u += 0.0625) {
    const std::complex<double> f = aperture_integral(u, 0.0);
    EXPECT_NEAR(f.real(), static_cast<double>(lommel(u)), 1e-12 * boresight) << "u = " << u;
    EXPECT_NEAR(f.imag(), 0.0, 1e-15) << "u = " << u;
  }
  EXPECT_NEAR(aperture_integral(kJ0FirstZero, 0.0).real(), static_cast<double>(lommel(kX0)),
              1e-12 * boresight);
}

// At S > 0 against the long double quadrature, through aperture_integral and
// through a Pattern large enough (ka = 200) to reach every u on its cut.
TEST(ApertureIntegral, CurvedFrontAgreesWithAnIndependentQuadrature) {
  constexpr double kUs[] = {0.0, 2.4, 5.0, 12.0, 31.0, 77.7, 140.0, 200.0};
  for (const double s : {0.25, 0.5, 1.0, 2.0}) {
    const double boresight = std::abs(ReferenceIntegral(0.0L, s).value());
    const double a = 200.0 / (2.0 * std::numbers::pi);
    const Pattern pattern(a, a * a / (2.0 * s), 1.0);
    for (const double u : kUs) {
      const LongComplex reference = ReferenceIntegral(u, s).value();
      const std::complex<double> expected(static_cast<double>(reference.real()),
                                          static_cast<double>(reference.imag()));
      EXPECT_LE(std::abs(aperture_integral(u, s) - expected), 1e-11 * boresight)
          << "S = " << s << " u = " << u;
      const double theta = std::asin(u / pattern.ka());
      const std::complex<double> from_pattern =
          pattern.field(theta) * aperture_integral(0.0, s) * 2.0 / (1.0 + std::cos(theta));
      EXPECT_LE(std::abs(from_pattern - expected), 1e-11 * boresight)
          << "pattern, S = " << s << " u = " << u;
    }
  }
}

// The dialogue's gain (16-point rule in single precision) to its printed
// precision, over horns with S from 0.05 to 1.
TEST(Pattern, GainAgreesWithTheDialogue) {
  struct Horn {
    float f, a, r;  // GHz, inches
  };
  constexpr Horn kHorns[] = {
      {10.0f, 1.0f, 8.47f},   {40.0f, 6.0f, 610.0f},  {10.0f, 2.0f, 10.0f},
      {4.0f, 5.0f, 20.0f},    {20.0f, 1.5f, 6.0f},    {10.0f, 2.927119f, 7.259288f},
      {kInchGHz, 1.0f, 1.0f}, {15.0f, 4.0f, 13.556f}, {30.0f, 3.0f, 11.438f},
  };
  for (const Horn& h : kHorns) {
    const double wavelength = kSpeedOfLightCmGHz / 2.54 / h.f;
    const Pattern pattern(h.a, h.r, wavelength);
    ASSERT_GE(pattern.s(), 0.049);
    ASSERT_LE(pattern.s(), 1.001);
    const double dialogue_db = kDbPerNeper * std::log(CCHGN(h.f, h.a, h.r));
    EXPECT_NEAR(pattern.gain_dbi(), dialogue_db, 0.01)
        << "F = " << h.f << " A = " << h.a << " R = " << h.r << " S = " << pattern.s();
  }
}

struct HornCase {
  double a;  // aperture radius in wavelengths
  double s;
};
constexpr HornCase kHorns[] = {{1.2, 0.05}, {2.0, 0.25}, {2.468, 0.496}, {5.0, 0.8},
                               {8.0, 1.2},  {3.0, 2.0},  {4.0, 0.0},     {0.2, 0.1}};

// power_db at the half-angle is −L, and nowhere before it on a 0.002° scan; no
// beamwidth when the scan stays above −L up to 90°.
TEST(Pattern, BeamwidthIsTheFirstCrossing) {
  constexpr double kStep = 2e-3;
  for (const HornCase& c : kHorns) {
    const Pattern pattern = horn(c.a, c.s);
    std::vector<double> scan;
    for (double theta = 0.0; theta <= 90.0; theta += kStep) {
      scan.push_back(pattern.power_db(theta * kDeg));
    }
    for (const double level : {3.0, 10.0, 20.0}) {
      const auto first_below =
          std::find_if(scan.begin(), scan.end(), [level](double p) { return p <= -level; });
      const std::optional<double> width = pattern.beamwidth_deg(level);
      if (first_below == scan.end()) {
        EXPECT_FALSE(width.has_value()) << "a = " << c.a << " S = " << c.s << " L = " << level;
        continue;
      }
      ASSERT_TRUE(width.has_value()) << "a = " << c.a << " S = " << c.s << " L = " << level;
      const double half = *width / 2.0;
      const double scan_crossing = static_cast<double>(first_below - scan.begin()) * kStep;
      EXPECT_GT(half, scan_crossing - kStep) << "a = " << c.a << " S = " << c.s;
      EXPECT_LE(half, scan_crossing) << "a = " << c.a << " S = " << c.s;
      EXPECT_NEAR(pattern.power_db(half * kDeg), -level, 1e-7) << "a = " << c.a << " S = " << c.s;
      EXPECT_GT(pattern.power_db((half - 1e-8) * kDeg), -level);
      EXPECT_LT(pattern.power_db((half + 1e-8) * kDeg), -level);
    }
  }
}

// The flat-front field in closed form with the obliquity factor, |E(θ)/E(0)|.
long double closed_form_magnitude(long double ka, long double theta) {
  return std::fabs((1.0L + std::cos(theta)) / 2.0L * lommel(ka * std::sin(theta)) / lommel(0.0L));
}

TEST(Pattern, FlatFrontBeamwidthAgreesWithTheClosedForm) {
  for (const double a : {1.0, 2.468, 6.0}) {
    const long double ka = 2.0L * std::numbers::pi_v<long double> * a;
    for (const double level : {3.0, 10.0}) {
      const long double amplitude = std::pow(10.0L, -level / 20.0L);
      long double lo = 0.0L, hi = std::numbers::pi_v<long double> / 2.0L;  // main lobe
      for (int i = 0; i < 100; ++i) {
        const long double mid = (lo + hi) / 2.0L;
        (closed_form_magnitude(ka, mid) > amplitude ? lo : hi) = mid;
      }
      const std::optional<double> width = horn(a, 0.0).beamwidth_deg(level);
      ASSERT_TRUE(width.has_value());
      EXPECT_NEAR(*width, static_cast<double>(2.0L * lo / kDeg), 2e-9) << "a = " << a;
    }
  }
}

// The first sidelobe of the flat-front field: a 0.001° scan of the closed form
// for the first minimum and the maximum after it, refined by golden sections.
TEST(Pattern, FlatFrontSidelobeAgreesWithTheClosedForm) {
  for (const double a : {1.3, 2.468, 5.0, 16.0}) {
    const long double ka = 2.0L * std::numbers::pi_v<long double> * a;
    const auto power = [&](long double theta_deg) {
      const long double m = closed_form_magnitude(ka, theta_deg * kDeg);
      return m * m;
    };
    long double lo = 0.0L, hi = 0.0L;
    bool past_minimum = false;
    for (long double t = 1e-3L; t < 90.0L; t += 1e-3L) {
      const long double before = power(t - 1e-3L), here = power(t), after = power(t + 1e-3L);
      if (!past_minimum && here < before && here <= after) past_minimum = true;
      if (past_minimum && here > before && here >= after) {
        lo = t - 1e-3L;
        hi = t + 1e-3L;
        break;
      }
    }
    ASSERT_LT(lo, hi) << "no sidelobe in the closed form for a = " << a;
    constexpr long double kGolden = 0.381966011250105151795L;
    while (hi - lo > 1e-10L) {
      const long double x1 = lo + kGolden * (hi - lo), x2 = hi - kGolden * (hi - lo);
      (power(x1) < power(x2) ? lo : hi) = power(x1) < power(x2) ? x1 : x2;
    }
    const std::optional<Sidelobe> sidelobe = horn(a, 0.0).first_sidelobe();
    ASSERT_TRUE(sidelobe.has_value()) << "a = " << a;
    EXPECT_NEAR(sidelobe->theta_deg, static_cast<double>(lo), 1e-6) << "a = " << a;
    EXPECT_NEAR(sidelobe->level_db, static_cast<double>(10.0L * std::log10(power(lo))), 1e-9)
        << "a = " << a;
  }
}

// With S > 0 the search must still take the first lobe after the first minimum,
// and the peak must be a maximum to 1e-6°. At S = 1.2 the axis is a dip, 0.46 dB
// under the main lobe's peak at 3.2°, which is no sidelobe.
TEST(Pattern, SidelobeIsTheFirstPeakAfterTheFirstMinimum) {
  constexpr HornCase kCases[] = {{5.0, 0.1}, {5.0, 0.3}, {5.0, 0.7}, {8.0, 1.2}};
  for (const auto [a, s] : kCases) {
    const Pattern pattern = horn(a, s);
    const std::optional<Sidelobe> sidelobe = pattern.first_sidelobe();
    ASSERT_TRUE(sidelobe.has_value()) << "S = " << s;
    const double theta = sidelobe->theta_deg;
    EXPECT_NEAR(pattern.power_db(theta * kDeg), sidelobe->level_db, 1e-12);
    EXPECT_LT(pattern.power_db((theta - 1e-6) * kDeg), sidelobe->level_db);
    EXPECT_LT(pattern.power_db((theta + 1e-6) * kDeg), sidelobe->level_db);
    // Exactly one minimum between boresight and the peak on a 0.002° scan.
    int minima = 0;
    for (double t = 0.002; t < theta; t += 0.002) {
      const double here = pattern.power_db(t * kDeg);
      if (here < pattern.power_db((t - 0.002) * kDeg) &&
          here <= pattern.power_db((t + 0.002) * kDeg)) {
        ++minima;
      }
    }
    EXPECT_EQ(minima, 1) << "S = " << s;
  }
  ASSERT_GT(horn(8.0, 1.2).power_db(3.0 * kDeg), 0.0);
}

TEST(Pattern, NoSidelobeWithoutANullWithin90Degrees) {
  // ka = 3 stays short of the first null at u = 5.52.
  EXPECT_FALSE(horn(3.0 / (2.0 * std::numbers::pi), 0.0).first_sidelobe().has_value());
}

// Unwrapped: no step of 180° or more between neighbours, the phase modulo 360°
// that of E(θ)/E(0), and for this horn a total run of more than one turn.
TEST(Pattern, CutPhaseIsUnwrapped) {
  const Pattern pattern = horn(3.0, 1.0);
  for (const double start : {0.0, 30.0}) {
    std::vector<double> theta;
    for (int i = 0; start + 0.05 * i <= 90.0; ++i) theta.push_back(start + 0.05 * i);
    const std::vector<CutPoint> cut = pattern.cut(theta);
    ASSERT_EQ(cut.size(), theta.size());
    EXPECT_GT(cut.front().phase_deg, -180.0);
    EXPECT_LE(cut.front().phase_deg, 180.0);
    if (start == 0.0) {
      EXPECT_EQ(cut.front().phase_deg, 0.0);
      EXPECT_EQ(cut.front().power_db, 0.0);
    }
    for (std::size_t i = 0; i < cut.size(); ++i) {
      const std::complex<double> e = pattern.field(theta[i] * kDeg);
      EXPECT_EQ(cut[i].theta_deg, theta[i]);
      EXPECT_NEAR(cut[i].power_db, 20.0 * std::log10(std::abs(e)), 1e-12);
      EXPECT_NEAR(std::remainder(cut[i].phase_deg - std::arg(e) / kDeg, 360.0), 0.0, 1e-9);
      if (i > 0) {
        EXPECT_LT(std::fabs(cut[i].phase_deg - cut[i - 1].phase_deg), 180.0) << theta[i];
      }
    }
    if (start == 0.0) {
      EXPECT_GT(std::fabs(cut.back().phase_deg - cut.front().phase_deg), 360.0);
    }
    // Backwards along the same angles the phase runs down by the same steps.
    const std::vector<double> backwards(theta.rbegin(), theta.rend());
    const std::vector<CutPoint> reversed = pattern.cut(backwards);
    for (std::size_t i = 0; i < cut.size(); ++i) {
      EXPECT_NEAR(reversed[i].phase_deg - reversed.front().phase_deg,
                  cut[cut.size() - 1 - i].phase_deg - cut.back().phase_deg, 1e-9)
          << backwards[i];
    }
  }
}

// One Pattern read from several threads gives what it gives in one.
TEST(Pattern, SharedBetweenThreads) {
  const Pattern pattern = horn(12.0, 0.6);
  std::vector<double> theta;
  for (int i = 0; i <= 900; ++i) theta.push_back(0.1 * i);
  const std::vector<CutPoint> alone = pattern.cut(theta);
  std::vector<std::vector<CutPoint>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] { result = pattern.cut(theta); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(result[i].power_db, alone[i].power_db);
      EXPECT_EQ(result[i].phase_deg, alone[i].phase_deg);
    }
  }
}

}  // namespace
}  // namespace welkap
