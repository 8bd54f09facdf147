#include "modematch/conductor.h"

#include <cmath>
#include <numbers>

namespace welkap::modematch {

std::optional<double> metal_conductivity(std::string_view name) {
  if (name == "aluminum") name = "aluminium";
  for (const Metal& m : kMetals) {
    if (m.name == name) return m.conductivity;
  }
  return std::nullopt;
}

double surface_resistance(double conductivity, double frequency_ghz) {
  const double omega = 2.0 * std::numbers::pi * frequency_ghz * 1e9;
  return std::sqrt(omega * kMu0 / (2.0 * conductivity));
}

std::complex<double> normalised_surface_impedance(double conductivity, double frequency_ghz) {
  const double r = surface_resistance(conductivity, frequency_ghz) / kEta0;
  return {r, r};
}

WallTerms wall_terms(const Mode& mode, double radius, double wavenumber) {
  const double x = mode.x;
  const double r = radius;
  WallTerms t{};
  if (mode.kind == ModeKind::te) {
    t.g_phi = 2.0 / (r * (x * x - 1.0));
    t.g_z = 2.0 * x * x * x * x / (r * r * r * wavenumber * wavenumber * (x * x - 1.0));
    t.g = mode.j1 / (r * mode.norm);
    t.q = x * x * mode.j1 / (r * r * wavenumber * mode.norm);
  } else {
    t.g_phi = 2.0 / r;
    t.g_z = 0.0;
    t.g = x * mode.j0 / (r * mode.norm);
    t.q = 0.0;
  }
  return t;
}

LossyWave lossy_wave(const Mode& mode, double radius, double wavenumber, const ModeWave& perfect,
                     std::complex<double> z_s) {
  const WallTerms t = wall_terms(mode, radius, wavenumber);
  const std::complex<double> j(0.0, 1.0);
  const std::complex<double> y = perfect.sqrt_y * perfect.sqrt_y;
  const std::complex<double> beta_v = perfect.beta - j * z_s * t.g_phi * y;
  const std::complex<double> beta_i = perfect.beta - j * z_s * t.g_z / y;
  LossyWave w{std::sqrt(beta_v * beta_i), {}};
  // The forward wave decays along +z (on a perfect wall an evanescent mode's
  // γ² is real and negative, where the principal root points the other way).
  if (w.gamma.imag() > 0.0) w.gamma = -w.gamma;
  w.rho = beta_v / w.gamma;  // V = ρ I for the forward wave: −jγV = −jβ_v I
  return w;
}

}  // namespace welkap::modematch
