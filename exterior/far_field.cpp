#include "exterior/far_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "exterior/moment.h"
#include "numeric/bessel_double.h"
#include "numeric/bessel_j2.h"
#include "numeric/integration.h"

namespace welkap::exterior {

namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;
constexpr Complex kJ(0.0, 1.0);
constexpr int kCurrentPoints = 2;
constexpr int kDiskPoints = 4;
constexpr int kDegreeMargin = 16;
constexpr double kTailTolerance = 1e-10;

// Chebyshev coefficients of f on x in [lo, hi] from its values at the n + 1
// Chebyshev points of the first kind (a discrete cosine transform).
std::vector<Complex> chebyshev(const std::vector<Complex>& values) {
  const std::size_t n = values.size();
  std::vector<Complex> c(n);
  for (std::size_t j = 0; j < n; ++j) {
    Complex sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      sum += values[i] * std::cos(kPi * static_cast<double>(j) * (static_cast<double>(i) + 0.5) /
                                  static_cast<double>(n));
    }
    c[j] = sum * ((j == 0 ? 1.0 : 2.0) / static_cast<double>(n));
  }
  return c;
}

Complex clenshaw(const std::vector<Complex>& c, double t) {
  Complex b1 = 0.0, b2 = 0.0;
  for (std::size_t j = c.size(); j-- > 1;) {
    const Complex b = 2.0 * t * b1 - b2 + c[j];
    b2 = b1;
    b1 = b;
  }
  return t * b1 - b2 + c[0];
}

}  // namespace

BodyField::BodyField(const Mesh& mesh, const Eigen::VectorXcd& current,
                     std::span<const modematch::Mode> modes, std::span<const Complex> voltages,
                     double aperture_radius, double wavenumber, bool infinite_flange)
    : k_(wavenumber), half_space_(infinite_flange) {
  const int last = static_cast<int>(mesh.segments.size());
  double z_min = 0.0;
  if (!infinite_flange) {
    const GaussRule& g = gauss_legendre(kCurrentPoints);
    for (std::size_t q = 0; q < mesh.segments.size(); ++q) {
      const Segment& seg = mesh.segments[q];
      z_min = std::min({z_min, seg.start.z, seg.at(seg.length).z});
      for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const double s = 0.5 * seg.length * (g.nodes[i] + 1.0);
        const double u = s / seg.length;
        const CurvePoint at = seg.at(s);
        Point p{at.rho, at.z, seg.rho_t, seg.z_t, 0.5 * seg.length * g.weights[i], 0.0, 0.0, false};
        for (int a = 0; a < 2; ++a) {
          const int node = static_cast<int>(q) + a;
          if (node < 1 || node >= last) continue;
          const double shape = a == 0 ? 1.0 - u : u;
          p.u += shape * current(2 * (node - 1));
          p.v += shape * current(2 * (node - 1) + 1);
        }
        points_.push_back(p);
      }
    }
  }
  // M on the disk (doubled by the image over an infinite flange).
  const double image = infinite_flange ? 2.0 : 1.0;
  const GaussRule& g = gauss_legendre(kDiskPoints);
  const std::size_t disk = infinite_flange ? 0 : mesh.aperture_segments;
  const double disk_step = aperture_radius / 16.0;
  const std::size_t pieces = infinite_flange ? 16 : disk;
  for (std::size_t q = 0; q < pieces; ++q) {
    const double r0 = infinite_flange ? q * disk_step : mesh.segments[q].start.rho;
    const double len = infinite_flange ? disk_step : mesh.segments[q].length;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      const double rho = r0 + 0.5 * len * (g.nodes[i] + 1.0);
      Point p{rho, 0.0, 1.0, 0.0, 0.5 * len * g.weights[i], 0.0, 0.0, true};
      for (std::size_t n = 0; n < voltages.size(); ++n) {
        const ModalField f = modal_field(modes[n], aperture_radius, rho);
        p.u += image * voltages[n] * f.e_phi;  // m_t
        p.v -= image * voltages[n] * f.e_rho;  // m_φ
      }
      points_.push_back(p);
    }
  }
  (void)disk;
  // The degree from the body's reach about its axial centre.
  centre_ = 0.5 * z_min;
  reach_ = 0.0;
  for (const Point& p : points_) reach_ = std::max(reach_, std::hypot(p.rho, p.z - centre_));
  const double lo = half_space_ ? 0.0 : -1.0;
  const auto x_of = [&](double t) { return lo + 0.5 * (1.0 - lo) * (t + 1.0); };
  for (int degree = static_cast<int>(std::ceil(k_ * reach_)) + kDegreeMargin;;
       degree += kDegreeMargin) {
    const auto n = static_cast<std::size_t>(degree + 1);
    std::vector<Complex> e(n), h(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = std::cos(kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
      const modematch::FarField::Fields f = about_centre(std::acos(x_of(t)));
      e[i] = f.e_plane;
      h[i] = f.h_plane;
    }
    fe_ = chebyshev(e);
    fh_ = chebyshev(h);
    double largest = 0.0, tail = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double m = std::max(std::abs(fe_[j]), std::abs(fh_[j]));
      largest = std::max(largest, m);
      if (j + 4 >= n) tail = std::max(tail, m);
    }
    if (tail <= kTailTolerance * largest || degree > 4096) break;
  }
  boresight_ = at(0.0).e_plane;
  const GaussRule& gp = gauss_legendre(static_cast<int>(fe_.size()) + 2);
  for (std::size_t i = 0; i < gp.nodes.size(); ++i) {
    const double t = gp.nodes[i];
    const double w = 0.5 * (1.0 - lo) * gp.weights[i];
    power_ += w * (std::norm(clenshaw(fe_, t)) + std::norm(clenshaw(fh_, t)));
  }
  power_ *= 0.5 * kPi;
}

modematch::FarField::Fields BodyField::about_centre(double theta) const {
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  if (half_space_ && c < 0.0) return {0.0, 0.0};
  // Per unit sin φ (E-plane) and cos φ (H-plane): N_θ, N_φ from J and L_θ, L_φ
  // from M, each π ∫ ... with the azimuthal integrals 2π jⁿ Jn folded in.
  Complex n_theta, n_phi, l_theta, l_phi;
  for (const Point& p : points_) {
    const double x = k_ * p.rho * s;
    const double j0 = bessel_j0(x);
    const double j1 = bessel_j1(x);
    const double j2 = x <= 4.0 ? bessel_j2(x) : 2.0 * j1 / x - j0;  // bessel_j2's own recurrence
    const Complex phase = std::polar(p.weight, k_ * (p.z - centre_) * c);
    if (p.magnetic) {
      const Complex w = phase * p.rho;
      l_theta += w * c * (p.u * (j0 - j2) - p.v * (j0 + j2));
      l_phi += w * (-p.u * (j0 + j2) + p.v * (j0 - j2));
    } else {
      n_theta += phase * (p.u * (p.rho_t * c * (j0 - j2) - 2.0 * kJ * p.z_t * s * j1) +
                          p.v * c * (j0 + j2));
      n_phi += phase * (p.u * p.rho_t * (j0 + j2) + p.v * (j0 - j2));
    }
  }
  const Complex factor = -kJ * k_ / (4.0 * kPi) * kPi;
  return {factor * (n_theta + l_phi), factor * (n_phi - l_theta)};
}

modematch::FarField::Fields BodyField::direct(double theta) const {
  const modematch::FarField::Fields f = about_centre(theta);
  const Complex shift = std::polar(1.0, k_ * centre_ * std::cos(theta));
  return {f.e_plane * shift, f.h_plane * shift};
}

modematch::FarField::Fields BodyField::at(double theta) const {
  const double c = std::cos(theta);
  if (half_space_ && c < 0.0) return {0.0, 0.0};
  const double lo = half_space_ ? 0.0 : -1.0;
  const double t = (c - lo) / (0.5 * (1.0 - lo)) - 1.0;
  const Complex shift = std::polar(1.0, k_ * centre_ * c);
  return {clenshaw(fe_, t) * shift, clenshaw(fh_, t) * shift};
}

double BodyField::directivity() const {
  return 2.0 * kPi * std::norm(boresight_) / power_;
}

}  // namespace welkap::exterior
