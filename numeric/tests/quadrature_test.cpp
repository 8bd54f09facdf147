/*
 * Checks GLINT and the packed node and weight tables behind it. The tables are compared with rules
 * computed here in long double by Newton's iteration, so they are not tested against themselves.
 * The remaining tests cover exactness, the order of calls, unsupported orders and unusual limits.
 * GLINT writes each abscissa into the first element of the caller's record and hands that record
 * to the integrand, so the other elements can carry parameters.
 */
#include "numeric/quadrature.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace welkap {
namespace {

// P_n(x) and P_n'(x) by the three-term recurrence, in long double.
std::pair<long double, long double> legendre(int n, long double x) {
  long double p0 = 1.0L;
  long double p1 = x;
  // After each pass p1 is P_k and p0 is P_(k-1); for k = 2 this gives (3x² - 1)/2. With n = 1 the
  // loop is skipped and p1 is already x.
  for (int k = 2; k <= n; ++k) {
    const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  // Undefined at x = ±1, where the divisor vanishes; the roots lie strictly inside.
  const long double derivative = n * (x * p1 - p0) / (x * x - 1.0L);
  return {p1, derivative};
}

struct Rule {
  std::vector<long double> nodes;    // positive roots, increasing
  std::vector<long double> weights;  // zero node first for odd n, then as nodes
};

// The Gauss-Legendre rule of order n by Newton's iteration on P_n.
Rule gauss_legendre(int n) {
  Rule rule;
  // Counting i down makes the starting guesses rise, which keeps the nodes in increasing order.
  // For n = 4 they are about 0.342 and 0.866, converging to 0.3400 and 0.8611.
  for (int i = n / 2; i >= 1; --i) {
    long double x = std::cos(std::numbers::pi_v<long double> * (i - 0.25L) / (n + 0.5L));
    for (int iteration = 0; iteration < 100; ++iteration) {
      const auto [p, dp] = legendre(n, x);
      const long double step = p / dp;
      x -= step;
      if (std::fabs(step) < 1e-19L) break;
    }
    rule.nodes.push_back(x);
  }
  auto weight = [n](long double x) {
    const auto [p, dp] = legendre(n, x);
    (void)p;
    return 2.0L / ((1.0L - x * x) * dp * dp);
  };
  // The zero root of an odd order is not among the nodes, but its weight is stored. For n = 3 that
  // makes one node and two weights.
  if (n % 2 == 1) rule.weights.push_back(weight(0.0L));
  for (const long double x : rule.nodes) rule.weights.push_back(weight(x));
  return rule;
}

TEST(Glint, PackedTablesHoldTheGaussLegendreRules) {
  for (std::size_t k = 0; k < GLORD.size(); ++k) {
    const int n = GLORD[k];
    const Rule rule = gauss_legendre(n);
    ASSERT_EQ(rule.nodes.size(), static_cast<std::size_t>(n / 2));
    ASSERT_EQ(rule.weights.size(), static_cast<std::size_t>(n - n / 2));
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      // The offsets count from one, hence the subtraction.
      const float stored = GLNODE[static_cast<std::size_t>(GLNOFF[k] - 1) + i];
      EXPECT_EQ(stored, static_cast<float>(rule.nodes[i])) << "N = " << n << " node " << i;
    }
    long double sum = 0.0L;
    for (std::size_t i = 0; i < rule.weights.size(); ++i) {
      const float stored = GLWGT[static_cast<std::size_t>(GLWOFF[k] - 1) + i];
      EXPECT_EQ(stored, static_cast<float>(rule.weights[i])) << "N = " << n << " weight " << i;
      const bool zero_node = n % 2 == 1 && i == 0;
      // A stored positive node stands for a pair, so its weight counts twice: for n = 3, 8/9 + 2 ·
      // 5/9 = 2.
      sum += (zero_node ? 1 : 2) * static_cast<long double>(stored);
    }
    EXPECT_NEAR(static_cast<double>(sum), 2.0, 1e-6) << "N = " << n;
  }
}

TEST(Glint, EveryOrderIsExactForDegreeTwoNMinusOne) {
  for (const int n : GLORD) {
    std::array<float, 1> record = {0.0f};
    const int degree = 2 * n - 1;
    const auto power = [degree](std::span<const float> x) {
      return static_cast<float>(std::pow(static_cast<double>(x[0]), degree));
    };
    // Integrated from 0 to 1 because an odd power over a symmetric interval would cancel whatever
    // the weights. For n = 3 this is x⁵, with integral 1/6.
    const float integral = GLINT(0.0f, 1.0f, record, power, n);
    EXPECT_NEAR(integral, 1.0 / (degree + 1), 4e-7 / (degree + 1) + 1e-7) << "N = " << n;
    const auto square = [](std::span<const float> x) { return x[0] * x[0]; };
    EXPECT_NEAR(GLINT(-1.0f, 1.0f, record, square, n), 2.0 / 3.0, 3e-7) << "N = " << n;
  }
}

// Records every abscissa the integrand sees and checks the rest of the record.
struct Recorder {
  // Not owned; a copy of the functor appends to the same list.
  std::vector<float>* seen;
  float operator()(std::span<const float> x) const {
    seen->push_back(x[0]);
    EXPECT_EQ(x[1], 7.0f);
    EXPECT_EQ(x[2], -2.5f);
    return 1.0f;
  }
};

TEST(Glint, CallsTheIntegrandInNodeOrderWithTheRecordItself) {
  struct Case {
    int n;
    std::vector<float> abscissae;
  };
  // Over 0 to 2 the centre and the half-length are both 1, so the abscissae are 1 ± node. Within a
  // pair the lower side comes first, and the zero node of an odd order comes last.
  const Case cases[] = {
      {3, {1.0f - 0.7745967f, 1.0f + 0.7745967f, 1.0f}},
      {4, {1.0f - 0.3399810f, 1.0f + 0.3399810f, 1.0f - 0.8611363f, 1.0f + 0.8611363f}},
  };
  for (const auto& c : cases) {
    std::vector<float> seen;
    std::array<float, 3> record = {99.0f, 7.0f, -2.5f};
    const float integral = GLINT(0.0f, 2.0f, record, Recorder{&seen}, c.n);
    ASSERT_EQ(seen.size(), c.abscissae.size()) << "N = " << c.n;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_NEAR(seen[i], c.abscissae[i], 2e-7) << "N = " << c.n << " call " << i;
    }
    EXPECT_EQ(record[0], seen.back());
    EXPECT_EQ(record[1], 7.0f);
    EXPECT_EQ(record[2], -2.5f);
    EXPECT_NEAR(integral, 2.0f, 2e-6);
  }
}

TEST(Glint, LastAbscissaOfOrderSixteen) {
  std::vector<float> seen;
  std::array<float, 3> record = {0.0f, 7.0f, -2.5f};
  GLINT(0.0f, 1.0f, record, Recorder{&seen}, 16);
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_FLOAT_EQ(record[0], 0.5f + 0.5f * 0.9894009f);
}

TEST(Glint, UnsupportedOrderReturnsZeroWithoutCalls) {
  for (const int n : {0, -3, 1, 2, 11, 64}) {
    std::vector<float> seen;
    std::array<float, 3> record = {42.0f, 7.0f, -2.5f};
    EXPECT_EQ(GLINT(0.0f, 1.0f, record, Recorder{&seen}, n), 0.0f) << "N = " << n;
    EXPECT_TRUE(seen.empty()) << "N = " << n;
    // The untouched 42 shows that a rejected order does not write to the record either.
    EXPECT_EQ(record[0], 42.0f);
  }
}

TEST(Glint, ReversedAndEqualLimits) {
  const auto f = [](std::span<const float> x) { return std::exp(x[0]); };
  std::array<float, 1> record = {0.0f};
  for (const int n : GLORD) {
    const float forward = GLINT(0.0f, 1.0f, record, f, n);
    EXPECT_FLOAT_EQ(GLINT(1.0f, 0.0f, record, f, n), -forward) << "N = " << n;
    EXPECT_NEAR(forward, std::exp(1.0) - 1.0, 1e-6) << "N = " << n;
    std::vector<float> seen;
    std::array<float, 3> recorded = {0.0f, 7.0f, -2.5f};
    EXPECT_EQ(GLINT(5.0f, 5.0f, recorded, Recorder{&seen}, n), 0.0f) << "N = " << n;
    // Equal limits take no shortcut: the integrand is still called n times, each time at 5, and
    // the zero comes from the interval's length.
    EXPECT_EQ(seen, std::vector<float>(static_cast<std::size_t>(n), 5.0f));
  }
}

}  // namespace
}  // namespace welkap
