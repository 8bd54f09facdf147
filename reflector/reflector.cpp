#include "reflector/reflector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "horn/feed.h"
#include "horn/pattern.h"
#include "modematch/modes.h"
#include "numeric/quadrature.h"
#include "numeric/roots.h"

namespace welkap::reflector {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

// Nodes of each Gauss-Legendre panel. The panels on an interval of length L are
// twice ⌈(ka + 4) L/(2π)⌉: about one per lobe of |F|², which brings the sums to
// rounding on smooth integrands; the check with half of them shows it.
constexpr int kPanelNodes = 16;

std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

int panels_for(double ka, double length) {
  return 2 * std::max(1, static_cast<int>(std::ceil((ka + 4.0) * length / (2.0 * kPi))));
}

struct Node {
  double theta, weight;
};

// Composite Gauss-Legendre nodes on [a, b] in `panels` equal panels.
void add_nodes(std::vector<Node>& nodes, double a, double b, int panels) {
  const GaussRule& rule = gauss_legendre(kPanelNodes);
  const double width = (b - a) / panels;
  for (int p = 0; p < panels; ++p) {
    const double centre = a + (p + 0.5) * width;
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      nodes.push_back({centre + 0.5 * width * rule.nodes[i], 0.5 * width * rule.weights[i]});
    }
  }
}

// What the efficiencies are made of, on one set of nodes.
struct Sums {
  double inside, total;           // ∫ (|FE|² + |FH|²) sin θ over 0..θ0 and 0..π
  double co, cross;               // ∫ |CO|² sin θ, ∫ |XP|² sin θ over 0..θ0
  double co_amplitude;            // ∫ |CO| tan(θ/2) over 0..θ0
  std::vector<double> cos_theta;  // at the inside nodes
  std::vector<std::complex<double>> co_weight;  // w CO tan(θ/2) at the inside nodes
  int nodes;
};

// The local minima of |CO| inside (0, θ0), where ∫|CO| tan(θ/2) has a kink at a
// null: panels end there, so that the rule keeps its rate. From a scan in steps
// of 0.5° or 0.2/ka, whichever is finer, each refined by Brent's search.
std::vector<double> co_minima(const FieldFunction& field, double ka, double theta0) {
  const auto co = [&](double theta) {
    const PlaneFields f = field(theta);
    return std::abs(0.5 * (f.e_plane + f.h_plane));
  };
  const double step = std::min(0.5 * kDegree, 0.2 / std::max(ka, 1.0));
  const int count = std::max(2, static_cast<int>(std::ceil(theta0 / step)));
  std::vector<double> scan(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i <= count; ++i) scan[static_cast<std::size_t>(i)] = co(theta0 * i / count);
  std::vector<double> minima;
  for (int i = 1; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (scan[k] <= scan[k - 1] && scan[k] < scan[k + 1]) {
      minima.push_back(find_maximum([&](double t) { return -co(t); }, theta0 * (i - 1) / count,
                                    theta0 * (i + 1) / count, 1e-13));
    }
  }
  return minima;
}

// The panels of the rule and of the check with half of them: on 0..θ0 split at
// the minima of |CO|, and on θ0..π.
struct Panels {
  std::vector<double> ends;  // 0, the minima, θ0
  std::vector<int> inside;   // panels on each piece
  int outside;
};

Panels panels(const FieldFunction& field, double ka, double theta0) {
  Panels p;
  p.ends.push_back(0.0);
  for (const double m : co_minima(field, ka, theta0)) p.ends.push_back(m);
  p.ends.push_back(theta0);
  for (std::size_t i = 0; i + 1 < p.ends.size(); ++i) {
    p.inside.push_back(panels_for(ka, p.ends[i + 1] - p.ends[i]));
  }
  p.outside = panels_for(ka, kPi - theta0);
  return p;
}

Sums sums(const FieldFunction& field, const Panels& p, int divisor) {
  std::vector<Node> inside, outside;
  for (std::size_t i = 0; i < p.inside.size(); ++i) {
    add_nodes(inside, p.ends[i], p.ends[i + 1], p.inside[i] / divisor);
  }
  add_nodes(outside, p.ends.back(), kPi, p.outside / divisor);
  Sums s{};
  s.nodes = static_cast<int>(inside.size() + outside.size());
  for (const Node& n : inside) {
    const PlaneFields f = field(n.theta);
    const std::complex<double> co = 0.5 * (f.e_plane + f.h_plane);
    const std::complex<double> cross = 0.5 * (f.e_plane - f.h_plane);
    const double sin_w = std::sin(n.theta) * n.weight;
    const double tan_w = std::tan(0.5 * n.theta) * n.weight;
    s.inside += (std::norm(f.e_plane) + std::norm(f.h_plane)) * sin_w;
    s.co += std::norm(co) * sin_w;
    s.cross += std::norm(cross) * sin_w;
    s.co_amplitude += std::abs(co) * tan_w;
    s.cos_theta.push_back(std::cos(n.theta));
    s.co_weight.push_back(co * tan_w);
  }
  s.total = s.inside;
  for (const Node& n : outside) {
    const PlaneFields f = field(n.theta);
    s.total += (std::norm(f.e_plane) + std::norm(f.h_plane)) * std::sin(n.theta) * n.weight;
  }
  return s;
}

// |∫ CO e^{jkd cos θ} tan(θ/2) dθ|² / [∫ |CO| tan(θ/2) dθ]².
double phase_efficiency(const Sums& s, double kd) {
  std::complex<double> sum = 0.0;
  for (std::size_t i = 0; i < s.cos_theta.size(); ++i) {
    sum += s.co_weight[i] * std::polar(1.0, kd * s.cos_theta[i]);
  }
  return std::norm(sum) / (s.co_amplitude * s.co_amplitude);
}

// The focus that maximises the phase efficiency, as k·d. The efficiency's main
// peak is about 2π/(1 − cos θ0) wide in kd: a scan of that window on both sides
// of the least-squares phase centre finds it, Brent's search refines it.
double best_kd(const Sums& s, double kd_fit, double theta0) {
  const double width = 2.0 * kPi / (1.0 - std::cos(theta0));
  constexpr int kScan = 64;
  const double start = kd_fit - 2.0 * width;
  const double step = 4.0 * width / kScan;
  int best = 0;
  double best_value = -1.0;
  for (int i = 0; i <= kScan; ++i) {
    const double value = phase_efficiency(s, start + i * step);
    if (value > best_value) {
      best_value = value;
      best = i;
    }
  }
  const double lo = start + (best - 1) * step;
  const double hi = start + (best + 1) * step;
  return find_maximum([&](double kd) { return phase_efficiency(s, kd); }, lo, hi, 1e-10 * width);
}

Efficiencies efficiencies(const Sums& s, double theta0, double kd) {
  const double cot_half = 1.0 / std::tan(0.5 * theta0);
  Efficiencies e{};
  e.spillover = s.inside / s.total;
  e.cross_polar = s.co / (s.co + s.cross);
  e.taper = 2.0 * cot_half * cot_half * s.co_amplitude * s.co_amplitude / s.co;
  e.phase = phase_efficiency(s, kd);
  e.aperture = e.spillover * e.cross_polar * e.taper * e.phase;
  return e;
}

double largest_change(const Efficiencies& a, const Efficiencies& b) {
  return std::max({std::fabs(a.spillover - b.spillover), std::fabs(a.taper - b.taper),
                   std::fabs(a.cross_polar - b.cross_polar), std::fabs(a.phase - b.phase),
                   std::fabs(a.aperture - b.aperture)});
}

// The least-squares phase centres of the E and H planes and of CO over 0..θ0.
struct FittedCentres {
  double e_plane, h_plane, co_45;
};
FittedCentres fitted_centres(const FieldFunction& field, double theta0, double wavenumber) {
  using Samples = std::array<std::complex<double>, kPhaseCentreIntervals + 1>;
  Samples e, h, co;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const PlaneFields f = field(theta0 * static_cast<double>(i) / kPhaseCentreIntervals);
    e[i] = f.e_plane;
    h[i] = f.h_plane;
    co[i] = 0.5 * (f.e_plane + f.h_plane);
  }
  return {phase_centre_fit(e, theta0, wavenumber), phase_centre_fit(h, theta0, wavenumber),
          phase_centre_fit(co, theta0, wavenumber)};
}

double decibels(std::complex<double> field, double reference) {
  return 20.0 * std::log10(std::abs(field) / reference);
}

}  // namespace

Checked<Subtended> paraboloid(double f_over_d) {
  if (!(std::isfinite(f_over_d) && f_over_d > 0.0)) {
    return Checked<Subtended>::failure("focal ratio " + text(f_over_d) +
                                       " is not a positive finite number");
  }
  return Subtended{subtended_half_angle(f_over_d) / kDegree, f_over_d};
}

Checked<Subtended> half_angle(double degrees) {
  if (!(degrees > 0.0 && degrees < 180.0)) {
    return Checked<Subtended>::failure("half angle " + text(degrees) +
                                       " degrees is outside 0..180");
  }
  return Subtended{degrees, std::nullopt};
}

double space_loss_db(const Subtended& subtended) {
  return 20.0 * std::log10(0.5 * (1.0 + std::cos(subtended.half_angle_deg * kDegree)));
}

Checked<FeedIllumination> illumination(const FieldFunction& field, double ka, double wavenumber,
                                       const Subtended& subtended) {
  const double theta0 = subtended.half_angle_deg * kDegree;
  const PlaneFields boresight = field(0.0);
  const double reference = std::abs(boresight.e_plane);
  if (!(std::isfinite(reference) && reference > 0.0)) {
    return Checked<FeedIllumination>::failure("the pattern has no boresight field");
  }

  const Panels rule = panels(field, ka, theta0);
  const Sums fine = sums(field, rule, 1);
  const Sums coarse = sums(field, rule, 2);

  FeedIllumination r{};
  r.subtended = subtended;
  r.space_loss_db = space_loss_db(subtended);
  const PlaneFields rim = field(theta0);
  r.edge_taper_e_db = decibels(rim.e_plane, reference) + r.space_loss_db;
  r.edge_taper_h_db = decibels(rim.h_plane, reference) + r.space_loss_db;
  r.edge_taper_45_db = decibels(0.5 * (rim.e_plane + rim.h_plane), reference) + r.space_loss_db;

  const FittedCentres fitted = fitted_centres(field, theta0, wavenumber);
  r.phase_centre_e = fitted.e_plane;
  r.phase_centre_h = fitted.h_plane;
  r.phase_centre_45 = fitted.co_45;

  const double kd_fine = best_kd(fine, wavenumber * r.phase_centre_45, theta0);
  const double kd_coarse = best_kd(coarse, kd_fine, theta0);
  r.efficiency = efficiencies(fine, theta0, kd_fine);
  r.phase_centre = kd_fine / wavenumber;
  r.quadrature_nodes = fine.nodes;
  r.quadrature_change = largest_change(r.efficiency, efficiencies(coarse, theta0, kd_coarse));
  r.pattern_directivity_dbi = 10.0 * std::log10(4.0 * reference * reference / fine.total);
  return r;
}

Checked<modematch::FarField> aperture_far_field(const modematch::Horn& horn,
                                                const modematch::FrequencyResult& result) {
  const std::vector<modematch::Mode> modes =
      modematch::modes_by_cutoff(static_cast<int>(result.aperture.size()));
  std::vector<std::complex<double>> forward;
  forward.reserve(modes.size());
  for (std::size_t n = 0; n < modes.size(); ++n) {
    const modematch::ApertureMode& m = result.aperture[n];
    if (m.kind != modes[n].kind || m.index != modes[n].index) {
      return Checked<modematch::FarField>::failure(
          "the aperture's modes are not in order of cutoff");
    }
    forward.push_back(m.amplitude);
  }
  if (forward.empty()) {
    return Checked<modematch::FarField>::failure("the result has no aperture modes");
  }
  const double wavenumber = 2.0 * kPi / wavelength_in(horn.unit(), result.frequency_ghz);
  return modematch::FarField(modes, forward, horn.sections().back().radius, wavenumber);
}

Checked<FeedIllumination> full_wave(const modematch::Horn& horn,
                                    const modematch::FrequencyResult& result,
                                    const Subtended& subtended) {
  const Checked<modematch::FarField> far = aperture_far_field(horn, result);
  if (!far) return Checked<FeedIllumination>::failure(far.error());
  const modematch::FarField& f = *far;
  return illumination(
      [&](double theta) {
        const modematch::FarField::Fields at = f.at(theta);
        return PlaneFields{at.e_plane, at.h_plane};
      },
      f.ka(), f.wavenumber(), subtended);
}

Checked<FeedIllumination> aperture_model(double aperture_radius, double slant_radius, Unit unit,
                                         double frequency_ghz, const Subtended& subtended) {
  const auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
  if (!positive(aperture_radius) || !positive(slant_radius) || !positive(frequency_ghz)) {
    return Checked<FeedIllumination>::failure(
        "aperture radius, slant radius and frequency must be positive finite numbers");
  }
  const double wavelength = wavelength_in(unit, frequency_ghz);
  const double ka = 2.0 * kPi * aperture_radius / wavelength;
  const double s = aperture_radius * aperture_radius / (2.0 * wavelength * slant_radius);
  if (!(ka <= kLargestKa && s <= kLargestS)) {
    return Checked<FeedIllumination>::failure("ka " + text(ka) + " or S " + text(s) +
                                              " is beyond the aperture model's range");
  }
  const Pattern pattern(aperture_radius, slant_radius, wavelength);
  return illumination(
      [&](double theta) {
        const std::complex<double> e = pattern.field(theta);
        return PlaneFields{e, e};
      },
      pattern.ka(), 2.0 * kPi / wavelength, subtended);
}

}  // namespace welkap::reflector
