// The azimuthal integrals of a body of revolution for the order m = 1: for two
// points of the generating curve, an observation point o and a source point s
// (positions and unit tangents in the (ρ, z) half-plane), the integrals over
// ψ = φ − φ′ of the free-space Green's function G = e^{−jkR}/(4πR) and of
// F = G′(R)/R = −(1 + jkR) e^{−jkR}/(4πR³), with
//   R² = d² + 2ρρ′(1 − cos ψ),  d the points' distance in the half-plane.
// They are smooth in ψ except near ψ = ±jδ, δ = d/√(ρρ′), where R vanishes:
//   δ >= 0.2   the trapezoidal rule over the period (exact for the periodic,
//              analytic integrand up to e^{−2Mσ}, σ = acosh(1 + d²/(2ρρ′))),
//              M = 0.45 k (R_max − R_min) + 4.5/σ + 3 intervals on [0, π];
//   δ < 0.2    ψ = δ sinh u on [0, ψ₁], ψ₁ = max(4δ, 1/(k√(ρρ′) + 1)) (14
//              Gauss–Legendre points in u, or 10 in each piece of width 4),
//              which takes the near-singularity apart and so integrates the
//              modal Green's function's logarithmic singularity in d, then
//              Gauss pieces growing by 4 to π, 5 + k√(ρρ′)·width/2 points each;
// within 1e-5 of the integrals of G and 1e-4 of those of F, relative to ∫|G|
// and ∫|F|R (checked against adaptive quadrature): beyond what the currents'
// discretisation resolves (tightening both rules moves no result of the
// moment method in its fourth digit).
#pragma once

#include <complex>
#include <memory>

namespace welkap::exterior {

struct RingPoint {
  double rho, z;
  double rho_t, z_t;  // unit tangent along the curve
};

// With the triple products T_ab(ψ) = â(φ = ψ) · (D × b̂′(φ′ = 0)), D = r − r′,
// â ∈ {t̂, φ̂} at the observation point and b̂′ ∈ {t̂′, φ̂′} at the source:
//   i_n   = ∫₀^{2π} G cos nψ dψ,  n = 0, 1, 2;
//   tt    = ∫ F T_tt sin ψ dψ,  tphi = ∫ F T_tφ cos ψ dψ,
//   phit  = ∫ F T_φt cos ψ dψ,  phiphi = ∫ F T_φφ sin ψ dψ
// (T_tt and T_φφ are odd in ψ, T_tφ and T_φt even: these are the moments that
// survive the azimuthal integration of the currents' sin φ and cos φ).
struct RingKernels {
  std::complex<double> i0, i1, i2;
  std::complex<double> tt, tphi, phit, phiphi;
};

// The rules' and the nodes' storage, kept from one call to the next (one per
// thread).
class RingWorkspace {
 public:
  RingWorkspace();
  ~RingWorkspace();
  RingWorkspace(const RingWorkspace&) = delete;
  RingWorkspace& operator=(const RingWorkspace&) = delete;
  struct Storage;

 private:
  friend void ring_kernels(const RingPoint&, const RingPoint&, double, RingKernels&, RingKernels&,
                           RingWorkspace&);
  std::unique_ptr<Storage> storage_;
};

// Both orders at once: `os` with o observing s, `so` with s observing o (its
// i_n equal os's, its magnetic moments follow from os's by symmetry). The
// points must not coincide (d > 0 or ρ ≠ ρ′) and lie off the axis.
void ring_kernels(const RingPoint& o, const RingPoint& s, double wavenumber, RingKernels& os,
                  RingKernels& so, RingWorkspace& workspace);

// sin x and cos x for x >= 0 (up to about 1e6), to within 2 ulp: Cody–Waite
// reduction by π/2 and Taylor polynomials on [−π/4, π/4], written so that a
// loop over it vectorises and gives the same bits with or without vectors.
void sin_cos(const double* x, double* s, double* c, int n);

}  // namespace welkap::exterior
