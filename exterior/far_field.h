// The far field of the exterior's currents for one polarisation,
// E_θ = FE(θ) sin φ, E_φ = FH(θ) cos φ, the common factor e^{−jkr}/r left out
// and the phase referred to the aperture's centre:
//  - the body's part, J on the body and M on the aperture disk for the modes
//    of the moment method, by the radiation integrals of a body of revolution
//    (the azimuthal integrals as J0, J1, J2 of kρ′ sin θ):
//      FE = −(jk/4π)(N_θ + L_φ)/sin φ,  FH = −(jk/4π)(N_φ − L_θ)/cos φ;
//    both entire functions of x = cos θ, kept as Chebyshev series of the
//    degree the body's size needs (k times its reach from its centre plus 24,
//    and 8 more until the last coefficients fall under 1e-8 of the largest);
//  - the half-space part, the aperture modes beyond those (and all of them
//    for an infinite flange) as 2M radiating over a plane (θ <= 90°), from
//    the plane-wave spectrum in closed form (Lommel):
//      FE = (jk/2π) Σ V Tκ(k sin θ),  FH = (jk/2π) cos θ Σ V T⊥(k sin θ).
// The radiated power (π/2) ∫ (|FE|² + |FH|²) dx by Gauss–Legendre on each
// half of x.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "modematch/eigen.h"

#include "exterior/body.h"
#include "modematch/lommel.h"
#include "modematch/modes.h"
#include "modematch/radiation.h"

namespace welkap::exterior {

// Modes of the aperture (radius a) with their modal voltages.
struct ApertureVoltages {
  std::span<const modematch::Mode> modes;
  std::span<const std::complex<double>> voltages;
};

class BodyField {
 public:
  // current: the unknowns of J on the mesh; body: the moment method's modes
  // (their M on the disk); half_space: the modes radiating over a plane.
  BodyField(const Mesh& mesh, const Eigen::VectorXcd& current, ApertureVoltages body,
            ApertureVoltages half_space, double aperture_radius, double wavenumber);

  modematch::FarField::Fields at(double theta_rad) const;
  // The body's part from the radiation integrals themselves (for the tests).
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
  struct Spectral {
    double x, scale;
    bool te;
    modematch::BesselPair order0, order2;
    std::complex<double> voltage;
  };
  std::vector<Point> points_;
  std::vector<Spectral> half_;
  double k_, a_, centre_ = 0.0, reach_ = 0.0;
  std::vector<std::complex<double>> fe_, fh_;  // Chebyshev coefficients (phase about the centre)
  std::complex<double> boresight_;
  double power_ = 0.0;
  modematch::FarField::Fields about_centre(double theta_rad) const;
  modematch::FarField::Fields series(double cos_theta) const;
  modematch::FarField::Fields half_space(double theta_rad) const;
};

}  // namespace welkap::exterior
