// Eigen's dense algebra as the mode matching uses it: complex LU factorizations
// done in real arithmetic, and complex pivots (where Eigen's own complex
// factorizations are used) chosen by |re| + |im|, as LAPACK does, instead of |z|
// by hypot, which took a fifth of the time. Include this header, not Eigen's,
// so that every use sees the same choices.
#pragma once

#include <cmath>
#include <complex>
#include <utility>

#include <Eigen/Dense>

namespace Eigen::internal {

template <>
struct scalar_score_coeff_op<std::complex<double>> {
  using result_type = double;
  double operator()(const std::complex<double>& z) const {
    return std::fabs(z.real()) + std::fabs(z.imag());
  }
};
template <>
struct functor_traits<scalar_score_coeff_op<std::complex<double>>> {
  enum { Cost = 2 * NumTraits<double>::AddCost, PacketAccess = false };
};

}  // namespace Eigen::internal

namespace welkap::modematch {

// P A = L U of a square complex matrix A = A′ + jA″, through its real form
// [A′ −A″; A″ A′] of twice the size: with SSE2 (the portable build) Eigen's real
// matrix kernels run about 3.5 times as many flops per second as its complex
// ones, so the real form factorizes in about half the time (twice the flops)
// and solves in under a third (the same flops). The storage is kept from one
// factorization to the next of the same size.
class Lu {
 public:
  Lu() = default;
  template <class Matrix>
  explicit Lu(const Eigen::MatrixBase<Matrix>& a) {
    compute(a);
  }
  template <class Matrix>
  void compute(const Eigen::MatrixBase<Matrix>& a) {
    n_ = a.rows();
    lu_.resize(2 * n_, 2 * n_);
    lu_.topLeftCorner(n_, n_) = a.real();
    lu_.topRightCorner(n_, n_) = -a.imag();
    lu_.bottomLeftCorner(n_, n_) = a.imag();
    lu_.bottomRightCorner(n_, n_) = a.real();
    rows_.resize(2 * n_);
    int swaps = 0;
    Eigen::internal::partial_lu_inplace(lu_, rows_, swaps);
  }
  Eigen::Index size() const { return n_; }
  // b ← A⁻¹ b, for a vector or a matrix of right-hand sides (or a block of one).
  template <class Rhs>
  void solve_in_place(Rhs&& b) const {
    real_form(b);
    work_ = rows_ * work_;
    lu_.triangularView<Eigen::UnitLower>().solveInPlace(work_);
    lu_.triangularView<Eigen::Upper>().solveInPlace(work_);
    complex_form(b);
  }
  template <class Rhs>
  Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Rhs::ColsAtCompileTime> solve(
      const Rhs& b) const {
    Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Rhs::ColsAtCompileTime> x = b;
    solve_in_place(x);
    return x;
  }
  // A b from the factors, A = P⁻¹ L U.
  Eigen::VectorXcd multiply(const Eigen::VectorXcd& b) const {
    Eigen::VectorXcd x = b;
    real_form(x);
    work_ = lu_.triangularView<Eigen::Upper>() * work_;
    work_ = lu_.triangularView<Eigen::UnitLower>() * work_;
    work_ = rows_.transpose() * work_;
    complex_form(x);
    return x;
  }

 private:
  template <class Rhs>
  void real_form(const Rhs& b) const {
    work_.resize(2 * n_, b.cols());
    work_.topRows(n_) = b.real();
    work_.bottomRows(n_) = b.imag();
  }
  template <class Rhs>
  void complex_form(Rhs&& b) const {
    b.real() = work_.topRows(n_);
    b.imag() = work_.bottomRows(n_);
  }
  Eigen::Index n_ = 0;
  Eigen::MatrixXd lu_;
  Eigen::Transpositions<Eigen::Dynamic, Eigen::Dynamic, int> rows_;
  mutable Eigen::MatrixXd work_;  // the right-hand sides in real form
};

}  // namespace welkap::modematch
