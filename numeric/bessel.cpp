#include "numeric/bessel.h"

#include "numeric/checked_math.h"

namespace welkap {

namespace detail {

// J0(x) = sum over k of (-1)^k (x/2)^(2k) / (k!)^2, five terms a block; the sum
// stops at the first block that leaves the single-precision running sum unchanged,
// and after at most 20 blocks.
SeriesSum besj0_series(float x) {
  constexpr int kTermsPerBlock = 5;
  constexpr int kMaxBlocks = 20;
  const float h = x / 2.0f;
  const float z = h * h;
  float term = 1.0f;
  float k = 1.0f;
  float sum = 1.0f;
  float prev = 1.0f;
  int blocks = 0;
  while (blocks < kMaxBlocks) {
    ++blocks;
    float block_sum = 0.0f;
    for (int i = 0; i < kTermsPerBlock; ++i) {
      term = static_cast<float>(-(static_cast<double>(term) * z) / (static_cast<double>(k) * k));
      k = k + 1.0f;
      block_sum = block_sum + term;
    }
    sum = sum + block_sum;
    if (prev == sum) break;
    prev = sum;
  }
  return {prev, blocks};
}

}  // namespace detail

namespace {

constexpr float kQuarterPi = 0.7853982f;  // the phase offset π/4
constexpr float kTwoOverPi = 0.6366198f;  // 2/π, as written

// x > 10: J0(x) = sqrt(2/(pi x)) (P cos(phi) + Q sin(phi)), phi = x - pi/4, with
// P and Q from Hankel's expansion in nested brackets, innermost first.
float besj0_asymptotic(float x) {
  const double z8 = static_cast<float>((x * 64.0f) * x);
  const float p = static_cast<float>(
      1.0 -
      9.0 / (2.0 * z8) *
          (1.0 - 1225.0 / (12.0 * z8) *
                     (1.0 - 9801.0 / (30.0 * z8) *
                                (1.0 - 38025.0 / (56.0 * z8) * (1.0 - 104329.0 / (90.0 * z8))))));
  const float q = static_cast<float>(
      (1.0 - 225.0 / (6.0 * z8) *
                 (1.0 - 3969.0 / (20.0 * z8) *
                            (1.0 - 20449.0 / (42.0 * z8) * (1.0 - 65025.0 / (72.0 * z8))))) /
      (8.0 * x));
  const float phi = x - kQuarterPi;
  float w = static_cast<float>(q * checked_sin(phi));
  w = static_cast<float>(p * checked_cos(phi) + w);
  return static_cast<float>(checked_sqrt(kTwoOverPi / x) * w);
}

}  // namespace

float BESJ0(float x) {
  if (x - 10.0f <= 0.0f) return detail::besj0_series(x).value;
  return besj0_asymptotic(x);  // x > 10 or NaN
}

}  // namespace welkap
