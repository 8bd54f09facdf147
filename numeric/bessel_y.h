// Bessel functions of the second kind of orders zero and one, Y0(x) and Y1(x), in
// double precision, to a few 1e-15 absolute (relative for x < 1, where they grow
// without bound) for x > 0, with our own code so that every platform, WebAssembly
// included, gets the same values (for the slot depths of corrugated walls):
//   x <= 6        the series in ln(x/2) J(x) and harmonic numbers;
//   6 < x <= 25   Neumann's series in J_2k (Y0) and J_2k+1 (Y1), the J from
//                 Miller's backward recurrence scaled by J0 + 2 (J2 + J4 + ...) = 1;
//   x > 25        Hankel's asymptotic expansion, the phases from sin x and cos x.
// Y0(0) = Y1(0) = −∞; both are NaN for x < 0 (complex there).
#pragma once

namespace welkap {

double bessel_y0(double x);
double bessel_y1(double x);

}  // namespace welkap
