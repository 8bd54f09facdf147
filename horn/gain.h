// Aperture gain of a conical corrugated horn: the J0(2.404826 rho/a) aperture field
// with the quadratic phase error of slant radius R, integrated with the 16-point
// Gauss-Legendre rule; the gain is a linear power ratio.
#pragma once

#include <span>

namespace welkap {

// Integrand record of FINT: x (written by GLINT), selector (1.0 picks the sine
// part, anything else the cosine part) and the rim phase constant.
inline constexpr int kFintRecordSize = 3;

// x·J0(2.404826 x)·cos(phase·x²), or the sine part when the selector is 1.0.
float FINT(std::span<const float> record);

// Linear gain at F GHz of a horn with aperture radius A and slant radius R in
// inches. R = 0 ends in a cosine domain error; F = 0 gives 0.
float CCHGN(float f, float a, float r);

namespace detail {
// The reference gain: GLINT of FINT, twice, recomputing J0 at every node. CCHGN
// equals it bit for bit.
float gain_by_glint(float f, float a, float r);
}  // namespace detail

}  // namespace welkap
