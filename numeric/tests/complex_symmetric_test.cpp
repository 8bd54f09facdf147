#include "numeric/complex_symmetric.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <complex>
#include <random>

namespace welkap {
namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;

MatrixXcd random_matrix(int rows, int cols, std::mt19937& rng) {
  std::normal_distribution<double> normal;
  MatrixXcd m(rows, cols);
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) m(i, j) = {normal(rng), normal(rng)};
  }
  return m;
}

// Complex symmetric, not Hermitian, with a dominant but complex diagonal: the
// kind of matrix the recursion factorizes (I + W, W + jT).
MatrixXcd symmetric_matrix(int n, std::mt19937& rng) {
  const MatrixXcd g = random_matrix(n, n, rng);
  MatrixXcd a = (g + g.transpose()) / std::sqrt(2.0 * n);
  for (int i = 0; i < n; ++i) a(i, i) += std::complex<double>(1.5, 2.0 * std::sin(i));
  return a;
}

PlanarMatrix planar(const MatrixXcd& m) {
  PlanarMatrix p(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
  for (int j = 0; j < m.cols(); ++j) {
    for (int i = 0; i < m.rows(); ++i) p.set(i, j, m(i, j));
  }
  return p;
}
MatrixXcd eigen(const PlanarMatrix& p) {
  MatrixXcd m(p.rows(), p.cols());
  for (int j = 0; j < p.cols(); ++j) {
    for (int i = 0; i < p.rows(); ++i) m(i, j) = p.at(i, j);
  }
  return m;
}

void fill_lower(SymmetricSolver& solver, const MatrixXcd& a) {
  const int n = static_cast<int>(a.rows());
  PlanarMatrix& m = solver.matrix(n);
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) m.set(i, j, a(i, j));
  }
}

// Sizes around the kernels' blocks (tiles of 8 rows, panels of 32 columns) and
// right-hand-side counts around their pairs of columns: the LDLᵀ's solutions
// and products against Eigen's pivoted LU, to the conditioning of the matrix.
TEST(SymmetricSolver, SolvesAndMultipliesLikeAPivotedLu) {
  std::mt19937 rng(7);
  for (const int n : {1, 2, 7, 8, 9, 31, 32, 33, 65, 140, 141}) {
    const MatrixXcd a = symmetric_matrix(n, rng);
    const Eigen::PartialPivLU<MatrixXcd> reference(a);
    const double condition = a.norm() * reference.inverse().norm();
    for (const bool pivoted : {false, true}) {
      SymmetricSolver solver;
      fill_lower(solver, a);
      if (pivoted) {
        ASSERT_TRUE(solver.factorize_pivoted()) << n;
      } else {
        ASSERT_TRUE(solver.factorize_symmetric()) << n << " growth " << solver.growth();
        EXPECT_LT(solver.growth(), 100.0) << n;
      }
      for (const int cols : {1, 2, 3, 17}) {
        const MatrixXcd b = random_matrix(n, cols, rng);
        PlanarMatrix x = planar(b);
        solver.solve_in_place(x);
        const MatrixXcd expected = reference.solve(b);
        EXPECT_LT((eigen(x) - expected).norm(), 1e-14 * condition * expected.norm())
            << n << " × " << cols << (pivoted ? " LU" : " LDLT");
      }
      const MatrixXcd v = random_matrix(n, 1, rng);
      Eigen::VectorXcd solved = v, product(n);
      solver.solve_in_place(solved.data());
      solver.multiply(v.data(), product.data());
      EXPECT_LT((solved - reference.solve(v)).norm(), 1e-14 * condition * solved.norm()) << n;
      EXPECT_LT((product - a * v).norm(), 1e-14 * a.norm() * v.norm()) << n;
    }
  }
}

// A vanishing or tiny leading pivot (a symmetric matrix that needs row
// exchanges) fails the LDLᵀ's checks; the pivoted LU then solves it.
TEST(SymmetricSolver, RefusesWhatNeedsPivotsAndTheLuSolvesIt) {
  std::mt19937 rng(3);
  for (const double corner : {0.0, 1e-13}) {
    MatrixXcd a = symmetric_matrix(40, rng);
    a(0, 0) = corner;
    SymmetricSolver solver;
    fill_lower(solver, a);
    EXPECT_FALSE(solver.factorize_symmetric()) << corner;
    fill_lower(solver, a);
    ASSERT_TRUE(solver.factorize_pivoted());
    EXPECT_TRUE(solver.pivoted());
    const MatrixXcd b = random_matrix(40, 5, rng);
    PlanarMatrix x = planar(b);
    solver.solve_in_place(x);
    EXPECT_LT((a * eigen(x) - b).norm(), 1e-11 * b.norm()) << corner;
  }
  SymmetricSolver singular;
  fill_lower(singular, MatrixXcd::Zero(5, 5));
  EXPECT_FALSE(singular.factorize_symmetric());
  fill_lower(singular, MatrixXcd::Zero(5, 5));
  EXPECT_FALSE(singular.factorize_pivoted());
}

// The lower triangle of diag(s) A B diag(s) for real A, at sizes around the tiles.
TEST(ScaledProduct, LowerTriangleOfTheScaledProduct) {
  std::mt19937 rng(11);
  for (const int rows : {1, 3, 8, 9, 17, 126}) {
    for (const int inner : {1, 5, 140, 600}) {
      const MatrixXd a = random_matrix(rows, inner, rng).real();
      const MatrixXcd b = random_matrix(inner, rows, rng);
      const Eigen::VectorXcd s = random_matrix(rows, 1, rng);
      std::vector<double> s_re(rows), s_im(rows);
      for (int i = 0; i < rows; ++i) s_re[i] = s(i).real(), s_im[i] = s(i).imag();
      const PlanarMatrix pb = planar(b);
      PlanarMatrix c(rows, rows);
      scaled_product_lower(rows, inner, RealView{a.data(), 1, rows}, view(pb), s_re.data(),
                           s_im.data(), c);
      const MatrixXcd expected = s.asDiagonal() * (a * b) * s.asDiagonal();
      double error = 0.0;
      for (int j = 0; j < rows; ++j) {
        for (int i = j; i < rows; ++i)
          error = std::max(error, std::abs(c.at(i, j) - expected(i, j)));
      }
      EXPECT_LT(error, 1e-13 * expected.cwiseAbs().maxCoeff() * std::sqrt(inner))
          << rows << " × " << inner;
      // A transposed view of the same numbers gives the transposed factor.
      const MatrixXd at = a.transpose();
      PlanarMatrix ct(rows, rows);
      scaled_product_lower(rows, inner, transposed(RealView{at.data(), 1, inner}), view(pb),
                           s_re.data(), s_im.data(), ct);
      for (int j = 0; j < rows; ++j) {
        for (int i = j; i < rows; ++i) EXPECT_EQ(ct.at(i, j), c.at(i, j));
      }
    }
  }
}

// The general products, complex and real by complex, and the accumulated lower
// triangle, at sizes around the tiles, against Eigen's; a transposed view of the
// same numbers gives the same bits, and an accumulation adds to what is there.
TEST(Product, GeneralAndAccumulatedLowerProducts) {
  std::mt19937 rng(12);
  for (const int rows : {1, 7, 8, 9, 33}) {
    for (const int cols : {1, 2, 5, 40}) {
      for (const int inner : {1, 6, 150}) {
        const MatrixXcd a = random_matrix(rows, inner, rng);
        const MatrixXd ar = random_matrix(rows, inner, rng).real();
        const MatrixXcd b = random_matrix(inner, cols, rng);
        const PlanarMatrix pa = planar(a), pb = planar(b);
        const double tol = 1e-13 * std::sqrt(inner) * 4.0;
        PlanarMatrix c(rows, cols), cr(rows, cols);
        product(rows, cols, inner, view(pa), view(pb), c);
        product(rows, cols, inner, RealView{ar.data(), 1, rows}, view(pb), cr);
        EXPECT_LT((eigen(c) - a * b).cwiseAbs().maxCoeff(), tol) << rows << cols << inner;
        EXPECT_LT((eigen(cr) - ar * b).cwiseAbs().maxCoeff(), tol) << rows << cols << inner;
        // Aᵀ held as A's transpose in memory, read through a transposed view.
        const PlanarMatrix pat = planar(a.transpose());
        const ComplexView at{pat.re(), pat.im(), pat.stride(), 1};
        PlanarMatrix c2(rows, cols);
        product(rows, cols, inner, at, view(pb), c2);
        for (int j = 0; j < cols; ++j) {
          for (int i = 0; i < rows; ++i) EXPECT_EQ(c2.at(i, j), c.at(i, j));
        }
      }
    }
  }
  for (const int rows : {1, 8, 9, 30}) {
    for (const int inner : {1, 7, 90}) {
      const MatrixXcd a = random_matrix(rows, inner, rng);
      const MatrixXcd b = random_matrix(inner, rows, rng);
      const MatrixXcd start = random_matrix(rows, rows, rng);
      PlanarMatrix c = planar(start);
      add_product_lower(rows, inner, view(planar(a)), view(planar(b)), c);
      const MatrixXcd expected = start + a * b;
      for (int j = 0; j < rows; ++j) {
        for (int i = j; i < rows; ++i) {
          EXPECT_LT(std::abs(c.at(i, j) - expected(i, j)), 1e-13 * std::sqrt(inner) * 4.0)
              << rows << " × " << inner;
        }
      }
    }
  }
}

}  // namespace
}  // namespace welkap
