// The TE11 response of a stack with metal walls (the surface impedance and the
// wall operator of conductor.h), by the recursion of the perfectly conducting
// fast path (scattering.h) from the matched aperture back to the input, with
// every piece of metal a passive element inside it, so that a slot's resonance
// is damped (its pole leaves the real axis) rather than its loss added after:
//
// - Each annular face a < ρ < b is E_t = Z_s n̂ × H_t in the junction's
//   matching: a series impedance z_s D A D on the wide side of the step, A the
//   Gram matrix of the wide guide's modes over the annulus (by radial
//   quadrature, once per distinct step, with a factor L of A = L Lᵀ to 1e-14
//   of its trace, of rank r of 13 to 40), D = diag(√y). At a
//   section's end (a narrowing step, where the end immittance is an impedance)
//   it is added to that impedance; at its start (a widening step) it is one
//   rank-r update of the reflection there.
// - Each cylindrical wall is the distributed series impedance z_s G_φ and shunt
//   admittance z_s G_z along the section, lumped at Gauss-Legendre points
//   (6 per panel, panels no longer than 6/K_max, so that the fastest evanescent
//   mode kept is resolved): at each point a rank-one series and a rank-one shunt
//   sheet (the field of every mode on the wall added before squaring). The
//   lines between them are the perfect wall's.
//
// A section whose end immittance is dual to the start immittance the step
// before needs is crossed as on perfect walls, by the line transform's one
// factorization F = W + T, and its sheets (its wall's and its start face's, p
// of them) are sources in that line whose per-mode responses are closed form:
// the start immittance is the perfect wall's plus a rank-p update through a
// p × p matrix K (lossy.cpp). Elsewhere (the input section, a mode near a
// quarter wave) the reflection matrix Γ is explicit and each sheet a symmetric
// rank-one update of it, Γ + c r rᵀ. The two agree to rounding. Every
// factorization is the LDLᵀ (or, where its checks fail, the pivoted LU) of
// numeric/complex_symmetric.h, and so are the line route's matrix products;
// the rest is compiled without the kernel flags: the solve gives the same bits
// with and without AVX2.
// A series sheet of impedance Z dissipates ½Re(I^H Z I) exactly: the power
// balance ½ − Σ|b|²/2 − Σ|c|²/2 (the propagating input and aperture modes)
// equals the sum of the sheets' losses to rounding, and the split into walls
// and faces is that sum's.
#pragma once

#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "modematch/eigen.h"

#include "modematch/stack.h"

namespace welkap::modematch {

// The annulus of each distinct step of a stack (indexed as Stack::couplings):
// L with A = L Lᵀ, A the Gram matrix ∫ e_k · e_l over a < ρ < b of the first
// n_b modes of the wide guide (radius b). Geometry only: computed once per stack.
struct FaceFactors {
  std::vector<Eigen::MatrixXd> factors;  // L
  std::vector<Eigen::MatrixXd> grams;    // L Lᵀ
};
FaceFactors face_factors(const Stack& stack);
Eigen::MatrixXd annulus_gram(std::span<const Mode> modes, double a, double b, int count);

// The response with the power lost on the walls and faces of the stack.
struct LossyResponse {
  Eigen::VectorXcd reflected;    // into each mode of the input guide, per unit TE11 incident
  Eigen::VectorXcd aperture;     // forward amplitudes at the aperture plane
  double reflected_power = 0.0;  // Σ |b|²/2 over the propagating input modes (incident 1/2)
  double aperture_power = 0.0;   // Σ |c|²/2 over the propagating aperture modes
  double wall_loss = 0.0;        // on the cylindrical walls, same unit
  double face_loss = 0.0;        // on the annular faces
  std::vector<double> section_wall_loss;  // per section
  std::vector<double> step_face_loss;     // per junction
  // Where kept: each section's waves between its points (forward at the start
  // of each piece, backward at its end), for independent integrals.
  struct Piece {
    double length;
    Eigen::VectorXcd forward, backward;
  };
  std::vector<std::vector<Piece>> pieces;
  std::vector<Eigen::VectorXcd> face_currents;  // per junction: the wide side's I at the plane
};

// The wall's points: 6 per panel of at most 6/K_max move the README horn's loss
// by under 1e-7 of itself against 8 per 4/K_max or 16 per 2/K_max.
struct LossyOptions {
  int points_per_panel = 6;
  double panel_times_k_max = 6.0;  // the longest panel, times K_max
  bool keep_pieces = false;
  bool reflection_route = false;  // every section by Γ explicit (the check of the line route)
  int incident = 0;               // the mode incident at port 1 (0: TE11), a propagating one
};

LossyResponse lossy_te11_response(const Stack& stack, const FaceFactors& faces, double wavenumber,
                                  std::complex<double> z_s, const LossyOptions& options = {});

// The wall loss of one piece of a section (length ℓ, perfect-wall waves
// forward at its start and backward at its end), every mode's field on the
// wall added before squaring: (R_s/2)∫∮(|H_φ|² + |H_z|²) in closed form in z.
double piece_wall_loss(std::span<const Mode> modes, double radius, double wavenumber,
                       const LossyResponse::Piece& piece, std::complex<double> z_s);
// The face loss (R_s/2)∫|H_t|² over a < ρ < b from the wide side's modal
// currents I (its perfect-wall normalisation), by its own radial quadrature.
double annulus_face_loss(std::span<const Mode> modes, double a, double b,
                         const Eigen::VectorXcd& current, const Eigen::VectorXcd& sqrt_y,
                         std::complex<double> z_s);

}  // namespace welkap::modematch
