/*
 * Turns the forward amplitudes of an aperture's modes into the far field in the E and H planes and
 * reads the pattern's figures from it. The constructor stores per-mode constants that do not
 * depend on angle, so that at() needs only one set of Bessel values per direction before summing
 * the modes. The figures come from one scan over 0..90°, whose samples bracket each level crossing
 * and each cross-polar maximum for a root finder or maximiser that evaluates the field again.
 * FieldCuts carries the field as a callable with its scalars, so the scan code does not depend on
 * FarField.
 */
#include "modematch/radiation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include "horn/feed.h"
#include "numeric/bessel_double.h"
#include "numeric/bessel_j2.h"
#include "numeric/roots.h"

namespace welkap::modematch {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

// J and z J′ of orders 0 and 2 at z from one J0 and one J1 (bessel_pair's values).
void bessel_pairs_0_2(double z, BesselPair& order0, BesselPair& order2) {
  const double j0 = bessel_j0(z);
  const double j1 = bessel_j1(z);
  order0 = {j0, -z * j1};
  const double j2 = bessel_j2(z);
  // From z J2′ = z J1 − 2 J2, which needs no division by z: at z = 0, the boresight, the pairs are
  // simply {1, 0} and {0, 0}.
  order2 = {j2, z * j1 - 2.0 * j2};
}

}  // namespace

// forward sets the mode count; modes may be longer, as a guide keeps a prefix of the common list,
// but must not be shorter.
FarField::FarField(std::span<const Mode> modes, std::span<const std::complex<double>> forward,
                   double radius, double wavenumber)
    : radius_(radius), k_(wavenumber) {
  const std::size_t count = forward.size();
  // One array per quantity, all of the same length, so that the loop in at() runs over plain
  // doubles.
  for (std::vector<double>* a :
       {&b_sign_, &x_, &scale_, &j0_, &xdj0_, &j2_, &xdj2_, &v_re_, &v_im_, &y_re_, &y_im_}) {
    a->resize(count);
  }
  te_.resize(count);
  for (std::size_t n = 0; n < count; ++n) {
    const Mode& mode = modes[n];
    const ModeWave wave = mode_wave(mode, radius, wavenumber);
    te_[n] = mode.kind == ModeKind::te;
    b_sign_[n] = te_[n] ? -1.0 : 1.0;
    x_[n] = mode.x;
    scale_[n] = kPi * mode.x * radius / mode.norm;
    BesselPair order0, order2;
    bessel_pairs_0_2(mode.x, order0, order2);
    j0_[n] = order0.j;
    xdj0_[n] = order0.zdj;
    j2_[n] = order2.j;
    xdj2_[n] = order2.zdj;
    // The field is summed from the voltage V = c/√y; y itself enters only through the factors 1 +
    // y cos θ and y + cos θ.
    const std::complex<double> v = forward[n] / wave.sqrt_y;
    const std::complex<double> y = wave.sqrt_y * wave.sqrt_y;
    v_re_[n] = v.real();
    v_im_[n] = v.imag();
    y_re_[n] = y.real();
    y_im_[n] = y.imag();
    // Only propagating modes add to the power, whereas at() sums the evanescent ones into the
    // field too.
    if (wave.propagating) aperture_power_ += 0.5 * std::norm(forward[n]);
  }
  // Must come last, since at() reads every array filled above. The E-plane value serves for both
  // planes: at θ = 0 the order-2 terms vanish, and so does a TM mode's order-0 term because J1(x)
  // = 0.
  boresight_ = at(0.0).e_plane;
}

FarField::Fields FarField::at(double theta_rad) const {
  // θ and 180° − θ share the same u; only c, through the factors with y, tells them apart.
  const double u = ka() * std::sin(theta_rad);
  const double c = std::cos(theta_rad);
  BesselPair order0, order2;
  bessel_pairs_0_2(u, order0, order2);
  // Each mode's terms of FE and FH (FH's zero for a TM mode, whose A + B
  // vanishes), by the closed forms of L0 and L2 (one denominator for both),
  // in lanes; the modes whose x is too close to u for them are done again by
  // lommel(); then the sums in the modes' order. Complex products written out
  // as (ac − bd, ad + bc), as std::complex forms them.
  constexpr std::size_t kChunk = 64;
  const std::size_t count = x_.size();
  Fields f{};
  double er[kChunk], ei[kChunk], hr[kChunk], hi[kChunk];
  for (std::size_t n0 = 0; n0 < count; n0 += kChunk) {
    // The last chunk may be short: 140 modes go as 64, 64 and 12.
    const std::size_t m = std::min(kChunk, count - n0);
    const double* x = x_.data() + n0;
    const double* scale = scale_.data() + n0;
    const double* j0 = j0_.data() + n0;
    const double* xdj0 = xdj0_.data() + n0;
    const double* j2 = j2_.data() + n0;
    const double* xdj2 = xdj2_.data() + n0;
    const double* vr = v_re_.data() + n0;
    const double* vi = v_im_.data() + n0;
    const double* yr = y_re_.data() + n0;
    const double* yi = y_im_.data() + n0;
    const char* te = te_.data() + n0;
    const double* b_sign = b_sign_.data() + n0;
    for (std::size_t i = 0; i < m; ++i) {
      // The factored form keeps the digits that x² − u² would lose when x is near u. At x = u it
      // is zero and the lane's result is not usable until the next loop overwrites it.
      const double denominator = (x[i] - u) * (x[i] + u);
      const double l0 = (j0[i] * order0.zdj - xdj0[i] * order0.j) / denominator;
      const double l2 = (j2[i] * order2.zdj - xdj2[i] * order2.j) / denominator;
      const double a = scale[i] * l0;
      const double b = scale[i] * l2;
      const double e = a + b_sign[i] * b;  // a − b (TE) or a + b (TM), exactly
      const double h = a + b;
      // V e (1 + y c) and V h (y + c).
      const double pr = vr[i] * e, pi = vi[i] * e;
      const double qr = 1.0 + yr[i] * c, qi = yi[i] * c;
      er[i] = pr * qr - pi * qi;
      ei[i] = pr * qi + pi * qr;
      const double sr = vr[i] * h, si = vi[i] * h;
      const double tr = yr[i] + c, ti = yi[i];
      hr[i] = sr * tr - si * ti;  // not summed for a TM mode
      hi[i] = sr * ti + si * tr;
    }
    for (std::size_t i = 0; i < m; ++i) {
      // Near x = u the closed forms are a small difference over a small denominator, so these
      // modes are replaced before anything is summed.
      if (!(x[i] == u || std::fabs(x[i] - u) < kLommelCloseArguments)) continue;
      const double a = scale[i] * lommel(0, x[i], u);
      const double b = scale[i] * lommel(2, x[i], u);
      const std::complex<double> v(vr[i], vi[i]), y(yr[i], yi[i]);
      const std::complex<double> e = v * (te[i] ? a - b : a + b) * (1.0 + y * c);
      er[i] = e.real();
      ei[i] = e.imag();
      const std::complex<double> h = te[i] ? v * (a + b) * (y + c) : std::complex<double>();
      hr[i] = h.real();
      hi[i] = h.imag();
    }
    for (std::size_t i = 0; i < m; ++i) {
      f.e_plane += std::complex<double>(er[i], ei[i]);
      // A TM mode's h from the lanes is a rounding residue of a zero, so it is left out of the
      // sum.
      if (te[i]) f.h_plane += std::complex<double>(hr[i], hi[i]);
    }
  }
  return f;
}

double FarField::directivity() const {
  // Needs at least one propagating mode, or the power divided by is zero.
  return k_ * k_ * std::norm(boresight_) / (8.0 * kPi * aperture_power_);
}

namespace {

// The first angle in [0, 90°] where |F(θ)/F(0)| falls to −level_db, from the
// scan and Brent's root between the two samples around it.
template <class Magnitude>
std::optional<double> fall_angle(const std::vector<double>& theta,
                                 const std::vector<double>& magnitude, Magnitude&& at,
                                 double reference, double level_db) {
  // Levels are of field amplitude, hence the 20: 3 dB gives 0.708 of the reference and 10 dB gives
  // 0.316.
  const double threshold = reference * std::pow(10.0, -level_db / 20.0);
  for (std::size_t i = 1; i < theta.size(); ++i) {
    // The first sample below the threshold follows one that is not, so the two bracket a sign
    // change for find_root. Later lobes that rise above the level again are ignored.
    if (magnitude[i] < threshold) {
      return find_root([&](double t) { return at(t) - threshold; }, theta[i - 1], theta[i], 1e-12);
    }
  }
  return std::nullopt;
}

// Samples the complex field, whose phase the fit needs, at equal steps from boresight to
// half_width, both ends included.
template <class Field>
std::optional<double> phase_centre_over(double half_width, Field&& field, double wavenumber) {
  std::array<std::complex<double>, kPhaseCentreIntervals + 1> samples;
  for (int i = 0; i <= kPhaseCentreIntervals; ++i) {
    samples[static_cast<std::size_t>(i)] = field(half_width * i / kPhaseCentreIntervals);
  }
  return phase_centre_fit(samples, half_width, wavenumber);
}

// The scan's angles over 0..90°: 0.5° or finer, at most 0.2/(ka) radians.
std::vector<double> scan_angles(double ka) {
  // The ka term takes over above ka of about 23. For ka = 40 the step is 0.005 rad, and rounding
  // up gives 315 intervals, 316 angles. The floor of 1 keeps the quotient finite for a vanishing
  // ka.
  const double step = std::min(0.5 * kDegree, 0.2 / std::max(ka, 1.0));
  const auto intervals = static_cast<std::size_t>(std::ceil(0.5 * kPi / step));
  std::vector<double> theta(intervals + 1);
  for (std::size_t i = 0; i < theta.size(); ++i) {
    theta[i] = 0.5 * kPi * static_cast<double>(i) / static_cast<double>(intervals);
  }
  return theta;
}

// Peak cross-polar from its scan x over theta: the three largest local maxima
// of the scan, each refined. Its level against the boresight (dB) and angle.
std::pair<double, double> cross_polar_peak(const FieldCuts& field, const std::vector<double>& theta,
                                           const std::vector<double>& x) {
  const auto cross = [&](double t) {
    const FarField::Fields f = field.at(t);
    return 0.5 * std::abs(f.e_plane - f.h_plane);
  };
  std::vector<std::size_t> peaks;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    // An end of the scan counts as a maximum against its one neighbour, and equal neighbours both
    // count, so a flat top is not missed.
    const bool left = i == 0 || x[i] >= x[i - 1];
    const bool right = i + 1 == theta.size() || x[i] >= x[i + 1];
    if (left && right) peaks.push_back(i);
  }
  std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return x[a] > x[b]; });
  // Several candidates are kept because the highest sample need not lie beside the highest peak: a
  // lower sample may sit further from its own maximum.
  if (peaks.size() > 3) peaks.resize(3);
  double best = -1.0, best_theta = 0.0;
  for (const std::size_t i : peaks) {
    double t = theta[i], value = x[i];
    // An end sample has no bracket and is taken as it stands. A refined value replaces the sample
    // only when larger, so refining never lowers the peak.
    if (i > 0 && i + 1 < theta.size()) {
      const double refined = find_maximum(cross, theta[i - 1], theta[i + 1], 1e-10);
      const double refined_value = cross(refined);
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
  // A cross-polar of exactly zero gives −infinity dB; starting best at −1 lets such a zero sample
  // still be chosen.
  return {20.0 * std::log10(best / std::abs(field.boresight)), best_theta / kDegree};
}

// The callable holds a reference to field, so the FieldCuts must not outlive it; the callers here
// use it only within their own call.
FieldCuts cuts_of(const FarField& field) {
  return FieldCuts{[&](double t) { return field.at(t); }, field.boresight(), field.ka(),
                   field.wavenumber(), field.directivity()};
}

}  // namespace

PatternFigures pattern_figures(const FarField& field) {
  return pattern_figures(cuts_of(field));
}

// Same angles, samples and refinement as pattern_figures(), hence the same level, without the work
// for beamwidths and phase centres.
double peak_cross_polar_db(const FarField& field) {
  const FieldCuts cuts = cuts_of(field);
  const std::vector<double> theta = scan_angles(cuts.ka);
  std::vector<double> x(theta.size());
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const FarField::Fields f = cuts.at(theta[i]);
    x[i] = 0.5 * std::abs(f.e_plane - f.h_plane);
  }
  return cross_polar_peak(cuts, theta, x).first;
}

PatternFigures pattern_figures(const FieldCuts& field) {
  PatternFigures figures{};
  figures.directivity_dbi = 10.0 * std::log10(field.directivity);
  const double reference = std::abs(field.boresight);

  const std::vector<double> theta = scan_angles(field.ka);
  std::vector<double> e(theta.size()), h(theta.size()), x(theta.size());
  // One evaluation per angle serves both planes and the cross-polar, as at() is the costly part.
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const FarField::Fields f = field.at(theta[i]);
    e[i] = std::abs(f.e_plane);
    h[i] = std::abs(f.h_plane);
    x[i] = 0.5 * std::abs(f.e_plane - f.h_plane);
  }
  std::tie(figures.cross_polar_db, figures.cross_polar_theta_deg) =
      cross_polar_peak(field, theta, x);

  // Each beamwidth is twice the angle from boresight, the pattern being taken as symmetric: a fall
  // at 10° gives 20°. The phase centre is fitted out to the 10 dB angle, so without that fall it
  // stays empty too, while the 3 dB width may still be set.
  const auto plane = [&](const std::vector<double>& magnitude, bool e_plane) {
    const auto at = [&](double t) {
      const FarField::Fields f = field.at(t);
      return std::abs(e_plane ? f.e_plane : f.h_plane);
    };
    PlaneFigures p;
    const std::optional<double> fall3 = fall_angle(theta, magnitude, at, reference, 3.0);
    const std::optional<double> fall10 = fall_angle(theta, magnitude, at, reference, 10.0);
    if (fall3) p.beamwidth_3db_deg = 2.0 * *fall3 / kDegree;
    if (fall10) {
      p.beamwidth_10db_deg = 2.0 * *fall10 / kDegree;
      p.phase_centre = phase_centre_over(
          *fall10,
          [&](double t) {
            const FarField::Fields f = field.at(t);
            return e_plane ? f.e_plane : f.h_plane;
          },
          field.wavenumber);
    }
    return p;
  };
  figures.e_plane = plane(e, true);
  figures.h_plane = plane(h, false);
  return figures;
}

}  // namespace welkap::modematch
