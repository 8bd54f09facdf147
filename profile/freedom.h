// The freedoms of a corrugation profile as a vector of numbers for an optimiser:
// which of the profile's options vary, each a parameter with its name, json key and
// machinable bounds, read from a start and written back into the options that
// generate_profile takes. The spline's knots are held as shares of what is left
// (F_k = F_{k−1} + u_k (1 − F_{k−1}), u_k in [0, 1]), so that no point of the box
// makes a profile that narrows; the body's depths as knots, so that their count does
// not hang on the pitch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/profile.h"

namespace welkap {

// What may vary, in the order of the vector, as the front ends spell it:
//   converter-depths      each converter slot's depth, λ_c
//   balance-frequency     f_b of the balanced depth, GHz
//   body-ends             the body taper's start and end depths, λ_c (a linear taper
//                         unless the start's is smooth)
//   body-knots            the body's depths at K evenly spaced points, λ_c
//   knots                 the spline's knots as shares (a closed-form start becomes
//                         the spline through K knots of its own profile)
//   slot-ratio, converter-slot-ratio
//   steps                 the stepped slots' width and depth shares
//   mix, power            sine, tangent and polynomial shapes
//   input-radius, pitch
//   length                of the non-linear shapes (the spline among them)
//   aperture-radius
enum class Freedom : std::uint8_t {
  converter_depths,
  balance_frequency,
  body_ends,
  body_knots,
  knots,
  slot_ratio,
  converter_slot_ratio,
  steps,
  mix,
  power,
  input_radius,
  pitch,
  length,
  aperture_radius,
};
inline constexpr int kFreedomCount = 14;
std::optional<Freedom> parse_freedom(std::string_view name);
std::string_view freedom_name(Freedom freedom);

// The bounds beyond the rules':
//   depths            within `depth` (λ_c);
//   balance frequency within the band;
//   slot ratio        0.7 to 0.9, converter slot ratio 0.5 to 0.95, steps 0.2 to 0.8,
//                     each leaving slot, ridge, leg and shelf at least the minimum
//                     width at the start's pitch;
//   mix 0 to 1, power 1 to 4;
//   input radius      k_c a_i from 2.7 to 3.8 and TE11 alone over the band (k a_i from
//                     1.05 x'11 at f_min to 0.99 x11 at f_max);
//   pitch             λ_c/16 to λ_min/3, slots and ridges no narrower than the
//                     minimum width;
//   length, aperture  within the shares given of the start's, the length with its
//                     input guide no longer than max_length, the aperture radius
//                     below the slant length.
// A bound the start lies outside is widened to it. The bounds are of one freedom at
// the start's others: where pitch, slot ratios and steps vary together, a corner of
// the box may break the minimum width, and the generator says so.
struct FreedomLimits {
  std::array<double, 2> depth = kDefaultDepthRange;
  int knots = 3;       // the spline's knots made from a closed-form start
  int body_knots = 4;  // the body's knots made from a start without
  double aperture_share = 0.1;
  double length_share = 0.1;
  std::optional<double> max_length;  // of the whole stack, in the profile's unit
};

struct ProfileParameter {
  Freedom freedom;
  int index;         // 1.. within its freedom (converter slot, knot, end), else 0
  std::string name;  // "converter depth 2", "knot 1 share", "pitch", ...
  std::string key;   // json: "converter_depth_2_wavelengths", "pitch_in", ...
  double lower, upper;
};

// The start's options as used with each varied option made explicit (the base the
// vector writes into), the parameters in the order of Freedom, and the start's
// values.
struct ProfileFreedoms {
  ProfileOptions base;
  std::vector<ProfileParameter> parameters;
  std::vector<double> start;
};

// The freedoms of the start to vary, or the error naming the option that keeps one
// from varying (no converter for its depths, no stepped slots for the steps, a
// shape that takes no power, ...).
std::variant<ProfileFreedoms, ProfileError> profile_freedoms(const ProfileOptions& start,
                                                             std::span<const Freedom> vary,
                                                             const FreedomLimits& limits = {});

// The options of a vector, one value per parameter.
ProfileOptions options_with(const ProfileFreedoms& freedoms, std::span<const double> values);

}  // namespace welkap
