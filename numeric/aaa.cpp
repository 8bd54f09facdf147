#include "numeric/aaa.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace welkap::aaa {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// A column-major complex matrix.
struct Matrix {
  int rows = 0, cols = 0;
  std::vector<Complex> a;
  Matrix(int r, int c) : rows(r), cols(c), a(static_cast<std::size_t>(r) * c) {}
  Complex& operator()(int i, int j) { return a[index(i, j)]; }
  const Complex& operator()(int i, int j) const { return a[index(i, j)]; }
  Complex* column(int j) { return a.data() + index(0, j); }
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows;
  }
};

double squared_norm(const Complex* x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += std::norm(x[i]);
  return s;
}

// The triangular factor R (cols × cols, zero rows where rows < cols) of A = QR
// by Householder reflections.
Matrix householder_r(Matrix a) {
  const int steps = std::min(a.rows, a.cols);
  for (int j = 0; j < steps; ++j) {
    Complex* x = a.column(j) + j;
    const int length = a.rows - j;
    const double norm = std::sqrt(squared_norm(x, length));
    if (norm == 0.0) continue;
    const double size0 = std::abs(x[0]);
    const Complex phase = size0 > 0.0 ? x[0] / size0 : Complex(1.0);
    const Complex alpha = -phase * norm;
    x[0] -= alpha;  // v = x − α e₁, |v|² = 2‖x‖(‖x‖ + |x₀|)
    const double scale = 2.0 / (2.0 * norm * (norm + size0));
    for (int l = j + 1; l < a.cols; ++l) {
      Complex* y = a.column(l) + j;
      Complex tau;
      for (int i = 0; i < length; ++i) tau += std::conj(x[i]) * y[i];
      tau *= scale;
      for (int i = 0; i < length; ++i) y[i] -= tau * x[i];
    }
    x[0] = alpha;
    for (int i = 1; i < length; ++i) x[i] = 0.0;
  }
  Matrix r(a.cols, a.cols);
  for (int j = 0; j < a.cols; ++j) {
    for (int i = 0; i <= std::min(j, a.rows - 1); ++i) r(i, j) = a(i, j);
  }
  return r;
}

// One-sided Jacobi: B V with orthogonal columns; their norms are the singular
// values and V the right singular vectors.
struct Svd {
  Matrix v;
  std::vector<double> sigma;
};
Svd jacobi(Matrix b) {
  const int n = b.cols;
  Matrix v(n, n);
  for (int i = 0; i < n; ++i) v(i, i) = 1.0;
  for (int sweep = 0; sweep < 80; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const Complex* bp = b.column(p);
        const Complex* bq = b.column(q);
        double alpha = 0.0, beta = 0.0;
        Complex gamma;
        for (int i = 0; i < b.rows; ++i) {
          alpha += std::norm(bp[i]);
          beta += std::norm(bq[i]);
          gamma += std::conj(bp[i]) * bq[i];
        }
        const double g = std::abs(gamma);
        if (g == 0.0 || g <= kEpsilon * std::sqrt(alpha * beta)) continue;
        rotated = true;
        const Complex phase = std::conj(gamma / g);
        const double zeta = (beta - alpha) / (2.0 * g);
        const double t =
            std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = c * t;
        const auto rotate = [&](Complex* x, Complex* y, int rows) {
          for (int i = 0; i < rows; ++i) {
            const Complex xp = x[i];
            const Complex yq = y[i] * phase;
            x[i] = c * xp - s * yq;
            y[i] = s * xp + c * yq;
          }
        };
        rotate(b.column(p), b.column(q), b.rows);
        rotate(v.column(p), v.column(q), n);
      }
    }
    if (!rotated) break;
  }
  Svd out{std::move(v), std::vector<double>(static_cast<std::size_t>(n))};
  for (int j = 0; j < n; ++j) {
    out.sigma[static_cast<std::size_t>(j)] = std::sqrt(squared_norm(b.column(j), b.rows));
  }
  return out;
}

// Samples reduced to q ≤ min(points, functions) combinations G with
// G Gᴴ = F Fᴴ (row k of G for point k, row-major): every error and residue
// norm over the functions is a norm of a combination of sample rows, so it is
// the same computed from G. Directions of singular value below `negligible`
// are dropped (none where `negligible` is 0, and G is then F or Rᴴ itself).
struct Reduced {
  int q = 0;
  std::vector<Complex> g;
};
Reduced reduce(const Samples& s, double negligible) {
  const int m = static_cast<int>(s.points.size());
  const int p = s.functions;
  // Fᴴ = Q R, so that F Fᴴ = Rᴴ R: G = Rᴴ (m × m) when there are more
  // functions than points, F itself otherwise.
  Matrix g(m, std::min(m, p));
  if (p > m) {
    Matrix ft(p, m);
    for (int k = 0; k < m; ++k) {
      for (int i = 0; i < p; ++i) {
        ft(i, k) = std::conj(s.values[static_cast<std::size_t>(k) * p + i]);
      }
    }
    const Matrix r = householder_r(std::move(ft));
    for (int k = 0; k < m; ++k) {
      for (int i = 0; i < m; ++i) g(k, i) = std::conj(r(i, k));
    }
  } else {
    for (int k = 0; k < m; ++k) {
      for (int i = 0; i < p; ++i) g(k, i) = s.values[static_cast<std::size_t>(k) * p + i];
    }
  }
  Reduced out;
  if (negligible <= 0.0) {  // nothing to drop: G itself
    out.q = g.cols;
    out.g.resize(static_cast<std::size_t>(m) * out.q);
    for (int k = 0; k < m; ++k) {
      for (int i = 0; i < g.cols; ++i) out.g[static_cast<std::size_t>(k) * out.q + i] = g(k, i);
    }
    return out;
  }
  // G V has orthogonal columns with the singular values as norms; V from the
  // triangular factor of G where G has more rows than columns (the same
  // singular values and vectors, from a smaller matrix).
  const Svd svd = jacobi(g.rows > g.cols ? householder_r(g) : g);
  std::vector<int> kept;
  for (int j = 0; j < g.cols; ++j) {
    if (svd.sigma[static_cast<std::size_t>(j)] > negligible) kept.push_back(j);
  }
  if (kept.empty()) kept.push_back(0);
  out.q = static_cast<int>(kept.size());
  out.g.assign(static_cast<std::size_t>(m) * out.q, Complex());
  for (int k = 0; k < m; ++k) {
    for (int c = 0; c < out.q; ++c) {
      Complex sum;
      const int j = kept[static_cast<std::size_t>(c)];
      for (int i = 0; i < g.cols; ++i) sum += g(k, i) * svd.v(i, j);
      out.g[static_cast<std::size_t>(k) * out.q + c] = sum;
    }
  }
  return out;
}

// The right singular vector of the smallest singular value of an upper
// triangular R, by inverse iteration: v ← (RᴴR)⁻¹v by two triangular solves,
// normalized, from a constant vector, until it settles (pivots below ε‖R‖
// raised to it, so that a singular R gives a null vector).
std::vector<Complex> smallest_singular_vector(Matrix r) {
  const int m = r.cols;
  double scale = 0.0;
  for (const Complex& z : r.a) scale = std::max(scale, std::abs(z));
  const double floor = std::max(kEpsilon * scale, std::numeric_limits<double>::min());
  for (int i = 0; i < m; ++i) {
    if (std::abs(r(i, i)) < floor) r(i, i) = floor;
  }
  std::vector<Complex> v(static_cast<std::size_t>(m), Complex(1.0 / std::sqrt(double(m))));
  std::vector<Complex> y(v.size());
  for (int iteration = 0; iteration < 30; ++iteration) {
    // Rᴴ y = v, then R z = y.
    for (int i = 0; i < m; ++i) {
      Complex t = v[static_cast<std::size_t>(i)];
      for (int l = 0; l < i; ++l) t -= std::conj(r(l, i)) * y[static_cast<std::size_t>(l)];
      y[static_cast<std::size_t>(i)] = t / std::conj(r(i, i));
    }
    for (int i = m - 1; i >= 0; --i) {
      Complex t = y[static_cast<std::size_t>(i)];
      for (int l = i + 1; l < m; ++l) t -= r(i, l) * y[static_cast<std::size_t>(l)];
      y[static_cast<std::size_t>(i)] = t / r(i, i);
    }
    const double norm = std::sqrt(squared_norm(y.data(), m));
    // The phase of the largest entry made real, so that the iterates can settle.
    int largest = 0;
    for (int i = 1; i < m; ++i) {
      if (std::abs(y[static_cast<std::size_t>(i)]) >
          std::abs(y[static_cast<std::size_t>(largest)])) {
        largest = i;
      }
    }
    const Complex y0 = y[static_cast<std::size_t>(largest)];
    const Complex phase = std::conj(y0) / std::abs(y0) / norm;
    double change = 0.0;
    for (int i = 0; i < m; ++i) {
      const Complex next = y[static_cast<std::size_t>(i)] * phase;
      change = std::max(change, std::abs(next - v[static_cast<std::size_t>(i)]));
      v[static_cast<std::size_t>(i)] = next;
    }
    if (change <= 1e-14) break;
  }
  return v;
}

// The weights for the support by the smallest right singular vector of the
// stacked Loewner matrices over the other points.
std::vector<Complex> loewner_weights(const Reduced& r, std::span<const double> x,
                                     std::span<const int> support) {
  const int m = static_cast<int>(support.size());
  if (m == 1) return {Complex(1.0)};
  const int points = static_cast<int>(x.size());
  std::vector<bool> in_support(static_cast<std::size_t>(points), false);
  for (const int j : support) in_support[static_cast<std::size_t>(j)] = true;
  const int rows = std::max((points - m) * r.q, 1);
  Matrix a(rows, m);
  int row = 0;
  for (int k = 0; k < points; ++k) {
    if (in_support[static_cast<std::size_t>(k)]) continue;
    for (int i = 0; i < r.q; ++i, ++row) {
      const Complex gk = r.g[static_cast<std::size_t>(k) * r.q + i];
      for (int c = 0; c < m; ++c) {
        const int j = support[static_cast<std::size_t>(c)];
        a(row, c) = (gk - r.g[static_cast<std::size_t>(j) * r.q + i]) /
                    (x[static_cast<std::size_t>(k)] - x[static_cast<std::size_t>(j)]);
      }
    }
  }
  return smallest_singular_vector(householder_r(std::move(a)));
}

// The errors ‖G_k − r(x_k)‖ of the reduced fit at every point (0 at the support).
std::vector<double> reduced_errors(const Reduced& r, std::span<const double> x,
                                   std::span<const int> support, std::span<const Complex> w) {
  const auto points = x.size();
  std::vector<double> error(points, 0.0);
  std::vector<bool> in_support(points, false);
  for (const int j : support) in_support[static_cast<std::size_t>(j)] = true;
  std::vector<Complex> numerator(static_cast<std::size_t>(r.q));
  for (std::size_t k = 0; k < points; ++k) {
    if (in_support[k]) continue;
    Complex d;
    std::fill(numerator.begin(), numerator.end(), Complex());
    for (std::size_t c = 0; c < support.size(); ++c) {
      const auto j = static_cast<std::size_t>(support[c]);
      const Complex t = w[c] / (x[k] - x[j]);
      d += t;
      for (int i = 0; i < r.q; ++i) numerator[static_cast<std::size_t>(i)] += t * r.g[j * r.q + i];
    }
    double e = 0.0;
    for (int i = 0; i < r.q; ++i) {
      e += std::norm(r.g[k * r.q + i] - numerator[static_cast<std::size_t>(i)] / d);
    }
    error[k] = std::isfinite(e) ? std::sqrt(e) : std::numeric_limits<double>::infinity();
  }
  return error;
}

Barycentric build(const Samples& s, std::span<const int> support, std::vector<Complex> w) {
  const auto p = static_cast<std::size_t>(s.functions);
  std::vector<double> z;
  std::vector<Complex> values;
  for (const int j : support) {
    z.push_back(s.points[static_cast<std::size_t>(j)]);
    const auto row =
        s.values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j) * p);
    values.insert(values.end(), row, row + static_cast<std::ptrdiff_t>(p));
  }
  return Barycentric(s.functions, std::move(z), std::move(w), std::move(values));
}

// Directions of the samples this far below the tolerance change no error that matters.
constexpr double kNegligible = 1e-4;

}  // namespace

void Barycentric::evaluate(Complex z, std::span<Complex> out) const {
  const std::size_t m = support_.size();
  const auto p = static_cast<std::size_t>(functions_);
  for (std::size_t j = 0; j < m; ++j) {
    if (z == Complex(support_[j])) {
      std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(j * p), p, out.begin());
      return;
    }
  }
  std::fill_n(out.begin(), p, Complex());
  Complex d;
  for (std::size_t j = 0; j < m; ++j) {
    const Complex t = weights_[j] / (z - support_[j]);
    d += t;
    for (std::size_t i = 0; i < p; ++i) out[i] += t * values_[j * p + i];
  }
  for (std::size_t i = 0; i < p; ++i) out[i] /= d;
}

Complex Barycentric::denominator(Complex z) const {
  Complex d;
  for (std::size_t j = 0; j < support_.size(); ++j) d += weights_[j] / (z - support_[j]);
  return d;
}

std::vector<Complex> Barycentric::residues(Complex pole) const {
  const auto p = static_cast<std::size_t>(functions_);
  std::vector<Complex> numerator(p);
  Complex slope;
  for (std::size_t j = 0; j < support_.size(); ++j) {
    const Complex t = 1.0 / (pole - support_[j]);
    slope -= weights_[j] * t * t;
    for (std::size_t i = 0; i < p; ++i) numerator[i] += weights_[j] * t * values_[j * p + i];
  }
  for (Complex& n : numerator) n /= slope;
  return numerator;
}

std::vector<Pole> Barycentric::poles() const {
  const int m = static_cast<int>(support_.size());
  std::vector<Pole> out;
  if (m < 2) return out;
  // The finite eigenvalues λ of the arrowhead pencil [0 wᵀ; 1 diag(z)] − λ
  // diag(0, I), shifted and inverted at σ off the real axis: the pencil's
  // (E − σB)⁻¹B is block triangular with the block Δ⁻¹(I − 1aᵀ), Δ = diag(z − σ),
  // a_j = (w_j/Δ_j)/Σ_l w_l/Δ_l, whose eigenvalues are μ = 1/(λ − σ) and one 0.
  const auto [lo, hi] = std::minmax_element(support_.begin(), support_.end());
  const double half = std::max(0.5 * (*hi - *lo), std::numeric_limits<double>::min());
  const Complex sigma(0.5 * (*lo + *hi), 2.0 * half);
  std::vector<Complex> delta(static_cast<std::size_t>(m));
  Complex sum;
  for (int j = 0; j < m; ++j) {
    delta[static_cast<std::size_t>(j)] = support_[static_cast<std::size_t>(j)] - sigma;
    sum += weights_[static_cast<std::size_t>(j)] / delta[static_cast<std::size_t>(j)];
  }
  Eigen::MatrixXcd block(m, m);
  for (int j = 0; j < m; ++j) {
    const Complex a =
        weights_[static_cast<std::size_t>(j)] / delta[static_cast<std::size_t>(j)] / sum;
    for (int l = 0; l < m; ++l) {
      block(l, j) = ((l == j ? 1.0 : 0.0) - a) / delta[static_cast<std::size_t>(l)];
    }
  }
  const Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(block, false);
  std::vector<Complex> mu(solver.eigenvalues().data(), solver.eigenvalues().data() + m);
  std::stable_sort(mu.begin(), mu.end(),
                   [](Complex x, Complex y) { return std::abs(x) > std::abs(y); });
  const auto p = static_cast<std::size_t>(functions_);
  std::vector<Complex> numerator(p);
  for (int e = 0; e + 1 < m; ++e) {
    const Complex mu_e = mu[static_cast<std::size_t>(e)];
    if (!(std::abs(mu_e) > 1e-12 / half)) continue;  // at infinity, as far as the fit can tell
    Complex z = sigma + 1.0 / mu_e;
    Complex slope;
    for (int step = 0; step < 8; ++step) {
      Complex d;
      slope = Complex();
      for (std::size_t j = 0; j < support_.size(); ++j) {
        const Complex t = 1.0 / (z - support_[j]);
        d += weights_[j] * t;
        slope -= weights_[j] * t * t;
      }
      const Complex change = d / slope;
      if (!(std::isfinite(change.real()) && std::isfinite(change.imag()))) break;
      z -= change;
      if (std::abs(change) <= 4.0 * kEpsilon * std::abs(z)) break;
    }
    slope = Complex();
    std::fill(numerator.begin(), numerator.end(), Complex());
    for (std::size_t j = 0; j < support_.size(); ++j) {
      const Complex t = 1.0 / (z - support_[j]);
      slope -= weights_[j] * t * t;
      for (std::size_t i = 0; i < p; ++i) numerator[i] += weights_[j] * t * values_[j * p + i];
    }
    double residue = 0.0;
    for (std::size_t i = 0; i < p; ++i) residue += std::norm(numerator[i] / slope);
    out.push_back({z, std::sqrt(residue)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Pole& x, const Pole& y) {
    return x.position.real() < y.position.real();
  });
  return out;
}

Barycentric fit(const Samples& samples, const Options& options) {
  const int points = static_cast<int>(samples.points.size());
  const std::span<const double> x = samples.points;
  const Reduced r = reduce(samples, kNegligible * options.tolerance);
  // The greedy steps: the worst point joins the support, from the mean.
  std::vector<double> error(static_cast<std::size_t>(points), 0.0);
  {
    std::vector<Complex> mean(static_cast<std::size_t>(r.q));
    for (int k = 0; k < points; ++k) {
      for (int i = 0; i < r.q; ++i) {
        mean[static_cast<std::size_t>(i)] += r.g[static_cast<std::size_t>(k) * r.q + i];
      }
    }
    for (Complex& m : mean) m /= static_cast<double>(std::max(points, 1));
    for (int k = 0; k < points; ++k) {
      double e = 0.0;
      for (int i = 0; i < r.q; ++i) {
        e += std::norm(r.g[static_cast<std::size_t>(k) * r.q + i] -
                       mean[static_cast<std::size_t>(i)]);
      }
      error[static_cast<std::size_t>(k)] = std::sqrt(e);
    }
  }
  std::vector<int> support;
  std::vector<Complex> w;
  const int most = std::max(1, std::min(options.max_support, points - 1));
  for (const int j : options.start) {
    const bool valid = j >= 0 && j < points && static_cast<int>(support.size()) < most &&
                       std::find(support.begin(), support.end(), j) == support.end();
    if (valid) support.push_back(j);
  }
  if (!support.empty()) {
    w = loewner_weights(r, x, support);
    error = reduced_errors(r, x, support, w);
  }
  while (static_cast<int>(support.size()) < most) {
    int worst = -1;
    for (int k = 0; k < points; ++k) {
      if (std::find(support.begin(), support.end(), k) != support.end()) continue;
      if (worst < 0 ||
          error[static_cast<std::size_t>(k)] > error[static_cast<std::size_t>(worst)]) {
        worst = k;
      }
    }
    if (worst < 0) break;
    if (!support.empty() && error[static_cast<std::size_t>(worst)] <= options.tolerance) break;
    support.push_back(worst);
    w = loewner_weights(r, x, support);
    error = reduced_errors(r, x, support, w);
  }
  if (support.empty()) {
    support.push_back(0);
    w = {Complex(1.0)};
  }
  // Froissart doublets: drop the support point nearest each, and refit.
  for (int round = 0; round < 4 && support.size() > 1; ++round) {
    const std::vector<Pole> poles = build(samples, support, w).poles();
    std::vector<int> drop;
    for (const Pole& pole : poles) {
      if (pole.residue >= options.doublet_residue) continue;
      int nearest = -1;
      for (const int j : support) {
        if (std::find(drop.begin(), drop.end(), j) != drop.end()) continue;
        if (nearest < 0 || std::abs(pole.position - x[static_cast<std::size_t>(j)]) <
                               std::abs(pole.position - x[static_cast<std::size_t>(nearest)])) {
          nearest = j;
        }
      }
      if (nearest >= 0) drop.push_back(nearest);
    }
    if (drop.empty() || drop.size() >= support.size()) break;
    std::vector<int> kept;
    for (const int j : support) {
      if (std::find(drop.begin(), drop.end(), j) == drop.end()) kept.push_back(j);
    }
    support = std::move(kept);
    w = loewner_weights(r, x, support);
  }
  return build(samples, support, std::move(w));
}

Barycentric refit(const Samples& samples, std::span<const int> support) {
  const Reduced r = reduce(samples, 0.0);
  return build(samples, support, loewner_weights(r, samples.points, support));
}

double largest_error(const Barycentric& r, const Samples& samples) {
  const auto p = static_cast<std::size_t>(samples.functions);
  std::vector<Complex> value(p);
  double largest = 0.0;
  for (std::size_t k = 0; k < samples.points.size(); ++k) {
    r.evaluate(samples.points[k], value);
    double e = 0.0;
    for (std::size_t i = 0; i < p; ++i) e += std::norm(value[i] - samples.values[k * p + i]);
    largest = std::max(largest,
                       std::isfinite(e) ? std::sqrt(e) : std::numeric_limits<double>::infinity());
  }
  return largest;
}

}  // namespace welkap::aaa
