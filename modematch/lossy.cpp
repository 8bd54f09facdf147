#include "modematch/lossy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modematch/conductor.h"
#include "numeric/bessel_double.h"
#include "numeric/complex_symmetric.h"
#include "numeric/integration.h"

namespace welkap::modematch {

namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXcd;
using Eigen::VectorXd;
using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;

// (1 − e^{−x})/x, 1 at x = 0.
Complex phi(Complex x) {
  if (std::abs(x) < 1e-3) return 1.0 - x / 2.0 + x * x / 6.0 - x * x * x / 24.0;
  return (1.0 - std::exp(-x)) / x;
}

// The radial parts of e_ρ (∝ sin φ) and e_φ (∝ cos φ) of a mode of the guide of
// radius b at ρ.
void radial_parts(const Mode& mode, double b, double rho, double& e_rho, double& e_phi) {
  const double kc = mode.x / b;
  const double j0 = bessel_j0(kc * rho);
  const double j1 = bessel_j1(kc * rho);
  const double slope = kc * j0 - j1 / rho;  // d/dρ J1(k_c ρ)
  const double over = j1 / rho;
  const bool te = mode.kind == ModeKind::te;
  e_rho = (te ? over : slope) / mode.norm;
  e_phi = (te ? slope : over) / mode.norm;
}

int annulus_points(std::span<const Mode> modes, double a, double b, int count) {
  const double fastest = modes[static_cast<std::size_t>(count - 1)].x * (b - a) / b;
  return 24 + static_cast<int>(std::ceil(2.0 * fastest));
}

// Pivoted Cholesky of a positive semidefinite A: L with A ≈ L Lᵀ, stopping
// where the largest remaining diagonal falls below tol times the trace.
MatrixXd pivoted_cholesky(const MatrixXd& a, double tol) {
  const Eigen::Index n = a.rows();
  VectorXd d = a.diagonal();
  const double stop = tol * d.sum();
  MatrixXd l = MatrixXd::Zero(n, n);
  Eigen::Index rank = 0;
  while (rank < n) {
    Eigen::Index p = 0;
    const double largest = d.maxCoeff(&p);
    if (!(largest > stop)) break;
    VectorXd column = a.col(p) - l.leftCols(rank) * l.row(p).head(rank).transpose();
    column /= std::sqrt(largest);
    l.col(rank) = column;
    d -= column.cwiseProduct(column);
    d(p) = 0.0;
    ++rank;
  }
  return l.leftCols(rank);
}

// A rank-one series (Z = σ u uᵀ) or shunt (Y = σ u uᵀ) sheet between unit
// lines: S11 = S22 = ±κ u uᵀ, S12 = S21 = I − κ u uᵀ, κ = σ/(2 + σ uᵀu). Seen
// from its left, a reflection Γ on its right becomes
//   series Γ + c (p − u)(p − u)ᵀ, c = κ/(1 − κt);  shunt Γ − c (p + u)(p + u)ᵀ, c = κ/(1 + κt),
// with p = Γu, t = uᵀp.
struct Sheet {
  bool series;
  VectorXcd u;
  Complex kappa;
  // From the recursion: p = Γu (Γ on its right), t = uᵀp, c and r = p ∓ u.
  VectorXcd p, r;
  Complex t, c;
};

void apply_sheet(Sheet& s, MatrixXcd& gamma, Complex sigma) {
  s.kappa = sigma / (2.0 + sigma * (s.u.transpose() * s.u)(0, 0));
  s.p = gamma * s.u;
  s.t = (s.u.transpose() * s.p)(0, 0);
  if (s.series) {
    s.c = s.kappa / (1.0 - s.kappa * s.t);
    s.r = s.p - s.u;
    gamma.noalias() += s.c * s.r * s.r.transpose();
  } else {
    s.c = s.kappa / (1.0 + s.kappa * s.t);
    s.r = s.p + s.u;
    gamma.noalias() -= s.c * s.r * s.r.transpose();
  }
}

// Complex-symmetric factorization of a (its lower triangle) by the planar
// kernels: LDLᵀ, LU with partial pivoting where its checks fail.
void factorize(SymmetricSolver& solver, const MatrixXcd& a) {
  const int n = static_cast<int>(a.rows());
  const auto fill = [&] {
    PlanarMatrix& f = solver.matrix(n);
    for (int j = 0; j < n; ++j) {
      for (int i = j; i < n; ++i) f.set(i, j, a(i, j));
    }
  };
  fill();
  if (solver.factorize_symmetric()) return;
  fill();
  solver.factorize_pivoted();
}

// b ← A⁻¹ b with the solver's factors.
void solve_with(const SymmetricSolver& solver, MatrixXcd& b) {
  const int n = static_cast<int>(b.rows());
  const int cols = static_cast<int>(b.cols());
  PlanarMatrix p(n, cols);
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < n; ++i) p.set(i, j, b(i, j));
  }
  solver.solve_in_place(p);
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < n; ++i) b(i, j) = p.at(i, j);
  }
}

// The wall's points in a section: positions and the sheets at each.
struct Node {
  double z;
  Sheet series, shunt;
  bool has_shunt;
  VectorXcd step;  // e^{−jβ Δz} to the next point (or the section's end)
};

// A section solved backwards: the reflection at its end (through its end face),
// its points, its start face and the factorized start immittance.
struct SectionSolve {
  MatrixXcd gamma_end;
  std::vector<Node> nodes;  // increasing z
  VectorXcd first_step;     // e^{−jβ z₁} (to the section's end when it has no points)
  MatrixXcd end_face;       // D L: the end face's vectors (columns), or empty
  const MatrixXd* end_gram = nullptr;  // L Lᵀ there
  MatrixXcd start_face_vectors;        // D L at the start, or empty
  SymmetricSolver f;
  VectorXcd a, b;
};

// Γ y on the right of point q (q = nodes.size() − 1 for the last), recursively
// from the end: Γ⁺_q y = E (Γ⁻_{q+1} (E y)), Γ⁻ = Γ⁺ + c₁ r₁ r₁ᵀ − c₂ r₂ r₂ᵀ.
VectorXcd gamma_right_of(const SectionSolve& s, std::size_t q, const VectorXcd& y) {
  const VectorXcd& e = s.nodes[q].step;
  const VectorXcd ey = e.cwiseProduct(y);
  VectorXcd out;
  if (q + 1 == s.nodes.size()) {
    out = s.gamma_end * ey;
  } else {
    const Node& n = s.nodes[q + 1];
    out = gamma_right_of(s, q + 1, ey);
    out += n.series.c * n.series.r * (n.series.r.transpose() * ey)(0, 0);
    if (n.has_shunt) out -= n.shunt.c * n.shunt.r * (n.shunt.r.transpose() * ey)(0, 0);
  }
  return e.cwiseProduct(out);
}

// The immittance at the end of the section before a step from the start of
// the section after it (the load X = A F⁻¹ A + B), as on perfect walls: with
// P = D_n⁻¹ X D_w, widening Y_n = P Y_w Pᵀ, narrowing Z_w = Pᵀ Z_n P.
template <class Coupling>
MatrixXcd through_step(const Coupling& k, const VectorXcd& s, const VectorXcd& g,
                       const SectionSolve& load) {
  const Eigen::Index r = k.rows();
  const MatrixXcd kt = k.transpose().template cast<Complex>();
  const VectorXcd ag = load.a.cwiseProduct(g);
  MatrixXcd m = ag.asDiagonal() * kt;
  solve_with(load.f, m);
  m = ag.asDiagonal() * m;
  m += g.cwiseProduct(load.b).cwiseProduct(g).asDiagonal() * kt;
  MatrixXd re(r, r), im(r, r);
  re.triangularView<Eigen::Lower>() = k * m.real();
  im.triangularView<Eigen::Lower>() = k * m.imag();
  MatrixXcd w(r, r);
  for (Eigen::Index j = 0; j < r; ++j) {
    for (Eigen::Index i = j; i < r; ++i) {
      w(i, j) = s(i) * s(j) * Complex(re(i, j), im(i, j));
      w(j, i) = w(i, j);
    }
  }
  return w;
}

// (I + Y)⁻¹(I − Y), or (Z + I)⁻¹(Z − I).
MatrixXcd reflection(const MatrixXcd& w, bool admittance) {
  MatrixXcd plus = w;
  plus.diagonal().array() += 1.0;
  MatrixXcd gamma = -w;
  gamma.diagonal().array() += 1.0;
  SymmetricSolver solver;
  factorize(solver, plus);
  solve_with(solver, gamma);
  if (!admittance) gamma = -gamma;
  return gamma;
}

// Γ seen through a series sheet Z = σ V Vᵀ of any rank r (the face) on its
// right: S21 = I − V K Vᵀ, S11 = S22 = V K Vᵀ, K = (2/σ + VᵀV)⁻¹, and with P = ΓV,
// T = VᵀP, M = (K⁻¹ − T)⁻¹, R = I + M T:
//   Γ + [P V] [[M, −R K], [−K Rᵀ, K + K Vᵀ P R K]] [P V]ᵀ,
// r rank-one sheets at once in products of N × r matrices.
void apply_series(const MatrixXcd& v, MatrixXcd& gamma, Complex sigma) {
  const Eigen::Index r = v.cols();
  if (r == 0) return;
  const MatrixXcd p = gamma * v;
  MatrixXcd k_inverse = v.transpose() * v;
  k_inverse.diagonal().array() += 2.0 / sigma;
  const Eigen::PartialPivLU<MatrixXcd> k_lu(k_inverse);
  const MatrixXcd k = k_lu.inverse();
  const MatrixXcd t = v.transpose() * p;
  const MatrixXcd m = (k_inverse - t).partialPivLu().inverse();
  const MatrixXcd rk = (MatrixXcd::Identity(r, r) + m * t) * k;
  MatrixXcd u(v.rows(), 2 * r);
  u << p, v;
  MatrixXcd c(2 * r, 2 * r);
  c.topLeftCorner(r, r) = m;
  c.topRightCorner(r, r) = -rk;
  c.bottomLeftCorner(r, r) = -rk.transpose();
  c.bottomRightCorner(r, r) = k + k * t * rk;
  gamma.triangularView<Eigen::Lower>() += (u * c) * u.transpose();
  gamma.triangularView<Eigen::StrictlyUpper>() = gamma.transpose();
}

// Γ ← E Γ E in place.
void scale(MatrixXcd& gamma, const VectorXcd& e) {
  gamma.array().colwise() *= e.array();
  gamma.array().rowwise() *= e.transpose().array();
}

double series_loss(const MatrixXcd& vectors, const VectorXcd& current, double r_s) {
  if (vectors.cols() == 0) return 0.0;
  return 0.5 * r_s * (vectors.transpose() * current).squaredNorm();
}

}  // namespace

MatrixXd annulus_gram(std::span<const Mode> modes, double a, double b, int count) {
  const int points = annulus_points(modes, a, b, count);
  const GaussRule& rule = gauss_legendre(points);
  MatrixXd samples(count, 2 * points);  // √(weight) e_ρ and √(weight) e_φ at each point
  for (int p = 0; p < points; ++p) {
    const double rho = 0.5 * (a + b) + 0.5 * (b - a) * rule.nodes[static_cast<std::size_t>(p)];
    const double w =
        std::sqrt(0.5 * (b - a) * rule.weights[static_cast<std::size_t>(p)] * rho * kPi);
    for (int k = 0; k < count; ++k) {
      double er = 0.0, ephi = 0.0;
      radial_parts(modes[static_cast<std::size_t>(k)], b, rho, er, ephi);
      samples(k, 2 * p) = w * er;
      samples(k, 2 * p + 1) = w * ephi;
    }
  }
  return samples * samples.transpose();
}

FaceFactors face_factors(const Stack& stack) {
  FaceFactors faces;
  faces.factors.resize(stack.couplings.size());
  faces.grams.resize(stack.couplings.size());
  for (const Junction& jn : stack.junctions) {
    MatrixXd& f = faces.factors[static_cast<std::size_t>(jn.coupling)];
    if (f.size() != 0) continue;
    const double r1 = stack.sections[static_cast<std::size_t>(jn.left)].radius;
    const double r2 = stack.sections[static_cast<std::size_t>(jn.left + 1)].radius;
    const double a = std::min(r1, r2);
    const double b = std::max(r1, r2);
    const int count = stack.truncation.count(b);
    f = pivoted_cholesky(annulus_gram(stack.truncation.modes(), a, b, count), 1e-14);
    faces.grams[static_cast<std::size_t>(jn.coupling)] = f * f.transpose();
  }
  return faces;
}

// Backwards from the matched aperture, each section turns its end immittance
// into its start immittance through the reflection in it: Γ at the end from
// the end immittance (through the end face, an impedance added), the lines and
// sheets to its start, the start face, and then X_start = 2(I ± Γ)⁻¹ − I
// factorized for the step before. The forward pass carries V and I through
// the steps as on perfect walls, and the forward wave through each section
// with the reflection on its right, and sums each sheet's loss.
LossyResponse lossy_te11_response(const Stack& stack, const FaceFactors& faces, double wavenumber,
                                  Complex z_s, const LossyOptions& options) {
  const std::size_t count = stack.sections.size();
  const std::span<const Junction> junctions = stack.junctions;
  const std::span<const Mode> modes = stack.truncation.modes();
  const Complex j(0.0, 1.0);
  const double r_s = z_s.real();
  const bool lossy = z_s != 0.0;

  // Each section's modes on the perfect wall, and its points.
  std::vector<VectorXcd> sqrt_y(count), beta(count);
  std::vector<int> propagating(count, 0);
  std::vector<SectionSolve> solve(count);
  const GaussRule& rule = gauss_legendre(options.points_per_panel);
  const double panel = options.panel_times_k_max / stack.truncation.k_max();
  for (std::size_t m = 0; m < count; ++m) {
    const Section& sec = stack.sections[m];
    const int n = stack.counts[m];
    sqrt_y[m].resize(n);
    beta[m].resize(n);
    VectorXcd g(n), q(n);
    bool any_q = false;
    for (int i = 0; i < n; ++i) {
      const Mode& mode = modes[static_cast<std::size_t>(i)];
      const ModeWave mw = mode_wave(mode, sec.radius, wavenumber);
      sqrt_y[m](i) = mw.sqrt_y;
      beta[m](i) = mw.beta;
      if (mw.propagating) ++propagating[m];
      const WallTerms wt = wall_terms(mode, sec.radius, wavenumber);
      g(i) = wt.g * mw.sqrt_y;  // gᵀ i = (g√y)ᵀ I
      q(i) = wt.q / mw.sqrt_y;  // qᵀ v = (q/√y)ᵀ V
      any_q = any_q || wt.q != 0.0;
    }
    if (!lossy || sec.length == 0.0) continue;
    const int panels = std::max(1, static_cast<int>(std::ceil(sec.length / panel)));
    const double h = sec.length / panels;
    for (int pn = 0; pn < panels; ++pn) {
      for (int k = 0; k < options.points_per_panel; ++k) {
        const double x = rule.nodes[static_cast<std::size_t>(k)];
        const double w = 0.5 * h * rule.weights[static_cast<std::size_t>(k)];
        Node node{};
        node.z = h * (pn + 0.5 * (1.0 + x));
        const double scale = std::sqrt(kPi * sec.radius * w);
        node.series.series = true;
        node.series.u = scale * g;
        node.has_shunt = any_q;
        node.shunt.series = false;
        if (any_q) node.shunt.u = scale * q;
        solve[m].nodes.push_back(std::move(node));
      }
    }
  }
  for (std::size_t m = 0; m < count; ++m) {
    SectionSolve& s = solve[m];
    const double length = stack.sections[m].length;
    const auto propagation = [&](double dz) {
      return VectorXcd((-j * beta[m] * dz).array().exp());
    };
    s.first_step = propagation(s.nodes.empty() ? length : s.nodes.front().z);
    for (std::size_t q = 0; q < s.nodes.size(); ++q) {
      const double next = q + 1 < s.nodes.size() ? s.nodes[q + 1].z : length;
      s.nodes[q].step = propagation(next - s.nodes[q].z);
    }
  }
  // The faces: the wide side's vectors D L at its start or end plane.
  if (lossy) {
    for (const Junction& jn : junctions) {
      const MatrixXd& l = faces.factors[static_cast<std::size_t>(jn.coupling)];
      const std::size_t wide = static_cast<std::size_t>(jn.widening ? jn.left + 1 : jn.left);
      const MatrixXcd vectors = sqrt_y[wide].asDiagonal() * l.cast<Complex>();
      (jn.widening ? solve[wide].start_face_vectors : solve[wide].end_face) = vectors;
      if (!jn.widening) solve[wide].end_gram = &faces.grams[static_cast<std::size_t>(jn.coupling)];
    }
  }

  // Backwards.
  MatrixXcd end;
  for (std::size_t m = count; m-- > 0;) {
    SectionSolve& s = solve[m];
    const Eigen::Index n = sqrt_y[m].size();
    const bool end_admittance = m + 1 == count || junctions[m].widening;
    if (m + 1 == count) end = MatrixXcd::Identity(n, n);  // the matched aperture
    if (s.end_gram != nullptr) {                          // + z_s D A D
      const VectorXcd d = z_s * sqrt_y[m];
      end.array() += (sqrt_y[m] * d.transpose()).array() * s.end_gram->cast<Complex>().array();
    }
    MatrixXcd gamma = reflection(end, end_admittance);
    s.gamma_end = gamma;
    for (std::size_t q = s.nodes.size(); q-- > 0;) {
      scale(gamma, s.nodes[q].step);
      apply_sheet(s.nodes[q].series, gamma, z_s);
      if (s.nodes[q].has_shunt) apply_sheet(s.nodes[q].shunt, gamma, z_s);
    }
    scale(gamma, s.first_step);
    apply_series(s.start_face_vectors, gamma, z_s);
    if (m == 0) {  // the port's reflection
      end = gamma;
      break;
    }
    // The start immittance for the step before: Y = 2(I + Γ)⁻¹ − I, Z = 2(I − Γ)⁻¹ − I.
    const bool start_admittance = junctions[m - 1].widening;
    if (!start_admittance) gamma = -gamma;
    gamma.diagonal().array() += 1.0;
    factorize(s.f, gamma);
    s.a = VectorXcd::Constant(n, std::sqrt(2.0));
    s.b = VectorXcd::Constant(n, -1.0);
    const Junction& jn = junctions[m - 1];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
    end = jn.widening ? through_step(x, sqrt_y[m - 1].cwiseInverse(), sqrt_y[m], s)
                      : through_step(x.transpose(), sqrt_y[m - 1], sqrt_y[m].cwiseInverse(), s);
  }

  LossyResponse r;
  r.section_wall_loss.assign(count, 0.0);
  r.step_face_loss.assign(junctions.size(), 0.0);
  if (options.keep_pieces) {
    r.pieces.resize(count);
    r.face_currents.resize(junctions.size());
  }
  // The port: TE11 incident on the first section's start (no face there).
  VectorXcd forward = VectorXcd::Zero(sqrt_y[0].size());
  forward(options.incident) = 1.0;
  r.reflected = end * forward;
  for (int n = 0; n < propagating[0]; ++n) r.reflected_power += 0.5 * std::norm(r.reflected(n));

  VectorXcd v, i;
  for (std::size_t m = 0; m < count; ++m) {
    const SectionSolve& s = solve[m];
    if (m > 0) {
      // Through the step: V (widening) or I (narrowing) at the section's start,
      // the other from its start immittance; then past the start face.
      const Junction& jn = junctions[m - 1];
      const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
      const VectorXcd u =
          jn.widening
              ? VectorXcd(sqrt_y[m].cwiseProduct(x.transpose() *
                                                 sqrt_y[m - 1].cwiseInverse().cwiseProduct(v)))
              : VectorXcd(sqrt_y[m].cwiseInverse().cwiseProduct(x * sqrt_y[m - 1].cwiseProduct(i)));
      VectorXcd q = s.a.cwiseProduct(u);
      s.f.solve_in_place(q.data());
      const VectorXcd dual = s.a.cwiseProduct(q) + s.b.cwiseProduct(u);
      VectorXcd v_start = jn.widening ? u : dual;
      const VectorXcd& i_start = jn.widening ? dual : u;
      if (s.start_face_vectors.cols() > 0) {
        const double loss = series_loss(s.start_face_vectors, i_start, r_s);
        r.step_face_loss[m - 1] += loss;
        v_start -= z_s * s.start_face_vectors * (s.start_face_vectors.transpose() * i_start);
        if (options.keep_pieces) r.face_currents[m - 1] = i_start;
      }
      forward = 0.5 * (v_start + i_start);
    }
    // Along the section: the lines, and at each point its shunt then its series sheet.
    double at = 0.0;
    double wall = 0.0;
    const VectorXcd* step = &s.first_step;
    for (std::size_t q = 0; q < s.nodes.size(); ++q) {
      const Node& node = s.nodes[q];
      const VectorXcd arriving = step->cwiseProduct(forward);
      if (options.keep_pieces) {
        // The backward wave at the point's left: Γ⁻ applied to the arriving forward wave.
        VectorXcd back = gamma_right_of(s, q, arriving);
        back += node.series.c * node.series.r * (node.series.r.transpose() * arriving)(0, 0);
        if (node.has_shunt) {
          back -= node.shunt.c * node.shunt.r * (node.shunt.r.transpose() * arriving)(0, 0);
        }
        r.pieces[m].push_back({node.z - at, forward, back});
      }
      VectorXcd mid = arriving;
      if (node.has_shunt) {  // the shunt sheet, with Γᵐ = Γ⁺ + c₁ r₁ r₁ᵀ on its right
        const Sheet& sh = node.shunt;
        const VectorXcd a = mid - sh.kappa * sh.u * (sh.u.transpose() * mid)(0, 0);
        VectorXcd ga = gamma_right_of(s, q, a);
        ga += node.series.c * node.series.r * (node.series.r.transpose() * a)(0, 0);
        const Complex sc = (sh.u.transpose() * ga)(0, 0) / (1.0 + sh.kappa * sh.t);
        mid = a - sh.kappa * sc * sh.u;
        const VectorXcd volts = mid + ga - sh.kappa * sc * sh.p;
        wall += 0.5 * r_s * std::norm((sh.u.transpose() * volts)(0, 0));
      }
      const Sheet& se = node.series;
      const VectorXcd a = mid - se.kappa * se.u * (se.u.transpose() * mid)(0, 0);
      const VectorXcd ga = gamma_right_of(s, q, a);
      const Complex sc = (se.u.transpose() * ga)(0, 0) / (1.0 - se.kappa * se.t);
      forward = a + se.kappa * sc * se.u;
      const VectorXcd amps = forward - (ga + se.kappa * sc * se.p);
      wall += 0.5 * r_s * std::norm((se.u.transpose() * amps)(0, 0));
      at = node.z;
      step = &node.step;
    }
    const VectorXcd piece_start = forward;
    forward = step->cwiseProduct(forward);
    const VectorXcd backward = s.gamma_end * forward;
    if (options.keep_pieces) {
      r.pieces[m].push_back({stack.sections[m].length - at, piece_start, backward});
    }
    r.section_wall_loss[m] = wall;
    r.wall_loss += wall;
    v = forward + backward;
    i = forward - backward;
    if (s.end_face.cols() > 0) {  // past the end face to the junction plane
      r.step_face_loss[m] += series_loss(s.end_face, i, r_s);
      v -= z_s * s.end_face * (s.end_face.transpose() * i);
      if (options.keep_pieces) r.face_currents[m] = i;
    }
  }
  r.aperture = v;
  for (int n = 0; n < propagating[count - 1]; ++n) r.aperture_power += 0.5 * std::norm(v(n));
  for (const double loss : r.step_face_loss) r.face_loss += loss;
  return r;
}

double piece_wall_loss(std::span<const Mode> modes, double radius, double wavenumber,
                       const LossyResponse::Piece& piece, Complex z_s) {
  const Eigen::Index n = piece.forward.size();
  const double l = piece.length;
  const Complex j(0.0, 1.0);
  // i_n(z) = √y (w⁺ e_n − w⁻ f_n), v_n(z) = (w⁺ e_n + w⁻ f_n)/√y, e_n = e^{−jβz},
  // f_n = e^{−jβ(ℓ−z)}; H_φ ∝ Σ g i, H_z ∝ Σ q v.
  VectorXcd ai(n), bi(n), av(n), bv(n), beta(n), decay(n);
  for (Eigen::Index k = 0; k < n; ++k) {
    const Mode& mode = modes[static_cast<std::size_t>(k)];
    const ModeWave mw = mode_wave(mode, radius, wavenumber);
    const WallTerms wt = wall_terms(mode, radius, wavenumber);
    beta(k) = mw.beta;
    decay(k) = std::exp(-j * mw.beta * l);
    ai(k) = wt.g * mw.sqrt_y * piece.forward(k);
    bi(k) = -wt.g * mw.sqrt_y * piece.backward(k);
    av(k) = wt.q / mw.sqrt_y * piece.forward(k);
    bv(k) = wt.q / mw.sqrt_y * piece.backward(k);
  }
  double total = 0.0;
  for (Eigen::Index a = 0; a < n; ++a) {
    for (Eigen::Index b = 0; b < n; ++b) {
      const Complex ga = beta(a);
      const Complex gb = beta(b);
      const Complex same = l * phi(j * (ga - std::conj(gb)) * l);  // ∫ e_a e_b*
      const Complex ef = std::conj(decay(b)) * l * phi(j * (ga + std::conj(gb)) * l);  // ∫ e_a f_b*
      const Complex fe = decay(a) * l * std::conj(phi(j * (gb + std::conj(ga)) * l));  // ∫ f_a e_b*
      const Complex hi = (ai(a) * std::conj(ai(b)) + bi(a) * std::conj(bi(b))) * same +
                         ai(a) * std::conj(bi(b)) * ef + bi(a) * std::conj(ai(b)) * fe;
      const Complex hv = (av(a) * std::conj(av(b)) + bv(a) * std::conj(bv(b))) * same +
                         av(a) * std::conj(bv(b)) * ef + bv(a) * std::conj(av(b)) * fe;
      total += (hi + hv).real();
    }
  }
  return 0.5 * z_s.real() * kPi * radius * total;
}

double annulus_face_loss(std::span<const Mode> modes, double a, double b, const VectorXcd& current,
                         const VectorXcd& sqrt_y, Complex z_s) {
  const Eigen::Index n = current.size();
  // Twice the points of the solve's own Gram matrix, and H_t from the modal
  // sums at each (|h_t|² = |e_t|², ∮ sin² = ∮ cos² = π).
  const int points = 2 * annulus_points(modes, a, b, static_cast<int>(n));
  const GaussRule& rule = gauss_legendre(points);
  const VectorXcd i = current.cwiseProduct(sqrt_y);
  double total = 0.0;
  for (int p = 0; p < points; ++p) {
    const double rho = 0.5 * (a + b) + 0.5 * (b - a) * rule.nodes[static_cast<std::size_t>(p)];
    const double w = 0.5 * (b - a) * rule.weights[static_cast<std::size_t>(p)] * rho * kPi;
    Complex er = 0.0, ephi = 0.0;
    for (Eigen::Index k = 0; k < n; ++k) {
      double r1 = 0.0, r2 = 0.0;
      radial_parts(modes[static_cast<std::size_t>(k)], b, rho, r1, r2);
      er += i(k) * r1;
      ephi += i(k) * r2;
    }
    total += w * (std::norm(er) + std::norm(ephi));
  }
  return 0.5 * z_s.real() * total;
}

}  // namespace welkap::modematch
