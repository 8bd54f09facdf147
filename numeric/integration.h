// Quadrature in double precision for the pattern and feed physics: Gauss-Legendre
// rules of any order on [−1, 1] (nodes by Newton's iteration on P_n, computed once
// per order and shared between threads), and an adaptive Gauss-Kronrod 7-15
// integrator that bisects the interval of largest error estimate until the total
// estimate meets the relative tolerance.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace welkap {

// Nodes in increasing order and their weights; n of each.
struct GaussRule {
  std::vector<double> nodes, weights;
};

// The n-point Gauss-Legendre rule on [−1, 1], n >= 1: exact for polynomials of
// degree 2n − 1. Built on first use, then kept for the life of the program; the
// reference stays valid and may be used from any thread.
const GaussRule& gauss_legendre(int n);

namespace detail {

// Kronrod 15-point nodes (non-negative half, decreasing, from 1) and weights, and
// the weights of the embedded 7-point Gauss rule at the odd-indexed Kronrod nodes
// (the last for the centre), written with more digits than a double holds.
inline constexpr std::array<double, 8> kKronrodNodes = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.000000000000000000000000000000000};
inline constexpr std::array<double, 8> kKronrodWeights = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
inline constexpr std::array<double, 4> kGauss7Weights = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
static_assert(kKronrodNodes.size() == kKronrodWeights.size());
static_assert(2 * kGauss7Weights.size() == kKronrodNodes.size());

struct KronrodPiece {
  double a, b;
  double value;      // 15-point Kronrod estimate
  double error;      // |Kronrod − Gauss|
  double magnitude;  // 15-point estimate of ∫|f|, for the rounding floor
};

template <class F>
KronrodPiece kronrod_15(F& f, double a, double b) {
  const double centre = 0.5 * (a + b);
  const double half = 0.5 * (b - a);
  const double fc = f(centre);
  double kronrod = kKronrodWeights[7] * fc;
  double gauss = kGauss7Weights[3] * fc;
  double magnitude = kKronrodWeights[7] * std::fabs(fc);
  for (std::size_t i = 0; i < 7; ++i) {
    const double dx = half * kKronrodNodes[i];
    const double f1 = f(centre - dx);
    const double f2 = f(centre + dx);
    kronrod += kKronrodWeights[i] * (f1 + f2);
    magnitude += kKronrodWeights[i] * (std::fabs(f1) + std::fabs(f2));
    if (i % 2 == 1) gauss += kGauss7Weights[i / 2] * (f1 + f2);
  }
  return {a, b, kronrod * half, std::fabs((kronrod - gauss) * half), magnitude * std::fabs(half)};
}

inline constexpr int kMaxKronrodPieces = 4000;

}  // namespace detail

// ∫ f over [a, b] to the relative tolerance rel_tol (or to the rounding floor of
// the sum, 50 ε ∫|f|, when that is larger), f smooth on the closed interval
// except perhaps at isolated points. The error estimate |G7 − K15| is pessimistic
// on smooth pieces, so the result is usually far better than asked. Stops after
// 4000 pieces with the best estimate it has.
template <class F>
double integrate(F&& f, double a, double b, double rel_tol) {
  using detail::KronrodPiece;
  std::vector<KronrodPiece> pieces;
  pieces.push_back(detail::kronrod_15(f, a, b));
  double value = pieces.front().value;
  double error = pieces.front().error;
  double magnitude = pieces.front().magnitude;
  const auto by_error = [](const KronrodPiece& x, const KronrodPiece& y) {
    return x.error < y.error;
  };
  constexpr double kRoundingFloor = 50.0 * std::numeric_limits<double>::epsilon();
  while (error > std::max(rel_tol * std::fabs(value), kRoundingFloor * magnitude) &&
         static_cast<int>(pieces.size()) < detail::kMaxKronrodPieces) {
    std::pop_heap(pieces.begin(), pieces.end(), by_error);
    const KronrodPiece worst = pieces.back();
    pieces.pop_back();
    const double middle = 0.5 * (worst.a + worst.b);
    const KronrodPiece left = detail::kronrod_15(f, worst.a, middle);
    const KronrodPiece right = detail::kronrod_15(f, middle, worst.b);
    value += left.value + right.value - worst.value;
    error += left.error + right.error - worst.error;
    magnitude += left.magnitude + right.magnitude - worst.magnitude;
    pieces.push_back(left);
    std::push_heap(pieces.begin(), pieces.end(), by_error);
    pieces.push_back(right);
    std::push_heap(pieces.begin(), pieces.end(), by_error);
  }
  // The running sums drift by rounding over many updates: sum the pieces afresh.
  double total = 0.0;
  for (const KronrodPiece& piece : pieces) total += piece.value;
  return total;
}

}  // namespace welkap
