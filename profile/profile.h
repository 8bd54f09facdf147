// The corrugation profile of a conical corrugated horn, from a sized horn (aperture
// radius, slant length) and its band to what a workshop machines: one row per slot
// and ridge period, the section stack, the derived figures and the warnings; bad
// options give an error value naming the option's field and value.
//
// The rules (band f_min..f_max, λ_c = c/f_c, k_c = 2π/λ_c, c = 29.9792458 cm·GHz):
//   f_c = √(f_min f_max); k_c a_i = 3; α = asin(a_o/R); L = (a_o − a_i)/tan α;
//   p = λ_c/8, N = round(L/p) (halves away from zero), p' = L/N; δ = 0.8.
//   The input guide (a_i, input length, 0 by default) comes first. Period j (1..N)
//   starts at z_j = (j − 1) p' from the throat: a slot of width w = δ p', then a ridge
//   of width t = p' − w and radius a(j p') (exactly a_o for j = N). The slot's bottom
//   radius is a_j + d_j, with a_j = a(z_j + w/2) the ridge-tip radius at the slot's
//   centre, which is also the radius its balanced depth is taken at: d_bal(a_j), the
//   smallest d > 0 with J1′(k_c a)Y1(k_c b) − Y1′(k_c a)J1(k_c b) = 0, b = a + d.
//   The first N_MC = 5 slots are the TE11-to-HE11 mode converter, tapering from σλ_c
//   (σ = 0.5): d_j = σλ_c − ((j − 1)/N_MC)(σλ_c − d_bal(a_j)); then d_j = d_bal(a_j).
//   Depths given slot by slot (an optimiser's) replace that taper.
// Beyond the rules, each an option whose default keeps them: the balanced depth at
// a frequency f_b of its own (k_b in place of k_c, the converter tapering to it);
// the body's depths tapered, given at knots or slot by slot instead; the ridge
// tips a monotone cubic through knots; the converter's own slot ratio; its first
// slots stepped (L-shaped); and a range of depths every slot must keep.
// Choices of our own: ρ = 2 and A = 1 for the shapes that take a power and a mix, no
// minimum width (0), a drawing wall of λ_c/10, at most 100000 periods.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/sections.h"
#include "horn/figures.h"

namespace welkap {

// Ridge-tip profiles a(z), s = z/L ∈ [0, 1], Δ = a_o − a_i:
//   linear       a_i + Δ s
//   sine         a_i + Δ [(1 − A) s + A sin^ρ(πs/2)]
//   tangent      a_i + Δ [(1 − A) s + A tan^ρ(πs/4)]
//   polynomial   a_i + Δ [(1 − A) s + A s^ρ]
//   exponential  a_i (a_o/a_i)^s
//   gaussian     a_i √(1 + s² ((a_o/a_i)² − 1))
//   spline       a_i + Δ P(s), P the monotone cubic through (0, 0), the knots
//                (s_k, F_k) and (1, 1): it passes through every knot and never
//                decreases where the knots do not
enum class ProfileShape : std::uint8_t {
  linear,
  sine,
  tangent,
  polynomial,
  exponential,
  gaussian,
  spline
};
inline constexpr int kProfileShapeCount = 7;

// "linear", "sine", ... as the front ends spell them.
std::optional<ProfileShape> parse_profile_shape(std::string_view name);
std::string_view profile_shape_name(ProfileShape shape);
// Whether the shape takes the power ρ and the mix A (sine, tangent, polynomial).
bool shape_takes_power(ProfileShape shape);

// A knot of the spline: at s = z/L (0 < s < 1), the share F of the widening
// a_o − a_i reached there (0 <= F <= 1).
struct ProfileKnot {
  double s;
  double fraction;
  bool operator==(const ProfileKnot&) const = default;
};

// The monotone piecewise cubic through (x_k, y_k), x strictly increasing (PCHIP,
// Fritsch and Carlson): on each interval the Hermite cubic of the knots' values and
// slopes, the slope at an inner knot the weighted harmonic mean of the secants
// beside it, (w1 + w2)/(w1/δ_{k−1} + w2/δ_k) with w1 = 2h_k + h_{k−1} and
// w2 = h_k + 2h_{k−1}, or 0 where the secants differ in sign or one is 0; at an end
// the three-point slope, 0 where its sign is not the first secant's, at most 3
// times that secant where the secants change sign. Those slopes keep the cubic
// monotone wherever the data are, and between the values of its knots; it passes
// through every knot exactly. Two knots give the line.
class MonotoneCubic {
 public:
  MonotoneCubic() = default;
  MonotoneCubic(std::vector<double> x, std::vector<double> y);
  double operator()(double x) const;  // x within [x_0, x_last]
  const std::vector<double>& slopes() const { return slopes_; }

 private:
  std::vector<double> x_, y_, slopes_;
};

// The spline's cubic of the knots: through (0, 0), each (s_k, F_k) and (1, 1).
MonotoneCubic spline_of(std::span<const ProfileKnot> knots);

// a at s for the shape (ρ and A are read only by the shapes that take them, the
// knots only by the spline): a_i exactly at s = 0, a_o exactly at s = 1.
double profile_radius(ProfileShape shape, double s, double input_radius, double aperture_radius,
                      double power, double mix, std::span<const ProfileKnot> knots = {});

// Slot depths of a corrugated wall of ridge-tip radius a at wavelength λ (a and λ
// positive and finite, in one unit; the depth in that unit):
//   balanced      the smallest d > 0 with J1′(ka)Y1(kb) − Y1′(ka)J1(kb) = 0, b = a + d:
//                 an infinite surface reactance, the balanced HE11 (about λ/4);
//   fit           (λ/4) exp(1/(2.114 (ka)^1.134)), within 0.2 % of it for 1.5 <= ka <= 40;
//   smooth wall   the smallest d > 0 with J1(ka)Y1(kb) − Y1(ka)J1(kb) = 0: zero
//                 reactance, the wall looks smooth (about λ/2).
double balanced_slot_depth(double ridge_radius, double wavelength);
double balanced_slot_depth_fit(double ridge_radius, double wavelength);
double smooth_wall_slot_depth(double ridge_radius, double wavelength);

inline constexpr double kDefaultInputKa = 3.0;
inline constexpr double kDefaultPower = 2.0;
inline constexpr double kDefaultMix = 1.0;
inline constexpr double kDefaultPitchPerWavelength = 1.0 / 8.0;
inline constexpr double kDefaultSlotRatio = 0.8;
inline constexpr int kDefaultConverterSlots = 5;
inline constexpr double kDefaultFirstDepth = 0.5;  // in λ_c
// Converter depths (λ_c) beyond one wavelength are refused: past half a wavelength
// a slot's reactance repeats, so no deeper slot is meant. Outside 0.2 to 0.6 (a
// capacitive wall below, past the smooth-wall depth above) they are warned.
inline constexpr double kDeepestConverterDepth = 1.0;
inline constexpr std::array<double, 2> kUsualConverterDepths = {0.2, 0.6};
// A horn whose aperture radius is under 1.5 times its input radius, or whose
// periods are fewer than its converter slots (none at the balanced depth), is in
// effect an open waveguide.
inline constexpr double kLeastWidening = 1.5;
inline constexpr double kDefaultWallPerWavelength = 0.1;
inline constexpr int kMostPeriods = 100000;
// The range of slot depths (λ_c) that a slot set by one of the depth options
// beyond the rules must keep: a quarter wavelength deep is the balanced slot,
// shallower than an eighth the wall is strongly capacitive, deeper than 0.6 past
// the smooth-wall depth. Given, it bounds every slot.
inline constexpr std::array<double, 2> kDefaultDepthRange = {0.125, 0.6};
inline constexpr int kMostKnots = 100;
// A stepped slot: the share of its width cut only to the shelf, and the shelf's
// depth over the slot's.
inline constexpr double kDefaultStepWidth = 0.5;
inline constexpr double kDefaultStepDepth = 0.5;

// TE11 alone propagates in the input guide (azimuthal order 1) for x'11 < k a_i < x11.
inline constexpr double kTe11Cutoff = 1.8411837813406593;  // first zero of J1′
inline constexpr double kTm11Cutoff = 3.8317059702075123;  // first zero of J1

// The depths of the body's slots (after the converter), in λ_c, slot i of
// n = N − N_MC at t_i = (i − 1)/(n − 1) (t = 1 for a body of one slot):
//   balanced  d_bal(a_j) at k_b, slot by slot (the rules);
//   linear    d_s + (d_e − d_s) t, from the start depth d_s (default the converter's
//             last depth, or the balanced one without a converter) to the end depth
//             d_e (default the balanced depth of the last slot);
//   smooth    d_s + (d_e − d_s)(1 − cos πt)/2, level at both ends;
//   knots     the monotone cubic through K >= 2 depths at t = 0, 1/(K − 1), ..., 1;
//   slots     one depth per body slot.
enum class BodyTaper : std::uint8_t { balanced, linear, smooth, knots, slots };
inline constexpr int kBodyTaperCount = 5;
std::optional<BodyTaper> parse_body_taper(std::string_view name);
std::string_view body_taper_name(BodyTaper taper);

// The options, lengths in `unit`, frequencies in GHz. An empty optional takes the
// default of the rules above; band, aperture and slant have none.
struct ProfileOptions {
  double band_min_ghz = 0.0;
  double band_max_ghz = 0.0;
  double aperture_radius = 0.0;  // a_o
  double slant_length = 0.0;     // R
  Unit unit = Unit::cm;
  std::optional<double> design_frequency_ghz;  // f_c
  std::optional<double> input_radius;          // a_i
  ProfileShape shape = ProfileShape::linear;
  std::optional<double> power;                   // ρ > 0; sine, tangent, polynomial only
  std::optional<double> mix;                     // A in [0, 1]; sine, tangent, polynomial only
  std::optional<double> length;                  // L; the non-linear shapes only
  std::optional<double> pitch;                   // p
  double slot_ratio = kDefaultSlotRatio;         // δ, 0.5 to 0.95
  int converter_slots = kDefaultConverterSlots;  // N_MC >= 0
  double first_depth = kDefaultFirstDepth;       // σ > 0, in λ_c
  // When not empty, the depth of each converter slot in λ_c (converter_slots of
  // them, each > 0) instead of the taper from first_depth.
  std::vector<double> converter_depths;
  double input_length = 0.0;   // >= 0
  double min_width = 0.0;      // >= 0, slots and ridges
  std::optional<double> wall;  // > 0, for the drawing
  // Beyond the rules (the defaults keep them):
  std::optional<double> balance_frequency_ghz;  // f_b of the balanced depth (default f_c)
  BodyTaper body_taper = BodyTaper::balanced;
  std::optional<double> body_start_depth;      // d_s in λ_c; linear and smooth only
  std::optional<double> body_end_depth;        // d_e in λ_c; linear and smooth only
  std::vector<double> body_depths;             // in λ_c; knots and slots only
  std::vector<ProfileKnot> knots;              // the spline's, 1 to kMostKnots; spline only
  std::optional<double> converter_slot_ratio;  // δ of the converter's periods (default δ)
  // The first stepped_slots converter slots are stepped: the first 1 − step_width
  // of the slot's width cut to its depth d (the leg), the rest (the shelf, towards
  // the aperture) to step_depth·d; both shares strictly between 0 and 1.
  int stepped_slots = 0;
  double step_width = kDefaultStepWidth;
  double step_depth = kDefaultStepDepth;
  std::optional<std::array<double, 2>> depth_range;  // in λ_c, least then most
};

// The option a fault or a value belongs to.
enum class ProfileField : std::uint8_t {
  band,
  design_frequency,
  aperture_radius,
  slant_length,
  input_radius,
  shape,
  power,
  mix,
  length,
  pitch,
  slot_ratio,
  converter_slots,
  first_depth,
  input_length,
  min_width,
  wall,
  converter_depths,
  balance_frequency,
  body_taper,
  body_start_depth,
  body_end_depth,
  body_depths,
  knots,
  converter_slot_ratio,
  stepped_slots,
  step_width,
  step_depth,
  depth_range,
};
inline constexpr int kProfileFieldCount = 28;
// "band", "design frequency", "aperture radius", ... for messages.
std::string_view profile_field_name(ProfileField field);

struct ProfileError {
  ProfileField field;
  double value;            // the value at fault (the band: its lower end; the shape: the period)
  std::string value_text;  // as given, with its unit: "1.5 cm", "12.2 to 8.2 GHz", "sine"
  std::string reason;      // why: "must be below half the shortest wavelength, ..."
  // "pitch 1.5 cm must be below ...": the field, the value and the reason.
  std::string message() const;
};

enum class PeriodRole : std::uint8_t { converter, body };
std::string_view period_role_name(PeriodRole role);  // "converter", "body"

// One period: a slot then a ridge; z from the throat (the end of the input guide)
// to the slot's first face; lengths in the profile's unit. A stepped slot's last
// step_width of its width is the shelf, cut to step_radius (both 0 for a plain slot).
struct ProfilePeriod {
  int period;  // 1..N
  double z;
  double slot_width;
  double ridge_width;
  double ridge_radius;
  double slot_depth;   // d_j, from the ridge-tip profile at the slot's centre
  double slot_radius;  // a_j + d_j
  PeriodRole role;
  double step_width = 0.0;
  double step_radius = 0.0;
};

struct ProfileFigures {
  double wavelength;                   // λ_c
  double wavenumber;                   // k_c = 2π/λ_c
  double input_radius;                 // a_i
  double flare_angle_deg;              // α = asin(a_o/R)
  double linear_length;                // (a_o − a_i)/tan α
  double length;                       // L
  double pitch;                        // p' = L/N, the pitch built
  int periods;                         // N
  double slot_width;                   // δ p'
  double ridge_width;                  // p' − δ p'
  double ka_input_low;                 // k a_i at f_min
  double ka_input_high;                // k a_i at f_max
  double balanced_depth_aperture;      // d_bal(a_o) at k_b, the exact root
  double balanced_depth_fit_aperture;  // the fit at a_o
};

struct Profile {
  ProfileOptions settings;  // the options as used: every default filled in, except
                            // power, mix and length where the shape takes none, the
                            // body's start and end depths where its taper takes none,
                            // and the balance frequency, converter slot ratio and
                            // depth range unless given; with converter depths given,
                            // first_depth is the first of them
  ProfileFigures figures;
  std::vector<ProfilePeriod> periods;
  Geometry geometry;  // input guide (a_i, input length, even 0), then slot, ridge per period
  std::vector<std::string> warnings;
};

std::variant<Profile, ProfileError> generate_profile(const ProfileOptions& options);

// The warning of a horn that is in effect an open waveguide, not a corrugated
// horn (see kLeastWidening), with what would help, the horn named by subject
// ("the horn"); nothing for one that is not.
std::optional<std::string> open_waveguide_warning(double aperture_radius, double input_radius,
                                                  int periods, int converter_slots,
                                                  std::string_view subject);

// The same for the horn of aperture radius a_o and slant length R that a sizing
// hands on, profiled by the rules' defaults for the one frequency it is sized at
// (a horn too short for a period among them); nothing when it is a corrugated
// horn, or no cone.
std::optional<std::string> open_waveguide_when_profiled(double aperture_radius, double slant_length,
                                                        double frequency_ghz, Unit unit);

// The same into `profile`, reusing its storage (for optimisers that call it often);
// `profile` holds the result when nothing is returned.
std::optional<ProfileError> generate_profile(const ProfileOptions& options, Profile& profile);

}  // namespace welkap
