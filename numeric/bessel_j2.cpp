#include "numeric/bessel_j2.h"

#include <cmath>

#include "numeric/bessel_double.h"

namespace welkap {

namespace {

constexpr double kSeriesLimit = 4.0;

// |x| <= 4: J2 = (x²/8) Σ (−x²/4)^k · 2 / (k! (k+2)!); the largest term is about
// 3 at x = 4, so the sum keeps about 1e-15 absolute.
double series_j2(double x) {
  const double z = -0.25 * x * x;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= z / (static_cast<double>(k) * (k + 2));
    sum += term;
    if (std::fabs(term) < 1e-17) break;
  }
  return 0.125 * x * x * sum;
}

}  // namespace

double bessel_j2(double x) {
  const double ax = std::fabs(x);
  if (ax <= kSeriesLimit) return series_j2(ax);
  // x > 4: J2 = (2/x) J1 − J0; the errors of J0 and J1 pass through with weights
  // 1 and 2/x < 1.
  return 2.0 * bessel_j1(ax) / ax - bessel_j0(ax);
}

double bessel_j1_derivative(double x) {
  return 0.5 * (bessel_j0(x) - bessel_j2(x));
}

}  // namespace welkap
