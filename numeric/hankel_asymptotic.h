// The P and Q sums of Hankel's asymptotic expansion of the Bessel functions of
// order ν at large x, shared by J and Y:
//   J_ν(x) = √(2/(πx)) (P cos χ − Q sin χ),  Y_ν(x) = √(2/(πx)) (P sin χ + Q cos χ),
//   χ = x − (ν/2 + 1/4)π, P = t0 − t2 + t4 − ..., Q = t1 − t3 + ...,
//   t_k = Π_{j<=k} (4ν² − (2j−1)²)/(8 j x).
// The terms shrink about as k!/(2x)^k: under 1e-17 within 30 terms at x = 25.
#pragma once

#include <cmath>

namespace welkap {

struct HankelSums {
  double p, q;
};

// mu = 4ν².
inline HankelSums hankel_sums(double mu, double x) {
  double p = 1.0;
  double q = 0.0;
  double t = 1.0;
  for (int k = 1; k < 60; ++k) {
    const double odd = 2.0 * k - 1.0;
    t *= (mu - odd * odd) / (8.0 * k * x);
    const double signed_term = (k / 2) % 2 == 0 ? t : -t;
    if (k % 2 == 0) {
      p += signed_term;
    } else {
      q += signed_term;
    }
    if (std::fabs(t) < 1e-17) break;
  }
  return {p, q};
}

}  // namespace welkap
