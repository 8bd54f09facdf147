// The coupling matrix of a step between coaxial guides of radii a <= b,
// X_ik = ∫_{ρ<a} e_i^a · e_k^b dS, in closed form by the Lommel integral. It
// depends on the radii and the mode counts only, not on the frequency.
#pragma once

#include <span>

#include "modematch/eigen.h"

#include "modematch/modes.h"

namespace welkap::modematch {

// X for the first na modes of the guide of radius a (rows) and the first nb of
// the guide of radius b (columns), a <= b; modes holds at least max(na, nb).
// With x = k_c a of the narrow mode, y = k_c a of the wide one and L = L_1(x, y):
//   TE–TE  π x² L / (N_a N_b)          TM–TM  π y² L / (N_a N_b)
//   TE–TM  π J1(x) J1(y) / (N_a N_b)   TM–TE  0.
Eigen::MatrixXd coupling_matrix(std::span<const Mode> modes, double a, double b, int na, int nb);

}  // namespace welkap::modematch
