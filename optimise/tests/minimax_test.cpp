// The beam goals and the gradient minimax on the README's horn at a small mode
// count (N = 20): the beam's figures against the far field evaluated here, every
// row's margin against the engine's analysis and the reflector figures, each
// goal's worst where it lies, the gradient search's gain and its independence
// of the last bits, the time limit, and the goals' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "modematch/modematch.h"
#include "modematch/radiation.h"
#include "optimise/optimise.h"
#include "reflector/reflector.h"

namespace welkap {
namespace {

constexpr int kModes = 20;
constexpr double kRimDeg = 34.7;  // an f/D of 0.8

OptimiseOptions small_search() {
  OptimiseOptions o;
  o.start.band_min_ghz = 8.2;
  o.start.band_max_ghz = 12.2;
  o.start.aperture_radius = 2.927;
  o.start.slant_length = 7.259;
  o.start.unit = Unit::in;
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

BeamGoals taper_goals() {
  BeamGoals g;
  g.edge_taper = EdgeTaperGoal{-12.0, kRimDeg, 1.5};
  g.beam_equality_db = 3.0;
  g.gain_dbi = std::array<double, 2>{20.0, 24.0};
  return g;
}

double db(double ratio) {
  return 20.0 * std::log10(ratio);
}

// The edge tapers from the far field evaluated at the rim with the paraboloid's
// space loss in closed form, the largest |E − H| on a scan five times finer,
// and the directivity, against the beam's figures.
TEST(BeamGoals, FiguresAreThoseOfTheFarField) {
  const Profile profile = std::get<Profile>(generate_profile(small_search().start));
  const auto horn = modematch::prepare(profile.geometry, kModes);
  ASSERT_TRUE(horn);
  const BeamGoals goals = taper_goals();
  for (const double f : {8.2, 10.2, 12.2}) {
    const auto result = modematch::analyse(*horn, f);
    ASSERT_TRUE(result);
    const auto beam = beam_figures(*horn, *result, goals);
    ASSERT_TRUE(beam) << beam.error();
    const auto field = reflector::aperture_far_field(*horn, *result);
    ASSERT_TRUE(field);
    const double rim = kRimDeg * std::numbers::pi / 180.0;
    const double boresight = std::abs(field->boresight());
    const double space_loss = db((1.0 + std::cos(rim)) / 2.0);
    const modematch::FarField::Fields at_rim = field->at(rim);
    EXPECT_NEAR(beam->edge_taper_e_db, db(std::abs(at_rim.e_plane) / boresight) + space_loss, 2e-4)
        << f;
    EXPECT_NEAR(beam->edge_taper_h_db, db(std::abs(at_rim.h_plane) / boresight) + space_loss, 2e-4)
        << f;
    double largest = 0.0;
    for (int i = 1; i <= 3470; ++i) {
      const modematch::FarField::Fields v = field->at(rim * i / 3470.0);
      largest = std::max(largest, std::fabs(db(std::abs(v.e_plane) / std::abs(v.h_plane))));
    }
    // The coarser scan misses at most what the pattern moves in a step.
    EXPECT_LE(beam->beam_difference_db, largest + 1e-4) << f;
    EXPECT_NEAR(beam->beam_difference_db, largest, 0.02) << f;
    EXPECT_NEAR(beam->gain_dbi, result->directivity_dbi, 1e-4) << f;
    // Not asked for, not computed.
    EXPECT_TRUE(std::isnan(beam->phase_centre_e));
  }
}

// Each margin is positive where its goal is met: the signs and scales of every
// goal on figures made up for it.
TEST(BeamGoals, MarginsAreTheExcessOverEachGoal) {
  BeamGoals g = taper_goals();
  g.phase_centre_spread = 0.2;
  BeamFigures b;
  b.edge_taper_e_db = -11.0;  // 1 dB from -12: 0.5 dB inside ±1.5
  b.edge_taper_h_db = -14.0;  // 2 dB away: 0.5 dB outside
  b.beam_difference_db = 1.25;
  b.gain_dbi = 23.5;
  const auto m = [&](GoalKind k) { return goal_margin(k, 25.0, -30.0, g, 27.0, -29.0, b); };
  EXPECT_EQ(m(GoalKind::return_loss), 2.0);
  EXPECT_EQ(m(GoalKind::cross_polar), -1.0);
  EXPECT_EQ(m(GoalKind::edge_taper_e), 0.5);
  EXPECT_EQ(m(GoalKind::edge_taper_h), -0.5);
  EXPECT_EQ(m(GoalKind::beam_equality), 1.75);
  EXPECT_EQ(m(GoalKind::gain), 0.5);
  EXPECT_EQ(phase_centre_margin(g, 0.0), 10.0);
  EXPECT_EQ(phase_centre_margin(g, 0.2), 0.0);
  EXPECT_EQ(phase_centre_margin(g, 0.3), -5.0);
  EXPECT_EQ(active_goals(g), (std::vector<GoalKind>{GoalKind::return_loss, GoalKind::cross_polar,
                                                    GoalKind::edge_taper_e, GoalKind::edge_taper_h,
                                                    GoalKind::beam_equality, GoalKind::gain,
                                                    GoalKind::phase_centre_spread}));
}

// With beam goals, every row of the check has the least margin of all its
// goals, as the engine's analysis and the reflector figures give them here;
// each goal's worst is the least of its margins over the rows and lies at a
// row's frequency; the worst margin is the least of the goals'.
TEST(BeamGoals, CheckReportsEveryGoalsWorstAndWhere) {
  OptimiseOptions o = small_search();
  o.beam = taper_goals();
  o.beam.phase_centre_spread = 0.5;
  o.max_evaluations = 16;
  o.finish_evaluations = 2;
  const OptimiseProblem p = prepared(o);
  const auto run = optimise_profile(p);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(run));
  const OptimiseResult& r = std::get<OptimiseResult>(run);
  EXPECT_GE(r.sampled_margin_after_db, r.sampled_margin_before_db);
  const BandCheck& c = r.check_after;
  ASSERT_EQ(c.goals.size(), 7u);
  const auto horn = modematch::prepare(r.profile.geometry, kModes);
  const auto cone = reflector::half_angle(kRimDeg);
  double least = HUGE_VAL, least_centre = HUGE_VAL, most_centre = -HUGE_VAL;
  std::vector<double> goal_least(5, HUGE_VAL);
  for (const CheckRow& row : c.rows) {
    const auto a = modematch::analyse(*horn, row.frequency_ghz);
    const auto feed = reflector::full_wave(*horn, *a, *cone);
    ASSERT_TRUE(feed);
    const double rl = row.return_loss_db, xp = row.cross_polar_db;
    const auto taper = [&](double level) { return 1.5 - std::fabs(level + 12.0); };
    const std::vector<double> margins = {
        rl - 25.0, -30.0 - xp, taper(feed->edge_taper_e_db), taper(feed->edge_taper_h_db),
        std::min(a->directivity_dbi - 20.0, 24.0 - a->directivity_dbi)};
    // Beam equality from the beam's figure (its scan is tested above).
    const auto beam = beam_figures(*horn, *a, o.beam);
    ASSERT_TRUE(beam);
    const double expected =
        std::min(*std::min_element(margins.begin(), margins.end()), 3.0 - beam->beam_difference_db);
    EXPECT_NEAR(row.margin_db, expected, 2e-4) << row.frequency_ghz;
    if (row.resonant) continue;
    for (std::size_t g = 0; g < margins.size(); ++g) {
      goal_least[g] = std::min(goal_least[g], margins[g]);
    }
    least = std::min(least, row.margin_db);
    least_centre = std::min({least_centre, feed->phase_centre_e, feed->phase_centre_h});
    most_centre = std::max({most_centre, feed->phase_centre_e, feed->phase_centre_h});
  }
  const std::vector<GoalKind> order = {GoalKind::return_loss, GoalKind::cross_polar,
                                       GoalKind::edge_taper_e, GoalKind::edge_taper_h,
                                       GoalKind::gain};
  for (std::size_t g = 0; g < order.size(); ++g) {
    const auto it = std::find_if(c.goals.begin(), c.goals.end(),
                                 [&](const GoalWorst& w) { return w.goal == order[g]; });
    ASSERT_NE(it, c.goals.end());
    EXPECT_NEAR(it->margin, goal_least[g], 2e-4) << goal_name(order[g]);
    EXPECT_TRUE(std::any_of(c.rows.begin(), c.rows.end(), [&](const CheckRow& row) {
      return row.frequency_ghz == it->frequency_ghz;
    }));
  }
  const GoalWorst& spread = c.goals.back();
  EXPECT_EQ(spread.goal, GoalKind::phase_centre_spread);
  EXPECT_NEAR(spread.value, most_centre - least_centre, 2e-6);
  EXPECT_TRUE(std::isnan(spread.frequency_ghz));
  double goals_least = HUGE_VAL;
  for (const GoalWorst& w : c.goals) goals_least = std::min(goals_least, w.margin);
  EXPECT_EQ(c.worst_margin_db, std::min(least, spread.margin));
  EXPECT_EQ(c.worst_margin_db, goals_least);
}

TEST(BeamGoals, BadOnesNameTheirGoal) {
  struct Case {
    void (*change)(BeamGoals&);
    const char* message;
  };
  const Case kCases[] = {
      {[](BeamGoals& g) { g.edge_taper->level_db = 2.0; },
       "beam goals edge taper 2@34.7 must be a level below 0 dB: the rim lies below boresight"},
      {[](BeamGoals& g) { g.edge_taper->angle_deg = 95.0; },
       "beam goals edge taper -12@95 must be at an angle above 0° and below 90° from the axis"},
      {[](BeamGoals& g) { g.edge_taper->tolerance_db = 0.0; },
       "beam goals edge-taper tolerance 0 dB must be a positive finite number"},
      {[](BeamGoals& g) { g.beam_equality_db = -1.0; },
       "beam goals beam equality -1 dB must be a positive finite number"},
      {[](BeamGoals& g) {
         g.edge_taper.reset();
         g.phase_centre_spread = 0.1;
       },
       "beam goals phase-centre spread 0.1 needs an edge-taper goal, whose angle is the cone of "
       "the phase centres"},
      {[](BeamGoals& g) {
         g.gain_dbi = std::array<double, 2>{24.0, 20.0};
       },
       "beam goals gain 24:20 must be a range MIN:MAX of finite dBi, MIN below MAX"},
  };
  for (const Case& c : kCases) {
    OptimiseOptions o = small_search();
    o.beam = taper_goals();
    c.change(o.beam);
    const auto p = prepare_optimisation(o);
    const auto* e = std::get_if<DesignError>(&p);
    ASSERT_NE(e, nullptr) << c.message;
    EXPECT_EQ(e->field, DesignField::beam_goals);
    EXPECT_EQ(e->message(), c.message);
  }
}

// The gradient minimax lifts the sampled worst margin by decibels within its
// budget, each start one by one gives the whole run's, and a horn two ulps
// wider (every analysis other in its last bits, as on another machine) comes
// to the same result to the bit.
TEST(GradientSearch, ImprovesWithinItsBudgetReproducibly) {
  OptimiseOptions o = small_search();
  o.method = SearchMethod::gradient;
  o.finish_evaluations = 12;
  const OptimiseProblem p = prepared(o);
  const auto whole = optimise_profile(p);
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(whole));
  const OptimiseResult& r = std::get<OptimiseResult>(whole);
  EXPECT_GT(r.sampled_margin_after_db, r.sampled_margin_before_db + 3.0);
  EXPECT_FALSE(r.out_of_time);
  EXPECT_LE(r.search_evaluations, o.max_evaluations);
  EXPECT_LE(r.finish_evaluations, o.finish_evaluations);
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    EXPECT_GE(r.after[i], r.parameters[i].lower);
    EXPECT_LE(r.after[i], r.parameters[i].upper);
  }
  const StartResult alone = run_start(p, 1);
  EXPECT_EQ(alone.values, r.starts[1].values);
  EXPECT_EQ(alone.evaluations, r.starts[1].evaluations);

  OptimiseOptions other = o;
  other.start.slant_length = std::nextafter(std::nextafter(o.start.slant_length, 8.0), 8.0);
  const auto shifted = optimise_profile(prepared(other));
  ASSERT_TRUE(std::holds_alternative<OptimiseResult>(shifted));
  const OptimiseResult& s = std::get<OptimiseResult>(shifted);
  EXPECT_EQ(s.after, r.after);
  EXPECT_EQ(s.search_evaluations, r.search_evaluations);
  EXPECT_EQ(s.finish_evaluations, r.finish_evaluations);
  EXPECT_EQ(s.check_after.worst_margin_db, r.check_after.worst_margin_db);
}

// A deadline already past: each start and the finish evaluate their first
// point only, the ranking and the check still run, and the result says so.
TEST(GradientSearch, TimeLimitStopsTheSearchNotTheCheck) {
  for (const SearchMethod method : {SearchMethod::cobyla, SearchMethod::gradient}) {
    OptimiseOptions o = small_search();
    o.method = method;
    o.deadline = std::chrono::steady_clock::now();
    const auto run = optimise_profile(prepared(o));
    ASSERT_TRUE(std::holds_alternative<OptimiseResult>(run));
    const OptimiseResult& r = std::get<OptimiseResult>(run);
    EXPECT_TRUE(r.out_of_time);
    for (const StartResult& s : r.starts) EXPECT_EQ(s.evaluations, 1);
    EXPECT_EQ(r.ranking_evaluations, 2);
    EXPECT_LE(r.finish_evaluations, 1);
    EXPECT_EQ(r.check_after.rows.size(), 11u);
    EXPECT_TRUE(std::any_of(r.warnings.begin(), r.warnings.end(), [](const std::string& w) {
      return w.starts_with("the time limit stopped the search");
    }));
  }
}

}  // namespace
}  // namespace welkap
