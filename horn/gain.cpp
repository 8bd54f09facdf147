#include "horn/gain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "horn/model_constants.h"
#include "numeric/bessel.h"
#include "numeric/checked_math.h"
#include "numeric/quadrature.h"

namespace welkap {

namespace {

constexpr int kOrder = 16;
constexpr std::size_t kCalls = kOrder;  // integrand calls of one GLINT

// 16 π² / J1(2.404826)², as written: the aperture gain of the J0 field per (A/λ)².
constexpr float kJ0ApertureGain = 585.9198f;

// Phase lag at the rim, π a² / (λ R), as stored in the integrand record.
float rim_phase(float lambda, float a, float r) {
  return static_cast<float>(static_cast<double>(a) * a * kPi / (static_cast<double>(lambda) * r));
}

float linear_gain(float a, float lambda, double ic, double is) {
  return static_cast<float>(static_cast<double>(a) * kJ0ApertureGain * a * (ic * ic + is * is) /
                            (static_cast<double>(lambda) * lambda));
}

// What the 16-point GLINT of FINT over [0, 1] sees that does not depend on the
// horn, in GLINT's call order: the abscissa, its weight, and FINT's stored
// x·J0(2.404826 x). Derived once by the same code, so each is bit for bit the
// value the reference path recomputes on every call.
struct FixedNodes {
  std::array<float, kCalls> x;
  std::array<float, kCalls> weight;
  std::array<float, kCalls> j0_x;
};

const FixedNodes& fixed_nodes() {
  static const FixedNodes nodes = [] {
    FixedNodes n{};
    std::size_t call = 0;
    std::array<float, 1> record{};
    GLINT(
        0.0f, 1.0f, record,
        [&](std::span<const float> x) {
          n.x[call++] = x[0];
          return 0.0f;
        },
        kOrder);
    // An even rule: node i serves the calls 2i (left) and 2i + 1 (right).
    const auto k =
        static_cast<std::size_t>(std::find(GLORD.begin(), GLORD.end(), kOrder) - GLORD.begin());
    const auto first_weight = static_cast<std::size_t>(GLWOFF[k] - 1);
    for (std::size_t i = 0; i < kCalls; ++i) {
      n.weight[i] = GLWGT[first_weight + i / 2];
      const float u = n.x[i] * kApertureJ0Zero;
      n.j0_x[i] = static_cast<float>(static_cast<double>(BESJ0(u)) * n.x[i]);
    }
    return n;
  }();
  return nodes;
}

}  // namespace

float FINT(std::span<const float> record) {
  const float x = record[0];
  const float u = x * kApertureJ0Zero;
  const float v = static_cast<float>(static_cast<double>(BESJ0(u)) * x);
  const double theta = static_cast<double>(record[2]) * x * x;
  if (record[1] == 1.0f) return static_cast<float>(checked_sin(theta) * v);
  return static_cast<float>(checked_cos(theta) * v);
}

// The two GLINT sums of FINT with the horn-independent values taken from the
// table and each node's sine and cosine from one phase; the same roundings in the
// same order, so the gain equals gain_by_glint bit for bit.
float CCHGN(float f, float a, float r) {
  const FixedNodes& nodes = fixed_nodes();
  const float lambda = kInchGHz / f;
  const float phase = rim_phase(lambda, a, r);
  float cos_sum = 0.0f;
  float sin_sum = 0.0f;
  for (std::size_t i = 0; i < kCalls; ++i) {
    const float x = nodes.x[i];
    const double theta = static_cast<double>(phase) * x * x;
    double c = 0.0;
    double s = 0.0;
    if (std::isfinite(theta)) {
      c = std::cos(theta);
      s = std::sin(theta);
    } else {  // the cosine integral comes first and meets it first
      c = checked_cos(theta);
      s = checked_sin(theta);
    }
    const double w = nodes.weight[i];
    cos_sum = static_cast<float>(cos_sum + w * static_cast<float>(c * nodes.j0_x[i]));
    sin_sum = static_cast<float>(sin_sum + w * static_cast<float>(s * nodes.j0_x[i]));
  }
  constexpr double kHalfWidth = 0.5;  // GLINT over [0, 1]
  const double ic = static_cast<float>(kHalfWidth * cos_sum);
  const double is = static_cast<float>(kHalfWidth * sin_sum);
  return linear_gain(a, lambda, ic, is);
}

namespace detail {

float gain_by_glint(float f, float a, float r) {
  const float lambda = kInchGHz / f;
  std::array<float, kFintRecordSize> record = {0.0f, 0.0f, rim_phase(lambda, a, r)};
  record[1] = 0.0f;
  const double ic = GLINT(0.0f, 1.0f, record, FINT, kOrder);
  record[1] = 1.0f;
  const double is = GLINT(0.0f, 1.0f, record, FINT, kOrder);
  return linear_gain(a, lambda, ic, is);
}

}  // namespace detail

}  // namespace welkap
