/*
 * Turns a start profile and a list of freedoms into a bounded vector of numbers, and turns such a
 * vector back into profile options. profile_freedoms generates the start once, takes its resolved
 * settings as the base, and block by block makes each varied option explicit, adding a parameter
 * and its start value side by side. options_with copies that base and writes a vector into it by
 * each parameter's freedom and index. The two must agree on the indices and on how knots are held
 * as shares. The blocks run in the order of Freedom, and later ones see what earlier ones changed
 * in the base, such as the shape.
 */
#include "profile/freedom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace welkap {

namespace {

// Indexed by Freedom.
constexpr std::array<std::string_view, kFreedomCount> kFreedomNames = {"converter-depths",
                                                                       "balance-frequency",
                                                                       "body-ends",
                                                                       "body-knots",
                                                                       "knots",
                                                                       "slot-ratio",
                                                                       "converter-slot-ratio",
                                                                       "steps",
                                                                       "mix",
                                                                       "power",
                                                                       "input-radius",
                                                                       "pitch",
                                                                       "length",
                                                                       "aperture-radius"};

// The bounds beyond the rules' (see freedom.h).
constexpr double kLeastSlotRatio = 0.7, kMostSlotRatio = 0.9;
constexpr double kLeastConverterSlotRatio = 0.5, kMostConverterSlotRatio = 0.95;
constexpr double kLeastShare = 0.2, kMostShare = 0.8;
constexpr double kLeastPower = 1.0, kMostPower = 4.0;
constexpr double kLeastInputKa = 2.7, kMostInputKa = 3.8;
constexpr double kTe11Margin = 1.05, kTm11Margin = 0.99;
constexpr double kLeastPitchPerWavelength = 1.0 / 16.0;

// The option that leaves nothing of a freedom to vary, and why.
ProfileError nothing_to_vary(ProfileField field, double value, std::string value_text,
                             std::string reason) {
  // The reason reads on from the field's name and value in ProfileError::message, as in "converter
  // slots 0 leave no converter depth to vary", so it starts with a verb.
  return {field, value, std::move(value_text), std::move(reason)};
}

// The body's depths of the start (λ_c) at t = k/(K − 1), read off its slots at
// t_i = (i − 1)/(n − 1) by linear interpolation.
std::vector<double> body_samples(const Profile& start, int knots) {
  // Needs at least one body slot and two knots: without slots depths.size() - 1 wraps around, and
  // a single knot divides by zero. The callers below check for body slots first and ask for 2 or
  // more.
  std::vector<double> depths;
  for (const ProfilePeriod& p : start.periods) {
    if (p.role == PeriodRole::body) depths.push_back(p.slot_depth / start.figures.wavelength);
  }
  std::vector<double> samples(static_cast<std::size_t>(knots));
  const auto n = static_cast<double>(depths.size() - 1);
  for (int k = 0; k < knots; ++k) {
    const double at = n * k / (knots - 1);  // in slots from the first body slot
    // The lower slot is held to n − 1 so that i + 1 stays inside the list. With 5 slots and 4
    // knots the positions are 0, 1.33, 2.67 and 4; the last takes i = 3 and t = 1, which is the
    // last slot's own depth.
    const auto i = static_cast<std::size_t>(std::min(std::floor(at), std::max(n - 1.0, 0.0)));
    const double t = depths.size() == 1 ? 0.0 : at - static_cast<double>(i);
    samples[static_cast<std::size_t>(k)] =
        depths.size() == 1 ? depths[0] : depths[i] + t * (depths[i + 1] - depths[i]);
  }
  return samples;
}

}  // namespace

std::optional<Freedom> parse_freedom(std::string_view name) {
  for (std::size_t i = 0; i < kFreedomNames.size(); ++i) {
    // The index is the enumerator's value, so the table and the enum must keep the same order.
    if (kFreedomNames[i] == name) return static_cast<Freedom>(i);
  }
  return std::nullopt;
}

std::string_view freedom_name(Freedom freedom) {
  return kFreedomNames[static_cast<std::size_t>(freedom)];
}

std::variant<ProfileFreedoms, ProfileError> profile_freedoms(const ProfileOptions& start,
                                                             std::span<const Freedom> vary,
                                                             const FreedomLimits& limits) {
  using F = ProfileField;
  // A start that does not generate has no figures to set bounds from, so its error is handed on as
  // it is.
  auto generated = generate_profile(start);
  if (auto* error = std::get_if<ProfileError>(&generated)) return *std::move(error);
  const Profile& profile = std::get<Profile>(generated);
  const ProfileFigures& f = profile.figures;
  const double wavelength = f.wavelength;
  // Membership is all that counts: the order of the list and repeated entries change nothing in
  // the vector.
  const auto varies = [&vary](Freedom freedom) {
    return std::find(vary.begin(), vary.end(), freedom) != vary.end();
  };

  ProfileFreedoms out;
  ProfileOptions& base = out.base;
  // The settings have the design frequency, input radius and pitch filled in, and the power and
  // mix for the shapes that take them. The dereferences below rely on it, and what is filled in
  // stays fixed while other options vary.
  base = profile.settings;
  const std::string u(unit_name(base.unit));
  // Widening the bounds to the start's value also settles bounds that cross: a lower of 0.8 and an
  // upper of 0.75 around a value of 0.77 both become 0.77.
  const auto add = [&](Freedom freedom, int index, std::string name, std::string key, double lower,
                       double upper, double value) {
    out.parameters.push_back({freedom, index, std::move(name), std::move(key),
                              std::min(lower, value), std::max(upper, value)});
    out.start.push_back(value);
  };
  const double least_width = base.min_width;
  const double pitch = f.pitch;
  const int body_slots = std::max(0, f.periods - base.converter_slots);
  // Where the start sets no converter slot ratio the converter follows the body's. The base keeps
  // it unset unless it is varied itself, so a varied slot ratio then moves both.
  const double converter_ratio = base.converter_slot_ratio.value_or(base.slot_ratio);

  if (varies(Freedom::converter_depths)) {
    if (base.converter_slots < 1) {
      return nothing_to_vary(F::converter_slots, 0.0, "0", "leave no converter depth to vary");
    }
    std::vector<double> depths;
    for (int j = 1; j <= base.converter_slots; ++j) {
      const auto k = static_cast<std::size_t>(j - 1);
      // A horn with fewer periods than converter slots has no built depth for the rest, yet the
      // generator wants one depth per converter slot. With 5 slots and 3 periods, slots 4 and 5
      // take the listed depth or else the first depth.
      depths.push_back(j <= f.periods                   ? profile.periods[k].slot_depth / wavelength
                       : !base.converter_depths.empty() ? base.converter_depths[k]
                                                        : base.first_depth);
    }
    base.converter_depths = depths;
    base.first_depth = depths.front();
    for (int j = 1; j <= base.converter_slots; ++j) {
      add(Freedom::converter_depths, j, "converter depth " + std::to_string(j),
          "converter_depth_" + std::to_string(j) + "_wavelengths", limits.depth[0], limits.depth[1],
          depths[static_cast<std::size_t>(j - 1)]);
    }
  }

  if (varies(Freedom::balance_frequency)) {
    // The design frequency is where the generator balances when no balance frequency is given, so
    // the start's depths are unchanged.
    const double balance = base.balance_frequency_ghz.value_or(*base.design_frequency_ghz);
    base.balance_frequency_ghz = balance;
    add(Freedom::balance_frequency, 0, "balance frequency", "balance_frequency_ghz",
        base.band_min_ghz, base.band_max_ghz, balance);
  }

  // Ends and knots are two descriptions of the same depths and the base holds one body taper, so
  // asking for both is refused.
  const bool ends = varies(Freedom::body_ends), knotted = varies(Freedom::body_knots);
  if (ends || knotted) {
    const std::string taper(body_taper_name(base.body_taper));
    if (ends && knotted) {
      return nothing_to_vary(F::body_taper, 0.0, taper,
                             "cannot vary both by its ends and by its knots");
    }
    // body_samples cannot work without a body slot, so this check has to come before both blocks
    // below.
    if (body_slots < 1) {
      return nothing_to_vary(F::converter_slots, base.converter_slots,
                             std::to_string(base.converter_slots),
                             "take every period, leaving no body slot to vary");
    }
    if (ends && (base.body_taper == BodyTaper::knots || base.body_taper == BodyTaper::slots)) {
      return nothing_to_vary(F::body_taper, 0.0, taper,
                             "has no ends to vary (the linear and smooth tapers have)");
    }
  }
  if (ends) {
    // A balanced body has no end depths, so they are read off its first and last slots. The slots
    // between then lie on a straight line, which may differ a little from the start's own depths.
    if (base.body_taper == BodyTaper::balanced) {
      const std::vector<double> samples = body_samples(profile, 2);
      base.body_taper = BodyTaper::linear;
      base.body_start_depth = samples.front();
      base.body_end_depth = samples.back();
    }
    // Both ends are set here: by the block above for a balanced start, or by the generator's
    // settings for a linear or smooth one that has body slots.
    add(Freedom::body_ends, 1, "body start depth", "body_start_depth_wavelengths", limits.depth[0],
        limits.depth[1], *base.body_start_depth);
    add(Freedom::body_ends, 2, "body end depth", "body_end_depth_wavelengths", limits.depth[0],
        limits.depth[1], *base.body_end_depth);
  }
  if (knotted) {
    // A start that already has knots keeps its own number of them; limits.body_knots serves the
    // other tapers.
    if (base.body_taper != BodyTaper::knots) {
      base.body_depths = body_samples(profile, std::max(2, limits.body_knots));
      base.body_taper = BodyTaper::knots;
      // The generator rejects end depths with the knots taper, so any left from a linear or smooth
      // start must go.
      base.body_start_depth.reset();
      base.body_end_depth.reset();
    }
    for (std::size_t k = 0; k < base.body_depths.size(); ++k) {
      const std::string index = std::to_string(k + 1);
      add(Freedom::body_knots, static_cast<int>(k + 1), "body depth " + index,
          "body_depth_" + index + "_wavelengths", limits.depth[0], limits.depth[1],
          base.body_depths[k]);
    }
  }

  if (varies(Freedom::knots)) {
    if (base.shape != ProfileShape::spline) {
      // The closed form's own profile at K evenly spaced knots.
      const double a_i = f.input_radius, a_o = base.aperture_radius;
      // The spline shape needs at least one knot. Three knots lie at s = 0.25, 0.5 and 0.75, the
      // ends being fixed by the two radii.
      const int count = std::max(1, limits.knots);
      base.knots.clear();
      double fraction = 0.0;
      for (int k = 1; k <= count; ++k) {
        const double s = static_cast<double>(k) / (count + 1);
        const double a = profile_radius(base.shape, s, a_i, a_o, base.power.value_or(kDefaultPower),
                                        base.mix.value_or(kDefaultMix));
        // The previous fraction as lower limit keeps rounding from making a knot fall below the
        // one before, which the generator would refuse. It has already checked a_i < a_o, so the
        // divisor is above zero.
        fraction = std::clamp((a - a_i) / (a_o - a_i), fraction, 1.0);
        base.knots.push_back({s, fraction});
      }
      // From here on the base is a spline: the mix and power block below refuses it, and a linear
      // start may now have its length varied.
      base.shape = ProfileShape::spline;
      base.power.reset();
      base.mix.reset();
    }
    double before = 0.0;
    for (std::size_t k = 0; k < base.knots.size(); ++k) {
      const double fraction = base.knots[k].fraction;
      // The inverse of the sum in options_with: fractions 0.2, 0.5 and 0.9 become shares 0.2,
      // 0.3/0.8 = 0.375 and 0.4/0.5 = 0.8. Once a knot reaches 1 nothing is left to share, so the
      // later shares start at 0.
      const double share = before < 1.0 ? (fraction - before) / (1.0 - before) : 0.0;
      const std::string index = std::to_string(k + 1);
      add(Freedom::knots, static_cast<int>(k + 1), "knot " + index + " share",
          "knot_" + index + "_share", 0.0, 1.0, std::clamp(share, 0.0, 1.0));
      before = fraction;
    }
  }

  if (varies(Freedom::slot_ratio)) {
    // The slot needs ratio · pitch and the ridge (1 − ratio) · pitch of at least the minimum
    // width. A width of 0.5 at a pitch of 2 allows 0.25 to 0.75, which leaves 0.7 to 0.75 here.
    add(Freedom::slot_ratio, 0, "slot ratio", "slot_ratio",
        std::max(kLeastSlotRatio, least_width / pitch),
        std::min(kMostSlotRatio, 1.0 - least_width / pitch), base.slot_ratio);
  }
  const double shelf_share = base.stepped_slots > 0 ? base.step_width : 0.5;
  if (varies(Freedom::converter_slot_ratio)) {
    if (base.converter_slots < 1) {
      return nothing_to_vary(F::converter_slots, 0.0, "0", "leave no converter slot ratio to vary");
    }
    base.converter_slot_ratio = converter_ratio;
    // With steps the narrower of shelf and leg is what meets the minimum width first; a step width
    // of 0.4 makes that 0.4 of the slot.
    const double narrowest_share =
        base.stepped_slots > 0 ? std::min(shelf_share, 1.0 - shelf_share) : 1.0;
    add(Freedom::converter_slot_ratio, 0, "converter slot ratio", "converter_slot_ratio",
        std::max(kLeastConverterSlotRatio, least_width / (narrowest_share * pitch)),
        std::min(kMostConverterSlotRatio, 1.0 - least_width / pitch), converter_ratio);
  }
  if (varies(Freedom::steps)) {
    if (base.stepped_slots < 1) {
      return nothing_to_vary(F::stepped_slots, 0.0, "0", "leave no step to vary");
    }
    // The least share of the converter slot that is still the minimum width; it bounds the shelf
    // from below and, through 1 − narrowest, the leg.
    const double narrowest = least_width / (converter_ratio * pitch);
    add(Freedom::steps, 1, "step width", "step_width", std::max(kLeastShare, narrowest),
        std::min(kMostShare, 1.0 - narrowest), base.step_width);
    add(Freedom::steps, 2, "step depth", "step_depth", kLeastShare, kMostShare, base.step_depth);
  }

  for (const Freedom freedom : {Freedom::mix, Freedom::power}) {
    if (!varies(freedom)) continue;
    // Looks at the base's shape, not the start's, so a sine start whose knots vary has no mix or
    // power left.
    if (!shape_takes_power(base.shape)) {
      return nothing_to_vary(F::shape, 0.0, std::string(profile_shape_name(base.shape)),
                             "takes no mix or power to vary (sine, tangent and polynomial do)");
    }
    if (freedom == Freedom::mix) add(freedom, 0, "mix", "mix", 0.0, 1.0, *base.mix);
    if (freedom == Freedom::power) {
      add(freedom, 0, "power", "power", kLeastPower, kMostPower, *base.power);
    }
  }

  const double k_c = f.wavenumber;
  const double k_min = 2.0 * std::numbers::pi / wavelength_in(base.unit, base.band_min_ghz);
  const double k_max = 2.0 * std::numbers::pi / wavelength_in(base.unit, base.band_max_ghz);
  if (varies(Freedom::input_radius)) {
    const double lower = std::max(kLeastInputKa / k_c, kTe11Margin * kTe11Cutoff / k_min);
    // The midpoint of the two radii is also the least aperture radius below, so the two ranges can
    // meet there but not cross when both vary.
    const double upper = std::min({kMostInputKa / k_c, kTm11Margin * kTm11Cutoff / k_max,
                                   0.5 * (f.input_radius + base.aperture_radius)});
    add(Freedom::input_radius, 0, "input radius", "input_radius_" + u, lower, upper,
        f.input_radius);
  }
  if (varies(Freedom::pitch)) {
    // Finds the narrowest part as a share of the pitch, over slot, ridge and, where present, the
    // converter's slot, ridge, shelf and leg. A slot ratio of 0.8 gives 0.2, so a minimum width of
    // 0.5 needs a pitch of 2.5.
    double narrowest = std::min(base.slot_ratio, 1.0 - base.slot_ratio);
    if (base.converter_slots > 0) {
      narrowest = std::min({narrowest, converter_ratio, 1.0 - converter_ratio});
    }
    if (base.stepped_slots > 0) {
      narrowest = std::min(narrowest, converter_ratio * std::min(shelf_share, 1.0 - shelf_share));
    }
    const double shortest_wavelength = wavelength_in(base.unit, base.band_max_ghz);
    add(Freedom::pitch, 0, "pitch", "pitch_" + u,
        std::max(kLeastPitchPerWavelength * wavelength, least_width / narrowest),
        shortest_wavelength / 3.0, *base.pitch);
  }
  if (varies(Freedom::length)) {
    if (base.shape == ProfileShape::linear) {
      return nothing_to_vary(F::shape, 0.0, "linear",
                             "makes its length from the flare angle: no length to vary (the "
                             "other shapes take one)");
    }
    // A spline made from a linear start has no length yet; this pins the one it was built with.
    base.length = f.length;
    double upper = (1.0 + limits.length_share) * f.length;
    // max_length is for the whole stack, so the input guide's length comes off first.
    if (limits.max_length) upper = std::min(upper, *limits.max_length - base.input_length);
    add(Freedom::length, 0, "length", "length_" + u, (1.0 - limits.length_share) * f.length, upper,
        f.length);
  }
  if (varies(Freedom::aperture_radius)) {
    const double a_o = base.aperture_radius;
    // The factor 0.999 keeps the radius below the slant length, as the generator demands.
    add(Freedom::aperture_radius, 0, "aperture radius", "aperture_radius_" + u,
        std::max((1.0 - limits.aperture_share) * a_o, 0.5 * (f.input_radius + a_o)),
        std::min((1.0 + limits.aperture_share) * a_o, 0.999 * base.slant_length), a_o);
  }
  return out;
}

ProfileOptions options_with(const ProfileFreedoms& freedoms, std::span<const double> values) {
  // Works on a copy, so one ProfileFreedoms can serve any number of vectors. The values are not
  // checked here; generate_profile judges the result.
  ProfileOptions o = freedoms.base;
  double fraction = 0.0;  // the knots' shares, in order, of what the knots before leave
  // A vector shorter than the parameters leaves the remaining options at the base's values, and
  // surplus values are ignored.
  for (std::size_t i = 0; i < freedoms.parameters.size() && i < values.size(); ++i) {
    const ProfileParameter& p = freedoms.parameters[i];
    const double v = values[i];
    const auto k = static_cast<std::size_t>(std::max(p.index - 1, 0));
    switch (p.freedom) {
      case Freedom::converter_depths:
        o.converter_depths[k] = v;
        // Keeps the first depth equal to the first converter depth, as profile_freedoms set it and
        // as the generator's settings report it.
        if (k == 0) o.first_depth = v;
        break;
      case Freedom::balance_frequency:
        o.balance_frequency_ghz = v;
        break;
      case Freedom::body_ends:
        (p.index == 1 ? o.body_start_depth : o.body_end_depth) = v;
        break;
      case Freedom::body_knots:
        o.body_depths[k] = v;
        break;
      case Freedom::knots:
        // Each share takes its part of what is left up to 1, so the knots' parameters must come in
        // rising order: shares 0.2, 0.375 and 0.8 give 0.2, 0.5 and 0.9. The knots' positions s
        // stay as in the base.
        fraction += v * (1.0 - fraction);
        o.knots[k].fraction = std::min(fraction, 1.0);
        break;
      case Freedom::slot_ratio:
        o.slot_ratio = v;
        break;
      case Freedom::converter_slot_ratio:
        o.converter_slot_ratio = v;
        break;
      case Freedom::steps:
        (p.index == 1 ? o.step_width : o.step_depth) = v;
        break;
      case Freedom::mix:
        o.mix = v;
        break;
      case Freedom::power:
        o.power = v;
        break;
      case Freedom::input_radius:
        o.input_radius = v;
        break;
      case Freedom::pitch:
        o.pitch = v;
        break;
      case Freedom::length:
        o.length = v;
        break;
      case Freedom::aperture_radius:
        o.aperture_radius = v;
        break;
    }
  }
  return o;
}

}  // namespace welkap
