#include "numeric/bessel_zeros.h"

#include <cassert>
#include <cmath>
#include <numbers>

#include "numeric/bessel_double.h"
#include "numeric/bessel_j2.h"
#include "numeric/roots.h"

namespace welkap {

namespace {

// McMahon's expansion of the s-th zero of J_ν (derivative = false) or of J_ν′
// for ν = 1 (μ = 4ν² = 4), with b = (s + ν/2 − 1/4)π, resp. (s + ν/2 − 3/4)π:
//   j  ≈ b − (μ − 1)/(8b) − 4(μ − 1)(7μ − 31)/(3 (8b)³)
//   j′ ≈ b − (μ + 3)/(8b) − 4(7μ² + 82μ − 9)/(3 (8b)³)
// Within 0.08 of the zero at s = 1 and far closer beyond: a bracket of ±0.4
// around it holds that zero alone (zeros of one kind lie about π apart).
double mcmahon(int s, bool derivative) {
  constexpr double mu = 4.0;
  const double b = (s + (derivative ? -0.25 : 0.25)) * std::numbers::pi;
  const double b8 = 8.0 * b;
  if (derivative) {
    return b - (mu + 3.0) / b8 - 4.0 * (7.0 * mu * mu + 82.0 * mu - 9.0) / (3.0 * b8 * b8 * b8);
  }
  return b - (mu - 1.0) / b8 - 4.0 * (mu - 1.0) * (7.0 * mu - 31.0) / (3.0 * b8 * b8 * b8);
}

template <class F>
double refine(F&& f, double guess) {
  constexpr double kHalfBracket = 0.4;
  return find_root(f, guess - kHalfBracket, guess + kHalfBracket, 0.0);
}

}  // namespace

double bessel_j1_zero(int s) {
  assert(s >= 1);
  return refine([](double x) { return bessel_j1(x); }, mcmahon(s, false));
}

double bessel_j1_derivative_zero(int s) {
  assert(s >= 1);
  return refine([](double x) { return bessel_j1_derivative(x); }, mcmahon(s, true));
}

std::vector<CutoffZero> merged_j1_zeros(int count) {
  std::vector<CutoffZero> zeros;
  zeros.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int k = 0; k < count; ++k) {
    const int s = k / 2 + 1;
    // Interlacing: the even places hold the zeros of J1′, the odd ones those of J1.
    zeros.push_back(k % 2 == 0 ? CutoffZero{bessel_j1_derivative_zero(s), true, s}
                               : CutoffZero{bessel_j1_zero(s), false, s});
  }
  return zeros;
}

}  // namespace welkap
