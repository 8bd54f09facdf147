#include "modematch/scattering.h"

#include <algorithm>
#include <cmath>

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

// What a section's start presents to the step before it, as the step needs
// it: an admittance matrix when the step widens towards it, an impedance
// matrix when it narrows, written X = A F⁻¹ A + B with diagonal A, B and F
// factorized; or the identity of a matched line.
struct SectionStart {
  bool matched = false;
  Lu f;
  VectorXcd a, b;
  // The way through the section in the forward pass: the line transform (its
  // end immittance is W = F − T) or the reflection Γ at its end.
  bool line_transform = false;
  MatrixXcd gamma;
};

}  // namespace

struct Workspace::Storage {
  std::vector<SectionStart> start;
  MatrixXcd coupling_t, rhs, end;  // grown to the largest step, used as blocks
  MatrixXd product_re, product_im;
};

Workspace::Workspace() : storage_(std::make_unique<Storage>()) {}
Workspace::~Workspace() = default;

namespace {

template <class Matrix>
void grow(Matrix& m, Eigen::Index rows, Eigen::Index cols) {
  if (m.rows() < rows || m.cols() < cols) {
    m.resize(std::max(rows, m.rows()), std::max(cols, m.cols()));
  }
}
void reserve(MatrixXcd& m, Eigen::Index rows, Eigen::Index cols) {
  grow(m, rows, cols);
}
void reserve_real(MatrixXd& m, Eigen::Index rows, Eigen::Index cols) {
  grow(m, rows, cols);
}

// The immittance at the end of the section before a step, from the start of
// the section after it (the load): with P = D_n⁻¹ X D_w,
//   widening  Y_n = P Y_w Pᵀ = S K G (A F⁻¹ A + B) G Kᵀ S,  K = X,  S = D_n⁻¹, G = D_w;
//   narrowing Z_w = Pᵀ Z_n P = S K G (A F⁻¹ A + B) G Kᵀ S,  K = Xᵀ, S = D_w,  G = D_n⁻¹.
// One solve with the load's factorization and one real-by-complex product,
// into the workspace's end block.
template <class Coupling>
void through_step(const Coupling& k, const VectorXcd& s, const VectorXcd& g,
                  const SectionStart& load, Workspace::Storage& ws) {
  const Eigen::Index r = k.rows();
  const Eigen::Index n = k.cols();
  reserve(ws.coupling_t, n, r);
  reserve(ws.rhs, n, r);
  reserve(ws.end, r, r);
  auto kt = ws.coupling_t.topLeftCorner(n, r);
  auto m = ws.rhs.topLeftCorner(n, r);
  kt = k.transpose().template cast<std::complex<double>>();
  if (load.matched) {
    m = g.cwiseProduct(g).asDiagonal() * kt;
  } else {
    const VectorXcd ag = load.a.cwiseProduct(g);
    m = ag.asDiagonal() * kt;
    load.f.solve_in_place(m);
    m = ag.asDiagonal() * m;
    m += g.cwiseProduct(load.b).cwiseProduct(g).asDiagonal() * kt;
  }
  // K M is symmetric (F is): its lower triangle from two real products, which
  // Eigen runs several times faster than one real-by-complex product.
  reserve_real(ws.product_re, r, r);
  reserve_real(ws.product_im, r, r);
  auto re = ws.product_re.topLeftCorner(r, r);
  auto im = ws.product_im.topLeftCorner(r, r);
  re.template triangularView<Eigen::Lower>() = k * m.real();
  im.template triangularView<Eigen::Lower>() = k * m.imag();
  auto w = ws.end.topLeftCorner(r, r);
  for (Eigen::Index j = 0; j < r; ++j) {
    for (Eigen::Index i = j; i < r; ++i) {
      w(i, j) = s(i) * s(j) * std::complex<double>(re(i, j), im(i, j));
      w(j, i) = w(i, j);
    }
  }
}

// Γ at a plane from the immittance W there: (I + Y)⁻¹(I − Y) or (Z + I)⁻¹(Z − I).
template <class Matrix>
MatrixXcd reflection(const Matrix& w, bool admittance) {
  MatrixXcd i_plus_w = w;
  i_plus_w.diagonal().array() += 1.0;
  MatrixXcd gamma = -w;
  gamma.diagonal().array() += 1.0;
  Lu(i_plus_w).solve_in_place(gamma);
  if (!admittance) gamma = -gamma;
  return gamma;
}

}  // namespace

// Backwards from the matched aperture (its section's start is a matched line),
// each step turns the start of the section after it into the end of the section
// before it (through_step); each section then turns its end into its start.
// Between a widening and a narrowing step a section's end immittance W is dual
// to the start's, and the line transform gives it with one factorization:
//   X_start = C⁻¹ (T + W)⁻¹ C⁻¹ + T,  C = cos θ, T = j tan θ (diagonal),
// from C(C + jSW) − jS(jS + CW) = I. Where that is not safe (a propagating
// mode near a quarter wave) or the kinds agree, the reflection carries it:
//   Γ_end from W, Γ_start = D Γ_end D, X_start = 2 (I ± Γ_start)⁻¹ − I.
// The forward pass then carries the modal voltage V = c⁺ + c⁻ and current
// I = c⁺ − c⁻ through the steps (V_w = Pᵀ V_n, I_n = P I_w) and the sections.
Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves,
                       Workspace& workspace) {
  Workspace::Storage& ws = *workspace.storage_;
  const std::size_t count = stack.sections.size();
  const std::span<const Junction> junctions = stack.junctions;
  ws.start.resize(count);
  std::vector<SectionStart>& start = ws.start;
  start[count - 1].matched = true;
  for (std::size_t m = count - 1; m >= 1; --m) {
    const Junction& jn = junctions[m - 1];
    const SectionWaves& left = waves[m - 1];
    const SectionWaves& right = waves[m];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
    if (jn.widening) {
      through_step(x, left.sqrt_y.cwiseInverse(), right.sqrt_y, start[m], ws);
    } else {
      through_step(x.transpose(), left.sqrt_y, right.sqrt_y.cwiseInverse(), start[m], ws);
    }
    if (m == 1) break;
    const auto end = ws.end.topLeftCorner(left.sqrt_y.size(), left.sqrt_y.size());
    const bool end_admittance = jn.widening;
    const bool start_admittance = junctions[m - 2].widening;
    SectionStart& s = start[m - 1];
    s.matched = false;
    if (end_admittance != start_admittance && left.line_transform_safe) {
      s.f.compute(end + MatrixXcd(left.tangent.asDiagonal()));
      s.a = left.secant;
      s.b = left.tangent;
      s.line_transform = true;
    } else {
      s.gamma = reflection(end, end_admittance);
      MatrixXcd f = left.propagation.asDiagonal() * s.gamma * left.propagation.asDiagonal();
      if (!start_admittance) f = -f;
      f.diagonal().array() += 1.0;
      s.f.compute(f);
      s.a = VectorXcd::Constant(left.sqrt_y.size(), std::sqrt(2.0));
      s.b = VectorXcd::Constant(left.sqrt_y.size(), -1.0);
      s.line_transform = false;
    }
  }

  // The input section: TE11 incident, reflected by Γ_end at its end.
  const SectionWaves& first = waves.front();
  VectorXcd forward = VectorXcd::Zero(stack.counts.front());
  forward(0) = first.propagation(0);
  Response r;
  if (count == 1) {
    r.reflected = VectorXcd::Zero(forward.size());
    r.aperture = forward;
    return r;
  }
  const auto end = ws.end.topLeftCorner(forward.size(), forward.size());
  const VectorXcd backward = reflection(end, junctions.front().widening) * forward;
  r.reflected = first.propagation.cwiseProduct(backward);
  VectorXcd v = forward + backward;
  VectorXcd i = forward - backward;
  for (std::size_t m = 1; m < count; ++m) {
    const Junction& jn = junctions[m - 1];
    const SectionWaves& left = waves[m - 1];
    const SectionWaves& right = waves[m];
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(jn.coupling)];
    // The step fixes V (widening, V_w = Pᵀ V_n) or I (narrowing, I_n = P I_w)
    // at the section's start; its start immittance gives the other.
    const VectorXcd u =
        jn.widening
            ? VectorXcd(right.sqrt_y.cwiseProduct(x.transpose() *
                                                  left.sqrt_y.cwiseInverse().cwiseProduct(v)))
            : VectorXcd(right.sqrt_y.cwiseInverse().cwiseProduct(x * left.sqrt_y.cwiseProduct(i)));
    const SectionStart& s = start[m];
    if (s.matched) {  // c⁺ = V = I on a matched line
      r.aperture = right.propagation.cwiseProduct(u);
      break;
    }
    if (s.line_transform) {
      // C(T + W) q_end = u_start, q the kind dual to u; then W q = F q − T q.
      VectorXcd q = right.secant.cwiseProduct(u);
      s.f.solve_in_place(q);
      const VectorXcd other = s.f.multiply(q) - right.tangent.cwiseProduct(q);
      v = jn.widening ? other : q;
      i = jn.widening ? q : other;
    } else {
      VectorXcd dual = s.a.cwiseProduct(u);
      s.f.solve_in_place(dual);
      dual = s.a.cwiseProduct(dual) + s.b.cwiseProduct(u);
      const VectorXcd& v_start = jn.widening ? u : dual;
      const VectorXcd& i_start = jn.widening ? dual : u;
      const VectorXcd c_plus = right.propagation.cwiseProduct(0.5 * (v_start + i_start));
      const VectorXcd c_minus = s.gamma * c_plus;
      v = c_plus + c_minus;
      i = c_plus - c_minus;
    }
  }
  return r;
}

Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves) {
  Workspace workspace;
  return te11_response(stack, waves, workspace);
}

}  // namespace welkap::modematch
