/*
 * Tests Gauss-Legendre rules of a requested order and an integrator that works to a relative
 * tolerance. The rules are checked for symmetry, for the degree they integrate exactly, on known
 * integrals, and for being one shared object per order across threads. The integrator then runs
 * over a table of integrands with closed-form values, and on an integral whose value is zero.
 */
#include "numeric/integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace welkap {
namespace {

constexpr int kOrders[] = {1, 2, 3, 4, 5, 8, 16, 17, 32, 64, 101, 256, 1500};

TEST(GaussLegendre, NodesSortedSymmetricWithinTheInterval) {
  for (const int n : kOrders) {
    const GaussRule& rule = gauss_legendre(n);
    ASSERT_EQ(rule.nodes.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(rule.weights.size(), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      // In an odd rule the middle node is its own mirror (n = 5, i = 2), so the equality below
      // forces it to be zero.
      const std::size_t mirror = rule.nodes.size() - 1 - i;
      EXPECT_GT(rule.nodes[i], -1.0) << "n = " << n;
      EXPECT_LT(rule.nodes[i], 1.0) << "n = " << n;
      if (i > 0) {
        EXPECT_LT(rule.nodes[i - 1], rule.nodes[i]) << "n = " << n << " i = " << i;
      }
      EXPECT_EQ(rule.nodes[i], -rule.nodes[mirror]) << "n = " << n << " i = " << i;
      EXPECT_EQ(rule.weights[i], rule.weights[mirror]) << "n = " << n << " i = " << i;
      EXPECT_GT(rule.weights[i], 0.0) << "n = " << n << " i = " << i;
    }
  }
}

// Exact for x^k up to k = 2n − 1 (∫ = 2/(k+1) for even k, 0 for odd), and not
// for x^(2n): the order is n, not less and not more.
TEST(GaussLegendre, ExactForPolynomialsOfDegree2nMinus1) {
  for (const int n : kOrders) {
    const GaussRule& rule = gauss_legendre(n);
    // At the start of pass k, power[i] holds node i raised to k. The first pass therefore sums the
    // bare weights, which must give 2.
    std::vector<double> power(rule.nodes.size(), 1.0);
    for (int k = 0; k <= 2 * n; ++k) {
      double sum = 0.0;
      for (std::size_t i = 0; i < power.size(); ++i) {
        sum += rule.weights[i] * power[i];
        power[i] *= rule.nodes[i];
      }
      const double exact = k % 2 == 0 ? 2.0 / (k + 1) : 0.0;
      if (k < 2 * n) {
        // The allowance grows with √n to leave room for the rounding of longer sums: about 8e-14
        // at n = 1500.
        EXPECT_NEAR(sum, exact, 2e-15 * std::sqrt(n)) << "n = " << n << " k = " << k;
      } else if (n <= 8) {  // x^(2n) misses by 2^(2n+1) (n!)^4 / ((2n+1) ((2n)!)^2), 5e-5 at n = 8
        // At n = 1 the only node is 0, so x² sums to 0 against an exact 2/3. The miss shrinks
        // quickly with n, which is why larger orders are left out.
        EXPECT_GT(std::fabs(sum - exact), 1e-6) << "n = " << n;
      }
    }
  }
}

TEST(GaussLegendre, KnownIntegrals) {
  const auto apply = [](int n, double a, double b, const std::function<double(double)>& f) {
    const GaussRule& rule = gauss_legendre(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      // Maps a node from [-1, 1] to [a, b]: for 0 to π, node 0 lands on π/2. The factor (b - a)/2
      // after the loop is the matching change of variable.
      sum += rule.weights[i] * f(0.5 * (a + b) + 0.5 * (b - a) * rule.nodes[i]);
    }
    return 0.5 * (b - a) * sum;
  };
  const double pi = std::numbers::pi;
  EXPECT_NEAR(apply(12, 0.0, pi, [](double x) { return std::sin(x); }), 2.0, 1e-14);
  EXPECT_NEAR(apply(64, -1.0, 1.0, [](double x) { return 1.0 / (1.0 + x * x); }), pi / 2.0, 1e-14);
  // An oscillation of six periods: ∫₀¹ cos(40 x) dx = sin(40)/40.
  EXPECT_NEAR(apply(40, 0.0, 1.0, [](double x) { return std::cos(40.0 * x); }),
              std::sin(40.0) / 40.0, 1e-14);
}

// The same rule, at the same address, whichever thread asks first.
TEST(GaussLegendre, SharedBetweenThreads) {
  constexpr int kThreads = 4;
  constexpr int kFirstOrder = 300;  // orders no other test asks for
  constexpr int kCount = 16;
  // Sized before the threads start, so each thread appends only to its own inner vector and no
  // lock is needed.
  std::vector<std::vector<const GaussRule*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int n = kFirstOrder; n < kFirstOrder + kCount; ++n)
        seen[t].push_back(&gauss_legendre(n));
      seen[t].push_back(&gauss_legendre(2000 + t % 2));  // beyond the table of orders
    });
  }
  // The comparisons below read what the threads wrote, so they must wait for every join.
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) {
    for (int i = 0; i < kCount; ++i)
      EXPECT_EQ(seen[t][i], seen[0][i]) << "order " << kFirstOrder + i;
    // Threads 0 and 2 asked for order 2000, threads 1 and 3 for 2001, so t % 2 picks a thread with
    // the same order.
    EXPECT_EQ(seen[t][kCount], seen[t % 2][kCount]);
  }
  EXPECT_EQ(&gauss_legendre(2001), seen[1][kCount]);
  EXPECT_EQ(gauss_legendre(2001).nodes.size(), 2001u);
}

struct IntegralCase {
  const char* name;
  double (*f)(double);
  double a, b;
  double exact;
};

// The "reversed" row runs from 2 down to -1, giving (-1 - 8)/3 = -3. The "narrow peak" row uses
// the integral over the whole line, because at the nearer limit, 1.3 away, the integrand is
// exp(-1690), below the smallest double.
const IntegralCase kIntegrals[] = {
    {"exp", [](double x) { return std::exp(x); }, 0.0, 1.0, std::numbers::e - 1.0},
    {"cos(30x) e^x", [](double x) { return std::cos(30.0 * x) * std::exp(x); }, 0.0, 1.0,
     (std::numbers::e * (std::cos(30.0) + 30.0 * std::sin(30.0)) - 1.0) / 901.0},
    {"Runge", [](double x) { return 1.0 / (1.0 + 25.0 * x * x); }, -1.0, 1.0, 0.4 * std::atan(5.0)},
    {"sqrt", [](double x) { return std::sqrt(x); }, 0.0, 1.0, 2.0 / 3.0},
    {"log", [](double x) { return std::log(x); }, 0.0, 1.0, -1.0},
    {"narrow peak", [](double x) { return std::exp(-1000.0 * (x - 0.3) * (x - 0.3)); }, -1.0, 2.0,
     std::sqrt(std::numbers::pi / 1000.0)},
    {"reversed", [](double x) { return x * x; }, 2.0, -1.0, -3.0},
    {"sin over a period and a bit", [](double x) { return std::sin(x); }, 0.0,
     2.0 * std::numbers::pi + 0.5, 1.0 - std::cos(0.5)},
};

TEST(Integrate, MeetsTheRelativeTolerance) {
  for (const double tol : {1e-8, 1e-11}) {
    for (const IntegralCase& c : kIntegrals) {
      const double value = integrate(c.f, c.a, c.b, tol);
      // The bound uses the magnitude of the exact value, since some rows have a negative integral.
      EXPECT_LE(std::fabs(value - c.exact), tol * std::fabs(c.exact))
          << c.name << " to " << tol << ": " << value << " against " << c.exact;
    }
  }
}

// An integral of zero cannot meet a relative tolerance: it stops at the
// rounding floor instead of subdividing to the end.
TEST(Integrate, ZeroIntegralStopsAtRounding) {
  int calls = 0;
  const double value = integrate(
      [&calls](double x) {
        ++calls;
        return std::sin(x);
      },
      -2.0, 2.0, 1e-10);
  EXPECT_NEAR(value, 0.0, 1e-15);
  // sin is odd, so its halves cancel over -2 to 2 and the value alone proves little; the call
  // count shows that the integrator stopped early.
  EXPECT_LT(calls, 1000);
}

}  // namespace
}  // namespace welkap
