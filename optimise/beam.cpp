// The beam goals of a feed: edge taper, E and H beams alike, a steady phase
// centre and a gain range, each a margin beside the return loss and the
// cross-polar, from the full-wave pattern of each analysed frequency.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>

#include "modematch/radiation.h"
#include "optimise/optimise.h"

namespace welkap {

namespace {

std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// The field's name, "beam goals", does not tell which goal is at fault, so callers begin the value
// with it: "edge taper 3@60".
DesignError beam_fault(std::string value, std::string reason) {
  return {DesignField::beam_goals, std::move(value), std::move(reason), std::nullopt};
}

// Indexed by GoalKind.
constexpr std::array<std::string_view, kGoalKindCount> kGoalNames = {
    "return loss",   "cross-polar", "E-plane edge taper", "H-plane edge taper",
    "beam equality", "gain",        "phase-centre spread"};
// In the same order as kGoalNames. A new GoalKind needs an entry in both: an array given too few
// still compiles, its last entries empty.
constexpr std::array<std::string_view, kGoalKindCount> kGoalKeys = {
    "return_loss",   "cross_polar", "edge_taper_e",       "edge_taper_h",
    "beam_equality", "gain",        "phase_centre_spread"};

// The scans' angular step, as the pattern's figures take it: 0.5° or finer,
// at most 0.2/(ka) rad.
double scan_step(double ka) {
  // The second bound takes over above ka of about 22.9; at ka = 40 the step is 0.005 rad, against
  // 0.0087 for half a degree.
  return std::min(0.5 * std::numbers::pi / 180.0, 0.2 / ka);
}

double decibels(double magnitude_ratio) {
  return 20.0 * std::log10(magnitude_ratio);
}

}  // namespace

std::string_view goal_name(GoalKind goal) {
  return kGoalNames[static_cast<std::size_t>(goal)];
}

std::string_view goal_key(GoalKind goal) {
  return kGoalKeys[static_cast<std::size_t>(goal)];
}

// The order is relied on elsewhere. Return loss and cross-polar come first, so the optimiser's
// loops over beam goals start at index 2, and the phase-centre spread comes last, where check()
// reads it with back(). One edge taper makes two goals, a margin for either plane.
std::vector<GoalKind> active_goals(const BeamGoals& goals) {
  std::vector<GoalKind> out = {GoalKind::return_loss, GoalKind::cross_polar};
  if (goals.edge_taper) {
    out.push_back(GoalKind::edge_taper_e);
    out.push_back(GoalKind::edge_taper_h);
  }
  if (goals.beam_equality_db) out.push_back(GoalKind::beam_equality);
  if (goals.gain_dbi) out.push_back(GoalKind::gain);
  if (goals.phase_centre_spread) out.push_back(GoalKind::phase_centre_spread);
  return out;
}

// Returns the first fault found, or nullopt; goals not set are passed over. The conditions are
// written as negations of what is wanted, so that NaN, which fails every ordered comparison, is
// refused too.
std::optional<DesignError> check_beam_goals(const BeamGoals& goals) {
  if (const auto& e = goals.edge_taper) {
    const std::string text = shortest(e->level_db) + "@" + shortest(e->angle_deg);
    if (!(std::isfinite(e->level_db) && e->level_db < 0.0)) {
      return beam_fault("edge taper " + text,
                        "must be a level below 0 dB: the rim lies below boresight");
    }
    if (!(e->angle_deg > 0.0 && e->angle_deg < 90.0)) {
      return beam_fault("edge taper " + text,
                        "must be at an angle above 0° and below 90° from the axis");
    }
    if (!(std::isfinite(e->tolerance_db) && e->tolerance_db > 0.0)) {
      return beam_fault("edge-taper tolerance " + shortest(e->tolerance_db) + " dB",
                        "must be a positive finite number");
    }
  }
  if (goals.beam_equality_db &&
      !(std::isfinite(*goals.beam_equality_db) && *goals.beam_equality_db > 0.0)) {
    return beam_fault("beam equality " + shortest(*goals.beam_equality_db) + " dB",
                      "must be a positive finite number");
  }
  if (goals.phase_centre_spread) {
    if (!(std::isfinite(*goals.phase_centre_spread) && *goals.phase_centre_spread > 0.0)) {
      return beam_fault("phase-centre spread " + shortest(*goals.phase_centre_spread),
                        "must be a positive finite number");
    }
    // beam_figures reads the taper's angle whenever a spread is asked for, without testing that a
    // taper is set. This refusal is what makes that read valid.
    if (!goals.edge_taper) {
      return beam_fault("phase-centre spread " + shortest(*goals.phase_centre_spread),
                        "needs an edge-taper goal, whose angle is the cone of the phase centres");
    }
  }
  if (const auto& g = goals.gain_dbi) {
    const std::string text = shortest((*g)[0]) + ":" + shortest((*g)[1]);
    // MIN equal to MAX is refused as well: the best margin of a range is half its width, which
    // would then be zero.
    if (!(std::isfinite((*g)[0]) && std::isfinite((*g)[1]) && (*g)[0] < (*g)[1])) {
      return beam_fault("gain " + text, "must be a range MIN:MAX of finite dBi, MIN below MAX");
    }
  }
  return std::nullopt;
}

// Expects goals that check_beam_goals has passed. Figures not asked for keep their defaults, and a
// failure in any step returns its error in place of partly filled figures.
modematch::Checked<BeamFigures> beam_figures(const modematch::Horn& horn,
                                             const modematch::FrequencyResult& result,
                                             const BeamGoals& goals) {
  BeamFigures out;
  if (goals.gain_dbi) out.gain_dbi = resolved(result.directivity_dbi, kDecibelSteps);
  if (goals.edge_taper || goals.phase_centre_spread) {
    // The taper's angle serves both uses: the rim where the levels are read and the cone of the
    // phase centres.
    const auto cone = reflector::half_angle(goals.edge_taper->angle_deg);
    if (!cone) return modematch::Checked<BeamFigures>::failure(cone.error());
    const auto feed = reflector::full_wave(horn, result, *cone);
    if (!feed) return modematch::Checked<BeamFigures>::failure(feed.error());
    out.edge_taper_e_db = resolved(feed->edge_taper_e_db, kDecibelSteps);
    out.edge_taper_h_db = resolved(feed->edge_taper_h_db, kDecibelSteps);
    if (goals.phase_centre_spread) {
      out.phase_centre_e = resolved(feed->phase_centre_e, kPhaseCentreSteps);
      out.phase_centre_h = resolved(feed->phase_centre_h, kPhaseCentreSteps);
    }
  }
  if (goals.beam_equality_db) {
    const auto field = reflector::aperture_far_field(horn, result);
    if (!field) return modematch::Checked<BeamFigures>::failure(field.error());
    const double boresight = std::abs(field->boresight());
    // Both planes are divided by this, so a zero, infinite or NaN boresight must end here. The
    // negated test catches NaN.
    if (!(boresight > 0.0 && std::isfinite(boresight))) {
      return modematch::Checked<BeamFigures>::failure("the boresight field is zero");
    }
    const double step = scan_step(field->ka());
    // Over the rim's cone, or down to the level of the mean beam.
    const double rim = goals.edge_taper ? goals.edge_taper->angle_deg * std::numbers::pi / 180.0
                                        : std::numbers::pi / 2.0;
    // Rounded up so that the scan reaches the rim, the last angle being cut back to it: a rim of
    // 60° (1.0472 rad) at steps of 0.005 takes 210, and 1.05 becomes 1.0472. Boresight itself is
    // not sampled.
    const int steps = static_cast<int>(std::ceil(rim / step));
    double largest = 0.0;
    for (int i = 1; i <= steps; ++i) {
      const double theta = std::min(rim, i * step);
      const modematch::FarField::Fields f = field->at(theta);
      const double e = std::abs(f.e_plane) / boresight, h = std::abs(f.h_plane) / boresight;
      // With no taper to set a rim, the scan ends for good at the first angle where the mean beam
      // falls below the level; lobes farther out are not compared.
      if (!goals.edge_taper && decibels(0.5 * (e + h)) < kBeamEqualityLevelDb) break;
      // A null in one plane alone is a difference as large as it is deep: kept
      // finite, as a margin must be.
      const double difference = std::fabs(decibels(std::max(e, 1e-10) / std::max(h, 1e-10)));
      // The sign is gone, so it does not matter which plane is the wider. With the floor, e = 0.1
      // against a null in h counts as 180 dB.
      largest = std::max(largest, difference);
    }
    out.beam_difference_db = resolved(largest, kDecibelSteps);
  }
  return out;
}

// A margin of zero or more means the goal is met. The beam goals are read without testing that
// they are set, so goal must be one that active_goals lists for the same goals.
double goal_margin(GoalKind goal, double return_loss_goal_db, double cross_polar_goal_db,
                   const BeamGoals& goals, double return_loss_db, double cross_polar_db,
                   const BeamFigures& beam) {
  const auto taper = [&](double level) {
    // Deviation either way costs the same. For -12 dB with a tolerance of 1, a level of -12.4
    // leaves 0.6 and one of -13.5 gives -0.5.
    return goals.edge_taper->tolerance_db - std::fabs(level - goals.edge_taper->level_db);
  };
  double margin = NAN;
  switch (goal) {
    case GoalKind::return_loss:
      margin = return_loss_db - return_loss_goal_db;
      break;
    case GoalKind::cross_polar:
      margin = cross_polar_goal_db - cross_polar_db;
      break;
    case GoalKind::edge_taper_e:
      margin = taper(beam.edge_taper_e_db);
      break;
    case GoalKind::edge_taper_h:
      margin = taper(beam.edge_taper_h_db);
      break;
    case GoalKind::beam_equality:
      margin = *goals.beam_equality_db - beam.beam_difference_db;
      break;
    case GoalKind::gain:
      // The nearer end of the range counts: 21.5 dBi in 20:22 is 1.5 above one end and 0.5 below
      // the other, so the margin is 0.5.
      margin = std::min(beam.gain_dbi - (*goals.gain_dbi)[0], (*goals.gain_dbi)[1] - beam.gain_dbi);
      break;
    case GoalKind::phase_centre_spread:
      // The spread is taken over all the frequencies, so one frequency has no margin for it;
      // phase_centre_margin gives that instead.
      return NAN;
  }
  return resolved(margin, kDecibelSteps);
}

double phase_centre_margin(const BeamGoals& goals, double spread) {
  const double allowed = *goals.phase_centre_spread;
  return resolved((allowed - spread) / (0.1 * allowed), kDecibelSteps);
}

}  // namespace welkap
