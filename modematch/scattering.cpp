#include "modematch/scattering.h"

#include <cmath>

namespace welkap::modematch {

namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXcd;

MatrixXcd identity(Eigen::Index n) { return MatrixXcd::Identity(n, n); }

}  // namespace

std::vector<SectionWaves> section_waves(const Stack& stack, double wavenumber) {
  std::vector<SectionWaves> waves(stack.sections.size());
  const std::span<const Mode> modes = stack.truncation.modes();
  for (std::size_t m = 0; m < waves.size(); ++m) {
    const Section& s = stack.sections[m];
    const int n = stack.counts[m];
    SectionWaves& w = waves[m];
    w.sqrt_y.resize(n);
    w.propagation.resize(n);
    for (int i = 0; i < n; ++i) {
      const ModeWave mw = mode_wave(modes[static_cast<std::size_t>(i)], s.radius, wavenumber);
      w.sqrt_y(i) = mw.sqrt_y;
      // e^{−jβℓ}: β real above cutoff, −jα below (decaying).
      w.propagation(i) = std::exp(std::complex<double>(0.0, -1.0) * mw.beta * s.length);
      if (mw.propagating) ++w.propagating;
    }
  }
  return waves;
}

Gsm junction_gsm(const MatrixXd& coupling, const VectorXcd& sqrt_y_narrow,
                 const VectorXcd& sqrt_y_wide) {
  const MatrixXcd p =
      sqrt_y_narrow.cwiseInverse().asDiagonal() * coupling.cast<std::complex<double>>() *
      sqrt_y_wide.asDiagonal();
  const Eigen::Index n = p.rows();
  const MatrixXcd ppt = p * p.transpose();
  const Eigen::PartialPivLU<MatrixXcd> lu(identity(n) + ppt);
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
  const Eigen::PartialPivLU<MatrixXcd> m(identity(a.s22.rows()) - a.s22 * b.s11);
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

// Backwards from the aperture, each section's reflection matrix Γ at its end
// (looking towards the aperture) follows from the next section's Γ at its start,
// D Γ D, through the step between them, with P = D_n⁻¹ X D_w (D = diag √y):
// - widening (narrow n on the input side): the wide side's admittance
//   Y_w = (I − Γ)(I + Γ)⁻¹ seen through the step is Y_n = P Y_w Pᵀ
//   = D_n⁻¹ X D_w (2W − D_w Xᵀ) D_n⁻¹ with (I + Γ) W = D_w Xᵀ, and
//   Γ_n = (I + Y_n)⁻¹(I − Y_n); the wave passed on is w⁺ = W D_n⁻¹ (I + Γ_n) n⁺.
// - narrowing (wide w on the input side): the impedance Z_n = (I + Γ)(I − Γ)⁻¹
//   gives Z_w = Pᵀ Z_n P = D_w Xᵀ D_n⁻¹ (2V − D_n⁻¹ X) D_w with (I − Γ) V = D_n⁻¹ X,
//   and Γ_w = (Z_w + I)⁻¹(Z_w − I); the wave passed on is n⁺ = V D_w (I − Γ_w) w⁺.
// Two factorizations of the sections' sizes per step and one real-by-complex
// product with X; no step matrix is formed. W or V is kept for the forward pass.
Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves) {
  const std::size_t count = stack.sections.size();
  std::vector<MatrixXcd> gamma_end(count);  // Γ at the end of each section
  std::vector<MatrixXcd> pass(stack.junctions.size());
  gamma_end.back() = MatrixXcd::Zero(stack.counts.back(), stack.counts.back());
  MatrixXcd gamma_start;  // D Γ D of the section after the step
  for (std::size_t jj = stack.junctions.size(); jj-- > 0;) {
    const Junction& j = stack.junctions[jj];
    const auto left = static_cast<std::size_t>(j.left);
    const SectionWaves& lw = waves[left];
    const SectionWaves& rw = waves[left + 1];
    const VectorXcd& d = rw.propagation;
    gamma_start = d.asDiagonal() * gamma_end[left + 1] * d.asDiagonal();
    const MatrixXd& x = stack.couplings[static_cast<std::size_t>(j.coupling)];
    if (j.widening) {
      const VectorXcd dn_inv = lw.sqrt_y.cwiseInverse();
      const VectorXcd& dw = rw.sqrt_y;
      const MatrixXcd dw_xt = dw.asDiagonal() * x.transpose();
      gamma_start.diagonal().array() += 1.0;
      pass[jj] = gamma_start.partialPivLu().solve(dw_xt);
      const MatrixXcd y = dn_inv.asDiagonal() *
                          (x * (dw.asDiagonal() * (2.0 * pass[jj] - dw_xt))) *
                          dn_inv.asDiagonal();
      MatrixXcd i_plus_y = y;
      i_plus_y.diagonal().array() += 1.0;
      MatrixXcd i_minus_y = -y;
      i_minus_y.diagonal().array() += 1.0;
      gamma_end[left] = i_plus_y.partialPivLu().solve(i_minus_y);
    } else {
      const VectorXcd dn_inv = rw.sqrt_y.cwiseInverse();
      const VectorXcd& dw = lw.sqrt_y;
      const MatrixXcd dn_x = dn_inv.asDiagonal() * x;
      MatrixXcd i_minus_g = -gamma_start;
      i_minus_g.diagonal().array() += 1.0;
      pass[jj] = i_minus_g.partialPivLu().solve(dn_x);
      const MatrixXcd z = dw.asDiagonal() *
                          (x.transpose() * (dn_inv.asDiagonal() * (2.0 * pass[jj] - dn_x))) *
                          dw.asDiagonal();
      MatrixXcd z_plus_i = z;
      z_plus_i.diagonal().array() += 1.0;
      MatrixXcd z_minus_i = z;
      z_minus_i.diagonal().array() -= 1.0;
      gamma_end[left] = z_plus_i.partialPivLu().solve(z_minus_i);
    }
  }
  const VectorXcd& d0 = waves.front().propagation;
  Response r;
  r.reflected = d0.asDiagonal() * (gamma_end.front().col(0) * d0(0));

  VectorXcd forward = VectorXcd::Zero(stack.counts.front());
  forward(0) = d0(0);  // at the end of the input section
  for (std::size_t jj = 0; jj < stack.junctions.size(); ++jj) {
    const Junction& j = stack.junctions[jj];
    const auto left = static_cast<std::size_t>(j.left);
    const SectionWaves& lw = waves[left];
    const SectionWaves& rw = waves[left + 1];
    const VectorXcd reflected = gamma_end[left] * forward;
    VectorXcd next;
    if (j.widening) {  // W D_n⁻¹ (I + Γ_n) n⁺
      next = pass[jj] * (lw.sqrt_y.cwiseInverse().asDiagonal() * (forward + reflected));
    } else {  // V D_w (I − Γ_w) w⁺
      next = pass[jj] * (lw.sqrt_y.asDiagonal() * (forward - reflected));
    }
    forward = rw.propagation.asDiagonal() * next;
  }
  r.aperture = std::move(forward);
  return r;
}

}  // namespace welkap::modematch
