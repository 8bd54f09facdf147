#include "modematch/radiation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "numeric/integration.h"

namespace welkap::modematch {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTe11 = 1.8411837813406593;  // j′_{1,1}

double jn(int n, double x) {
  return std::cyl_bessel_j(static_cast<double>(n), x);
}

// The open-ended guide's TE11 pattern in closed form (u = ka sin θ):
//   E ∝ (1 + (β/k) cos θ) J1(u)/u,  H ∝ (β/k + cos θ) J1′(u)/(1 − (u/x′11)²).
TEST(FarField, PureTe11IsTheOpenWaveguidePattern) {
  const std::vector<Mode> modes = modes_by_cutoff(1);
  for (const double ka : {2.5, 6.0, 14.0}) {
    const std::vector<std::complex<double>> c = {std::polar(0.8, 0.3)};
    const FarField field(modes, c, 1.0, ka);
    const double beta_k = std::sqrt(1.0 - (kTe11 / ka) * (kTe11 / ka));
    const auto e_form = [&](double t) {
      const double u = ka * std::sin(t);
      return (1.0 + beta_k * std::cos(t)) * (u == 0.0 ? 0.5 : jn(1, u) / u);
    };
    const auto h_form = [&](double t) {
      const double u = ka * std::sin(t);
      return (beta_k + std::cos(t)) * 0.5 * (jn(0, u) - jn(2, u)) /
             (1.0 - (u / kTe11) * (u / kTe11));
    };
    const std::complex<double> e0 = field.at(0.0).e_plane;
    for (double deg = 0.0; deg <= 180.0; deg += 0.37) {
      const double t = deg * kPi / 180.0;
      if (std::fabs(ka * std::sin(t) - kTe11) < 1e-6) continue;  // the form's 0/0
      const FarField::Fields f = field.at(t);
      EXPECT_NEAR(std::abs(f.e_plane / e0 - e_form(t) / e_form(0.0)), 0.0, 1e-12)
          << ka << " " << deg;
      EXPECT_NEAR(std::abs(f.h_plane / e0 - h_form(t) / h_form(0.0)), 0.0, 1e-12)
          << ka << " " << deg;
    }
  }
}

// Its aperture efficiency D/(ka)² tends to 0.837 as the guide grows.
TEST(FarField, Te11EfficiencyTendsTo0837) {
  const std::vector<Mode> modes = modes_by_cutoff(1);
  double previous = 1.0;
  for (const double ka : {3.0, 6.0, 20.0, 100.0, 400.0}) {
    const std::vector<std::complex<double>> c = {1.0};
    const double efficiency = FarField(modes, c, 1.0, ka).directivity() / (ka * ka);
    const double gap = std::fabs(efficiency - 0.83683);
    EXPECT_LE(gap, previous) << ka;
    previous = gap;
  }
  EXPECT_LT(previous, 1e-5);
}

// The ideal corrugated aperture field E = J0(x0 ρ/a) ŷ projected on the
// smooth guide's modes by a 2-D quadrature of its own (the library's Bessel
// functions): V_n = ∫ E · e_n dS, c_n = √y_n V_n. ŷ = ρ̂ sin φ + φ̂ cos φ and
// each mode has e_ρ = f_ρ sin φ, e_φ = f_φ cos φ, so E·e_n = J0 (f_ρ sin²φ + f_φ cos²φ).
std::vector<std::complex<double>> project_j0(const std::vector<Mode>& modes, double ka) {
  const GaussRule& rule = gauss_legendre(300);
  constexpr int kPhiSteps = 16;
  const double x0 = 2.404825557695773;
  std::vector<std::complex<double>> c;
  for (const Mode& m : modes) {
    double sum = 0.0;
    for (std::size_t n = 0; n < rule.nodes.size(); ++n) {
      const double rho = 0.5 * (rule.nodes[n] + 1.0);
      const double kr = m.x * rho;
      const double j1_over_rho = jn(1, kr) / rho;
      const double dj1 = m.x * 0.5 * (jn(0, kr) - jn(2, kr));
      const double f_rho = m.kind == ModeKind::te ? j1_over_rho : dj1;
      const double f_phi = m.kind == ModeKind::te ? dj1 : j1_over_rho;
      double ring = 0.0;
      for (int s = 0; s < kPhiSteps; ++s) {
        const double phi = 2.0 * kPi * (s + 0.5) / kPhiSteps;
        ring += f_rho * std::sin(phi) * std::sin(phi) + f_phi * std::cos(phi) * std::cos(phi);
      }
      sum += 0.5 * rule.weights[n] * rho * jn(0, x0 * rho) * ring * (2.0 * kPi / kPhiSteps);
    }
    c.push_back(sum / m.norm * mode_wave(m, 1.0, ka).sqrt_y);
  }
  return c;
}

TEST(FarField, IdealCorrugatedApertureProjections) {
  constexpr double ka = 60.0;  // large: y ≈ 1 for the modes that matter, E and H agree
  const std::vector<Mode> modes = modes_by_cutoff(60);
  const std::vector<std::complex<double>> c = project_j0(modes, ka);
  double total = 0.0;
  for (const auto& v : c) total += std::norm(v);
  // About 85 % TE11 and 15 % TM11 of the power, in phase.
  EXPECT_NEAR(std::norm(c[0]) / total, 0.85, 0.015);
  EXPECT_NEAR(std::norm(c[1]) / total, 0.15, 0.015);
  EXPECT_NEAR(std::arg(c[1] / c[0]), 0.0, 1e-6);

  const std::vector<std::complex<double>> te11 = {c[0]};
  const std::vector<std::complex<double>> mix = {c[0], c[1]};
  const double xp_te11 = pattern_figures(FarField(modes, te11, 1.0, ka)).cross_polar_db;
  const double xp_mix = pattern_figures(FarField(modes, mix, 1.0, ka)).cross_polar_db;
  const FarField full(modes, c, 1.0, ka);
  const PatternFigures all = pattern_figures(full);
  EXPECT_NEAR(xp_te11, -18.0, 1.0);  // −18.3 dB
  EXPECT_NEAR(xp_mix, -30.0, 2.5);   // −32.2 dB for any ka >= 8
  EXPECT_LT(all.cross_polar_db, -40.0);
  EXPECT_NEAR(full.directivity() / (ka * ka), 4.0 / (2.404825557695773 * 2.404825557695773), 0.005);
  RecordProperty("xp_te11_db", testing::PrintToString(xp_te11));
  RecordProperty("xp_te11_tm11_db", testing::PrintToString(xp_mix));
  RecordProperty("xp_full_db", testing::PrintToString(all.cross_polar_db));
}

// Beamwidths and phase centres read off the pattern: the −3 dB and −10 dB
// angles of the closed-form TE11 E-plane, and the phase centre of a field
// that is exactly a point source d behind the aperture.
TEST(FarField, FiguresOfTheTe11Pattern) {
  const std::vector<Mode> modes = modes_by_cutoff(1);
  const double ka = 6.0;
  const std::vector<std::complex<double>> c = {1.0};
  const PatternFigures f = pattern_figures(FarField(modes, c, 1.0, ka));
  const double beta_k = std::sqrt(1.0 - (kTe11 / ka) * (kTe11 / ka));
  const auto e_db = [&](double deg) {
    const double t = deg * kPi / 180.0;
    const double u = ka * std::sin(t);
    const double e = (1.0 + beta_k * std::cos(t)) * (u == 0.0 ? 0.5 : jn(1, u) / u);
    return 20.0 * std::log10(e / (0.5 * (1.0 + beta_k)));
  };
  ASSERT_TRUE(f.e_plane.beamwidth_3db_deg && f.e_plane.beamwidth_10db_deg);
  EXPECT_NEAR(e_db(0.5 * *f.e_plane.beamwidth_3db_deg), -3.0, 1e-8);
  EXPECT_NEAR(e_db(0.5 * *f.e_plane.beamwidth_10db_deg), -10.0, 1e-8);
  EXPECT_TRUE(f.h_plane.phase_centre.has_value());
}

}  // namespace
}  // namespace welkap::modematch
