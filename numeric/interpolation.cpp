/*
 * Evaluates the interpolating polynomial directly from the tabulated points in about n² steps,
 * keeping nothing between calls.
 */
#include "numeric/interpolation.h"

#include <cassert>
#include <cstddef>

namespace welkap {

float ALGIP(float x, std::span<const float> xt, std::span<const float> yt, int n) {
  assert(n <= static_cast<int>(xt.size()) && n <= static_cast<int>(yt.size()));
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    float basis = 1.0f;  // the i-th Lagrange basis polynomial at x, factor by factor
    for (int j = 0; j < n; ++j) {
      // The point's own factor would be divided by zero.
      if (j == i) continue;
      const auto ju = static_cast<std::size_t>(j);
      // Worked in double, rounded to float once per factor: xt = 0, 1, 2 with x = 1.5 and i = 1
      // gives 1.5, then 0.75.
      basis = static_cast<float>((static_cast<double>(x) - xt[ju]) * basis /
                                 (static_cast<double>(xt[iu]) - xt[ju]));
    }
    sum = static_cast<float>(sum + static_cast<double>(basis) * yt[iu]);
  }
  return sum;
}

}  // namespace welkap
