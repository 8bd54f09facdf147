// The page's interface to the machined horn: the corrugation profile with its
// drawing (SVG with the slots marked, DXF by dxflib) and section stack, and the
// mode-matching analysis of a stack one frequency per call, so that a worker can
// post each row as it comes and stop between rows. Texts stay in the module until
// the next call of the same kind; numbers go to arrays the caller gives.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "geometry/sections.h"
#include "modematch/conductor.h"
#include "modematch/modematch.h"
#include "modematch/resonance.h"
#include "profile/drawing.h"
#include "profile/profile.h"
#include "reflector/reflector.h"

#define WELKAP_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

using welkap::Profile;
using welkap::ProfileOptions;
namespace mm = welkap::modematch;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The profile's inputs, one double each in this order; NaN takes the rule's
// default where the option has one (the band, the horn and the unit have none).
enum ProfileInput {
  kBandMin,
  kBandMax,
  kAperture,
  kSlant,
  kUnit,  // 0 mm, 1 cm, 2 in
  kDesignFrequency,
  kInputRadius,
  kShape,  // ProfileShape's order: linear, sine, tangent, polynomial, exponential, gaussian
  kPower,
  kMix,
  kLength,
  kPitch,
  kSlotRatio,
  kConverterSlots,
  kFirstDepth,
  kInputLength,
  kMinWidth,
  kWall,
  kProfileInputs
};

// The texts a call leaves behind, by kind.
enum TextKind {
  kErrorReason,       // why the profile or the analysis failed
  kErrorValue,        // the value at fault as the model words it, with its unit
  kSvg,               // the drawing with the slots marked
  kSectionsCsv,       // the section stack as the sections file
  kDxf,               // the drawing as DXF
  kWarnings,          // the profile's warnings, one per line
  kAnalysisWarnings,  // the analysis's warnings, one per line
  kTextKinds
};
std::string texts[kTextKinds];

std::optional<double> given(double x) {
  return std::isnan(x) ? std::nullopt : std::optional<double>(x);
}

// The last profile made.
Profile profile;
double profile_error_value = kNaN;

// The last stack prepared for analysis (one per module: each worker has its own).
std::optional<mm::Horn> horn;

// A field below this, relative to the co-polar boresight one (-200 dB), is a null
// (the cross-polar on the axis): round-off, with no level and no phase.
constexpr double kNull = 1e-10;

double db(std::complex<double> z) {
  return std::abs(z) >= kNull ? 20.0 * std::log10(std::abs(z)) : kNaN;
}

// Phases in degrees that move by less than half a turn from one angle to the next.
class Unwrapped {
 public:
  double operator()(std::complex<double> z) {
    if (!(std::abs(z) >= kNull)) return kNaN;
    double phase = std::arg(z) * (180.0 / std::numbers::pi);
    if (started_) phase += 360.0 * std::round((last_ - phase) / 360.0);
    last_ = phase;
    started_ = true;
    return phase;
  }

 private:
  double last_ = 0.0;
  bool started_ = false;
};
double or_nan(const std::optional<double>& x) {
  return x ? *x : kNaN;
}

}  // namespace

WELKAP_EXPORT(wk_profile_inputs) int wk_profile_inputs() {
  return kProfileInputs;
}
WELKAP_EXPORT(wk_text) const char* wk_text(int kind) {
  return kind >= 0 && kind < kTextKinds ? texts[kind].data() : nullptr;
}
WELKAP_EXPORT(wk_text_length) std::size_t wk_text_length(int kind) {
  return kind >= 0 && kind < kTextKinds ? texts[kind].size() : 0;
}

// The profile of in[kProfileInputs]: 0 when made (its rows, figures, stack and
// texts then wait for the calls below), else 1 + the ProfileField at fault, whose
// reason and value are in the texts and wk_profile_error_value.
WELKAP_EXPORT(wk_profile) int wk_profile(const double* in) {
  const int unit = static_cast<int>(in[kUnit]);
  const int shape = static_cast<int>(in[kShape]);
  if (unit < 0 || unit > 2 || shape < 0 || shape >= welkap::kProfileShapeCount) return -1;
  ProfileOptions o;
  o.band_min_ghz = in[kBandMin];
  o.band_max_ghz = in[kBandMax];
  o.aperture_radius = in[kAperture];
  o.slant_length = in[kSlant];
  o.unit = static_cast<welkap::Unit>(unit);
  o.design_frequency_ghz = given(in[kDesignFrequency]);
  o.input_radius = given(in[kInputRadius]);
  o.shape = static_cast<welkap::ProfileShape>(shape);
  o.power = given(in[kPower]);
  o.mix = given(in[kMix]);
  o.length = given(in[kLength]);
  o.pitch = given(in[kPitch]);
  o.slot_ratio = given(in[kSlotRatio]).value_or(welkap::kDefaultSlotRatio);
  o.converter_slots = std::isnan(in[kConverterSlots]) ? welkap::kDefaultConverterSlots
                                                      : static_cast<int>(in[kConverterSlots]);
  o.first_depth = given(in[kFirstDepth]).value_or(welkap::kDefaultFirstDepth);
  o.input_length = given(in[kInputLength]).value_or(0.0);
  o.min_width = given(in[kMinWidth]).value_or(0.0);
  o.wall = given(in[kWall]);

  for (std::string& text : texts) text.clear();
  if (const auto error = welkap::generate_profile(o, profile)) {
    texts[kErrorReason] = error->reason;
    texts[kErrorValue] = error->value_text;
    profile_error_value = error->value;
    return 1 + static_cast<int>(error->field);
  }
  const welkap::HalfSection drawing = welkap::half_section(profile);
  const std::vector<welkap::SlotMark> marks = welkap::slot_marks(profile);
  texts[kSvg] = welkap::half_section_svg(drawing, marks, profile.figures.input_radius);
  texts[kSectionsCsv] = welkap::sections_csv(profile.geometry);
  texts[kDxf] = welkap::half_section_dxf(drawing);
  for (const std::string& warning : profile.warnings) texts[kWarnings] += warning + "\n";
  return 0;
}

WELKAP_EXPORT(wk_profile_error_value) double wk_profile_error_value() {
  return profile_error_value;
}
WELKAP_EXPORT(wk_profile_periods) int wk_profile_periods() {
  return static_cast<int>(profile.periods.size());
}
WELKAP_EXPORT(wk_profile_section_count) int wk_profile_section_count() {
  return static_cast<int>(profile.geometry.sections.size());
}

// 8 per period, the command line's columns: period, z, slot width, ridge width,
// ridge radius, slot depth, slot radius, role (0 converter, 1 body).
WELKAP_EXPORT(wk_profile_rows) void wk_profile_rows(double* out) {
  for (const welkap::ProfilePeriod& p : profile.periods) {
    *out++ = p.period;
    *out++ = p.z;
    *out++ = p.slot_width;
    *out++ = p.ridge_width;
    *out++ = p.ridge_radius;
    *out++ = p.slot_depth;
    *out++ = p.slot_radius;
    *out++ = p.role == welkap::PeriodRole::converter ? 0.0 : 1.0;
  }
}

// The figures in the command line's json order (14), then the settings the
// rules filled in: design frequency, input radius, pitch asked, wall, power,
// mix, length (NaN where the shape takes none).
WELKAP_EXPORT(wk_profile_figures) int wk_profile_figures(double* out) {
  const welkap::ProfileFigures& f = profile.figures;
  const ProfileOptions& s = profile.settings;
  const double values[] = {f.wavelength,
                           f.wavenumber,
                           f.input_radius,
                           f.flare_angle_deg,
                           f.linear_length,
                           f.length,
                           f.pitch,
                           static_cast<double>(f.periods),
                           f.slot_width,
                           f.ridge_width,
                           f.ka_input_low,
                           f.ka_input_high,
                           f.balanced_depth_aperture,
                           f.balanced_depth_fit_aperture,
                           or_nan(s.design_frequency_ghz),
                           or_nan(s.input_radius),
                           or_nan(s.pitch),
                           or_nan(s.wall),
                           or_nan(s.power),
                           or_nan(s.mix),
                           or_nan(s.length)};
  for (const double v : values) *out++ = v;
  return static_cast<int>(std::size(values));
}

// 2 per section (radius, length), input guide first.
WELKAP_EXPORT(wk_profile_sections) void wk_profile_sections(double* out) {
  for (const welkap::Section& s : profile.geometry.sections) {
    *out++ = s.radius;
    *out++ = s.length;
  }
}

// The metals of the walls' chooser, in the table's order: their count, names
// (NUL-terminated) and conductivities in S/m.
WELKAP_EXPORT(wk_metal_count) int wk_metal_count() {
  return static_cast<int>(mm::kMetals.size());
}
WELKAP_EXPORT(wk_metal_name) const char* wk_metal_name(int i) {
  return mm::kMetals[static_cast<std::size_t>(i)].name.data();
}
WELKAP_EXPORT(wk_metal_conductivity) double wk_metal_conductivity(int i) {
  return mm::kMetals[static_cast<std::size_t>(i)].conductivity;
}

// Prepares n sections (radius, length pairs in the unit) for analysis with N
// modes in the widest, the walls of metal i of the table (-1: perfectly
// conducting): 0 when done, 1 with the reason in the texts.
WELKAP_EXPORT(wk_horn_prepare)
int wk_horn_prepare(const double* sections, int n, int unit, int modes, int metal) {
  horn.reset();
  texts[kErrorReason].clear();
  if (n < 1 || unit < 0 || unit > 2 || metal < -1 ||
      metal >= static_cast<int>(mm::kMetals.size())) {
    texts[kErrorReason] = "no sections";
    return 1;
  }
  mm::Walls walls;
  if (metal >= 0) walls = *mm::metal_walls(mm::kMetals[static_cast<std::size_t>(metal)].name);
  std::vector<welkap::Section> stack(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    stack[static_cast<std::size_t>(i)] = {sections[2 * i], sections[2 * i + 1]};
  auto prepared = mm::prepare(stack, static_cast<welkap::Unit>(unit), modes, walls);
  if (!prepared) {
    texts[kErrorReason] = prepared.error();
    return 1;
  }
  horn = mm::with_error_estimate(prepared.value());
  return 0;
}

// The reflector the rows' feed figures are for (none: NaN figures).
std::optional<welkap::reflector::Subtended> feed_cone;

// The paraboloid of focal ratio f/D whose feed figures each row adds; NaN for
// none. 0 when done, 1 for a focal ratio that is not finite and positive.
WELKAP_EXPORT(wk_horn_feed) int wk_horn_feed(double f_over_d) {
  feed_cone.reset();
  if (std::isnan(f_over_d)) return 0;
  const auto cone = welkap::reflector::paraboloid(f_over_d);
  if (!cone) return 1;
  feed_cone = *cone;
  return 0;
}

inline constexpr int kFeedValues = 8;
inline constexpr int kAnalysisValues = 26 + kFeedValues;
WELKAP_EXPORT(wk_analysis_values) int wk_analysis_values() {
  return kAnalysisValues;
}

// One frequency of the prepared stack: the command line's 14 columns
// (frequency_ghz, return_loss_db, s11_phase_deg, directivity_dbi, cross_polar_db,
// beamwidths 3 dB E, H, 10 dB E, H, phase centres E, H, the truncation errors of
// RL, XP and D; NaN where a plane gives none), then S11 and the boresight
// transfer (re, im each) for the resonance search, the cross-polar peak's
// angle, the modes propagating in the input guide, RL, XP and D at the
// estimate's N/2, the aperture's bound on D and the row's largest truncation
// error that matters, with metal walls the insertion loss (else NaN); then, for the paraboloid of
// wk_horn_feed, the feed figures of the full-wave pattern (edge taper E, H, 45°, spillover, taper,
// cross-polar, phase and aperture efficiency; NaN without one). 0 when done, 1
// with the reason in the texts.
WELKAP_EXPORT(wk_horn_analyse) int wk_horn_analyse(double frequency_ghz, double* out) {
  if (!horn) return 1;
  const auto result = mm::analyse(*horn, frequency_ghz);
  if (!result) {
    texts[kErrorReason] = result.error();
    for (int i = 0; i < kAnalysisValues; ++i) out[i] = kNaN;
    out[0] = frequency_ghz;
    return 1;
  }
  const mm::FrequencyResult& r = *result;
  const mm::TruncationError e = r.truncation.value_or(
      mm::TruncationError{0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, false, false, kNaN});
  const double values[kAnalysisValues - kFeedValues] = {r.frequency_ghz,
                                                        r.return_loss_db,
                                                        r.s11_phase_deg,
                                                        r.directivity_dbi,
                                                        r.cross_polar_db,
                                                        or_nan(r.e_plane.beamwidth_3db_deg),
                                                        or_nan(r.h_plane.beamwidth_3db_deg),
                                                        or_nan(r.e_plane.beamwidth_10db_deg),
                                                        or_nan(r.h_plane.beamwidth_10db_deg),
                                                        or_nan(r.e_plane.phase_centre),
                                                        or_nan(r.h_plane.phase_centre),
                                                        e.return_loss_db,
                                                        e.cross_polar_db,
                                                        e.directivity_db,
                                                        r.s11.real(),
                                                        r.s11.imag(),
                                                        r.boresight_field.real(),
                                                        r.boresight_field.imag(),
                                                        r.cross_polar_theta_deg,
                                                        static_cast<double>(r.input_propagating),
                                                        e.coarse_return_loss_db,
                                                        e.coarse_cross_polar_db,
                                                        e.coarse_directivity_dbi,
                                                        r.aperture_bound_dbi,
                                                        e.significant_db,
                                                        r.loss ? r.loss->insertion_loss_db : kNaN};
  for (const double v : values) *out++ = v;
  std::optional<welkap::reflector::FeedIllumination> feed;
  if (feed_cone) {
    if (auto f = welkap::reflector::full_wave(*horn, r, *feed_cone)) feed = *f;
  }
  const double feed_values[kFeedValues] = {
      feed ? feed->edge_taper_e_db : kNaN,  feed ? feed->edge_taper_h_db : kNaN,
      feed ? feed->edge_taper_45_db : kNaN, feed ? feed->efficiency.spillover : kNaN,
      feed ? feed->efficiency.taper : kNaN, feed ? feed->efficiency.cross_polar : kNaN,
      feed ? feed->efficiency.phase : kNaN, feed ? feed->efficiency.aperture : kNaN};
  for (const double v : feed_values) *out++ = v;
  return 0;
}

// The cuts of the prepared stack at one frequency and n increasing angles
// (degrees): 7 per angle, the command line's columns theta_deg, e_plane_db,
// h_plane_db, co_45_db, cross_45_db, e_plane_phase_deg, h_plane_phase_deg (dB and
// phase relative to the co-polar boresight value, phases unwrapped along θ, NaN in
// a null). 0 when done, 1 with the reason in the texts.
WELKAP_EXPORT(wk_horn_cuts)
int wk_horn_cuts(double frequency_ghz, const double* theta_deg, int n, double* out) {
  if (!horn || n < 0) return 1;
  const auto cut = mm::cuts(*horn, frequency_ghz,
                            std::span<const double>(theta_deg, static_cast<std::size_t>(n)));
  if (!cut) {
    texts[kErrorReason] = cut.error();
    return 1;
  }
  Unwrapped e_phase, h_phase;
  for (const mm::CutPoint& p : *cut) {
    *out++ = p.theta_deg;
    *out++ = db(p.e_plane);
    *out++ = db(p.h_plane);
    *out++ = db(p.co_45);
    *out++ = db(p.cross_45);
    *out++ = e_phase(p.e_plane);
    *out++ = h_phase(p.h_plane);
  }
  return 0;
}

// The narrow resonances of a sweep of the prepared stack, from its n rows in
// increasing frequency (5 each: frequency, S11 re, im, transfer re, im; NaN S11
// for a row that could not be analysed), probing more frequencies around the
// rows it suspects. out: 4 per resonance (frequency, width in GHz, worst return
// loss dB, rows disturbed), at most `most`; rows: those rows, one after another,
// at most rows_capacity. Returns the count found (may exceed most), -1 when
// nothing is prepared.
WELKAP_EXPORT(wk_horn_resonances)
int wk_horn_resonances(const double* samples, int n, double* out, int most, double* rows,
                       int rows_capacity) {
  if (!horn || n < 0) return -1;
  std::vector<mm::Probe> probes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double* s = samples + 5 * i;
    probes[static_cast<std::size_t>(i)] = {s[0], {s[1], s[2]}, {s[3], s[4]}, !std::isnan(s[1])};
  }
  const mm::ProbeBatch evaluate = [](std::span<const double> f) {
    std::vector<mm::Probe> found;
    found.reserve(f.size());
    for (const double x : f) found.push_back(mm::probe(*horn, x));
    return found;
  };
  const std::vector<mm::Resonance> resonances = mm::find_resonances(probes, evaluate);
  int count = 0;
  int written = 0;
  for (const mm::Resonance& r : resonances) {
    if (count < most) {
      *out++ = r.frequency_ghz;
      *out++ = r.width_ghz;
      *out++ = r.worst_return_loss_db;
      *out++ = static_cast<double>(r.rows.size());
      for (const std::size_t row : r.rows) {
        if (written < rows_capacity) rows[written++] = static_cast<double>(row);
      }
    }
    ++count;
  }
  return count;
}

// The warnings of a sweep of the prepared stack, as the command line words them
// (each cause once): from its n rows of kAnalysisValues in increasing frequency
// (a NaN return loss marks a row not analysed; reason[0..length) is the first such
// row's reason) and its resonances as wk_horn_resonances gives them. One per line
// in the texts; returns their count, -1 when nothing is prepared.
WELKAP_EXPORT(wk_horn_warnings)
int wk_horn_warnings(const double* rows, int n, const char* reason, int reason_length,
                     const double* resonances, int count, const double* resonance_rows) {
  texts[kAnalysisWarnings].clear();
  if (!horn || n < 0 || count < 0) return -1;
  const std::string why(reason, static_cast<std::size_t>(std::max(reason_length, 0)));
  const auto optional = [](double x) { return std::isnan(x) ? std::nullopt : std::optional(x); };
  std::vector<double> frequencies(static_cast<std::size_t>(n));
  mm::SweepResult sweep;
  for (int i = 0; i < n; ++i) {
    const double* v = rows + static_cast<std::ptrdiff_t>(kAnalysisValues) * i;
    frequencies[static_cast<std::size_t>(i)] = v[0];
    if (std::isnan(v[1])) {
      sweep.rows.push_back(mm::Checked<mm::FrequencyResult>::failure(why));
      continue;
    }
    mm::FrequencyResult r{};
    r.frequency_ghz = v[0];
    r.return_loss_db = v[1];
    r.directivity_dbi = v[3];
    r.cross_polar_db = v[4];
    r.e_plane = {optional(v[5]), optional(v[7]), optional(v[9])};
    r.h_plane = {optional(v[6]), optional(v[8]), optional(v[10])};
    r.input_propagating = static_cast<int>(v[19]);
    r.aperture_bound_dbi = v[23];
    r.truncation =
        mm::truncation_error(horn->coarse_modes(), v[1], v[4], v[3], v[20], v[21], v[22]);
    sweep.rows.emplace_back(std::move(r));
  }
  for (int k = 0; k < count; ++k) {
    const double* v = resonances + 4 * k;
    mm::Resonance r{v[0], v[1], v[2], {}};
    for (int j = 0; j < static_cast<int>(v[3]); ++j) {
      r.rows.push_back(static_cast<std::size_t>(*resonance_rows++));
    }
    sweep.resonances.push_back(std::move(r));
  }
  const std::vector<std::string> warnings = mm::sweep_warnings(*horn, frequencies, sweep);
  for (const std::string& warning : warnings) texts[kAnalysisWarnings] += warning + "\n";
  return static_cast<int>(warnings.size());
}
