// The slot-depth conditions stated again for the tests, independently of the model:
// the library's long-double J and Y, derivatives from J1′ = J0 − J1/x, the first
// zero found by a fine scan from the slot's mouth and bisection in long double.
#pragma once

#include <cmath>
#include <numbers>

namespace welkap_test {

inline long double j(int order, long double x) {
  return std::cyl_bessel_j(static_cast<long double>(order), x);
}
inline long double y(int order, long double x) {
  return std::cyl_neumann(static_cast<long double>(order), x);
}

// The first t = kd > t_start where f changes sign, scanned in steps of 0.01.
template <class F>
long double first_sign_change(F f, long double t_start) {
  long double lo = t_start;
  long double f_lo = f(lo);
  for (int i = 0; i < 2000; ++i) {
    long double hi = lo + 0.01L;
    const long double f_hi = f(hi);
    if ((f_lo < 0) != (f_hi < 0)) {
      for (int k = 0; k < 80; ++k) {
        const long double mid = 0.5L * (lo + hi);
        const long double f_mid = f(mid);
        if ((f_lo < 0) != (f_mid < 0)) {
          hi = mid;
        } else {
          lo = mid;
          f_lo = f_mid;
        }
      }
      return 0.5L * (lo + hi);
    }
    lo = hi;
    f_lo = f_hi;
  }
  return NAN;
}

// d/λ of the balanced-hybrid slot (infinite reactance) at ka.
inline double balanced_depth_per_wavelength(double ka) {
  const long double x = ka;
  const long double j1p = j(0, x) - j(1, x) / x;
  const long double y1p = y(0, x) - y(1, x) / x;
  const auto cross = [&](long double t) { return j1p * y(1, x + t) - y1p * j(1, x + t); };
  return static_cast<double>(first_sign_change(cross, 0.0L) /
                             (2.0L * std::numbers::pi_v<long double>));
}

// d/λ where the wall looks smooth (zero reactance) at ka, past the zero at d = 0.
inline double smooth_depth_per_wavelength(double ka) {
  const long double x = ka;
  const auto cross = [&](long double t) { return j(1, x) * y(1, x + t) - y(1, x) * j(1, x + t); };
  return static_cast<double>(first_sign_change(cross, 0.005L) /
                             (2.0L * std::numbers::pi_v<long double>));
}

}  // namespace welkap_test
