// Barycentric rational approximation of many functions with one denominator
// (the set-valued AAA algorithm: Nakatsukasa, Sète and Trefethen, SIAM J. Sci.
// Comput. 40 (2018) A1494; Lietaert, Meerbergen, Pérez and Vandereycken, 2022):
//   r_i(z) = Σ_j w_j F_i(z_j)/(z − z_j) / Σ_j w_j/(z − z_j),
// the support points z_j chosen greedily among the samples where the error is
// largest, the weights the smallest right singular vector of the stacked
// Loewner matrices; the poles from the arrowhead pencil of the weights, and
// Froissart doublets (poles of negligible residue) removed by a refit without
// the support points nearest them. Every sum is in a fixed order: the result
// is a function of the samples alone.
#pragma once

#include <complex>
#include <span>
#include <utility>
#include <vector>

namespace welkap::aaa {

using Complex = std::complex<double>;

// The values of `functions` functions at real sample points: function i at
// point k is values[k * functions + i]. The error is measured as the 2-norm
// over the functions: scale them so that it means the same for each.
struct Samples {
  std::span<const double> points;
  std::span<const Complex> values;
  int functions = 1;
};

struct Pole {
  Complex position;
  double residue;  // the 2-norm over the functions of the residues there
};

struct Options {
  double tolerance = 1e-13;  // the largest error left at the samples (absolute)
  int max_support = 100;
  // Poles whose residue norm is below this are Froissart doublets.
  double doublet_residue = 1e-13;
  // Support to start from (indices into the samples), the greedy steps then
  // continuing from it: a fit of a few more samples than an earlier one.
  std::vector<int> start;
};

class Barycentric {
 public:
  Barycentric() = default;
  // values: support × functions, as in Samples.
  Barycentric(int functions, std::vector<double> support, std::vector<Complex> weights,
              std::vector<Complex> values)
      : functions_(functions),
        support_(std::move(support)),
        weights_(std::move(weights)),
        values_(std::move(values)) {}
  int functions() const { return functions_; }
  std::span<const double> support() const { return support_; }
  std::span<const Complex> weights() const { return weights_; }
  // Every function at z (out has functions() entries); at a support point,
  // the value given there.
  void evaluate(Complex z, std::span<Complex> out) const;
  Complex denominator(Complex z) const;
  // The finite zeros of the denominator, each refined by Newton's method, with
  // the norm of the residues; in increasing real part.
  std::vector<Pole> poles() const;
  // Each function's residue N_i(p)/D′(p) at a pole p.
  std::vector<Complex> residues(Complex pole) const;

 private:
  int functions_ = 0;
  std::vector<double> support_;
  std::vector<Complex> weights_;
  std::vector<Complex> values_;
};

// The fit of the samples (points distinct): support points added until every
// sample is within the tolerance or max_support are taken (or all points but
// one), then the doublets removed. At least one support point.
Barycentric fit(const Samples& samples, const Options& options);

// The weights for a given support (indices into the samples) by least squares
// over the other samples.
Barycentric refit(const Samples& samples, std::span<const int> support);

// The largest error (2-norm over the functions) at the samples.
double largest_error(const Barycentric& r, const Samples& samples);

}  // namespace welkap::aaa
