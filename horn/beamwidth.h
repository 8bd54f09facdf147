// Full 3 dB and 10 dB beamwidths (degrees) of a conical corrugated horn: the
// pattern variable u at each level is interpolated in S from two universal
// tables, turned into an angle, and corrected for the (1 + cos θ)/2 obliquity.
#pragma once

namespace welkap {

// The phase deviation S of the tables' last row: beyond it HCNBW extrapolates.
inline constexpr float kBeamwidthTablesLastS = 1.0f;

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

// HCNBW's first half: λ, S and the u of each level read off the tables; inside
// is false (and the u NaN) where S is negative, infinite or NaN.
struct TableLevels {
  float lambda, s, u3, u10;
  bool inside;
};
TableLevels table_levels(float f, float a, float r);
// Its second half, one level at a time: the full beamwidth in degrees.
float beamwidth_3db(const TableLevels& levels, float a);
float beamwidth_10db(const TableLevels& levels, float a);
}  // namespace detail

}  // namespace welkap
