// A conical corrugated horn built from the profile rules, for the tests, the
// convergence study and the benchmarks: linear profile, pitch λ_c/8, δ = 0.8,
// a 5-slot converter from 0.5 λ_c to the balanced depth, which is found here
// independently of the engine (the library's J1, Y1 and a bisection).
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/sections.h"

namespace welkap::testing_horn {

inline constexpr double kSpeedOfLight = 29.9792458;  // cm·GHz

// Smallest d > 0 with J1′(ka)Y1(kb) − Y1′(ka)J1(kb) = 0, b = a + d.
inline double balanced_depth(double k, double a) {
  const auto j = [](int n, double x) { return std::cyl_bessel_j(static_cast<double>(n), x); };
  const auto y = [](int n, double x) { return std::cyl_neumann(static_cast<double>(n), x); };
  const double ka = k * a;
  const double dj = 0.5 * (j(0, ka) - j(2, ka));
  const double dy = 0.5 * (y(0, ka) - y(2, ka));
  const auto f = [&](double d) { return dj * y(1, k * (a + d)) - dy * j(1, k * (a + d)); };
  const double wavelength = 2.0 * std::numbers::pi / k;
  double lo = 0.05 * wavelength;
  double hi = lo;
  while (f(lo) * f(hi + 0.005 * wavelength) > 0.0) hi += 0.005 * wavelength, lo = hi;
  hi += 0.005 * wavelength;
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(lo) * f(mid) <= 0.0 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

struct HornDesign {
  double f_min_ghz, f_max_ghz;
  double aperture_radius, slant_radius;  // cm
  double input_length;                   // cm, of the input guide before the first slot
  double pitch_per_wavelength = 1.0 / 8.0;
  double slot_fraction = 0.8;  // δ
  int converter_slots = 5;
  double converter_start = 0.5;  // σ, in λ_c
};

struct BuiltHorn {
  std::vector<Section> sections;  // cm
  double design_ghz, input_radius, length;
  int periods;
};

inline BuiltHorn build(const HornDesign& h) {
  BuiltHorn out{};
  out.design_ghz = std::sqrt(h.f_min_ghz * h.f_max_ghz);
  const double wavelength = kSpeedOfLight / out.design_ghz;
  const double k = 2.0 * std::numbers::pi / wavelength;
  const double ai = 3.0 / k;
  const double alpha = std::asin(h.aperture_radius / h.slant_radius);
  const double length = (h.aperture_radius - ai) / std::tan(alpha);
  const int periods = static_cast<int>(std::lround(length / (h.pitch_per_wavelength * wavelength)));
  const double pitch = length / periods;
  const auto radius = [&](double z) { return ai + (h.aperture_radius - ai) * z / length; };
  out.input_radius = ai;
  out.length = length;
  out.periods = periods;
  out.sections.push_back({ai, h.input_length});
  for (int j = 1; j <= periods; ++j) {
    const double z = (j - 1) * pitch;
    const double slot = h.slot_fraction * pitch;
    const double tip = radius(z + 0.5 * slot);
    const double balanced = balanced_depth(k, tip);
    const double start = h.converter_start * wavelength;
    const double depth =
        j <= h.converter_slots
            ? start - (static_cast<double>(j - 1) / h.converter_slots) * (start - balanced)
            : balanced;
    out.sections.push_back({tip + depth, slot});
    out.sections.push_back({radius(j * pitch), pitch - slot});
  }
  return out;
}

// The horn of the README: 7.43458 cm aperture, 18.43786 cm slant, 8.2-12.2 GHz.
inline HornDesign readme_horn() {
  return {8.2, 12.2, 7.43458, 18.43786, 1.0};
}

}  // namespace welkap::testing_horn
