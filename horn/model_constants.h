// The single-precision constants of the dialogue's horn model, as it writes them.
#pragma once

namespace welkap {

inline constexpr float kInchGHz = 11.80285f;         // speed of light: λ in inches times F in GHz
inline constexpr float kApertureJ0Zero = 2.404826f;  // first zero of J0: the rim of the field
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.283185f;
// Amplitude levels of the beamwidths, e^(−γ): γ = ln 2 / 2 for half power and
// γ = ln 10 / 2 for a tenth.
inline constexpr float kHalfLn2 = 0.3465736f;
inline constexpr float kLevel3dB = 0.5f;
inline constexpr float kHalfLn10 = 1.151293f;
inline constexpr float kLevel10dB = 0.1f;
inline constexpr float kDbPerNeper = 4.34294f;  // 10 / ln 10, cut to five decimals: dB = 4.34294 ln

}  // namespace welkap
