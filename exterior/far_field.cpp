/*
 * Sums the exterior's electric and magnetic currents into a far-field pattern, then answers
 * queries from a compact form of it. The constructor turns the mesh currents into weighted points,
 * fits the pattern of those points with Chebyshev series in cos θ, and only then evaluates at()
 * for the boresight value and the radiated power, so that order matters. A query adds the series
 * to the closed-form contribution of the half-space modes, which exists only in front of the
 * aperture plane. Phases are taken about the body's axial centre while fitting and moved back to
 * the aperture when read.
 */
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
using Fields = modematch::FarField::Fields;
constexpr Complex kJ(0.0, 1.0);
constexpr int kCurrentPoints = 2;
constexpr int kDiskPoints = 4;
constexpr int kDegreeMargin = 24;
constexpr int kDegreeStep = 8;
constexpr double kTailTolerance = 1e-8;

// Chebyshev coefficients from the values at the n Chebyshev points of the
// first kind (a discrete cosine transform).
std::vector<Complex> chebyshev(const std::vector<Complex>& values) {
  const std::size_t n = values.size();
  std::vector<Complex> c(n);
  for (std::size_t j = 0; j < n; ++j) {
    Complex sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      sum += values[i] * std::cos(kPi * static_cast<double>(j) * (static_cast<double>(i) + 0.5) /
                                  static_cast<double>(n));
    }
    // The j = 0 term takes half the weight of the others, so clenshaw adds c[0] as it stands.
    c[j] = sum * ((j == 0 ? 1.0 : 2.0) / static_cast<double>(n));
  }
  return c;
}

// Backward recurrence from the highest coefficient down to c[1], with c[0] added last. A single
// coefficient skips the loop and is returned itself; an empty series, left when there are no body
// points, gives 0.
Complex clenshaw(const std::vector<Complex>& c, double t) {
  if (c.empty()) return 0.0;
  Complex b1 = 0.0, b2 = 0.0;
  for (std::size_t j = c.size(); j-- > 1;) {
    const Complex b = 2.0 * t * b1 - b2 + c[j];
    b2 = b1;
    b1 = b;
  }
  return t * b1 - b2 + c[0];
}

}  // namespace

BodyField::BodyField(const Mesh& mesh, const Eigen::VectorXcd& current, ApertureVoltages body,
                     ApertureVoltages half_space, double aperture_radius, double wavenumber)
    : k_(wavenumber), a_(aperture_radius) {
  const int last = static_cast<int>(mesh.segments.size());
  double z_min = 0.0;
  // Without current unknowns neither J nor the disk's M is sampled, so the body voltages go unused
  // and only the half-space modes radiate.
  if (current.size() > 0) {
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
          // The end nodes lie on the axis and have no unknowns. Node 1 reads entries 0 (t) and 1
          // (φ), node 2 entries 2 and 3.
          if (node < 1 || node >= last) continue;
          const double shape = a == 0 ? 1.0 - u : u;
          p.u += shape * current(2 * (node - 1));
          p.v += shape * current(2 * (node - 1) + 1);
        }
        points_.push_back(p);
      }
    }
    // M = −ẑ × E on the disk: m_t = e_φ, m_φ = −e_ρ.
    const GaussRule& d = gauss_legendre(kDiskPoints);
    for (std::size_t q = 0; q < mesh.aperture_segments; ++q) {
      const Segment& seg = mesh.segments[q];
      for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        const double rho = seg.start.rho + 0.5 * seg.length * (d.nodes[i] + 1.0);
        Point p{rho, 0.0, 1.0, 0.0, 0.5 * seg.length * d.weights[i], 0.0, 0.0, true};
        for (std::size_t n = 0; n < body.voltages.size(); ++n) {
          const ModalField f = modal_field(body.modes[n], aperture_radius, rho);
          p.u += body.voltages[n] * f.e_phi;
          p.v -= body.voltages[n] * f.e_rho;
        }
        points_.push_back(p);
      }
    }
  }
  for (std::size_t n = 0; n < half_space.voltages.size(); ++n) {
    const modematch::Mode& m = half_space.modes[n];
    half_.push_back({m.x, kPi * m.x * a_ / m.norm, m.kind == modematch::ModeKind::te,
                     modematch::bessel_pair(0, m.x), modematch::bessel_pair(2, m.x),
                     half_space.voltages[n]});
  }
  // The body's series, its degree from the body's reach about its axial centre.
  centre_ = 0.5 * z_min;
  for (const Point& p : points_) reach_ = std::max(reach_, std::hypot(p.rho, p.z - centre_));
  if (!points_.empty()) {
    // With k·reach = 30 the first pass has degree 54 and samples 55 angles; the next has degree
    // 62. Each pass samples afresh, since the Chebyshev points move with n.
    for (int degree = static_cast<int>(std::ceil(k_ * reach_)) + kDegreeMargin;;
         degree += kDegreeStep) {
      const auto n = static_cast<std::size_t>(degree + 1);
      std::vector<Complex> e(n), h(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = std::cos(kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        const Fields f = about_centre(std::acos(t));
        e[i] = f.e_plane;
        h[i] = f.h_plane;
      }
      fe_ = chebyshev(e);
      fh_ = chebyshev(h);
      double largest = 0.0, tail = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        const double m = std::max(std::abs(fe_[j]), std::abs(fh_[j]));
        largest = std::max(largest, m);
        // The last four coefficients are tested together, because one alone can be small by chance
        // or symmetry.
        if (j + 4 >= n) tail = std::max(tail, m);
      }
      if (tail <= kTailTolerance * largest || degree > 4096) break;
    }
  } else {
    reach_ = a_;
  }
  // On the axis the E- and H-plane values coincide, so one of them is enough. The series and half_
  // must be complete by now.
  boresight_ = at(0.0).e_plane;
  // Each half of x = cos θ: the series alone behind the plane, with the
  // half-space part in front; enough points for both.
  const int points = std::max(degree() + 2, static_cast<int>(std::ceil(k_ * a_)) + 32);
  const GaussRule& gp = gauss_legendre(points);
  for (const double lo : {-1.0, 0.0}) {
    for (std::size_t i = 0; i < gp.nodes.size(); ++i) {
      const double x = lo + 0.5 * (gp.nodes[i] + 1.0);
      const Fields f = at(std::acos(x));
      power_ += 0.5 * gp.weights[i] * (std::norm(f.e_plane) + std::norm(f.h_plane));
    }
  }
  // π comes from integrating sin²φ or cos²φ round the axis, and ½ from the mean power of peak
  // amplitudes.
  power_ *= 0.5 * kPi;
}

Fields BodyField::about_centre(double theta) const {
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  // Per unit sin φ (E-plane) and cos φ (H-plane): N_θ, N_φ from J and L_θ, L_φ
  // from M, each π ∫ ... with the azimuthal integrals 2π jⁿ Jn folded in.
  Complex n_theta, n_phi, l_theta, l_phi;
  for (const Point& p : points_) {
    const double x = k_ * p.rho * s;
    const double j0 = bessel_j0(x);
    const double j1 = bessel_j1(x);
    const double j2 = x <= 4.0 ? bessel_j2(x) : 2.0 * j1 / x - j0;  // bessel_j2's own recurrence
    // The quadrature weight is the modulus here. Electric points need no factor ρ because their
    // unknowns already carry it; magnetic ones get it below.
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

Fields BodyField::series(double c) const {
  // Restores the phase taken out about the centre. It has unit modulus, so the body's own power
  // does not depend on it.
  const Complex shift = std::polar(1.0, k_ * centre_ * c);
  return {clenshaw(fe_, c) * shift, clenshaw(fh_, c) * shift};
}

Fields BodyField::half_space(double theta) const {
  const double c = std::cos(theta);
  // Image theory gives these modes no field behind the plane.
  if (half_.empty() || c < 0.0) return {0.0, 0.0};
  const double v = k_ * a_ * std::sin(theta);
  const modematch::BesselPair p0 = modematch::bessel_pair(0, v);
  const modematch::BesselPair p2 = modematch::bessel_pair(2, v);
  Complex e, h;
  for (const Spectral& m : half_) {
    double l0, l2;
    // Lommel's closed form divides by x² − v², which loses all accuracy as the arguments meet.
    // With k·a = 10, a mode with x = 1.841 meets v near sin θ = 0.184, so such angles take the
    // other evaluation.
    if (std::fabs(m.x - v) < modematch::kLommelCloseArguments) {
      l0 = modematch::lommel(0, m.x, v);
      l2 = modematch::lommel(2, m.x, v);
    } else {
      l0 = modematch::lommel_closed(m.order0, p0, m.x, v);
      l2 = modematch::lommel_closed(m.order2, p2, m.x, v);
    }
    // TE and TM swap the sum and difference between the planes. At θ = 0 the order-2 integrals
    // vanish and both planes agree.
    e += m.voltage * (m.scale * (m.te ? l0 - l2 : l0 + l2));
    h += m.voltage * (m.scale * (m.te ? l0 + l2 : l0 - l2));
  }
  const Complex factor = kJ * k_ / (2.0 * kPi);
  return {factor * e, factor * c * h};
}

// Sums over every point instead of the series, and leaves out the half-space modes, so it is
// comparable with at() only where those contribute nothing.
Fields BodyField::direct(double theta) const {
  const Fields f = about_centre(theta);
  const Complex shift = std::polar(1.0, k_ * centre_ * std::cos(theta));
  return {f.e_plane * shift, f.h_plane * shift};
}

Fields BodyField::at(double theta) const {
  const Fields a = series(std::cos(theta));
  const Fields b = half_space(theta);
  return {a.e_plane + b.e_plane, a.h_plane + b.h_plane};
}

double BodyField::directivity() const {
  // The intensity on the axis is |F|²/2, which turns 4π U/P into 2π|F|²/P.
  return 2.0 * kPi * std::norm(boresight_) / power_;
}

}  // namespace welkap::exterior
