// The two linked dialogues of the program: design (frequency, required gain and
// an S sweep give a table of aperture radius and slant length) and analysis
// (aperture and slant radius and a frequency sweep give gain and beamwidths).
#pragma once

#include <cstdint>

#include "dialogue/text_io.h"

namespace welkap {

// Rows of a sweep from start to stop by step (step non-zero): the integer part of
// (stop - start)/step + 1.4 in single precision; 0 when that does not fit 32 bits.
std::int32_t sweep_rows(float start, float stop, float step);

// The value of row i (from 1) of a sweep, formed in single precision.
float sweep_value(float start, float step, std::int64_t i);

// Runs the whole dialogue from the title to its normal end; failures and math
// errors are thrown.
void run_dialogue(TextIO& io);

// The program: the dialogue with its normal, fatal and math-error ends; returns
// the exit status.
int run_program(TextIO& io);

}  // namespace welkap
