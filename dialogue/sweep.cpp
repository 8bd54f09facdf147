#include "dialogue/sweep.h"

namespace welkap {

std::int32_t sweep_rows(float start, float stop, float step) {
  // 1.4, not 1: the last row may pass the stop by up to 0.4 of a step.
  const float q = (stop - start) / step;
  const float count = q + 1.4f;
  if (!(count > -2147483648.0f && count < 2147483648.0f)) return 0;
  return static_cast<std::int32_t>(count);
}

float sweep_value(float start, float step, std::int64_t i) {
  const float offset = static_cast<float>(i - 1) * step;
  return offset + start;
}

}  // namespace welkap
