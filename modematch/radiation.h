// The far field of the aperture's forward modal amplitudes as a Huygens source
// (J = ẑ × H, M = −ẑ × E on the aperture plane; no flange, no rim diffraction),
// every mode radiating, evanescent ones included. With u = k sin θ, V = c/√y and
// the Hankel transforms A_n, B_n of each normalised mode:
//   FE(θ) = Σ V (A − B)(1 + y cos θ),  FH(θ) = Σ V (A + B)(y + cos θ),
// the common factor j k √η0 e^{−jkr}/(4πr) left out; and the figures read from it.
#pragma once

#include <complex>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "modematch/lommel.h"
#include "modematch/modematch.h"
#include "modematch/modes.h"

namespace welkap::modematch {

class FarField {
 public:
  // The first forward.size() modes of the aperture guide of the given radius,
  // at the wavenumber (1/unit of the radius).
  FarField(std::span<const Mode> modes, std::span<const std::complex<double>> forward,
           double radius, double wavenumber);

  struct Fields {
    std::complex<double> e_plane, h_plane;  // FE, FH
  };
  Fields at(double theta_rad) const;
  // FE(0) = FH(0): the co-polar boresight value.
  std::complex<double> boresight() const { return boresight_; }
  // Σ |c|²/2 over the propagating aperture modes.
  double aperture_power() const { return aperture_power_; }
  // 4π U(0)/P_ap = k² |F(0)|² / (8π P_ap).
  double directivity() const;
  double wavenumber() const { return k_; }
  double ka() const { return k_ * radius_; }

 private:
  // Per mode, each quantity in an array of its own (the loop over the modes
  // of at() runs across them in SIMD lanes): TE or TM, the Bessel zero x,
  // π x a / N (A = scale L0(x, u), B = ± scale L2(x, u)), J and x J′ of
  // orders 0 and 2 at x, V and y by their parts; B's sign in FE (−1 TE, +1 TM).
  std::vector<char> te_;
  std::vector<double> b_sign_, x_, scale_, j0_, xdj0_, j2_, xdj2_, v_re_, v_im_, y_re_, y_im_;
  double radius_, k_;
  std::complex<double> boresight_;
  double aperture_power_ = 0.0;
};

struct PatternFigures {
  double directivity_dbi;
  double cross_polar_db;         // max over 0..90° of |FE − FH|/2 over |F(0)|
  double cross_polar_theta_deg;  // where that maximum lies
  PlaneFigures e_plane, h_plane;
};

// The angular step of the scans: 0.5° or finer, at most 0.2/(ka) radians.
PatternFigures pattern_figures(const FarField& field);
// The peak cross-polar alone (dB), as pattern_figures finds it.
double peak_cross_polar_db(const FarField& field);

// The same figures of any far field of this form: FE and FH at θ (radians),
// the co-polar boresight value, the size ka that sets the scans' step, the
// wavenumber (for the phase centres) and the directivity (a ratio).
struct FieldCuts {
  std::function<FarField::Fields(double)> at;
  std::complex<double> boresight;
  double ka, wavenumber, directivity;
};
PatternFigures pattern_figures(const FieldCuts& field);

}  // namespace welkap::modematch
