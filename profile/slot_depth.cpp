// The slot depths of a corrugated wall, declared in profile/profile.h.
#include <cmath>
#include <limits>
#include <numbers>

#include "numeric/bessel_double.h"
#include "numeric/bessel_y.h"
#include "numeric/roots.h"
#include "profile/profile.h"

namespace welkap {

namespace {

// The first t > start where f changes sign, f(start) of the sign wanted, by steps of
// 1: f is a cylinder function of order 1 in x + t, whose zeros lie more than π apart
// (Sturm's comparison for order above 1/2), so no step holds two of them and the
// first sign change brackets the first zero beyond start. Then Brent to round-off.
template <class F>
double first_zero_after(F&& f, double start) {
  constexpr double kStep = 1.0;
  constexpr int kMostSteps = 64;  // far beyond the first zero for any x
  double lo = start;
  const bool lo_negative = f(lo) < 0.0;
  for (int i = 0; i < kMostSteps; ++i) {
    const double hi = lo + kStep;
    const double f_hi = f(hi);
    if (f_hi == 0.0) return hi;
    if ((f_hi < 0.0) != lo_negative) return find_root(f, lo, hi, 0.0);
    lo = hi;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double balanced_slot_depth(double ridge_radius, double wavelength) {
  const double k = 2.0 * std::numbers::pi / wavelength;
  const double x = k * ridge_radius;
  const double j1 = bessel_j1(x);
  const double y1 = bessel_y1(x);
  const double j1_prime = bessel_j0(x) - j1 / x;
  const double y1_prime = bessel_y0(x) - y1 / x;
  // At t = kd = 0 the cross product is −W(J1, Y1)(x) = −2/(πx) < 0.
  const auto cross = [&](double t) {
    const double xb = x + t;
    return j1_prime * bessel_y1(xb) - y1_prime * bessel_j1(xb);
  };
  return first_zero_after(cross, 0.0) / k;
}

double balanced_slot_depth_fit(double ridge_radius, double wavelength) {
  const double ka = 2.0 * std::numbers::pi / wavelength * ridge_radius;
  return 0.25 * wavelength * std::exp(1.0 / (2.114 * std::pow(ka, 1.134)));
}

double smooth_wall_slot_depth(double ridge_radius, double wavelength) {
  const double k = 2.0 * std::numbers::pi / wavelength;
  const double x = k * ridge_radius;
  const double j1 = bessel_j1(x);
  const double y1 = bessel_y1(x);
  // Zero at t = 0 and rising (slope W = 2/(πx)); the next zero lies beyond t = π,
  // so the search starts at π/2, where the cross product is well clear of zero.
  const auto cross = [&](double t) {
    const double xb = x + t;
    return j1 * bessel_y1(xb) - y1 * bessel_j1(xb);
  };
  return first_zero_after(cross, 0.5 * std::numbers::pi) / k;
}

}  // namespace welkap
