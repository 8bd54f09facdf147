// Bessel functions of the first kind of orders zero and one, J0(x) and J1(x), in
// double precision, to a few 1e-15 absolute for any finite x (for the pattern's
// aperture integral and the feed figures), with our own code so that every
// platform, WebAssembly included, gets the same values:
//   |x| <= 6        power series, summed until the terms no longer count;
//   6 < |x| <= 25   Miller's backward recurrence from an even start order, scaled
//                   by J0 + 2 (J2 + J4 + ...) = 1;
//   |x| > 25        Hankel's asymptotic expansion, summed until the terms fall
//                   under 1e-17, with the phases taken from sin x and cos x so
//                   that no large argument is shifted by π/4 in floating point.
// J0 is even and J1 odd.
#pragma once

namespace welkap {

double bessel_j0(double x);
double bessel_j1(double x);

// x0, the first positive zero of J0, and J1(x0).
inline constexpr double kJ0FirstZero = 2.4048255576957728;
inline constexpr double kJ1AtFirstZero = 0.51914749728946679;

}  // namespace welkap
