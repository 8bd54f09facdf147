// Bessel function of the first kind of order zero, J0(x), in single precision:
// the power series in blocks of five terms for x <= 10, Hankel's asymptotic
// expansion for x > 10 (and for NaN). The aperture integrand evaluates it.
#pragma once

namespace welkap {

float BESJ0(float x);

namespace detail {
struct SeriesSum {
  float value;
  int blocks;  // blocks of five terms summed before the sum stopped changing
};
// The power-series branch alone, with the number of blocks it used.
SeriesSum besj0_series(float x);
}  // namespace detail

}  // namespace welkap
