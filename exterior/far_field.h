// The far field of the exterior's currents, J on the body and M on the
// aperture disk (or 2M alone over an infinite flange, θ <= 90°), for one
// polarisation: E_θ = FE(θ) sin φ, E_φ = FH(θ) cos φ, with the radiation
// integrals of a body of revolution (the azimuthal integrals as J0, J1, J2 of
// kρ′ sin θ):
//   FE = −(jk/4π)(N_θ + L_φ)/sin φ,  FH = −(jk/4π)(N_φ − L_θ)/cos φ,
// the common factor e^{−jkr}/r left out, phase referred to the aperture's
// centre. Both are entire functions of x = cos θ, so they are sampled at
// Chebyshev points and kept as Chebyshev series of the degree that the body's
// size needs (k times its reach from its centre, plus 16, and 16 more until
// the last coefficients fall under 1e-10 of the largest); the radiated power
// (π/2) ∫ (|FE|² + |FH|²) dx is then exact by Gauss–Legendre.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "modematch/eigen.h"

#include "exterior/body.h"
#include "modematch/modes.h"
#include "modematch/radiation.h"

namespace welkap::exterior {

class BodyField {
 public:
  // current: the unknowns of J (none for the infinite flange); voltages: the
  // modal voltages of the exterior's modes on the disk.
  BodyField(const Mesh& mesh, const Eigen::VectorXcd& current,
            std::span<const modematch::Mode> modes, std::span<const std::complex<double>> voltages,
            double aperture_radius, double wavenumber, bool infinite_flange);

  modematch::FarField::Fields at(double theta_rad) const;
  // The same from the radiation integrals themselves (for the tests).
  modematch::FarField::Fields direct(double theta_rad) const;
  std::complex<double> boresight() const { return boresight_; }
  double radiated_power() const { return power_; }
  double directivity() const;  // 4π U(0) / P_rad
  double wavenumber() const { return k_; }
  double reach() const { return reach_; }  // the body's radius about its centre
  int degree() const { return static_cast<int>(fe_.size()) - 1; }

 private:
  struct Point {
    double rho, z, rho_t, z_t, weight;
    std::complex<double> u, v;  // ρu and ρv of J, or m_t and m_φ of M (weight with ρ)
    bool magnetic;
  };
  std::vector<Point> points_;
  double k_, centre_, reach_;
  bool half_space_;
  std::vector<std::complex<double>> fe_, fh_;  // Chebyshev coefficients (phase about the centre)
  std::complex<double> boresight_;
  double power_ = 0.0;
  modematch::FarField::Fields about_centre(double theta_rad) const;
};

}  // namespace welkap::exterior
