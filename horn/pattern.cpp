#include "horn/pattern.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <numbers>

#include "numeric/bessel_double.h"
#include "numeric/integration.h"
#include "numeric/roots.h"

namespace welkap {

namespace {

using std::numbers::pi;
constexpr double kDegree = pi / 180.0;

// Gauss-Legendre order for F(u, S) on [0, 1]. The integrand's phase runs to
// about u + 2πS; the order that brings the sum within 1e-12 of |F(0, S)| grows
// as about 7 + 0.32 u (+ up to 12 at S = 2). This rule keeps a margin of at
// least eight points over that for u up to 200 and S up to 2, which leaves errors
// at the rounding level (a few 1e-15 of |F(0, S)|).
int order_for(double u, double s) {
  return 16 + static_cast<int>(std::ceil(0.4 * std::fabs(u) + 0.8 * 2.0 * pi * std::fabs(s)));
}

// A Pattern keeps node tables for orders first, first + 4, ... : F at any u up
// to ka then costs at most three points more than the rule asks.
constexpr int kOrderStep = 4;

// Grid for the pattern scans: steps of 0.05 in u = ka sin θ, never more than
// 0.25°, so that no lobe narrower than a few grid steps is skipped.
double scan_step(double ka) {
  return std::min(0.05 / ka, 0.25 * kDegree);
}

// Angles 0, h, 2h, ... and π/2 last.
int scan_count(double step) {
  return static_cast<int>(std::ceil(0.5 * pi / step));
}
double scan_angle(int i, int count, double step) {
  return i >= count ? 0.5 * pi : i * step;
}

}  // namespace

std::complex<double> aperture_integral(double u, double s) {
  assert(std::isfinite(u) && std::isfinite(s));
  const GaussRule& rule = gauss_legendre(order_for(u, s));
  std::complex<double> sum = 0.0;
  for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
    const double rho = 0.5 * (rule.nodes[i] + 1.0);
    const double amplitude =
        rule.weights[i] * rho * bessel_j0(kJ0FirstZero * rho) * bessel_j0(u * rho);
    // amplitude turns negative past the first zero of J0(uρ); std::polar wants a
    // magnitude (libc++ gives NaN for a negative one).
    sum += amplitude * std::polar(1.0, -2.0 * pi * s * rho * rho);
  }
  return 0.5 * sum;
}

Pattern::Pattern(double aperture_radius, double slant_radius, double wavelength)
    : s_(aperture_radius * aperture_radius / (2.0 * wavelength * slant_radius)),
      ka_(2.0 * pi * aperture_radius / wavelength),
      first_order_(order_for(0.0, s_)) {
  assert(aperture_radius > 0.0 && slant_radius > 0.0 && wavelength > 0.0);
  assert(std::isfinite(s_) && std::isfinite(ka_));
  const int last_order = order_for(ka_, s_);
  for (int n = first_order_;; n += kOrderStep) {
    const GaussRule& rule = gauss_legendre(n);
    NodeTable table;
    table.rho.reserve(rule.nodes.size());
    table.weight.reserve(rule.nodes.size());
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      const double rho = 0.5 * (rule.nodes[i] + 1.0);
      const double amplitude = 0.5 * rule.weights[i] * rho * bessel_j0(kJ0FirstZero * rho);
      table.rho.push_back(rho);
      table.weight.push_back(amplitude * std::polar(1.0, -2.0 * pi * s_ * rho * rho));
    }
    tables_.push_back(std::move(table));
    if (n >= last_order) break;
  }
  boresight_ = integral(0.0);
}

const Pattern::NodeTable& Pattern::table_for(double u) const {
  const int steps = (order_for(u, s_) - first_order_ + kOrderStep - 1) / kOrderStep;
  const auto index = static_cast<std::size_t>(std::max(steps, 0));
  return tables_[std::min(index, tables_.size() - 1)];
}

std::complex<double> Pattern::integral(double u) const {
  const NodeTable& table = table_for(u);
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < table.rho.size(); ++i) {
    const double j0 = bessel_j0(u * table.rho[i]);
    re += table.weight[i].real() * j0;
    im += table.weight[i].imag() * j0;
  }
  return {re, im};
}

std::complex<double> Pattern::field(double theta_rad) const {
  const double u = ka_ * std::sin(theta_rad);
  return 0.5 * (1.0 + std::cos(theta_rad)) * integral(u) / boresight_;
}

double Pattern::power_db(double theta_rad) const {
  return 20.0 * std::log10(std::abs(field(theta_rad)));
}

double Pattern::gain_dbi() const {
  return 10.0 *
         std::log10(ka_ * ka_ * 4.0 * std::norm(boresight_) / (kJ1AtFirstZero * kJ1AtFirstZero));
}

std::optional<double> Pattern::beamwidth_deg(double level_db) const {
  // On |E| rather than in dB, so that an exact null on the grid stays finite.
  const double amplitude = std::pow(10.0, -level_db / 20.0);
  const auto excess = [&](double theta) { return std::abs(field(theta)) - amplitude; };
  const double step = scan_step(ka_);
  const int count = scan_count(step);
  double previous = 0.0;
  for (int i = 0; i <= count; ++i) {
    const double theta = scan_angle(i, count, step);
    if (excess(theta) <= 0.0) {
      if (i == 0) return 0.0;  // never above the level: a level of 0 dB or less
      const double root = find_root(excess, previous, theta, 1e-10 * kDegree);
      return 2.0 * root / kDegree;
    }
    previous = theta;
  }
  return std::nullopt;
}

std::optional<Sidelobe> Pattern::first_sidelobe() const {
  const auto power = [&](double theta) { return std::norm(field(theta)); };
  const double step = scan_step(ka_);
  const int count = scan_count(step);
  // Walk down from the first grid point past boresight (a dip on the axis of a
  // horn with large S is not the minimum before a sidelobe), through the first
  // minimum, then up to the first grid point past which the power falls again.
  double earlier = power(0.0);
  double before = power(scan_angle(1, count, step));
  bool past_minimum = false;
  for (int i = 2; i <= count; ++i) {
    const double here = power(scan_angle(i, count, step));
    if (!past_minimum) {
      past_minimum = before < earlier && here > before;
    } else if (here < before) {
      const double lo = scan_angle(i - 2, count, step);
      const double hi = scan_angle(i, count, step);
      const double peak = find_maximum(power, lo, hi, 1e-7 * kDegree);
      return Sidelobe{10.0 * std::log10(power(peak)), peak / kDegree};
    }
    earlier = before;
    before = here;
  }
  return std::nullopt;
}

std::vector<CutPoint> Pattern::cut(std::span<const double> theta_deg) const {
  std::vector<CutPoint> points;
  points.reserve(theta_deg.size());
  double last_arg = 0.0;
  double phase = 0.0;
  for (const double theta : theta_deg) {
    const std::complex<double> e = field(theta * kDegree);
    const double arg = std::arg(e);
    if (points.empty()) {
      phase = arg;
    } else {
      double turn = arg - last_arg;  // into (−π, π]
      if (turn > pi) turn -= 2.0 * pi;
      if (turn <= -pi) turn += 2.0 * pi;
      phase += turn;
    }
    last_arg = arg;
    points.push_back({theta, 20.0 * std::log10(std::abs(e)), phase / kDegree});
  }
  return points;
}

std::string level_text(double level_db) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), level_db).ptr;
  return std::string(text.data(), end);
}

std::string beamwidth_not_reached(double level_db) {
  const std::string level = level_text(level_db);
  return "the pattern does not fall to -" + level + " dB within 90 deg: no " + level +
         " dB beamwidth";
}

std::string phase_centre_not_reached(double level_db) {
  const std::string level = level_text(level_db);
  return "the pattern does not fall to -" + level + " dB within 90 deg: no phase centre for the " +
         level + " dB beam";
}

}  // namespace welkap
