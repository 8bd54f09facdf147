#include "numeric/aaa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace welkap::aaa {
namespace {

struct Sampled {
  std::vector<double> points;
  std::vector<Complex> values;
  int functions;
  Samples view() const { return {points, values, functions}; }
};

template <class F>
Sampled sample(int count, double lo, double hi, int functions, F&& f) {
  Sampled s{{}, {}, functions};
  for (int k = 0; k < count; ++k) {
    const double x = lo + (hi - lo) * k / (count - 1);
    s.points.push_back(x);
    for (int i = 0; i < functions; ++i) s.values.push_back(f(i, x));
  }
  return s;
}

template <class F>
double worst_on_grid(const Barycentric& r, double lo, double hi, int functions, F&& f) {
  std::vector<Complex> out(static_cast<std::size_t>(functions));
  double worst = 0.0;
  for (int k = 0; k <= 2000; ++k) {
    const double x = lo + (hi - lo) * k / 2000.0;
    r.evaluate(x, out);
    double e = 0.0;
    for (int i = 0; i < functions; ++i) e += std::norm(out[static_cast<std::size_t>(i)] - f(i, x));
    worst = std::max(worst, std::sqrt(e));
  }
  return worst;
}

// Three rational functions of degree 5 sharing their poles (two near the real
// axis, as resonances are, and three farther out): the fit recovers the poles
// and the functions to round-off between the samples (near the pole of width
// 3e-6 the slope is 1e4, so 1e-13 in its position is 1e-9 there).
TEST(Aaa, RecoversTheCommonPolesOfRationalFunctions) {
  const std::vector<Complex> poles = {{0.31, 1e-4}, {0.72, 3e-6}, {0.5, 0.4}, {0.5, -0.4}};
  const auto f = [&](int i, double x) {
    Complex v = Complex(1.0 + 0.3 * i, -0.2) + 0.3 * (i + 1) / (x - Complex(0.5, -2.0));
    for (std::size_t p = 0; p < poles.size(); ++p) {
      const Complex residue = Complex(0.01 * (1 + i), 0.003 * p) * std::abs(poles[p].imag());
      v += residue / (x - poles[p]);
    }
    return v;
  };
  const Sampled s = sample(41, 0.0, 1.0, 3, f);
  const Barycentric r = fit(s.view(), {1e-12, 60, 1e-13, {}});
  EXPECT_LE(r.support().size(), 8u);
  EXPECT_LT(worst_on_grid(r, 0.0, 1.0, 3, f), 1e-8);
  const std::vector<Pole> found = r.poles();
  for (const Complex p : poles) {
    double nearest = 1e300;
    for (const Pole& q : found) nearest = std::min(nearest, std::abs(q.position - p));
    EXPECT_LT(nearest, 1e-10 + 1e-6 * std::abs(p.imag())) << p;
  }
}

// A smooth function that is no rational function (exponential and a square
// root with its branch point beyond the interval): the error falls to the
// tolerance, and the poles the fit needs stay off the interval.
TEST(Aaa, ApproximatesSmoothFunctionsWithPolesOffTheInterval) {
  const auto f = [](int i, double x) {
    return i == 0 ? Complex(std::exp(x), std::sin(3.0 * x)) : Complex(std::sqrt(1.3 - x), 0.0);
  };
  const Sampled s = sample(120, 0.0, 1.0, 2, f);
  for (const double tolerance : {1e-6, 1e-10}) {
    const Barycentric r = fit(s.view(), {tolerance, 100, 1e-13, {}});
    EXPECT_LT(largest_error(r, s.view()), tolerance);
    EXPECT_LT(worst_on_grid(r, 0.0, 1.0, 2, f), 20.0 * tolerance);
    for (const Pole& p : r.poles()) {
      const bool on_interval =
          p.position.real() > 0.0 && p.position.real() < 1.0 && std::fabs(p.position.imag()) < 0.01;
      EXPECT_FALSE(on_interval) << p.position << " residue " << p.residue;
    }
  }
}

// Noise at 1e-13 on a smooth function invites Froissart doublets (pole-zero
// pairs of tiny residue) when the tolerance asks for that level: none is left.
TEST(Aaa, RemovesFroissartDoublets) {
  const auto f = [](int i, double x) {
    const double noise = 1e-13 * std::sin(1e4 * x * x + i);
    return Complex(1.0 / (1.2 + x) + noise, 0.5 * x + noise);
  };
  const Sampled s = sample(100, -1.0, 1.0, 2, f);
  const Barycentric r = fit(s.view(), {1e-14, 80, 1e-11, {}});
  for (const Pole& p : r.poles()) {
    EXPECT_GE(p.residue, 1e-11) << p.position;
  }
  EXPECT_LT(largest_error(r, s.view()), 1e-10);
}

// More functions than samples (the aperture's modes outnumber the solves of a
// short piece): the reduced samples give the same fit as the full ones would,
// here checked against the functions themselves.
TEST(Aaa, ManyFunctionsFewPoints) {
  const auto f = [](int i, double x) {
    return Complex(std::cos(0.1 * i), 0.01 * i) / (x - Complex(0.45, 2e-3)) +
           Complex(0.02 * i * x, 1.0 / (i + 1.0));
  };
  const Sampled s = sample(15, 0.0, 1.0, 60, f);
  const Barycentric r = fit(s.view(), {1e-11, 14, 1e-13, {}});
  EXPECT_LT(worst_on_grid(r, 0.0, 1.0, 60, f), 1e-8);
  bool found = false;
  for (const Pole& p : r.poles())
    found = found || std::abs(p.position - Complex(0.45, 2e-3)) < 1e-9;
  EXPECT_TRUE(found);
}

// A given support refits by least squares to the same rational function; the
// degree to spare becomes a pole of no residue.
TEST(Aaa, RefitOfAGivenSupport) {
  const auto f = [](int, double x) { return Complex(1.0, 0.0) / (x - Complex(0.5, 0.1)); };
  const Sampled s = sample(20, 0.0, 1.0, 1, f);
  const std::vector<int> support = {0, 10, 19};
  const Barycentric r = refit(s.view(), support);
  EXPECT_LT(worst_on_grid(r, 0.0, 1.0, 1, f), 1e-12);
  int with_residue = 0;
  for (const Pole& p : r.poles()) {
    if (p.residue < 1e-10) continue;
    ++with_residue;
    EXPECT_LT(std::abs(p.position - Complex(0.5, 0.1)), 1e-12);
    EXPECT_NEAR(p.residue, 1.0, 1e-12);
  }
  EXPECT_EQ(with_residue, 1);
}

}  // namespace
}  // namespace welkap::aaa
