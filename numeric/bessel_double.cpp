#include "numeric/bessel_double.h"

#include <cmath>
#include <numbers>

#include "numeric/hankel_asymptotic.h"

namespace welkap {

namespace {

constexpr double kSeriesLimit = 6.0;
constexpr double kRecurrenceLimit = 25.0;

struct J0J1 {
  double j0, j1;
};

// |x| <= 6: J0 = Σ (−1)^k (x²/4)^k / (k!)², J1 = (x/2) Σ (−1)^k (x²/4)^k / (k! (k+1)!).
// The largest term is about 20 at x = 6, so the sum keeps about 1e-15 absolute.
double series_j0(double x) {
  const double z = -0.25 * x * x;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= z / (static_cast<double>(k) * k);
    sum += term;
    if (std::fabs(term) < 1e-17) break;
  }
  return sum;
}

double series_j1(double x) {
  const double z = -0.25 * x * x;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= z / (static_cast<double>(k) * (k + 1));
    sum += term;
    if (std::fabs(term) < 1e-17) break;
  }
  return 0.5 * x * sum;
}

// 6 < x <= 25: f(k−1) = (2k/x) f(k) − f(k+1) from f(N+1) = 0, f(N) = 1, which
// follows J_k(x) up to one factor (the recurrence is stable downwards); the
// identity J0 + 2 Σ J_2k = 1 fixes that factor. The start order leaves J_N(x)
// under 1e-8, so the error it brings in stays under 1e-16.
J0J1 recurrence(double x) {
  const int start = 2 * ((static_cast<int>(x) + 34) / 2);
  const double two_over_x = 2.0 / x;
  double next = 0.0;      // f(k+1)
  double current = 1.0;   // f(k)
  double even_sum = 0.0;  // f(2) + f(4) + ... of the orders passed
  for (int k = start; k >= 1; --k) {
    if (k % 2 == 0) even_sum += current;
    const double previous = k * two_over_x * current - next;
    next = current;
    current = previous;
  }
  const double norm = current + 2.0 * even_sum;
  return {current / norm, next / norm};
}

// x > 25: Hankel's asymptotic expansion (numeric/hankel_asymptotic.h).

double hankel_j0(double x) {
  const auto [p, q] = hankel_sums(0.0, x);
  const double s = std::sin(x);
  const double c = std::cos(x);
  // cos(x − π/4) = (c + s)/√2, sin(x − π/4) = (s − c)/√2
  const double amplitude = std::sqrt(1.0 / (std::numbers::pi * x));
  return amplitude * (p * (c + s) - q * (s - c));
}

double hankel_j1(double x) {
  const auto [p, q] = hankel_sums(4.0, x);
  const double s = std::sin(x);
  const double c = std::cos(x);
  // cos(x − 3π/4) = (s − c)/√2, sin(x − 3π/4) = −(s + c)/√2
  const double amplitude = std::sqrt(1.0 / (std::numbers::pi * x));
  return amplitude * (p * (s - c) + q * (s + c));
}

}  // namespace

double bessel_j0(double x) {
  const double ax = std::fabs(x);
  if (ax <= kSeriesLimit) return series_j0(ax);
  if (ax <= kRecurrenceLimit) return recurrence(ax).j0;
  return hankel_j0(ax);
}

double bessel_j1(double x) {
  const double ax = std::fabs(x);
  double j1;
  if (ax <= kSeriesLimit) {
    j1 = series_j1(ax);
  } else if (ax <= kRecurrenceLimit) {
    j1 = recurrence(ax).j1;
  } else {
    j1 = hankel_j1(ax);
  }
  return x < 0.0 ? -j1 : j1;
}

}  // namespace welkap
