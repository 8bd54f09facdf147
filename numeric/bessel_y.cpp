#include "numeric/bessel_y.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "numeric/bessel_double.h"
#include "numeric/hankel_asymptotic.h"

namespace welkap {

namespace {

constexpr double kSeriesLimit = 6.0;
constexpr double kRecurrenceLimit = 25.0;
constexpr double kEulerGamma = 0.57721566490153286;
constexpr double kTwoOverPi = 2.0 / std::numbers::pi;

// x <= 6: with q = x²/4 and the harmonic numbers H_k,
//   Y0 = (2/π) [(ln(x/2) + γ) J0 − Σ_{k>=1} H_k (−q)^k / (k!)²],
//   Y1 = (2/π) [ln(x/2) J1 − 1/x] − (x/(2π)) Σ_{k>=0} (H_k + H_{k+1} − 2γ) (−q)^k / (k! (k+1)!).
// The terms peak near 50 at x = 6, so the sums keep a few 1e-15 absolute.
double series_y0(double x) {
  const double z = -0.25 * x * x;
  double term = 1.0;  // (−q)^k / (k!)²
  double harmonic = 0.0;
  double sum = 0.0;
  for (int k = 1; k < 40; ++k) {
    term *= z / (static_cast<double>(k) * k);
    harmonic += 1.0 / k;
    sum += harmonic * term;
    if (std::fabs(harmonic * term) < 1e-17) break;
  }
  return kTwoOverPi * ((std::log(0.5 * x) + kEulerGamma) * bessel_j0(x) - sum);
}

double series_y1(double x) {
  const double z = -0.25 * x * x;
  double term = 1.0;      // (−q)^k / (k! (k+1)!)
  double harmonic = 0.0;  // H_k
  double sum = 1.0 - 2.0 * kEulerGamma;
  for (int k = 1; k < 40; ++k) {
    term *= z / (static_cast<double>(k) * (k + 1));
    harmonic += 1.0 / k;
    const double weight = 2.0 * harmonic + 1.0 / (k + 1) - 2.0 * kEulerGamma;
    sum += weight * term;
    if (std::fabs(weight * term) < 1e-17) break;
  }
  return kTwoOverPi * (std::log(0.5 * x) * bessel_j1(x) - 1.0 / x) -
         x / (2.0 * std::numbers::pi) * sum;
}

// 6 < x <= 25: Neumann's series
//   Y0 = (2/π) [(ln(x/2) + γ) J0 − 2 Σ_{k>=1} (−1)^k J_2k / k],
//   Y1 = (2/π) [(ln(x/2) + γ − 1) J1 − J0/x + Σ_{m>=1} (−1)^(m+1) (2m+1)/(m(m+1)) J_2m+1]
// (the second from the first by Y1 = −Y0′ and 2 J_n′ = J_n−1 − J_n+1), the J_n from
// f(n−1) = (2n/x) f(n) − f(n+1) downwards from an order where J_n(x) < 1e-8, all
// sums scaled at the end by J0 + 2 Σ J_2k = 1.
struct Neumann {
  double y0, y1;
};

Neumann neumann(double x) {
  const int start = 2 * ((static_cast<int>(x) + 34) / 2);
  const double two_over_x = 2.0 / x;
  double next = 0.0;      // f(n+1)
  double current = 1.0;   // f(n)
  double even_sum = 0.0;  // Σ f(2k), k >= 1
  double y0_sum = 0.0;    // Σ (−1)^k f(2k) / k
  double y1_sum = 0.0;    // Σ (−1)^(m+1) (2m+1)/(m(m+1)) f(2m+1), m >= 1
  for (int n = start; n >= 1; --n) {
    if (n % 2 == 0) {
      const int k = n / 2;
      even_sum += current;
      y0_sum += (k % 2 == 0 ? current : -current) / k;
    } else if (n >= 3) {
      const int m = (n - 1) / 2;
      const double weight = static_cast<double>(n) / (static_cast<double>(m) * (m + 1));
      y1_sum += m % 2 == 1 ? weight * current : -weight * current;
    }
    const double previous = n * two_over_x * current - next;
    next = current;
    current = previous;
  }
  const double norm = 1.0 / (current + 2.0 * even_sum);
  const double j0 = current * norm;
  const double j1 = next * norm;
  const double log_term = std::log(0.5 * x) + kEulerGamma;
  return {kTwoOverPi * (log_term * j0 - 2.0 * y0_sum * norm),
          kTwoOverPi * ((log_term - 1.0) * j1 - j0 / x + y1_sum * norm)};
}

// x > 25: Hankel's asymptotic expansion (numeric/hankel_asymptotic.h).

double hankel_y0(double x) {
  const auto [p, q] = hankel_sums(0.0, x);
  const double s = std::sin(x);
  const double c = std::cos(x);
  // sin(x − π/4) = (s − c)/√2, cos(x − π/4) = (c + s)/√2
  const double amplitude = std::sqrt(1.0 / (std::numbers::pi * x));
  return amplitude * (p * (s - c) + q * (c + s));
}

double hankel_y1(double x) {
  const auto [p, q] = hankel_sums(4.0, x);
  const double s = std::sin(x);
  const double c = std::cos(x);
  // sin(x − 3π/4) = −(s + c)/√2, cos(x − 3π/4) = (s − c)/√2
  const double amplitude = std::sqrt(1.0 / (std::numbers::pi * x));
  return amplitude * (q * (s - c) - p * (s + c));
}

}  // namespace

double bessel_y0(double x) {
  if (x < 0.0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x <= kSeriesLimit) return series_y0(x);
  if (x <= kRecurrenceLimit) return neumann(x).y0;
  return hankel_y0(x);
}

double bessel_y1(double x) {
  if (x < 0.0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x <= kSeriesLimit) return series_y1(x);
  if (x <= kRecurrenceLimit) return neumann(x).y1;
  return hankel_y1(x);
}

}  // namespace welkap
