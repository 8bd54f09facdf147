// Far-field radiation pattern of a conical corrugated horn in double precision:
// the J0(x0 ρ/a) aperture field with the quadratic phase of a spherical front of
// radius R, integrated to 1e-9 of boresight for any u up to 200 and S up to 2,
// with the obliquity factor (1 + cos θ)/2. Gives E(θ), the pattern cut in dB and
// unwrapped phase, the aperture gain in dBi, beamwidths at any level and the
// first sidelobe. Lengths may be in any unit, as long as all three agree.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace welkap {

// Speed of light in cm·GHz, for the double-precision physics.
inline constexpr double kSpeedOfLightCmGHz = 29.9792458;

// The largest k·a and S the pattern is computed for: the quadrature order grows
// with both (about 160 wavelengths of aperture radius).
inline constexpr double kLargestKa = 1000.0;
inline constexpr double kLargestS = 100.0;

// F(u, S) = ∫₀¹ J0(x0 ρ) J0(u ρ) e^(−j2πSρ²) ρ dρ, x0 the first zero of J0.
std::complex<double> aperture_integral(double u, double s);

struct Sidelobe {
  double level_db;   // power relative to boresight, dB (negative)
  double theta_deg;  // angle off boresight, degrees
};

struct CutPoint {
  double theta_deg;
  double power_db;   // 20 log10 |E(θ)/E(0)|; −inf at an exact null
  double phase_deg;  // arg E(θ) − arg E(0), unwrapped along the cut
};

// A horn of aperture radius a and slant radius R at wavelength λ, one unit for
// all three, each finite and positive (the caller checks: the model throws
// nothing, so that it also builds without exceptions).
class Pattern {
 public:
  Pattern(double aperture_radius, double slant_radius, double wavelength);

  double s() const { return s_; }    // phase deviation a²/(2λR)
  double ka() const { return ka_; }  // 2πa/λ

  // E(θ)/E(0), θ in radians from 0 to π.
  std::complex<double> field(double theta_rad) const;
  // 20 log10 |E(θ)/E(0)|.
  double power_db(double theta_rad) const;
  // 10 log10((ka)² · 4|F(0,S)|² / J1(x0)²).
  double gain_dbi() const;
  // Twice the first angle where the power falls to −level_db (root to 1e-9°);
  // nothing when it stays above that level up to 90°.
  std::optional<double> beamwidth_deg(double level_db) const;
  // The first local maximum after the first local minimum within 0…90°, to 1e-6°.
  // A dip on the axis (at large S) is not that minimum: the peak beside it is the
  // main lobe.
  std::optional<Sidelobe> first_sidelobe() const;
  // The cut at the given angles (degrees, usually increasing), the phase unwrapped
  // along the list in its order: no step of 180° or more between neighbours.
  std::vector<CutPoint> cut(std::span<const double> theta_deg) const;

 private:
  // The part of F's sum that does not depend on θ, for one Gauss-Legendre order:
  // the nodes ρ on [0, 1] and w·ρ·J0(x0 ρ)·e^(−j2πSρ²) at each.
  struct NodeTable {
    std::vector<double> rho;
    std::vector<std::complex<double>> weight;
  };
  const NodeTable& table_for(double u) const;
  std::complex<double> integral(double u) const;  // F(u, S) from the tables

  double s_, ka_;
  std::vector<NodeTable> tables_;  // orders first_order_, first_order_ + 4, ... to u = ka
  int first_order_;
  std::complex<double> boresight_;  // E(0) unnormalised: F(0, S)
};

// The warnings of a level the pattern never falls to within 90°, as every front
// end words them; a level is written in the fewest digits that read back the same.
std::string level_text(double level_db);
std::string beamwidth_not_reached(double level_db);
std::string phase_centre_not_reached(double level_db);

}  // namespace welkap
