// The exterior's moment method at one wavenumber (η = 1, lengths in the horn's
// unit). Currents of the azimuthal order m = 1 with one polarisation:
//   J = u(t) sin φ t̂ + v(t) cos φ φ̂  on the whole closed surface (metal and the
//       aperture disk), ρu and ρv piecewise linear along the curve (one pair of
//       unknowns per node off the axis: the hat functions Λ_i, as ρJ, so that
//       the charge is piecewise constant);
//   M = −ẑ × E = m_t(ρ) cos φ ρ̂ + m_φ(ρ) sin φ φ̂  on the disk, E = Σ V_n e_n.
// By the extinction theorem the currents J = n̂ × H and M radiate the true
// field outside and none inside; the combined field equation
//   α E_tan⁻ + (1 − α) η n̂ × H⁻ = 0  on the surface, approached from inside,
// tested with the basis itself (Galerkin), gives Z J = V_n for each mode:
//   Z = −jkα Λ(w, J) − (1 − α)[½⟨w, J⟩ + K(n̂ × w, J)],
//   V = α[½⟨w, n̂ × M⟩ + K(w, M)] − (1 − α) jk Λ(n̂ × w, M),
// Λ(f, g) = ∫∫ [f·g − (∇·f)(∇′·g)/k²] G,  K(f, g) = ∫∫ f·(∇G × g) (the
// principal value). The interior resonances of the closed surface, where the
// electric field equation alone has a null space, are damped by the magnetic
// part. On the disk J = n̂ × H gives the exterior's magnetic field, so its
// admittance is Y_mn = ∫ η0 H_t^{(n)} · (ẑ × e_m) dS = −∫ J^{(n)} · e_m dS.
//
// The double integrals along the curve: Gauss–Legendre on far segment pairs;
// recursive halving of near pairs; at a shared node Duffy's map with a graded
// radius; on a segment itself the inner integral split at the outer point and
// graded towards it, which integrates the logarithmic singularity.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "modematch/eigen.h"

#include "exterior/body.h"
#include "modematch/modes.h"

namespace welkap::exterior {

// The transverse field e_n = e_ρ(ρ) sin φ ρ̂ + e_φ(ρ) cos φ φ̂ of a mode of the
// aperture guide (radius a, normalised as the cascade's), and ∇·M for
// M = −ẑ × e_n (−k_c² J1(k_c ρ)/N cos φ for TE, zero for TM), at ρ in [0, a].
struct ModalField {
  double e_rho, e_phi, div_m;
};
ModalField modal_field(const modematch::Mode& mode, double radius, double rho);

struct ExteriorSolution {
  Eigen::MatrixXcd admittance;  // Y: η0·I = Y V over the exterior's modes
  Eigen::MatrixXcd currents;    // the unknowns of J for each mode at unit voltage
};

// α in (0, 1]: α = 1 is the electric field equation alone.
ExteriorSolution solve_exterior(const Mesh& mesh, std::span<const modematch::Mode> modes,
                                double aperture_radius, double wavenumber, double alpha);

// The aperture in an infinite plane by image theory: 2M radiating into free
// space, the plane wave spectrum of each mode (Hankel transforms of orders 0
// and 2, closed form by the Lommel integral):
//   Y_mn = (1/4π) ∫₀^∞ [(k_z/k) T⊥_m T⊥_n + (k/k_z) Tκ_m Tκ_n] κ dκ,
// k_z = √(k² − κ²) (−j√(κ² − k²) beyond k), Tκ and T⊥ the spectrum's parts
// along κ̂ and ẑ × κ̂ (πk_c a²/N · (L0 ∓ L2) for TE, (L0 ± L2) for TM);
// κ = k sin β below k and k cosh s just above it take the branch point's
// 1/k_z apart; composite Gauss–Legendre to κ = 400/a (the neglected tail is
// of relative order (1/400)²).
Eigen::MatrixXcd flanged_admittance(std::span<const modematch::Mode> modes, double aperture_radius,
                                    double wavenumber);

}  // namespace welkap::exterior
