/*
 * Checks the horn generator against a second statement of its rules. rule_radius() and
 * rebuilt_sections() work out the section stack in long double from the same options, with depths
 * from the scan in independent_depth.h, and rebuild_cases() supplies the horns for the two tests
 * that compare stacks, rows and figures. Further tests take the converter, shapes, defaults and
 * reuse of storage one at a time, and tables pin error and warning texts word for word. The horns
 * are worked_horn() with changes, and generated() unwraps the result and reports a refusal.
 */
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "profile/tests/independent_depth.h"

namespace welkap {
namespace {

// The worked horn: a_o = 2.927 in, R = 7.259 in, 8.2–12.2 GHz.
ProfileOptions worked_horn(Unit unit = Unit::in) {
  // Keeps the same physical horn in any unit: the factor is 1 for inches, 2.54 for cm and 25.4 for
  // mm, which makes the aperture radius 74.35 mm. Lengths that a test sets afterwards are in the
  // unit chosen here.
  const double per_inch = 2.54 / centimetres_per(unit);
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927 * per_inch;
  options.slant_length = 7.259 * per_inch;
  options.unit = unit;
  return options;
}

Profile generated(const ProfileOptions& options) {
  auto result = generate_profile(options);
  if (auto* error = std::get_if<ProfileError>(&result)) {
    // ADD_FAILURE records the generator's message and lets the function return, which the ASSERT
    // macros do not allow in a function that gives a value. The calling test goes on with an empty
    // profile.
    ADD_FAILURE() << error->message();
    return {};
  }
  return std::get<Profile>(std::move(result));
}

// ---- The rules, rebuilt here from their statement in long double ----

long double rule_radius(ProfileShape shape, long double s, long double ai, long double ao,
                        long double rho, long double mix) {
  constexpr long double pi = std::numbers::pi_v<long double>;
  // In the linear, sine, tangent and polynomial shapes the factor of delta runs from 0 at the
  // throat to 1 at the aperture whatever the mix, since s and the powered term both do, so the
  // curve ends at the two radii.
  const long double delta = ao - ai;
  switch (shape) {
    case ProfileShape::linear:
      return ai + delta * s;
    case ProfileShape::sine:
      return ai + delta * ((1 - mix) * s + mix * std::pow(std::sin(pi * s / 2), rho));
    case ProfileShape::tangent:
      return ai + delta * ((1 - mix) * s + mix * std::pow(std::tan(pi * s / 4), rho));
    case ProfileShape::polynomial:
      return ai + delta * ((1 - mix) * s + mix * std::pow(s, rho));
    case ProfileShape::exponential:
      return ai * std::pow(ao / ai, s);
    case ProfileShape::gaussian:
      // At s = 1 the root holds (a_o/a_i)², which gives a_o; near s = 0 the square makes the curve
      // start level.
      return ai * std::sqrt(1 + std::pow(s * std::sqrt((ao / ai) * (ao / ai) - 1), 2));
    case ProfileShape::spline:  // checked through its knots elsewhere
      break;
  }
  // NaN lies within no tolerance, so a spline sent here by mistake would fail its test and not
  // pass unnoticed.
  return NAN;
}

// The freedoms beyond the rules are rebuilt too, from their statement: the balanced
// depth at k_b, the converter's own slot ratio, the body tapers (knots of two only:
// the line between them) and the stepped slots.
std::vector<Section> rebuilt_sections(const ProfileOptions& o) {
  const long double cm_per_unit = o.unit == Unit::mm ? 0.1L : o.unit == Unit::cm ? 1.0L : 2.54L;
  const long double fc = o.design_frequency_ghz
                             ? *o.design_frequency_ghz
                             : std::sqrt(static_cast<long double>(o.band_min_ghz) * o.band_max_ghz);
  const long double lambda = 29.9792458L / fc / cm_per_unit;
  // Two wavelengths are in play: λ_c sets the pitch, the first depth and the depths given in
  // wavelengths, λ_b the balanced depths alone. Without a balance frequency they are equal.
  const long double fb = o.balance_frequency_ghz ? *o.balance_frequency_ghz : fc;
  const long double lambda_b = 29.9792458L / fb / cm_per_unit;
  const long double k = 2 * std::numbers::pi_v<long double> / lambda;
  const long double kb = 2 * std::numbers::pi_v<long double> / lambda_b;
  // The default makes k·a_i = 3 at the design frequency, above the TE11 cutoff of 1.8412 and below
  // the TM11 cutoff of 3.8317; for the worked horn that is 0.5634 in.
  const long double ai = o.input_radius ? *o.input_radius : 3 / k;
  const long double ao = o.aperture_radius;
  const long double alpha = std::asin(ao / o.slant_length);
  // The length of the straight cone with this slant is the default for the other shapes as well,
  // 5.364 in for the worked horn.
  const long double length = o.length ? *o.length : (ao - ai) / std::tan(alpha);
  const long double pitch = o.pitch ? *o.pitch : lambda / 8;
  // The horn holds a whole number of periods, and the pitch is then stretched or shrunk to fill
  // the length: 5.364/0.1475 = 36.36 rounds to 36, so each period is 0.1490 in.
  const long long n = std::llround(length / pitch);
  const long double p = length / n;
  const long double rho = o.power.value_or(2.0);
  const long double mix = o.mix.value_or(1.0);
  const long double first = o.first_depth * lambda;
  const long long nmc = o.converter_slots;
  const long double delta_c = o.converter_slot_ratio.value_or(o.slot_ratio);
  const auto width = [&](long long j) { return (j <= nmc ? delta_c : o.slot_ratio) * p; };
  // Periods count from 1 here. The ridge-tip radius is the profile at the slot's centre, half a
  // slot after the period's start: with a ratio of 0.8 and 36 periods the first is at s = 0.4/36 =
  // 0.0111.
  const auto tip = [&](long long j) {
    return rule_radius(o.shape, ((j - 1) * p + width(j) / 2) / length, ai, ao, rho, mix);
  };
  const auto balanced = [&](long long j) {
    return welkap_test::balanced_depth_per_wavelength(static_cast<double>(kb * tip(j))) * lambda_b;
  };
  // One entry more than there are periods, so that depth[j] belongs to period j; entry 0 is not
  // used.
  std::vector<long double> depth(static_cast<std::size_t>(n + 1));
  // A converter longer than the horn stops at the last period, but the divisor stays N_MC: with 40
  // slots and 36 periods the last has gone 35/40 of the way. Slot 1 is exactly the first depth,
  // and a given list replaces the taper, read from index 0.
  for (long long j = 1; j <= n && j <= nmc; ++j) {
    depth[j] = o.converter_depths.empty() ? first - (j - 1) * (first - balanced(j)) / nmc
                                          : o.converter_depths[j - 1] * lambda;
  }
  const long long body = n - std::min(n, nmc);
  // In order: a start the caller gave, the depth of the last converter slot, or the balanced depth
  // of period 1 when there is no converter. This has to come after the converter loop, which fills
  // depth[nmc].
  const long double start = o.body_start_depth ? *o.body_start_depth * lambda
                            : nmc > 0          ? depth[nmc]
                                               : balanced(1);
  const long double end = o.body_end_depth ? *o.body_end_depth * lambda : balanced(n);
  for (long long i = 1; i <= body; ++i) {
    const long long j = nmc + i;
    // t runs from 0 at the first body slot to 1 at the last. A single slot would divide 0 by 0,
    // and gets t = 1, the end of the taper.
    const long double t = body == 1 ? 1.0L : static_cast<long double>(i - 1) / (body - 1);
    switch (o.body_taper) {
      case BodyTaper::balanced:
        depth[j] = balanced(j);
        break;
      case BodyTaper::linear:
        depth[j] = start + (end - start) * t;
        break;
      case BodyTaper::smooth:
        // A raised cosine: 0 at t = 0, one half at t = 1/2 and 1 at t = 1, with no slope at either
        // end.
        depth[j] = start + (end - start) * (1 - std::cos(std::numbers::pi_v<long double> * t)) / 2;
        break;
      case BodyTaper::knots:  // two knots: the line between them
        depth[j] = (o.body_depths[0] + (o.body_depths[1] - o.body_depths[0]) * t) * lambda;
        break;
      case BodyTaper::slots:
        depth[j] = o.body_depths[i - 1] * lambda;
        break;
    }
  }
  std::vector<Section> sections{{static_cast<double>(ai), o.input_length}};
  for (long long j = 1; j <= n; ++j) {
    const long double w = width(j);
    // A stepped slot becomes two sections: first the leg at full depth, then the shelf next to the
    // ridge at step_depth of it. Their widths are (1 − step_width) and step_width of w, so the
    // period keeps its length.
    if (j <= o.stepped_slots) {
      sections.push_back(
          {static_cast<double>(tip(j) + depth[j]), static_cast<double>((1 - o.step_width) * w)});
      sections.push_back({static_cast<double>(tip(j) + o.step_depth * depth[j]),
                          static_cast<double>(o.step_width * w)});
    } else {
      sections.push_back({static_cast<double>(tip(j) + depth[j]), static_cast<double>(w)});
    }
    // The ridge has the profile's radius at the period's end, s = j/n, so the last one falls on
    // the aperture radius. It takes what the slot leaves of the pitch.
    sections.push_back({static_cast<double>(rule_radius(o.shape, j * p / length, ai, ao, rho, mix)),
                        static_cast<double>(p - w)});
  }
  return sections;
}

struct RebuildCase {
  const char* name;
  ProfileOptions options;
};

std::vector<RebuildCase> rebuild_cases() {
  std::vector<RebuildCase> cases;
  // The enumerators are walked by number, so a shape added to the enum and its count gets a case
  // here and, until rule_radius() knows it, a NaN that fails.
  for (int s = 0; s < kProfileShapeCount; ++s) {
    const auto shape = static_cast<ProfileShape>(s);
    if (shape == ProfileShape::spline) continue;  // through its knots: freedom_test.cpp
    ProfileOptions options = worked_horn();
    options.shape = shape;
    cases.push_back({profile_shape_name(shape).data(), options});
  }
  ProfileOptions sine = worked_horn();
  sine.shape = ProfileShape::sine;
  sine.power = 1.5;
  sine.mix = 0.6;
  sine.length = 7.0;
  cases.push_back({"sine rho 1.5, A 0.6, L 7 in", sine});
  ProfileOptions tangent = worked_horn(Unit::mm);
  tangent.shape = ProfileShape::tangent;
  tangent.power = 3.0;
  tangent.mix = 0.3;
  cases.push_back({"tangent rho 3, A 0.3, in mm", tangent});
  ProfileOptions root = worked_horn(Unit::cm);
  root.shape = ProfileShape::polynomial;
  root.power = 0.5;
  cases.push_back({"polynomial rho 0.5, in cm", root});
  ProfileOptions every = worked_horn();
  every.design_frequency_ghz = 9.0;
  every.input_radius = 0.6;
  every.pitch = 0.12;
  every.slot_ratio = 0.75;
  every.converter_slots = 3;
  every.first_depth = 0.4;
  every.input_length = 1.0;
  cases.push_back({"every option set", every});
  ProfileOptions no_converter = worked_horn();
  no_converter.converter_slots = 0;
  cases.push_back({"no converter", no_converter});

  ProfileOptions balanced_high = worked_horn();
  balanced_high.balance_frequency_ghz = 11.5;
  cases.push_back({"balanced at 11.5 GHz", balanced_high});
  ProfileOptions linear = worked_horn(Unit::mm);
  linear.body_taper = BodyTaper::linear;
  linear.balance_frequency_ghz = 9.0;
  cases.push_back({"linear body taper, its ends by default, balanced at 9 GHz", linear});
  ProfileOptions smooth = worked_horn();
  smooth.body_taper = BodyTaper::smooth;
  smooth.body_start_depth = 0.35;
  smooth.body_end_depth = 0.24;
  smooth.converter_slot_ratio = 0.7;
  cases.push_back({"smooth body taper 0.35 to 0.24, converter slot ratio 0.7", smooth});
  ProfileOptions bare = worked_horn();
  bare.body_taper = BodyTaper::linear;
  // No converter and no start given: the body begins at the balanced depth of period 1, the last
  // of the three choices for its start.
  bare.converter_slots = 0;
  cases.push_back({"linear body taper without a converter", bare});
  ProfileOptions two_knots = worked_horn(Unit::cm);
  two_knots.body_taper = BodyTaper::knots;
  two_knots.body_depths = {0.33, 0.26};
  cases.push_back({"body depths through two knots", two_knots});
  ProfileOptions slots = worked_horn();
  // 33 converter slots leave 36 − 33 = 3 body slots, and the slots taper wants exactly one depth
  // for each.
  slots.converter_slots = 33;
  slots.body_taper = BodyTaper::slots;
  slots.body_depths = {0.3, 0.28, 0.27};
  cases.push_back({"three body slots given", slots});
  ProfileOptions stepped = worked_horn();
  // Three of the five converter slots are stepped, so stepped and plain slots stand side by side
  // in one converter, and the input section has a length other than 0.
  stepped.stepped_slots = 3;
  stepped.step_width = 0.4;
  stepped.step_depth = 0.6;
  stepped.converter_slot_ratio = 0.85;
  stepped.input_length = 0.5;
  cases.push_back({"three stepped converter slots", stepped});
  return cases;
}

// The section stack, every number of it, as the rules give it.
TEST(Profile, SectionsFollowTheRules) {
  for (const RebuildCase& c : rebuild_cases()) {
    const Profile profile = generated(c.options);
    const std::vector<Section> expected = rebuilt_sections(c.options);
    ASSERT_EQ(profile.geometry.sections.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Section& got = profile.geometry.sections[i];
      EXPECT_NEAR(got.radius, expected[i].radius, 1e-11 * expected[i].radius)
          << c.name << ", section " << i;
      EXPECT_NEAR(got.length, expected[i].length, 1e-11 * expected[i].length + 1e-300)
          << c.name << ", section " << i;
    }
    EXPECT_EQ(profile.geometry.unit, c.options.unit) << c.name;
  }
}

// The stack against the rows and the figures: lengths summing to L, the last ridge
// at the aperture exactly, the rows where the stack puts them.
TEST(Profile, RowsStackAndFiguresAgree) {
  for (const RebuildCase& c : rebuild_cases()) {
    const Profile profile = generated(c.options);
    const ProfileFigures& f = profile.figures;
    const auto& sections = profile.geometry.sections;
    ASSERT_EQ(static_cast<int>(profile.periods.size()), f.periods) << c.name;
    const std::size_t stepped =
        static_cast<std::size_t>(std::min(c.options.stepped_slots, f.periods));
    // The input section, a slot and a ridge for each period and one more section for each stepped
    // slot: 36 periods with 3 stepped slots make 76.
    ASSERT_EQ(sections.size(), 2 * profile.periods.size() + 1 + stepped) << c.name;

    EXPECT_EQ(sections.front().radius, f.input_radius) << c.name;
    EXPECT_EQ(sections.front().length, c.options.input_length) << c.name;
    // Exact, not near: the last ridge has to carry the caller's aperture radius itself, and not a
    // value computed from the profile that may differ in its last bit.
    EXPECT_EQ(sections.back().radius, c.options.aperture_radius) << c.name;
    EXPECT_EQ(profile.periods.back().ridge_radius, c.options.aperture_radius) << c.name;
    EXPECT_NEAR(f.pitch * f.periods, f.length, 1e-13 * f.length) << c.name;
    EXPECT_NEAR(f.slot_width + f.ridge_width, f.pitch, 1e-15 * f.pitch) << c.name;

    double throat_to_aperture = 0.0;
    double previous_ridge = f.input_radius;
    std::size_t k = 1;  // the slot's first section
    for (std::size_t i = 0; i < profile.periods.size(); ++i) {
      const ProfilePeriod& row = profile.periods[i];
      EXPECT_EQ(row.period, static_cast<int>(i) + 1);
      // A row's z is where its period starts, counted from the throat without the input section,
      // so the running sum is compared before this period is added.
      EXPECT_NEAR(row.z, throat_to_aperture, 1e-12 * f.length) << c.name << ", period " << i + 1;
      EXPECT_EQ(row.slot_radius, sections[k].radius);
      if (i < stepped) {
        // The leg to the slot's depth, then the shelf, together the slot's width.
        EXPECT_EQ(row.step_width, sections[k + 1].length) << c.name;
        EXPECT_EQ(row.step_radius, sections[k + 1].radius) << c.name;
        // The shelf lies between the ridge tip and the slot's bottom, and strictly so, since a
        // step depth of 0 or 1 would make no step.
        EXPECT_GT(row.step_radius, row.slot_radius - row.slot_depth) << c.name;
        EXPECT_LT(row.step_radius, row.slot_radius) << c.name;
        EXPECT_NEAR(sections[k].length + sections[k + 1].length, row.slot_width,
                    1e-15 * row.slot_width)
            << c.name;
        // The extra section is skipped, so that k + 1 is the ridge for stepped and plain slots
        // alike.
        ++k;
      } else {
        EXPECT_EQ(row.slot_width, sections[k].length);
        EXPECT_EQ(row.step_width, 0.0);
      }
      EXPECT_EQ(row.ridge_radius, sections[k + 1].radius);
      EXPECT_EQ(row.ridge_width, sections[k + 1].length);
      k += 2;
      EXPECT_GE(row.ridge_radius, previous_ridge) << c.name << ", period " << i + 1;
      EXPECT_GT(row.slot_depth, 0.0);
      EXPECT_EQ(row.role, static_cast<int>(i) < c.options.converter_slots ? PeriodRole::converter
                                                                          : PeriodRole::body);
      previous_ridge = row.ridge_radius;
      throat_to_aperture += row.slot_width + row.ridge_width;
    }
    EXPECT_NEAR(throat_to_aperture, f.length, 1e-12 * f.length) << c.name;
  }
}

// The converter law at both ends: σλ_c at the first slot, d_bal(a_j) from slot
// N_MC + 1, and at slot N_MC one N_MC-th of the way short of it.
TEST(Profile, ConverterLawAtItsEnds) {
  ProfileOptions options = worked_horn();
  options.converter_slots = 4;
  options.first_depth = 0.45;
  const Profile profile = generated(options);
  const double lambda = profile.figures.wavelength;
  const auto tip = [&](int j) {
    const ProfilePeriod& row = profile.periods[j - 1];
    return row.slot_radius - row.slot_depth;
  };
  const auto balanced = [&](int j) { return balanced_slot_depth(tip(j), lambda); };
  EXPECT_NEAR(profile.periods[0].slot_depth, 0.45 * lambda, 1e-15 * lambda);
  const double sigma_lambda = 0.45 * lambda;
  // Slot 4 has gone (4 − 1)/4 = 0.75 of the way from 0.45 λ_c to the balanced depth.
  EXPECT_NEAR(profile.periods[3].slot_depth, sigma_lambda - 0.75 * (sigma_lambda - balanced(4)),
              1e-14 * lambda);
  // Period 5 is the first after the converter, and from there the depth is the balanced one
  // itself, with no share of the first depth.
  EXPECT_EQ(profile.periods[4].slot_depth, balanced(5));
  EXPECT_EQ(profile.periods.back().slot_depth, balanced(profile.figures.periods));
  // The slot's ridge-tip radius is the profile at its centre.
  const ProfileFigures& f = profile.figures;
  for (const int j : {1, 4, 5, 20}) {
    const double centre = (j - 1 + 0.5 * options.slot_ratio) / f.periods;
    EXPECT_NEAR(tip(j),
                profile_radius(ProfileShape::linear, centre, f.input_radius,
                               options.aperture_radius, 2.0, 1.0),
                1e-14)
        << "period " << j;
  }
}

// Converter depths given slot by slot replace the taper and nothing else: each
// slot is its depth times λ_c below its ridge-tip radius, and every other
// section is that of the taper's profile.
TEST(Profile, ConverterDepthsGivenSlotBySlot) {
  ProfileOptions tapered = worked_horn();
  tapered.converter_slots = 3;
  ProfileOptions given = tapered;
  // The depths go down and up again, which the taper cannot do, so a match cannot come from the
  // taper.
  given.converter_depths = {0.55, 0.31, 0.42};
  const Profile a = generated(tapered);
  const Profile b = generated(given);
  const double lambda = b.figures.wavelength;
  ASSERT_EQ(a.geometry.sections.size(), b.geometry.sections.size());
  for (std::size_t j = 0; j < b.periods.size(); ++j) {
    const ProfilePeriod& row = b.periods[j];
    // The tips come from the tapered horn: the depths cut outwards from a ridge-tip radius that
    // does not depend on them, so both horns must share it.
    const double tip = a.periods[j].slot_radius - a.periods[j].slot_depth;
    if (j < 3) {
      EXPECT_NEAR(row.slot_depth, given.converter_depths[j] * lambda, 1e-15 * lambda) << j;
      EXPECT_NEAR(row.slot_radius, tip + given.converter_depths[j] * lambda, 1e-14) << j;
      EXPECT_EQ(row.role, PeriodRole::converter);
    } else {
      EXPECT_EQ(row.slot_radius, a.periods[j].slot_radius) << j;
    }
    EXPECT_EQ(row.ridge_radius, a.periods[j].ridge_radius) << j;
  }
  // The settings report the first given depth as first_depth, in place of the default that the
  // list overrides.
  EXPECT_EQ(b.settings.first_depth, 0.55);
  EXPECT_EQ(b.settings.converter_depths, given.converter_depths);
}

TEST(Profile, ConverterDepthsOnePerSlotAndPositive) {
  struct Case {
    std::vector<double> depths;
    const char* message;
  };
  // Too few, too many, a zero and a NaN. The last two rows have the right count of five, so that
  // the check on the count does not answer for them.
  const Case kCases[] = {
      {{0.5, 0.4}, "converter depths 0.5, 0.4 must be one per converter slot, 5"},
      {{0.5, 0.4, 0.3, 0.3, 0.3, 0.3},
       "converter depths 0.5, 0.4, 0.3, 0.3, 0.3, 0.3 must be one per converter slot, 5"},
      {{0.5, 0.4, 0.0, 0.3, 0.3},
       "converter depths 0.5, 0.4, 0, 0.3, 0.3 must each be a positive finite number "
       "(wavelengths)"},
      {{0.5, 0.4, NAN, 0.3, 0.3},
       "converter depths 0.5, 0.4, nan, 0.3, 0.3 must each be a positive finite number "
       "(wavelengths)"},
  };
  for (const Case& c : kCases) {
    ProfileOptions options = worked_horn();
    options.converter_depths = c.depths;
    auto result = generate_profile(options);
    const auto* error = std::get_if<ProfileError>(&result);
    ASSERT_NE(error, nullptr) << c.message;
    EXPECT_EQ(error->field, ProfileField::converter_depths);
    EXPECT_EQ(error->message(), c.message);
  }
}

// Each shape: a(0) = a_i and a(1) = a_o exactly, never decreasing, and a value at
// s = 1/2 worked out by hand.
TEST(Profile, ShapesEndAtTheRadiiAndNeverDecrease) {
  constexpr double ai = 0.7, ao = 3.1;
  struct Case {
    ProfileShape shape;
    double power, mix;
    double at_half;
  };
  // With a widening of 2.4 the midpoint of a linear rise is 0.7 + 1.2 = 1.9. For the polynomial
  // with power 3 and mix 0.5 the half-way fraction is 0.5·0.5 + 0.5·0.125 = 0.3125; with a mix of
  // 0 the power has no effect and the tangent gives 1.9 again.
  const Case kCases[] = {
      {ProfileShape::linear, 2.0, 1.0, 1.9},
      {ProfileShape::sine, 2.0, 1.0, 1.9},  // sin²(π/4) = 1/2
      {ProfileShape::sine, 1.0, 0.5, ai + 2.4 * (0.25 + 0.5 * std::sqrt(0.5))},
      {ProfileShape::tangent, 1.0, 1.0, ai + 2.4 * (std::sqrt(2.0) - 1.0)},  // tan(π/8)
      {ProfileShape::tangent, 2.0, 0.0, 1.9},
      {ProfileShape::polynomial, 3.0, 0.5, ai + 2.4 * (0.25 + 0.0625)},
      {ProfileShape::polynomial, 0.5, 1.0, ai + 2.4 * std::sqrt(0.5)},
      {ProfileShape::exponential, 2.0, 1.0, std::sqrt(ai * ao)},
      {ProfileShape::gaussian, 2.0, 1.0, ai * std::sqrt(1.0 + ((ao / ai) * (ao / ai) - 1.0) / 4.0)},
  };
  for (const Case& c : kCases) {
    const std::string name = std::string(profile_shape_name(c.shape)) + " rho " +
                             std::to_string(c.power) + " A " + std::to_string(c.mix);
    // Exact at both ends, since the stack's first and last radii are compared with EXPECT_EQ
    // elsewhere; pow and tan alone could miss by a bit.
    EXPECT_EQ(profile_radius(c.shape, 0.0, ai, ao, c.power, c.mix), ai) << name;
    EXPECT_EQ(profile_radius(c.shape, 1.0, ai, ao, c.power, c.mix), ao) << name;
    EXPECT_NEAR(profile_radius(c.shape, 0.5, ai, ao, c.power, c.mix), c.at_half, 1e-14) << name;
    double previous = ai;
    for (int i = 1; i <= 1000; ++i) {
      const double a = profile_radius(c.shape, i / 1000.0, ai, ao, c.power, c.mix);
      ASSERT_GE(a, previous) << name << " at s = " << i / 1000.0;
      previous = a;
    }
  }
}

TEST(Profile, ShapeNames) {
  for (int s = 0; s < kProfileShapeCount; ++s) {
    const auto shape = static_cast<ProfileShape>(s);
    EXPECT_EQ(parse_profile_shape(profile_shape_name(shape)), shape);
  }
  EXPECT_EQ(parse_profile_shape("Sine"), std::nullopt);
  EXPECT_EQ(parse_profile_shape(""), std::nullopt);
}

// The worked horn's figures from the rules, computed here.
TEST(Profile, WorkedHornFigures) {
  const Profile profile = generated(worked_horn());
  const ProfileFigures& f = profile.figures;
  const double lambda = 29.9792458 / std::sqrt(8.2 * 12.2) / 2.54;
  EXPECT_NEAR(f.wavelength, lambda, 1e-15);
  EXPECT_NEAR(f.input_radius, 3.0 * lambda / (2.0 * std::numbers::pi), 1e-15);
  EXPECT_NEAR(f.flare_angle_deg, std::asin(2.927 / 7.259) * 180.0 / std::numbers::pi, 1e-12);
  // √(R² − a_o²)/a_o is 1/tan α for sin α = a_o/R, so the expected length needs no angle and
  // checks the generator by another route.
  EXPECT_NEAR(f.length, (2.927 - f.input_radius) * std::sqrt(7.259 * 7.259 - 2.927 * 2.927) / 2.927,
              1e-14);
  EXPECT_EQ(f.periods, 36);  // L/p = 36.36
  // k·a_i is 3 at the design frequency and scales with frequency: 2.460 at 8.2 GHz and 3.659 at
  // 12.2 GHz. Both lie between the cutoffs 1.8412 and 3.8317, which is one reason why this horn
  // draws no warning.
  EXPECT_NEAR(f.ka_input_low, 3.0 * 8.2 / std::sqrt(8.2 * 12.2), 1e-14);
  EXPECT_NEAR(f.ka_input_high, 3.0 * 12.2 / std::sqrt(8.2 * 12.2), 1e-14);
  EXPECT_NEAR(f.balanced_depth_aperture / lambda,
              welkap_test::balanced_depth_per_wavelength(2.0 * std::numbers::pi * 2.927 / lambda),
              1e-13);
  EXPECT_NEAR(f.balanced_depth_fit_aperture, f.balanced_depth_aperture,
              2e-3 * f.balanced_depth_aperture);
  EXPECT_TRUE(profile.warnings.empty());
}

// What was assumed is reported, and feeding it back builds the same horn.
TEST(Profile, SettingsHoldTheDefaultsAndReproduceTheHorn) {
  ProfileOptions options = worked_horn(Unit::cm);
  Profile profile = generated(options);
  const ProfileOptions& s = profile.settings;
  const double lambda = profile.figures.wavelength;
  EXPECT_EQ(*s.design_frequency_ghz, std::sqrt(8.2 * 12.2));
  EXPECT_EQ(*s.input_radius, profile.figures.input_radius);
  // The settings hold the default λ_c/8 itself, not the pitch after fitting to 36 periods, which
  // is in the figures. Fed back, it rounds to the same count and is fitted the same way.
  EXPECT_EQ(*s.pitch, lambda / 8.0);
  EXPECT_EQ(*s.wall, lambda / 10.0);
  EXPECT_FALSE(s.power || s.mix || s.length);  // the linear shape takes none
  const Profile again = generated(s);
  ASSERT_EQ(again.geometry.sections.size(), profile.geometry.sections.size());
  for (std::size_t i = 0; i < again.geometry.sections.size(); ++i) {
    EXPECT_EQ(again.geometry.sections[i].radius, profile.geometry.sections[i].radius);
    EXPECT_EQ(again.geometry.sections[i].length, profile.geometry.sections[i].length);
  }

  // With a shape that takes them, power, mix and length now have defaults to report; the length is
  // that of the straight cone.
  options.shape = ProfileShape::sine;
  profile = generated(options);
  EXPECT_EQ(profile.settings.power, 2.0);
  EXPECT_EQ(profile.settings.mix, 1.0);
  EXPECT_EQ(profile.settings.length, profile.figures.linear_length);
}

// Generating into a used profile gives what a fresh one gets.
TEST(Profile, ReusedStorageHoldsOnlyTheNewHorn) {
  Profile reused = generated(worked_horn());
  ProfileOptions shorter = worked_horn();
  shorter.shape = ProfileShape::gaussian;
  // 2.0 in at a pitch of 0.1475 in makes 14 periods, fewer than the 36 already in the reused
  // profile, so rows or sections left over would change the sizes.
  shorter.length = 2.0;
  shorter.slot_ratio = 0.6;  // a warning
  ASSERT_FALSE(generate_profile(shorter, reused));
  const Profile fresh = generated(shorter);
  EXPECT_EQ(reused.periods.size(), fresh.periods.size());
  EXPECT_EQ(reused.geometry.sections.size(), fresh.geometry.sections.size());
  EXPECT_EQ(reused.warnings, fresh.warnings);
  // Makes sure that the line above did not compare two empty lists.
  EXPECT_EQ(reused.warnings.size(), 1u);
  EXPECT_EQ(reused.geometry.sections.back().radius, fresh.geometry.sections.back().radius);
}

struct ErrorCase {
  const char* name;
  void (*change)(ProfileOptions&);
  ProfileField field;
  const char* message;  // the whole line
};

const ErrorCase kErrors[] = {
    {"no band", [](ProfileOptions& o) { o.band_min_ghz = 0.0; }, ProfileField::band,
     "band 0 GHz must be a positive finite number"},
    {"band not finite", [](ProfileOptions& o) { o.band_max_ghz = INFINITY; }, ProfileField::band,
     "band inf GHz must be a positive finite number"},
    {"inverted band", [](ProfileOptions& o) { o.band_min_ghz = 12.5; }, ProfileField::band,
     "band 12.5 to 12.2 GHz runs downwards: its lower end must not exceed its upper end"},
    {"design frequency", [](ProfileOptions& o) { o.design_frequency_ghz = -10.0; },
     ProfileField::design_frequency, "design frequency -10 GHz must be a positive finite number"},
    {"design frequency too low", [](ProfileOptions& o) { o.design_frequency_ghz = 1e-320; },
     ProfileField::design_frequency,
     "design frequency 1e-320 GHz is too low for a finite wavelength"},
    {"aperture", [](ProfileOptions& o) { o.aperture_radius = NAN; }, ProfileField::aperture_radius,
     "aperture radius nan in must be a positive finite number"},
    {"slant", [](ProfileOptions& o) { o.slant_length = -7.0; }, ProfileField::slant_length,
     "slant length -7 in must be a positive finite number"},
    {"slant not longer", [](ProfileOptions& o) { o.slant_length = 2.927; },
     ProfileField::slant_length,
     "slant length 2.927 in must be longer than the aperture radius 2.927 in: no cone has a "
     "slant length shorter than its radius"},
    {"input radius", [](ProfileOptions& o) { o.input_radius = 0.0; }, ProfileField::input_radius,
     "input radius 0 in must be a positive finite number"},
    {"input radius not below", [](ProfileOptions& o) { o.input_radius = 3.0; },
     ProfileField::input_radius,
     "input radius 3 in must be below the aperture radius 2.927 in: the profile would not widen "
     "towards the aperture"},
    {"power for linear", [](ProfileOptions& o) { o.power = 2.0; }, ProfileField::power,
     "power 2 is for the sine, tangent and polynomial shapes, not linear"},
    {"mix for gaussian",
     [](ProfileOptions& o) {
       o.shape = ProfileShape::gaussian;
       o.mix = 0.5;
     },
     ProfileField::mix, "mix 0.5 is for the sine, tangent and polynomial shapes, not gaussian"},
    {"power not positive",
     [](ProfileOptions& o) {
       // The sine shape takes a power, so the refusal is about the value and not, as for the
       // linear shape, about giving one at all.
       o.shape = ProfileShape::sine;
       o.power = 0.0;
     },
     ProfileField::power, "power 0 must be a positive finite number"},
    {"mix above 1",
     [](ProfileOptions& o) {
       o.shape = ProfileShape::tangent;
       o.mix = 1.5;
     },
     ProfileField::mix, "mix 1.5 must be from 0 to 1"},
    {"mix below 0",
     [](ProfileOptions& o) {
       o.shape = ProfileShape::polynomial;
       o.mix = -0.1;
     },
     ProfileField::mix, "mix -0.1 must be from 0 to 1"},
    {"length for linear", [](ProfileOptions& o) { o.length = 6.0; }, ProfileField::length,
     "length 6 in is for the non-linear shapes: the linear profile's length follows from the flare "
     "angle, L = (a_o - a_i)/tan α = 5.364 in"},
    {"length",
     [](ProfileOptions& o) {
       o.shape = ProfileShape::exponential;
       o.length = -1.0;
     },
     ProfileField::length, "length -1 in must be a positive finite number"},
    {"pitch", [](ProfileOptions& o) { o.pitch = NAN; }, ProfileField::pitch,
     "pitch nan in must be a positive finite number"},
    {"pitch beyond the stop band", [](ProfileOptions& o) { o.pitch = 0.49; }, ProfileField::pitch,
     "pitch 0.49 in must be below half the shortest wavelength, λ_min/2 = 0.4837 in (built as "
     "0.4876 in): the corrugations' stop band at 12.2 GHz"},
    {"pitch longer than the horn",
     [](ProfileOptions& o) {
       // 0.2/0.45 = 0.44 rounds to no period at all. The pitch stays under λ_min/2 = 0.4837 in, so
       // the stop-band check does not answer first.
       o.shape = ProfileShape::sine;
       o.length = 0.2;
       o.pitch = 0.45;
     },
     ProfileField::pitch,
     "pitch 0.45 in is longer than twice the horn's length 0.2 in: no whole period fits"},
    {"too many periods", [](ProfileOptions& o) { o.pitch = 4e-5; }, ProfileField::pitch,
     "pitch 4e-05 in makes 134101 periods over 5.364 in; at most 100000 are built"},
    {"slot ratio low", [](ProfileOptions& o) { o.slot_ratio = 0.45; }, ProfileField::slot_ratio,
     "slot ratio 0.45 must be from 0.5 to 0.95"},
    {"slot ratio high", [](ProfileOptions& o) { o.slot_ratio = 0.96; }, ProfileField::slot_ratio,
     "slot ratio 0.96 must be from 0.5 to 0.95"},
    {"converter slots", [](ProfileOptions& o) { o.converter_slots = -1; },
     ProfileField::converter_slots, "converter slots -1 must not be negative"},
    {"first depth", [](ProfileOptions& o) { o.first_depth = 0.0; }, ProfileField::first_depth,
     "first depth 0 must be a positive finite number (wavelengths)"},
    {"first depth beyond a wavelength", [](ProfileOptions& o) { o.first_depth = 5.0; },
     ProfileField::first_depth,
     "first depth 5 must be at most 1 (design wavelengths, 1.18 in): past half a wavelength a "
     "slot's reactance repeats"},
    {"converter depth beyond a wavelength",
     [](ProfileOptions& o) {
       o.converter_depths = {0.5, 0.4, 1.5, 0.3, 0.3};
     },
     ProfileField::converter_depths,
     "converter depths 0.5, 0.4, 1.5, 0.3, 0.3 must each be at most 1 (design wavelengths, "
     "1.18 in): past half a wavelength a slot's reactance repeats"},
    {"aperture beyond any horn", [](ProfileOptions& o) { o.aperture_radius = 1e300; },
     ProfileField::aperture_radius,
     "aperture radius 1e+300 in must be at most 100 m (3937.01 in): no horn is longer"},
    {"slant beyond any horn", [](ProfileOptions& o) { o.slant_length = 4000.0; },
     ProfileField::slant_length,
     "slant length 4000 in must be at most 100 m (3937.01 in): no horn is longer"},
    {"input radius below any horn", [](ProfileOptions& o) { o.input_radius = 1e-6; },
     ProfileField::input_radius,
     "input radius 1e-06 in must be at least 1 µm (3.93701e-05 in): no horn is smaller"},
    {"length beyond any horn",
     [](ProfileOptions& o) {
       o.shape = ProfileShape::sine;
       o.length = 1e5;
     },
     ProfileField::length, "length 1e+05 in must be at most 100 m (3937.01 in): no horn is longer"},
    {"input length beyond any horn", [](ProfileOptions& o) { o.input_length = 1e300; },
     ProfileField::input_length,
     "input length 1e+300 in must be at most 100 m (3937.01 in): no horn is longer"},
    {"min width beyond any horn", [](ProfileOptions& o) { o.min_width = 1e10; },
     ProfileField::min_width,
     "minimum width 1e+10 in must be at most 100 m (3937.01 in): no horn is longer"},
    {"wall beyond any horn", [](ProfileOptions& o) { o.wall = 1e300; }, ProfileField::wall,
     "wall 1e+300 in must be at most 100 m (3937.01 in): no horn is longer"},
    {"input length", [](ProfileOptions& o) { o.input_length = -0.5; }, ProfileField::input_length,
     "input length -0.5 in must be a finite number, 0 or more"},
    {"min width", [](ProfileOptions& o) { o.min_width = INFINITY; }, ProfileField::min_width,
     "minimum width inf in must be a finite number, 0 or more"},
    {"ridge narrower than the cutter", [](ProfileOptions& o) { o.min_width = 0.03; },
     ProfileField::min_width,
     "minimum width 0.03 in is wider than the ridge of period 1 (0.0298 in; each of the 36 "
     "periods has a slot 0.1192 in and a ridge 0.0298 in wide)"},
    {"wall", [](ProfileOptions& o) { o.wall = 0.0; }, ProfileField::wall,
     "wall 0 in must be a positive finite number"},
};

TEST(Profile, BadOptionsNameTheFieldAndTheValue) {
  for (const ErrorCase& c : kErrors) {
    ProfileOptions options = worked_horn();
    c.change(options);
    auto result = generate_profile(options);
    const auto* error = std::get_if<ProfileError>(&result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->field, c.field) << c.name;
    EXPECT_EQ(error->message(), c.message) << c.name;
  }
}

TEST(Profile, FieldNames) {
  EXPECT_EQ(profile_field_name(ProfileField::band), "band");
  EXPECT_EQ(profile_field_name(ProfileField::min_width), "minimum width");
  EXPECT_EQ(profile_field_name(ProfileField::wall), "wall");
}

struct WarningCase {
  const char* name;
  void (*change)(ProfileOptions&);
  const char* warning;
};

const WarningCase kWarnings[] = {
    {"TE11 cut off at the band's bottom", [](ProfileOptions& o) { o.input_radius = 0.4; },
     "the input guide does not carry TE11 over the whole band: k·a_i = 1.746 at 8.2 GHz is not "
     "above 1.8412, the TE11 cutoff"},
    {"TM11 above the band's top", [](ProfileOptions& o) { o.input_radius = 0.6; },
     "the input guide carries more than TE11 in the band: k·a_i = 3.897 at 12.2 GHz is not below "
     "3.8317, the TM11 cutoff"},
    {"pitch near the stop band", [](ProfileOptions& o) { o.pitch = 0.4; },
     "the pitch 0.4126 in is above λ_min/3 = 0.3225 in: near the corrugations' stop band at "
     "12.2 GHz"},
    {"slot ratio", [](ProfileOptions& o) { o.slot_ratio = 0.95; },
     "the slot ratio 0.95 is outside 0.7 to 0.9, where corrugated horns are usually made"},
    {"design frequency outside the band", [](ProfileOptions& o) { o.design_frequency_ghz = 13.0; },
     "the design frequency 13 GHz is outside the band 8.2 to 12.2 GHz"},
    {"converter longer than the horn", [](ProfileOptions& o) { o.converter_slots = 40; },
     "the horn is in effect an open waveguide, not a corrugated horn: its 36 periods fall short "
     "of its 40 converter slots, so that no slot reaches the balanced depth; fewer converter "
     "slots or a longer horn would help"},
    {"aperture barely wider than the input guide",
     [](ProfileOptions& o) { o.aperture_radius = 0.78; },
     "the horn is in effect an open waveguide, not a corrugated horn: its aperture radius is only "
     "1.384 times its input radius; a smaller input radius, a longer horn, a larger S or, for so "
     "wide a beam, another kind of feed would help"},
    {"one period of a feed for f/D 0.4",
     [](ProfileOptions& o) {
       // The sizes and the band are replaced along with the unit. λ_c is 25.67 mm and the input
       // radius 12.26 mm, so the horn is 2.72 mm long at a pitch of 3.21 mm, and 0.85 rounds to a
       // single period. Both causes of the open-waveguide warning hold at once and must be joined
       // into one text, with the singular for one period.
       o.unit = Unit::mm;
       o.aperture_radius = 13.386;
       o.slant_length = 34.905;
       o.band_min_ghz = 10.7;
       o.band_max_ghz = 12.75;
     },
     "the horn is in effect an open waveguide, not a corrugated horn: its aperture radius is only "
     "1.092 times its input radius and its 1 period falls short of its 5 converter slots, so "
     "that no slot reaches the balanced depth; a smaller input radius, a longer horn, a larger "
     "S, fewer converter slots or, for so wide a beam, another kind of feed would help"},
    {"first depth", [](ProfileOptions& o) { o.first_depth = 0.7; },
     "the first depth 0.7 λ_c is outside 0.2 to 0.6 λ_c, where mode converters are usually cut"},
    {"converter depth",
     [](ProfileOptions& o) {
       // Slots 3 and 4 are both below 0.2, yet there is one warning and it names the first of
       // them.
       o.converter_depths = {0.5, 0.4, 0.15, 0.1, 0.3};
     },
     "the depth 0.15 λ_c of converter slot 3 is outside 0.2 to 0.6 λ_c, where mode converters "
     "are usually cut"},
};

TEST(Profile, Warnings) {
  for (const WarningCase& c : kWarnings) {
    ProfileOptions options = worked_horn();
    c.change(options);
    const Profile profile = generated(options);
    // Exactly one, so a change that also sets off a second warning fails, and the index below is
    // valid.
    ASSERT_EQ(profile.warnings.size(), 1u) << c.name;
    EXPECT_EQ(profile.warnings[0], c.warning) << c.name;
  }
}

}  // namespace
}  // namespace welkap
