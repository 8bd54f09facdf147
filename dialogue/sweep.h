// The sweep rule of both dialogues: a start, a stop and a non-zero step give
// the integer part of (stop - start)/step + 1.4 rows, row i at start + (i - 1)·step.
#pragma once

#include <cstdint>

namespace welkap {

// Rows of a sweep from start to stop by step (step non-zero), formed in single
// precision; 0 when the count does not fit 32 bits.
std::int32_t sweep_rows(float start, float stop, float step);

// The value of row i (from 1) of a sweep, formed in single precision.
float sweep_value(float start, float step, std::int64_t i);

}  // namespace welkap
