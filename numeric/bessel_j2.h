// The Bessel function of the first kind of order two, J2(x), in double precision,
// to a few 1e-15 absolute for any finite x, with our own code (for the far field
// of a circular aperture's modes, on every platform, WebAssembly included):
//   |x| <= 4   power series, summed until the terms no longer count;
//   |x| > 4    the upward recurrence J2 = (2/x) J1 − J0, stable for x above the
//              order, from our J0 and J1.
// J2 is even. Also J1′(x) = (J0(x) − J2(x))/2, which has no cancellation at small x.
#pragma once

namespace welkap {

double bessel_j2(double x);
double bessel_j1_derivative(double x);

}  // namespace welkap
