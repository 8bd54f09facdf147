/*
 * Turns the horn model's raw numbers into rows in the caller's unit, leaving a figure empty and
 * adding a caution where it cannot be given. The model routines work in inches, so design_row
 * multiplies their results by the unit factor, while analysis_row divides its inputs by it before
 * calling them. Cautions accumulate in the row as the checks run, and an early return keeps those
 * already added. The unit and caution tables are read by enumerator value, so their order has to
 * follow the enums in the header.
 */
#include "horn/figures.h"

#include <array>
#include <charconv>
#include <cmath>

#include "horn/beamwidth.h"
#include "horn/gain.h"
#include "horn/model_constants.h"
#include "horn/sizing.h"
#include "numeric/checked_math.h"

namespace welkap {

namespace {

struct UnitEntry {
  std::string_view name;
  float inch_factor;   // the dialogue's UNITFAC
  double centimetres;  // one unit in cm
};

// Indexed by Unit.
constexpr std::array<UnitEntry, 3> kUnits = {{
    {"mm", 25.4f, 0.1},
    {"cm", 2.54f, 1.0},
    {"in", 1.0f, 2.54},
}};

// The subscript is not bounds-checked, so unit must be one of the three enumerators.
const UnitEntry& entry(Unit unit) {
  return kUnits[static_cast<std::size_t>(unit)];
}

// Indexed by Caution.
constexpr std::array<std::string_view, kCautionCount> kCautionTexts = {
    "S outside 0 to 1: the gain-loss fit is extrapolated",
    "the 10 dB beamwidth is not wider than the 3 dB one: the beamwidth tables are "
    "extrapolated beyond their range",
    "aperture radius under one wavelength: outside the model's range",
    "no beamwidth: beyond the beamwidth tables (an aperture too small for the wavelength)",
    "no gain at zero frequency",
    "S = 0: the slant radius is infinite (a plane phase front)",
    "S outside 0 to 1: a phase error beyond the horns the model is made for",
    "slant radius shorter than the aperture radius: no such cone",
    "no beamwidth above S = 1, where the beamwidth tables end: pattern gives the exact "
    "beamwidths",
    "no horn: the gain-loss fit gives no realisable aperture radius and slant radius at "
    "this S",
};

// Written as a negated range test so that a NaN counts as outside; s < 0 || s > 1 would let it
// through.
bool outside_fit(float s) {
  return !(s >= 0.0f && s <= 1.0f);
}

}  // namespace

// The match is exact and case-sensitive: "MM" gives nothing.
std::optional<Unit> parse_unit(std::string_view name) {
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    if (kUnits[i].name == name) return static_cast<Unit>(i);
  }
  return std::nullopt;
}

std::string_view unit_name(Unit unit) {
  return entry(unit).name;
}

float unit_factor(Unit unit) {
  return entry(unit).inch_factor;
}

double centimetres_per(Unit unit) {
  return entry(unit).centimetres;
}

// At 10 GHz in inches: 29.9792458 / 10 / 2.54 = 1.1803.
double wavelength_in(Unit unit, double frequency_ghz) {
  constexpr double kSpeedOfLightCmGHz = 29.9792458;
  return kSpeedOfLightCmGHz / frequency_ghz / centimetres_per(unit);
}

std::optional<std::string> length_bound_fault(double length, Unit unit, LengthBounds bounds) {
  // 100000 -> "100000", 3937.007874 -> "3937.01", 3.937007874e-05 -> "3.93701e-05".
  const auto in_unit = [unit](double centimetres) {
    std::array<char, 32> text{};
    const double value = centimetres / centimetres_per(unit);
    // to_chars writes no terminating zero, so the string is built up to the returned end pointer.
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 6)
            .ptr;
    return std::string(text.data(), end) + " " + std::string(unit_name(unit));
  };
  // Both bounds are held in centimetres, so the length is converted first: 5000 in is 12700 cm,
  // over the 10000 cm limit.
  const double centimetres = length * centimetres_per(unit);
  if (bounds != LengthBounds::lower && centimetres > kLongestLengthCm) {
    return "must be at most 100 m (" + in_unit(kLongestLengthCm) + "): no horn is longer";
  }
  if (bounds != LengthBounds::upper && centimetres < kShortestLengthCm) {
    return "must be at least 1 µm (" + in_unit(kShortestLengthCm) + "): no horn is smaller";
  }
  return std::nullopt;
}

// An enumerator added with a larger kCautionCount but no text still compiles, and gives an empty
// string here.
std::string_view caution_text(Caution caution) {
  return kCautionTexts[static_cast<std::size_t>(caution)];
}

Cautions horn_cautions(double s, double aperture_radius, double slant_radius, double wavelength) {
  Cautions cautions;
  if (!(s >= 0.0 && s <= 1.0)) cautions.add(Caution::s_outside_model);
  if (aperture_radius < wavelength) cautions.add(Caution::aperture_under_wavelength);
  if (slant_radius < aperture_radius) cautions.add(Caution::no_such_cone);
  return cautions;
}

DesignRow design_row(float frequency_ghz, float gain_db, float s, Unit unit) {
  float a = 0.0f;
  float sl = 0.0f;
  HCCGN(frequency_ghz, gain_db, s, a, sl);
  const float factor = unit_factor(unit);
  const float radius = a * factor;
  const float slant = sl * factor;
  DesignRow row{};
  if (outside_fit(s)) row.cautions.add(Caution::s_outside_fit);
  // A uniform in-phase aperture has the most gain of any aperture of its size,
  // (k·a)²: a radius below that for the gain asks for a negative loss.
  const double wavelength = kInchGHz / frequency_ghz;
  // HCCGN sets k·a to 10^((gain + loss) / 20), so this holds when the fitted loss is negative. At
  // S = 0 the loss is about 1.6 dB and the row passes; at S = 2 the polynomial gives about -26.5
  // dB and the row is no horn.
  const bool above_uniform =
      static_cast<double>(kTwoPi) * a / wavelength < std::pow(10.0, gain_db / 20.0);
  // An infinite slant passes on purpose: it is the S = 0 case handled below. A negative S gives a
  // negative slant and fails.
  const bool realisable = std::isfinite(radius) && radius > 0.0f && !std::isnan(slant) &&
                          slant > 0.0f && !above_uniform;
  if (!realisable) {
    row.cautions.add(Caution::no_horn);
    return row;
  }
  row.aperture_radius = radius;
  if (std::isinf(slant)) {
    row.cautions.add(Caution::flat_front);
  } else {
    row.slant_radius = slant;
    // Both lengths are still in inches here, and the slant a² / (2λS) is under a when a < 2λS: at
    // S = 0.5, a radius under one wavelength.
    if (sl < a) row.cautions.add(Caution::no_such_cone);
  }
  if (a < kInchGHz / frequency_ghz) row.cautions.add(Caution::aperture_under_wavelength);
  return row;
}

AnalysisRow analysis_row(float frequency_ghz, float aperture_radius, float slant_radius,
                         Unit unit) {
  // Inches as the dialogue makes them: the answer divided by the unit factor.
  const float a = aperture_radius / unit_factor(unit);
  const float r = slant_radius / unit_factor(unit);
  AnalysisRow row{};
  // Returns before anything divides by the frequency; the row then carries this caution alone.
  if (frequency_ghz == 0.0f) {
    row.cautions.add(Caution::zero_frequency);
    return row;
  }
  float gain_db = 0.0f;
  // A math fault, such as the cosine domain error at a zero slant radius, leaves the gain empty
  // and the row goes on.
  if (!trap_math_fault([&] {
        gain_db = static_cast<float>(kDbPerNeper * checked_log(CCHGN(frequency_ghz, a, r)));
      })) {
    row.gain_db = gain_db;
  }
  const detail::TableLevels levels = detail::table_levels(frequency_ghz, a, r);
  if (!(levels.s >= 0.0f && levels.s <= 1.0f)) row.cautions.add(Caution::s_outside_model);
  if (std::fabs(a) < levels.lambda) row.cautions.add(Caution::aperture_under_wavelength);
  if (r < a) row.cautions.add(Caution::no_such_cone);
  // Comes after the gain and the geometry cautions, so these survive the return.
  if (levels.s > kBeamwidthTablesLastS) {
    row.cautions.add(Caution::beyond_beamwidth_tables);
    return row;
  }
  if (!levels.inside) return row;
  float width = 0.0f;
  // Each width is trapped separately, so one can be given while the other stays empty.
  if (!trap_math_fault([&] { width = detail::beamwidth_3db(levels, a); }))
    row.beamwidth_3db = width;
  if (!trap_math_fault([&] { width = detail::beamwidth_10db(levels, a); })) {
    row.beamwidth_10db = width;
  }
  if (!row.beamwidth_3db || !row.beamwidth_10db) row.cautions.add(Caution::needs_larger_aperture);
  // The negated comparison also catches equal widths and a NaN.
  if (row.beamwidth_3db && row.beamwidth_10db && !(*row.beamwidth_10db > *row.beamwidth_3db)) {
    row.cautions.add(Caution::beamwidth_10db_not_wider);
  }
  return row;
}

}  // namespace welkap
