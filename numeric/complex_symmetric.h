// Dense complex matrices in planar form (real and imaginary parts apart, each
// column-major) and the kernels of the mode matching's recursion: products and
// the solution of complex-symmetric systems A = Aᵀ by a blocked LDLᵀ without
// pivoting, checked by its growth and a residual, with LU and partial pivoting
// as the fallback. Every element of every result is summed in one fixed order
// (the SIMD lanes run across independent elements, the blocks are constants),
// so that the results do not depend on the instruction set or the cache.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace welkap {

class PlanarMatrix {
 public:
  PlanarMatrix() = default;
  PlanarMatrix(int rows, int cols) { resize(rows, cols); }
  // The contents are unspecified after a resize; the storage is kept when it fits.
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int stride() const { return stride_; }  // between columns, in doubles
  double* re() { return re_.data(); }
  double* im() { return im_.data(); }
  const double* re() const { return re_.data(); }
  const double* im() const { return im_.data(); }
  std::complex<double> at(int i, int j) const {
    const std::size_t k = index(i, j);
    return {re_[k], im_[k]};
  }
  void set(int i, int j, std::complex<double> z) {
    const std::size_t k = index(i, j);
    re_[k] = z.real();
    im_[k] = z.imag();
  }

 private:
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * stride_;
  }
  int rows_ = 0, cols_ = 0, stride_ = 0;
  std::vector<double> re_, im_;
};

// Views of matrices held elsewhere: element (i, j) at i·row_step + j·col_step.
struct RealView {
  const double* data;
  std::ptrdiff_t row_step, col_step;
};
struct ComplexView {
  const double* re;
  const double* im;
  std::ptrdiff_t row_step, col_step;
};
inline ComplexView view(const PlanarMatrix& m) {
  return {m.re(), m.im(), 1, m.stride()};
}
inline RealView transposed(RealView v) {
  return {v.data, v.col_step, v.row_step};
}

// C(i, j) = s_i s_j Σ_k A(i, k) B(k, j) for the lower triangle i >= j of the
// rows × rows result, A real (rows × inner), B complex (inner × rows), s given
// by its parts; entries above the diagonal may be written too. C (sized by the
// caller) must not overlap B.
void scaled_product_lower(int rows, int inner, RealView a, ComplexView b, const double* s_re,
                          const double* s_im, PlanarMatrix& c);

// C = A B (rows × cols), A complex or real (rows × inner), B complex (inner ×
// cols); C (sized by the caller) must not overlap A or B.
void product(int rows, int cols, int inner, ComplexView a, ComplexView b, PlanarMatrix& c);
void product(int rows, int cols, int inner, RealView a, ComplexView b, PlanarMatrix& c);
// C(i, j) += Σ_k A(i, k) B(k, j) for the lower triangle i >= j of the rows × rows
// C; entries above the diagonal may change too.
void add_product_lower(int rows, int inner, ComplexView a, ComplexView b, PlanarMatrix& c);

// The solution of A x = b for a complex-symmetric A of order n (its lower
// triangle given), for any number of right-hand sides.
class SymmetricSolver {
 public:
  // The matrix to factorize: fill its lower triangle and diagonal (n × n).
  PlanarMatrix& matrix(int n);
  // LDLᵀ in place. False when a pivot vanishes, the growth max_i (|L||D||Lᵀ|)_ii
  // / max|A| exceeds kMaxGrowth, or the residual of a test vector exceeds
  // kMaxResidual relative to ‖A‖‖x‖: the matrix is lost, fill it again and
  // call factorize_pivoted.
  bool factorize_symmetric();
  // P A = L U with partial pivoting (by |re| + |im|), from the lower triangle.
  // False when A is singular to working precision.
  bool factorize_pivoted();

  int size() const { return n_; }
  bool pivoted() const { return pivoted_; }
  double growth() const { return growth_; }  // of the last LDLᵀ tried

  // b ← A⁻¹ b; b is n × b.cols().
  void solve_in_place(PlanarMatrix& b) const;
  // x ← A⁻¹ x and y = A x (from the factors) for one vector each.
  void solve_in_place(std::complex<double>* x) const;
  void multiply(const std::complex<double>* x, std::complex<double>* y) const;

  static constexpr double kMaxGrowth = 1e6;
  static constexpr double kMaxResidual = 1e-12;

 private:
  void ldlt_panel(int k0, int kb, std::vector<double>& gain);
  int n_ = 0;
  bool pivoted_ = false;
  double growth_ = 0.0;
  PlanarMatrix a_;         // the factors: L below the diagonal (unit), D on it; or LU
  PlanarMatrix panel_;     // L·D of the panel being factorized
  PlanarMatrix inverses_;  // the inverse of each 8 × 8 diagonal block of L, side by side
  PlanarMatrix transposed_inverses_;  // and their transposes
  std::vector<double> d_inverse_re_, d_inverse_im_;
  std::vector<int> pivots_;  // row exchanged with row i at step i (LU)
};

}  // namespace welkap
