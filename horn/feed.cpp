#include "horn/feed.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "horn/pattern.h"
#include "numeric/bessel_double.h"
#include "numeric/integration.h"
#include "numeric/roots.h"

namespace welkap {
namespace {

constexpr double kPi = std::numbers::pi;

// Least-squares slope of phase against x over every stride-th sample, the
// samples weighted as by the trapezoid rule (half at both ends).
double weighted_slope(std::span<const double> x, std::span<const double> phase,
                      std::size_t stride) {
  const std::size_t last = x.size() - 1;
  double sw = 0.0, sx = 0.0, sp = 0.0;
  for (std::size_t i = 0; i <= last; i += stride) {
    const double w = (i == 0 || i == last) ? 0.5 : 1.0;
    sw += w;
    sx += w * x[i];
    sp += w * phase[i];
  }
  const double mx = sx / sw;
  const double mp = sp / sw;
  double sxx = 0.0, sxp = 0.0;
  for (std::size_t i = 0; i <= last; i += stride) {
    const double w = (i == 0 || i == last) ? 0.5 : 1.0;
    sxx += w * (x[i] - mx) * (x[i] - mx);
    sxp += w * (x[i] - mx) * (phase[i] - mp);
  }
  return sxp / sxx;
}

// Phase centre for the beam down to −level_db, from the pattern sampled on the
// uniform grid of the fit; nothing when the power stays above that level to 90°.
std::optional<double> phase_centre(const Pattern& pattern, double level_db, double wavenumber) {
  const std::optional<double> beamwidth = pattern.beamwidth_deg(level_db);
  if (!beamwidth) return std::nullopt;
  const double theta_max = 0.5 * *beamwidth * (kPi / 180.0);
  std::array<std::complex<double>, kPhaseCentreIntervals + 1> field;
  for (int i = 0; i <= kPhaseCentreIntervals; ++i) {
    field[i] = pattern.field(theta_max * i / kPhaseCentreIntervals);
  }
  return phase_centre_fit(field, theta_max, wavenumber);
}

}  // namespace

double fundamental_gaussian_coupling(double beam_ratio) {
  // With t = ρ/a: overlap a²∫₀¹ J0(x0 t) e^(−t²/β²) t dt; aperture power
  // a² J1(x0)²/2; Gaussian power over the plane w²/4 = a²β²/4.
  const double inv_beta2 = 1.0 / (beam_ratio * beam_ratio);
  const double overlap = integrate(
      [&](double t) { return bessel_j0(kJ0FirstZero * t) * std::exp(-t * t * inv_beta2) * t; }, 0.0,
      1.0, 1e-12);
  return 8.0 * overlap * overlap * inv_beta2 / (kJ1AtFirstZero * kJ1AtFirstZero);
}

double phase_centre_fit(std::span<const std::complex<double>> field, double theta_max_rad,
                        double wavenumber) {
  const std::size_t n = field.size();
  assert(n >= 3 && n % 2 == 1);  // an even number of intervals
  const std::size_t intervals = n - 1;
  std::vector<double> x(n), phase(n);
  double previous = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double theta = theta_max_rad * static_cast<double>(i) / static_cast<double>(intervals);
    x[i] = wavenumber * (1.0 - std::cos(theta));
    const double wrapped = std::arg(field[i]);
    // Unwrap: the step from the previous sample taken into (−π, π].
    phase[i] = i == 0 ? wrapped : previous + std::remainder(wrapped - previous, 2.0 * kPi);
    previous = phase[i];
  }
  const double fine = weighted_slope(x, phase, 1);
  const double coarse = weighted_slope(x, phase, 2);
  return (4.0 * fine - coarse) / 3.0;
}

FeedFigures feed_figures(double aperture_radius, double slant_radius, double wavelength,
                         std::optional<double> f_over_d) {
  const Pattern pattern(aperture_radius, slant_radius, wavelength);
  const double wavenumber = 2.0 * kPi / wavelength;

  FeedFigures figures{};
  figures.s = pattern.s();
  figures.gain_dbi = pattern.gain_dbi();

  // Gaussian beam of radius w at the aperture with the front's radius of
  // curvature R, traced back to its waist.
  const double w = kGaussianBeamRatio * aperture_radius;
  const double confocal_ratio = kPi * w * w / (wavelength * slant_radius);  // πw²/(λR)
  figures.waist_radius = w / std::sqrt(1.0 + confocal_ratio * confocal_ratio);
  figures.waist_offset = slant_radius / (1.0 + 1.0 / (confocal_ratio * confocal_ratio));
  figures.gaussian_coupling = fundamental_gaussian_coupling(kGaussianBeamRatio);

  figures.phase_centre_3db = phase_centre(pattern, 3.0, wavenumber);
  figures.phase_centre_10db = phase_centre(pattern, 10.0, wavenumber);

  if (f_over_d) {
    figures.reflector =
        reflector_figures([&](double theta) { return std::norm(pattern.field(theta)); }, *f_over_d);
  }
  return figures;
}

std::optional<FeedSize> size_horn_for_edge_taper(double edge_taper_db, double f_over_d,
                                                 double wavelength, double s) {
  const double theta0 = subtended_half_angle(f_over_d);
  const double rim_db = weakest_edge_taper_db(f_over_d);
  const double boresight = std::abs(aperture_integral(0.0, s));
  const auto magnitude = [&](double u) { return std::abs(aperture_integral(u, s)); };
  const auto taper_db = [&](double m) { return 20.0 * std::log10(m / boresight) + rim_db; };
  const auto excess_db = [&](double u) { return taper_db(magnitude(u)) - edge_taper_db; };
  if (taper_db(boresight) <= edge_taper_db) return std::nullopt;

  // March along the main lobe until the taper is passed; give up at its first
  // null (or at the minimum that stands for it when the quadratic phase fills it).
  constexpr double kStep = 0.05;  // in u; the main lobe is about 5.5 wide
  constexpr double kMaxU = 200.0;
  constexpr double kTol = 1e-13;
  std::optional<double> u0;
  double u_prev = 0.0, m_prev = boresight;
  double u = kStep, m = magnitude(u);
  while (u < kMaxU) {
    if (taper_db(m) <= edge_taper_db) {
      u0 = find_root(excess_db, u_prev, u, kTol);
      break;
    }
    const double u_next = u + kStep;
    const double m_next = magnitude(u_next);
    if (m <= m_prev && m <= m_next) {
      const double u_min =
          find_maximum([&](double v) { return -magnitude(v); }, u_prev, u_next, kTol);
      if (excess_db(u_min) <= 0.0) u0 = find_root(excess_db, u_prev, u_min, kTol);
      break;
    }
    u_prev = u;
    m_prev = m;
    u = u_next;
    m = m_next;
  }
  if (!u0) return std::nullopt;

  const double wavelengths = *u0 / (2.0 * kPi * std::sin(theta0));  // a/λ
  return FeedSize{wavelengths * wavelength, wavelengths * wavelength * wavelengths / (2.0 * s)};
}

namespace {

// 4 significant digits: 3612345.6 -> "3.612e+06", 159.15 -> "159.2".
std::string four_digits(double value) {
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4)
          .ptr;
  return std::string(text.data(), end);
}

// A bound in the unit, as the bounds of a length are given: 10000 -> "10000",
// 3937.007874 -> "3937.01".
std::string bound_text(double value) {
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 6)
          .ptr;
  return std::string(text.data(), end);
}

}  // namespace

std::optional<SizingFault> sized_horn_fault(const FeedSize& horn, double frequency_ghz, Unit unit) {
  const std::string u(unit_name(unit));
  const double wavelength = wavelength_in(unit, frequency_ghz);
  const double wavelengths = horn.aperture_radius / wavelength;
  if (!(2.0 * kPi * wavelengths <= kLargestKa)) {
    return SizingFault{SizingInput::f_over_d,
                       "must size a horn of at most " + four_digits(kLargestKa / (2.0 * kPi)) +
                           " wavelengths in radius, the largest the pattern is computed for "
                           "(it sizes one of " +
                           four_digits(wavelengths) + ")"};
  }
  // Both lengths go as 1/f at a given taper, f/D and S.
  const double least = kShortestLengthCm / centimetres_per(unit);
  const double most = kLongestLengthCm / centimetres_per(unit);
  if (horn.aperture_radius > most) {
    return SizingFault{SizingInput::frequency,
                       "must be at least " +
                           four_digits(frequency_ghz * horn.aperture_radius / most) +
                           " GHz at that edge taper, f/D and S: below it the horn sized is " +
                           "longer than 100 m (" + bound_text(most) + " " + u + ")"};
  }
  if (horn.aperture_radius < least) {
    const double smaller = std::min(horn.aperture_radius, horn.slant_radius);
    return SizingFault{SizingInput::frequency,
                       "must be at most " + four_digits(frequency_ghz * smaller / least) +
                           " GHz at that edge taper, f/D and S: above it the horn sized is " +
                           "smaller than 1 µm (" + bound_text(least) + " " + u + ")"};
  }
  if (horn.slant_radius > most) {
    return SizingFault{SizingInput::s,
                       "must size a slant radius of at most 100 m (" + bound_text(most) + " " + u +
                           ") at that edge taper, f/D and frequency (it sizes " +
                           four_digits(horn.slant_radius) + " " + u + "; a larger S shortens it)"};
  }
  if (horn.slant_radius < least) {
    return SizingFault{SizingInput::s, "must size a slant radius of at least 1 µm (" +
                                           bound_text(least) + " " + u +
                                           ") at that edge taper, f/D and frequency (it sizes " +
                                           four_digits(horn.slant_radius) + " " + u +
                                           "; a smaller S lengthens it)"};
  }
  return std::nullopt;
}

std::optional<SizedFeed> size_for_edge_taper(double edge_taper_db, double f_over_d,
                                             double wavelength, double s) {
  const std::optional<FeedSize> size =
      size_horn_for_edge_taper(edge_taper_db, f_over_d, wavelength, s);
  if (!size) return std::nullopt;
  SizedFeed sized{};
  sized.aperture_radius = size->aperture_radius;
  sized.slant_radius = size->slant_radius;
  sized.figures = feed_figures(sized.aperture_radius, sized.slant_radius, wavelength, f_over_d);
  return sized;
}

}  // namespace welkap
