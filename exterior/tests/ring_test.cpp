// The azimuthal integrals against adaptive quadrature of their definitions,
// far and near (down to points 1e-7 of a radius apart), and the vectorised
// sine and cosine against the library's.
#include "exterior/ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "numeric/integration.h"

namespace welkap::exterior {
namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;

// ∫₀^{2π} f(ψ) dψ of a complex integrand even in ψ, by adaptive Gauss–Kronrod
// on [0, π] with the near-singularity's scale as breakpoints.
template <class F>
Complex reference(F&& f, double delta) {
  // Breakpoints must rise strictly, so a candidate at or below the last one, or at π and beyond,
  // is dropped. With delta = 0.05 the list becomes 0, 0.05, 0.2, 0.8, 1.5, π: 0.1 and 0.5 already
  // lie below 16 delta.
  std::vector<double> cuts = {0.0};
  for (const double c : {delta, 4.0 * delta, 16.0 * delta, 0.1, 0.5, 1.5}) {
    if (c > cuts.back() && c < kPi) cuts.push_back(c);
  }
  cuts.push_back(kPi);
  Complex sum = 0.0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // The integrator is given real functions, so the two parts are integrated separately. Wrapping
    // f(p) in Complex also admits a real integrand, such as the |F| R used for scaling.
    sum += Complex(
        integrate([&](double p) { return Complex(f(p)).real(); }, cuts[i], cuts[i + 1], 1e-11),
        integrate([&](double p) { return Complex(f(p)).imag(); }, cuts[i], cuts[i + 1], 1e-11));
  }
  // Doubling the half period holds only for integrands even in ψ, so callers must pair an odd
  // factor with sin and an even one with cos.
  return 2.0 * sum;
}

TEST(Ring, KernelsAgreeWithAdaptiveQuadrature) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double scales[] = {1.0, 0.3, 1e-2, 1e-4, 1e-7};
  double worst_g = 0.0, worst_f = 0.0;
  for (int trial = 0; trial < 40; ++trial) {
    const double k = 0.5 + 2.5 * unit(random);
    const double angle_o = 2.0 * kPi * unit(random), angle_s = 2.0 * kPi * unit(random);
    RingPoint o{0.05 + 10.0 * unit(random), 0.0, std::cos(angle_o), std::sin(angle_o)};
    // Each scale gets 8 of the 40 trials. From 1e-2 down, δ stays below about 0.015 and the sinh
    // substitution is used; the larger scales can also reach the trapezoidal rule.
    const double scale = scales[trial % 5];
    // The exponential keeps the source's radius positive, within a factor e^(±scale) of the
    // observer's, so neither point reaches the axis.
    RingPoint s{o.rho * std::exp(scale * (2.0 * unit(random) - 1.0)),
                scale * o.rho * (2.0 * unit(random) - 1.0), std::cos(angle_s), std::sin(angle_s)};
    RingKernels os, so;
    RingWorkspace workspace;
    ring_kernels(o, s, k, os, so, workspace);
    const double drho = o.rho - s.rho, dz = o.z - s.z;
    const double d2 = drho * drho + dz * dz;
    const double delta = std::sqrt(d2 / (o.rho * s.rho));
    const auto r_at = [&](double p) {
      // 1 − cos p is written as 2 sin²(p/2) to keep its digits near the singularity: at p = 1e-9
      // the cosine rounds to 1 and the difference would vanish.
      return std::sqrt(d2 + 4.0 * o.rho * s.rho * std::sin(0.5 * p) * std::sin(0.5 * p));
    };
    const auto g = [&](double p) {
      const double r = r_at(p);
      return std::polar(1.0 / (4.0 * kPi * r), -k * r);
    };
    const auto f = [&](double p) {
      const double r = r_at(p);
      return -Complex(1.0, k * r) * std::polar(1.0 / (4.0 * kPi * r * r * r), -k * r);
    };
    // The triple products from Cartesian vectors, o at φ = ψ and s at 0.
    const auto triple = [&](const RingPoint& a, const RingPoint& b, double p, int which) {
      const double c = std::cos(p), sn = std::sin(p);
      const double d[3] = {a.rho * c - b.rho, a.rho * sn, a.z - b.z};
      const double ta[3] = {a.rho_t * c, a.rho_t * sn, a.z_t};
      const double pa[3] = {-sn, c, 0.0};
      const double tb[3] = {b.rho_t, 0.0, b.z_t};
      const double pb[3] = {0.0, 1.0, 0.0};
      // `which` counts 0 to 3 as tt, tφ, φt, φφ: its high bit picks the vector at a, its low bit
      // the one at b.
      const double* u = which < 2 ? ta : pa;
      const double* v = which % 2 == 0 ? tb : pb;
      const double cross[3] = {d[1] * v[2] - d[2] * v[1], d[2] * v[0] - d[0] * v[2],
                               d[0] * v[1] - d[1] * v[0]};
      return u[0] * cross[0] + u[1] * cross[1] + u[2] * cross[2];
    };
    const Complex i0 = reference(g, delta);
    // i1 and i2 are measured against |i0| too, since either may nearly cancel. |i0| cannot exceed
    // ∫|G|, so this is at least as strict as the header's measure.
    const double g_scale = std::abs(i0);
    worst_g = std::max(worst_g, std::abs(os.i0 - i0) / g_scale);
    worst_g = std::max(
        worst_g,
        std::abs(os.i1 - reference([&](double p) { return g(p) * std::cos(p); }, delta)) / g_scale);
    worst_g = std::max(
        worst_g,
        std::abs(os.i2 - reference([&](double p) { return g(p) * std::cos(2 * p); }, delta)) /
            g_scale);
    // The reversed pass puts s at angle p and o at 0, which checks the moments derived by symmetry
    // against their own definition. F depends on distance alone and serves both orders.
    for (const bool reversed : {false, true}) {
      const RingPoint& a = reversed ? s : o;
      const RingPoint& b = reversed ? o : s;
      const RingKernels& got = reversed ? so : os;
      const Complex tt =
          reference([&](double p) { return f(p) * triple(a, b, p, 0) * std::sin(p); }, delta);
      const Complex tp =
          reference([&](double p) { return f(p) * triple(a, b, p, 1) * std::cos(p); }, delta);
      const Complex pt =
          reference([&](double p) { return f(p) * triple(a, b, p, 2) * std::cos(p); }, delta);
      const Complex pp =
          reference([&](double p) { return f(p) * triple(a, b, p, 3) * std::sin(p); }, delta);
      // Scale of the magnetic kernels: ∫|F| R dψ (the triple products are of order R).
      const double f_scale =
          std::abs(reference([&](double p) { return std::abs(f(p)) * r_at(p); }, delta));
      worst_f =
          std::max({worst_f, std::abs(got.tt - tt) / f_scale, std::abs(got.tphi - tp) / f_scale,
                    std::abs(got.phit - pt) / f_scale, std::abs(got.phiphi - pp) / f_scale});
    }
  }
  // Both limits are twice the accuracies stated in the header.
  EXPECT_LT(worst_g, 2e-5);
  EXPECT_LT(worst_f, 2e-4);
  std::printf("worst relative error: G moments %.1e, F moments %.1e\n", worst_g, worst_f);
}

TEST(Ring, SineAndCosineToTwoUlp) {
  std::vector<double> x;
  // The sine term makes the spacing uneven, so the arguments, up to about 260, do not fall on a
  // regular grid.
  for (int i = 0; i < 20000; ++i) x.push_back(0.013 * i * (1.0 + 1e-3 * std::sin(i)));
  x.push_back(0.0);
  // π/4 is the edge of the reduced interval, where the polynomials' argument is largest.
  x.push_back(0.25 * kPi);
  x.push_back(1e5 + 0.3);
  std::vector<double> s(x.size()), c(x.size());
  sin_cos(x.data(), s.data(), c.data(), static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The tolerance is absolute, about two spacings of doubles at 1. It grows only beyond x = 1e5,
    // so even the largest argument here barely widens it.
    EXPECT_NEAR(s[i], std::sin(x[i]), 4.5e-16 * std::max(1.0, x[i] * 1e-5)) << x[i];
    EXPECT_NEAR(c[i], std::cos(x[i]), 4.5e-16 * std::max(1.0, x[i] * 1e-5)) << x[i];
  }
}

}  // namespace
}  // namespace welkap::exterior
