// Full 3 dB and 10 dB beamwidths (degrees) of a conical corrugated horn: the
// pattern variable u at each level is interpolated in S from two universal
// tables, turned into an angle, and corrected for the (1 + cos θ)/2 obliquity.
#pragma once

namespace welkap {

// Beamwidths at F GHz of a horn with aperture radius A and slant radius R in
// inches. A phase deviation S that is negative, infinite or NaN lies outside the
// tables and gives NaN beamwidths; an aperture too small for the wavelength ends
// in a square-root domain error, the 3 dB level first.
void HCNBW(float f, float a, float r, float& bw3, float& bw10);

namespace detail {
// The working values of one level, from the interpolated u to the full width.
struct LevelBeamwidth {
  float s;      // sine of the angle where the pattern without the factor is at the level
  float theta;  // that angle, radians
  float y;      // exponent of the corrected power pattern cos^Y(θ/2)
  float mu;     // cosine of half the corrected half-angle
  float width;  // full beamwidth, degrees
};
LevelBeamwidth level_beamwidth(float u, float lambda, float a, float gamma, float level);
}  // namespace detail

}  // namespace welkap
