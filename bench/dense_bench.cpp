// The dense kernels of the mode matching's recursion at its sizes (n = 140 is
// the README horn's widest section at the default N; the right-hand sides are
// the neighbour's modes, about 0.9 n):
//   LuRealForm      Eigen's partial-pivot LU of the 2n real form, then n × r solves
//                   (what the recursion used before);
//   Ldlt            the planar complex-symmetric LDLᵀ (with its checks), then the solves;
//   Factorize*      the factorizations alone;
//   Products        the step's real-by-complex product, lower triangle, by Eigen's
//                   two real products and by the planar kernel.
// GFLOP/s counts real flops of the algorithm (LDLᵀ n³/6, LU n³/3 complex
// multiply-adds, 8 flops each).
#include <benchmark/benchmark.h>

#include <complex>
#include <random>

#include "modematch/eigen.h"
#include "numeric/complex_symmetric.h"

namespace welkap {
namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;

MatrixXcd symmetric(int n) {
  std::mt19937 rng(5);
  std::normal_distribution<double> normal;
  MatrixXcd g(n, n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) g(i, j) = {normal(rng), normal(rng)};
  }
  MatrixXcd a = (g + g.transpose()) / std::sqrt(2.0 * n);
  a.diagonal().array() += std::complex<double>(1.5, 0.7);
  return a;
}

int rhs_count(int n) {
  return n * 9 / 10;
}

void fill(SymmetricSolver& s, const MatrixXcd& a) {
  const int n = static_cast<int>(a.rows());
  PlanarMatrix& m = s.matrix(n);
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) m.set(i, j, a(i, j));
  }
}

void counters(benchmark::State& state, double complex_madds) {
  state.counters["GFLOP/s"] = benchmark::Counter(8.0 * complex_madds * state.iterations() * 1e-9,
                                                 benchmark::Counter::kIsRate);
}

void BM_LuRealForm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const MatrixXcd a = symmetric(n);
  const MatrixXcd b = MatrixXcd::Ones(n, rhs_count(n));
  modematch::Lu lu;
  MatrixXcd x;
  for (auto _ : state) {
    lu.compute(a);
    x = b;
    lu.solve_in_place(x);
    benchmark::DoNotOptimize(x.data());
  }
  counters(state, n * double(n) * n / 3.0 + double(n) * n * rhs_count(n));
}

void BM_Ldlt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const MatrixXcd a = symmetric(n);
  SymmetricSolver s;
  PlanarMatrix x(n, rhs_count(n));
  for (auto _ : state) {
    fill(s, a);
    benchmark::DoNotOptimize(s.factorize_symmetric());
    for (int j = 0; j < x.cols(); ++j) {
      for (int i = 0; i < n; ++i) x.set(i, j, 1.0);
    }
    s.solve_in_place(x);
    benchmark::DoNotOptimize(x.re());
  }
  counters(state, n * double(n) * n / 6.0 + double(n) * n * rhs_count(n));
}

void BM_FactorizeLu(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const MatrixXcd a = symmetric(n);
  modematch::Lu lu;
  for (auto _ : state) {
    lu.compute(a);
    benchmark::ClobberMemory();
  }
  counters(state, n * double(n) * n / 3.0);
}

void BM_FactorizeLdlt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const MatrixXcd a = symmetric(n);
  SymmetricSolver s;
  for (auto _ : state) {
    fill(s, a);
    benchmark::DoNotOptimize(s.factorize_symmetric());
  }
  counters(state, n * double(n) * n / 6.0);
}

void BM_ProductsEigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int r = rhs_count(n);
  const MatrixXd k = MatrixXd::Random(r, n);
  const MatrixXcd m = MatrixXcd::Random(n, r);
  MatrixXd re(r, r), im(r, r);
  for (auto _ : state) {
    re.triangularView<Eigen::Lower>() = k * m.real();
    im.triangularView<Eigen::Lower>() = k * m.imag();
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
  }
  counters(state, r * double(r) * n / 4.0);
}

void BM_ProductsPlanar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int r = rhs_count(n);
  const MatrixXd k = MatrixXd::Random(r, n);
  PlanarMatrix m(n, r), c(r, r);
  for (int j = 0; j < r; ++j) {
    for (int i = 0; i < n; ++i) m.set(i, j, {0.5, -0.25});
  }
  std::vector<double> s_re(r, 1.0), s_im(r, 0.1);
  for (auto _ : state) {
    scaled_product_lower(r, n, RealView{k.data(), 1, r}, view(m), s_re.data(), s_im.data(), c);
    benchmark::DoNotOptimize(c.re());
  }
  counters(state, r * double(r) * n / 4.0);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int n : {60, 140, 280}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_LuRealForm)->Apply(sizes);
BENCHMARK(BM_Ldlt)->Apply(sizes);
BENCHMARK(BM_FactorizeLu)->Apply(sizes);
BENCHMARK(BM_FactorizeLdlt)->Apply(sizes);
BENCHMARK(BM_ProductsEigen)->Apply(sizes);
BENCHMARK(BM_ProductsPlanar)->Apply(sizes);

}  // namespace
}  // namespace welkap

BENCHMARK_MAIN();
