#include "modematch/scattering.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "numeric/complex_symmetric.h"

namespace welkap::modematch {

namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXcd;

MatrixXcd identity(Eigen::Index n) {
  return MatrixXcd::Identity(n, n);
}

}  // namespace

std::vector<SectionWaves> section_waves(const Stack& stack, double wavenumber) {
  constexpr double kSafeCosine = 0.3;
  std::vector<SectionWaves> waves(stack.sections.size());
  const std::span<const Mode> modes = stack.truncation.modes();
  const std::complex<double> j(0.0, 1.0);
  for (std::size_t m = 0; m < waves.size(); ++m) {
    const Section& s = stack.sections[m];
    const int n = stack.counts[m];
    SectionWaves& w = waves[m];
    w.sqrt_y.resize(n);
    w.propagation.resize(n);
    w.secant.resize(n);
    w.tangent.resize(n);
    for (int i = 0; i < n; ++i) {
      const ModeWave mw = mode_wave(modes[static_cast<std::size_t>(i)], s.radius, wavenumber);
      w.sqrt_y(i) = mw.sqrt_y;
      if (mw.propagating) {
        ++w.propagating;
        const double theta = mw.beta.real() * s.length;
        const double cosine = std::cos(theta);
        w.propagation(i) = std::polar(1.0, -theta);
        w.secant(i) = 1.0 / cosine;
        w.tangent(i) = j * std::tan(theta);
        if (std::fabs(cosine) < kSafeCosine) w.line_transform_safe = false;
      } else {
        // θ = −jαℓ: e^{−jθ} = e^{−αℓ}, cos θ = cosh αℓ, j tan θ = tanh αℓ.
        const double decay = std::exp(-(-mw.beta.imag()) * s.length);
        const double decay2 = decay * decay;
        w.propagation(i) = decay;
        w.secant(i) = 2.0 * decay / (1.0 + decay2);
        w.tangent(i) = (1.0 - decay2) / (1.0 + decay2);
      }
    }
  }
  return waves;
}

Gsm junction_gsm(const MatrixXd& coupling, const VectorXcd& sqrt_y_narrow,
                 const VectorXcd& sqrt_y_wide) {
  const MatrixXcd p = sqrt_y_narrow.cwiseInverse().asDiagonal() *
                      coupling.cast<std::complex<double>>() * sqrt_y_wide.asDiagonal();
  const Eigen::Index n = p.rows();
  const MatrixXcd ppt = p * p.transpose();
  const Lu lu(identity(n) + ppt);
  Gsm g;
  g.s11 = lu.solve(identity(n) - ppt);
  g.s12 = lu.solve(2.0 * p);
  g.s21 = g.s12.transpose();
  g.s22 = p.transpose() * g.s12 - identity(p.cols());
  return g;
}

Gsm swap_ports(Gsm gsm) {
  std::swap(gsm.s11, gsm.s22);
  std::swap(gsm.s12, gsm.s21);
  return gsm;
}

Gsm line_gsm(const VectorXcd& propagation) {
  const Eigen::Index n = propagation.size();
  Gsm g;
  g.s11 = MatrixXcd::Zero(n, n);
  g.s22 = MatrixXcd::Zero(n, n);
  g.s12 = propagation.asDiagonal();
  g.s21 = g.s12;
  return g;
}

Gsm star(const Gsm& a, const Gsm& b) {
  const Lu m(identity(a.s22.rows()) - a.s22 * b.s11);
  const MatrixXcd m_a21 = m.solve(a.s21);  // M⁻¹ A21
  const MatrixXcd m_a22 = m.solve(a.s22);  // M⁻¹ A22
  Gsm g;
  g.s11 = a.s11 + a.s12 * (b.s11 * m_a21);
  g.s21 = b.s21 * m_a21;
  g.s12 = a.s12 * (b.s12 + b.s11 * (m_a22 * b.s12));
  g.s22 = b.s22 + b.s21 * (m_a22 * b.s12);
  return g;
}

void append_line(Gsm& a, const VectorXcd& propagation) {
  a.s21 = propagation.asDiagonal() * a.s21;
  a.s12 = a.s12 * propagation.asDiagonal();
  a.s22 = propagation.asDiagonal() * a.s22 * propagation.asDiagonal();
}

Gsm cascade(const Stack& stack, const std::vector<SectionWaves>& waves) {
  Gsm total = line_gsm(waves.front().propagation);
  for (const Junction& j : stack.junctions) {
    const SectionWaves& left = waves[static_cast<std::size_t>(j.left)];
    const SectionWaves& right = waves[static_cast<std::size_t>(j.left + 1)];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(j.coupling)];
    const Gsm step = j.widening ? junction_gsm(x, left.sqrt_y, right.sqrt_y)
                                : swap_ports(junction_gsm(x, right.sqrt_y, left.sqrt_y));
    total = star(total, step);
    append_line(total, right.propagation);
  }
  return total;
}

namespace {

using Complex = std::complex<double>;

// A diagonal or a vector by its parts, as the planar kernels take them.
struct Parts {
  std::vector<double> re, im;
  void resize(std::size_t n) {
    re.resize(n);
    im.resize(n);
  }
  void set(std::size_t i, Complex z) {
    re[i] = z.real();
    im[i] = z.imag();
  }
  Complex at(std::size_t i) const { return {re[i], im[i]}; }
};

// What a section's start presents to the step before it, as the step needs
// it: an admittance matrix when the step widens towards it, an impedance
// matrix when it narrows, written X = A F⁻¹ A + B with diagonal A, B and F
// (complex-symmetric) factorized; or the identity of a matched line.
struct SectionStart {
  bool matched = false;
  SymmetricSolver f;
  Parts a;
  std::vector<Complex> b;
  // The way through the section in the forward pass: the line transform (its
  // end immittance is W = F − T) or the reflection Γ at its end.
  bool line_transform = false;
  PlanarMatrix gamma;
};

}  // namespace

struct Workspace::Storage {
  std::vector<SectionStart> start;
  PlanarMatrix rhs;         // the load's right-hand sides, then M
  PlanarMatrix end;         // the end immittance where the reflection carries it
  SymmetricSolver reflect;  // I + W (or Z + I) there
  Parts s, ag;              // the step's scalings
  std::vector<Complex> gbg;
};

Workspace::Workspace() : storage_(std::make_unique<Storage>()) {}
Workspace::~Workspace() = default;

namespace {

// Factorizes F (filled by fill into the solver's matrix): LDLᵀ, or where its
// checks fail, filled again and LU with partial pivoting.
template <class Fill>
void factorize(SymmetricSolver& solver, int n, Fill&& fill) {
  fill(solver.matrix(n));
  if (solver.factorize_symmetric()) return;
  fill(solver.matrix(n));
  solver.factorize_pivoted();
}

// The immittance at the end of the section before a step, from the start of
// the section after it (the load): with P = D_n⁻¹ X D_w,
//   widening  Y_n = P Y_w Pᵀ = S K G (A F⁻¹ A + B) G Kᵀ S,  K = X,  S = D_n⁻¹, G = D_w;
//   narrowing Z_w = Pᵀ Z_n P = S K G (A F⁻¹ A + B) G Kᵀ S,  K = Xᵀ, S = D_w,  G = D_n⁻¹.
// M = G (A F⁻¹ A + B) G Kᵀ by one solve with the load's factors, then the
// lower triangle of S K M S (symmetric, as F is) by one real-by-complex
// product into w (r × r, r the rows of K).
void through_step(RealView k, int r, int n, const std::vector<Complex>& s,
                  const std::vector<Complex>& g, const SectionStart& load, Workspace::Storage& ws,
                  PlanarMatrix& w) {
  PlanarMatrix& m = ws.rhs;
  m.resize(n, r);
  double* mr = m.re();
  double* mi = m.im();
  const std::ptrdiff_t lm = m.stride();
  ws.ag.resize(static_cast<std::size_t>(n));
  ws.gbg.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const Complex gi = g[u];
    ws.ag.set(u, load.matched ? gi * gi : load.a.at(u) * gi);
    ws.gbg[u] = load.matched ? Complex() : gi * load.b[u] * gi;
  }
  const double* agr = ws.ag.re.data();
  const double* agi = ws.ag.im.data();
  // Kᵀ scaled by A G (by G² for a matched load, which is then M itself).
  for (int j = 0; j < r; ++j) {
    const double* kj = k.data + j * k.row_step;
    for (int i = 0; i < n; ++i) {
      const double x = kj[i * k.col_step];
      mr[i + j * lm] = agr[i] * x;
      mi[i + j * lm] = agi[i] * x;
    }
  }
  if (!load.matched) {
    load.f.solve_in_place(m);
    for (int j = 0; j < r; ++j) {
      const double* kj = k.data + j * k.row_step;
      for (int i = 0; i < n; ++i) {
        const double x = kj[i * k.col_step];
        const double yr = mr[i + j * lm], yi = mi[i + j * lm];
        const auto u = static_cast<std::size_t>(i);
        mr[i + j * lm] = (agr[i] * yr - agi[i] * yi) + ws.gbg[u].real() * x;
        mi[i + j * lm] = (agr[i] * yi + agi[i] * yr) + ws.gbg[u].imag() * x;
      }
    }
  }
  ws.s.resize(static_cast<std::size_t>(r));
  for (int i = 0; i < r; ++i) ws.s.set(static_cast<std::size_t>(i), s[static_cast<std::size_t>(i)]);
  scaled_product_lower(r, n, k, view(m), ws.s.re.data(), ws.s.im.data(), w);
}

// Γ at a plane from the immittance W there (its lower triangle):
// (I + Y)⁻¹(I − Y) or (Z + I)⁻¹(Z − I), into gamma (n × n).
void reflection(const PlanarMatrix& w, bool admittance, Workspace::Storage& ws,
                PlanarMatrix& gamma) {
  const int n = w.rows();
  factorize(ws.reflect, n, [&](PlanarMatrix& f) {
    for (int j = 0; j < n; ++j) {
      for (int i = j; i < n; ++i) f.set(i, j, w.at(i, j) + (i == j ? 1.0 : 0.0));
    }
  });
  gamma.resize(n, n);
  const double sign = admittance ? 1.0 : -1.0;
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      const Complex z = sign * ((i == j ? 1.0 : 0.0) - w.at(i, j));
      gamma.set(i, j, z);
      gamma.set(j, i, z);
    }
  }
  ws.reflect.solve_in_place(gamma);
}

std::vector<Complex> copy(const VectorXcd& v) {
  return {v.data(), v.data() + v.size()};
}
// Elementwise 1/z by the scalar division (Eigen's vectorized one rounds
// differently with and without AVX).
std::vector<Complex> inverse(const VectorXcd& v) {
  std::vector<Complex> out(static_cast<std::size_t>(v.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = 1.0 / v(static_cast<Eigen::Index>(i));
  return out;
}

// y = Xᵀ t (X column-major, rows × cols) and y = X t, for real X.
std::vector<Complex> transposed_times(const MatrixXd& x, const std::vector<Complex>& t) {
  std::vector<Complex> y(static_cast<std::size_t>(x.cols()));
  for (Eigen::Index c = 0; c < x.cols(); ++c) {
    const double* column = x.data() + c * x.rows();
    double sr = 0.0, si = 0.0;
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
      sr += column[i] * t[static_cast<std::size_t>(i)].real();
      si += column[i] * t[static_cast<std::size_t>(i)].imag();
    }
    y[static_cast<std::size_t>(c)] = {sr, si};
  }
  return y;
}
std::vector<Complex> times(const MatrixXd& x, const std::vector<Complex>& t) {
  std::vector<double> yr(static_cast<std::size_t>(x.rows()), 0.0), yi(yr.size(), 0.0);
  for (Eigen::Index c = 0; c < x.cols(); ++c) {
    const double* column = x.data() + c * x.rows();
    const double tr = t[static_cast<std::size_t>(c)].real();
    const double ti = t[static_cast<std::size_t>(c)].imag();
    for (std::size_t i = 0; i < yr.size(); ++i) {
      yr[i] += column[i] * tr;
      yi[i] += column[i] * ti;
    }
  }
  std::vector<Complex> y(yr.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = {yr[i], yi[i]};
  return y;
}

// Γ c for a full planar Γ.
std::vector<Complex> times(const PlanarMatrix& gamma, const std::vector<Complex>& c) {
  const int n = gamma.rows();
  std::vector<double> yr(static_cast<std::size_t>(n), 0.0), yi(yr.size(), 0.0);
  for (int j = 0; j < n; ++j) {
    const double* gr = gamma.re() + j * gamma.stride();
    const double* gi = gamma.im() + j * gamma.stride();
    const double cr = c[static_cast<std::size_t>(j)].real();
    const double ci = c[static_cast<std::size_t>(j)].imag();
    for (int i = 0; i < n; ++i) {
      yr[static_cast<std::size_t>(i)] += gr[i] * cr - gi[i] * ci;
      yi[static_cast<std::size_t>(i)] += gr[i] * ci + gi[i] * cr;
    }
  }
  std::vector<Complex> y(yr.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = {yr[i], yi[i]};
  return y;
}

VectorXcd eigen_vector(const std::vector<Complex>& v) {
  VectorXcd e(static_cast<Eigen::Index>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) e(static_cast<Eigen::Index>(i)) = v[i];
  return e;
}

}  // namespace

namespace {

// The start of a section from the immittance W at its end (filled by
// end_into): between a widening and a narrowing step a section's end
// immittance W is dual to the start's, and the line transform gives it with
// one factorization:
//   X_start = C⁻¹ (T + W)⁻¹ C⁻¹ + T,  C = cos θ, T = j tan θ (diagonal),
// from C(C + jSW) − jS(jS + CW) = I. Where that is not safe (a propagating
// mode near a quarter wave) or the kinds agree, the reflection carries it:
//   Γ_end from W, Γ_start = D Γ_end D, X_start = 2 (I ± Γ_start)⁻¹ − I.
template <class Fill>
void start_from_end(SectionStart& st, const SectionWaves& left, int r, bool end_admittance,
                    bool start_admittance, Fill&& end_into, Workspace::Storage& ws) {
  st.matched = false;
  if (end_admittance != start_admittance && left.line_transform_safe) {
    factorize(st.f, r, [&](PlanarMatrix& f) {
      end_into(f);
      for (int i = 0; i < r; ++i) {
        f.set(i, i, f.at(i, i) + left.tangent(i));
      }
    });
    st.a.resize(static_cast<std::size_t>(r));
    for (int i = 0; i < r; ++i) st.a.set(static_cast<std::size_t>(i), left.secant(i));
    st.b = copy(left.tangent);
    st.line_transform = true;
  } else {
    end_into(ws.end);
    reflection(ws.end, end_admittance, ws, st.gamma);
    const double sign = start_admittance ? 1.0 : -1.0;
    factorize(st.f, r, [&](PlanarMatrix& f) {
      for (int j = 0; j < r; ++j) {
        for (int i = j; i < r; ++i) {
          const Complex d = sign * left.propagation(i) * st.gamma.at(i, j) * left.propagation(j);
          f.set(i, j, d + (i == j ? 1.0 : 0.0));
        }
      }
    });
    st.a.resize(static_cast<std::size_t>(r));
    for (int i = 0; i < r; ++i) st.a.set(static_cast<std::size_t>(i), std::sqrt(2.0));
    st.b.assign(static_cast<std::size_t>(r), -1.0);
    st.line_transform = false;
  }
}

// Backwards from the aperture (its section's start is a matched line, or what
// the load at its end makes of it), each step turns the start of the section
// after it into the end of the section before it (through_step); each section
// then turns its end into its start (start_from_end). Every matrix factorized
// is complex-symmetric: LDLᵀ, LU where its checks fail. The forward pass then
// carries the modal voltage V = c⁺ + c⁻ and current I = c⁺ − c⁻ through the
// steps (V_w = Pᵀ V_n, I_n = P I_w) and the sections.
Response respond(const Stack& stack, const std::vector<SectionWaves>& waves, const MatrixXcd* load,
                 Workspace::Storage& ws) {
  const std::size_t count = stack.sections.size();
  const std::span<const Junction> junctions = stack.junctions;
  ws.start.resize(count);
  std::vector<SectionStart>& start = ws.start;
  start[count - 1].matched = load == nullptr;
  // The load's lower triangle as the end immittance (an admittance) of the
  // aperture section.
  const auto load_into = [&](PlanarMatrix& w) {
    const int n = static_cast<int>(load->rows());
    w.resize(n, n);
    for (int j = 0; j < n; ++j) {
      for (int i = j; i < n; ++i) w.set(i, j, (*load)(i, j));
    }
  };
  if (load != nullptr && count > 1) {
    start_from_end(start[count - 1], waves[count - 1], static_cast<int>(load->rows()), true,
                   junctions.back().widening, load_into, ws);
  }
  for (std::size_t m = count - 1; m >= 1; --m) {
    const Junction& jn = junctions[m - 1];
    const SectionWaves& left = waves[m - 1];
    const SectionWaves& right = waves[m];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
    const int r = static_cast<int>(left.sqrt_y.size());
    const int n = static_cast<int>(right.sqrt_y.size());
    // K (r × n): X itself (narrow rows) when widening, its transpose when narrowing.
    const RealView k =
        jn.widening ? RealView{x.data(), 1, x.rows()} : RealView{x.data(), x.rows(), 1};
    const std::vector<Complex> s = jn.widening ? inverse(left.sqrt_y) : copy(left.sqrt_y);
    const std::vector<Complex> g = jn.widening ? copy(right.sqrt_y) : inverse(right.sqrt_y);
    const auto end_into = [&](PlanarMatrix& w) {
      w.resize(r, r);
      through_step(k, r, n, s, g, start[m], ws, w);
    };
    const bool end_admittance = jn.widening;
    if (m == 1) {
      end_into(ws.end);
      break;
    }
    start_from_end(start[m - 1], left, r, end_admittance, junctions[m - 2].widening, end_into, ws);
  }

  // The input section: TE11 incident, reflected by Γ_end at its end.
  const SectionWaves& first = waves.front();
  const auto n0 = static_cast<std::size_t>(stack.counts.front());
  std::vector<Complex> forward(n0);
  forward[0] = first.propagation(0);
  Response r;
  if (count == 1) {
    r.aperture = eigen_vector(forward);
    if (load == nullptr) {
      r.reflected = VectorXcd::Zero(static_cast<Eigen::Index>(n0));
    } else {
      load_into(ws.end);
      PlanarMatrix gamma;
      reflection(ws.end, true, ws, gamma);
      const std::vector<Complex> backward = times(gamma, forward);
      r.aperture_backward = eigen_vector(backward);
      std::vector<Complex> reflected(n0);
      for (std::size_t q = 0; q < n0; ++q) {
        reflected[q] = first.propagation(static_cast<Eigen::Index>(q)) * backward[q];
      }
      r.reflected = eigen_vector(reflected);
    }
    return r;
  }
  // Γ_end c⁺ = ±(I + W)⁻¹(I − W) c⁺ with c⁺ = forward(0) e₀.
  const bool admittance = junctions.front().widening;
  const int n_in = static_cast<int>(n0);
  factorize(ws.reflect, n_in, [&](PlanarMatrix& f) {
    for (int j = 0; j < n_in; ++j) {
      for (int i = j; i < n_in; ++i) f.set(i, j, ws.end.at(i, j) + (i == j ? 1.0 : 0.0));
    }
  });
  std::vector<Complex> backward(n0);
  for (int i = 0; i < n_in; ++i) {
    backward[static_cast<std::size_t>(i)] =
        (admittance ? 1.0 : -1.0) * ((i == 0 ? 1.0 : 0.0) - ws.end.at(i, 0)) * forward[0];
  }
  ws.reflect.solve_in_place(backward.data());
  std::vector<Complex> reflected(n0), v(n0), i(n0);
  for (std::size_t q = 0; q < n0; ++q) {
    reflected[q] = first.propagation(static_cast<Eigen::Index>(q)) * backward[q];
    v[q] = forward[q] + backward[q];
    i[q] = forward[q] - backward[q];
  }
  r.reflected = eigen_vector(reflected);
  for (std::size_t m = 1; m < count; ++m) {
    const Junction& jn = junctions[m - 1];
    const SectionWaves& left = waves[m - 1];
    const SectionWaves& right = waves[m];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
    const auto nl = static_cast<std::size_t>(left.sqrt_y.size());
    const auto nr = static_cast<std::size_t>(right.sqrt_y.size());
    // The step fixes V (widening, V_w = Pᵀ V_n) or I (narrowing, I_n = P I_w)
    // at the section's start; its start immittance gives the other.
    std::vector<Complex> t(nl);
    for (std::size_t q = 0; q < nl; ++q) {
      const Complex y = left.sqrt_y(static_cast<Eigen::Index>(q));
      t[q] = jn.widening ? v[q] / y : i[q] * y;
    }
    std::vector<Complex> u = jn.widening ? transposed_times(x, t) : times(x, t);
    for (std::size_t q = 0; q < nr; ++q) {
      const Complex y = right.sqrt_y(static_cast<Eigen::Index>(q));
      u[q] = jn.widening ? u[q] * y : u[q] / y;
    }
    const SectionStart& s = start[m];
    if (s.matched) {  // c⁺ = V = I on a matched line
      for (std::size_t q = 0; q < nr; ++q) u[q] *= right.propagation(static_cast<Eigen::Index>(q));
      r.aperture = eigen_vector(u);
      break;
    }
    if (s.line_transform) {
      // C(T + W) q_end = u_start, q the kind dual to u; then W q = F q − T q.
      std::vector<Complex> q(nr), fq(nr);
      for (std::size_t p = 0; p < nr; ++p) q[p] = right.secant(static_cast<Eigen::Index>(p)) * u[p];
      s.f.solve_in_place(q.data());
      s.f.multiply(q.data(), fq.data());
      for (std::size_t p = 0; p < nr; ++p) {
        fq[p] -= right.tangent(static_cast<Eigen::Index>(p)) * q[p];
      }
      v = jn.widening ? fq : q;
      i = jn.widening ? q : fq;
    } else {
      std::vector<Complex> dual(nr);
      for (std::size_t p = 0; p < nr; ++p) dual[p] = s.a.at(p) * u[p];
      s.f.solve_in_place(dual.data());
      std::vector<Complex> c_plus(nr);
      for (std::size_t p = 0; p < nr; ++p) {
        dual[p] = s.a.at(p) * dual[p] + s.b[p] * u[p];
        const Complex v_start = jn.widening ? u[p] : dual[p];
        const Complex i_start = jn.widening ? dual[p] : u[p];
        c_plus[p] = right.propagation(static_cast<Eigen::Index>(p)) * (0.5 * (v_start + i_start));
      }
      const std::vector<Complex> c_minus = times(s.gamma, c_plus);
      v.resize(nr);
      i.resize(nr);
      for (std::size_t p = 0; p < nr; ++p) {
        v[p] = c_plus[p] + c_minus[p];
        i[p] = c_plus[p] - c_minus[p];
      }
    }
  }
  if (load != nullptr) {  // V and I at the end of the aperture section
    std::vector<Complex> c_plus(v.size()), c_minus(v.size());
    for (std::size_t p = 0; p < v.size(); ++p) {
      c_plus[p] = 0.5 * (v[p] + i[p]);
      c_minus[p] = 0.5 * (v[p] - i[p]);
    }
    r.aperture = eigen_vector(c_plus);
    r.aperture_backward = eigen_vector(c_minus);
  }
  return r;
}

}  // namespace

Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves,
                       Workspace& workspace) {
  return respond(stack, waves, nullptr, *workspace.storage_);
}

Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves,
                       const Eigen::MatrixXcd& aperture_admittance, Workspace& workspace) {
  const auto n = static_cast<Eigen::Index>(stack.counts.back());
  if (aperture_admittance.rows() != n || aperture_admittance.cols() != n) return {};
  return respond(stack, waves, &aperture_admittance, *workspace.storage_);
}

Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves) {
  Workspace workspace;
  return te11_response(stack, waves, workspace);
}

}  // namespace welkap::modematch
