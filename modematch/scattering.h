// Generalized scattering matrices of a prepared stack at one wavenumber: the
// modal waves of each section, the step junction from its coupling matrix, the
// uniform section, the Redheffer star product and the full four-block cascade;
// and the fast path for a TE11 input alone: a recursion from the matched
// aperture back to the input, one factorization per step, and one forward pass
// for the aperture's amplitudes.
#pragma once

#include <memory>
#include <vector>

#include "modematch/eigen.h"

#include "modematch/stack.h"

namespace welkap::modematch {

// The modes of one section at one wavenumber, with θ = βℓ over its length.
struct SectionWaves {
  Eigen::VectorXcd sqrt_y;       // √y of each mode
  Eigen::VectorXcd propagation;  // e^{−jθ}
  Eigen::VectorXcd secant;       // 1/cos θ (sech αℓ below cutoff)
  Eigen::VectorXcd tangent;      // j tan θ (tanh αℓ below cutoff)
  int propagating = 0;           // modes above cutoff (a prefix of the list)
  // |cos θ| >= 0.3 for every propagating mode: the section's line transform
  // in secant-tangent form loses at most a digit.
  bool line_transform_safe = true;
};
std::vector<SectionWaves> section_waves(const Stack& stack, double wavenumber);

// Port 1 on the input side, port 2 on the aperture side; amplitudes are power
// waves, b = S a.
struct Gsm {
  Eigen::MatrixXcd s11, s12, s21, s22;
};

// The step from the narrow guide (port 1) to the wide one (port 2), with
// P = diag(√y_narrow)⁻¹ X diag(√y_wide):
//   S11 = (I + PPᵀ)⁻¹(I − PPᵀ), S12 = 2(I + PPᵀ)⁻¹P, S21 = S12ᵀ, S22 = PᵀS12 − I.
Gsm junction_gsm(const Eigen::MatrixXd& coupling, const Eigen::VectorXcd& sqrt_y_narrow,
                 const Eigen::VectorXcd& sqrt_y_wide);
// The same junction seen from the other side (a step down).
Gsm swap_ports(Gsm gsm);
// A uniform section: S11 = S22 = 0, S12 = S21 = diag(e^{−jβℓ}).
Gsm line_gsm(const Eigen::VectorXcd& propagation);
// A then B (Redheffer), with M = I − A22·B11 factorized once.
Gsm star(const Gsm& a, const Gsm& b);
// A then a uniform section: a diagonal on the port-2 side, no solve.
void append_line(Gsm& a, const Eigen::VectorXcd& propagation);

// The whole stack, port 1 at the start of the first section and port 2 at the
// end of the last one.
Gsm cascade(const Stack& stack, const std::vector<SectionWaves>& waves);

// TE11 of unit amplitude incident at port 1, the aperture matched: what is
// reflected into each mode of the input guide (reflected(0) is S11 of TE11) and
// the forward amplitudes of each mode at the aperture plane. With a load at the
// aperture (the overload below) also the backward amplitudes there; empty when
// the aperture is matched.
struct Response {
  Eigen::VectorXcd reflected;
  Eigen::VectorXcd aperture;
  Eigen::VectorXcd aperture_backward;
};

// The storage of the fast path, kept from one frequency to the next (one per
// thread): a horn's factorizations take tens of megabytes at large N, and
// allocating them afresh each time costs more than the arithmetic.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  struct Storage;

 private:
  friend Response te11_response(const Stack&, const std::vector<SectionWaves>&, Workspace&);
  friend Response te11_response(const Stack&, const std::vector<SectionWaves>&,
                                const Eigen::MatrixXcd&, Workspace&);
  std::unique_ptr<Storage> storage_;
};
Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves,
                       Workspace& workspace);
Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves);

// The same with the aperture loaded: what lies beyond the aperture plane
// presents the normalised admittance matrix Ŷ to the aperture section's modes,
// c⁺ − c⁻ = Ŷ (c⁺ + c⁻) there (Ŷ = I is the matched aperture). Ŷ is square, of
// the aperture section's mode count (the response is empty when it is not), and
// symmetric, as a reciprocal outside's is (the recursion takes it so).
Response te11_response(const Stack& stack, const std::vector<SectionWaves>& waves,
                       const Eigen::MatrixXcd& aperture_admittance, Workspace& workspace);

}  // namespace welkap::modematch
