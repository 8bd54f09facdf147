// The goals of the optimiser and the tolerance study: what a return loss and a
// cross-polar level can be, and the ranges feeds are specified to.
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "optimise/optimise.h"

namespace welkap {

namespace {

// The fewest digits that read back the same: 25 -> "25", -32.5 -> "-32.5".
std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

std::string decibels(double value) {
  return shortest(value) + " dB";
}

}  // namespace

// Reports one fault at a time, the return loss before the cross-polar. The limits themselves are
// allowed: 0 dB passes for either goal.
std::optional<DesignError> check_goals(double return_loss_goal_db, double cross_polar_goal_db) {
  const auto error = [](DesignField field, double goal, std::string reason) {
    return DesignError{field, decibels(goal), std::move(reason), std::nullopt};
  };
  // Both goals are tested for being finite before either range is looked at. NaN compares false
  // with 0, so the range tests below would let it through.
  for (const auto& [field, goal] :
       {std::pair{DesignField::return_loss_goal, return_loss_goal_db},
        std::pair{DesignField::cross_polar_goal, cross_polar_goal_db}}) {
    if (!std::isfinite(goal)) return error(field, goal, "must be a finite number");
  }
  if (return_loss_goal_db < 0.0) {
    return error(DesignField::return_loss_goal, return_loss_goal_db,
                 "must be at least 0 dB: a horn reflects at most what it is fed");
  }
  if (cross_polar_goal_db > 0.0) {
    return error(DesignField::cross_polar_goal, cross_polar_goal_db,
                 "must be at most 0 dB: the cross-polar peak is a level below the co-polar "
                 "boresight");
  }
  return std::nullopt;
}

// Unlike check_goals this refuses nothing: finish_optimisation adds the texts to its result and
// goes on. The ends of the usual ranges give no warning, and both goals outside give two, the
// return loss first. NaN would pass in silence, so check_goals has to come before.
std::vector<std::string> goal_warnings(double return_loss_goal_db, double cross_polar_goal_db) {
  std::vector<std::string> warnings;
  if (return_loss_goal_db < kUsualReturnLossGoalsDb[0] ||
      return_loss_goal_db > kUsualReturnLossGoalsDb[1]) {
    // The range's lower end is written without its unit, which follows the upper end and stands
    // for both.
    warnings.push_back("the return-loss goal " + decibels(return_loss_goal_db) + " is outside " +
                       shortest(kUsualReturnLossGoalsDb[0]) + " to " +
                       decibels(kUsualReturnLossGoalsDb[1]) +
                       ", where feeds are usually specified");
  }
  if (cross_polar_goal_db < kUsualCrossPolarGoalsDb[0] ||
      cross_polar_goal_db > kUsualCrossPolarGoalsDb[1]) {
    warnings.push_back("the cross-polar goal " + decibels(cross_polar_goal_db) + " is outside " +
                       shortest(kUsualCrossPolarGoalsDb[0]) + " to " +
                       decibels(kUsualCrossPolarGoalsDb[1]) +
                       ", where feeds are usually specified");
  }
  return warnings;
}

}  // namespace welkap
