#include "horn/gain.h"

#include <array>

#include "numeric/bessel.h"
#include "numeric/checked_math.h"
#include "numeric/quadrature.h"

namespace welkap {

float FINT(std::span<const float> record) {
  const float x = record[0];
  const float u = x * 2.404826f;
  const float v = static_cast<float>(static_cast<double>(BESJ0(u)) * x);
  const double theta = static_cast<double>(record[2]) * x * x;
  if (record[1] == 1.0f) return static_cast<float>(checked_sin(theta) * v);
  return static_cast<float>(checked_cos(theta) * v);
}

float CCHGN(float f, float a, float r) {
  constexpr int kOrder = 16;
  const float lambda = 11.80285f / f;
  std::array<float, kFintRecordSize> record = {0.0f, 0.0f, 0.0f};
  // Phase lag at the rim, pi a² / (lambda R).
  record[2] = static_cast<float>(static_cast<double>(a) * a * 3.1415927f /
                                 (static_cast<double>(lambda) * r));
  record[1] = 0.0f;
  const double ic = GLINT(0.0f, 1.0f, record, FINT, kOrder);
  record[1] = 1.0f;
  const double is = GLINT(0.0f, 1.0f, record, FINT, kOrder);
  // 585.9198 = 16 pi² / J1(2.404826)²: the aperture gain of the J0 field.
  return static_cast<float>(static_cast<double>(a) * 585.9198f * a * (ic * ic + is * is) /
                            (static_cast<double>(lambda) * lambda));
}

}  // namespace welkap
