#include "horn/beamwidth.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "horn/model_constants.h"
#include "numeric/checked_math.h"
#include "numeric/interpolation.h"

namespace welkap {

namespace {

// u = (2 pi a / lambda) sin θ where the uncorrected pattern is 3 dB down, at
// S = 0.04 j for rows j = 0 .. 25.
constexpr std::array<float, 26> U3TAB = {
    2.09976f, 2.10059f, 2.10311f, 2.10737f, 2.11345f, 2.12150f, 2.13168f, 2.14424f, 2.15950f,
    2.17785f, 2.19983f, 2.22611f, 2.25761f, 2.29552f, 2.34149f, 2.39780f, 2.46773f, 2.55609f,
    2.67030f, 2.82216f, 3.03088f, 3.32576f, 3.73288f, 4.21643f, 4.68257f, 5.09368f};

// The same for the 10 dB level.
constexpr std::array<float, 26> U10TAB = {
    3.60996f, 3.61314f, 3.62280f, 3.63925f, 3.66309f, 3.69521f, 3.73690f, 3.78999f, 3.85711f,
    3.94202f, 4.05019f, 4.18964f, 4.37172f, 4.60973f, 4.90968f, 5.24532f, 5.57756f, 5.88486f,
    6.17200f, 6.45386f, 6.75066f, 7.09384f, 7.54780f, 8.24793f, 9.06794f, 9.69056f};

static_assert(U3TAB.size() == U10TAB.size());

constexpr float kRowStep = 0.04f;
static_assert(kRowStep * static_cast<float>(U3TAB.size() - 1) == kBeamwidthTablesLastS);
constexpr int kRowIndexCap = 24;  // row K + 1 = 25 is the last row read
constexpr int kPoints = 3;
// Full width 4 arccos(μ) in degrees: 229.1831 = 4 · 180 / π.
constexpr float kDegreesOfFullWidth = 229.1831f;

}  // namespace

namespace detail {

LevelBeamwidth level_beamwidth(float u, float lambda, float a, float gamma, float level) {
  LevelBeamwidth r{};
  r.s = static_cast<float>(static_cast<double>(u) * lambda / (kTwoPi * static_cast<double>(a)));
  const double s = r.s;
  r.theta = static_cast<float>(std::atan(s / checked_sqrt(1.0 - s * s)));  // arcsine of s
  // Uncorrected amplitude cos^p(θ/2) through e^-gamma at θ; the factor cos²(θ/2)
  // makes the power pattern cos^Y(θ/2) with Y = 2 (p + 2).
  r.y = static_cast<float>(2.0 * (2.0 - gamma / checked_log(checked_cos(r.theta / 2.0))));
  r.mu = static_cast<float>(std::pow(static_cast<double>(level), 1.0 / r.y));
  const double mu = r.mu;
  r.width = static_cast<float>(kDegreesOfFullWidth * std::atan(checked_sqrt(1.0 - mu * mu) / mu));
  return r;
}

}  // namespace detail

namespace detail {

TableLevels table_levels(float f, float a, float r) {
  TableLevels t{};
  t.lambda = kInchGHz / f;
  t.s = static_cast<float>(static_cast<double>(a) * a / (2.0 * r * t.lambda));
  if (!(t.s >= 0.0f) || std::isinf(t.s)) {  // no table rows below S = 0 or for S undefined
    t.u3 = t.u10 = std::numeric_limits<float>::quiet_NaN();
    t.inside = false;
    return t;
  }
  const float row = t.s / kRowStep + 1.0f;
  const int k = row >= static_cast<float>(kRowIndexCap) ? kRowIndexCap : static_cast<int>(row);
  std::array<float, kPoints> xt{};
  std::array<float, kPoints> u3_rows{};
  std::array<float, kPoints> u10_rows{};
  for (int i = 0; i < kPoints; ++i) {
    const int j = k - 1 + i;
    const auto ju = static_cast<std::size_t>(j);
    const auto iu = static_cast<std::size_t>(i);
    xt[iu] = static_cast<float>(j) * kRowStep;
    u3_rows[iu] = U3TAB[ju];
    u10_rows[iu] = U10TAB[ju];
  }
  t.u3 = ALGIP(t.s, xt, u3_rows, kPoints);
  t.u10 = ALGIP(t.s, xt, u10_rows, kPoints);
  t.inside = true;
  return t;
}

float beamwidth_3db(const TableLevels& t, float a) {
  return level_beamwidth(t.u3, t.lambda, a, kHalfLn2, kLevel3dB).width;
}

float beamwidth_10db(const TableLevels& t, float a) {
  return level_beamwidth(t.u10, t.lambda, a, kHalfLn10, kLevel10dB).width;
}

}  // namespace detail

void HCNBW(float f, float a, float r, float& bw3, float& bw10) {
  const detail::TableLevels t = detail::table_levels(f, a, r);
  if (!t.inside) {
    bw3 = bw10 = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  bw3 = detail::beamwidth_3db(t, a);
  bw10 = detail::beamwidth_10db(t, a);
}

}  // namespace welkap
