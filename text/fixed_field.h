// The fixed-point field Fw.d: a single-precision value written in exactly w
// columns with d decimals, from the exact binary value rounded half to even;
// asterisks when it does not fit, " NaN" and " Infinity" for values not finite.
#pragma once

#include <string>

namespace welkap {

// Appends the field for x to out. Supports w <= 28 and d <= 9.
void append_fixed(std::string& out, float x, int w, int d);

}  // namespace welkap
