// Real metal walls: the surface impedance of a good conductor, the table of
// metals, and the wall terms of the TE1n/TM1n modes of a uniform section (the
// lossy solve, lossy.h, uses them; docs/conductor-loss.md has the derivation).
//
// A conductor of conductivity σ presents Z_s = (1 + j) R_s, R_s = √(ωμ0/(2σ))
// (time dependence e^{+jωt}), normalised here as z_s = Z_s/η0, r_s = Re z_s. On
// a wall the Leontovich condition E_t = Z_s n̂ × H_t holds, n̂ out of the metal.
//
// Cylindrical wall of a section of radius R. With the physical modal amplitudes
// v = V/√y, i = I√y (E_t = Σ v e, η0 H_t = Σ i ẑ×e), projecting Maxwell's
// equations on the perfectly conducting modes leaves a line integral of E_z and
// E_φ on the wall, and the Leontovich condition turns it into
//   dv/dz = −j B_v i − z_s G_φ i,   di/dz = −j B_i v − z_s G_z v,
// (B_v, B_i) = (k, β²/k) for TE, (β²/k, k) for TM, and the real rank-one wall
// matrices G_φ = πR g gᵀ (H_φ on the wall, every mode) and G_z = πR q qᵀ (H_z,
// TE only), with
//   TE  g = J1(x)/(R N),        q = x² J1(x)/(R² k N),
//   TM  g = (x/R) J0(x)/N,      q = 0.
// Exactly, d/dz ½Re(v^H i) = −(r_s/2) πR (|gᵀi|² + |qᵀv|²): the power lost is
// (R_s/2)∮(|H_φ|² + |H_z|²) of the whole field, forward and backward waves of
// every mode together.
//
// A mode's own part (the diagonal: G_φ,nn = 2/(R(x²−1)), G_z,nn =
// 2x⁴/(R³k²(x²−1)) for TE; G_φ,nn = 2/R for TM) makes it a lossy line,
//   β_v = β − j z_s G_φ,nn y,  β_i = β − j z_s G_z,nn / y  (dV/dz = −jβ_v I, dI/dz = −jβ_i V),
// of propagation constant γ = √(β_v β_i) and impedance ρ = β_v/γ: for a
// propagating mode the textbook attenuation α = R_s/(R k η0 β)(k_c² + k²/(x′² − 1))
// (TE), α = R_s k/(R η0 β) (TM), and as much again on the phase constant. An
// evanescent mode takes the same perturbation of κ² = k² − γ²: its cutoff
// becomes complex. That per-mode line is only the check of the wall terms: on
// a corrugated horn's walls the modes' fields cancel, and adding each mode's
// loss alone overstates the wall loss about four times.
#pragma once

#include <array>
#include <complex>
#include <optional>
#include <string_view>

#include "modematch/modes.h"

namespace welkap::modematch {

// Room-temperature conductivities, S/m (common handbook values, as collected in
// the CRC Handbook of Chemistry and Physics, "Electrical resistivity of pure
// metals", at 20 °C; brass is an alloy, its value the common figure for 70/30
// cartridge brass; 6061 aluminium alloy is about 2.5e7).
struct Metal {
  std::string_view name;
  double conductivity;
};
inline constexpr std::array<Metal, 5> kMetals = {{
    {"silver", 6.30e7},
    {"copper", 5.80e7},
    {"gold", 4.10e7},
    {"aluminium", 3.50e7},
    {"brass", 1.50e7},
}};

// The conductivity of a metal of the table by name (also "aluminum"); nothing
// for another name.
std::optional<double> metal_conductivity(std::string_view name);

// μ0 (the SI value before 2019, within 1e-9 of the present one) and η0 = μ0 c.
inline constexpr double kMu0 = 4e-7 * 3.14159265358979323846;
inline constexpr double kEta0 = kMu0 * 299792458.0;

// R_s = √(ωμ0/(2σ)) in ohms at the frequency (GHz) for σ in S/m.
double surface_resistance(double conductivity, double frequency_ghz);
// z_s = (1 + j) R_s / η0.
std::complex<double> normalised_surface_impedance(double conductivity, double frequency_ghz);

// A mode's own wall terms in a guide of radius R at wavenumber k (1/unit):
// G_φ,nn and G_z,nn (1/unit), and its field on the wall per unit physical
// amplitude, g and q (H_φ from i, H_z from v; signed, so that the modes of a
// section add on the wall).
struct WallTerms {
  double g_phi, g_z;  // the diagonal of G_φ and G_z
  double g, q;
};
WallTerms wall_terms(const Mode& mode, double radius, double wavenumber);

// A mode of a section with lossy walls: γ (Im γ <= 0), ρ, from the perfect wall's β
// and √y (mode_wave) and z_s.
struct LossyWave {
  std::complex<double> gamma, rho;
};
LossyWave lossy_wave(const Mode& mode, double radius, double wavenumber, const ModeWave& perfect,
                     std::complex<double> z_s);

}  // namespace welkap::modematch
