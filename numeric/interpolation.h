// Lagrange interpolation: the value at x of the polynomial of degree n - 1 through
// the points (xt[i], yt[i]), evaluated in Lagrange form. The beamwidth tables are
// read through it with three points.
#pragma once

#include <span>

namespace welkap {

// n <= 0 gives 0; xt and yt hold at least n values with distinct abscissae.
float ALGIP(float x, std::span<const float> xt, std::span<const float> yt, int n);

}  // namespace welkap
