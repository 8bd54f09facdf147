// Eigen's dense algebra as the mode matching uses it: an LU factorization with
// partial pivoting that is solved in place, and complex pivots chosen by
// |re| + |im|, as LAPACK does, instead of |z| by hypot. (Eigen's PartialPivLU
// also takes the matrix's 1-norm for a condition estimate, with hypot on every
// entry; the two took a fifth of a horn's analysis time.) Include this header,
// not Eigen's, so that every use sees the same pivoting.
#pragma once

#include <cmath>
#include <complex>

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

// P A = L U of a square complex matrix, factorized in place.
class Lu {
 public:
  Lu() = default;
  explicit Lu(Eigen::MatrixXcd a) { compute(std::move(a)); }
  void compute(Eigen::MatrixXcd a) {
    lu_ = std::move(a);
    rows_.resize(lu_.rows());
    int swaps = 0;
    Eigen::internal::partial_lu_inplace(lu_, rows_, swaps);
  }
  Eigen::Index size() const { return lu_.rows(); }
  // b ← A⁻¹ b, for a vector or a matrix of right-hand sides.
  template <class Rhs>
  void solve_in_place(Rhs& b) const {
    b = rows_ * b;
    lu_.triangularView<Eigen::UnitLower>().solveInPlace(b);
    lu_.triangularView<Eigen::Upper>().solveInPlace(b);
  }
  template <class Rhs>
  Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Rhs::ColsAtCompileTime> solve(
      const Rhs& b) const {
    Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Rhs::ColsAtCompileTime> x = b;
    solve_in_place(x);
    return x;
  }

 private:
  Eigen::MatrixXcd lu_;
  Eigen::Transpositions<Eigen::Dynamic, Eigen::Dynamic, int> rows_;
};

}  // namespace welkap::modematch
