#include "horn/sizing.h"

#include <array>
#include <cmath>

#include "horn/model_constants.h"

namespace welkap {

namespace {
// Gain loss in dB against S, constant term first: P(S) = C1 + C2 S + ... + C6 S^5.
constexpr std::array<float, 6> kLossCoefficients = {1.60116994f,  -0.0697403029f, 9.93094254f,
                                                    -4.67522907f, 8.90988922f,    -5.40260792f};
}  // namespace

void HCCGN(float f, float g, float s, float& a, float& sl) {
  const float lambda = kInchGHz / f;
  float loss = kLossCoefficients.back();
  for (auto c = kLossCoefficients.rbegin() + 1; c != kLossCoefficients.rend(); ++c) {
    loss = static_cast<float>(static_cast<double>(loss) * s + *c);
  }
  // k·A of a uniform in-phase aperture whose gain is the required gain plus the loss.
  const double ka = std::pow(10.0, (static_cast<double>(g) + loss) / 20.0);
  a = static_cast<float>(ka * lambda / kTwoPi);
  sl = static_cast<float>(static_cast<double>(a) * a / (2.0 * lambda * s));
}

}  // namespace welkap
