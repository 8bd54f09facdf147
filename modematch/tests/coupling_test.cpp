#include "modematch/coupling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "modematch/lommel.h"
#include "modematch/modes.h"
#include "numeric/integration.h"

namespace welkap::modematch {
namespace {

constexpr double kPi = std::numbers::pi;

double jn(int n, double x) {
  return std::cyl_bessel_j(static_cast<double>(n), x);
}

// The transverse field of a mode of a guide of radius R, from the potentials:
// TE e = ẑ × ∇ψ, ψ = J1(kρ) cos φ; TM e = ∇Φ, Φ = J1(kρ) sin φ (unnormalised,
// from the library's Bessel functions). Both have e_ρ = f_ρ(ρ) sin φ and
// e_φ = f_φ(ρ) cos φ: the radial profiles f at the quadrature nodes ρ_n.
struct Profiles {
  std::vector<double> rho, phi;
};
Profiles profiles(const Mode& m, double radius, const std::vector<double>& nodes) {
  Profiles p;
  const double k = m.x / radius;
  for (const double rho : nodes) {
    const double j1_over_rho = jn(1, k * rho) / rho;
    const double dj1 = k * 0.5 * (jn(0, k * rho) - jn(2, k * rho));  // d/dρ J1(kρ)
    p.rho.push_back(m.kind == ModeKind::te ? j1_over_rho : dj1);
    p.phi.push_back(m.kind == ModeKind::te ? dj1 : j1_over_rho);
  }
  return p;
}

// ∫ over ρ < a of e_i · e_k ρ dρ dφ as a 2-D product rule: 200-point Gauss-
// Legendre in ρ, 16 equal steps in φ (exact for products of cos φ and sin φ).
class DiscQuadrature {
 public:
  explicit DiscQuadrature(double a) {
    const GaussRule& rule = gauss_legendre(200);
    for (std::size_t n = 0; n < rule.nodes.size(); ++n) {
      nodes_.push_back(0.5 * a * (rule.nodes[n] + 1.0));
      weights_.push_back(0.5 * a * rule.weights[n] * nodes_.back());
    }
  }
  const std::vector<double>& nodes() const { return nodes_; }
  double overlap(const Profiles& i, const Profiles& k) const {
    constexpr int kPhiSteps = 16;
    double sum = 0.0;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      double ring = 0.0;
      for (int s = 0; s < kPhiSteps; ++s) {
        const double phi = 2.0 * kPi * (s + 0.5) / kPhiSteps;
        const double sin = std::sin(phi), cos = std::cos(phi);
        ring += i.rho[n] * sin * k.rho[n] * sin + i.phi[n] * cos * k.phi[n] * cos;
      }
      sum += weights_[n] * ring * (2.0 * kPi / kPhiSteps);
    }
    return sum;
  }

 private:
  std::vector<double> nodes_, weights_;
};

TEST(Modes, NormalisedOverTheGuide) {
  const std::vector<Mode> modes = modes_by_cutoff(30);
  const DiscQuadrature disc(1.0);
  for (const Mode& m : modes) {
    const Profiles p = profiles(m, 1.0, disc.nodes());
    const double power = disc.overlap(p, p);
    EXPECT_NEAR(power / (m.norm * m.norm), 1.0, 1e-13)
        << (m.kind == ModeKind::te ? "TE1" : "TM1") << m.index;
  }
}

// Every entry of X against the 2-D quadrature of its overlap integral, for
// steps of several ratios, 40 modes in the wide guide; one ratio puts TE13 of
// the wide guide within 5e-4 of TE12 of the narrow one (the near-equal route).
TEST(Coupling, ClosedFormAgainstQuadrature) {
  const std::vector<Mode> all = modes_by_cutoff(41);
  const double near_equal = all[2].x / all[4].x * (1.0 + 1e-4);
  for (const double ratio : {1.0, 0.93, 0.5, 0.2371, near_equal}) {
    const Truncation truncation(40, 1.0);
    const int nb = truncation.count(1.0);
    const int na = truncation.count(ratio);
    const Eigen::MatrixXd x = coupling_matrix(truncation.modes(), ratio, 1.0, na, nb);
    const DiscQuadrature disc(ratio);
    std::vector<Profiles> narrow, wide;
    for (int i = 0; i < nb; ++i) {
      const Mode& m = truncation.modes()[static_cast<std::size_t>(i)];
      if (i < na) narrow.push_back(profiles(m, ratio, disc.nodes()));
      wide.push_back(profiles(m, 1.0, disc.nodes()));
    }
    double worst = 0.0;
    for (int i = 0; i < na; ++i) {
      for (int k = 0; k < nb; ++k) {
        const Mode& mi = truncation.modes()[static_cast<std::size_t>(i)];
        const Mode& mk = truncation.modes()[static_cast<std::size_t>(k)];
        const double q =
            disc.overlap(narrow[static_cast<std::size_t>(i)], wide[static_cast<std::size_t>(k)]) /
            (mi.norm * mk.norm);
        worst = std::max(worst, std::fabs(x(i, k) - q));
        EXPECT_NEAR(x(i, k), q, 2e-13) << "a/b " << ratio << " row " << i << " column " << k;
      }
    }
    RecordProperty("worst_at_ratio_" + std::to_string(ratio), testing::PrintToString(worst));
  }
}

// The equal-radius step couples each mode to itself alone.
TEST(Coupling, EqualRadiiGiveTheIdentity) {
  const Truncation truncation(60, 2.5);
  const int n = truncation.count(2.5);
  const Eigen::MatrixXd x = coupling_matrix(truncation.modes(), 2.5, 2.5, n, n);
  EXPECT_LT((x - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-14);
}

// The Lommel integrals of orders 0, 1, 2 by every route (closed form, limit,
// near-equal quadrature) against an adaptive integral of the library's functions.
TEST(Lommel, AllRoutesAgainstAdaptiveQuadrature) {
  struct Case {
    double x, y;
  };
  const Case cases[] = {{1.841184, 0.0}, {1.841184, 3.2}, {7.0, 7.0},  {7.0, 7.0 + 1e-9},
                        {7.0, 7.01},     {25.3, 3.1},     {0.3, 60.0}, {44.0, 43.995},
                        {0.0, 0.0},      {5.0, 0.0}};
  for (int order = 0; order <= 2; ++order) {
    for (const Case& c : cases) {
      const double reference = integrate(
          [&](double s) { return jn(order, c.x * s) * jn(order, c.y * s) * s; }, 0.0, 1.0, 1e-14);
      EXPECT_NEAR(lommel(order, c.x, c.y), reference, 2e-15)
          << "order " << order << " x " << c.x << " y " << c.y;
    }
  }
}

}  // namespace
}  // namespace welkap::modematch
