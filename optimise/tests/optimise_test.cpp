// The optimiser and the tolerance study on the README's horn at a small mode
// count (N = 20, a few frequencies: milliseconds per evaluation): the margin
// against an analysis done here, determinism under any split of the starts and
// samples, σ = 0 as the nominal design, the yield's interval against published
// values and against a larger run, the truncated normal against its closed
// form, and the errors.
#include "optimise/optimise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "modematch/modematch.h"
#include "optimise/parallel.h"

namespace welkap {
namespace {

constexpr int kModes = 20;

ProfileOptions readme_horn() {
  ProfileOptions o;
  o.band_min_ghz = 8.2;
  o.band_max_ghz = 12.2;
  o.aperture_radius = 2.927;
  o.slant_length = 7.259;
  o.unit = Unit::in;
  return o;
}

// Five frequencies: with three the converter trades away the return loss
// between them, which the check then finds.
OptimiseOptions small_search() {
  OptimiseOptions o;
  o.start = readme_horn();
  o.frequencies = 5;
  o.starts = 2;
  o.max_evaluations = 60;
  o.search_modes = kModes;
  o.finish_evaluations = 8;
  o.modes = kModes;
  o.check_frequencies = 11;
  o.threads = 2;
  return o;
}

OptimiseProblem prepared(const OptimiseOptions& o) {
  auto p = prepare_optimisation(o);
  if (auto* e = std::get_if<DesignError>(&p)) {
    ADD_FAILURE() << e->message();
    return {};
  }
  return std::get<OptimiseProblem>(std::move(p));
}

// The worst margin of a profile, from the engine's analysis directly, its
// figures rounded to 1e-4 dB.
double margin_of(const Profile& profile, const std::vector<double>& f, double rl_goal,
                 double xp_goal, int modes) {
  const auto horn = modematch::prepare(profile.geometry, modes);
  double worst = HUGE_VAL;
  for (const double x : f) {
    const auto r = modematch::analyse(*horn, x);
    worst = std::min(
        {worst, resolved(resolved(r->return_loss_db, kDecibelSteps) - rl_goal, kDecibelSteps),
         resolved(xp_goal - resolved(r->cross_polar_db, kDecibelSteps), kDecibelSteps)});
  }
  return worst;
}

TEST(BandFrequencies, EvenlySpacedWithBothEnds) {
  const std::vector<double> f = band_frequencies(8.2, 12.2, 9);
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f.front(), 8.2);
  EXPECT_EQ(f.back(), 12.2);
  for (std::size_t i = 1; i < f.size(); ++i) EXPECT_NEAR(f[i] - f[i - 1], 0.5, 1e-14);
  EXPECT_EQ(band_frequencies(8.0, 12.0, 1), std::vector<double>{10.0});
}

// Newcombe (1998), "Two-sided confidence intervals for the single proportion",
// Table I, method 3 (the score interval without continuity correction).
TEST(Yield, WilsonIntervalAsPublished) {
  struct Case {
    int passed, samples;
    double low, high;
  };
  const Case kCases[] = {{81, 263, 0.2553, 0.3662},
                         {15, 148, 0.0624, 0.1605},
                         {0, 20, 0.0, 0.1611},
                         {1, 29, 0.0061, 0.1718}};
  for (const Case& c : kCases) {
    const auto [low, high] = wilson_interval(c.passed, c.samples);
    EXPECT_NEAR(low, c.low, 5e-5) << c.passed << "/" << c.samples;
    EXPECT_NEAR(high, c.high, 5e-5) << c.passed << "/" << c.samples;
  }
  EXPECT_EQ(wilson_interval(0, 20).first, 0.0);
  EXPECT_EQ(wilson_interval(20, 20).second, 1.0);
}

// The standard normal truncated at ±3: never beyond, variance
// 1 − 6φ(3)/(2Φ(3) − 1) = 0.97334, and the share within ±1 (2Φ(1) − 1)/(2Φ(3) − 1),
// from erfc; the same (seed, index, kind) gives the same stream.
TEST(SeededStream, TruncatedNormalAndRepeatable) {
  const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
  const double inside = 2.0 * phi(3.0) - 1.0;
  const double density3 = std::exp(-4.5) / std::sqrt(2.0 * std::numbers::pi);
  const double variance = 1.0 - 6.0 * density3 / inside;
  const double within_one = (2.0 * phi(1.0) - 1.0) / inside;
  constexpr int kDraws = 400000;
  design_detail::SeededStream stream(12345, 6, design_detail::kSampleStream);
  double sum = 0.0, squares = 0.0;
  int near = 0;
  double largest = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double z = stream.truncated_normal();
    sum += z;
    squares += z * z;
    largest = std::max(largest, std::fabs(z));
    if (std::fabs(z) < 1.0) ++near;
  }
  EXPECT_LE(largest, 3.0);
  EXPECT_GT(largest, 2.9);
  // Four standard errors.
  EXPECT_NEAR(sum / kDraws, 0.0, 4.0 * std::sqrt(variance / kDraws));
  EXPECT_NEAR(squares / kDraws, variance, 4.0 * std::sqrt(2.0 / kDraws));
  EXPECT_NEAR(static_cast<double>(near) / kDraws, within_one,
              4.0 * std::sqrt(within_one * (1 - within_one) / kDraws));

  design_detail::SeededStream a(7, 3, design_detail::kSampleStream);
  design_detail::SeededStream b(7, 3, design_detail::kSampleStream);
  design_detail::SeededStream c(7, 4, design_detail::kSampleStream);
  design_detail::SeededStream d(7, 3, design_detail::kStartStream);
  int differ_index = 0, differ_kind = 0;
  for (int i = 0; i < 50; ++i) {
    const double x = a.uniform();
    EXPECT_EQ(x, b.uniform());
    EXPECT_TRUE(x > 0.0 && x < 1.0);
    differ_index += x != c.uniform();
    differ_kind += x != d.uniform();
  }
  EXPECT_EQ(differ_index, 50);
  EXPECT_EQ(differ_kind, 50);
}

// The logarithm the normal draws use, in basic arithmetic alone, against the
// maths library's: within 4 ulps from the smallest normal to the largest double.
TEST(SeededStream, ItsLogarithmIsTheLibrarys) {
  std::vector<double> x = {0x1p-1022,
                           1e-300,
                           1e-10,
                           0.1,
                           0.5,
                           0.7071067811865475,
                           0.7071067811865476,
                           0.9999999,
                           1.0,
                           1.0000001,
                           1.5,
                           2.0,
                           1e10,
                           1e300,
                           1.7976931348623157e308};
  design_detail::SeededStream stream(3, 0, design_detail::kSampleStream);
  for (int i = 0; i < 1000; ++i) x.push_back(stream.uniform());
  for (const double v : x) {
    const double exact = std::log(v);
    EXPECT_NEAR(design_detail::natural_log(v), exact,
                4.0 * std::numeric_limits<double>::epsilon() * std::fabs(exact))
        << v;
  }
  EXPECT_EQ(design_detail::natural_log(1.0), 0.0);
}

// ---- The optimiser ----

TEST(Optimise, ParametersAndBoundsOfTheReadmeHorn) {
  OptimiseOptions o = small_search();
  o.vary = {Tunable::converter, Tunable::first_depth, Tunable::input_radius, Tunable::pitch};
  o.max_length = 6.0;  // in: the start is 5.364 in long
  const OptimiseProblem p = prepared(o);
  ASSERT_EQ(p.parameters.size(), 7u);
  EXPECT_EQ(p.parameters[0].name, "first depth");
  EXPECT_EQ(p.parameters[0].start, 0.5);
  EXPECT_EQ(p.parameters[1].key, "converter_depth_2_wavelengths");
  // d_2 = σλ_c − (σλ_c − d_bal(a_2))/5, in λ_c.
  const double lambda = p.start.figures.wavelength;
  const double tip2 = p.start.periods[1].slot_radius - p.start.periods[1].slot_depth;
  EXPECT_NEAR(p.parameters[1].start, 0.5 - (0.5 - balanced_slot_depth(tip2, lambda) / lambda) / 5,
              1e-14);
  const Parameter& input = p.parameters[5];
  EXPECT_EQ(input.key, "input_radius_in");
  const double k_c = 2.0 * std::numbers::pi / lambda;
  const double k_max = 2.0 * std::numbers::pi * 12.2 / (29.9792458 / 2.54);
  // The upper end: TM11 stays cut off at 12.2 GHz (it binds before k_c a_i = 3.8).
  EXPECT_NEAR(input.upper, 0.99 * kTm11Cutoff / k_max, 1e-12);
  // The lower end: the horn no longer than 6 in makes a_i >= a_o − 6 tan α.
  const double tan_flare = std::tan(std::asin(2.927 / 7.259));
  EXPECT_NEAR(input.lower, std::max(2.7 / k_c, 2.927 - 6.0 * tan_flare), 1e-12);
  EXPECT_EQ(p.parameters[6].key, "pitch_in");
  EXPECT_NEAR(p.parameters[6].upper, 29.9792458 / 2.54 / 12.2 / 3.0, 1e-12);
  // Results to 0.001 λ_c: 0.001 in here (λ_c is 1.18 in), 0.01 mm for the same
  // horn in millimetres.
  for (const Parameter& q : p.parameters) EXPECT_EQ(q.decimals, 3) << q.name;
  OptimiseOptions mm = o;
  mm.start.unit = Unit::mm;
  mm.start.aperture_radius *= 25.4;
  mm.start.slant_length *= 25.4;
  mm.max_length = *o.max_length * 25.4;
  const OptimiseProblem p_mm = prepared(mm);
  ASSERT_EQ(p_mm.parameters.size(), 7u);
  EXPECT_EQ(p_mm.parameters[0].decimals, 3);
  EXPECT_EQ(p_mm.parameters[5].decimals, 2);
  EXPECT_EQ(p_mm.parameters[6].decimals, 2);

  // The start's values make the start's profile, to the bit.
  std::vector<double> start;
  for (const Parameter& q : p.parameters) start.push_back(q.start);
  const auto again = profile_with(p, start);
  ASSERT_TRUE(std::holds_alternative<Profile>(again));
  const Geometry& g = std::get<Profile>(again).geometry;
  ASSERT_EQ(g.sections.size(), p.start.geometry.sections.size());
  for (std::size_t i = 0; i < g.sections.size(); ++i) {
    EXPECT_EQ(g.sections[i].radius, p.start.geometry.sections[i].radius) << i;
    EXPECT_EQ(g.sections[i].length, p.start.geometry.sections[i].length) << i;
  }
}

// The search improves the worst margin at the sampled frequencies by decibels
// (the converter trades return loss at the bottom of the band for cross-polar
// at the top); every margin it reports is that of an analysis done here; the
// result stays in its bounds; and the starts run one by one, in any order,
// give the result of the whole run.
TEST(Optimise, ImprovesTheWorstMarginReproducibly) {
  const OptimiseProblem p = prepared(small_search());
  const auto whole = optimise_profile(p);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(whole));
  const OptimiseResult& r = std::get<OptimiseResult>(whole);
  EXPECT_FALSE(r.kept_start);
  EXPECT_GT(r.sampled_margin_after_db, r.sampled_margin_before_db + 3.0);
  EXPECT_GE(r.check_after.worst_margin_db, r.check_before.worst_margin_db);
  const OptimiseOptions& o = p.options;
  EXPECT_EQ(r.sampled_margin_before_db, margin_of(p.start, p.frequency_ghz, o.return_loss_goal_db,
                                                  o.cross_polar_goal_db, kModes));
  EXPECT_EQ(r.sampled_margin_after_db, margin_of(r.profile, p.frequency_ghz, o.return_loss_goal_db,
                                                 o.cross_polar_goal_db, kModes));
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    EXPECT_GE(r.after[i], r.parameters[i].lower);
    EXPECT_LE(r.after[i], r.parameters[i].upper);
    // To 0.001 λ_c: what is printed is the horn.
    EXPECT_EQ(r.after[i], std::round(r.after[i] * 1000.0) / 1000.0);
    EXPECT_NEAR(r.profile.periods[i].slot_depth / r.profile.figures.wavelength, r.after[i], 1e-14);
  }
  EXPECT_EQ(r.check_after.rows.size(), 11u);
  // The check's worst margins carry their change from N/2, and a warning says
  // when it leaves the verdict or the improvement in doubt.
  for (const BandCheck* check : {&r.check_before, &r.check_after}) {
    EXPECT_EQ(check->coarse_modes, kModes / 2);
    EXPECT_GE(check->worst_margin_error_db, 0.0);
    EXPECT_TRUE(std::isfinite(check->worst_margin_error_db));
  }
  const bool warned = std::any_of(r.warnings.begin(), r.warnings.end(), [](const std::string& w) {
    return w.starts_with("the check's worst margin");
  });
  const double improvement = r.check_after.worst_margin_db - r.check_before.worst_margin_db;
  EXPECT_EQ(warned,
            std::fabs(r.check_after.worst_margin_db) <= r.check_after.worst_margin_error_db ||
                improvement <=
                    r.check_before.worst_margin_error_db + r.check_after.worst_margin_error_db);

  std::vector<StartResult> one_by_one = {run_start(p, 1), run_start(p, 0)};
  for (const StartResult& s : one_by_one) {
    EXPECT_EQ(s.values, r.starts[static_cast<std::size_t>(s.start)].values);
    EXPECT_EQ(s.margin_db, r.starts[static_cast<std::size_t>(s.start)].margin_db);
  }
  const auto split = finish_optimisation(p, one_by_one);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(split));
  EXPECT_EQ(std::get<OptimiseResult>(split).after, r.after);
  EXPECT_EQ(std::get<OptimiseResult>(split).check_after.worst_margin_db,
            r.check_after.worst_margin_db);
}

// Another machine computes the analysis with other roundings (a few 1e-13 dB).
// The same horn two ulps wider in slant radius stands for it: its geometry,
// its start and every analysis differ in their last bits, and the search, the
// ranking, the finish and the check come to the same result, to the bit.
TEST(Optimise, ResultDoesNotHingeOnTheLastBits) {
  const OptimiseProblem p = prepared(small_search());
  OptimiseOptions other = small_search();
  other.start.slant_length = std::nextafter(std::nextafter(other.start.slant_length, 8.0), 8.0);
  const OptimiseProblem q = prepared(other);
  ASSERT_NE(p.start.geometry.sections.back().length, q.start.geometry.sections.back().length);
  const auto a = optimise_profile(p);
  const auto b = optimise_profile(q);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(a));
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(b));
  const OptimiseResult& x = std::get<OptimiseResult>(a);
  const OptimiseResult& y = std::get<OptimiseResult>(b);
  EXPECT_EQ(x.after, y.after);
  EXPECT_EQ(x.best_start, y.best_start);
  EXPECT_EQ(x.finish_evaluations, y.finish_evaluations);
  EXPECT_EQ(x.sampled_margin_after_db, y.sampled_margin_after_db);
  for (std::size_t i = 0; i < x.starts.size(); ++i) {
    EXPECT_EQ(x.starts[i].margin_db, y.starts[i].margin_db) << i;
    EXPECT_EQ(x.starts[i].evaluations, y.starts[i].evaluations) << i;
  }
  EXPECT_EQ(x.check_after.worst_margin_db, y.check_after.worst_margin_db);
  ASSERT_EQ(x.check_after.rows.size(), y.check_after.rows.size());
  for (std::size_t i = 0; i < x.check_after.rows.size(); ++i) {
    EXPECT_EQ(x.check_after.rows[i].return_loss_db, y.check_after.rows[i].return_loss_db) << i;
    EXPECT_EQ(x.check_after.rows[i].cross_polar_db, y.check_after.rows[i].cross_polar_db) << i;
    EXPECT_EQ(x.check_after.rows[i].directivity_dbi, y.check_after.rows[i].directivity_dbi) << i;
  }
  // Every figure a whole number of 1e-4 dB.
  for (const CheckRow& row : x.check_after.rows) {
    EXPECT_EQ(row.return_loss_db, std::round(row.return_loss_db * 1e4) / 1e4);
  }
}

// A horn of one period (the f/D 0.4 feed in millimetres) has no converter slots
// beyond the first: only the first depth varies, and a warning says why.
TEST(Optimise, VariesOnlyWhatTheHornBuilds) {
  OptimiseOptions o = small_search();
  o.start.aperture_radius = 13.386;
  o.start.slant_length = 34.905;
  o.start.band_min_ghz = 10.7;
  o.start.band_max_ghz = 12.75;
  o.start.unit = Unit::mm;
  const OptimiseProblem p = prepared(o);
  ASSERT_EQ(p.start.periods.size(), 1u);
  ASSERT_EQ(p.parameters.size(), 1u);
  EXPECT_EQ(p.parameters[0].name, "first depth");
  EXPECT_EQ(p.warnings, std::vector<std::string>{"the horn has 1 period: converter depths 2 to 5 "
                                                 "do not vary (of slots it does not build)"});
  const auto r = optimise_profile(p);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(r));
  const OptimiseResult& result = std::get<OptimiseResult>(r);
  EXPECT_EQ(result.parameters.size(), 1u);
  EXPECT_EQ(result.warnings.front(), p.warnings.front());
  for (const std::string& w : result.warnings) EXPECT_EQ(w.find("converter depth 2 ends"), w.npos);

  o.vary = {Tunable::converter};
  const auto refused = prepare_optimisation(o);
  ASSERT_TRUE(std::holds_alternative<DesignError>(refused));
  EXPECT_EQ(std::get<DesignError>(refused).message(),
            "vary converter needs 2 converter slots or more in the horn, which has 1 period "
            "(first-depth is the first slot's)");
}

// The finish counts what it does: each start's best ranked once at the default
// N, then at most finish_evaluations new points; none, and the best start
// (rounded) is the result.
TEST(Optimise, FinishCountsItsEvaluations) {
  OptimiseOptions o = small_search();
  o.finish_evaluations = 0;
  const OptimiseProblem none = prepared(o);
  std::vector<StartResult> starts = {run_start(none, 0), run_start(none, 1)};
  const auto unfinished = finish_optimisation(none, starts);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(unfinished));
  const OptimiseResult& r0 = std::get<OptimiseResult>(unfinished);
  EXPECT_EQ(r0.ranking_evaluations, 2);
  EXPECT_EQ(r0.finish_evaluations, 0);
  const std::vector<double>& best = starts[static_cast<std::size_t>(r0.best_start)].values;
  ASSERT_EQ(r0.after.size(), best.size());
  for (std::size_t i = 0; i < best.size(); ++i) {
    EXPECT_EQ(r0.after[i], std::round(best[i] * 1000.0) / 1000.0) << i;
  }
  for (const int budget : {1, 5}) {
    o.finish_evaluations = budget;
    const auto finished = finish_optimisation(prepared(o), starts);
    ASSERT_TRUE(std::holds_alternative<OptimiseResult>(finished));
    const OptimiseResult& r = std::get<OptimiseResult>(finished);
    EXPECT_EQ(r.ranking_evaluations, 2);
    EXPECT_LE(r.finish_evaluations, budget);
    EXPECT_GE(r.sampled_margin_after_db, r0.sampled_margin_after_db);
  }
}

// The progress a terminal shows: every evaluation reported once, the counts
// rising within each stage and the best margin never falling; the search's
// count is the starts' evaluations together, and the result is the same as
// without progress.
TEST(Optimise, ProgressCountsEveryEvaluationInOrder) {
  const OptimiseProblem p = prepared(small_search());
  std::vector<std::tuple<OptimiseStage, int, double>> calls;
  std::mutex mutex;
  const auto reported = optimise_profile(p, [&](OptimiseStage stage, int evaluations, double best) {
    const std::lock_guard lock(mutex);
    calls.emplace_back(stage, evaluations, best);
  });
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(reported));
  const OptimiseResult& r = std::get<OptimiseResult>(reported);
  std::array<int, 3> last = {0, 0, 0};
  std::array<double, 3> best = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto& [stage, evaluations, margin] : calls) {
    const auto k = static_cast<std::size_t>(stage);
    EXPECT_EQ(evaluations, last[k] + 1);
    EXPECT_GE(margin, best[k]);
    last[k] = evaluations;
    best[k] = margin;
  }
  int searched = 0;
  for (const StartResult& s : r.starts) searched += s.evaluations;
  EXPECT_EQ(last[static_cast<std::size_t>(OptimiseStage::search)], searched);
  EXPECT_EQ(last[static_cast<std::size_t>(OptimiseStage::finish)],
            r.ranking_evaluations + r.finish_evaluations);
  EXPECT_EQ(last[static_cast<std::size_t>(OptimiseStage::check)], 2);
  const auto quiet = optimise_profile(p);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(quiet));
  EXPECT_EQ(std::get<OptimiseResult>(quiet).after, r.after);
}

TEST(Optimise, BadInputsNameTheirField) {
  struct Case {
    void (*change)(OptimiseOptions&);
    DesignField field;
    const char* message;
  };
  const Case kCases[] = {
      {[](OptimiseOptions& o) { o.vary = {Tunable::mix}; }, DesignField::vary,
       "vary mix is for the sine, tangent and polynomial shapes, not linear"},
      {[](OptimiseOptions& o) { o.start.converter_slots = 1; }, DesignField::vary,
       "vary converter needs a converter of 2 slots or more (converter slots 1; first-depth is "
       "the first slot's)"},
      {[](OptimiseOptions& o) { o.max_length = 5.0; }, DesignField::max_length,
       "max length 5 in is shorter than the horn to start from, 5.364 in with its input guide"},
      {[](OptimiseOptions& o) {
         o.vary = {Tunable::pitch, Tunable::pitch};
       },
       DesignField::vary, "vary pitch is named more than once"},
      {[](OptimiseOptions& o) { o.frequencies = 1; }, DesignField::frequencies,
       "frequencies 1 must be a whole number from 2 to 10000"},
      {[](OptimiseOptions& o) { o.max_evaluations = 1; }, DesignField::max_evaluations,
       "max evaluations 1 must be a whole number from 2 to 100000000 (at least one per start)"},
      {[](OptimiseOptions& o) { o.return_loss_goal_db = -5.0; }, DesignField::return_loss_goal,
       "return loss goal -5 dB must be at least 0 dB: a horn reflects at most what it is fed"},
      {[](OptimiseOptions& o) { o.cross_polar_goal_db = 10.0; }, DesignField::cross_polar_goal,
       "cross-polar goal 10 dB must be at most 0 dB: the cross-polar peak is a level below the "
       "co-polar boresight"},
      {[](OptimiseOptions& o) { o.cross_polar_goal_db = -HUGE_VAL; }, DesignField::cross_polar_goal,
       "cross-polar goal -inf dB must be a finite number"},
  };
  for (const Case& c : kCases) {
    OptimiseOptions o = small_search();
    c.change(o);
    const auto p = prepare_optimisation(o);
    const auto* e = std::get_if<DesignError>(&p);
    ASSERT_NE(e, nullptr) << c.message;
    EXPECT_EQ(e->field, c.field);
    EXPECT_EQ(e->message(), c.message);
  }
  // The profile rules' own errors come through whole.
  OptimiseOptions o = small_search();
  o.start.slot_ratio = 0.2;
  const auto p = prepare_optimisation(o);
  ASSERT_TRUE(std::holds_alternative<DesignError>(p));
  ASSERT_TRUE(std::get<DesignError>(p).profile.has_value());
  EXPECT_EQ(std::get<DesignError>(p).message(), "slot ratio 0.2 must be from 0.5 to 0.95");
}

// ---- The tolerance study ----

ToleranceOptions small_study(double sigma) {
  ToleranceOptions o;
  o.nominal = std::get<Profile>(generate_profile(readme_horn())).geometry;
  o.band_min_ghz = 8.2;
  o.band_max_ghz = 12.2;
  o.frequencies = 3;
  o.modes = kModes;
  o.sigma_radius = o.sigma_width = sigma;
  o.samples = 6;
  o.threads = 2;
  return o;
}

ToleranceStudy study_of(const ToleranceOptions& o) {
  auto s = prepare_tolerance(o);
  if (auto* e = std::get_if<DesignError>(&s)) {
    ADD_FAILURE() << e->message();
    return {};
  }
  return std::get<ToleranceStudy>(std::move(s));
}

// Each radius and non-zero length moves by at most 3σ, the zero-length input
// guide not at all; samples depend on their index alone, whatever the split or
// the threads.
TEST(Tolerance, SamplesPerturbWithinThreeSigmaAndSplitAnyWay) {
  const double sigma = 0.002;
  const ToleranceStudy study = study_of(small_study(sigma));
  const Geometry& nominal = study.options.nominal;
  bool moved = false;
  for (std::uint64_t i = 0; i < 6; ++i) {
    const Geometry g = perturbed_geometry(study, sample_perturbation(study, i));
    ASSERT_EQ(g.sections.size(), nominal.sections.size());
    EXPECT_EQ(g.sections[0].length, 0.0);
    for (std::size_t j = 0; j < g.sections.size(); ++j) {
      EXPECT_LE(std::fabs(g.sections[j].radius - nominal.sections[j].radius), 3.0 * sigma * 1.0001);
      EXPECT_LE(std::fabs(g.sections[j].length - nominal.sections[j].length), 3.0 * sigma * 1.0001);
      EXPECT_FALSE(section_fault(g.sections[j], g.unit).has_value());
      moved = moved || g.sections[j].radius != nominal.sections[j].radius;
    }
  }
  EXPECT_TRUE(moved);

  const std::vector<SampleFigures> all = tolerance_samples(study, 0, 6, 2);
  std::vector<SampleFigures> split = tolerance_samples(study, 0, 2, 1);
  for (const SampleFigures& f : tolerance_samples(study, 2, 4, 2)) split.push_back(f);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].worst_return_loss_db, split[i].worst_return_loss_db) << i;
    EXPECT_EQ(all[i].worst_cross_polar_db, split[i].worst_cross_polar_db) << i;
  }
  // A sample is the analysis of its stack.
  const Geometry third = perturbed_geometry(study, sample_perturbation(study, 2));
  const auto horn = modematch::prepare(third, kModes);
  double worst_rl = HUGE_VAL, worst_xp = -HUGE_VAL;
  for (const double f : study.frequency_ghz) {
    const auto r = modematch::analyse(*horn, f);
    worst_rl = std::min(worst_rl, r->return_loss_db);
    worst_xp = std::max(worst_xp, r->cross_polar_db);
  }
  EXPECT_EQ(all[2].worst_return_loss_db, resolved(worst_rl, kDecibelSteps));
  EXPECT_EQ(all[2].worst_cross_polar_db, resolved(worst_xp, kDecibelSteps));
}

// The nominal horn's radii an ulp larger stand for another machine's roundings
// (optimise.h): the samples' figures, the yield, the spreads and every
// correlation are the same, to the bit.
TEST(Tolerance, SummaryDoesNotHingeOnTheLastBits) {
  const ToleranceStudy study = study_of(small_study(0.002));
  ToleranceOptions other = small_study(0.002);
  for (Section& section : other.nominal.sections) {
    section.radius = std::nextafter(section.radius, HUGE_VAL);
  }
  const ToleranceStudy moved = study_of(other);
  const ToleranceResult a = tolerance_study(study);
  const ToleranceResult b = tolerance_study(moved);
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    EXPECT_EQ(a.samples[i].worst_return_loss_db, b.samples[i].worst_return_loss_db) << i;
    EXPECT_EQ(a.samples[i].worst_cross_polar_db, b.samples[i].worst_cross_polar_db) << i;
  }
  EXPECT_EQ(a.summary.passed, b.summary.passed);
  EXPECT_EQ(a.summary.worst_return_loss_db.nominal, b.summary.worst_return_loss_db.nominal);
  EXPECT_EQ(a.summary.worst_cross_polar_db.p50, b.summary.worst_cross_polar_db.p50);
  ASSERT_EQ(a.summary.sensitivity.size(), b.summary.sensitivity.size());
  // NaN where a length is fixed.
  const auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
  for (std::size_t j = 0; j < a.summary.sensitivity.size(); ++j) {
    const SectionSensitivity &x = a.summary.sensitivity[j], &y = b.summary.sensitivity[j];
    EXPECT_TRUE(same(x.radius_return_loss, y.radius_return_loss)) << j;
    EXPECT_TRUE(same(x.radius_cross_polar, y.radius_cross_polar)) << j;
    EXPECT_TRUE(same(x.length_return_loss, y.length_return_loss)) << j;
    EXPECT_TRUE(same(x.length_cross_polar, y.length_cross_polar)) << j;
  }
}

// Two samples lie on a line: every correlation is ±1 and rounding must not carry
// it past.
TEST(Tolerance, TwoSamplesCorrelateWithinOne) {
  ToleranceOptions o = small_study(0.002);
  o.samples = 2;
  const ToleranceResult r = tolerance_study(study_of(o));
  int checked = 0;
  for (const SectionSensitivity& s : r.summary.sensitivity) {
    for (const double c : {s.radius_return_loss, s.radius_cross_polar}) {
      EXPECT_LE(std::fabs(c), 1.0);
      EXPECT_GT(std::fabs(c), 0.999);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// σ = 0: every sample is the nominal horn, so the yield is exactly 1 or 0 as
// the nominal design meets the goals or not, and nothing correlates.
TEST(Tolerance, NoSpreadGivesTheNominalVerdict) {
  ToleranceOptions o = small_study(0.0);
  o.samples = 4;
  const ToleranceResult met = [&] {
    ToleranceOptions lenient = o;
    lenient.return_loss_goal_db = 10.0;
    lenient.cross_polar_goal_db = -10.0;
    return tolerance_study(study_of(lenient));
  }();
  EXPECT_TRUE(met.summary.nominal_passes);
  EXPECT_EQ(met.summary.yield, 1.0);
  EXPECT_EQ(met.summary.worst_return_loss_db.minimum, met.summary.worst_return_loss_db.nominal);
  EXPECT_EQ(met.summary.worst_cross_polar_db.maximum, met.summary.worst_cross_polar_db.nominal);
  for (const SectionSensitivity& s : met.summary.sensitivity) {
    EXPECT_TRUE(std::isnan(s.radius_return_loss) && std::isnan(s.length_cross_polar));
  }
  const ToleranceResult failed = tolerance_study(study_of(o));  // the default goals: XP −30 dB
  EXPECT_FALSE(failed.summary.nominal_passes);
  EXPECT_EQ(failed.summary.yield, 0.0);
  EXPECT_EQ(failed.summary.passed, 0);
}

// The yield is the count of samples meeting the goals; its 95 % interval from
// 40 samples covers the yield of 400 others (another seed), the goal set at
// the median worst return loss so that the yield is near one half.
TEST(Tolerance, YieldIntervalCoversALargerRun) {
  ToleranceOptions o = small_study(0.002);
  o.cross_polar_goal_db = 0.0;
  o.samples = 400;
  o.seed = 99;
  const ToleranceStudy large_study = study_of(o);
  const std::vector<SampleFigures> large = tolerance_samples(large_study, 0, 400, 2);
  std::vector<double> rl;
  for (const SampleFigures& f : large) rl.push_back(f.worst_return_loss_db);
  std::vector<double> sorted = rl;
  std::sort(sorted.begin(), sorted.end());
  const double goal = sorted[200];
  const double large_yield = static_cast<double>(std::count_if(
                                 rl.begin(), rl.end(), [&](double x) { return x >= goal; })) /
                             400.0;
  EXPECT_GT(large_yield, 0.45);
  EXPECT_LT(large_yield, 0.55);

  o.return_loss_goal_db = goal;
  o.samples = 40;
  o.seed = 1;
  const ToleranceStudy small = study_of(o);
  const ToleranceResult r = tolerance_study(small);
  int count = 0;
  for (const SampleFigures& f : r.samples) count += f.worst_return_loss_db >= goal ? 1 : 0;
  EXPECT_EQ(r.summary.passed, count);
  EXPECT_EQ(r.summary.yield, count / 40.0);
  EXPECT_LE(r.summary.yield_low, large_yield);
  EXPECT_GE(r.summary.yield_high, large_yield);
  EXPECT_GT(r.summary.yield_low, 0.0);

  // numpy's linear percentiles, and the correlations by a two-pass Pearson here.
  std::vector<double> small_rl;
  for (const SampleFigures& f : r.samples) small_rl.push_back(f.worst_return_loss_db);
  std::sort(small_rl.begin(), small_rl.end());
  EXPECT_DOUBLE_EQ(r.summary.worst_return_loss_db.p50, 0.5 * (small_rl[19] + small_rl[20]));
  EXPECT_DOUBLE_EQ(r.summary.worst_return_loss_db.p5,
                   small_rl[1] + 0.95 * (small_rl[2] - small_rl[1]));
  for (const std::size_t section : {1u, 10u, 40u}) {
    std::vector<double> z;
    for (std::uint64_t i = 0; i < 40; ++i)
      z.push_back(sample_perturbation(small, i).radius_z[section]);
    double zm = 0, ym = 0;
    for (std::size_t i = 0; i < 40; ++i) {
      zm += z[i] / 40;
      ym += r.samples[i].worst_return_loss_db / 40;
    }
    double zy = 0, zz = 0, yy = 0;
    for (std::size_t i = 0; i < 40; ++i) {
      const double dy = r.samples[i].worst_return_loss_db - ym;
      zy += (z[i] - zm) * dy;
      zz += (z[i] - zm) * (z[i] - zm);
      yy += dy * dy;
    }
    EXPECT_NEAR(r.summary.sensitivity[section].radius_return_loss, zy / std::sqrt(zz * yy), 1e-12);
  }
}

// Goals at the edges of what they can be pass (0 asks nothing), and those outside
// the ranges feeds are specified to are warned, each once.
TEST(Goals, UnusualOnesAreWarned) {
  const struct {
    double return_loss, cross_polar;
    std::vector<std::string> warnings;
  } kCases[] = {
      {25.0, -30.0, {}},
      {10.0, -45.0, {}},
      {40.0, -15.0, {}},
      {0.0,
       0.0,
       {"the return-loss goal 0 dB is outside 10 to 40 dB, where feeds are usually specified",
        "the cross-polar goal 0 dB is outside -45 to -15 dB, where feeds are usually specified"}},
      {50.0,
       -30.0,
       {"the return-loss goal 50 dB is outside 10 to 40 dB, where feeds are usually specified"}},
      {20.0,
       -60.5,
       {"the cross-polar goal -60.5 dB is outside -45 to -15 dB, where feeds are usually "
        "specified"}},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(check_goals(c.return_loss, c.cross_polar).has_value());
    EXPECT_EQ(goal_warnings(c.return_loss, c.cross_polar), c.warnings);
  }
}

// A bare guide reflects nothing: its infinite return loss is a perfect match,
// analysed and passing, in every figure of the summary; nothing of it changes
// with the truncation.
TEST(Tolerance, APerfectMatchPasses) {
  ToleranceOptions o;
  o.nominal = {Unit::cm, {{1.3, 2.0}}};
  o.band_min_ghz = 9.0;
  o.band_max_ghz = 11.0;
  o.frequencies = 3;
  o.modes = kModes;
  o.sigma_radius = o.sigma_width = 0.001;
  o.samples = 5;
  o.cross_polar_goal_db = -15.0;  // an open guide's cross-polar is about −20 dB
  o.threads = 2;
  const ToleranceResult r = tolerance_study(study_of(o));
  const ToleranceSummary& s = r.summary;
  EXPECT_EQ(s.unanalysed, 0);
  EXPECT_EQ(s.passed, 5);
  EXPECT_EQ(s.yield, 1.0);
  EXPECT_TRUE(s.nominal_passes);
  for (const double v :
       {s.worst_return_loss_db.nominal, s.worst_return_loss_db.minimum, s.worst_return_loss_db.p5,
        s.worst_return_loss_db.p50, s.worst_return_loss_db.maximum}) {
    EXPECT_EQ(v, HUGE_VAL);
  }
  EXPECT_EQ(s.undecided, 0);
  EXPECT_EQ(s.yield_truncation_low, 1.0);
  EXPECT_EQ(s.yield_truncation_high, 1.0);
  EXPECT_EQ(s.nominal_return_loss_error_db, 0.0);
  EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
  for (const SampleFigures& f : r.samples) {
    EXPECT_EQ(f.return_loss_error_db, 0.0);
    EXPECT_EQ(f.cross_polar_error_db, 0.0);
  }
  // Nothing varies in the return loss to correlate with.
  EXPECT_TRUE(std::isnan(s.sensitivity[0].radius_return_loss));
}

// At a small N the samples' worst figures move by tenths of a decibel from N/2:
// those whose verdict that could turn are undecided, the yield's range on that
// account holds the yield, and a warning says when it reaches beyond the
// yield's 95 % interval.
TEST(Tolerance, TruncationLeavesSamplesUndecided) {
  ToleranceOptions o = small_study(0.002);
  o.cross_polar_goal_db = 0.0;
  o.samples = 20;
  std::vector<double> rl;
  for (const SampleFigures& f : tolerance_samples(study_of(o), 0, 20, 2)) {
    rl.push_back(f.worst_return_loss_db);
    EXPECT_GE(f.return_loss_error_db, 0.0);
    EXPECT_TRUE(std::isfinite(f.return_loss_error_db));
  }
  std::sort(rl.begin(), rl.end());
  o.return_loss_goal_db = rl[10];
  const ToleranceResult r = tolerance_study(study_of(o));
  const ToleranceSummary& s = r.summary;
  EXPECT_EQ(s.coarse_modes, kModes / 2);
  ASSERT_GT(s.undecided, 0);
  EXPECT_LE(s.yield_truncation_low, s.yield);
  EXPECT_GE(s.yield_truncation_high, s.yield);
  EXPECT_DOUBLE_EQ(s.yield_truncation_high - s.yield_truncation_low, s.undecided / 20.0);
  // Every undecided sample lies within its error of the goal.
  int near_goal = 0;
  for (const SampleFigures& f : r.samples) {
    near_goal +=
        std::fabs(f.worst_return_loss_db - o.return_loss_goal_db) <= f.return_loss_error_db ? 1 : 0;
  }
  EXPECT_EQ(near_goal, s.undecided);
  const bool beyond =
      s.yield_truncation_low < s.yield_low || s.yield_truncation_high > s.yield_high;
  const bool warned = std::any_of(s.warnings.begin(), s.warnings.end(), [](const std::string& w) {
    return w.find("within their truncation error") != std::string::npos;
  });
  EXPECT_EQ(warned, beyond);
}

TEST(Tolerance, BadInputsNameTheirField) {
  struct Case {
    void (*change)(ToleranceOptions&);
    DesignField field;
    const char* message;
  };
  const Case kCases[] = {
      {[](ToleranceOptions& o) { o.sigma_radius = 0.2; }, DesignField::sigma_radius,
       "sigma radius 0.2 in must keep 3σ below the narrowest radius, 0.5634 in"},
      {[](ToleranceOptions& o) { o.sigma_width = 0.01; }, DesignField::sigma_width,
       "sigma width 0.01 in must keep 3σ below the shortest section, 0.0298 in long"},
      {[](ToleranceOptions& o) { o.sigma_width = -1.0; }, DesignField::sigma_width,
       "sigma width -1 in must be a finite number, 0 or more"},
      {[](ToleranceOptions& o) { o.band_min_ghz = 5.0; }, DesignField::band,
       "band 5 to 12.2 GHz starts below the TE11 cutoff of the input guide (radius 0.5634 in)"},
      {[](ToleranceOptions& o) { o.samples = 0; }, DesignField::samples,
       "samples 0 must be a whole number from 1 to 100000000"},
      {[](ToleranceOptions& o) { o.cross_polar_goal_db = 0.5; }, DesignField::cross_polar_goal,
       "cross-polar goal 0.5 dB must be at most 0 dB: the cross-polar peak is a level below the "
       "co-polar boresight"},
      {[](ToleranceOptions& o) { o.nominal.sections[3].radius = -1.0; }, DesignField::sections,
       "sections section 4 radius is negative: -1"},
      {[](ToleranceOptions& o) { o.modes = 2; }, DesignField::modes,
       "modes 2 keeps too few modes for this horn at 12.2 GHz: above 2.6986 GHz the widest "
       "section carries propagating modes that it leaves out, and the field cannot be "
       "represented; it needs 13 or more"},
  };
  for (const Case& c : kCases) {
    ToleranceOptions o = small_study(0.001);
    c.change(o);
    const auto s = prepare_tolerance(o);
    const auto* e = std::get_if<DesignError>(&s);
    ASSERT_NE(e, nullptr) << c.message;
    EXPECT_EQ(e->field, c.field);
    EXPECT_EQ(e->message(), c.message);
  }
}

}  // namespace
}  // namespace welkap
