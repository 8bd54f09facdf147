// The two linked dialogues of the program: design (frequency, required gain and
// an S sweep give a table of aperture radius and slant length) and analysis
// (aperture and slant radius and a frequency sweep give gain and beamwidths).
#pragma once

#include <array>

#include "text/layout.h"
#include "text/text_io.h"

namespace welkap {

// The line of one analysis row: frequency, gain in dB, 3 dB and 10 dB beamwidths.
std::array<Item, 8> analysis_row_layout(float frequency, float gain_db, float bw3, float bw10);

// Runs the whole dialogue from the title to its normal end; failures and math
// errors are thrown.
void run_dialogue(TextIO& io);

// The program: the dialogue with its normal, fatal and math-error ends; returns
// the exit status.
int run_program(TextIO& io);

}  // namespace welkap
