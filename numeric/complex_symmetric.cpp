#include "numeric/complex_symmetric.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The four-double values below never cross this file's interface, so how GCC
// would pass them between functions built without AVX (its -Wpsabi note) does
// not matter.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace welkap {

namespace {

// Four doubles as one value: each lane is an independent element, and every
// operation on it is the same on SSE2 (two halves) as on AVX2 (one register).
using v4d = double __attribute__((vector_size(32)));
using v4i = long long __attribute__((vector_size(32)));
inline v4i splat_bits(long long x) {
  return v4i{x, x, x, x};
}

inline v4d load(const double* p) {
  v4d v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, v4d v) {
  __builtin_memcpy(p, &v, sizeof v);
}
inline v4d splat(double x) {
  return v4d{x, x, x, x};
}
inline v4d absolute(v4d a) {
  return (v4d)((v4i)a & splat_bits(0x7fffffffffffffffLL));
}
inline v4d maximum(v4d a, v4d b) {
  const v4i a_larger = a > b;
  return (v4d)(((v4i)a & a_larger) | ((v4i)b & ~a_larger));
}

// The arithmetic of one element, written once for scalars and lanes alike, in
// the order every kernel uses (no fused operations: the build forbids them).
//   c += a b
template <class T>
inline void product_add(T& cr, T& ci, T ar, T ai, T br, T bi) {
  cr = cr + ar * br;
  cr = cr - ai * bi;
  ci = ci + ar * bi;
  ci = ci + ai * br;
}
//   c = a b
template <class T>
inline void product_of(T& cr, T& ci, T ar, T ai, T br, T bi) {
  cr = ar * br - ai * bi;
  ci = ar * bi + ai * br;
}

// The register tile: 8 rows (two lanes of four) by up to two columns; A packed
// as 8 real then 8 imaginary parts per inner index (8 reals when A is real).
constexpr int kRows = 8;
constexpr int kCols = 2;      // complex A
constexpr int kRealCols = 2;  // real A (three columns spill registers)
// The inner dimension is taken in passes of at most this many (a constant, so
// that where a sum is split does not depend on the machine).
constexpr int kPass = 512;

struct Tile {
  v4d re[kRealCols][2], im[kRealCols][2];
};

template <int Cols>
inline void complex_tile(int inner, const double* ap, const double* br, const double* bi,
                         std::ptrdiff_t b_inner, std::ptrdiff_t b_col, Tile& t) {
  v4d r[Cols][2], i[Cols][2];
  for (int j = 0; j < Cols; ++j) r[j][0] = r[j][1] = i[j][0] = i[j][1] = v4d{};
  for (int p = 0; p < inner; ++p, ap += 2 * kRows, br += b_inner, bi += b_inner) {
    const v4d ar0 = load(ap), ar1 = load(ap + 4), ai0 = load(ap + 8), ai1 = load(ap + 12);
    for (int j = 0; j < Cols; ++j) {
      const v4d xr = splat(br[j * b_col]), xi = splat(bi[j * b_col]);
      product_add(r[j][0], i[j][0], ar0, ai0, xr, xi);
      product_add(r[j][1], i[j][1], ar1, ai1, xr, xi);
    }
  }
  for (int j = 0; j < Cols; ++j) {
    t.re[j][0] = r[j][0];
    t.re[j][1] = r[j][1];
    t.im[j][0] = i[j][0];
    t.im[j][1] = i[j][1];
  }
}

template <int Cols>
inline void real_tile(int inner, const double* ap, const double* br, const double* bi,
                      std::ptrdiff_t b_inner, std::ptrdiff_t b_col, Tile& t) {
  v4d r[Cols][2], i[Cols][2];
  for (int j = 0; j < Cols; ++j) r[j][0] = r[j][1] = i[j][0] = i[j][1] = v4d{};
  for (int p = 0; p < inner; ++p, ap += kRows, br += b_inner, bi += b_inner) {
    const v4d a0 = load(ap), a1 = load(ap + 4);
    for (int j = 0; j < Cols; ++j) {
      const v4d xr = splat(br[j * b_col]), xi = splat(bi[j * b_col]);
      r[j][0] = r[j][0] + a0 * xr;
      r[j][1] = r[j][1] + a1 * xr;
      i[j][0] = i[j][0] + a0 * xi;
      i[j][1] = i[j][1] + a1 * xi;
    }
  }
  for (int j = 0; j < Cols; ++j) {
    t.re[j][0] = r[j][0];
    t.re[j][1] = r[j][1];
    t.im[j][0] = i[j][0];
    t.im[j][1] = i[j][1];
  }
}

void pack_complex(ComplexView a, int i0, int rows, int k0, int inner, double* out) {
  for (int p = 0; p < inner; ++p, out += 2 * kRows) {
    const std::ptrdiff_t column = (k0 + p) * a.col_step;
    for (int i = 0; i < kRows; ++i) {
      const bool inside = i < rows;
      const std::ptrdiff_t at = column + (i0 + i) * a.row_step;
      out[i] = inside ? a.re[at] : 0.0;
      out[kRows + i] = inside ? a.im[at] : 0.0;
    }
  }
}

void pack_real(RealView a, int i0, int rows, int k0, int inner, double* out) {
  for (int p = 0; p < inner; ++p, out += kRows) {
    const std::ptrdiff_t column = (k0 + p) * a.col_step;
    for (int i = 0; i < kRows; ++i) {
      out[i] = i < rows ? a.data[column + (i0 + i) * a.row_step] : 0.0;
    }
  }
}

// The rows × cols product A B, tile by tile, each tile handed to
// out(i0, j0, rows, cols, tile, first_pass, last_pass); with lower, only the
// tiles that reach the lower triangle (j <= i somewhere in them).
template <bool RealA, class A, class Out>
void product(int rows, int cols, int inner, A a, ComplexView b, bool lower, Out&& out) {
  alignas(64) double packed[2 * kRows * kPass];
  for (int i0 = 0; i0 < rows; i0 += kRows) {
    const int tile_rows = std::min(kRows, rows - i0);
    const int col_end = lower ? std::min(cols, i0 + tile_rows) : cols;
    for (int k0 = 0; k0 < inner || k0 == 0; k0 += kPass) {
      const int pass = std::min(kPass, inner - k0);
      if constexpr (RealA) {
        pack_real(a, i0, tile_rows, k0, pass, packed);
      } else {
        pack_complex(a, i0, tile_rows, k0, pass, packed);
      }
      const double* br = b.re + k0 * b.row_step;
      const double* bi = b.im + k0 * b.row_step;
      const bool first = k0 == 0, last = k0 + kPass >= inner;
      constexpr int step = RealA ? kRealCols : kCols;
      for (int j0 = 0; j0 < col_end; j0 += step) {
        const int tile_cols = std::min(step, col_end - j0);
        Tile t;
        const double* r = br + j0 * b.col_step;
        const double* i = bi + j0 * b.col_step;
        if constexpr (RealA) {
          if (tile_cols == 2) {
            real_tile<2>(pass, packed, r, i, b.row_step, b.col_step, t);
          } else {
            real_tile<1>(pass, packed, r, i, b.row_step, b.col_step, t);
          }
        } else {
          if (tile_cols == 2) {
            complex_tile<2>(pass, packed, r, i, b.row_step, b.col_step, t);
          } else {
            complex_tile<1>(pass, packed, r, i, b.row_step, b.col_step, t);
          }
        }
        out(i0, j0, tile_rows, tile_cols, t, first, last);
      }
      if (inner == 0) break;
    }
  }
}

double lane(const v4d (&v)[2], int i) {
  return v[i / 4][i % 4];
}

// C ← C − (the tile), C column-major at (re, im) with the stride.
struct Subtract {
  double* re;
  double* im;
  std::ptrdiff_t stride;
  void operator()(int i0, int j0, int rows, int cols, const Tile& t, bool, bool) const {
    for (int j = 0; j < cols; ++j) {
      double* cr = re + i0 + (j0 + j) * stride;
      double* ci = im + i0 + (j0 + j) * stride;
      if (rows == kRows) {
        store(cr, load(cr) - t.re[j][0]);
        store(cr + 4, load(cr + 4) - t.re[j][1]);
        store(ci, load(ci) - t.im[j][0]);
        store(ci + 4, load(ci + 4) - t.im[j][1]);
      } else {
        for (int i = 0; i < rows; ++i) {
          cr[i] = cr[i] - lane(t.re[j], i);
          ci[i] = ci[i] - lane(t.im[j], i);
        }
      }
    }
  }
};

// C ← V (C − the tile), or V (s_i C − the tile) with scales, V an 8 × 8 block
// (column-major, stride 8): the rows above (or below) in the product, then the
// block's own triangle by its inverse, in one pass over C.
struct SubtractThenBlock {
  double* re;
  double* im;
  std::ptrdiff_t stride;
  const double* s_re;  // no scaling when null
  const double* s_im;
  const double* v_re;
  const double* v_im;
  void operator()(int i0, int j0, int rows, int cols, const Tile& t, bool first, bool last) const {
    for (int j = 0; j < cols; ++j) {
      double* cr = re + i0 + (j0 + j) * stride;
      double* ci = im + i0 + (j0 + j) * stride;
      alignas(32) double xr[kRows] = {}, xi[kRows] = {};
      for (int i = 0; i < rows; ++i) {
        double r = cr[i], m = ci[i];
        if (first && s_re) product_of(r, m, s_re[i0 + i], s_im[i0 + i], cr[i], ci[i]);
        xr[i] = r - lane(t.re[j], i);
        xi[i] = m - lane(t.im[j], i);
      }
      if (!last) {
        std::copy_n(xr, rows, cr);
        std::copy_n(xi, rows, ci);
        continue;
      }
      v4d yr[2] = {}, yi[2] = {};
      for (int p = 0; p < rows; ++p) {
        const v4d br = splat(xr[p]), bi = splat(xi[p]);
        for (int h = 0; h < 2; ++h) {
          product_add(yr[h], yi[h], load(v_re + kRows * p + 4 * h), load(v_im + kRows * p + 4 * h),
                      br, bi);
        }
      }
      if (rows == kRows) {
        for (int h = 0; h < 2; ++h) {
          store(cr + 4 * h, yr[h]);
          store(ci + 4 * h, yi[h]);
        }
      } else {
        for (int i = 0; i < rows; ++i) {
          cr[i] = lane(yr, i);
          ci[i] = lane(yi, i);
        }
      }
    }
  }
};

}  // namespace

void PlanarMatrix::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  stride_ = (rows + 3) / 4 * 4;  // columns start 32-byte apart
  const std::size_t size = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(cols);
  if (re_.size() < size) {
    re_.resize(size);
    im_.resize(size);
  }
}

void scaled_product_lower(int rows, int inner, RealView a, ComplexView b, const double* s_re,
                          const double* s_im, PlanarMatrix& c) {
  double* cre = c.re();
  double* cim = c.im();
  const std::ptrdiff_t stride = c.stride();
  product<true>(
      rows, rows, inner, a, b, true,
      [&](int i0, int j0, int tile_rows, int tile_cols, const Tile& t, bool first, bool last) {
        for (int j = 0; j < tile_cols; ++j) {
          const int col = j0 + j;
          double* cr = cre + i0 + col * stride;
          double* ci = cim + i0 + col * stride;
          if (first && last && tile_rows == kRows) {
            const v4d sj_re = splat(s_re[col]), sj_im = splat(s_im[col]);
            for (int h = 0; h < 2; ++h) {
              v4d f_re, f_im, c_re, c_im;
              product_of(f_re, f_im, load(s_re + i0 + 4 * h), load(s_im + i0 + 4 * h), sj_re,
                         sj_im);
              product_of(c_re, c_im, f_re, f_im, t.re[j][h], t.im[j][h]);
              store(cr + 4 * h, c_re);
              store(ci + 4 * h, c_im);
            }
            continue;
          }
          for (int i = 0; i < tile_rows; ++i) {
            double sum_re = lane(t.re[j], i), sum_im = lane(t.im[j], i);
            if (!first) {
              sum_re = cr[i] + sum_re;
              sum_im = ci[i] + sum_im;
            }
            if (last) {
              double f_re, f_im;
              product_of(f_re, f_im, s_re[i0 + i], s_im[i0 + i], s_re[col], s_im[col]);
              product_of(cr[i], ci[i], f_re, f_im, sum_re, sum_im);
            } else {
              cr[i] = sum_re;
              ci[i] = sum_im;
            }
          }
        }
      });
}

namespace {

// C ← the tile (its first pass) or C + the tile (the passes after), or C + the
// tile on every pass with accumulate.
struct Store {
  double* re;
  double* im;
  std::ptrdiff_t stride;
  bool accumulate;
  void operator()(int i0, int j0, int rows, int cols, const Tile& t, bool first, bool) const {
    for (int j = 0; j < cols; ++j) {
      double* cr = re + i0 + (j0 + j) * stride;
      double* ci = im + i0 + (j0 + j) * stride;
      const bool add = accumulate || !first;
      if (rows == kRows) {
        for (int h = 0; h < 2; ++h) {
          store(cr + 4 * h, add ? load(cr + 4 * h) + t.re[j][h] : t.re[j][h]);
          store(ci + 4 * h, add ? load(ci + 4 * h) + t.im[j][h] : t.im[j][h]);
        }
      } else {
        for (int i = 0; i < rows; ++i) {
          cr[i] = add ? cr[i] + lane(t.re[j], i) : lane(t.re[j], i);
          ci[i] = add ? ci[i] + lane(t.im[j], i) : lane(t.im[j], i);
        }
      }
    }
  }
};

}  // namespace

void product(int rows, int cols, int inner, ComplexView a, ComplexView b, PlanarMatrix& c) {
  product<false>(rows, cols, inner, a, b, false, Store{c.re(), c.im(), c.stride(), false});
}

void product(int rows, int cols, int inner, RealView a, ComplexView b, PlanarMatrix& c) {
  product<true>(rows, cols, inner, a, b, false, Store{c.re(), c.im(), c.stride(), false});
}

void add_product_lower(int rows, int inner, ComplexView a, ComplexView b, PlanarMatrix& c) {
  product<false>(rows, rows, inner, a, b, true, Store{c.re(), c.im(), c.stride(), true});
}

namespace {

// Σ a_i b_i over n terms, in four lanes by i mod 4 and then (l0 + l1) + (l2 + l3).
void dot(const double* ar, const double* ai, const double* br, const double* bi, int n,
         double& sum_re, double& sum_im) {
  v4d r{}, m{};
  int i = 0;
  for (; i + 4 <= n; i += 4)
    product_add(r, m, load(ar + i), load(ai + i), load(br + i), load(bi + i));
  double lr[4] = {r[0], r[1], r[2], r[3]}, li[4] = {m[0], m[1], m[2], m[3]};
  for (; i < n; ++i) product_add(lr[i % 4], li[i % 4], ar[i], ai[i], br[i], bi[i]);
  sum_re = (lr[0] + lr[1]) + (lr[2] + lr[3]);
  sum_im = (li[0] + li[1]) + (li[2] + li[3]);
}

// y += a x over n elements (x one complex number).
void axpy(const double* ar, const double* ai, double xr, double xi, double* yr, double* yi, int n) {
  for (int i = 0; i < n; ++i) product_add(yr[i], yi[i], ar[i], ai[i], xr, xi);
}
// y −= a x
void axmy(const double* ar, const double* ai, double xr, double xi, double* yr, double* yi, int n) {
  for (int i = 0; i < n; ++i) {
    double tr, ti;
    product_of(tr, ti, ar[i], ai[i], xr, xi);
    yr[i] = yr[i] - tr;
    yi[i] = yi[i] - ti;
  }
}

double magnitude1(double re, double im) {
  return std::fabs(re) + std::fabs(im);
}

// The LDLᵀ's blocks: panels of 32 columns (four 8 × 8 diagonal blocks).
constexpr int kPanel = 32;

// The test vector of the residual check: positive, not special.
double test_entry(int i) {
  return 1.0 + 0.25 * static_cast<double>(i % 5);
}

}  // namespace

PlanarMatrix& SymmetricSolver::matrix(int n) {
  n_ = n;
  a_.resize(n, n);
  return a_;
}

// Columns k0..k0 + kb − 1 (rows k0..n − 1) of L and D, and their W = L D in
// panel_: by blocks of 8 columns, each first brought up to date by the blocks
// before it in the panel (a product) and then factorized column by column.
void SymmetricSolver::ldlt_panel(int k0, int kb, std::vector<double>& gain) {
  const int n = n_;
  const std::ptrdiff_t ld = a_.stride();
  double* re = a_.re();
  double* im = a_.im();
  const std::ptrdiff_t lp = panel_.stride();
  double* pr = panel_.re();
  double* pi = panel_.im();
  for (int c0 = k0; c0 < k0 + kb; c0 += kRows) {
    const int cb = std::min(kRows, k0 + kb - c0);
    if (c0 > k0) {
      product<false>(n - c0, cb, c0 - k0, ComplexView{re + c0 + k0 * ld, im + c0 + k0 * ld, 1, ld},
                     ComplexView{pr + (c0 - k0), pi + (c0 - k0), lp, 1}, true,
                     Subtract{re + c0 + c0 * ld, im + c0 + c0 * ld, ld});
    }
    for (int j = c0; j < c0 + cb; ++j) {
      double* lr = re + j * ld;
      double* li = im + j * ld;
      const double dr = lr[j], di = li[j];
      const double d2 = dr * dr + di * di;
      const double d_inverse_re = dr / d2, d_inverse_im = -di / d2;
      d_inverse_re_[static_cast<std::size_t>(j)] = d_inverse_re;
      d_inverse_im_[static_cast<std::size_t>(j)] = d_inverse_im;
      const double size = std::sqrt(d2);
      gain[static_cast<std::size_t>(j)] += size;
      double* wr = pr + (j - k0) * lp - k0;  // W(i, j) at wr[i]
      double* wi = pi + (j - k0) * lp - k0;
      for (int i = j + 1; i < n; ++i) {
        wr[i] = lr[i];
        wi[i] = li[i];
        product_of(lr[i], li[i], wr[i], wi[i], d_inverse_re, d_inverse_im);
        gain[static_cast<std::size_t>(i)] += (lr[i] * lr[i] + li[i] * li[i]) * size;
      }
      for (int l = j + 1; l < c0 + cb; ++l) {
        axmy(lr + l, li + l, wr[l], wi[l], re + l + l * ld, im + l + l * ld, n - l);
      }
    }
  }
}

bool SymmetricSolver::factorize_symmetric() {
  const int n = n_;
  pivoted_ = false;
  growth_ = 0.0;
  const std::ptrdiff_t ld = a_.stride();
  double* re = a_.re();
  double* im = a_.im();

  // The scale of A (max |re| + |im|) and the residual check's A x and |A| x,
  // from the lower triangle: each column below the diagonal adds to the rows
  // below (lanes by row) and, by a sum in lanes, to its own row.
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> x(size), y_re(size, 0.0), y_im(size, 0.0), y_abs(size, 0.0);
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = test_entry(i);
  v4d largest{};
  for (int j = 0; j < n; ++j) {
    const double* cr = re + j * ld;
    const double* ci = im + j * ld;
    const double xj = x[static_cast<std::size_t>(j)];
    const v4d xs = splat(xj);
    v4d sum_re{}, sum_im{}, sum_abs{};
    int i = j + 1;
    for (; i + 4 <= n; i += 4) {
      const v4d ar = load(cr + i), ai = load(ci + i), xi = load(x.data() + i);
      const v4d m = absolute(ar) + absolute(ai);
      store(y_re.data() + i, load(y_re.data() + i) + ar * xs);
      store(y_im.data() + i, load(y_im.data() + i) + ai * xs);
      store(y_abs.data() + i, load(y_abs.data() + i) + m * xs);
      sum_re = sum_re + ar * xi;
      sum_im = sum_im + ai * xi;
      sum_abs = sum_abs + m * xi;
      largest = maximum(largest, m);
    }
    double lr[4] = {sum_re[0], sum_re[1], sum_re[2], sum_re[3]};
    double li[4] = {sum_im[0], sum_im[1], sum_im[2], sum_im[3]};
    double la[4] = {sum_abs[0], sum_abs[1], sum_abs[2], sum_abs[3]};
    for (int h = 0; i < n; ++i, ++h) {
      const auto k = static_cast<std::size_t>(i);
      const double m = magnitude1(cr[i], ci[i]);
      y_re[k] += cr[i] * xj;
      y_im[k] += ci[i] * xj;
      y_abs[k] += m * xj;
      lr[h] += cr[i] * x[k];
      li[h] += ci[i] * x[k];
      la[h] += m * x[k];
      largest[h] = std::max(largest[h], m);
    }
    const double diagonal = magnitude1(cr[j], ci[j]);
    largest[0] = std::max(largest[0], diagonal);
    const auto k = static_cast<std::size_t>(j);
    y_re[k] += cr[j] * xj + ((lr[0] + lr[1]) + (lr[2] + lr[3]));
    y_im[k] += ci[j] * xj + ((li[0] + li[1]) + (li[2] + li[3]));
    y_abs[k] += diagonal * xj + ((la[0] + la[1]) + (la[2] + la[3]));
  }
  const double scale = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;

  d_inverse_re_.assign(size, 0.0);
  d_inverse_im_.assign(size, 0.0);
  std::vector<double> gain(size, 0.0);
  const int blocks = (n + kRows - 1) / kRows;
  inverses_.resize(kRows, kRows * blocks);
  std::fill(inverses_.re(), inverses_.re() + kRows * kRows * blocks, 0.0);
  std::fill(inverses_.im(), inverses_.im() + kRows * kRows * blocks, 0.0);
  transposed_inverses_.resize(kRows, kRows * blocks);
  panel_.resize(n, kPanel);

  for (int k0 = 0; k0 < n; k0 += kPanel) {
    const int kb = std::min(kPanel, n - k0);
    ldlt_panel(k0, kb, gain);
    for (int j = k0; j < k0 + kb; ++j) {
      if (!std::isfinite(d_inverse_re_[static_cast<std::size_t>(j)]) ||
          !std::isfinite(d_inverse_im_[static_cast<std::size_t>(j)])) {
        return false;
      }
    }
    // The inverses of the diagonal blocks of L within the panel.
    for (int b0 = k0; b0 < k0 + kb; b0 += kRows) {
      const int rows = std::min(kRows, n - b0);
      double* xr = inverses_.re() + b0 * kRows;
      double* xi = inverses_.im() + b0 * kRows;
      for (int c = 0; c < rows; ++c) {
        double* cr = xr + c * kRows;
        double* ci = xi + c * kRows;
        cr[c] = 1.0;
        for (int l = c; l < rows; ++l) {
          const double* lr = re + b0 + (b0 + l) * ld;
          const double* li = im + b0 + (b0 + l) * ld;
          axmy(lr + l + 1, li + l + 1, cr[l], ci[l], cr + l + 1, ci + l + 1, rows - l - 1);
        }
      }
      double* yr = transposed_inverses_.re() + b0 * kRows;
      double* yi = transposed_inverses_.im() + b0 * kRows;
      for (int c = 0; c < kRows; ++c) {
        for (int r = 0; r < kRows; ++r) {
          yr[r + c * kRows] = xr[c + r * kRows];
          yi[r + c * kRows] = xi[c + r * kRows];
        }
      }
    }
    // The trailing matrix: A22 ← A22 − L21 (L21 D1)ᵀ, its lower triangle.
    const int next = k0 + kb;
    if (next < n) {
      const std::ptrdiff_t lp = panel_.stride();
      product<false>(n - next, n - next, kb,
                     ComplexView{re + next + k0 * ld, im + next + k0 * ld, 1, ld},
                     ComplexView{panel_.re() + kb, panel_.im() + kb, lp, 1}, true,
                     Subtract{re + next + next * ld, im + next + next * ld, ld});
    }
  }
  double most = 0.0;
  for (const double g : gain) most = std::max(most, g);
  growth_ = most / scale;
  if (!(growth_ <= kMaxGrowth)) return false;

  // The residual of the test vector: L D Lᵀ x against A x.
  std::vector<std::complex<double>> xc(size), z(size);
  for (std::size_t i = 0; i < size; ++i) xc[i] = x[i];
  multiply(xc.data(), z.data());
  double error = 0.0, reach = 0.0;
  for (std::size_t i = 0; i < size; ++i) {
    error = std::max(error, magnitude1(z[i].real() - y_re[i], z[i].imag() - y_im[i]));
    reach = std::max(reach, y_abs[i]);
  }
  return error <= kMaxResidual * reach;
}

bool SymmetricSolver::factorize_pivoted() {
  const int n = n_;
  pivoted_ = true;
  const std::ptrdiff_t ld = a_.stride();
  double* re = a_.re();
  double* im = a_.im();
  for (int j = 0; j < n; ++j) {
    for (int i = j + 1; i < n; ++i) {
      re[j + i * ld] = re[i + j * ld];
      im[j + i * ld] = im[i + j * ld];
    }
  }
  pivots_.assign(static_cast<std::size_t>(n), 0);
  d_inverse_re_.assign(static_cast<std::size_t>(n), 0.0);
  d_inverse_im_.assign(static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    int p = j;
    double best = -1.0;
    for (int i = j; i < n; ++i) {
      const double m = magnitude1(re[i + j * ld], im[i + j * ld]);
      if (m > best) {
        best = m;
        p = i;
      }
    }
    pivots_[static_cast<std::size_t>(j)] = p;
    if (p != j) {
      for (int c = 0; c < n; ++c) {
        std::swap(re[j + c * ld], re[p + c * ld]);
        std::swap(im[j + c * ld], im[p + c * ld]);
      }
    }
    const double dr = re[j + j * ld], di = im[j + j * ld];
    const double d2 = dr * dr + di * di;
    if (!(d2 > 0.0) || !std::isfinite(d2)) return false;
    const double inverse_re = dr / d2, inverse_im = -di / d2;
    d_inverse_re_[static_cast<std::size_t>(j)] = inverse_re;
    d_inverse_im_[static_cast<std::size_t>(j)] = inverse_im;
    double* lr = re + j * ld;
    double* li = im + j * ld;
    for (int i = j + 1; i < n; ++i) {
      const double ar = lr[i], ai = li[i];
      product_of(lr[i], li[i], ar, ai, inverse_re, inverse_im);
    }
    for (int c = j + 1; c < n; ++c) {
      axmy(lr + j + 1, li + j + 1, re[j + c * ld], im[j + c * ld], re + j + 1 + c * ld,
           im + j + 1 + c * ld, n - j - 1);
    }
  }
  return true;
}

void SymmetricSolver::solve_in_place(PlanarMatrix& b) const {
  const int n = n_;
  const int cols = b.cols();
  const std::ptrdiff_t ld = a_.stride();
  const std::ptrdiff_t lb = b.stride();
  const double* re = a_.re();
  const double* im = a_.im();
  double* xr = b.re();
  double* xi = b.im();
  if (pivoted_) {
    for (int c = 0; c < cols; ++c) {
      std::vector<std::complex<double>> v(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = {xr[i + c * lb], xi[i + c * lb]};
      solve_in_place(v.data());
      for (int i = 0; i < n; ++i) {
        xr[i + c * lb] = v[static_cast<std::size_t>(i)].real();
        xi[i + c * lb] = v[static_cast<std::size_t>(i)].imag();
      }
    }
    return;
  }
  const double* vr = inverses_.re();
  const double* vi = inverses_.im();
  const double* tr = transposed_inverses_.re();
  const double* ti = transposed_inverses_.im();
  // L y = b: each block of 8 rows less what the rows above give, then the
  // block's own triangle by its inverse.
  for (int i0 = 0; i0 < n; i0 += kRows) {
    const int rows = std::min(kRows, n - i0);
    product<false>(rows, cols, i0, ComplexView{re + i0, im + i0, 1, ld}, ComplexView{xr, xi, 1, lb},
                   false,
                   SubtractThenBlock{xr + i0, xi + i0, lb, nullptr, nullptr, vr + i0 * kRows,
                                     vi + i0 * kRows});
  }
  // D Lᵀ x = y, from the last block up: D⁻¹ applied to each block's rows, less
  // what the rows below give, then the block's triangle by its inverse.
  const double* sr = d_inverse_re_.data();
  const double* si = d_inverse_im_.data();
  for (int i0 = (n - 1) / kRows * kRows; i0 >= 0; i0 -= kRows) {
    const int rows = std::min(kRows, n - i0);
    const int below = i0 + rows;
    product<false>(rows, cols, n - below,
                   ComplexView{re + below + i0 * ld, im + below + i0 * ld, ld, 1},
                   ComplexView{xr + below, xi + below, 1, lb}, false,
                   SubtractThenBlock{xr + i0, xi + i0, lb, sr + i0, si + i0, tr + i0 * kRows,
                                     ti + i0 * kRows});
  }
}

void SymmetricSolver::solve_in_place(std::complex<double>* x) const {
  const int n = n_;
  const std::ptrdiff_t ld = a_.stride();
  const double* re = a_.re();
  const double* im = a_.im();
  std::vector<double> xr(static_cast<std::size_t>(n)), xi(xr.size());
  for (int i = 0; i < n; ++i) {
    xr[static_cast<std::size_t>(i)] = x[i].real();
    xi[static_cast<std::size_t>(i)] = x[i].imag();
  }
  if (pivoted_) {
    for (int i = 0; i < n; ++i) {
      const auto p = static_cast<std::size_t>(pivots_[static_cast<std::size_t>(i)]);
      std::swap(xr[static_cast<std::size_t>(i)], xr[p]);
      std::swap(xi[static_cast<std::size_t>(i)], xi[p]);
    }
    for (int j = 0; j < n; ++j) {
      axmy(re + j * ld + j + 1, im + j * ld + j + 1, xr[static_cast<std::size_t>(j)],
           xi[static_cast<std::size_t>(j)], xr.data() + j + 1, xi.data() + j + 1, n - j - 1);
    }
    for (int j = n - 1; j >= 0; --j) {
      const auto k = static_cast<std::size_t>(j);
      const double ar = xr[k], ai = xi[k];
      product_of(xr[k], xi[k], ar, ai, d_inverse_re_[k], d_inverse_im_[k]);
      axmy(re + j * ld, im + j * ld, xr[k], xi[k], xr.data(), xi.data(), j);
    }
  } else {
    for (int j = 0; j < n; ++j) {
      axmy(re + j * ld + j + 1, im + j * ld + j + 1, xr[static_cast<std::size_t>(j)],
           xi[static_cast<std::size_t>(j)], xr.data() + j + 1, xi.data() + j + 1, n - j - 1);
    }
    for (int j = 0; j < n; ++j) {
      const auto k = static_cast<std::size_t>(j);
      const double ar = xr[k], ai = xi[k];
      product_of(xr[k], xi[k], ar, ai, d_inverse_re_[k], d_inverse_im_[k]);
    }
    for (int j = n - 1; j >= 0; --j) {
      const auto k = static_cast<std::size_t>(j);
      double sr, si;
      dot(re + j * ld + j + 1, im + j * ld + j + 1, xr.data() + j + 1, xi.data() + j + 1, n - j - 1,
          sr, si);
      xr[k] = xr[k] - sr;
      xi[k] = xi[k] - si;
    }
  }
  for (int i = 0; i < n; ++i) {
    x[i] = {xr[static_cast<std::size_t>(i)], xi[static_cast<std::size_t>(i)]};
  }
}

void SymmetricSolver::multiply(const std::complex<double>* x, std::complex<double>* y) const {
  const int n = n_;
  const std::ptrdiff_t ld = a_.stride();
  const double* re = a_.re();
  const double* im = a_.im();
  std::vector<double> xr(static_cast<std::size_t>(n)), xi(xr.size()), tr(xr.size()), ti(xr.size());
  for (int i = 0; i < n; ++i) {
    xr[static_cast<std::size_t>(i)] = x[i].real();
    xi[static_cast<std::size_t>(i)] = x[i].imag();
  }
  if (pivoted_) {
    // t = U x, then L t in place from the last column, then the rows put back.
    for (int j = 0; j < n; ++j) {
      axpy(re + j * ld, im + j * ld, xr[static_cast<std::size_t>(j)],
           xi[static_cast<std::size_t>(j)], tr.data(), ti.data(), j + 1);
    }
    for (int j = n - 1; j >= 0; --j) {
      axpy(re + j * ld + j + 1, im + j * ld + j + 1, tr[static_cast<std::size_t>(j)],
           ti[static_cast<std::size_t>(j)], tr.data() + j + 1, ti.data() + j + 1, n - j - 1);
    }
    for (int i = n - 1; i >= 0; --i) {
      const auto p = static_cast<std::size_t>(pivots_[static_cast<std::size_t>(i)]);
      std::swap(tr[static_cast<std::size_t>(i)], tr[p]);
      std::swap(ti[static_cast<std::size_t>(i)], ti[p]);
    }
  } else {
    // t = D Lᵀ x, then L t in place from the last column.
    for (int j = 0; j < n; ++j) {
      const auto k = static_cast<std::size_t>(j);
      double sr, si;
      dot(re + j * ld + j + 1, im + j * ld + j + 1, xr.data() + j + 1, xi.data() + j + 1, n - j - 1,
          sr, si);
      product_of(tr[k], ti[k], re[j + j * ld], im[j + j * ld], xr[k] + sr, xi[k] + si);
    }
    for (int j = n - 1; j >= 0; --j) {
      axpy(re + j * ld + j + 1, im + j * ld + j + 1, tr[static_cast<std::size_t>(j)],
           ti[static_cast<std::size_t>(j)], tr.data() + j + 1, ti.data() + j + 1, n - j - 1);
    }
  }
  for (int i = 0; i < n; ++i) {
    y[i] = {tr[static_cast<std::size_t>(i)], ti[static_cast<std::size_t>(i)]};
  }
}

}  // namespace welkap
