// The monotone piecewise cubic, declared in profile/profile.h.
#include <algorithm>
#include <cmath>
#include <utility>

#include "profile/profile.h"

namespace welkap {

namespace {

int sign(double x) {
  return (x > 0.0) - (x < 0.0);
}

// The slope at an end knot from the two secants beside it (h0, d0 the nearer):
// the three-point slope, limited so that the cubic keeps the data's shape.
double end_slope(double h0, double h1, double d0, double d1) {
  const double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
  if (sign(m) != sign(d0)) return 0.0;
  if (sign(d0) != sign(d1) && std::abs(m) > 3.0 * std::abs(d0)) return 3.0 * d0;
  return m;
}

}  // namespace

MonotoneCubic::MonotoneCubic(std::vector<double> x, std::vector<double> y)
    : x_(std::move(x)), y_(std::move(y)), slopes_(x_.size(), 0.0) {
  const std::size_t n = x_.size();
  if (n < 2) return;
  std::vector<double> h(n - 1), secant(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = x_[k + 1] - x_[k];
    secant[k] = (y_[k + 1] - y_[k]) / h[k];
  }
  if (n == 2) {
    slopes_[0] = slopes_[1] = secant[0];
    return;
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double before = secant[k - 1], after = secant[k];
    if (sign(before) * sign(after) <= 0) continue;  // a turn or a level: 0
    const double w1 = 2.0 * h[k] + h[k - 1];
    const double w2 = h[k] + 2.0 * h[k - 1];
    slopes_[k] = (w1 + w2) / (w1 / before + w2 / after);
  }
  slopes_[0] = end_slope(h[0], h[1], secant[0], secant[1]);
  slopes_[n - 1] = end_slope(h[n - 2], h[n - 3], secant[n - 2], secant[n - 3]);
}

double MonotoneCubic::operator()(double x) const {
  if (x_.empty()) return 0.0;
  if (x >= x_.back()) return y_.back();
  if (x <= x_.front()) return y_.front();
  // The interval [x_k, x_{k+1}) holding x: at a knot t = 0, its value exactly.
  const auto k =
      static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin()) - 1;
  const double h = x_[k + 1] - x_[k];
  const double t = (x - x_[k]) / h;
  const double rise = y_[k + 1] - y_[k];
  const double m0 = h * slopes_[k], m1 = h * slopes_[k + 1];
  // y_k + t (m0 + t (3 rise − 2 m0 − m1 + t (m0 + m1 − 2 rise))), kept within the
  // knots' values against rounding.
  const double y = y_[k] + t * (m0 + t * (3.0 * rise - 2.0 * m0 - m1 + t * (m0 + m1 - 2.0 * rise)));
  return std::clamp(y, std::min(y_[k], y_[k + 1]), std::max(y_[k], y_[k + 1]));
}

MonotoneCubic spline_of(std::span<const ProfileKnot> knots) {
  std::vector<double> s{0.0}, fraction{0.0};
  for (const ProfileKnot& knot : knots) {
    s.push_back(knot.s);
    fraction.push_back(knot.fraction);
  }
  s.push_back(1.0);
  fraction.push_back(1.0);
  return MonotoneCubic(std::move(s), std::move(fraction));
}

}  // namespace welkap
