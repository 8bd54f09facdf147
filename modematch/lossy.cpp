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

// a b by its formula: every value here is finite, where the library's product
// would only add its recovery of infinities (and keep the loops from vectorising).
inline Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The same L Lᵀ by the fewest columns: L V for the eigenvectors V of Lᵀ L whose
// eigenvalues (those of L Lᵀ) exceed the floor, largest first. The pivoted
// Cholesky stops on the remaining diagonal, which keeps more than this.
MatrixXd fewest_columns(const MatrixXd& l, double floor) {
  if (l.cols() == 0) return l;
  const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(l.transpose() * l);
  Eigen::Index keep = 0;
  while (keep < l.cols() && eigen.eigenvalues()(l.cols() - 1 - keep) > floor) ++keep;
  return l * eigen.eigenvectors().rightCols(keep).rowwise().reverse();
}

// e^{−jβd} for β real (above cutoff) or −jα (below).
Complex propagate(Complex beta, double d) {
  if (beta.real() == 0.0) return std::exp(beta.imag() * d);
  return std::exp(Complex(beta.imag() * d, -beta.real() * d));
}

// ---------------------------------------------------------------------------
// The reflection route: Γ explicit in the section, each sheet a rank-one update
// of it. Taken where the line transform does not hold.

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

// The wall's points in a section on the reflection route: the sheets at each.
struct Node {
  double z;
  Sheet series, shunt;
  bool has_shunt;
  VectorXcd step;  // e^{−jβ Δz} to the next point (or the section's end)
};

// ---------------------------------------------------------------------------
// The line-transform route. In a section whose end immittance W is dual to the
// start immittance the step before needs, write x for the quantity the step
// fixes at the start (V after a widening step, I after a narrowing one) and y
// for the other: dx/dz = −jβ y, dy/dz = −jβ x, and x = W y at the end. On the
// perfect wall the line is the hybrid pair y_s = t x_s + c y_e, x_e = c x_s − t y_e,
// c = sec θ, t = j tan θ (sech, tanh below cutoff), so that y_s = X0 x_s with
// X0 = t + c F⁻¹ c, F = W + t: one factorization, as on perfect walls.
//
// Each sheet k (√z_s folded into its vector u_k) is a source in that line: a
// jump of x by −u_k ξ_k (a series sheet where x = V, a shunt one where x = I),
// observed through o_k = u_kᵀ y, or a jump of y observed through u_kᵀ x, with
// ξ_k = o_k. Per mode, with the line's own terminations x(0) = 0, y(ℓ) = 0, a
// source at z sends its waves to both ends and its response everywhere is
// closed form in e = e^{−jβz}, f = e^{−jβ(ℓ−z)} and D = 1 + E², E = ef (bounded
// where the line transform is safe, |cos θ| >= 0.3): the start and end pick up
// Ĥ_s ξ and Ĥ_e ξ, each sheet u_kᵀ of the others' fields, S Ĝ ξ (S the signs
// below, Ĝ symmetric). Closing the end with W,
//   [F, −Ĥ_e; −Ĥ_eᵀ, S − Ĝ] [y_e; ξ] = [c x_s; Ĥ_sᵀ x_s],
// and so y_s = (X0 + Û K⁻¹ Ûᵀ) x_s with Û = Ĥ_s + c F⁻¹ Ĥ_e and
// K = S − Ĝ − Ĥ_eᵀ F⁻¹ Ĥ_e (p × p): the section's p sheets (its wall's and its
// start face's) are a rank-p update of the perfect wall's start immittance,
// exactly. A sheet dissipates (Re z_s/|z_s|)|ξ_k|²/2.
//
// The per-mode fields of a unit source ξ = 1 at a point (e, f):
//   x jump: waves A = −u(1 + e²)/(2D) to its right, B = u(1 − f²)/(2D) to its left,
//           Ĥ_s = −u e(1 − f²)/D, Ĥ_e = −u f(1 + e²)/D, sign −1;
//   y jump: A = −u(1 − e²)/(2D), B = −u(1 + f²)/(2D),
//           Ĥ_s = u e(1 + f²)/D, Ĥ_e = −u f(1 − e²)/D, sign +1;
// to its right x = A(e(z′ − z) + f′f), y = A(e(z′ − z) − f′f), which gives,
// for a sheet k at or after sheet j (the shunt sheet first where two share a
// point), Ĝ_kj = s_k Σ u_k e_k A_j/e_j + Σ u_k f_k A_j f_j.

struct Column {
  int point;    // index of its point in the section
  bool x_jump;  // a jump of x observed through y, else of y observed through x
  bool face;    // a column of the start face, else of the wall
};

// A section solved backwards, by either route.
struct SectionSolve {
  bool fast = false;
  int n = 0;
  // What the section's start presents to the step before it:
  //   X = A F⁻¹ A + B + Û K⁻¹ Ûᵀ,
  // F dense (f) or diagonal (f_inverse: the aperture's section on the line route).
  bool diagonal = false;
  SymmetricSolver f;
  std::vector<Complex> a, b, f_inverse;  // f_inverse: 1/F where F is diagonal
  int p = 0;                             // columns of Û (0: none)
  PlanarMatrix uhat;                     // Û, n × p
  SymmetricSolver k;                     // K
  // The line route.
  bool x_is_voltage = true;
  std::vector<Complex> c, t;
  std::vector<double> points;     // the sheets' positions, increasing
  std::vector<Complex> e, f_end;  // per point, n each: e^{−jβz}, e^{−jβ(ℓ − z)}
  std::vector<Column> columns;
  PlanarMatrix u, hs, he, ze;    // n × p: vectors, Ĥ_s, Ĥ_e, F⁻¹ Ĥ_e
  PlanarMatrix g_left, g_right;  // the factors of Ĝ, 2n × p
  // The reflection route.
  MatrixXcd gamma_end;
  std::vector<Node> nodes;       // increasing z
  VectorXcd first_step;          // e^{−jβ z₁} (to the section's end when it has no points)
  MatrixXcd start_face_vectors;  // D L at the start, or empty
  // Both: D L at the end face (the wide side of a narrowing step), or empty.
  MatrixXcd end_face;
};

// Storage kept from one frequency to the next (one per thread).
struct Storage {
  std::vector<SectionSolve> sections;
  PlanarMatrix end;     // the end immittance of the section being solved (lower triangle)
  PlanarMatrix rhs;     // the step's right-hand sides and Ĥ_e, then M
  PlanarMatrix scaled;  // G Û
  PlanarMatrix tilde;   // Ũ = S K G Û, r × p
  PlanarMatrix n_rhs;   // K⁻¹ Ũᵀ, p × r
  PlanarMatrix g_sum;   // Ĝ + Ĥ_eᵀ F⁻¹ Ĥ_e, p × p
  std::vector<double> s_re, s_im;
  std::vector<Complex> ag, gbg;  // the step's diagonal scalings
};

Storage& storage() {
#if defined(__wasm__)
  static Storage s;  // one thread, and no thread-local destructors
#else
  thread_local Storage s;
#endif
  return s;
}

ComplexView transposed(const PlanarMatrix& m) {
  return {m.re(), m.im(), m.stride(), 1};
}

// Factorizes the lower triangle filled by fill: LDLᵀ, or LU with partial pivoting.
template <class Fill>
void factorize_filled(SymmetricSolver& solver, int n, Fill&& fill) {
  fill(solver.matrix(n));
  if (solver.factorize_symmetric()) return;
  fill(solver.matrix(n));
  solver.factorize_pivoted();
}

// The end immittance of the section before a step from the load at the start
// of the section after it, as on perfect walls: with P = D_n⁻¹ X D_w,
//   widening  Y_n = P Y_w Pᵀ = S K G X G Kᵀ S,  K = X,  S = D_n⁻¹, G = D_w;
//   narrowing Z_w = Pᵀ Z_n P = S K G X G Kᵀ S,  K = Xᵀ, S = D_w,  G = D_n⁻¹,
// into w (r × r, its lower triangle). With the load on the line route its
// sheets' F⁻¹ Ĥ_e is solved with the step's right-hand sides, K factorized and
// the rank-p part S K G Û K⁻¹ Ûᵀ G Kᵀ S added.
void through_step(RealView kc, int r, const std::vector<Complex>& s, const std::vector<Complex>& g,
                  SectionSolve& load, Storage& ws, PlanarMatrix& w) {
  const int n = load.n;
  const int p = load.fast ? load.p : 0;
  const int extra = load.diagonal ? 0 : p;
  PlanarMatrix& m = ws.rhs;
  m.resize(n, r + extra);
  double* mr = m.re();
  double* mi = m.im();
  const std::ptrdiff_t lm = m.stride();
  // Kᵀ(i, j) = K(j, i), its column j read down i.
  const auto column = [&](int j) { return kc.data + j * kc.row_step; };
  std::vector<Complex>& ag = ws.ag;
  std::vector<Complex>& gbg = ws.gbg;
  ag.resize(static_cast<std::size_t>(n));
  gbg.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (load.diagonal) {  // X0 diagonal: g (a²/F + b) g, no solve
      ag[u] = g[u] * (load.a[u] * load.a[u] * load.f_inverse[u] + load.b[u]) * g[u];
    } else {
      ag[u] = load.a[u] * g[u];
      gbg[u] = g[u] * load.b[u] * g[u];
    }
  }
  for (int j = 0; j < r; ++j) {
    const double* kj = column(j);
    for (int i = 0; i < n; ++i) {
      const double x = kj[i * kc.col_step];
      const auto u = static_cast<std::size_t>(i);
      mr[i + j * lm] = ag[u].real() * x;
      mi[i + j * lm] = ag[u].imag() * x;
    }
  }
  if (load.diagonal) {  // F⁻¹ Ĥ_e elementwise
    for (int j = 0; j < p; ++j) {
      for (int i = 0; i < n; ++i) {
        load.ze.set(i, j, times(load.he.at(i, j), load.f_inverse[static_cast<std::size_t>(i)]));
      }
    }
  } else {
    for (int j = 0; j < extra; ++j) {
      const double* hr = load.he.re() + j * load.he.stride();
      const double* hi = load.he.im() + j * load.he.stride();
      std::copy_n(hr, n, mr + (r + j) * lm);
      std::copy_n(hi, n, mi + (r + j) * lm);
    }
    load.f.solve_in_place(m);
    for (int j = 0; j < r; ++j) {
      const double* kj = column(j);
      for (int i = 0; i < n; ++i) {
        const double x = kj[i * kc.col_step];
        const auto u = static_cast<std::size_t>(i);
        const double yr = mr[i + j * lm], yi = mi[i + j * lm];
        mr[i + j * lm] = (ag[u].real() * yr - ag[u].imag() * yi) + gbg[u].real() * x;
        mi[i + j * lm] = (ag[u].real() * yi + ag[u].imag() * yr) + gbg[u].imag() * x;
      }
    }
    for (int j = 0; j < extra; ++j) {
      std::copy_n(mr + (r + j) * lm, n, load.ze.re() + j * load.ze.stride());
      std::copy_n(mi + (r + j) * lm, n, load.ze.im() + j * load.ze.stride());
    }
  }
  ws.s_re.resize(static_cast<std::size_t>(r));
  ws.s_im.resize(static_cast<std::size_t>(r));
  for (std::size_t i = 0; i < static_cast<std::size_t>(r); ++i) {
    ws.s_re[i] = s[i].real();
    ws.s_im[i] = s[i].imag();
  }
  w.resize(r, r);
  scaled_product_lower(r, n, kc, view(m), ws.s_re.data(), ws.s_im.data(), w);
  if (p == 0) return;

  // The sheets: Û = Ĥ_s + c F⁻¹ Ĥ_e, K = S − Ĝ − Ĥ_eᵀ F⁻¹ Ĥ_e.
  load.uhat.resize(n, p);
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      load.uhat.set(
          i, j, load.hs.at(i, j) + times(load.c[static_cast<std::size_t>(i)], load.ze.at(i, j)));
    }
  }
  PlanarMatrix& sum = ws.g_sum;
  sum.resize(p, p);
  std::fill_n(sum.re(), static_cast<std::size_t>(sum.stride()) * static_cast<std::size_t>(p), 0.0);
  std::fill_n(sum.im(), static_cast<std::size_t>(sum.stride()) * static_cast<std::size_t>(p), 0.0);
  add_product_lower(p, 2 * n, transposed(load.g_left), view(load.g_right), sum);
  add_product_lower(p, n, transposed(load.he), view(load.ze), sum);
  factorize_filled(load.k, p, [&](PlanarMatrix& k) {
    for (int j = 0; j < p; ++j) {
      const double sign = load.columns[static_cast<std::size_t>(j)].x_jump ? -1.0 : 1.0;
      for (int i = j; i < p; ++i) k.set(i, j, (i == j ? sign : 0.0) - sum.at(i, j));
    }
  });
  // Ũ = S K G Û (r × p), then w += Ũ K⁻¹ Ũᵀ.
  PlanarMatrix& gu = ws.scaled;
  gu.resize(n, p);
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i)
      gu.set(i, j, times(g[static_cast<std::size_t>(i)], load.uhat.at(i, j)));
  }
  PlanarMatrix& tilde = ws.tilde;
  tilde.resize(r, p);
  product(r, p, n, kc, view(gu), tilde);
  PlanarMatrix& nr = ws.n_rhs;
  nr.resize(p, r);
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < r; ++i) {
      const Complex z = times(s[static_cast<std::size_t>(i)], tilde.at(i, j));
      tilde.set(i, j, z);
      nr.set(j, i, z);
    }
  }
  load.k.solve_in_place(nr);
  add_product_lower(r, p, view(tilde), view(nr), w);
}

// The line route's sheets in a section: its points, their per-mode waves, the
// columns (the start face's at z = 0, then each wall point's shunt and series
// sheet) and Ĥ_s, Ĥ_e and the factors of Ĝ. False where the route does not
// hold: a propagating mode within about 0.3 of a quarter wave (|1 + E²| < 0.6),
// or a section so long that E underflows.
struct WallPoints {
  int panels = 0;
  double h = 0.0;
  const GaussRule* rule = nullptr;
  int per_panel = 0;
  int count() const { return panels * per_panel; }
};

bool build_line(SectionSolve& s, const VectorXcd& beta, const VectorXcd& sqrt_y, const VectorXcd& g,
                const VectorXcd& q, bool any_q, double radius, double length,
                const WallPoints& wall, const MatrixXd* start_face, Complex z_s, bool lossy) {
  const int n = s.n;
  const auto un = static_cast<std::size_t>(n);
  const int q_points = lossy ? wall.count() : 0;
  const int face_rank = lossy && start_face != nullptr ? static_cast<int>(start_face->cols()) : 0;
  const int per_point = any_q ? 2 : 1;
  const int p = face_rank + per_point * q_points;
  const int points = q_points + (face_rank > 0 ? 1 : 0);

  // The gaps between the points (start, within each panel, between panels, end)
  // and the waves over them, e^{−jβ gap}: the rule is symmetric, so each distinct
  // gap once.
  s.points.clear();
  s.e.assign(un * static_cast<std::size_t>(points), Complex());
  s.f_end.assign(un * static_cast<std::size_t>(points), Complex());
  s.c.resize(un);
  s.t.resize(un);
  std::vector<double> gaps;  // gaps[i]: before wall point i; gaps[q_points] the end
  if (q_points > 0) {
    const std::vector<double>& x = wall.rule->nodes;
    const int pp = wall.per_panel;
    for (int pn = 0; pn < wall.panels; ++pn) {
      for (int i = 0; i < pp; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (i > 0) {
          gaps.push_back(0.5 * wall.h * (x[k] - x[k - 1]));
        } else {
          gaps.push_back(0.5 * wall.h * (1.0 + x[0]) * (pn == 0 ? 1.0 : 2.0));
        }
      }
    }
    gaps.push_back(0.5 * wall.h * (1.0 + x[0]));
  }
  std::vector<Complex> steps(gaps.size()), denominator(un), inverse_total(un);  // 1/D, 1/E
  const int first_wall = face_rank > 0 ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const Complex b = beta(i);
    Complex total;
    if (q_points > 0) {
      const int pp = wall.per_panel;
      const Complex edge = propagate(b, gaps[0]);
      const Complex between = edge * edge;
      for (int j = 0; j < pp; ++j) {
        // Within the panel, gap j and gap pp − j are equal.
        steps[static_cast<std::size_t>(j)] =
            j == 0 ? edge
                   : (2 * j <= pp ? propagate(b, gaps[static_cast<std::size_t>(j)])
                                  : steps[static_cast<std::size_t>(pp - j)]);
      }
      for (int pn = 1; pn < wall.panels; ++pn) {
        for (int j = 0; j < pp; ++j) {
          steps[static_cast<std::size_t>(pn * pp + j)] =
              j == 0 ? between : steps[static_cast<std::size_t>(j)];
        }
      }
      steps.back() = edge;
      // e at each wall point from the start, f from the end.
      Complex at = 1.0;
      for (int j = 0; j < q_points; ++j) {
        at *= steps[static_cast<std::size_t>(j)];
        s.e[static_cast<std::size_t>(first_wall + j) * un + k] = at;
      }
      total = at * steps.back();
      Complex back = 1.0;
      for (int j = q_points; j-- > 0;) {
        back *= steps[static_cast<std::size_t>(j + 1)];
        s.f_end[static_cast<std::size_t>(first_wall + j) * un + k] = back;
      }
    } else {
      total = propagate(b, length);
    }
    if (face_rank > 0) {
      s.e[k] = 1.0;
      s.f_end[k] = total;
    }
    const Complex e2 = total * total;
    const Complex d = 1.0 + e2;
    if (!(std::abs(d) >= 0.6)) return false;
    // Ĝ's factor A/e must not overflow (a section many decay lengths long).
    if (p > 0 && !(std::abs(total) > 1e-200)) return false;
    const Complex inverse_d = 1.0 / d;
    denominator[k] = inverse_d;
    inverse_total[k] = 1.0 / total;
    s.t[k] = times(1.0 - e2, inverse_d);
    s.c[k] = times(2.0 * total, inverse_d);
  }
  if (face_rank > 0) s.points.push_back(0.0);
  {
    double z = 0.0;
    for (int j = 0; j < q_points; ++j) {
      z += gaps[static_cast<std::size_t>(j)];
      s.points.push_back(z);
    }
  }

  // The columns and their vectors (√z_s in each).
  s.p = p;
  s.columns.clear();
  s.u.resize(n, p);
  const Complex root = std::sqrt(z_s);
  for (int j = 0; j < face_rank; ++j) {
    s.columns.push_back({0, true, true});
    for (int i = 0; i < n; ++i) {
      s.u.set(i, j, root * sqrt_y(i) * (*start_face)(i, j));
    }
  }
  for (int j = 0; j < q_points; ++j) {
    const auto node = static_cast<std::size_t>(j % wall.per_panel);
    const double w = 0.5 * wall.h * wall.rule->weights[node];
    const Complex scale = root * std::sqrt(kPi * radius * w);
    const int point = first_wall + j;
    if (any_q) {  // the shunt sheet, on the point's left
      const int col = static_cast<int>(s.columns.size());
      s.columns.push_back({point, !s.x_is_voltage, false});
      for (int i = 0; i < n; ++i) s.u.set(i, col, scale * q(i));
    }
    const int col = static_cast<int>(s.columns.size());
    s.columns.push_back({point, s.x_is_voltage, false});
    for (int i = 0; i < n; ++i) s.u.set(i, col, scale * g(i));
  }

  // Ĥ_s, Ĥ_e and Ĝ's factors [s u e, u f] and [A/e; A f].
  s.hs.resize(n, p);
  s.he.resize(n, p);
  s.ze.resize(n, p);
  s.g_left.resize(2 * n, p);
  s.g_right.resize(2 * n, p);
  // 1/e = f/E at each point, once (the columns share them).
  std::vector<Complex> inverse_e(s.e.size());
  for (std::size_t k = 0; k < inverse_e.size(); ++k) {
    inverse_e[k] = times(s.f_end[k], inverse_total[k % un]);
  }
  for (int j = 0; j < p; ++j) {
    const Column& col = s.columns[static_cast<std::size_t>(j)];
    const std::size_t at = static_cast<std::size_t>(col.point) * un;
    const double sign = col.x_jump ? 1.0 : -1.0;
    const auto offset = static_cast<std::ptrdiff_t>(j) * s.u.stride();
    const double* ur = s.u.re() + offset;
    const double* ui = s.u.im() + offset;
    double* hs_r = s.hs.re() + static_cast<std::ptrdiff_t>(j) * s.hs.stride();
    double* hs_i = s.hs.im() + static_cast<std::ptrdiff_t>(j) * s.hs.stride();
    double* he_r = s.he.re() + static_cast<std::ptrdiff_t>(j) * s.he.stride();
    double* he_i = s.he.im() + static_cast<std::ptrdiff_t>(j) * s.he.stride();
    double* gl_r = s.g_left.re() + static_cast<std::ptrdiff_t>(j) * s.g_left.stride();
    double* gl_i = s.g_left.im() + static_cast<std::ptrdiff_t>(j) * s.g_left.stride();
    double* gr_r = s.g_right.re() + static_cast<std::ptrdiff_t>(j) * s.g_right.stride();
    double* gr_i = s.g_right.im() + static_cast<std::ptrdiff_t>(j) * s.g_right.stride();
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const Complex uk(ur[i], ui[i]);
      const Complex e = s.e[at + k], f = s.f_end[at + k];
      const Complex ud = times(uk, denominator[k]);  // u/D
      const Complex e2 = times(e, e), f2 = times(f, f);
      // x jump: Ĥ_s = −(u/D) e(1 − f²), Ĥ_e = −(u/D) f(1 + e²), A = −(u/D)(1 + e²)/2;
      // y jump: Ĥ_s = (u/D) e(1 + f²), Ĥ_e = −(u/D) f(1 − e²), A = −(u/D)(1 − e²)/2.
      const Complex hs = -sign * times(times(ud, e), 1.0 - sign * f2);
      const Complex he = -times(times(ud, f), 1.0 + sign * e2);
      const Complex a = -0.5 * times(ud, 1.0 + sign * e2);
      const Complex left = -sign * times(uk, e);
      const Complex right_e = times(a, inverse_e[at + k]);
      const Complex right_f = times(a, f);
      const Complex uf = times(uk, f);
      hs_r[i] = hs.real();
      hs_i[i] = hs.imag();
      he_r[i] = he.real();
      he_i[i] = he.imag();
      gl_r[i] = left.real();
      gl_i[i] = left.imag();
      gl_r[n + i] = uf.real();
      gl_i[n + i] = uf.imag();
      gr_r[i] = right_e.real();
      gr_i[i] = right_e.imag();
      gr_r[n + i] = right_f.real();
      gr_i[n + i] = right_f.imag();
    }
  }
  return true;
}

// y ← F⁻¹ y for the load's F.
void solve_f(const SectionSolve& s, std::vector<Complex>& y) {
  if (s.diagonal) {
    for (std::size_t i = 0; i < y.size(); ++i) y[i] *= s.f_inverse[i];
  } else {
    s.f.solve_in_place(y.data());
  }
}

double series_loss(const MatrixXcd& vectors, const VectorXcd& current, double r_s) {
  if (vectors.cols() == 0) return 0.0;
  return 0.5 * r_s * (vectors.transpose() * current).squaredNorm();
}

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

// A⁻¹ for a complex-symmetric A, by the planar kernels.
MatrixXcd symmetric_inverse(const MatrixXcd& a) {
  SymmetricSolver solver;
  factorize(solver, a);
  MatrixXcd inverse = MatrixXcd::Identity(a.rows(), a.cols());
  solve_with(solver, inverse);
  return inverse;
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
  const MatrixXcd k = symmetric_inverse(k_inverse);
  const MatrixXcd t = v.transpose() * p;
  const MatrixXcd m = symmetric_inverse(k_inverse - t);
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

// The reflection route backwards through a section from its end immittance:
// Γ at its end, the lines and sheets to its start, the start face, and (unless
// it is the input's) the start immittance 2(I ± Γ)⁻¹ − I factorized. Returns Γ
// at the start.
MatrixXcd reflection_backwards(SectionSolve& s, const MatrixXcd& end, bool end_admittance,
                               bool start_admittance, bool input, Complex z_s) {
  MatrixXcd gamma = reflection(end, end_admittance);
  s.gamma_end = gamma;
  for (std::size_t q = s.nodes.size(); q-- > 0;) {
    scale(gamma, s.nodes[q].step);
    apply_sheet(s.nodes[q].series, gamma, z_s);
    if (s.nodes[q].has_shunt) apply_sheet(s.nodes[q].shunt, gamma, z_s);
  }
  scale(gamma, s.first_step);
  apply_series(s.start_face_vectors, gamma, z_s);
  if (input) return gamma;
  // Y = 2(I + Γ)⁻¹ − I, Z = 2(I − Γ)⁻¹ − I.
  MatrixXcd plus = start_admittance ? gamma : MatrixXcd(-gamma);
  plus.diagonal().array() += 1.0;
  factorize(s.f, plus);
  s.diagonal = false;
  s.a.assign(static_cast<std::size_t>(s.n), std::sqrt(2.0));
  s.b.assign(static_cast<std::size_t>(s.n), -1.0);
  s.p = 0;
  return gamma;
}

// The waves c± = (V ± I)/2 between the points of a section on the line route
// (forward at the start of each piece, backward at its end), for independent
// integrals: c⁺ from the start and c⁻ from the end, each across each point's
// sheets (a jump of x or y by −u ξ moves c⁺ by −u ξ/2 and c⁻ by ∓u ξ/2).
void keep_line_pieces(const SectionSolve& s, const VectorXcd& x_start,
                      const std::vector<Complex>& y_end, const std::vector<Complex>& x_end,
                      const std::vector<Complex>& xi, double length, bool face, std::size_t m,
                      LossyResponse& r) {
  const int n = s.n;
  const auto un = static_cast<std::size_t>(n);
  VectorXcd y_start(n);
  for (int q = 0; q < n; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    Complex hy = 0.0;
    for (int k = 0; k < s.p; ++k) hy += s.hs.at(q, k) * xi[static_cast<std::size_t>(k)];
    y_start(q) = s.t[uq] * x_start(q) + s.c[uq] * y_end[uq] + hy;
  }
  if (face) r.face_currents[m - 1] = y_start;  // x = V there: y is the current
  const std::size_t points = s.points.size();
  std::vector<VectorXcd> plus_jump(points, VectorXcd::Zero(n)),
      minus_jump(points, VectorXcd::Zero(n));
  for (int k = 0; k < s.p; ++k) {
    const Column& col = s.columns[static_cast<std::size_t>(k)];
    const double sign = col.x_jump == s.x_is_voltage ? 1.0 : -1.0;  // c⁻ = ±(x − y)/2
    const auto pt = static_cast<std::size_t>(col.point);
    for (int q = 0; q < n; ++q) {
      const Complex a = s.u.at(q, k) * xi[static_cast<std::size_t>(k)];
      plus_jump[pt](q) -= 0.5 * a;
      minus_jump[pt](q) -= 0.5 * sign * a;
    }
  }
  const auto wave = [&](const std::vector<Complex>& table, std::size_t pt) {
    VectorXcd w(n);
    for (int q = 0; q < n; ++q) w(q) = table[pt * un + static_cast<std::size_t>(q)];
    return w;
  };
  // e^{−jβ(z_b − z_a)} from the waves from the start.
  const auto gap = [&](std::size_t a, std::size_t b) {
    return VectorXcd(wave(s.e, b).cwiseQuotient(wave(s.e, a)));
  };
  VectorXcd minus_end(n);
  for (int q = 0; q < n; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    minus_end(q) = 0.5 * (s.x_is_voltage ? x_end[uq] - y_end[uq] : y_end[uq] - x_end[uq]);
  }
  std::vector<VectorXcd> left_minus(points);
  VectorXcd minus = minus_end;
  for (std::size_t pt = points; pt-- > 0;) {
    minus = (pt + 1 < points ? gap(pt, pt + 1) : wave(s.f_end, pt)).cwiseProduct(minus);
    minus -= minus_jump[pt];
    left_minus[pt] = minus;
  }
  VectorXcd plus = 0.5 * (x_start + y_start);
  double at = 0.0;
  for (std::size_t pt = 0; pt < points; ++pt) {
    if (!(face && pt == 0)) {
      r.pieces[m].push_back({s.points[pt] - at, plus, left_minus[pt]});
      plus = (pt == 0 ? wave(s.e, 0) : gap(pt - 1, pt)).cwiseProduct(plus);
    }
    plus += plus_jump[pt];
    at = s.points[pt];
  }
  r.pieces[m].push_back({length - at, plus, minus_end});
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
    const MatrixXd gram = annulus_gram(stack.truncation.modes(), a, b, count);
    f = fewest_columns(pivoted_cholesky(gram, 1e-14), 1e-14 * gram.trace());
    faces.grams[static_cast<std::size_t>(jn.coupling)] = f * f.transpose();
  }
  return faces;
}

// Backwards from the matched aperture, each section turns its end immittance
// into its start immittance (by the line route where it holds, else by the
// reflection route), and each step the start of the section after it into the
// end of the section before it; the input section's reflection is the port's.
// The forward pass carries V and I through the steps as on perfect walls and
// through each section by its route, and sums each sheet's loss.
LossyResponse lossy_te11_response(const Stack& stack, const FaceFactors& faces, double wavenumber,
                                  Complex z_s, const LossyOptions& options) {
  const std::size_t count = stack.sections.size();
  const std::span<const Junction> junctions = stack.junctions;
  const std::span<const Mode> modes = stack.truncation.modes();
  const Complex j(0.0, 1.0);
  const double r_s = z_s.real();
  const bool lossy = z_s != 0.0;
  const double loss_factor = lossy ? 0.5 * z_s.real() / std::abs(z_s) : 0.0;
  Storage& ws = storage();
  ws.sections.resize(count);
  std::vector<SectionSolve>& solve = ws.sections;

  // Each section's modes on the perfect wall, and its wall's points.
  std::vector<VectorXcd> sqrt_y(count), beta(count), gs(count), qs(count);
  std::vector<bool> any_q(count, false);
  std::vector<int> propagating(count, 0);
  std::vector<WallPoints> wall(count);
  const GaussRule& rule = gauss_legendre(options.points_per_panel);
  const double panel = options.panel_times_k_max / stack.truncation.k_max();
  for (std::size_t m = 0; m < count; ++m) {
    const Section& sec = stack.sections[m];
    const int n = stack.counts[m];
    SectionSolve& s = solve[m];
    s.n = n;
    s.fast = false;
    s.p = 0;
    s.nodes.clear();
    s.start_face_vectors.resize(0, 0);
    s.end_face.resize(0, 0);
    sqrt_y[m].resize(n);
    beta[m].resize(n);
    gs[m].resize(n);
    qs[m].resize(n);
    for (int i = 0; i < n; ++i) {
      const Mode& mode = modes[static_cast<std::size_t>(i)];
      const ModeWave mw = mode_wave(mode, sec.radius, wavenumber);
      sqrt_y[m](i) = mw.sqrt_y;
      beta[m](i) = mw.beta;
      if (mw.propagating) ++propagating[m];
      const WallTerms wt = wall_terms(mode, sec.radius, wavenumber);
      gs[m](i) = wt.g * mw.sqrt_y;  // gᵀ i = (g√y)ᵀ I
      qs[m](i) = wt.q / mw.sqrt_y;  // qᵀ v = (q/√y)ᵀ V
      any_q[m] = any_q[m] || wt.q != 0.0;
    }
    if (!lossy || sec.length == 0.0) continue;
    wall[m].panels = std::max(1, static_cast<int>(std::ceil(sec.length / panel)));
    wall[m].h = sec.length / wall[m].panels;
    wall[m].rule = &rule;
    wall[m].per_panel = options.points_per_panel;
  }
  // The faces: the wide side's vectors D L at its start or end plane.
  std::vector<const MatrixXd*> start_face(count, nullptr);
  if (lossy) {
    for (const Junction& jn : junctions) {
      const MatrixXd& l = faces.factors[static_cast<std::size_t>(jn.coupling)];
      const std::size_t wide = static_cast<std::size_t>(jn.widening ? jn.left + 1 : jn.left);
      if (jn.widening) {
        start_face[wide] = &l;
      } else {
        solve[wide].end_face = sqrt_y[wide].asDiagonal() * l.cast<Complex>();
      }
    }
  }
  // The reflection route's points and sheets in a section.
  const auto reflection_nodes = [&](std::size_t m) {
    SectionSolve& s = solve[m];
    const double length = stack.sections[m].length;
    const WallPoints& wp = wall[m];
    for (int pn = 0; pn < wp.panels; ++pn) {
      for (int k = 0; k < wp.per_panel; ++k) {
        const double x = rule.nodes[static_cast<std::size_t>(k)];
        const double w = 0.5 * wp.h * rule.weights[static_cast<std::size_t>(k)];
        Node node{};
        node.z = wp.h * (pn + 0.5 * (1.0 + x));
        const double scale = std::sqrt(kPi * stack.sections[m].radius * w);
        node.series.series = true;
        node.series.u = scale * gs[m];
        node.has_shunt = any_q[m];
        node.shunt.series = false;
        if (any_q[m]) node.shunt.u = scale * qs[m];
        s.nodes.push_back(std::move(node));
      }
    }
    const auto propagation = [&](double dz) {
      return VectorXcd((-j * beta[m] * dz).array().exp());
    };
    s.first_step = propagation(s.nodes.empty() ? length : s.nodes.front().z);
    for (std::size_t q = 0; q < s.nodes.size(); ++q) {
      const double next = q + 1 < s.nodes.size() ? s.nodes[q + 1].z : length;
      s.nodes[q].step = propagation(next - s.nodes[q].z);
    }
    if (start_face[m] != nullptr) {
      s.start_face_vectors = sqrt_y[m].asDiagonal() * start_face[m]->cast<Complex>();
    }
  };

  // Backwards. end holds the end immittance of section m (its lower triangle).
  PlanarMatrix& end = ws.end;
  MatrixXcd port;  // Γ at the input
  for (std::size_t m = count; m-- > 0;) {
    SectionSolve& s = solve[m];
    const int n = s.n;
    const bool last = m + 1 == count;
    const bool end_admittance = last || junctions[m].widening;
    const bool start_admittance = m > 0 ? junctions[m - 1].widening : end_admittance;
    if (last) {
      end.resize(n, n);
      for (int c = 0; c < n; ++c) {
        for (int i = c; i < n; ++i) end.set(i, c, i == c ? 1.0 : 0.0);
      }
    }
    if (s.end_face.cols() > 0) {  // + z_s D A D
      const MatrixXd& gram = faces.grams[static_cast<std::size_t>(junctions[m].coupling)];
      const Complex* root = sqrt_y[m].data();
      for (int c = 0; c < n; ++c) {
        const Complex d = times(z_s, root[c]);
        double* er = end.re() + static_cast<std::ptrdiff_t>(c) * end.stride();
        double* ei = end.im() + static_cast<std::ptrdiff_t>(c) * end.stride();
        const double* a = gram.data() + static_cast<std::ptrdiff_t>(c) * gram.rows();
        for (int i = c; i < n; ++i) {
          const Complex z = times(root[i], d);
          er[i] += z.real() * a[i];
          ei[i] += z.imag() * a[i];
        }
      }
    }
    s.x_is_voltage = start_admittance;
    s.fast = m > 0 && !options.reflection_route && (last || end_admittance != start_admittance) &&
             build_line(s, beta[m], sqrt_y[m], gs[m], qs[m], any_q[m], stack.sections[m].radius,
                        stack.sections[m].length, wall[m], start_face[m], z_s, lossy);
    if (s.fast) {
      s.diagonal = last;
      s.a = s.c;
      s.b = s.t;
      if (last) {
        s.f_inverse.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < s.f_inverse.size(); ++i) s.f_inverse[i] = 1.0 / (1.0 + s.t[i]);
      } else {
        factorize_filled(s.f, n, [&](PlanarMatrix& f) {  // F = W + T
          for (int c = 0; c < n; ++c) {
            const std::ptrdiff_t from = c + static_cast<std::ptrdiff_t>(c) * end.stride();
            const std::ptrdiff_t to = c + static_cast<std::ptrdiff_t>(c) * f.stride();
            std::copy_n(end.re() + from, n - c, f.re() + to);
            std::copy_n(end.im() + from, n - c, f.im() + to);
            f.set(c, c, f.at(c, c) + s.t[static_cast<std::size_t>(c)]);
          }
        });
      }
    } else {
      reflection_nodes(m);
      MatrixXcd w(n, n);
      for (int c = 0; c < n; ++c) {
        for (int i = c; i < n; ++i) w(i, c) = w(c, i) = end.at(i, c);
      }
      MatrixXcd gamma = reflection_backwards(s, w, end_admittance, start_admittance, m == 0, z_s);
      if (m == 0) {
        port = std::move(gamma);
        break;
      }
    }
    if (m == 0) break;  // (the input section is on the reflection route)
    const Junction& jn = junctions[m - 1];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
    const int r = stack.counts[m - 1];
    std::vector<Complex> sv(static_cast<std::size_t>(r)), gv(static_cast<std::size_t>(n));
    for (int i = 0; i < r; ++i) {
      const Complex y = sqrt_y[m - 1](i);
      sv[static_cast<std::size_t>(i)] = jn.widening ? 1.0 / y : y;
    }
    for (int i = 0; i < n; ++i) {
      const Complex y = sqrt_y[m](i);
      gv[static_cast<std::size_t>(i)] = jn.widening ? y : 1.0 / y;
    }
    // K (r × n): X itself (narrow rows) when widening, its transpose when narrowing.
    const RealView kc =
        jn.widening ? RealView{x.data(), 1, x.rows()} : RealView{x.data(), x.rows(), 1};
    through_step(kc, r, sv, gv, s, ws, end);  // end is in F (or Γ) by now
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
  r.reflected = port * forward;
  for (int n = 0; n < propagating[0]; ++n) r.reflected_power += 0.5 * std::norm(r.reflected(n));

  VectorXcd v, i;
  for (std::size_t m = 0; m < count; ++m) {
    const SectionSolve& s = solve[m];
    const int n = s.n;
    VectorXcd u;
    if (m > 0) {
      // Through the step: V (widening) or I (narrowing) at the section's start.
      const Junction& jn = junctions[m - 1];
      const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
      u = jn.widening
              ? VectorXcd(sqrt_y[m].cwiseProduct(x.transpose() *
                                                 sqrt_y[m - 1].cwiseInverse().cwiseProduct(v)))
              : VectorXcd(sqrt_y[m].cwiseInverse().cwiseProduct(x * sqrt_y[m - 1].cwiseProduct(i)));
    }
    double wall_loss = 0.0;
    if (s.fast) {
      // The line route: y_e = F⁻¹(c x_s + Ĥ_e ξ), K ξ = Ûᵀ x_s, x_e = c x_s − t y_e + Ĥ_e ξ.
      const auto un = static_cast<std::size_t>(n);
      std::vector<Complex> y_end(un), xi(static_cast<std::size_t>(s.p));
      for (std::size_t q = 0; q < un; ++q) y_end[q] = s.c[q] * u(static_cast<Eigen::Index>(q));
      solve_f(s, y_end);
      for (int k = 0; k < s.p; ++k) {
        Complex sum = 0.0;
        for (int q = 0; q < n; ++q) sum += times(s.uhat.at(q, k), u(q));
        xi[static_cast<std::size_t>(k)] = sum;
      }
      if (s.p > 0) s.k.solve_in_place(xi.data());
      // y_e += F⁻¹ Ĥ_e ξ, and Ĥ_e ξ into x_e, column by column.
      std::vector<Complex> x_end(un);
      for (int k = 0; k < s.p; ++k) {
        const Complex x = xi[static_cast<std::size_t>(k)];
        for (int q = 0; q < n; ++q) {
          const auto uq = static_cast<std::size_t>(q);
          y_end[uq] += times(s.ze.at(q, k), x);
          x_end[uq] += times(s.he.at(q, k), x);
        }
      }
      for (int q = 0; q < n; ++q) {
        const auto uq = static_cast<std::size_t>(q);
        x_end[uq] += times(s.c[uq], u(q)) - times(s.t[uq], y_end[uq]);
      }
      double face_loss = 0.0;
      for (int k = 0; k < s.p; ++k) {
        const double loss = loss_factor * std::norm(xi[static_cast<std::size_t>(k)]);
        (s.columns[static_cast<std::size_t>(k)].face ? face_loss : wall_loss) += loss;
      }
      if (m > 0) r.step_face_loss[m - 1] += face_loss;
      v.resize(n);
      i.resize(n);
      for (int q = 0; q < n; ++q) {
        const auto uq = static_cast<std::size_t>(q);
        v(q) = s.x_is_voltage ? x_end[uq] : y_end[uq];
        i(q) = s.x_is_voltage ? y_end[uq] : x_end[uq];
      }
      if (options.keep_pieces)
        keep_line_pieces(s, u, y_end, x_end, xi, stack.sections[m].length, start_face[m] != nullptr,
                         m, r);
    } else {
      VectorXcd forward_wave;
      if (m == 0) {
        forward_wave = forward;
      } else {
        // The start immittance gives the dual of u; then past the start face.
        VectorXcd q(n);
        for (int k = 0; k < n; ++k) q(k) = s.a[static_cast<std::size_t>(k)] * u(k);
        s.f.solve_in_place(q.data());
        VectorXcd dual(n);
        for (int k = 0; k < n; ++k) {
          const auto uk = static_cast<std::size_t>(k);
          dual(k) = s.a[uk] * q(k) + s.b[uk] * u(k);
        }
        const Junction& jn = junctions[m - 1];
        VectorXcd v_start = jn.widening ? u : dual;
        const VectorXcd& i_start = jn.widening ? dual : u;
        if (s.start_face_vectors.cols() > 0) {
          r.step_face_loss[m - 1] += series_loss(s.start_face_vectors, i_start, r_s);
          v_start -= z_s * s.start_face_vectors * (s.start_face_vectors.transpose() * i_start);
          if (options.keep_pieces) r.face_currents[m - 1] = i_start;
        }
        forward_wave = 0.5 * (v_start + i_start);
      }
      // Along the section: the lines, and at each point its shunt then its series sheet.
      double at = 0.0;
      const VectorXcd* step = &s.first_step;
      for (std::size_t q = 0; q < s.nodes.size(); ++q) {
        const Node& node = s.nodes[q];
        const VectorXcd arriving = step->cwiseProduct(forward_wave);
        if (options.keep_pieces) {
          // The backward wave at the point's left: Γ⁻ applied to the arriving forward wave.
          VectorXcd back = gamma_right_of(s, q, arriving);
          back += node.series.c * node.series.r * (node.series.r.transpose() * arriving)(0, 0);
          if (node.has_shunt) {
            back -= node.shunt.c * node.shunt.r * (node.shunt.r.transpose() * arriving)(0, 0);
          }
          r.pieces[m].push_back({node.z - at, forward_wave, back});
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
          wall_loss += 0.5 * r_s * std::norm((sh.u.transpose() * volts)(0, 0));
        }
        const Sheet& se = node.series;
        const VectorXcd a = mid - se.kappa * se.u * (se.u.transpose() * mid)(0, 0);
        const VectorXcd ga = gamma_right_of(s, q, a);
        const Complex sc = (se.u.transpose() * ga)(0, 0) / (1.0 - se.kappa * se.t);
        forward_wave = a + se.kappa * sc * se.u;
        const VectorXcd amps = forward_wave - (ga + se.kappa * sc * se.p);
        wall_loss += 0.5 * r_s * std::norm((se.u.transpose() * amps)(0, 0));
        at = node.z;
        step = &node.step;
      }
      const VectorXcd piece_start = forward_wave;
      forward_wave = step->cwiseProduct(forward_wave);
      const VectorXcd backward = s.gamma_end * forward_wave;
      if (options.keep_pieces) {
        r.pieces[m].push_back({stack.sections[m].length - at, piece_start, backward});
      }
      v = forward_wave + backward;
      i = forward_wave - backward;
    }
    r.section_wall_loss[m] = wall_loss;
    r.wall_loss += wall_loss;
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
