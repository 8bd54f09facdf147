/*
 * Builds the mode list of a circular guide from the merged Bessel zeros, decides how many of those
 * modes a section keeps, and gives a mode's propagation at a wavenumber. The list does not depend
 * on the radius, so Truncation stores it once and count returns the length of a prefix.
 */
#include "modematch/modes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/bessel_double.h"
#include "numeric/bessel_zeros.h"

namespace welkap::modematch {

std::vector<Mode> modes_by_cutoff(int count) {
  std::vector<Mode> modes;
  for (const CutoffZero& z : merged_j1_zeros(count)) {
    Mode m{};
    m.kind = z.derivative ? ModeKind::te : ModeKind::tm;
    m.index = z.index;
    m.x = z.x;
    m.j0 = bessel_j0(z.x);
    m.j1 = bessel_j1(z.x);
    // N²_TE = (π/2)(x² − 1) J1(x)²; N²_TM = (π/2) x² J1′(x)², J1′(x) = J0(x) where J1 = 0.
    const double half_pi = 0.5 * std::numbers::pi;
    m.norm = z.derivative ? std::sqrt(half_pi * (z.x * z.x - 1.0)) * std::fabs(m.j1)
                          : std::sqrt(half_pi) * z.x * std::fabs(m.j0);
    modes.push_back(m);
  }
  return modes;
}

Truncation::Truncation(int modes_in_widest, double widest_radius) {
  // One mode more than asked supplies x_{N+1}; the limit then lies midway between two zeros, where
  // rounding cannot change the count. N = 1 gives (1.841 + 3.832) / 2 = 2.836 over the radius.
  std::vector<Mode> all = modes_by_cutoff(modes_in_widest + 1);
  const double x_next = all.back().x;
  all.pop_back();
  modes_ = std::move(all);
  k_max_ = 0.5 * (modes_.back().x + x_next) / widest_radius;
}

int Truncation::count(double radius) const {
  const double limit = k_max_ * radius;
  // The binary search relies on x increasing through the list.
  const auto below = std::partition_point(modes_.begin(), modes_.end(),
                                          [&](const Mode& m) { return m.x < limit; });
  return std::max(1, static_cast<int>(below - modes_.begin()));
}

ModeWave mode_wave(const Mode& mode, double radius, double wavenumber) {
  const double kc = mode.x / radius;
  const double k = wavenumber;
  constexpr double kNearCutoff = 1e-9;
  const double beta2 = (k - kc) * (k + kc);
  ModeWave w{};
  if (beta2 > (kNearCutoff * k) * (kNearCutoff * k)) {
    w.beta = std::sqrt(beta2);
    w.propagating = true;
  } else {
    // The floor keeps β away from zero, since a TM mode divides by it below.
    w.beta = {0.0, -std::sqrt(std::max(-beta2, (kNearCutoff * k) * (kNearCutoff * k)))};
    w.propagating = false;
  }
  const std::complex<double> y = mode.kind == ModeKind::te ? w.beta / k : k / w.beta;
  w.sqrt_y = std::sqrt(y);
  return w;
}

}  // namespace welkap::modematch
