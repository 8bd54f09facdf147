#include "profile/profile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace welkap {

namespace {

// Indexed by ProfileShape.
constexpr std::array<std::string_view, kProfileShapeCount> kShapeNames = {
    "linear", "sine", "tangent", "polynomial", "exponential", "gaussian"};

// Indexed by ProfileField.
constexpr std::array<std::string_view, kProfileFieldCount> kFieldNames = {"band",
                                                                          "design frequency",
                                                                          "aperture radius",
                                                                          "slant length",
                                                                          "input radius",
                                                                          "shape",
                                                                          "power",
                                                                          "mix",
                                                                          "length",
                                                                          "pitch",
                                                                          "slot ratio",
                                                                          "converter slots",
                                                                          "first depth",
                                                                          "input length",
                                                                          "minimum width",
                                                                          "wall",
                                                                          "converter depths"};

// A value as given: the fewest digits that read back the same (0.1 -> "0.1").
std::string given(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// A derived value to four significant digits (1.22883 -> "1.229").
std::string figure(double value) {
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4)
          .ptr;
  return std::string(text.data(), end);
}

// Builds the error of one field with the value's text in the field's unit.
// " cm": a length's unit after its number.
std::string unit_suffix(Unit unit) {
  std::string suffix(" ");
  suffix += unit_name(unit);
  return suffix;
}

class Faults {
 public:
  explicit Faults(Unit unit) : unit_(unit) {}

  ProfileError length(ProfileField field, double value, std::string reason) const {
    return {field, value, given(value) + unit_suffix(unit_), std::move(reason)};
  }
  ProfileError frequency(ProfileField field, double value, std::string reason) const {
    return {field, value, given(value) + " GHz", std::move(reason)};
  }
  ProfileError plain(ProfileField field, double value, std::string reason) const {
    return {field, value, given(value), std::move(reason)};
  }
  // A length beyond those a horn has.
  std::optional<ProfileError> bounded(ProfileField field, double value,
                                      bool zero_allowed = false) const {
    if (auto reason = length_bound_fault(value, unit_,
                                         zero_allowed ? LengthBounds::upper : LengthBounds::both)) {
      return length(field, value, *std::move(reason));
    }
    return std::nullopt;
  }

 private:
  Unit unit_;
};

bool positive(double value) {
  return std::isfinite(value) && value > 0.0;
}

constexpr std::string_view kPositive = "must be a positive finite number";

// Frequencies whose wavelength overflows or underflows a double.
std::string_view no_wavelength(double frequency_ghz) {
  return frequency_ghz < 1.0 ? "is too low for a finite wavelength"
                             : "is too high for a wavelength above zero";
}

// Past the smooth-wall depth, about half a wavelength, a slot's reactance repeats:
// a converter slot deeper than a wavelength is no design but a slip.
std::string deepest_depth_reason(double wavelength, Unit unit) {
  return "at most " + given(kDeepestConverterDepth) + " (design wavelengths, " +
         figure(kDeepestConverterDepth * wavelength) + unit_suffix(unit) +
         "): past half a wavelength a slot's reactance repeats";
}

// a_i + Δ·f(s) for the shapes that add a fraction f of Δ.
double blended(double s, double shaped, double mix) {
  return (1.0 - mix) * s + mix * shaped;
}

}  // namespace

std::optional<ProfileShape> parse_profile_shape(std::string_view name) {
  for (std::size_t i = 0; i < kShapeNames.size(); ++i) {
    if (kShapeNames[i] == name) return static_cast<ProfileShape>(i);
  }
  return std::nullopt;
}

std::string_view profile_shape_name(ProfileShape shape) {
  return kShapeNames[static_cast<std::size_t>(shape)];
}

bool shape_takes_power(ProfileShape shape) {
  return shape == ProfileShape::sine || shape == ProfileShape::tangent ||
         shape == ProfileShape::polynomial;
}

double profile_radius(ProfileShape shape, double s, double input_radius, double aperture_radius,
                      double power, double mix) {
  if (s == 0.0) return input_radius;
  if (s == 1.0) return aperture_radius;
  const double delta = aperture_radius - input_radius;
  switch (shape) {
    case ProfileShape::linear:
      return input_radius + delta * s;
    case ProfileShape::sine:
      return input_radius +
             delta * blended(s, std::pow(std::sin(0.5 * std::numbers::pi * s), power), mix);
    case ProfileShape::tangent:
      return input_radius +
             delta * blended(s, std::pow(std::tan(0.25 * std::numbers::pi * s), power), mix);
    case ProfileShape::polynomial:
      return input_radius + delta * blended(s, std::pow(s, power), mix);
    case ProfileShape::exponential:
      return input_radius * std::pow(aperture_radius / input_radius, s);
    case ProfileShape::gaussian: {
      const double ratio = aperture_radius / input_radius;
      const double spread = s * std::sqrt(ratio * ratio - 1.0);
      return input_radius * std::sqrt(1.0 + spread * spread);
    }
  }
  return input_radius;
}

std::string_view profile_field_name(ProfileField field) {
  return kFieldNames[static_cast<std::size_t>(field)];
}

std::string ProfileError::message() const {
  return std::string(profile_field_name(field)) + " " + value_text + " " + reason;
}

std::string_view period_role_name(PeriodRole role) {
  return role == PeriodRole::converter ? "converter" : "body";
}

std::optional<std::string> open_waveguide_warning(double aperture_radius, double input_radius,
                                                  int periods, int converter_slots,
                                                  std::string_view subject) {
  const double widening = aperture_radius / input_radius;
  const bool narrow = widening < kLeastWidening;
  const bool short_converter = periods < converter_slots;
  if (!narrow && !short_converter) return std::nullopt;
  std::string why;
  if (narrow) why = "its aperture radius is only " + figure(widening) + " times its input radius";
  if (short_converter) {
    why += narrow ? " and " : "";
    why += periods == 0 ? "it is too short for a single period"
                        : "its " + std::to_string(periods) +
                              (periods == 1 ? " period falls" : " periods fall") +
                              " short of its " + std::to_string(converter_slots) +
                              " converter slots, so that no slot reaches the balanced depth";
  }
  const std::string help = !narrow
                               ? "fewer converter slots or a longer horn"
                               : std::string("a smaller input radius, a longer horn, a larger S") +
                                     (short_converter ? ", fewer converter slots" : "") +
                                     " or, for so wide a beam, another kind of feed";
  return std::string(subject) + " is in effect an open waveguide, not a corrugated horn: " + why +
         "; " + help + " would help";
}

std::optional<std::string> open_waveguide_when_profiled(double aperture_radius, double slant_length,
                                                        double frequency_ghz, Unit unit) {
  if (!(slant_length > aperture_radius)) return std::nullopt;  // no cone, warned as such
  // The rules' defaults at f_c = the frequency: k_c a_i = 3, the linear horn's
  // length, N = round(L/p) periods of p = λ_c/8 (none where the throat is as wide
  // as the aperture).
  const double wavelength = wavelength_in(unit, frequency_ghz);
  const double input_radius = kDefaultInputKa * wavelength / (2.0 * std::numbers::pi);
  double periods = 0.0;
  if (aperture_radius > input_radius) {
    const double length =
        (aperture_radius - input_radius) / std::tan(std::asin(aperture_radius / slant_length));
    periods = std::round(length / (kDefaultPitchPerWavelength * wavelength));
  }
  return open_waveguide_warning(
      aperture_radius, input_radius, static_cast<int>(std::min(periods, double{kMostPeriods})),
      kDefaultConverterSlots,
      "the horn sized, profiled by the default rules for " + given(frequency_ghz) + " GHz,");
}

std::variant<Profile, ProfileError> generate_profile(const ProfileOptions& options) {
  Profile profile;
  if (auto error = generate_profile(options, profile)) return *std::move(error);
  return profile;
}

std::optional<ProfileError> generate_profile(const ProfileOptions& in, Profile& out) {
  const Faults faults(in.unit);
  const auto u = [&in] { return unit_suffix(in.unit); };  // for messages only
  using F = ProfileField;

  // The band and the design frequency.
  const double f_min = in.band_min_ghz;
  const double f_max = in.band_max_ghz;
  if (!positive(f_min)) return faults.frequency(F::band, f_min, std::string(kPositive));
  if (!positive(f_max)) return faults.frequency(F::band, f_max, std::string(kPositive));
  if (f_min > f_max) {
    return ProfileError{F::band, f_min, given(f_min) + " to " + given(f_max) + " GHz",
                        "runs downwards: its lower end must not exceed its upper end"};
  }
  const double f_c = in.design_frequency_ghz.value_or(std::sqrt(f_min * f_max));
  if (!positive(f_c)) return faults.frequency(F::design_frequency, f_c, std::string(kPositive));
  const double wavelength = wavelength_in(in.unit, f_c);
  if (!positive(wavelength)) {
    return faults.frequency(F::design_frequency, f_c, std::string(no_wavelength(f_c)));
  }
  const double k_c = 2.0 * std::numbers::pi / wavelength;
  const double shortest_wavelength = wavelength_in(in.unit, f_max);
  const double longest_wavelength = wavelength_in(in.unit, f_min);
  if (!positive(shortest_wavelength)) {
    return faults.frequency(F::band, f_max, std::string(no_wavelength(f_max)));
  }
  if (!positive(longest_wavelength)) {
    return faults.frequency(F::band, f_min, std::string(no_wavelength(f_min)));
  }

  // The horn.
  const double a_o = in.aperture_radius;
  const double slant = in.slant_length;
  if (!positive(a_o)) return faults.length(F::aperture_radius, a_o, std::string(kPositive));
  if (auto e = faults.bounded(F::aperture_radius, a_o)) return e;
  if (!positive(slant)) return faults.length(F::slant_length, slant, std::string(kPositive));
  if (auto e = faults.bounded(F::slant_length, slant)) return e;
  if (!(slant > a_o)) {
    return faults.length(F::slant_length, slant,
                         "must be longer than the aperture radius " + given(a_o) + u() +
                             ": no cone has a slant length shorter than its radius");
  }
  const double a_i = in.input_radius.value_or(kDefaultInputKa / k_c);
  if (!positive(a_i)) return faults.length(F::input_radius, a_i, std::string(kPositive));
  if (auto e = faults.bounded(F::input_radius, a_i)) return e;
  if (!(a_i < a_o)) {
    return faults.length(F::input_radius, a_i,
                         "must be below the aperture radius " + given(a_o) + u() +
                             ": the profile would not widen towards the aperture");
  }
  const double flare = std::asin(a_o / slant);
  const double linear_length = (a_o - a_i) / std::tan(flare);

  // The shape and its length.
  const ProfileShape shape = in.shape;
  const bool takes_power = shape_takes_power(shape);
  const auto shape_text = [shape] { return std::string(profile_shape_name(shape)); };
  if (!takes_power && in.power) {
    return faults.plain(F::power, *in.power,
                        "is for the sine, tangent and polynomial shapes, not " + shape_text());
  }
  if (!takes_power && in.mix) {
    return faults.plain(F::mix, *in.mix,
                        "is for the sine, tangent and polynomial shapes, not " + shape_text());
  }
  const double power = in.power.value_or(kDefaultPower);
  const double mix = in.mix.value_or(kDefaultMix);
  if (takes_power && !positive(power)) return faults.plain(F::power, power, std::string(kPositive));
  if (takes_power && !(mix >= 0.0 && mix <= 1.0)) {
    return faults.plain(F::mix, mix, "must be from 0 to 1");
  }
  if (shape == ProfileShape::linear && in.length) {
    return faults.length(F::length, *in.length,
                         "is for the non-linear shapes: the linear profile's length follows "
                         "from the flare angle, L = (a_o - a_i)/tan α = " +
                             figure(linear_length) + u());
  }
  const double length = in.length.value_or(linear_length);
  if (!positive(length)) return faults.length(F::length, length, std::string(kPositive));
  if (auto e = faults.bounded(F::length, length)) return e;

  // Periods.
  const double pitch_asked = in.pitch.value_or(kDefaultPitchPerWavelength * wavelength);
  if (!positive(pitch_asked)) return faults.length(F::pitch, pitch_asked, std::string(kPositive));
  if (auto e = faults.bounded(F::pitch, pitch_asked)) return e;
  const double periods_real = std::round(length / pitch_asked);
  if (!(periods_real >= 1.0)) {
    return faults.length(F::pitch, pitch_asked,
                         "is longer than twice the horn's length " + figure(length) + u() +
                             ": no whole period fits");
  }
  if (!(periods_real <= kMostPeriods)) {
    return faults.length(F::pitch, pitch_asked,
                         "makes " + given(periods_real) + " periods over " + figure(length) + u() +
                             "; at most " + std::to_string(kMostPeriods) + " are built");
  }
  const int periods = static_cast<int>(periods_real);
  const double pitch = length / periods;
  if (pitch > 0.5 * shortest_wavelength) {
    const std::string pitch_built =
        pitch == pitch_asked ? std::string() : " (built as " + figure(pitch) + u() + ")";
    return faults.length(F::pitch, pitch_asked,
                         "must be below half the shortest wavelength, λ_min/2 = " +
                             figure(0.5 * shortest_wavelength) + u() + pitch_built +
                             ": the corrugations' stop band at " + given(f_max) + " GHz");
  }
  const double delta = in.slot_ratio;
  if (!(delta >= 0.5 && delta <= 0.95)) {
    return faults.plain(F::slot_ratio, delta, "must be from 0.5 to 0.95");
  }
  if (in.converter_slots < 0) {
    return faults.plain(F::converter_slots, in.converter_slots, "must not be negative");
  }
  if (!positive(in.first_depth)) {
    return faults.plain(F::first_depth, in.first_depth, std::string(kPositive) + " (wavelengths)");
  }
  if (in.first_depth > kDeepestConverterDepth) {
    return faults.plain(F::first_depth, in.first_depth,
                        "must be " + deepest_depth_reason(wavelength, in.unit));
  }
  if (!in.converter_depths.empty()) {
    std::string depths;
    for (const double depth : in.converter_depths)
      depths += (depths.empty() ? "" : ", ") + given(depth);
    if (in.converter_depths.size() != static_cast<std::size_t>(in.converter_slots)) {
      return ProfileError{F::converter_depths, static_cast<double>(in.converter_depths.size()),
                          depths,
                          "must be one per converter slot, " + std::to_string(in.converter_slots)};
    }
    for (const double depth : in.converter_depths) {
      if (!positive(depth)) {
        return ProfileError{F::converter_depths, depth, depths,
                            "must each be a positive finite number (wavelengths)"};
      }
      if (depth > kDeepestConverterDepth) {
        return ProfileError{F::converter_depths, depth, depths,
                            "must each be " + deepest_depth_reason(wavelength, in.unit)};
      }
    }
  }
  if (!(std::isfinite(in.input_length) && in.input_length >= 0.0)) {
    return faults.length(F::input_length, in.input_length, "must be a finite number, 0 or more");
  }
  if (auto e = faults.bounded(F::input_length, in.input_length, true)) return e;
  if (!(std::isfinite(in.min_width) && in.min_width >= 0.0)) {
    return faults.length(F::min_width, in.min_width, "must be a finite number, 0 or more");
  }
  if (auto e = faults.bounded(F::min_width, in.min_width, true)) return e;
  const double wall = in.wall.value_or(kDefaultWallPerWavelength * wavelength);
  if (!positive(wall)) return faults.length(F::wall, wall, std::string(kPositive));
  if (auto e = faults.bounded(F::wall, wall)) return e;

  const double slot_width = delta * pitch;
  const double ridge_width = pitch - slot_width;
  if (slot_width < in.min_width || ridge_width < in.min_width) {
    const bool slot_narrow = slot_width < ridge_width;
    return faults.length(F::min_width, in.min_width,
                         "is wider than the " + std::string(slot_narrow ? "slot" : "ridge") +
                             " of period 1 (" + figure(slot_narrow ? slot_width : ridge_width) +
                             u() + "; each of the " + std::to_string(periods) +
                             " periods has a slot " + figure(slot_width) + u() + " and a ridge " +
                             figure(ridge_width) + u() + " wide)");
  }

  // The warnings.
  out.warnings.clear();
  const double ka_low = 2.0 * std::numbers::pi * a_i / longest_wavelength;
  const double ka_high = 2.0 * std::numbers::pi * a_i / shortest_wavelength;
  if (!(ka_low > kTe11Cutoff)) {
    out.warnings.push_back(
        "the input guide does not carry TE11 over the whole band: k·a_i = " + figure(ka_low) +
        " at " + given(f_min) + " GHz is not above 1.8412, the TE11 cutoff");
  }
  if (!(ka_high < kTm11Cutoff)) {
    out.warnings.push_back(
        "the input guide carries more than TE11 in the band: k·a_i = " + figure(ka_high) + " at " +
        given(f_max) + " GHz is not below 3.8317, the TM11 cutoff");
  }
  if (f_c < f_min || f_c > f_max) {
    out.warnings.push_back("the design frequency " + given(f_c) + " GHz is outside the band " +
                           given(f_min) + " to " + given(f_max) + " GHz");
  }
  if (pitch > shortest_wavelength / 3.0) {
    out.warnings.push_back("the pitch " + figure(pitch) + u() +
                           " is above λ_min/3 = " + figure(shortest_wavelength / 3.0) + u() +
                           ": near the corrugations' stop band at " + given(f_max) + " GHz");
  }
  if (delta < 0.7 || delta > 0.9) {
    out.warnings.push_back("the slot ratio " + given(delta) +
                           " is outside 0.7 to 0.9, where corrugated horns are usually made");
  }
  if (in.converter_slots > 0) {
    const auto usual = [](double depth) {
      return depth >= kUsualConverterDepths[0] && depth <= kUsualConverterDepths[1];
    };
    const std::string range = given(kUsualConverterDepths[0]) + " to " +
                              given(kUsualConverterDepths[1]) +
                              " λ_c, where mode converters are usually cut";
    if (in.converter_depths.empty() && !usual(in.first_depth)) {
      out.warnings.push_back("the first depth " + given(in.first_depth) + " λ_c is outside " +
                             range);
    }
    for (std::size_t j = 0; j < in.converter_depths.size(); ++j) {
      if (usual(in.converter_depths[j])) continue;
      out.warnings.push_back("the depth " + given(in.converter_depths[j]) +
                             " λ_c of converter slot " + std::to_string(j + 1) + " is outside " +
                             range);
      break;
    }
  }
  if (auto warning = open_waveguide_warning(a_o, a_i, periods, in.converter_slots, "the horn")) {
    out.warnings.push_back(*std::move(warning));
  }

  // The periods and the section stack.
  const double first_depth = in.first_depth * wavelength;
  out.periods.clear();
  out.periods.reserve(static_cast<std::size_t>(periods));
  out.geometry.unit = in.unit;
  out.geometry.sections.clear();
  out.geometry.sections.reserve(2 * static_cast<std::size_t>(periods) + 1);
  out.geometry.sections.push_back({a_i, in.input_length});
  double previous_tip = a_i;
  for (int j = 1; j <= periods; ++j) {
    const double slot_centre = (static_cast<double>(j - 1) + 0.5 * delta) / periods;
    const double ridge_end = static_cast<double>(j) / periods;  // 1 exactly at j = N
    const double tip = profile_radius(shape, slot_centre, a_i, a_o, power, mix);
    const double ridge_radius = profile_radius(shape, ridge_end, a_i, a_o, power, mix);
    if (!(tip >= previous_tip && ridge_radius >= tip)) {
      return ProfileError{F::shape, static_cast<double>(j), shape_text(),
                          "decreases in period " + std::to_string(j) +
                              ": a(z) must not narrow towards the aperture"};
    }
    previous_tip = ridge_radius;
    const double balanced = balanced_slot_depth(tip, wavelength);
    const bool converter = j <= in.converter_slots;
    double depth = balanced;
    if (converter && !in.converter_depths.empty()) {
      depth = in.converter_depths[static_cast<std::size_t>(j - 1)] * wavelength;
    } else if (converter) {
      depth = first_depth -
              (static_cast<double>(j - 1) / in.converter_slots) * (first_depth - balanced);
    }
    const double slot_radius = tip + depth;
    out.periods.push_back({j, (j - 1) * pitch, slot_width, ridge_width, ridge_radius, depth,
                           slot_radius, converter ? PeriodRole::converter : PeriodRole::body});
    out.geometry.sections.push_back({slot_radius, slot_width});
    out.geometry.sections.push_back({ridge_radius, ridge_width});
  }

  ProfileOptions& settings = out.settings;
  settings = in;
  settings.design_frequency_ghz = f_c;
  settings.input_radius = a_i;
  settings.power = takes_power ? std::optional(power) : std::nullopt;
  settings.mix = takes_power ? std::optional(mix) : std::nullopt;
  settings.length = shape == ProfileShape::linear ? std::nullopt : std::optional(length);
  settings.pitch = pitch_asked;
  settings.wall = wall;
  if (!in.converter_depths.empty()) settings.first_depth = in.converter_depths.front();

  out.figures = {wavelength,
                 k_c,
                 a_i,
                 flare * 180.0 / std::numbers::pi,
                 linear_length,
                 length,
                 pitch,
                 periods,
                 slot_width,
                 ridge_width,
                 ka_low,
                 ka_high,
                 balanced_slot_depth(a_o, wavelength),
                 balanced_slot_depth_fit(a_o, wavelength)};
  return std::nullopt;
}

}  // namespace welkap
