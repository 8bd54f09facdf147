// Feed figures of a conical corrugated horn in double precision: the Gaussian
// beam fitted to the HE11 aperture (waist radius and offset, coupling), the
// far-field phase centre for the −3 dB and −10 dB beams, the illumination of a
// reflector of given f/D (edge taper, spillover, taper and illumination
// efficiency), and a horn sized from the edge taper wanted.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string>

#include "horn/figures.h"
#include "numeric/integration.h"

namespace welkap {

struct ReflectorFigures {
  double subtended_half_angle_deg;  // θ0 = 2 atan(1/(4 f/D))
  double edge_taper_db;             // power at θ0 plus the spherical spreading to the rim
  double spillover_efficiency;
  double taper_efficiency;         // illumination / spillover
  double illumination_efficiency;  // aperture efficiency from the feed
};

// Lengths in the unit of the horn's dimensions; the phase centres are nothing
// when the pattern never falls to that level within 90°.
struct FeedFigures {
  double s;
  double gain_dbi;
  double waist_radius;
  double waist_offset;       // waist distance behind the aperture
  double gaussian_coupling;  // fraction of the power in the fitted fundamental Gaussian
  std::optional<double> phase_centre_3db;  // behind the aperture, positive inside the horn
  std::optional<double> phase_centre_10db;
  std::optional<ReflectorFigures> reflector;  // with a focal ratio
};

// Aperture radius a, slant radius R, wavelength λ in one unit, f_over_d when
// given: finite and positive (the caller checks; nothing is thrown).
FeedFigures feed_figures(double aperture_radius, double slant_radius, double wavelength,
                         std::optional<double> f_over_d = std::nullopt);

struct SizedFeed {
  double aperture_radius;
  double slant_radius;
  FeedFigures figures;  // with the reflector figures
};

// The lengths of the horn that meets the taper (below), without its figures:
// a = u / (k sin θ0) and R = a·(a/λ)/(2S), formed so that no square underflows.
// A front end checks them (sized_horn_fault) before it computes the figures.
struct FeedSize {
  double aperture_radius;
  double slant_radius;
};
std::optional<FeedSize> size_horn_for_edge_taper(double edge_taper_db, double f_over_d,
                                                 double wavelength, double s);

// What keeps a sized horn from its figures, by the limits a horn given meets:
// its k·a beyond kLargestKa (the f/D asks for a beam narrower than the pattern is
// computed for), or a length beyond those a horn has (the frequency for the
// aperture radius, which goes as 1/f; then S for the slant radius alone). The
// reason follows the input's name: "must be at most 3.6e+06 GHz ...".
enum class SizingInput : std::uint8_t { frequency, f_over_d, s };
struct SizingFault {
  SizingInput input;
  std::string reason;
};
std::optional<SizingFault> sized_horn_fault(const FeedSize& horn, double frequency_ghz, Unit unit);

// The horn whose pattern at phase deviation s (> 0) meets the edge taper (dB, < 0)
// at the rim of a reflector of focal ratio f_over_d, at wavelength λ; lengths in
// the unit of λ. The pattern at a given S depends on u = k a sin θ only, so the
// first u where the taper is met fixes a = u / (k sin θ0), and R = a²/(2λS).
// Nothing when no horn reaches the taper at that S (beyond the pattern's first
// null, or a taper the spreading to the rim alone exceeds).
std::optional<SizedFeed> size_for_edge_taper(double edge_taper_db, double f_over_d,
                                             double wavelength, double s);

// Beam radius of the fundamental Gaussian fitted to the HE11 aperture, over the
// aperture radius (the fit that maximises the coupling).
inline constexpr double kGaussianBeamRatio = 0.6435;

// Fraction of the power of the J0(x0 ρ/a) aperture field carried by the
// fundamental Gaussian of beam radius w = beam_ratio·a at the aperture, the
// Gaussian taken over the whole plane. Both share the front's curvature, whose
// phase cancels in the overlap: the coupling does not depend on R or λ.
double fundamental_gaussian_coupling(double beam_ratio);

// Intervals of the uniform θ grid over which the far-field phase is fitted.
inline constexpr int kPhaseCentreIntervals = 200;

// Distance d behind the aperture that best fits the unwrapped far-field phase
// φ(θ) ≈ φ0 + k d (1 − cos θ), φ0 free, over the cone 0…θmax. field holds E(θ) at
// θ_i = θmax·i/N, i = 0…N, N even and at least 2; the phase is unwrapped along
// the samples. The misfit is weighted as the trapezoid rule weights the samples,
// and the fits on the whole grid and on every second sample are extrapolated to
// the continuous fit (their difference falls as N⁻²), so the result does not
// depend on the grid.
double phase_centre_fit(std::span<const std::complex<double>> field, double theta_max_rad,
                        double wavenumber);

// Half angle θ0 = 2 atan(1/(4 f/D)) that a reflector of focal ratio f_over_d
// subtends at its focus, in radians.
inline double subtended_half_angle(double f_over_d) {
  return 2.0 * std::atan(1.0 / (4.0 * f_over_d));
}

// The weakest edge taper any horn gives on that reflector, dB: the pattern's
// obliquity factor and the spreading to the rim, (1 + cos θ0)/2 each. A taper
// above it is out of reach; one below it is reached unless it lies beyond the
// pattern's first null.
inline double weakest_edge_taper_db(double f_over_d) {
  return 40.0 * std::log10(0.5 * (1.0 + std::cos(subtended_half_angle(f_over_d))));
}

// Illumination of an on-axis reflector of focal ratio f_over_d by a feed at its
// focus whose power pattern, relative to boresight, is power(θ) for θ in radians
// from 0 to π. Integrals to 1e-8 relative, split at θ0 and at 90° so that a
// pattern cut off at 90° integrates as fast as a smooth one.
template <class Power>
ReflectorFigures reflector_figures(Power&& power, double f_over_d) {
  constexpr double kRelTol = 1e-8;
  constexpr double pi = std::numbers::pi;
  const double theta0 = subtended_half_angle(f_over_d);
  const double rim_factor = 0.5 * (1.0 + std::cos(theta0));
  const auto radiated = [&](double t) { return power(t) * std::sin(t); };
  const auto rim_field = [&](double t) { return std::sqrt(power(t)) * std::tan(0.5 * t); };

  const double lower = std::fmin(theta0, 0.5 * pi);
  const double upper = std::fmax(theta0, 0.5 * pi);
  const double piece0 = integrate(radiated, 0.0, lower, kRelTol);
  const double piece1 = integrate(radiated, lower, upper, kRelTol);
  const double piece2 = integrate(radiated, upper, pi, kRelTol);
  const double inside = theta0 <= 0.5 * pi ? piece0 : piece0 + piece1;
  const double total = piece0 + piece1 + piece2;

  const double directivity = 2.0 / total;  // of the feed, over isotropic
  const double cot_half = 1.0 / std::tan(0.5 * theta0);
  const double rim_integral = integrate(rim_field, 0.0, theta0, kRelTol);

  ReflectorFigures figures{};
  figures.subtended_half_angle_deg = theta0 * (180.0 / pi);
  figures.edge_taper_db = 10.0 * std::log10(power(theta0)) + 20.0 * std::log10(rim_factor);
  figures.spillover_efficiency = inside / total;
  figures.illumination_efficiency = cot_half * cot_half * directivity * rim_integral * rim_integral;
  figures.taper_efficiency = figures.illumination_efficiency / figures.spillover_efficiency;
  return figures;
}

}  // namespace welkap
