// The freedoms beyond the rules: the balanced depth at a frequency of its own
// against an independent root, the body's depths through knots, the stepped slots,
// the depth range and the errors and warnings of each option; and the parameter
// vector an optimiser varies, every point of whose box makes a profile.
#include "profile/freedom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "profile/tests/independent_depth.h"

namespace welkap {
namespace {

// The tests below start from this horn and change what they need. Its design frequency is the
// geometric mean √(8.2·12.2) = 10.002 GHz, so λ_c = 1.180 in, and it comes out with 36 periods, 5
// of them the converter's. The slot indices, counts and message texts further down are worked from
// these numbers, so a change here moves them.
ProfileOptions worked_horn() {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927;
  options.slant_length = 7.259;
  options.unit = Unit::in;
  return options;
}

Profile generated(const ProfileOptions& options) {
  auto result = generate_profile(options);
  if (auto* error = std::get_if<ProfileError>(&result)) {
    ADD_FAILURE() << error->message();
    return {};
  }
  return std::get<Profile>(std::move(result));
}

// The radius at which the slot opens, got back from its bottom radius and its depth. The balanced
// depth depends on this radius and the wavelength, so it is the one to put into k·a.
double tip_of(const ProfilePeriod& p) {
  return p.slot_radius - p.slot_depth;
}

// Each body slot balanced at k_b: the smallest root of J1′(k_b a)Y1(k_b b) −
// Y1′(k_b a)J1(k_b b) = 0 found by the test's own scan and bisection in long double,
// and within 0.2 % of the curve fit at k_b; the converter tapers to that depth, the
// aperture's figure is at k_b, and f_b = f_c is the rules' horn to the last bit.
TEST(BalanceFrequency, BodySlotsAreBalancedAtIt) {
  for (const double f_b : {8.2, 9.1, 11.7, 12.2}) {
    ProfileOptions options = worked_horn();
    options.balance_frequency_ghz = f_b;
    const Profile profile = generated(options);
    const double lambda_b = 29.9792458 / f_b / 2.54;
    const double k_b = 2.0 * std::numbers::pi / lambda_b;
    for (const ProfilePeriod& p : profile.periods) {
      // Converter slots are on their way from the first depth to the balanced one, so the balance
      // condition does not hold for them; the last of them is checked after the loop.
      if (p.role != PeriodRole::body) continue;
      // The helper answers in wavelengths at the ka it is given. With k_b in the argument the
      // result is in units of λ_b, so it is scaled by lambda_b and not by the design wavelength.
      const double exact = welkap_test::balanced_depth_per_wavelength(k_b * tip_of(p)) * lambda_b;
      EXPECT_NEAR(p.slot_depth, exact, 1e-12 * exact) << f_b << " GHz, period " << p.period;
      EXPECT_NEAR(p.slot_depth, balanced_slot_depth_fit(tip_of(p), lambda_b), 2e-3 * exact)
          << f_b << " GHz, period " << p.period;
    }
    // The converter's last slot is one N_MC-th of the way short of d_bal(a_5) at k_b.
    const double sigma_lambda = 0.5 * profile.figures.wavelength;
    // Index 4 is period 5, the last of the five converter slots. The taper at slot j has gone (j −
    // 1)/5 of the way from 0.5 λ_c, which is 0.8 at j = 5. The 0.5 is in design wavelengths, while
    // the balanced end is found at λ_b.
    const ProfilePeriod& last = profile.periods[4];
    EXPECT_NEAR(last.slot_depth,
                sigma_lambda - 0.8 * (sigma_lambda - balanced_slot_depth(tip_of(last), lambda_b)),
                1e-14);
    EXPECT_NEAR(profile.figures.balanced_depth_aperture,
                welkap_test::balanced_depth_per_wavelength(k_b * 2.927) * lambda_b, 1e-12);
    EXPECT_EQ(profile.settings.balance_frequency_ghz, f_b);
  }
  // Deeper slots for a lower balance frequency, at the same radius.
  ProfileOptions low = worked_horn(), high = worked_horn();
  low.balance_frequency_ghz = 8.2;
  high.balance_frequency_ghz = 12.2;
  // Period 21 is a body slot of both horns. Its ridge-tip radius does not depend on the balance
  // frequency, so the depths differ through the wavelength: λ at 8.2 GHz is 12.2/8.2 = 1.49 times
  // that at 12.2 GHz.
  EXPECT_GT(generated(low).periods[20].slot_depth, generated(high).periods[20].slot_depth);

  ProfileOptions at_design = worked_horn();
  const Profile rules = generated(at_design);
  // The design frequency is read back from the settings, not computed again here, so both runs
  // work from the same bits and the radii can be compared with EXPECT_EQ.
  at_design.balance_frequency_ghz = *rules.settings.design_frequency_ghz;
  const Profile same = generated(at_design);
  ASSERT_EQ(same.geometry.sections.size(), rules.geometry.sections.size());
  for (std::size_t i = 0; i < same.geometry.sections.size(); ++i) {
    EXPECT_EQ(same.geometry.sections[i].radius, rules.geometry.sections[i].radius) << i;
  }
}

// The body's depths through four knots: at the body slots where t = k/3 (31 body
// slots, so slots 1, 11, 21 and 31 of the body) the depth is the knot's exactly;
// between, within the knots beside it, falling where they fall.
TEST(BodyTaper, KnotsAreReproducedAndNotOvershot) {
  ProfileOptions options = worked_horn();
  options.body_taper = BodyTaper::knots;
  options.body_depths = {0.36, 0.3, 0.3, 0.25};
  const Profile profile = generated(options);
  const double lambda = profile.figures.wavelength;
  // The index arithmetic below rests on 36 periods: 5 converter slots take indices 0 to 4, which
  // leaves 5 to 35 for the body.
  ASSERT_EQ(profile.figures.periods, 36);
  for (int k = 0; k < 4; ++k) {
    // Body slot 1 + 10k sits at index 5 + 10k: 5, 15, 25 and 35. Equality is exact, so at a knot
    // the interpolation has to give the knot's own value without rounding.
    EXPECT_EQ(profile.periods[static_cast<std::size_t>(5 + 10 * k)].slot_depth,
              options.body_depths[static_cast<std::size_t>(k)] * lambda)
        << "knot " << k;
  }
  // Starts at 6 because index 5 is the first body slot; the slot before that follows the
  // converter's law and need not be deeper. The lower bound has a hair of slack for rounding near
  // the last knot, 0.25.
  for (std::size_t j = 6; j < 36; ++j) {
    EXPECT_LE(profile.periods[j].slot_depth, profile.periods[j - 1].slot_depth) << j + 1;
    EXPECT_GE(profile.periods[j].slot_depth, 0.25 * lambda * (1 - 1e-15)) << j + 1;
  }
  for (std::size_t j = 16; j <= 25; ++j) {
    EXPECT_EQ(profile.periods[j].slot_depth, 0.3 * lambda) << "level between equal knots";
  }
  EXPECT_EQ(profile.settings.body_depths, options.body_depths);
  EXPECT_FALSE(profile.settings.body_start_depth || profile.settings.body_end_depth);
}

// The smooth taper is level at both ends: its first and last steps are far smaller
// than the linear taper's between the same depths.
TEST(BodyTaper, SmoothIsLevelAtBothEnds) {
  ProfileOptions linear = worked_horn(), smooth = worked_horn();
  for (ProfileOptions* o : {&linear, &smooth}) {
    o->body_start_depth = 0.36;
    o->body_end_depth = 0.25;
  }
  linear.body_taper = BodyTaper::linear;
  smooth.body_taper = BodyTaper::smooth;
  const Profile a = generated(linear), b = generated(smooth);
  const auto step = [](const Profile& p, std::size_t j) {
    return std::fabs(p.periods[j].slot_depth - p.periods[j - 1].slot_depth);
  };
  // From index 5 to 6 is the first step inside the body, from 34 to 35 the last. The linear taper
  // falls 1/30 of the way at each step; a raised cosine falls (1 − cos(π/30))/2 = 0.0027 of the
  // way at its first, 0.082 of the linear step and so just within the tenth allowed.
  EXPECT_LT(step(b, 6), 0.1 * step(a, 6));
  EXPECT_LT(step(b, 35), 0.1 * step(a, 35));
  EXPECT_NEAR(b.periods[5].slot_depth, 0.36 * b.figures.wavelength, 1e-15);
  EXPECT_NEAR(b.periods[35].slot_depth, 0.25 * b.figures.wavelength, 1e-15);
  EXPECT_EQ(b.settings.body_start_depth, 0.36);
  EXPECT_EQ(b.settings.body_end_depth, 0.25);
}

// Every option of a profile with every freedom used, fed back from its settings,
// builds the same horn.
TEST(Freedoms, SettingsReproduceTheHorn) {
  ProfileOptions options = worked_horn();
  options.shape = ProfileShape::spline;
  options.knots = {{0.2, 0.1}, {0.6, 0.7}};
  options.balance_frequency_ghz = 11.0;
  options.body_taper = BodyTaper::smooth;  // its ends by default
  options.converter_slot_ratio = 0.75;
  options.stepped_slots = 2;
  options.step_width = 0.3;
  options.step_depth = 0.7;
  options.depth_range = std::array<double, 2>{0.2, 0.59};
  const Profile profile = generated(options);
  // No ends were given, so the generator finds them: the last converter slot's depth and the
  // balanced depth of the last slot. The settings have to hold the values found, since they are
  // what the second run starts from.
  ASSERT_TRUE(profile.settings.body_start_depth && profile.settings.body_end_depth);
  const Profile again = generated(profile.settings);
  ASSERT_EQ(again.geometry.sections.size(), profile.geometry.sections.size());
  for (std::size_t i = 0; i < again.geometry.sections.size(); ++i) {
    const Section& a = again.geometry.sections[i];
    const Section& b = profile.geometry.sections[i];
    // The ends found go through the settings in wavelengths and are multiplied back into inches,
    // which can cost the last bit of a radius. The section lengths take no such trip and must be
    // equal.
    EXPECT_NEAR(a.radius, b.radius, 1e-15 * b.radius) << i;
    EXPECT_EQ(a.length, b.length) << i;
  }
}

struct ErrorCase {
  const char* name;
  void (*change)(ProfileOptions&);
  ProfileField field;
  const char* message;
};

// The numbers in the messages follow from the worked horn. At 4 GHz, for example, λ_b is 10.002/4
// = 2.5 λ_c, so the first body slot, period 6, needs 0.7798 λ_c and passes the default limit of
// 0.6.
const ErrorCase kErrors[] = {
    {"balance frequency", [](ProfileOptions& o) { o.balance_frequency_ghz = 0.0; },
     ProfileField::balance_frequency, "balance frequency 0 GHz must be a positive finite number"},
    {"balance frequency far below the band",
     [](ProfileOptions& o) { o.balance_frequency_ghz = 4.0; }, ProfileField::balance_frequency,
     "balance frequency 4 GHz makes the slot of period 6 0.7798 λ_c deep, outside the depth "
     "range 0.125 to 0.6 λ_c"},
    {"start depth of the balanced taper", [](ProfileOptions& o) { o.body_start_depth = 0.3; },
     ProfileField::body_start_depth,
     "body start depth 0.3 is for the linear and smooth body tapers, not balanced"},
    {"end depth out of range",
     [](ProfileOptions& o) {
       o.body_taper = BodyTaper::linear;
       o.body_end_depth = 0.1;
     },
     ProfileField::body_end_depth,
     "body end depth 0.1 must be within the depth range 0.125 to 0.6 λ_c"},
    {"default start out of range",
     [](ProfileOptions& o) {
       // With one converter slot the body's default start is that slot's depth, so the 0.9 of the
       // first depth passes to period 2. The error names the body's start, because under the
       // default range a deep first slot alone draws a warning and not an error.
       o.body_taper = BodyTaper::smooth;
       o.converter_slots = 1;
       o.first_depth = 0.9;
     },
     ProfileField::body_start_depth,
     "body start depth 0.9 makes the slot of period 2 0.9 λ_c deep, outside the depth range "
     "0.125 to 0.6 λ_c"},
    {"depths of the linear taper",
     [](ProfileOptions& o) {
       o.body_taper = BodyTaper::linear;
       o.body_depths = {0.3, 0.25};
     },
     ProfileField::body_depths,
     "body depths 0.3, 0.25 are for the knots and slots body tapers, "
     "not linear"},
    {"one knot",
     [](ProfileOptions& o) {
       o.body_taper = BodyTaper::knots;
       o.body_depths = {0.3};
     },
     ProfileField::body_depths,
     "body depths 0.3 must be 2 to 100 depths for the knots body taper, the first at the first "
     "body slot and the last at the aperture"},
    {"a depth per slot",
     [](ProfileOptions& o) {
       o.body_taper = BodyTaper::slots;
       o.body_depths = {0.3, 0.25};
     },
     ProfileField::body_depths,
     "body depths 0.3, 0.25 must be one per body slot for the slots body taper, 31 (the periods "
     "after the converter's 5)"},
    {"a knot out of range",
     [](ProfileOptions& o) {
       o.body_taper = BodyTaper::knots;
       o.body_depths = {0.3, 0.7};
     },
     ProfileField::body_depths,
     "body depths 0.3, 0.7 must each be within the depth range 0.125 to 0.6 λ_c"},
    {"converter slot ratio", [](ProfileOptions& o) { o.converter_slot_ratio = 0.4; },
     ProfileField::converter_slot_ratio, "converter slot ratio 0.4 must be from 0.5 to 0.95"},
    {"more stepped slots than the converter has", [](ProfileOptions& o) { o.stepped_slots = 6; },
     ProfileField::stepped_slots, "stepped slots 6 must be from 0 to the converter slots, 5"},
    {"a step of the whole width",
     [](ProfileOptions& o) {
       o.stepped_slots = 1;
       o.step_width = 1.0;
     },
     ProfileField::step_width, "step width 1 must lie strictly between 0 and 1"},
    {"a step's depth without stepped slots", [](ProfileOptions& o) { o.step_depth = 0.3; },
     ProfileField::step_depth, "step depth 0.3 is for stepped slots (stepped slots 0)"},
    {"a shelf narrower than the cutter",
     [](ProfileOptions& o) {
       // The slot is 0.8 of the 0.149 in period, 0.1192 in, and a fifth of it is a shelf of
       // 0.02384 in. The ridge, 0.0298 in, is still wider than 0.025 in, so the shelf is what
       // fails.
       o.stepped_slots = 2;
       o.step_width = 0.2;
       o.min_width = 0.025;
     },
     ProfileField::step_width,
     "step width 0.2 leaves the shelf of a stepped slot 0.02384 in wide, narrower than the "
     "minimum width 0.025 in"},
    {"converter ridges narrower than the cutter",
     [](ProfileOptions& o) {
       // A ratio of 0.9 leaves a tenth of the 0.149 in period to the converter's ridges. The
       // body's ridges are twice as wide and pass, so the message speaks of the converter's
       // periods.
       o.converter_slot_ratio = 0.9;
       o.min_width = 0.02;
     },
     ProfileField::min_width,
     "minimum width 0.02 in is wider than the ridge of the converter's periods (0.0149 in, at "
     "the converter slot ratio 0.9)"},
    {"depth range upside down",
     [](ProfileOptions& o) {
       o.depth_range = std::array<double, 2>{0.5, 0.2};
     },
     ProfileField::depth_range,
     "depth range 0.5 to 0.2 must be two depths in wavelengths, the least above 0 and below the "
     "most"},
    {"depth range past a wavelength",
     [](ProfileOptions& o) {
       o.depth_range = std::array<double, 2>{0.1, 1.5};
     },
     ProfileField::depth_range,
     "depth range 0.1 to 1.5 must end at most 1 (design wavelengths, 1.18 in): past half a "
     "wavelength a slot's reactance repeats"},
    {"depth range leaving out a balanced slot",
     [](ProfileOptions& o) {
       // The balanced depth falls slowly along the widening horn, so the early body slots are
       // deeper than 0.26 λ_c and period 18 is the first to drop under it.
       o.depth_range = std::array<double, 2>{0.26, 0.6};
     },
     ProfileField::depth_range,
     "depth range 0.26 to 0.6 λ_c leaves out the slot of period 18, balanced at 0.2599 λ_c deep"},
    {"depth range leaving out the first converter slot",
     [](ProfileOptions& o) {
       o.depth_range = std::array<double, 2>{0.2, 0.45};
     },
     ProfileField::first_depth,
     "first depth 0.5 makes the slot of period 1 0.5 λ_c deep, outside the depth range 0.2 to "
     "0.45 λ_c"},
};

TEST(Freedoms, BadOptionsNameTheFieldAndTheValue) {
  for (const ErrorCase& c : kErrors) {
    ProfileOptions options = worked_horn();
    c.change(options);
    const auto result = generate_profile(options);
    const auto* error = std::get_if<ProfileError>(&result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->field, c.field) << c.name;
    EXPECT_EQ(error->message(), c.message) << c.name;
  }
}

TEST(Freedoms, Warnings) {
  ProfileOptions options = worked_horn();
  // Both values are accepted: 12.5 GHz is merely outside the band, and 0.6 is within the permitted
  // 0.5 to 0.95 though outside the usual 0.7 to 0.9. The comparison below covers the order of the
  // warnings as well.
  options.balance_frequency_ghz = 12.5;
  options.converter_slot_ratio = 0.6;
  const Profile profile = generated(options);
  EXPECT_EQ(profile.warnings, (std::vector<std::string>{
                                  "the balance frequency 12.5 GHz is outside the band 8.2 to 12.2 "
                                  "GHz",
                                  "the converter slot ratio 0.6 is outside 0.7 to 0.9, where "
                                  "corrugated horns are usually made"}));
}

TEST(Freedoms, NamesAndTapers) {
  // Counting through the enumerators with a cast needs them to run from 0 without gaps. A name
  // that two of them shared would parse back to one of the two and fail for the other.
  for (int t = 0; t < kBodyTaperCount; ++t) {
    EXPECT_EQ(parse_body_taper(body_taper_name(static_cast<BodyTaper>(t))),
              static_cast<BodyTaper>(t));
  }
  for (int f = 0; f < kFreedomCount; ++f) {
    EXPECT_EQ(parse_freedom(freedom_name(static_cast<Freedom>(f))), static_cast<Freedom>(f));
  }
  EXPECT_EQ(parse_freedom("pitches"), std::nullopt);
  EXPECT_EQ(profile_field_name(ProfileField::depth_range), "depth range");
}

// ---- The parameter vector ----

// A uniform double in [0, 1) from the standard's fully specified 64-bit engine.
double uniform(std::mt19937_64& engine) {
  // The shift keeps the top 53 of 64 bits, as many as a double's significand holds, so the
  // conversion is exact and the largest result is 1 − 2^−53. A library distribution would not do
  // here: its algorithm may differ between implementations, and the same seed would then draw
  // other points.
  return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

ProfileFreedoms freedoms_of(const ProfileOptions& start, const std::vector<Freedom>& vary,
                            const FreedomLimits& limits = {}) {
  auto result = profile_freedoms(start, vary, limits);
  if (auto* error = std::get_if<ProfileError>(&result)) {
    ADD_FAILURE() << error->message();
    return {};
  }
  return std::get<ProfileFreedoms>(std::move(result));
}

// Returning void lets it use ASSERT_EQ, which leaves this function when the counts differ and so
// keeps the loop within both stacks; the calling test goes on. Tolerances are relative to b.
void expect_same_stack(const Profile& a, const Profile& b, double tolerance, const char* what) {
  ASSERT_EQ(a.geometry.sections.size(), b.geometry.sections.size()) << what;
  for (std::size_t i = 0; i < a.geometry.sections.size(); ++i) {
    EXPECT_NEAR(a.geometry.sections[i].radius, b.geometry.sections[i].radius,
                tolerance * b.geometry.sections[i].radius)
        << what << ", section " << i;
    EXPECT_NEAR(a.geometry.sections[i].length, b.geometry.sections[i].length,
                tolerance * b.geometry.sections[i].length + 1e-300)
        << what << ", section " << i;
  }
}

// Freedoms that keep the start's form: its vector gives the start's horn.
TEST(ParameterVector, TheStartsVectorIsTheStartsHorn) {
  ProfileOptions start = worked_horn();
  start.stepped_slots = 2;
  const std::vector<Freedom> vary = {Freedom::converter_depths,
                                     Freedom::balance_frequency,
                                     Freedom::slot_ratio,
                                     Freedom::converter_slot_ratio,
                                     Freedom::steps,
                                     Freedom::input_radius,
                                     Freedom::pitch,
                                     Freedom::aperture_radius};
  const ProfileFreedoms f = freedoms_of(start, vary);
  ASSERT_EQ(f.parameters.size(), f.start.size());
  // Five converter depths and two numbers for the steps, their width and depth, with one parameter
  // for each of the other six freedoms: 13 in all.
  EXPECT_EQ(f.parameters.size(), 5u + 1 + 1 + 1 + 2 + 1 + 1 + 1);
  expect_same_stack(generated(options_with(f, f.start)), generated(start), 1e-14, "start");
  std::set<std::string> keys;
  for (std::size_t i = 0; i < f.parameters.size(); ++i) {
    const ProfileParameter& p = f.parameters[i];
    EXPECT_TRUE(keys.insert(p.key).second) << p.key;
    EXPECT_LE(p.lower, f.start[i]) << p.name;
    EXPECT_GE(p.upper, f.start[i]) << p.name;
    EXPECT_LT(p.lower, p.upper) << p.name;
  }
  // The parameters come in the order in which the freedoms were asked for. A key carries its unit:
  // wavelengths for the depths, the start's own unit for the radius.
  EXPECT_EQ(f.parameters.front().key, "converter_depth_1_wavelengths");
  EXPECT_EQ(f.parameters.back().key, "aperture_radius_in");
}

// Freedoms that change the start's form make it from the start: the linear horn as
// a spline through its own points, the balanced body as knots through its depths.
TEST(ParameterVector, NewFormsStartFromTheStartsHorn) {
  const ProfileOptions start = worked_horn();
  FreedomLimits limits;
  limits.knots = 3;
  limits.body_knots = 4;
  // The length of a linear horn cannot vary on its own, since the flare angle sets it. It is
  // accepted here because varying the knots turns the base into a spline, which takes a length.
  const ProfileFreedoms f =
      freedoms_of(start, {Freedom::body_knots, Freedom::knots, Freedom::length}, limits);
  EXPECT_EQ(f.base.shape, ProfileShape::spline);
  ASSERT_EQ(f.base.knots.size(), 3u);
  // A knot pairs a position along the horn with the fraction of the widening reached there. On a
  // straight cone the two are equal.
  for (const ProfileKnot& k : f.base.knots) EXPECT_NEAR(k.fraction, k.s, 1e-15);
  EXPECT_EQ(f.base.body_taper, BodyTaper::knots);
  ASSERT_EQ(f.base.body_depths.size(), 4u);
  const Profile rules = generated(start), made = generated(options_with(f, f.start));
  // The body's depths through knots of its own balanced depths: within a fraction of
  // a percent of the balanced law, and exact at the knots (body slots 1, 11, 21, 31).
  for (std::size_t j = 5; j < 36; ++j) {
    EXPECT_NEAR(made.periods[j].slot_depth, rules.periods[j].slot_depth,
                3e-3 * rules.periods[j].slot_depth)
        << j + 1;
    EXPECT_NEAR(made.periods[j].ridge_radius, rules.periods[j].ridge_radius, 1e-14) << j + 1;
  }
  EXPECT_NEAR(made.periods[15].slot_depth, rules.periods[15].slot_depth, 1e-15);
}

// Every point of the box makes a profile that the rules accept, whose knots never
// fall and whose varied depths keep the depth bounds: 300 points of each of two
// sets of freedoms, drawn from a fixed seed.
TEST(ParameterVector, EveryPointOfTheBoxMakesAProfile) {
  ProfileOptions stepped = worked_horn();
  stepped.stepped_slots = 2;
  // With a minimum width in force, the box's bounds on slot ratio and step width must leave
  // shelves and ridges that the generator will accept.
  stepped.min_width = 0.01;
  ProfileOptions sine = worked_horn();
  sine.shape = ProfileShape::sine;
  struct Set {
    const char* name;
    ProfileOptions start;
    std::vector<Freedom> vary;
  };
  // Two sets at the least are needed, because a body cannot vary by its ends and by its knots at
  // once.
  const Set kSets[] = {
      {"stepped converter, spline, body knots",
       stepped,
       {Freedom::converter_depths, Freedom::balance_frequency, Freedom::body_knots, Freedom::knots,
        Freedom::slot_ratio, Freedom::steps, Freedom::input_radius, Freedom::length,
        Freedom::aperture_radius}},
      {"sine, body ends",
       sine,
       {Freedom::converter_depths, Freedom::body_ends, Freedom::converter_slot_ratio, Freedom::mix,
        Freedom::power, Freedom::pitch}},
  };
  std::mt19937_64 engine(20240531);
  for (const Set& set : kSets) {
    const ProfileFreedoms f = freedoms_of(set.start, set.vary);
    std::vector<double> values(f.parameters.size());
    Profile profile;
    for (int point = 0; point < 300; ++point) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        const ProfileParameter& p = f.parameters[i];
        // The corners too: a tenth of the coordinates at a bound.
        const double u = uniform(engine);
        // Between the two cut-offs u is stretched over the whole interval: 0.05 gives the lower
        // bound, 0.5 the middle and 0.95 the upper bound.
        values[i] = u < 0.05   ? p.lower
                    : u > 0.95 ? p.upper
                               : p.lower + (p.upper - p.lower) * (u - 0.05) / 0.9;
      }
      const ProfileOptions options = options_with(f, values);
      const auto error = generate_profile(options, profile);
      ASSERT_FALSE(error) << set.name << ", point " << point << ": " << error->message();
      // Falling fractions would make the horn narrow on its way to the aperture. The sine set has
      // no knots and skips the loop.
      for (std::size_t k = 1; k < options.knots.size(); ++k) {
        ASSERT_GE(options.knots[k].fraction, options.knots[k - 1].fraction);
      }
      for (const ProfilePeriod& p : profile.periods) {
        const double depth = p.slot_depth / profile.figures.wavelength;
        // The depths of a balanced body are computed from the balance frequency, not varied one by
        // one, so the bounds are asserted for converter slots and for bodies with another taper.
        if (p.role == PeriodRole::converter || options.body_taper != BodyTaper::balanced) {
          ASSERT_GE(depth, kDefaultDepthRange[0] * (1 - 1e-12)) << set.name << ", " << p.period;
          ASSERT_LE(depth, kDefaultDepthRange[1] * (1 + 1e-12)) << set.name << ", " << p.period;
        }
      }
    }
  }
}

TEST(ParameterVector, WhatCannotVaryIsNamed) {
  struct Case {
    const char* name;
    void (*change)(ProfileOptions&);
    Freedom freedom;
    ProfileField field;
    const char* message;
  };
  // Three rows leave the horn alone: as it stands it is linear and has no stepped slots, which is
  // enough to refuse steps, mix and length. Setting 36 converter slots uses up its 36 periods.
  const Case kCases[] = {
      {"no converter", [](ProfileOptions& o) { o.converter_slots = 0; }, Freedom::converter_depths,
       ProfileField::converter_slots, "converter slots 0 leave no converter depth to vary"},
      {"no step", [](ProfileOptions&) {}, Freedom::steps, ProfileField::stepped_slots,
       "stepped slots 0 leave no step to vary"},
      {"no mix", [](ProfileOptions&) {}, Freedom::mix, ProfileField::shape,
       "shape linear takes no mix or power to vary (sine, tangent and polynomial do)"},
      {"no length", [](ProfileOptions&) {}, Freedom::length, ProfileField::shape,
       "shape linear makes its length from the flare angle: no length to vary (the other shapes "
       "take one)"},
      {"no body", [](ProfileOptions& o) { o.converter_slots = 36; }, Freedom::body_ends,
       ProfileField::converter_slots,
       "converter slots 36 take every period, leaving no body slot to vary"},
      {"knots have no ends",
       [](ProfileOptions& o) {
         o.body_taper = BodyTaper::knots;
         o.body_depths = {0.3, 0.25};
       },
       Freedom::body_ends, ProfileField::body_taper,
       "body taper knots has no ends to vary (the linear and smooth tapers have)"},
  };
  for (const Case& c : kCases) {
    ProfileOptions start = worked_horn();
    c.change(start);
    const std::vector<Freedom> vary = {c.freedom};
    const auto result = profile_freedoms(start, vary);
    const auto* error = std::get_if<ProfileError>(&result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->field, c.field) << c.name;
    EXPECT_EQ(error->message(), c.message) << c.name;
  }
  // Each of the two is accepted alone for a balanced body; it is the pair that conflicts, as each
  // would put a different taper in its place.
  const std::vector<Freedom> both = {Freedom::body_ends, Freedom::body_knots};
  const auto result = profile_freedoms(worked_horn(), both);
  ASSERT_TRUE(std::holds_alternative<ProfileError>(result));
  EXPECT_EQ(std::get<ProfileError>(result).message(),
            "body taper balanced cannot vary both by its ends and by its knots");
}

}  // namespace
}  // namespace welkap
