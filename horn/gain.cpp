#include "horn/gain.h"

#include <array>

#include "horn/model_constants.h"
#include "numeric/bessel.h"
#include "numeric/checked_math.h"
#include "numeric/quadrature.h"

namespace welkap {

namespace {
// 16 π² / J1(2.404826)², as written: the aperture gain of the J0 field per (A/λ)².
constexpr float kJ0ApertureGain = 585.9198f;
}  // namespace

float FINT(std::span<const float> record) {
  const float x = record[0];
  const float u = x * kApertureJ0Zero;
  const float v = static_cast<float>(static_cast<double>(BESJ0(u)) * x);
  const double theta = static_cast<double>(record[2]) * x * x;
  if (record[1] == 1.0f) return static_cast<float>(checked_sin(theta) * v);
  return static_cast<float>(checked_cos(theta) * v);
}

float CCHGN(float f, float a, float r) {
  constexpr int kOrder = 16;
  const float lambda = kInchGHz / f;
  std::array<float, kFintRecordSize> record = {0.0f, 0.0f, 0.0f};
  // Phase lag at the rim, pi a² / (lambda R).
  record[2] =
      static_cast<float>(static_cast<double>(a) * a * kPi / (static_cast<double>(lambda) * r));
  record[1] = 0.0f;
  const double ic = GLINT(0.0f, 1.0f, record, FINT, kOrder);
  record[1] = 1.0f;
  const double is = GLINT(0.0f, 1.0f, record, FINT, kOrder);
  return static_cast<float>(static_cast<double>(a) * kJ0ApertureGain * a * (ic * ic + is * is) /
                            (static_cast<double>(lambda) * lambda));
}

}  // namespace welkap
