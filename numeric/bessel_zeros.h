// The positive zeros of J1 and of J1′ in double precision, the cutoffs of the
// TM1n and TE1n modes of a circular guide: the s-th zero from McMahon's
// asymptotic expansion as a first guess, bracketed and refined by Brent's method
// on our own J0, J1 (to within a few ulps; any s >= 1, the first zeros too).
#pragma once

#include <vector>

namespace welkap {

// j_{1,s}: 3.8317, 7.0156, 10.1735, ...; s >= 1.
double bessel_j1_zero(int s);
// j′_{1,s}: 1.8412, 5.3314, 8.5363, ...; s >= 1.
double bessel_j1_derivative_zero(int s);

// The first count zeros of J1 and of J1′ merged in increasing order (they
// interlace: j′_{1,1} < j_{1,1} < j′_{1,2} < j_{1,2} < ...), each with its kind.
struct CutoffZero {
  double x;
  bool derivative;  // a zero of J1′ (TE1n) rather than of J1 (TM1n)
  int index;        // s, counted from 1 within its kind
};
std::vector<CutoffZero> merged_j1_zeros(int count);

}  // namespace welkap
