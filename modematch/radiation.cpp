/*
 * Computes the far field radiated by the aperture modes and reads the pattern figures from it. The
 * FarField constructor reduces each mode to a Term holding what does not depend on angle, and at()
 * sums those terms for one direction. pattern_figures samples at() from boresight to 90°, then
 * calls it again to refine the cross-polar peak and the beamwidth angles found in the scan. All
 * levels are taken against the boresight magnitude.
 */
#include "modematch/radiation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "horn/feed.h"
#include "numeric/bessel_double.h"
#include "numeric/bessel_j2.h"
#include "numeric/roots.h"

namespace welkap::modematch {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

}  // namespace

FarField::FarField(std::span<const Mode> modes, std::span<const std::complex<double>> forward,
                   double radius, double wavenumber)
    : radius_(radius), k_(wavenumber) {
  // The amplitudes pair with the modes by position, so modes must hold at least as many entries as
  // forward.
  for (std::size_t n = 0; n < forward.size(); ++n) {
    const Mode& mode = modes[n];
    const ModeWave wave = mode_wave(mode, radius, wavenumber);
    Term t{};
    t.te = mode.kind == ModeKind::te;
    t.x = mode.x;
    t.scale = kPi * mode.x * radius / mode.norm;
    t.order0 = bessel_pair(0, mode.x);
    t.order2 = bessel_pair(2, mode.x);
    t.v = forward[n] / wave.sqrt_y;
    t.y = wave.sqrt_y * wave.sqrt_y;
    // Evanescent modes still add to the field through their terms but not to the radiated power.
    if (wave.propagating) aperture_power_ += 0.5 * std::norm(forward[n]);
    terms_.push_back(t);
  }
  // Needs the terms filled in. At θ = 0 the L2 parts vanish and cos θ = 1, so the E-plane and
  // H-plane sums agree and either can serve as the reference for both.
  boresight_ = at(0.0).e_plane;
}

FarField::Fields FarField::at(double theta_rad) const {
  const double v = ka() * std::sin(theta_rad);
  const double c = std::cos(theta_rad);
  const BesselPair order0 = bessel_pair(0, v);
  const BesselPair order2 = bessel_pair(2, v);
  Fields f{};
  for (const Term& t : terms_) {
    double l0, l2;
    // As v sweeps past a mode's own x the closed form tends to 0/0, so lommel takes over there.
    // Elsewhere the stored pairs at x and the pairs at v, computed once per angle, are reused.
    if (t.x == v || std::fabs(t.x - v) < kLommelCloseArguments) {
      l0 = lommel(0, t.x, v);
      l2 = lommel(2, t.x, v);
    } else {
      l0 = lommel_closed(t.order0, order0, t.x, v);
      l2 = lommel_closed(t.order2, order2, t.x, v);
    }
    const double a = t.scale * l0;
    const double b = t.scale * l2;
    if (t.te) {
      f.e_plane += t.v * (a - b) * (1.0 + t.y * c);
      f.h_plane += t.v * (a + b) * (t.y + c);
    } else {  // B = −scale L2; A + B vanishes: a TM mode has no H-plane field
      f.e_plane += t.v * (a + b) * (1.0 + t.y * c);
    }
  }
  return f;
}

// The result is finite only if at least one mode propagates, since aperture_power_ is the divisor.
double FarField::directivity() const {
  return k_ * k_ * std::norm(boresight_) / (8.0 * kPi * aperture_power_);
}

namespace {

// The first angle in [0, 90°] where |F(θ)/F(0)| falls to −level_db, from the
// scan and Brent's root between the two samples around it.
template <class Magnitude>
std::optional<double> fall_angle(const std::vector<double>& theta,
                                 const std::vector<double>& magnitude, Magnitude&& at,
                                 double reference, double level_db) {
  // 3 dB gives 0.708 of the reference and 10 dB gives 0.316.
  const double threshold = reference * std::pow(10.0, -level_db / 20.0);
  for (std::size_t i = 1; i < theta.size(); ++i) {
    if (magnitude[i] < threshold) {
      // This is the first sample under the threshold, so the one before it is not under, and the
      // two bracket the crossing for the root finder.
      return find_root([&](double t) { return at(t) - threshold; }, theta[i - 1], theta[i], 1e-12);
    }
  }
  return std::nullopt;
}

template <class Field>
std::optional<double> phase_centre_over(double half_width, Field&& field, double wavenumber) {
  std::array<std::complex<double>, kPhaseCentreIntervals + 1> samples;
  for (int i = 0; i <= kPhaseCentreIntervals; ++i) {
    samples[static_cast<std::size_t>(i)] = field(half_width * i / kPhaseCentreIntervals);
  }
  return phase_centre_fit(samples, half_width, wavenumber);
}

}  // namespace

PatternFigures pattern_figures(const FarField& field) {
  PatternFigures figures{};
  figures.directivity_dbi = 10.0 * std::log10(field.directivity());
  const double reference = std::abs(field.boresight());

  // At most half a degree, and finer once ka exceeds about 23 because the lobes narrow. ka = 50
  // gives 0.004 rad and 393 intervals; the floor of 1 keeps a tiny ka out of the divisor.
  const double step = std::min(0.5 * kDegree, 0.2 / std::max(field.ka(), 1.0));
  const auto intervals = static_cast<std::size_t>(std::ceil(0.5 * kPi / step));
  std::vector<double> theta(intervals + 1), e(theta.size()), h(theta.size()), x(theta.size());
  for (std::size_t i = 0; i < theta.size(); ++i) {
    theta[i] = 0.5 * kPi * static_cast<double>(i) / static_cast<double>(intervals);
    const FarField::Fields f = field.at(theta[i]);
    e[i] = std::abs(f.e_plane);
    h[i] = std::abs(f.h_plane);
    x[i] = 0.5 * std::abs(f.e_plane - f.h_plane);
  }

  // Peak cross-polar: the three largest local maxima of the scan, each refined.
  const auto cross = [&](double t) {
    const FarField::Fields f = field.at(t);
    return 0.5 * std::abs(f.e_plane - f.h_plane);
  };
  std::vector<std::size_t> peaks;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    // The two ends need to beat one neighbour only, so a maximum at 90° is not lost.
    const bool left = i == 0 || x[i] >= x[i - 1];
    const bool right = i + 1 == theta.size() || x[i] >= x[i + 1];
    if (left && right) peaks.push_back(i);
  }
  std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return x[a] > x[b]; });
  // Several peaks are refined because the coarse samples can rank lobes of nearly equal height
  // wrongly.
  if (peaks.size() > 3) peaks.resize(3);
  double best = -1.0, best_theta = 0.0;
  for (const std::size_t i : peaks) {
    double t = theta[i], value = x[i];
    // An end sample has no neighbour on one side to bracket a search, so its scanned value stands.
    if (i > 0 && i + 1 < theta.size()) {
      const double refined = find_maximum(cross, theta[i - 1], theta[i + 1], 1e-10);
      const double refined_value = cross(refined);
      // The refined point is taken only when it is higher, so the search can never lower the peak
      // found by the scan.
      if (refined_value > value) {
        t = refined;
        value = refined_value;
      }
    }
    if (value > best) {
      best = value;
      best_theta = t;
    }
  }
  figures.cross_polar_db = 20.0 * std::log10(best / reference);
  figures.cross_polar_theta_deg = best_theta / kDegree;

  // Both planes share this code; e_plane must match the magnitudes passed in, because the root
  // search evaluates the field afresh.
  const auto plane = [&](const std::vector<double>& magnitude, bool e_plane) {
    const auto at = [&](double t) {
      const FarField::Fields f = field.at(t);
      return std::abs(e_plane ? f.e_plane : f.h_plane);
    };
    PlaneFigures p;
    const std::optional<double> fall3 = fall_angle(theta, magnitude, at, reference, 3.0);
    const std::optional<double> fall10 = fall_angle(theta, magnitude, at, reference, 10.0);
    // The scan covers one side of boresight, so the full beamwidth is twice the angle.
    if (fall3) p.beamwidth_3db_deg = 2.0 * *fall3 / kDegree;
    if (fall10) {
      p.beamwidth_10db_deg = 2.0 * *fall10 / kDegree;
      // The fit needs the complex field for its phase, not the magnitude that at returns, and
      // samples it from boresight to the 10 dB angle, both ends included.
      p.phase_centre = phase_centre_over(
          *fall10,
          [&](double t) {
            const FarField::Fields f = field.at(t);
            return e_plane ? f.e_plane : f.h_plane;
          },
          field.wavenumber());
    }
    return p;
  };
  figures.e_plane = plane(e, true);
  figures.h_plane = plane(h, false);
  return figures;
}

}  // namespace welkap::modematch
