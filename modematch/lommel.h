// The Lommel integrals L_ν(x, y) = ∫₀¹ J_ν(x s) J_ν(y s) s ds for ν = 0, 1, 2,
// which give the steps' couplings (ν = 1) and the Hankel transforms of the
// aperture modes (ν = 0, 2): the closed form
//   L_ν = [y J_ν(x) J_ν′(y) − x J_ν′(x) J_ν(y)] / (x² − y²),
// its limit (1/2)[J_ν′(x)² + (1 − ν²/x²) J_ν(x)²] at x = y, and Gauss-Legendre
// quadrature where x and y are so close that the form would cancel.
#pragma once

namespace welkap::modematch {

// Closer than this in absolute terms, the closed form would lose more than
// about 1e-14 (relative to the integral's scale) to cancellation.
inline constexpr double kLommelCloseArguments = 0.02;

// J_ν(z) and z·J_ν′(z), for ν = 0, 1, 2.
struct BesselPair {
  double j, zdj;
};
BesselPair bessel_pair(int order, double z);

// The closed form from the pairs at x and y (x ≠ y, not close).
inline double lommel_closed(const BesselPair& at_x, const BesselPair& at_y, double x, double y) {
  return (at_x.j * at_y.zdj - at_x.zdj * at_y.j) / ((x - y) * (x + y));
}

// L_ν(x, y) for x, y >= 0, by whichever route is exact there.
double lommel(int order, double x, double y);

// L_ν(x, y) by Gauss-Legendre quadrature with enough nodes for the bandwidth x + y.
double lommel_by_quadrature(int order, double x, double y);

}  // namespace welkap::modematch
