// The dialogue's figures for the front ends: a design row and an analysis row in
// the dialogue's single precision (the same routines, unit factors and dB
// formula, so the same printed digits), with a figure the model cannot compute or
// stand behind left empty instead of ending the run or printing it, and the
// cautions of each row. Also the length units the front ends offer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace welkap {

enum class Unit : std::uint8_t { mm, cm, in };

// Unit names as the front ends spell them: "mm", "cm", "in"; nothing otherwise.
std::optional<Unit> parse_unit(std::string_view name);
std::string_view unit_name(Unit unit);
// Inches to the unit by multiplication, as the dialogue's UNITFAC: 25.4, 2.54, 1.
float unit_factor(Unit unit);
// Centimetres in one unit, for the double-precision physics: 0.1, 1, 2.54.
double centimetres_per(Unit unit);
// Wavelength in the unit at f GHz, from c = 29.9792458 cm·GHz.
double wavelength_in(Unit unit, double frequency_ghz);

// The lengths a horn has: from 1 µm to 100 m. A length beyond them (a unit
// mistaken, a slip of the keyboard) is refused by every front end before any
// work, so that no figure is made of it.
inline constexpr double kShortestLengthCm = 1e-4;
inline constexpr double kLongestLengthCm = 1e4;
// Why a positive length in the unit is none a horn has, as the text after its
// name: "must be at most 100 m (3937.01 in): no horn is longer"; nothing when it
// lies within the bounds. Where zero is allowed only the upper bound applies;
// for a slant radius of the aperture model only the lower one (a longer one is a
// flatter front, the plane front of S = 0 its limit).
enum class LengthBounds : std::uint8_t { both, upper, lower };
std::optional<std::string> length_bound_fault(double length, Unit unit,
                                              LengthBounds bounds = LengthBounds::both);

// Why a figure is missing or to be read with care. One text each, shared by the
// command line, the Python package and the page.
enum class Caution : std::uint8_t {
  s_outside_fit,              // S outside 0…1 in a design: the gain-loss fit extrapolated
  beamwidth_10db_not_wider,   // the 10 dB beamwidth not wider than the 3 dB one
  aperture_under_wavelength,  // aperture radius under one wavelength
  needs_larger_aperture,      // the beamwidth tables need a larger aperture: no beamwidth
  zero_frequency,             // no gain at zero frequency
  flat_front,                 // S = 0: infinite slant radius
  s_outside_model,            // S outside 0…1 for the aperture field (gain, pattern, feed)
  no_such_cone,               // slant radius shorter than the aperture radius
  beyond_beamwidth_tables,    // S above 1, where the beamwidth tables end: no beamwidth
  no_horn,                    // a design row with no realisable radius and slant radius
};
inline constexpr int kCautionCount = 10;
std::string_view caution_text(Caution caution);

// A set of cautions, one bit each.
class Cautions {
 public:
  void add(Caution c) { bits_ |= bit(c); }
  void add(Cautions other) { bits_ |= other.bits_; }
  bool has(Caution c) const { return (bits_ & bit(c)) != 0; }
  bool empty() const { return bits_ == 0; }

 private:
  static std::uint32_t bit(Caution c) { return std::uint32_t{1} << static_cast<int>(c); }
  std::uint32_t bits_ = 0;
};

// The cautions of a horn of phase deviation s, aperture radius a and slant
// radius R at wavelength λ (one unit) for the double-precision physics.
Cautions horn_cautions(double s, double aperture_radius, double slant_radius, double wavelength);

// HCCGN at frequency f, gain g and phase deviation s, lengths in the unit as the
// dialogue prints them (the product of inches and the unit factor). The slant
// radius is the length from the cone's apex to the aperture rim (the dialogue's
// "slant length" of a design). A row is no horn, both lengths empty, where
// either is not a positive finite number or where the radius is smaller than
// that of a uniform in-phase aperture of the gain (the fit asks for a negative
// loss): far beyond S = 1.
struct DesignRow {
  std::optional<float> aperture_radius;  // nothing for no horn
  std::optional<float> slant_radius;     // nothing at S = 0 (infinite) or for no horn
  Cautions cautions;
};
DesignRow design_row(float frequency_ghz, float gain_db, float s, Unit unit);

// CCHGN in dB (4.34294 ln, as the dialogue) and HCNBW at frequency f for a horn
// given in the unit (divided by the unit factor, as the dialogue does). Above
// S = 1 the beamwidth tables end and HCNBW extrapolates without bound: there the
// beamwidths are empty (the exact pattern gives them); the gain, an integral of
// the aperture field, stays.
struct AnalysisRow {
  std::optional<float> gain_db;
  std::optional<float> beamwidth_3db;
  std::optional<float> beamwidth_10db;
  Cautions cautions;
};
AnalysisRow analysis_row(float frequency_ghz, float aperture_radius, float slant_radius, Unit unit);

}  // namespace welkap
