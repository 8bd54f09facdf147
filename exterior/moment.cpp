#include "exterior/moment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "exterior/ring.h"
#include "modematch/lommel.h"
#include "numeric/bessel_double.h"
#include "numeric/bessel_j2.h"
#include "numeric/integration.h"

namespace welkap::exterior {

using modematch::Mode;
using modematch::ModeKind;

ModalField modal_field(const Mode& mode, double radius, double rho) {
  const double kc = mode.x / radius;
  const double x = kc * rho;
  const double j0 = bessel_j0(x);
  const double j1 = bessel_j1(x);
  const double j2 = x <= 4.0 ? bessel_j2(x) : 2.0 * j1 / x - j0;  // bessel_j2's own recurrence
  // J1(x)/x = (J0 + J2)/2 and J1′(x) = (J0 − J2)/2, neither cancelling near 0.
  const double over = 0.5 * kc * (j0 + j2) / mode.norm;   // J1(k_c ρ)/(N ρ)
  const double prime = 0.5 * kc * (j0 - j2) / mode.norm;  // k_c J1′(k_c ρ)/N
  if (mode.kind == ModeKind::te) return {over, prime, -kc * kc * j1 / mode.norm};
  return {prime, over, 0.0};
}

namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;
constexpr Complex kJ(0.0, 1.0);

// The quadrature of the double integrals along the curve (orders and the
// separation that counts as far), chosen so that doubling every order moves
// the admittance by under 1e-6 (docs/exterior-convergence.md).
constexpr int kVeryFarPoints = 2;
constexpr double kVeryFarRatio = 3.0;  // distance over the longer piece
constexpr int kFarPoints = 3;
constexpr double kFarRatio = 2.0;
constexpr int kNearPoints = 6;
constexpr int kMaxHalvings = 4;
constexpr int kSelfOuter = 4;
constexpr int kSelfInner = 4;
constexpr double kSelfGrading = 4.0;  // s′ = s ∓ L x⁴ towards the outer point
constexpr int kDuffyPoints = 4;
constexpr int kGramPoints = 4;
// The infinite flange's spectral integral ends at κ a = x_max + 400.
constexpr double kFlangeReach = 400.0;
constexpr int kFlangePiecePoints = 8;  // per piece of width π/a

// The magnetic current on each disk segment as Legendre series of degree 6 in
// the segment's coordinate: its three parts m_t, m_φ, ∇·M.
constexpr int kLegendreTerms = 7;
constexpr int kSourceParts = 3;
constexpr int kLegendreFitPoints = 10;
// The far rules' nodes on a whole disk segment (2 then 3 of them), where the
// magnetic current's terms are gathered before their Legendre series.
constexpr int kFixedPoints = kVeryFarPoints + kFarPoints;

struct Sample {
  RingPoint p;
  double weight;                                // quadrature weight, in length
  std::array<double, 2> shape;                  // Λ of the segment's first and second node
  std::array<double, 2> slope;                  // dΛ/dt
  std::array<double, kLegendreTerms> legendre;  // P_l at the point's segment coordinate
  int fixed = -1;  // on the disk, which of the far rules' nodes of the whole segment, if one
};

void legendre_values(double x, std::array<double, kLegendreTerms>& p) {
  p[0] = 1.0;
  p[1] = x;
  for (int l = 1; l + 1 < kLegendreTerms; ++l) {
    p[static_cast<std::size_t>(l + 1)] = ((2 * l + 1) * x * p[static_cast<std::size_t>(l)] -
                                          l * p[static_cast<std::size_t>(l - 1)]) /
                                         (l + 1);
  }
}

Sample sample(const Segment& seg, double s, double weight) {
  Sample out{};
  const CurvePoint at = seg.at(s);
  out.p = {at.rho, at.z, seg.rho_t, seg.z_t};
  out.weight = weight;
  const double u = s / seg.length;
  out.shape = {1.0 - u, u};
  out.slope = {-1.0 / seg.length, 1.0 / seg.length};
  if (seg.on_aperture) legendre_values(2.0 * u - 1.0, out.legendre);
  return out;
}

double segment_distance(const Segment& a, double a0, double a1, const Segment& b, double b0,
                        double b1) {
  // Distance between two straight pieces in the half-plane: the least of the
  // four end-to-piece distances (they do not cross).
  const auto point_to = [](CurvePoint p, const Segment& s, double t0, double t1) {
    const double t =
        std::clamp((p.rho - s.start.rho) * s.rho_t + (p.z - s.start.z) * s.z_t, t0, t1);
    const CurvePoint q = s.at(t);
    return std::hypot(p.rho - q.rho, p.z - q.z);
  };
  return std::min({point_to(a.at(a0), b, b0, b1), point_to(a.at(a1), b, b0, b1),
                   point_to(b.at(b0), a, a0, a1), point_to(b.at(b1), a, a0, a1)});
}

// The storage of a solve, kept from one frequency to the next (one per thread):
// matrices grown to the largest sizes met and used as blocks, so that a sweep
// does not allocate (and fault in) megabytes at every frequency.
struct Storage {
  Eigen::MatrixXcd z, moments, fixed_moments;
  RingWorkspace ring;
  modematch::Lu lu;
  Eigen::Ref<Eigen::MatrixXcd> block(Eigen::MatrixXcd& m, Eigen::Index rows, Eigen::Index cols) {
    if (m.rows() < rows || m.cols() < cols) {
      m.resize(std::max(rows, m.rows()), std::max(cols, m.cols()));
    }
    auto b = m.topLeftCorner(rows, cols);
    b.setZero();
    return b;
  }
};

class Assembly {
 public:
  Assembly(const Mesh& mesh, double k, double alpha, Storage& storage)
      : z(storage.block(storage.z, mesh.unknowns(), mesh.unknowns())),
        moments(storage.block(
            storage.moments, mesh.unknowns(),
            static_cast<Eigen::Index>(mesh.aperture_segments) * kLegendreTerms * kSourceParts)),
        fixed_moments(storage.block(
            storage.fixed_moments, mesh.unknowns(),
            static_cast<Eigen::Index>(mesh.aperture_segments) * kFixedPoints * kSourceParts)),
        mesh_(mesh),
        k_(k),
        alpha_(alpha),
        n_(mesh.unknowns()),
        ring_(storage.ring) {}

  // The terms gathered at the far rules' fixed nodes into the Legendre columns.
  void fold_fixed() {
    std::array<double, kLegendreTerms> p{};
    for (std::size_t q = 0; q < mesh_.aperture_segments; ++q) {
      for (int j = 0; j < kFixedPoints; ++j) {
        const bool two = j < kVeryFarPoints;
        const GaussRule& g = gauss_legendre(two ? kVeryFarPoints : kFarPoints);
        legendre_values(g.nodes[static_cast<std::size_t>(two ? j : j - kVeryFarPoints)], p);
        for (int part = 0; part < kSourceParts; ++part) {
          const Eigen::Index from =
              (static_cast<Eigen::Index>(q) * kFixedPoints + j) * kSourceParts + part;
          for (int l = 0; l < kLegendreTerms; ++l) {
            const Eigen::Index to =
                (static_cast<Eigen::Index>(q) * kLegendreTerms + l) * kSourceParts + part;
            moments.col(to) += p[static_cast<std::size_t>(l)] * fixed_moments.col(from);
          }
        }
      }
    }
  }

  // The segments' contributions to Z, both ways, into two local blocks, then
  // added to Z. Two uniform segments of one cylinder contribute what any two
  // of it at the same offset do (the integrals are invariant along the axis):
  // computed once per offset.
  void pair(std::size_t p, std::size_t q) {
    const Segment& a = mesh_.segments[p];
    const Segment& b = mesh_.segments[q];
    const int run = mesh_.run[p];
    const bool shifted = run >= 0 && run == mesh_.run[q];
    const auto offset = static_cast<std::size_t>(mesh_.run_index[q] - mesh_.run_index[p]);
    if (shifted && offset < cache_.size() && cache_[offset].known && cache_[offset].run == run) {
      scatter(cache_[offset].pq, p, q);
      if (p != q) scatter(cache_[offset].qp, q, p);
      return;
    }
    first_ = p;
    pq_.fill(0.0);
    qp_.fill(0.0);
    if (p == q) {
      self(p);
    } else if (q == p + 1) {
      adjacent(p, q);
    } else {
      general(p, 0.0, a.length, q, 0.0, b.length, 0);
    }
    scatter(pq_, p, q);
    if (p != q) scatter(qp_, q, p);
    if (shifted) {
      if (offset >= cache_.size()) cache_.resize(offset + 1);
      cache_[offset] = {true, run, pq_, qp_};
    }
  }

  void gram() {
    const GaussRule& g = gauss_legendre(kGramPoints);
    const double c = -(1.0 - alpha_) * 0.5 * kPi;
    for (std::size_t p = 0; p < mesh_.segments.size(); ++p) {
      const Segment& seg = mesh_.segments[p];
      for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const double s = 0.5 * seg.length * (g.nodes[i] + 1.0);
        const Sample o = sample(seg, s, 0.5 * seg.length * g.weights[i]);
        for (int a = 0; a < 2; ++a) {
          const int ra = unknown(p, a);
          if (ra < 0) continue;
          for (int b = 0; b < 2; ++b) {
            const int cb = unknown(p, b);
            if (cb < 0) continue;
            const double v = c * o.weight * o.shape[static_cast<std::size_t>(a)] *
                             o.shape[static_cast<std::size_t>(b)] / o.p.rho;
            z(ra, cb) += v;
            z(ra + 1, cb + 1) += v;
          }
        }
      }
    }
  }

  Eigen::Ref<Eigen::MatrixXcd> z, moments, fixed_moments;

 private:
  // The t unknown of the node at the start (a = 0) or end (a = 1) of segment
  // p; the φ unknown follows it. −1 on the axis.
  int unknown(std::size_t p, int a) const {
    const int node = static_cast<int>(p) + a;
    if (node < 1 || node >= static_cast<int>(mesh_.segments.size())) return -1;
    return 2 * (node - 1);
  }

  void both(const Sample& o, std::size_t p, const Sample& s, std::size_t q, double w) {
    RingKernels os, so;
    ring_kernels(o.p, s.p, k_, os, so, ring_);
    add(o, p, s, q, os, w);
    add(s, q, o, p, so, w);
  }

  // o on segment p tests the basis (and the magnetic current) at s on q.
  void add(const Sample& o, std::size_t p, const Sample& s, std::size_t q, const RingKernels& g,
           double w) {
    const double k2 = k_ * k_;
    const Complex ic = 0.5 * (g.i0 + g.i2);
    const Complex is = 0.5 * (g.i0 - g.i2);
    const Complex i1 = g.i1;
    const double rho = o.p.rho, rho_s = s.p.rho;
    const double c = kPi * w;
    const Complex lam = -kJ * k_ * alpha_ * c;
    const double kap = (1.0 - alpha_) * c;
    for (int a = 0; a < 2; ++a) {
      const double la = o.shape[static_cast<std::size_t>(a)];
      const double da = o.slope[static_cast<std::size_t>(a)];
      for (int b = 0; b < 2; ++b) {
        const double lb = s.shape[static_cast<std::size_t>(b)];
        const double db = s.slope[static_cast<std::size_t>(b)];
        const double ll = la * lb;
        const Complex tt =
            ll * (o.p.rho_t * s.p.rho_t * ic + o.p.z_t * s.p.z_t * i1) - (da * db / k2) * i1;
        const Complex tp = ll * o.p.rho_t * is + (da * lb / (k2 * rho_s)) * i1;
        const Complex pt = ll * s.p.rho_t * is + (la * db / (k2 * rho)) * i1;
        const Complex pp = ll * (ic - i1 / (k2 * rho * rho_s));
        Block& blk = p == first_ ? pq_ : qp_;
        const std::size_t at = static_cast<std::size_t>(8 * a + 2 * b);
        blk[at] += lam * tt - kap * ll * g.phit;
        blk[at + 1] += lam * tp - kap * ll * g.phiphi;
        blk[at + 4] += lam * pt - kap * ll * g.tt;
        blk[at + 5] += lam * pp + kap * ll * g.tphi;
      }
    }
    if (q >= mesh_.aperture_segments) return;
    // The magnetic current on the disk at s: its m_t, m_φ and ∇·M, each a
    // Legendre series on segment q.
    const Complex jk1 = kJ * k_ * (1.0 - alpha_);
    const Complex t_mt = alpha_ * g.tt + jk1 * s.p.rho_t * is;
    const Complex t_mp = alpha_ * g.tphi - jk1 * ic;
    const Complex t_dm = jk1 * i1 / (k2 * rho);
    const Complex p_mt =
        alpha_ * g.phit + jk1 * (o.p.rho_t * s.p.rho_t * ic + o.p.z_t * s.p.z_t * i1);
    const Complex p_mp = -alpha_ * g.phiphi - jk1 * o.p.rho_t * is;
    const Complex p_dm = -jk1 * i1 / k2;
    if (s.fixed >= 0) {
      const Eigen::Index col =
          (static_cast<Eigen::Index>(q) * kFixedPoints + s.fixed) * kSourceParts;
      for (int a = 0; a < 2; ++a) {
        const int r = unknown(p, a);
        if (r < 0) continue;
        const double f = c * rho_s * o.shape[static_cast<std::size_t>(a)];
        const double fd = c * rho_s * o.slope[static_cast<std::size_t>(a)];
        fixed_moments(r, col) += f * t_mt;
        fixed_moments(r, col + 1) += f * t_mp;
        fixed_moments(r, col + 2) += f * t_dm;
        fixed_moments(r + 1, col) += f * p_mt;
        fixed_moments(r + 1, col + 1) += f * p_mp;
        fixed_moments(r + 1, col + 2) += fd * p_dm;
      }
      return;
    }
    const Eigen::Index base = static_cast<Eigen::Index>(q) * kLegendreTerms * kSourceParts;
    for (int a = 0; a < 2; ++a) {
      const int r = unknown(p, a);
      if (r < 0) continue;
      const double f = c * rho_s * o.shape[static_cast<std::size_t>(a)];
      const double fd = c * rho_s * o.slope[static_cast<std::size_t>(a)];
      for (int l = 0; l < kLegendreTerms; ++l) {
        const double pl = s.legendre[static_cast<std::size_t>(l)];
        const Eigen::Index col = base + l * kSourceParts;
        moments(r, col) += (f * pl) * t_mt;
        moments(r, col + 1) += (f * pl) * t_mp;
        moments(r, col + 2) += (f * pl) * t_dm;
        moments(r + 1, col) += (f * pl) * p_mt;
        moments(r + 1, col + 1) += (f * pl) * p_mp;
        moments(r + 1, col + 2) += (fd * pl) * p_dm;
      }
    }
  }

  // The segment with itself: outer Gauss points s, the inner integral split at
  // s and graded towards it on both sides (s′ = s ∓ L x⁴), which integrates the
  // logarithmic singularity along s′ = s.
  void self(std::size_t p) {
    const Segment& seg = mesh_.segments[p];
    const GaussRule& outer = gauss_legendre(kSelfOuter);
    const GaussRule& inner = gauss_legendre(kSelfInner);
    const double h = seg.length;
    for (std::size_t i = 0; i < outer.nodes.size(); ++i) {
      const double s = 0.5 * h * (outer.nodes[i] + 1.0);
      const Sample o = sample(seg, s, 1.0);
      const double wo = 0.5 * h * outer.weights[i];
      for (const double side : {-1.0, 1.0}) {
        const double reach = side < 0.0 ? s : h - s;
        for (std::size_t j = 0; j < inner.nodes.size(); ++j) {
          const double x = 0.5 * (inner.nodes[j] + 1.0);
          const double x3 = x * x * x;
          const double sp = s + side * reach * x3 * x;
          const double wi = 0.5 * inner.weights[j] * reach * kSelfGrading * x3;
          const Sample src = sample(seg, sp, 1.0);
          RingKernels os, so;
          ring_kernels(o.p, src.p, k_, os, so, ring_);
          add(o, p, src, p, os, wo * wi);
        }
      }
    }
  }

  // Two segments meeting at a node (the end of p, the start of q): σ and σ′
  // from the node along each, over [0, L_p] × [0, L_q], Duffy's map of the
  // rectangle's two triangles, σ = L_p u, σ′ = L_q u v and σ = L_p u v,
  // σ′ = L_q u, Jacobian L_p L_q u, with u = y² graded towards the node. L is
  // the segment's length, or where one is over twice the other the shorter
  // (the rest of the longer segment, apart from the node, as any other pair).
  void adjacent(std::size_t p, std::size_t q) {
    const Segment& a = mesh_.segments[p];
    const Segment& b = mesh_.segments[q];
    const double shorter = std::min(a.length, b.length);
    const bool square = std::max(a.length, b.length) > 2.0 * shorter;
    const double lp = square ? shorter : a.length;
    const double lq = square ? shorter : b.length;
    const GaussRule& g = gauss_legendre(kDuffyPoints);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      const double y = 0.5 * (g.nodes[i] + 1.0);
      const double u = y * y;
      const double wu = 0.5 * g.weights[i] * 2.0 * y;
      for (std::size_t j = 0; j < g.nodes.size(); ++j) {
        const double v = 0.5 * (g.nodes[j] + 1.0);
        const double wv = 0.5 * g.weights[j];
        const double w = wu * wv * lp * lq * u;
        for (const bool first : {true, false}) {
          const double sigma = lp * (first ? u : u * v);
          const double sigma_q = lq * (first ? u * v : u);
          const Sample o = sample(a, a.length - sigma, 1.0);
          const Sample s = sample(b, sigma_q, 1.0);
          both(o, p, s, q, w);
        }
      }
    }
    if (!square) return;
    if (a.length > b.length) {
      general(p, 0.0, a.length - shorter, q, 0.0, b.length, 0);
    } else {
      general(p, 0.0, a.length, q, shorter, b.length, 0);
    }
  }

  // Pieces [a0, a1] of p and [b0, b1] of q apart: Gauss points when far
  // compared with their lengths, else the longer halved.
  void general(std::size_t p, double a0, double a1, std::size_t q, double b0, double b1,
               int depth) {
    const Segment& a = mesh_.segments[p];
    const Segment& b = mesh_.segments[q];
    const double la = a1 - a0, lb = b1 - b0;
    // Distances that are a whole number of lengths (uniform segments) count as
    // that number whatever their rounding, so that shifted pairs take one rule.
    const double distance = segment_distance(a, a0, a1, b, b0, b1) * (1.0 + 1e-9);
    const bool far = distance >= kFarRatio * std::max(la, lb);
    if (!far && depth < kMaxHalvings) {
      if (la >= lb) {
        general(p, a0, 0.5 * (a0 + a1), q, b0, b1, depth + 1);
        general(p, 0.5 * (a0 + a1), a1, q, b0, b1, depth + 1);
      } else {
        general(p, a0, a1, q, b0, 0.5 * (b0 + b1), depth + 1);
        general(p, a0, a1, q, 0.5 * (b0 + b1), b1, depth + 1);
      }
      return;
    }
    const bool very_far = distance >= kVeryFarRatio * std::max(la, lb);
    const GaussRule& g = gauss_legendre(very_far ? kVeryFarPoints : far ? kFarPoints : kNearPoints);
    const int first_fixed = !far ? -1 : very_far ? 0 : kVeryFarPoints;
    const bool whole_a = a0 == 0.0 && a1 == a.length, whole_b = b0 == 0.0 && b1 == b.length;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      Sample o = sample(a, a0 + 0.5 * la * (g.nodes[i] + 1.0), 1.0);
      if (first_fixed >= 0 && whole_a) o.fixed = first_fixed + static_cast<int>(i);
      for (std::size_t j = 0; j < g.nodes.size(); ++j) {
        Sample s = sample(b, b0 + 0.5 * lb * (g.nodes[j] + 1.0), 1.0);
        if (first_fixed >= 0 && whole_b) s.fixed = first_fixed + static_cast<int>(j);
        both(o, p, s, q, 0.25 * la * lb * g.weights[i] * g.weights[j]);
      }
    }
  }

  // Rows (test node a, t or φ) by columns (basis node b, t or φ): [4(2a + i) + 2b + j].
  using Block = std::array<Complex, 16>;
  void scatter(const Block& blk, std::size_t p, std::size_t q) {
    for (int a = 0; a < 2; ++a) {
      const int r = unknown(p, a);
      if (r < 0) continue;
      for (int b = 0; b < 2; ++b) {
        const int col = unknown(q, b);
        if (col < 0) continue;
        const std::size_t at = static_cast<std::size_t>(8 * a + 2 * b);
        z(r, col) += blk[at];
        z(r, col + 1) += blk[at + 1];
        z(r + 1, col) += blk[at + 4];
        z(r + 1, col + 1) += blk[at + 5];
      }
    }
  }
  struct Shifted {
    bool known = false;
    int run = -1;
    Block pq, qp;
  };

  const Mesh& mesh_;
  double k_, alpha_;
  int n_;
  RingWorkspace& ring_;
  std::size_t first_ = 0;  // the pair's first segment: its tests go to pq_
  Block pq_{}, qp_{};
  std::vector<Shifted> cache_;
};

// From each mode's field at Gauss points of each disk segment (evaluated once):
//  - series: the Legendre coefficients on the segment of m_t = e_φ,
//    m_φ = −e_ρ and ∇·M, as the columns of the moments expect them;
//  - projection: P_{i,m} = π ∫ Λ_i e_{ρ or φ, m} dρ over the disk, the basis
//    on the modes (t unknowns on e_ρ, φ unknowns on e_φ).
struct DiskProjections {
  Eigen::MatrixXcd series, projection;
};
DiskProjections disk_projections(const Mesh& mesh, std::span<const Mode> modes, double radius) {
  const auto count = static_cast<Eigen::Index>(modes.size());
  DiskProjections d;
  d.series = Eigen::MatrixXcd::Zero(
      static_cast<Eigen::Index>(mesh.aperture_segments) * kLegendreTerms * kSourceParts, count);
  d.projection = Eigen::MatrixXcd::Zero(mesh.unknowns(), count);
  const GaussRule& g = gauss_legendre(kLegendreFitPoints);
  const int last = static_cast<int>(mesh.segments.size());
  std::array<double, kLegendreTerms> p{};
  for (std::size_t q = 0; q < mesh.aperture_segments; ++q) {
    const Segment& seg = mesh.segments[q];
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      legendre_values(g.nodes[i], p);
      const double u = 0.5 * (g.nodes[i] + 1.0);
      const double rho = seg.at(u * seg.length).rho;
      const double w = kPi * 0.5 * seg.length * g.weights[i];
      for (Eigen::Index n = 0; n < count; ++n) {
        const ModalField f = modal_field(modes[static_cast<std::size_t>(n)], radius, rho);
        for (int l = 0; l < kLegendreTerms; ++l) {
          const double c = 0.5 * (2 * l + 1) * g.weights[i] * p[static_cast<std::size_t>(l)];
          const Eigen::Index row =
              (static_cast<Eigen::Index>(q) * kLegendreTerms + l) * kSourceParts;
          d.series(row, n) += c * f.e_phi;
          d.series(row + 1, n) -= c * f.e_rho;
          d.series(row + 2, n) += c * f.div_m;
        }
        for (int a = 0; a < 2; ++a) {
          const int node = static_cast<int>(q) + a;
          if (node < 1 || node >= last) continue;
          const Eigen::Index r = 2 * (node - 1);
          const double shape = a == 0 ? 1.0 - u : u;
          d.projection(r, n) += w * shape * f.e_rho;
          d.projection(r + 1, n) += w * shape * f.e_phi;
        }
      }
    }
  }
  return d;
}

}  // namespace

ExteriorSolution solve_exterior(const Mesh& mesh, std::span<const Mode> modes,
                                double aperture_radius, double wavenumber, double alpha) {
#if defined(__wasm__)
  static Storage storage;
#else
  thread_local Storage storage;
#endif
  Assembly assembly(mesh, wavenumber, alpha, storage);
  const std::size_t count = mesh.segments.size();
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t q = p; q < count; ++q) assembly.pair(p, q);
  }
  assembly.gram();
  assembly.fold_fixed();
  const DiskProjections disk = disk_projections(mesh, modes, aperture_radius);
  const Eigen::MatrixXcd& proj = disk.projection;
  Eigen::MatrixXcd rhs = assembly.moments * disk.series;
  rhs += (0.5 * alpha) * proj;
  storage.lu.compute(assembly.z);
  storage.lu.solve_in_place(rhs);
  ExteriorSolution out;
  out.admittance = -proj.transpose() * rhs;
  out.currents = std::move(rhs);
  return out;
}

Eigen::MatrixXcd flanged_admittance(std::span<const Mode> modes, double aperture_radius,
                                    double wavenumber) {
  const double a = aperture_radius;
  const double k = wavenumber;
  const auto count = static_cast<Eigen::Index>(modes.size());
  // The κ nodes and, per node, the weights of the two parts (complex).
  std::vector<double> kappa;
  std::vector<Complex> w_kappa, w_perp;
  const double k2 = k * k;
  const int points = 16 + static_cast<int>(std::ceil(4.0 * k * a));
  // κ = k sin β below k: (k/k_z) κ dκ = k² sin β dβ, (k_z/k) κ dκ = k² cos²β sin β dβ.
  {
    const GaussRule& g = gauss_legendre(points);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      const double beta = 0.25 * kPi * (g.nodes[i] + 1.0);
      const double w = 0.25 * kPi * g.weights[i] * k2 * std::sin(beta);
      kappa.push_back(k * std::sin(beta));
      w_kappa.emplace_back(w);
      w_perp.emplace_back(w * std::cos(beta) * std::cos(beta));
    }
  }
  // κ = k cosh s from k to 2k: (k/k_z) κ dκ = j k² cosh s ds,
  // (k_z/k) κ dκ = −j k² sinh² s cosh s ds.
  {
    const double top = std::acosh(2.0);
    const GaussRule& g = gauss_legendre(points);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      const double s = 0.5 * top * (g.nodes[i] + 1.0);
      const double w = 0.5 * top * g.weights[i] * k2 * std::cosh(s);
      kappa.push_back(k * std::cosh(s));
      w_kappa.push_back(kJ * w);
      w_perp.push_back(-kJ * w * std::sinh(s) * std::sinh(s));
    }
  }
  // From 2k on in pieces of π/a, 8 points each, to κ a = x_max + 400: past
  // the last mode's spectral peak the integrand falls as κ⁻³.
  {
    const double end = std::max((modes.back().x + kFlangeReach) / a, 4.0 * k);
    const double width = kPi / a;
    const GaussRule& g = gauss_legendre(kFlangePiecePoints);
    for (double lo = 2.0 * k; lo < end; lo += width) {
      const double hi = std::min(end, lo + width);
      for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const double q = lo + 0.5 * (hi - lo) * (g.nodes[i] + 1.0);
        const double kz = std::sqrt((q - k) * (q + k));
        const double w = 0.5 * (hi - lo) * g.weights[i] * q;
        kappa.push_back(q);
        w_kappa.push_back(kJ * (k / kz) * w);
        w_perp.push_back(-kJ * (kz / k) * w);
      }
    }
  }
  // Tκ and T⊥ of every mode at every node, then Y = Tκ Wκ Tκᵀ + T⊥ W⊥ T⊥ᵀ as
  // real products (the weights' real and imaginary parts apart).
  const auto nodes = static_cast<Eigen::Index>(kappa.size());
  Eigen::MatrixXd t_kappa(count, nodes), t_perp(count, nodes);
  std::vector<modematch::BesselPair> order0, order2;
  for (const Mode& m : modes) {
    order0.push_back(modematch::bessel_pair(0, m.x));
    order2.push_back(modematch::bessel_pair(2, m.x));
  }
  for (Eigen::Index j = 0; j < nodes; ++j) {
    const double v = kappa[static_cast<std::size_t>(j)] * a;
    const modematch::BesselPair p0 = modematch::bessel_pair(0, v);
    const modematch::BesselPair p2 = modematch::bessel_pair(2, v);
    for (Eigen::Index n = 0; n < count; ++n) {
      const auto i = static_cast<std::size_t>(n);
      const double x = modes[i].x;
      double l0, l2;
      if (std::fabs(x - v) < modematch::kLommelCloseArguments) {
        l0 = modematch::lommel(0, x, v);
        l2 = modematch::lommel(2, x, v);
      } else {
        l0 = modematch::lommel_closed(order0[i], p0, x, v);
        l2 = modematch::lommel_closed(order2[i], p2, x, v);
      }
      const double scale = kPi * x * a / modes[i].norm;
      const bool te = modes[i].kind == ModeKind::te;
      t_kappa(n, j) = scale * (te ? l0 - l2 : l0 + l2);
      t_perp(n, j) = scale * (te ? l0 + l2 : l0 - l2);
    }
  }
  const auto part = [&](const Eigen::MatrixXd& t, const std::vector<Complex>& w, bool imaginary) {
    Eigen::VectorXd d(nodes);
    for (Eigen::Index j = 0; j < nodes; ++j) {
      d(j) =
          imaginary ? w[static_cast<std::size_t>(j)].imag() : w[static_cast<std::size_t>(j)].real();
    }
    return Eigen::MatrixXd(t * d.asDiagonal() * t.transpose());
  };
  Eigen::MatrixXcd y(count, count);
  y.real() = part(t_kappa, w_kappa, false) + part(t_perp, w_perp, false);
  y.imag() = part(t_kappa, w_kappa, true) + part(t_perp, w_perp, true);
  return y / (4.0 * kPi);
}

}  // namespace welkap::exterior
