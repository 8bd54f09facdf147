// The page's interface to the model: plain C functions over numbers and arrays in
// the module's memory, one call per table, so that a sweep or a pattern cut
// crosses from JavaScript once. A figure the model cannot give is NaN, and the
// reason is a set of caution bits whose texts come from the model. Built without
// exceptions: a math fault that escapes a single-precision routine is reported
// as one more bit with its message, never as an abort.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "horn/feed.h"
#include "horn/figures.h"
#include "horn/pattern.h"
#include "numeric/checked_math.h"
#include "profile/profile.h"

#define WELKAP_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

using welkap::Caution;
using welkap::Cautions;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bit 31 of a returned set: a math fault that no caution names (its message is
// in wk_math_fault_text).
constexpr std::uint32_t kMathErrorBit = std::uint32_t{1} << 31;

std::uint32_t bits_of(Cautions cautions) {
  std::uint32_t bits = 0;
  for (int c = 0; c < welkap::kCautionCount; ++c) {
    if (cautions.has(static_cast<Caution>(c))) bits |= std::uint32_t{1} << c;
  }
  return bits;
}

bool valid_unit(int unit) {
  return unit >= 0 && unit <= 2;
}
welkap::Unit to_unit(int unit) {
  return static_cast<welkap::Unit>(unit);
}

double or_nan(std::optional<float> x) {
  return x ? static_cast<double>(*x) : kNaN;
}
double or_nan(std::optional<double> x) {
  return x ? *x : kNaN;
}

// The message of the last math fault that no caution names: "sqrt: DOMAIN error".
char math_fault_text[64];

// The text of the last call that gives one (a sizing's fault or warning, a
// length's fault), and the input a sizing's fault names.
std::string note_text;
int sizing_fault_input = 0;

// Runs call; bit 31 when a math fault escaped it, its message kept.
template <class Call>
std::uint32_t fault_bit(Call&& call) {
  const std::optional<welkap::MathFault> fault = welkap::trap_math_fault(call);
  if (!fault) return 0;
  const std::string message = fault->message();
  const std::size_t n = std::min(message.size(), sizeof math_fault_text - 1);
  message.copy(math_fault_text, n);
  math_fault_text[n] = '\0';
  return kMathErrorBit;
}

bool positive(double x) {
  return std::isfinite(x) && x > 0.0;
}

Cautions zero_frequency() {
  Cautions cautions;
  cautions.add(Caution::zero_frequency);
  return cautions;
}

// The feed figures as one row of 12 numbers in the order of the command line's
// columns after frequency_ghz.
void write_feed_row(const welkap::FeedFigures& fig, double* out) {
  out[0] = fig.s;
  out[1] = fig.gain_dbi;
  out[2] = fig.waist_radius;
  out[3] = fig.waist_offset;
  out[4] = fig.gaussian_coupling;
  out[5] = or_nan(fig.phase_centre_3db);
  out[6] = or_nan(fig.phase_centre_10db);
  if (fig.reflector) {
    out[7] = fig.reflector->subtended_half_angle_deg;
    out[8] = fig.reflector->edge_taper_db;
    out[9] = fig.reflector->spillover_efficiency;
    out[10] = fig.reflector->taper_efficiency;
    out[11] = fig.reflector->illumination_efficiency;
  } else {
    for (int i = 7; i < 12; ++i) out[i] = kNaN;
  }
}
constexpr int kFeedColumns = 12;

}  // namespace

WELKAP_EXPORT(wk_alloc) void* wk_alloc(std::size_t bytes) {
  return std::malloc(bytes);
}
WELKAP_EXPORT(wk_free) void wk_free(void* p) {
  std::free(p);
}

WELKAP_EXPORT(wk_caution_count) int wk_caution_count() {
  return welkap::kCautionCount;
}
WELKAP_EXPORT(wk_caution_text) const char* wk_caution_text(int caution) {
  return welkap::caution_text(static_cast<Caution>(caution)).data();
}
WELKAP_EXPORT(wk_caution_text_length) std::size_t wk_caution_text_length(int caution) {
  return welkap::caution_text(static_cast<Caution>(caution)).size();
}
WELKAP_EXPORT(wk_math_fault_text) const char* wk_math_fault_text() {
  return math_fault_text;
}
WELKAP_EXPORT(wk_feed_columns) int wk_feed_columns() {
  return kFeedColumns;
}

// Wavelength in the unit at f GHz.
WELKAP_EXPORT(wk_wavelength) double wk_wavelength(int unit, double frequency_ghz) {
  return valid_unit(unit) ? welkap::wavelength_in(to_unit(unit), frequency_ghz) : kNaN;
}

// Design rows (HCCGN in single precision) at frequency f and gain g for each S:
// out[3i] aperture radius, out[3i+1] slant radius in the unit, NaN when none,
// out[3i+2] the row's caution bits. Returns the cautions of all rows; ~0 for a
// bad unit.
WELKAP_EXPORT(wk_design)
std::uint32_t wk_design(double frequency_ghz, double gain_db, const double* s, int n, int unit,
                        double* out) {
  if (!valid_unit(unit) || n < 0) return ~std::uint32_t{0};
  std::uint32_t bits = 0;
  for (int i = 0; i < n; ++i) {
    welkap::DesignRow row{};
    bits |= fault_bit([&] {
      row = welkap::design_row(static_cast<float>(frequency_ghz), static_cast<float>(gain_db),
                               static_cast<float>(s[i]), to_unit(unit));
    });
    out[3 * i] = or_nan(row.aperture_radius);
    out[3 * i + 1] = or_nan(row.slant_radius);
    out[3 * i + 2] = bits_of(row.cautions);
    bits |= bits_of(row.cautions);
  }
  return bits;
}

// Analysis rows (CCHGN in dB and HCNBW, single precision) of a horn given in the
// unit at each frequency: out[4i] gain dB, out[4i+1] 3 dB and out[4i+2] 10 dB
// beamwidth in degrees, NaN when none, out[4i+3] the row's caution bits.
// Returns the cautions of all rows.
WELKAP_EXPORT(wk_analysis)
std::uint32_t wk_analysis(double aperture_radius, double slant_radius, const double* frequency_ghz,
                          int n, int unit, double* out) {
  if (!valid_unit(unit) || n < 0) return ~std::uint32_t{0};
  std::uint32_t bits = 0;
  for (int i = 0; i < n; ++i) {
    welkap::AnalysisRow row{};
    bits |= fault_bit([&] {
      row = welkap::analysis_row(static_cast<float>(frequency_ghz[i]),
                                 static_cast<float>(aperture_radius),
                                 static_cast<float>(slant_radius), to_unit(unit));
    });
    out[4 * i] = or_nan(row.gain_db);
    out[4 * i + 1] = or_nan(row.beamwidth_3db);
    out[4 * i + 2] = or_nan(row.beamwidth_10db);
    out[4 * i + 3] = bits_of(row.cautions);
    bits |= bits_of(row.cautions);
  }
  return bits;
}

// The pattern of a horn (lengths in the unit) at one frequency, double precision.
// cut: 3 per angle (theta_deg, power_db, phase_deg) for the n angles in degrees;
// figures: s, gain_dbi, first sidelobe level and angle (NaN when none), then the
// beamwidth at each of the levels (NaN when the pattern stays above it to 90°).
// Returns the cautions, ~0 for inputs the caller should have refused.
WELKAP_EXPORT(wk_pattern)
std::uint32_t wk_pattern(double aperture_radius, double slant_radius, double frequency_ghz,
                         int unit, const double* theta_deg, int n, const double* levels_db,
                         int levels, double* cut, double* figures) {
  if (!valid_unit(unit) || n < 0 || levels < 0 || !positive(aperture_radius) ||
      !positive(slant_radius) || !positive(frequency_ghz)) {
    return ~std::uint32_t{0};
  }
  const double wavelength = welkap::wavelength_in(to_unit(unit), frequency_ghz);
  const welkap::Pattern pattern(aperture_radius, slant_radius, wavelength);
  const auto points = pattern.cut(std::span<const double>(theta_deg, static_cast<std::size_t>(n)));
  for (std::size_t i = 0; i < points.size(); ++i) {
    cut[3 * i] = points[i].theta_deg;
    cut[3 * i + 1] = points[i].power_db;
    cut[3 * i + 2] = points[i].phase_deg;
  }
  figures[0] = pattern.s();
  figures[1] = pattern.gain_dbi();
  const auto sidelobe = pattern.first_sidelobe();
  figures[2] = sidelobe ? sidelobe->level_db : kNaN;
  figures[3] = sidelobe ? sidelobe->theta_deg : kNaN;
  for (int i = 0; i < levels; ++i) figures[4 + i] = or_nan(pattern.beamwidth_deg(levels_db[i]));
  return bits_of(welkap::horn_cautions(pattern.s(), aperture_radius, slant_radius, wavelength));
}

// Feed figures of a horn (lengths in the unit) at each frequency, with the
// reflector figures when f_over_d is a positive number (NaN otherwise): 12 per
// row, in the order of write_feed_row; a row at 0 GHz is all NaN with its
// caution. Returns the cautions of all rows.
WELKAP_EXPORT(wk_feed)
std::uint32_t wk_feed(double aperture_radius, double slant_radius, const double* frequency_ghz,
                      int n, double f_over_d, int unit, double* out) {
  if (!valid_unit(unit) || n < 0 || !positive(aperture_radius) || !positive(slant_radius)) {
    return ~std::uint32_t{0};
  }
  const std::optional<double> focal_ratio =
      positive(f_over_d) ? std::optional<double>(f_over_d) : std::nullopt;
  std::uint32_t bits = 0;
  for (int i = 0; i < n; ++i) {
    double* row = out + static_cast<std::ptrdiff_t>(kFeedColumns) * i;
    if (frequency_ghz[i] == 0.0) {
      for (int j = 0; j < kFeedColumns; ++j) row[j] = kNaN;
      bits |= bits_of(zero_frequency());
      continue;
    }
    if (!positive(frequency_ghz[i])) return ~std::uint32_t{0};
    const double wavelength = welkap::wavelength_in(to_unit(unit), frequency_ghz[i]);
    const welkap::FeedFigures figures =
        welkap::feed_figures(aperture_radius, slant_radius, wavelength, focal_ratio);
    write_feed_row(figures, row);
    bits |= bits_of(welkap::horn_cautions(figures.s, aperture_radius, slant_radius, wavelength));
  }
  return bits;
}

// The horn that meets an edge taper (dB, negative) at the rim of a reflector of
// focal ratio f_over_d at frequency f and phase deviation s: out[0] aperture
// radius, out[1] slant radius in the unit, then its 12 feed figures, NaN for a
// horn that is no cone. Returns the cautions (wk_note_text then holds the
// warning of a horn that a profile would leave an open waveguide, or nothing);
// ~0 when no horn reaches that taper at that S; ~1 when the horn is beyond the
// limits of a horn given, the input at fault in wk_sizing_fault_input (0
// frequency, 1 f/D, 2 S) and the reason in wk_note_text.
WELKAP_EXPORT(wk_size_for_edge_taper)
std::uint32_t wk_size_for_edge_taper(double edge_taper_db, double f_over_d, double frequency_ghz,
                                     double s, int unit, double* out) {
  note_text.clear();
  if (!valid_unit(unit) || !positive(f_over_d) || !positive(frequency_ghz) || !positive(s) ||
      !(std::isfinite(edge_taper_db) && edge_taper_db < 0.0)) {
    return ~std::uint32_t{0};
  }
  const double wavelength = welkap::wavelength_in(to_unit(unit), frequency_ghz);
  const auto size = welkap::size_horn_for_edge_taper(edge_taper_db, f_over_d, wavelength, s);
  if (!size) return ~std::uint32_t{0};
  if (const auto fault = welkap::sized_horn_fault(*size, frequency_ghz, to_unit(unit))) {
    sizing_fault_input = static_cast<int>(fault->input);
    note_text = fault->reason;
    return ~std::uint32_t{1};
  }
  out[0] = size->aperture_radius;
  out[1] = size->slant_radius;
  if (size->slant_radius < size->aperture_radius) {
    for (int i = 0; i < kFeedColumns; ++i) out[2 + i] = kNaN;  // no cone, no figures
    out[2] = s;
  } else {
    write_feed_row(
        welkap::feed_figures(size->aperture_radius, size->slant_radius, wavelength, f_over_d),
        out + 2);
  }
  note_text = welkap::open_waveguide_when_profiled(size->aperture_radius, size->slant_radius,
                                                   frequency_ghz, to_unit(unit))
                  .value_or("");
  return bits_of(welkap::horn_cautions(s, size->aperture_radius, size->slant_radius, wavelength));
}

WELKAP_EXPORT(wk_sizing_fault_input) int wk_sizing_fault_input() {
  return sizing_fault_input;
}

// Why a length in the unit is none a horn has (bounds: 0 both, 1 the upper only,
// 2 the lower only, as welkap::LengthBounds), as the text after the field's name
// in wk_note_text; its length, 0 when it is one a horn has.
WELKAP_EXPORT(wk_length_fault) std::size_t wk_length_fault(double length, int unit, int bounds) {
  note_text.clear();
  if (!valid_unit(unit) || bounds < 0 || bounds > 2) return 0;
  note_text =
      welkap::length_bound_fault(length, to_unit(unit), static_cast<welkap::LengthBounds>(bounds))
          .value_or("");
  return note_text.size();
}

WELKAP_EXPORT(wk_note_text) const char* wk_note_text() {
  return note_text.c_str();
}
WELKAP_EXPORT(wk_note_text_length) std::size_t wk_note_text_length() {
  return note_text.size();
}
