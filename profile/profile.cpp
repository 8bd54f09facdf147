/*
 * Builds a corrugated horn from its options: the periods with their radii and depths, the stack of
 * sections, warnings, figures and the options as used. generate_profile first checks the options
 * in stages, each stage leaning on values the earlier ones passed, and returns the first fault as
 * a ProfileError that names the option. It then sets the radii of all periods, next their depths,
 * which need those radii, and last turns both into sections. The helpers above it word the errors
 * and check the knots, the body taper and the steps. The name tables are indexed by enumerator, so
 * a table and its enum must change together.
 */
#include "profile/profile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

namespace welkap {

namespace {

// Indexed by ProfileShape.
constexpr std::array<std::string_view, kProfileShapeCount> kShapeNames = {
    "linear", "sine", "tangent", "polynomial", "exponential", "gaussian", "spline"};

// Indexed by BodyTaper.
constexpr std::array<std::string_view, kBodyTaperCount> kBodyTaperNames = {
    "balanced", "linear", "smooth", "knots", "slots"};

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
                                                                          "converter depths",
                                                                          "balance frequency",
                                                                          "body taper",
                                                                          "body start depth",
                                                                          "body end depth",
                                                                          "body depths",
                                                                          "knots",
                                                                          "converter slot ratio",
                                                                          "stepped slots",
                                                                          "step width",
                                                                          "step depth",
                                                                          "depth range"};

// A value as given: the fewest digits that read back the same (0.1 -> "0.1").
std::string given(double value) {
  // to_chars writes no terminating null, so the string is cut at the end pointer. The shortest
  // form of a double fits in 32 characters.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// A derived value to four significant digits (1.22883 -> "1.229").
std::string figure(double value) {
  // The general format turns to an exponent for large values, as in 123456 -> "1.235e+05". Digits
  // are lost, so this is for message text and not for values that are read back.
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4)
          .ptr;
  return std::string(text.data(), end);
}

// Builds the error of one field with the value's text in the field's unit.
// " cm": a length's unit after its number.
std::string unit_suffix(Unit unit) {
  // Starts with the space so that it can be appended straight to a number.
  std::string suffix(" ");
  suffix += unit_name(unit);
  return suffix;
}

// Words the errors of one profile, holding its unit so that each check passes just the field, the
// value and the reason. The method picks the unit written after the number, while the error's own
// value stays the bare number.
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
    // Used for ratios, counts and depths in wavelengths, which carry no unit after the number.
    return {field, value, given(value), std::move(reason)};
  }
  // A length beyond those a horn has.
  std::optional<ProfileError> bounded(ProfileField field, double value,
                                      bool zero_allowed = false) const {
    // Zero passes when it is allowed because the lower bound is then left out, as for the input
    // length and the minimum width. The callers test for finite values first, so this reports just
    // lengths of an unlikely size.
    if (auto reason = length_bound_fault(value, unit_,
                                         zero_allowed ? LengthBounds::upper : LengthBounds::both)) {
      return length(field, value, *std::move(reason));
    }
    return std::nullopt;
  }

 private:
  Unit unit_;
};

// False for NaN and for infinities as well as for zero and below, so a value that passes can be
// divided by.
bool positive(double value) {
  return std::isfinite(value) && value > 0.0;
}

constexpr std::string_view kPositive = "must be a positive finite number";

// Frequencies whose wavelength overflows or underflows a double.
std::string_view no_wavelength(double frequency_ghz) {
  // Reached when a wavelength came out infinite or zero. Those cases lie many orders of magnitude
  // on either side of 1 GHz, so the split only has to tell low from high.
  return frequency_ghz < 1.0 ? "is too low for a finite wavelength"
                             : "is too high for a wavelength above zero";
}

// Past the smooth-wall depth, about half a wavelength, a slot's reactance repeats:
// a converter slot deeper than a wavelength is no design but a slip.
std::string deepest_depth_reason(double wavelength, Unit unit) {
  // Starts at "at most" so that callers can put "must be", "must each be" or "must end" before it.
  return "at most " + given(kDeepestConverterDepth) + " (design wavelengths, " +
         figure(kDeepestConverterDepth * wavelength) + unit_suffix(unit) +
         "): past half a wavelength a slot's reactance repeats";
}

// a_i + Δ·f(s) for the shapes that add a fraction f of Δ.
double blended(double s, double shaped, double mix) {
  // Returns the fraction of the widening, not a radius. Mix 0 gives the straight line and mix 1
  // the shaped curve: s = 0.5 with a shaped value of 0.25 and mix 0.8 gives 0.1 + 0.2 = 0.3.
  return (1.0 - mix) * s + mix * shaped;
}

// "0.5, 0.45, 0.4": a list of numbers as given.
std::string listed(std::span<const double> values) {
  std::string text;
  for (const double value : values) text += (text.empty() ? "" : ", ") + given(value);
  return text;
}

// Writes position and share in pairs, as in "0.25:0.2, 0.5:0.6".
std::string knots_text(std::span<const ProfileKnot> knots) {
  std::string text;
  for (const ProfileKnot& knot : knots) {
    text += (text.empty() ? "" : ", ") + given(knot.s) + ":" + given(knot.fraction);
  }
  return text;
}

// The spline's knots: given for the spline only, 1 to kMostKnots of them, at s
// rising strictly within (0, 1), their shares of the widening from 0 to 1 and never
// falling.
std::optional<ProfileError> check_knots(std::span<const ProfileKnot> knots, ProfileShape shape) {
  using F = ProfileField;
  const std::string text = knots_text(knots);
  const auto count = static_cast<double>(knots.size());
  // Knots given with another shape are refused rather than ignored, so that an option without
  // effect does not pass unnoticed.
  if (shape != ProfileShape::spline) {
    if (knots.empty()) return std::nullopt;
    return ProfileError{F::knots, count, text,
                        "are for the spline shape, not " + std::string(profile_shape_name(shape))};
  }
  if (knots.empty()) {
    return ProfileError{F::knots, 0.0, "(none)", "must be given for the spline shape"};
  }
  if (knots.size() > static_cast<std::size_t>(kMostKnots)) {
    return ProfileError{
        F::knots, count, text,
        "must be at most " + std::to_string(kMostKnots) + ", got " + std::to_string(knots.size())};
  }
  // Both start at 0, so the first knot must lie beyond the throat and may have a share of 0.
  // Positions must rise, while equal shares may follow each other and make a stretch of constant
  // radius.
  double s = 0.0, fraction = 0.0;
  for (const ProfileKnot& knot : knots) {
    if (!(std::isfinite(knot.s) && knot.s > s && knot.s < 1.0)) {
      return ProfileError{F::knots, knot.s, text,
                          "must lie at z/L strictly between 0 and 1, each beyond the one before"};
    }
    if (!(std::isfinite(knot.fraction) && knot.fraction >= fraction && knot.fraction <= 1.0)) {
      return ProfileError{F::knots, knot.fraction, text,
                          "must reach shares of the widening from 0 to 1, none below the one "
                          "before: a(z) must not narrow towards the aperture"};
    }
    s = knot.s;
    fraction = knot.fraction;
  }
  return std::nullopt;
}

// A depth option's value (λ_c): positive, finite and within the depth range.
std::optional<std::string> depth_fault(double depth, std::span<const double, 2> range,
                                       const std::string& range_text) {
  // Both reasons begin with "must be"; check_body_taper cuts off those seven characters to reword
  // them for a list.
  if (!positive(depth)) return std::string(kPositive) + " (wavelengths)";
  if (depth < range[0] || depth > range[1]) return "must be within the depth range " + range_text;
  return std::nullopt;
}

// The body's taper and the depths it takes: the start and end depths for the linear
// and smooth tapers only, depths for the knots (2 or more) and slots (one per body
// slot) only, each within the depth range.
std::optional<ProfileError> check_body_taper(const ProfileOptions& in, int body_slots,
                                             std::span<const double, 2> range,
                                             const std::string& range_text) {
  using F = ProfileField;
  const BodyTaper taper = in.body_taper;
  const std::string name(body_taper_name(taper));
  const bool ends = taper == BodyTaper::linear || taper == BodyTaper::smooth;
  const bool lists = taper == BodyTaper::knots || taper == BodyTaper::slots;
  // Both ends go through the same checks. An end left unset passes, since generate_profile fills
  // in a default for it later.
  for (const auto& [field, depth] : {std::pair{F::body_start_depth, in.body_start_depth},
                                     std::pair{F::body_end_depth, in.body_end_depth}}) {
    if (!depth) continue;
    if (!ends) {
      return ProfileError{field, *depth, given(*depth),
                          "is for the linear and smooth body tapers, not " + name};
    }
    if (auto reason = depth_fault(*depth, range, range_text)) {
      return ProfileError{field, *depth, given(*depth), *std::move(reason)};
    }
  }
  const std::string text = listed(in.body_depths);
  const auto count = static_cast<double>(in.body_depths.size());
  if (!lists) {
    if (in.body_depths.empty()) return std::nullopt;
    return ProfileError{F::body_depths, count, text,
                        "are for the knots and slots body tapers, not " + name};
  }
  // Two is the least number because the knots are spread from t = 0 at the first body slot to t =
  // 1 at the last, with K − 1 as divisor.
  if (taper == BodyTaper::knots &&
      (in.body_depths.size() < 2 || in.body_depths.size() > static_cast<std::size_t>(kMostKnots))) {
    return ProfileError{F::body_depths, count, in.body_depths.empty() ? "(none)" : text,
                        "must be 2 to " + std::to_string(kMostKnots) +
                            " depths for the knots body taper, the first at the first body "
                            "slot and the last at the aperture"};
  }
  // The number needed follows from the length and the pitch: 20 periods with 5 converter slots
  // need 15 depths, and a change of either may call for another count. With no body slot the list
  // must be empty.
  if (taper == BodyTaper::slots && in.body_depths.size() != static_cast<std::size_t>(body_slots)) {
    return ProfileError{F::body_depths, count, in.body_depths.empty() ? "(none)" : text,
                        "must be one per body slot for the slots body taper, " +
                            std::to_string(body_slots) + " (the periods after the converter's " +
                            std::to_string(in.converter_slots) + ")"};
  }
  for (const double depth : in.body_depths) {
    if (auto reason = depth_fault(depth, range, range_text)) {
      // Drops the "must be" at the front of the reason, giving "must each be within the depth
      // range ...".
      return ProfileError{F::body_depths, depth, text, "must each be" + reason->substr(7)};
    }
  }
  return std::nullopt;
}

// The stepped slots: no more than the converter has, their shares strictly between
// 0 and 1, and no shares without stepped slots.
std::optional<ProfileError> check_steps(const ProfileOptions& in) {
  using F = ProfileField;
  // Steps are cut from the first period on and use the converter's slot width, so they cannot run
  // on into the body.
  if (in.stepped_slots < 0 || in.stepped_slots > in.converter_slots) {
    return ProfileError{
        F::stepped_slots, static_cast<double>(in.stepped_slots), std::to_string(in.stepped_slots),
        "must be from 0 to the converter slots, " + std::to_string(in.converter_slots)};
  }
  for (const auto& [field, share, fallback] :
       {std::tuple{F::step_width, in.step_width, kDefaultStepWidth},
        std::tuple{F::step_depth, in.step_depth, kDefaultStepDepth}}) {
    // The shares are plain numbers without an unset state, so one equal to its default counts as
    // not given. Any other value without stepped slots is refused.
    if (in.stepped_slots == 0 && share != fallback) {
      return ProfileError{field, share, given(share), "is for stepped slots (stepped slots 0)"};
    }
    if (!(std::isfinite(share) && share > 0.0 && share < 1.0)) {
      return ProfileError{field, share, given(share), "must lie strictly between 0 and 1"};
    }
  }
  return std::nullopt;
}

// The body's depths (λ_c) through its knots, at t = 0, 1/(K − 1), ..., 1.
MonotoneCubic knotted_depths(const std::vector<double>& depths) {
  // Needs two depths or more, as check_body_taper ensures for the knots taper; the last t is then
  // exactly 1.
  std::vector<double> t(depths.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    t[k] = static_cast<double>(k) / static_cast<double>(t.size() - 1);
  }
  return MonotoneCubic(std::move(t), depths);
}

}  // namespace

std::optional<ProfileShape> parse_profile_shape(std::string_view name) {
  for (std::size_t i = 0; i < kShapeNames.size(); ++i) {
    // The match is exact, including case. The enumerator comes from the position in the table.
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

// s is z/L from 0 to 1. The radii must be positive with the aperture no smaller than the input, or
// the Gaussian shape takes the root of a negative number. Knots matter for the spline alone.
double profile_radius(ProfileShape shape, double s, double input_radius, double aperture_radius,
                      double power, double mix, std::span<const ProfileKnot> knots) {
  // The ends are returned as given, so rounding in the powers and tangents cannot shift the throat
  // or the aperture.
  if (s == 0.0) return input_radius;
  if (s == 1.0) return aperture_radius;
  const double delta = aperture_radius - input_radius;
  switch (shape) {
    case ProfileShape::linear:
      return input_radius + delta * s;
    // The sine of a quarter turn runs from 0 to 1 as s does. At s = 0.5 with power 2 and mix 1 it
    // gives 0.5, halfway between the radii.
    case ProfileShape::sine:
      return input_radius +
             delta * blended(s, std::pow(std::sin(0.5 * std::numbers::pi * s), power), mix);
    // An eighth of a turn, since tan(π/4) = 1 brings the shaped part to 1 at the aperture.
    case ProfileShape::tangent:
      return input_radius +
             delta * blended(s, std::pow(std::tan(0.25 * std::numbers::pi * s), power), mix);
    case ProfileShape::polynomial:
      return input_radius + delta * blended(s, std::pow(s, power), mix);
    // Equal steps in s multiply the radius by equal factors: from 10 to 40 the middle is 20.
    case ProfileShape::exponential:
      return input_radius * std::pow(aperture_radius / input_radius, s);
    case ProfileShape::gaussian: {
      // The spread is scaled so that s = 1 gives the root of ratio², the aperture radius itself.
      // From 10 to 40 the middle is 10 · √(1 + 0.25 · 15) = 21.8.
      const double ratio = aperture_radius / input_radius;
      const double spread = s * std::sqrt(ratio * ratio - 1.0);
      return input_radius * std::sqrt(1.0 + spread * spread);
    }
    case ProfileShape::spline:
      // Builds the spline anew at each call, so a caller that needs many radii does better to keep
      // one, as generate_profile does. The minimum stops rounding from passing the aperture
      // radius.
      return std::min(input_radius + delta * spline_of(knots)(s), aperture_radius);
  }
  // Reached just for a value outside the enumerators.
  return input_radius;
}

std::optional<BodyTaper> parse_body_taper(std::string_view name) {
  for (std::size_t i = 0; i < kBodyTaperNames.size(); ++i) {
    if (kBodyTaperNames[i] == name) return static_cast<BodyTaper>(i);
  }
  return std::nullopt;
}

std::string_view body_taper_name(BodyTaper taper) {
  return kBodyTaperNames[static_cast<std::size_t>(taper)];
}

std::string_view profile_field_name(ProfileField field) {
  return kFieldNames[static_cast<std::size_t>(field)];
}

// Joins the three parts with spaces, as in "slot ratio 0.3 must be from 0.5 to 0.95", so a reason
// has to read on from the value.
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
  // With no more periods than converter slots there is no body; with fewer, the converter itself
  // is cut off. Zero converter slots cannot fall short.
  const bool short_converter = periods < converter_slots;
  if (!narrow && !short_converter) return std::nullopt;
  std::string why;
  if (narrow) why = "its aperture radius is only " + figure(widening) + " times its input radius";
  if (short_converter) {
    // Either cause may stand alone or both be joined, so the "and" depends on whether the first
    // one was written.
    why += narrow ? " and " : "";
    why += periods == 0 ? "it is too short for a single period"
                        : "its " + std::to_string(periods) +
                              (periods == 1 ? " period falls" : " periods fall") +
                              " short of its " + std::to_string(converter_slots) +
                              " converter slots, so that no slot reaches the balanced depth";
  }
  // The advice follows the causes: a narrow horn gets the wider list, with the converter slots
  // added when they fall short too.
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
  // Written as a negated comparison so that NaN stops here as well; past it the arcsine's argument
  // is below 1.
  if (!(slant_length > aperture_radius)) return std::nullopt;  // no cone, warned as such
  // The rules' defaults at f_c = the frequency: k_c a_i = 3, the linear horn's
  // length, N = round(L/p) periods of p = λ_c/8 (none where the throat is as wide
  // as the aperture).
  const double wavelength = wavelength_in(unit, frequency_ghz);
  const double input_radius = kDefaultInputKa * wavelength / (2.0 * std::numbers::pi);
  // Zero periods stand for a throat as wide as the aperture, and the warning then names both
  // causes.
  double periods = 0.0;
  if (aperture_radius > input_radius) {
    // The axial length of a cone whose half angle has the sine a_o/R. With a_o = 40, R = 80 and
    // a_i = 10 the angle is 30° and the length 51.96; the wavelength is then 20.94 and the pitch
    // 2.618, which makes 20 periods.
    const double length =
        (aperture_radius - input_radius) / std::tan(std::asin(aperture_radius / slant_length));
    periods = std::round(length / (kDefaultPitchPerWavelength * wavelength));
  }
  // The limit is applied while the count is still a double, since a very long horn could exceed
  // what an int holds.
  return open_waveguide_warning(
      aperture_radius, input_radius, static_cast<int>(std::min(periods, double{kMostPeriods})),
      kDefaultConverterSlots,
      "the horn sized, profiled by the default rules for " + given(frequency_ghz) + " GHz,");
}

std::variant<Profile, ProfileError> generate_profile(const ProfileOptions& options) {
  Profile profile;
  // On an error the half-filled profile is dropped, so this overload hands out complete profiles
  // or none.
  if (auto error = generate_profile(options, profile)) return *std::move(error);
  return profile;
}

// Fills a Profile owned by the caller, which may be used again: its lists are cleared before they
// are filled. An error can return after the warnings and periods have been written, so the
// contents count only when no error comes back.
std::optional<ProfileError> generate_profile(const ProfileOptions& in, Profile& out) {
  const Faults faults(in.unit);
  const auto u = [&in] { return unit_suffix(in.unit); };  // for messages only
  using F = ProfileField;

  // The band and the design frequency.
  const double f_min = in.band_min_ghz;
  const double f_max = in.band_max_ghz;
  if (!positive(f_min)) return faults.frequency(F::band, f_min, std::string(kPositive));
  if (!positive(f_max)) return faults.frequency(F::band, f_max, std::string(kPositive));
  // Equal ends are allowed and make a band of a single frequency.
  if (f_min > f_max) {
    return ProfileError{F::band, f_min, given(f_min) + " to " + given(f_max) + " GHz",
                        "runs downwards: its lower end must not exceed its upper end"};
  }
  // The default is the geometric mean of the band: 8 and 12.5 GHz give 10 GHz. The product may
  // overflow or vanish for extreme bands, which the check after it catches.
  const double f_c = in.design_frequency_ghz.value_or(std::sqrt(f_min * f_max));
  if (!positive(f_c)) return faults.frequency(F::design_frequency, f_c, std::string(kPositive));
  const double wavelength = wavelength_in(in.unit, f_c);
  // A positive finite frequency can still give a wavelength of zero or infinity, and k_c divides
  // by it.
  if (!positive(wavelength)) {
    return faults.frequency(F::design_frequency, f_c, std::string(no_wavelength(f_c)));
  }
  const double k_c = 2.0 * std::numbers::pi / wavelength;
  // The highest frequency has the shortest wavelength; it limits the pitch, and the longest
  // decides whether the input guide carries TE11.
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
  // Keeps a_o/slant below 1, so that the arcsine is defined and the tangent of the flare finite.
  if (!(slant > a_o)) {
    return faults.length(F::slant_length, slant,
                         "must be longer than the aperture radius " + given(a_o) + u() +
                             ": no cone has a slant length shorter than its radius");
  }
  // By default the input radius follows the design wavelength, so that k_c a_i keeps the same
  // value at any design frequency.
  const double a_i = in.input_radius.value_or(kDefaultInputKa / k_c);
  if (!positive(a_i)) return faults.length(F::input_radius, a_i, std::string(kPositive));
  if (auto e = faults.bounded(F::input_radius, a_i)) return e;
  if (!(a_i < a_o)) {
    return faults.length(F::input_radius, a_i,
                         "must be below the aperture radius " + given(a_o) + u() +
                             ": the profile would not widen towards the aperture");
  }
  // The half angle of the cone with this slant length and aperture radius. The linear length is
  // the part of its axis between the two radii, and serves other shapes as their default length.
  const double flare = std::asin(a_o / slant);
  const double linear_length = (a_o - a_i) / std::tan(flare);

  // The shape and its length.
  const ProfileShape shape = in.shape;
  const bool takes_power = shape_takes_power(shape);
  const auto shape_text = [shape] { return std::string(profile_shape_name(shape)); };
  // An option that the shape would not use is an error, so profile_freedoms must clear power and
  // mix when it turns a shape into a spline.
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
  // The asked pitch only sets the number of periods. A ratio below 0.5 rounds to none, while
  // exactly 0.5 still makes one.
  const double periods_real = std::round(length / pitch_asked);
  if (!(periods_real >= 1.0)) {
    return faults.length(F::pitch, pitch_asked,
                         "is longer than twice the horn's length " + figure(length) + u() +
                             ": no whole period fits");
  }
  // Checked before the conversion to int, which a larger number might not fit.
  if (!(periods_real <= kMostPeriods)) {
    return faults.length(F::pitch, pitch_asked,
                         "makes " + given(periods_real) + " periods over " + figure(length) + u() +
                             "; at most " + std::to_string(kMostPeriods) + " are built");
  }
  const int periods = static_cast<int>(periods_real);
  // The pitch as built makes the periods fill the length exactly: a length of 52 at an asked pitch
  // of 2.5 gives 20.8, so 21 periods of 2.476. Widths and positions below use this one.
  const double pitch = length / periods;
  // Tests the pitch as built, which rounding can make larger than asked: a length of 1.4 at a
  // pitch of 1 makes one period of 1.4. The message shows the built pitch where the two differ.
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
  // Checked even when converter depths are listed or there is no converter, as the first depth is
  // carried on into the settings.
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
    // The count goes by the converter slots asked for, even where the horn is too short to build
    // them all.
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
  // Zero is allowed and makes a stack whose input guide has no length.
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

  // Beyond the rules.
  const double balance_frequency = in.balance_frequency_ghz.value_or(f_c);
  // Balanced depths are worked out at this wavelength, while depths given in λ_c stay multiples of
  // the design wavelength. Without a balance frequency the two are the same.
  double balance_wavelength = wavelength;
  if (in.balance_frequency_ghz) {
    if (!positive(balance_frequency)) {
      return faults.frequency(F::balance_frequency, balance_frequency, std::string(kPositive));
    }
    balance_wavelength = wavelength_in(in.unit, balance_frequency);
    if (!positive(balance_wavelength)) {
      return faults.frequency(F::balance_frequency, balance_frequency,
                              std::string(no_wavelength(balance_frequency)));
    }
  }
  if (auto e = check_knots(in.knots, shape)) return e;
  // The default range bounds the depths that options set directly. A range given by the caller is
  // also held against each slot built, further below.
  const std::array<double, 2> range = in.depth_range.value_or(kDefaultDepthRange);
  if (in.depth_range) {
    const std::string text = given(range[0]) + " to " + given(range[1]);
    if (!(positive(range[0]) && positive(range[1]) && range[0] < range[1])) {
      return ProfileError{
          F::depth_range, range[0], text,
          "must be two depths in wavelengths, the least above 0 and below the most"};
    }
    if (range[1] > kDeepestConverterDepth) {
      return ProfileError{F::depth_range, range[1], text,
                          "must end " + deepest_depth_reason(wavelength, in.unit)};
    }
  }
  const std::string range_text = given(range[0]) + " to " + given(range[1]) + " λ_c";
  const auto in_range = [&range](double depth) { return depth >= range[0] && depth <= range[1]; };
  // Needs the period count, which is why the body taper is checked this late. It is 0 when the
  // converter takes every period.
  const int body_slots = std::max(0, periods - in.converter_slots);
  if (auto e = check_body_taper(in, body_slots, range, range_text)) return e;
  // Without a ratio of its own the converter uses the body's, which has been checked already.
  const double converter_delta = in.converter_slot_ratio.value_or(delta);
  if (in.converter_slot_ratio && !(converter_delta >= 0.5 && converter_delta <= 0.95)) {
    return faults.plain(F::converter_slot_ratio, converter_delta, "must be from 0.5 to 0.95");
  }
  if (auto e = check_steps(in)) return e;

  // Slot and ridge share the built pitch: 2.5 at a ratio of 0.8 gives a slot of 2 and a ridge of
  // 0.5. A minimum width of 0 lets any pair through.
  const double slot_width = delta * pitch;
  const double ridge_width = pitch - slot_width;
  if (slot_width < in.min_width || ridge_width < in.min_width) {
    const bool slot_narrow = slot_width < ridge_width;
    return faults.length(
        F::min_width, in.min_width,
        "is wider than the " + std::string(slot_narrow ? "slot" : "ridge") + " of period 1 (" +
            figure(slot_narrow ? slot_width : ridge_width) + u() +
            (periods == 1 ? "; the one period has a slot "
                          : "; each of the " + std::to_string(periods) + " periods has a slot ") +
            figure(slot_width) + u() + " and a ridge " + figure(ridge_width) + u() + " wide)");
  }
  const double converter_slot_width = converter_delta * pitch;
  const double converter_ridge_width = pitch - converter_slot_width;
  // Without converter slots these widths are used by no period, so they are not tested.
  if (in.converter_slots > 0 &&
      (converter_slot_width < in.min_width || converter_ridge_width < in.min_width)) {
    const bool slot_narrow = converter_slot_width < converter_ridge_width;
    return faults.length(F::min_width, in.min_width,
                         "is wider than the " + std::string(slot_narrow ? "slot" : "ridge") +
                             " of the converter's periods (" +
                             figure(slot_narrow ? converter_slot_width : converter_ridge_width) +
                             u() + ", at the converter slot ratio " + given(converter_delta) + ")");
  }
  // The step divides the converter slot's width, not the pitch: a slot of 2 with a step width of
  // 0.4 has a shelf of 0.8 and a leg of 1.2.
  const double shelf_width = in.step_width * converter_slot_width;
  const double leg_width = converter_slot_width - shelf_width;
  if (in.stepped_slots > 0 && (shelf_width < in.min_width || leg_width < in.min_width)) {
    const bool shelf_narrow = shelf_width < leg_width;
    return faults.plain(F::step_width, in.step_width,
                        "leaves the " + std::string(shelf_narrow ? "shelf" : "leg") +
                            " of a stepped slot " + figure(shelf_narrow ? shelf_width : leg_width) +
                            u() + " wide, narrower than the minimum width " + given(in.min_width) +
                            u());
  }

  // The warnings.
  out.warnings.clear();
  // The lowest frequency is the worst case for carrying TE11 and the highest for keeping TM11 out,
  // so one value of k·a_i at each end covers the band.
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
  if (in.balance_frequency_ghz && (balance_frequency < f_min || balance_frequency > f_max)) {
    out.warnings.push_back("the balance frequency " + given(balance_frequency) +
                           " GHz is outside the band " + given(f_min) + " to " + given(f_max) +
                           " GHz");
  }
  // Pitches between a third and half of the shortest wavelength are built with this warning; those
  // above half were refused above.
  if (pitch > shortest_wavelength / 3.0) {
    out.warnings.push_back("the pitch " + figure(pitch) + u() +
                           " is above λ_min/3 = " + figure(shortest_wavelength / 3.0) + u() +
                           ": near the corrugations' stop band at " + given(f_max) + " GHz");
  }
  if (delta < 0.7 || delta > 0.9) {
    out.warnings.push_back("the slot ratio " + given(delta) +
                           " is outside 0.7 to 0.9, where corrugated horns are usually made");
  }
  if (in.converter_slot_ratio && (converter_delta < 0.7 || converter_delta > 0.9)) {
    out.warnings.push_back("the converter slot ratio " + given(converter_delta) +
                           " is outside 0.7 to 0.9, where corrugated horns are usually made");
  }
  if (in.converter_slots > 0) {
    const auto usual = [](double depth) {
      return depth >= kUsualConverterDepths[0] && depth <= kUsualConverterDepths[1];
    };
    const std::string usual_range = given(kUsualConverterDepths[0]) + " to " +
                                    given(kUsualConverterDepths[1]) +
                                    " λ_c, where mode converters are usually cut";
    // Listed depths replace the first depth in the converter, so it is judged here just when there
    // is no list.
    if (in.converter_depths.empty() && !usual(in.first_depth)) {
      out.warnings.push_back("the first depth " + given(in.first_depth) + " λ_c is outside " +
                             usual_range);
    }
    for (std::size_t j = 0; j < in.converter_depths.size(); ++j) {
      if (usual(in.converter_depths[j])) continue;
      out.warnings.push_back("the depth " + given(in.converter_depths[j]) +
                             " λ_c of converter slot " + std::to_string(j + 1) + " is outside " +
                             usual_range);
      // One warning stands for the whole list: the first unusual slot is named and the rest are
      // passed over.
      break;
    }
  }
  if (auto warning = open_waveguide_warning(a_o, a_i, periods, in.converter_slots, "the horn")) {
    out.warnings.push_back(*std::move(warning));
  }

  // The periods: their widths and radii, then their depths.
  const MonotoneCubic ridge_spline =
      shape == ProfileShape::spline ? spline_of(in.knots) : MonotoneCubic();
  // Gives the same radius as profile_radius, whose spline case is repeated here on the ready-made
  // spline. The two must stay alike, as must the exact radii at both ends.
  const auto ridge_tip = [&](double s) {
    if (shape != ProfileShape::spline || s == 0.0 || s == 1.0) {
      return profile_radius(shape, s, a_i, a_o, power, mix);
    }
    return std::min(a_i + (a_o - a_i) * ridge_spline(s), a_o);  // a_o at F = 1, not past it
  };
  out.periods.clear();
  out.periods.reserve(static_cast<std::size_t>(periods));
  // Holds the radius at the end of the period before, and starts at the input radius so that the
  // first slot cannot be narrower than the throat.
  double previous_tip = a_i;
  for (int j = 1; j <= periods; ++j) {
    const bool converter = j <= in.converter_slots;
    const double ratio = converter ? converter_delta : delta;
    // Each period begins with its slot and ends with its ridge, so the slot's middle lies half a
    // slot width in. With 10 periods and a ratio of 0.8, period 3 takes its tip at s = 0.24 and
    // its ridge at 0.3.
    const double slot_centre = (static_cast<double>(j - 1) + 0.5 * ratio) / periods;
    const double ridge_end = static_cast<double>(j) / periods;  // 1 exactly at j = N
    const double tip = ridge_tip(slot_centre);
    const double ridge_radius = ridge_tip(ridge_end);
    // Equal radii pass, and NaN fails because the comparison is negated.
    if (!(tip >= previous_tip && ridge_radius >= tip)) {
      return ProfileError{F::shape, static_cast<double>(j), shape_text(),
                          "decreases in period " + std::to_string(j) +
                              ": a(z) must not narrow towards the aperture"};
    }
    previous_tip = ridge_radius;
    // The position counts from the start of the profile, without the input guide. The depth stays
    // 0 until the passes below, as the default depths depend on the radii set here.
    out.periods.push_back({j, (j - 1) * pitch, converter ? converter_slot_width : slot_width,
                           converter ? converter_ridge_width : ridge_width, ridge_radius, 0.0, tip,
                           converter ? PeriodRole::converter : PeriodRole::body});
  }
  // slot_radius holds the tip until the depth is known.
  const auto balanced_at = [&](const ProfilePeriod& p) {
    // Relies on slot_radius still being the tip, so it must not be called after the stack has been
    // built.
    return balanced_slot_depth(p.slot_radius, balance_wavelength);
  };
  const double first_depth = in.first_depth * wavelength;
  // A horn shorter than its converter builds the first slots only; the interpolation still divides
  // by the number asked for.
  const int converter_built = std::min(in.converter_slots, periods);
  for (int j = 1; j <= converter_built; ++j) {
    ProfilePeriod& p = out.periods[static_cast<std::size_t>(j - 1)];
    if (!in.converter_depths.empty()) {
      p.slot_depth = in.converter_depths[static_cast<std::size_t>(j - 1)] * wavelength;
    } else {
      // Runs from the first depth towards the depth balanced at each slot's own radius. With 5
      // slots, a first depth of 0.5 and a balanced one of 0.25 throughout, it gives 0.5, 0.45,
      // 0.4, 0.35 and 0.3, so that the first balanced body slot continues the row.
      p.slot_depth = first_depth - (static_cast<double>(j - 1) / in.converter_slots) *
                                       (first_depth - balanced_at(p));
    }
  }
  const BodyTaper taper = in.body_taper;
  double body_start = 0.0, body_end = 0.0;  // the linear and smooth tapers' ends
  if (body_slots > 0 && (taper == BodyTaper::linear || taper == BodyTaper::smooth)) {
    // By default the body starts at the depth of the last converter slot, so there is no jump
    // between them, or at the balanced depth when there is no converter. Converter depths must
    // therefore be set before this point.
    body_start = in.body_start_depth ? *in.body_start_depth * wavelength
                 : converter_built > 0
                     ? out.periods[static_cast<std::size_t>(converter_built - 1)].slot_depth
                     : balanced_at(out.periods[static_cast<std::size_t>(converter_built)]);
    body_end =
        in.body_end_depth ? *in.body_end_depth * wavelength : balanced_at(out.periods.back());
  }
  const MonotoneCubic depth_spline =
      taper == BodyTaper::knots ? knotted_depths(in.body_depths) : MonotoneCubic();
  for (int i = 1; i <= body_slots; ++i) {
    ProfilePeriod& p = out.periods[static_cast<std::size_t>(converter_built + i - 1)];
    // Runs from 0 at the first body slot to 1 at the last. A single body slot gets t = 1 and so
    // the end depth, which also avoids dividing by zero.
    const double t = body_slots == 1 ? 1.0 : static_cast<double>(i - 1) / (body_slots - 1);
    switch (taper) {
      case BodyTaper::balanced:
        p.slot_depth = balanced_at(p);
        break;
      case BodyTaper::linear:
        p.slot_depth = body_start + (body_end - body_start) * t;
        break;
      case BodyTaper::smooth:
        // Half a cosine wave, which leaves and reaches the ends without a slope: at a quarter of
        // the way it has covered 0.146 of the change, at the middle half of it.
        p.slot_depth =
            body_start + (body_end - body_start) * 0.5 * (1.0 - std::cos(std::numbers::pi * t));
        break;
      case BodyTaper::knots:
        p.slot_depth = depth_spline(t) * wavelength;
        break;
      case BodyTaper::slots:
        p.slot_depth = in.body_depths[static_cast<std::size_t>(i - 1)] * wavelength;
        break;
    }
  }

  // Every slot that a depth option beyond the rules sets keeps the depth range (with
  // a range given, every slot), the option that set it named.
  const bool check_converter = in.depth_range.has_value();
  // A purely balanced body at the design frequency follows the rules alone, so it is tested just
  // when the caller gave a range.
  const bool check_body =
      check_converter || in.balance_frequency_ghz.has_value() || taper != BodyTaper::balanced;
  for (const ProfilePeriod& p : out.periods) {
    const bool converter = p.role == PeriodRole::converter;
    const double depth = p.slot_depth / wavelength;
    // Skips a slot whose part of the horn is not under test, and one whose depth is in range. The
    // first slot that remains ends the build.
    if (!(converter ? check_converter : check_body) || in_range(depth)) continue;
    const std::string makes = "makes the slot of period " + std::to_string(p.period) + " " +
                              figure(depth) + " λ_c deep, outside the depth range " + range_text;
    if (converter && !in.converter_depths.empty()) {
      return ProfileError{F::converter_depths, depth, listed(in.converter_depths), makes};
    }
    // Without a list the converter's depths start from the first depth, so that is the option
    // named even for a later slot.
    if (converter) return faults.plain(F::first_depth, in.first_depth, makes);
    if (taper == BodyTaper::balanced && in.balance_frequency_ghz) {
      return faults.frequency(F::balance_frequency, balance_frequency, makes);
    }
    // Reached with a range given but no balance frequency: no option set the depth, so the range
    // itself is named as too tight.
    if (taper == BodyTaper::balanced) {
      return ProfileError{F::depth_range, depth, range_text,
                          "leaves out the slot of period " + std::to_string(p.period) +
                              ", balanced at " + figure(depth) + " λ_c deep"};
    }
    // Only a default end of the linear and smooth tapers can leave the range.
    const bool start_out = !in.body_start_depth && !in_range(body_start / wavelength);
    return faults.plain(start_out ? F::body_start_depth : F::body_end_depth,
                        (start_out ? body_start : body_end) / wavelength, makes);
  }

  // The stack: a plain slot, or a stepped slot's leg then its shelf, then the ridge.
  out.geometry.unit = in.unit;
  out.geometry.sections.clear();
  // Two sections for each period, one more for each step and one for the input guide: 20 periods
  // with 3 steps need 44.
  out.geometry.sections.reserve(2 * static_cast<std::size_t>(periods) +
                                static_cast<std::size_t>(in.stepped_slots) + 1);
  out.geometry.sections.push_back({a_i, in.input_length});
  for (ProfilePeriod& p : out.periods) {
    const double tip = p.slot_radius;
    // The field changes meaning here from the ridge-side tip to the bottom of the slot, so this
    // loop may run just once and after all depths are final.
    p.slot_radius = tip + p.slot_depth;
    // The leg at full depth comes first, on the throat side, then the shelf at a share of it. A
    // tip of 10 with a depth of 4 and a step depth of 0.5 gives radii 14 and 12; together the two
    // are as wide as the plain slot.
    if (p.period <= in.stepped_slots) {
      p.step_width = shelf_width;
      p.step_radius = tip + in.step_depth * p.slot_depth;
      out.geometry.sections.push_back({p.slot_radius, leg_width});
      out.geometry.sections.push_back({p.step_radius, shelf_width});
    } else {
      out.geometry.sections.push_back({p.slot_radius, p.slot_width});
    }
    out.geometry.sections.push_back({p.ridge_radius, p.ridge_width});
  }

  ProfileOptions& settings = out.settings;
  // Starts from the options as given and fills in the defaults that were used, so that the
  // settings can be passed back to generate_profile.
  settings = in;
  settings.design_frequency_ghz = f_c;
  settings.input_radius = a_i;
  // Left unset for the other shapes, since the checks above would refuse the settings if they held
  // a power or a mix. The linear shape's length is left out for the same reason.
  settings.power = takes_power ? std::optional(power) : std::nullopt;
  settings.mix = takes_power ? std::optional(mix) : std::nullopt;
  settings.length = shape == ProfileShape::linear ? std::nullopt : std::optional(length);
  // The pitch as asked, while the figures hold the pitch as built.
  settings.pitch = pitch_asked;
  settings.wall = wall;
  if (!in.converter_depths.empty()) settings.first_depth = in.converter_depths.front();
  // profile_freedoms reads both ends from the settings when it varies them, so the defaults have
  // to be recorded. Without body slots none were worked out.
  if (body_slots > 0 && (taper == BodyTaper::linear || taper == BodyTaper::smooth)) {
    // A depth that was given is kept as it is rather than divided back from a length, which could
    // change its last digit.
    settings.body_start_depth = in.body_start_depth.value_or(body_start / wavelength);
    settings.body_end_depth = in.body_end_depth.value_or(body_end / wavelength);
  }

  // Filled by position, so the order must match the members of ProfileFigures. The flare angle is
  // given in degrees, and the last two values belong to the aperture radius at the balance
  // wavelength.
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
                 balanced_slot_depth(a_o, balance_wavelength),
                 balanced_slot_depth_fit(a_o, balance_wavelength)};
  // No error means that the whole of out has been filled.
  return std::nullopt;
}

}  // namespace welkap
