#include "numeric/beta.h"

#include <cmath>
#include <limits>

namespace welkap {

namespace {

// The continued fraction of I_x(a, b) / (x^a (1−x)^b / (a B(a, b))), which
// converges fast for x < (a + 1)/(a + b + 2): modified Lentz's method.
double beta_fraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  constexpr double kEpsilon = 1e-16;
  const auto guarded = [](double v) { return std::fabs(v) < kTiny ? kTiny : v; };
  double c = 1.0;
  double d = 1.0 / guarded(1.0 - (a + b) * x / (a + 1.0));
  double fraction = d;
  for (int m = 1; m <= 10000; ++m) {
    const double m2 = 2.0 * m;
    // Even step: d_2m = m (b − m) x / ((a + 2m − 1)(a + 2m)).
    double numerator = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
    d = 1.0 / guarded(1.0 + numerator * d);
    c = guarded(1.0 + numerator / c);
    fraction *= d * c;
    // Odd step: d_2m+1 = −(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)).
    numerator = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
    d = 1.0 / guarded(1.0 + numerator * d);
    c = guarded(1.0 + numerator / c);
    const double step = d * c;
    fraction *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return fraction;
}

}  // namespace

double regularized_incomplete_beta(double a, double b, double x) {
  if (!(a > 0.0 && b > 0.0 && x >= 0.0 && x <= 1.0))
    return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0 || x == 1.0) return x;
  const double log_front =
      a * std::log(x) + b * std::log1p(-x) + std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b);
  // The fraction where it converges; I_x(a, b) = 1 − I_{1−x}(b, a) beyond.
  if (x < (a + 1.0) / (a + b + 2.0)) return std::exp(log_front) * beta_fraction(a, b, x) / a;
  return 1.0 - std::exp(log_front) * beta_fraction(b, a, 1.0 - x) / b;
}

double correlation_threshold(int n, double probability) {
  if (n < 3 || !(probability > 0.0 && probability <= 1.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double half_df = 0.5 * (n - 2);
  const auto tail = [&](double r) {
    return regularized_incomplete_beta(half_df, 0.5, 1.0 - r * r);
  };
  // The tail falls from 1 at r = 0 to 0 at r = 1: bisection to the last bit.
  double low = 0.0, high = 1.0;
  for (int i = 0; i < 64 && high - low > 1e-15; ++i) {
    const double middle = 0.5 * (low + high);
    (tail(middle) > probability ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

}  // namespace welkap
