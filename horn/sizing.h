// Design sizing of a conical corrugated horn: from frequency (GHz), required gain
// (dB) and maximum aperture phase deviation S (wavelengths), the aperture radius
// and slant length (inches) from a fitted polynomial of the gain loss against S.
#pragma once

namespace welkap {

// A and SL in inches; S = 0 gives SL = +infinity, F = 0 gives A = +infinity and
// SL = NaN, both without any message.
void HCCGN(float f, float g, float s, float& a, float& sl);

}  // namespace welkap
