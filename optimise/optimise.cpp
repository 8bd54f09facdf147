#include "optimise/optimise.h"

#include <nlopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

#include "numeric/parallel.h"
#include "optimise/parallel.h"

namespace welkap {

namespace {

// Marks a figure of the check that has no value. Comparisons with it are false, which the choice
// between start and result in finish_optimisation relies on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A parameter vector that gives no profile, or a horn that cannot be analysed,
// scores this margin: far below any real one, and finite, as COBYLA needs.
constexpr double kPenaltyDb = -1000.0;
// A return loss is at most this (an exact match would be infinite).
constexpr double kMostReturnLossDb = 200.0;

// The bounds' constants (optimise.h gives the reasons).
constexpr double kShallowestDepth = 0.2;  // λ_c
constexpr double kDeepestDepth = 0.6;     // λ_c
constexpr double kLeastPower = 1.0, kMostPower = 4.0;
constexpr double kLeastInputKa = 2.7, kMostInputKa = 3.8;
constexpr double kTe11Margin = 1.05, kTm11Margin = 0.99;
constexpr double kLeastPitchPerWavelength = 1.0 / 16.0;

// COBYLA's first steps, in the parameters' ranges scaled to 1, and for the margin.
constexpr double kSearchStep = 0.1;
constexpr double kFinishStep = 0.02;
constexpr double kMarginStep = 1.0;  // dB
// Used for every variable: 1e-4 of a parameter's range, and 1e-4 dB for the margin.
constexpr double kStepTolerance = 1e-4;

// Without a precision to_chars writes the fewest digits that read back as the same double, at most
// 24 characters, so the 32 suffice and its error code needs no test.
std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

std::string fixed(double value, int decimals) {
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::fixed, decimals)
                       .ptr;
  return std::string(text.data(), end);
}

// Four significant digits, not decimals: 12.3456 becomes 12.35. A NaN comes out as text too, so a
// warning can quote it.
std::string four_digits(double value) {
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4)
          .ptr;
  return std::string(text.data(), end);
}

// A fault of a field leaves the profile error empty; prepare_optimisation fills that member
// instead when the profile rules refuse the start.
DesignError fault(DesignField field, std::string value_text, std::string reason) {
  return {field, std::move(value_text), std::move(reason), std::nullopt};
}

std::optional<DesignError> check_count(DesignField field, int value, int least, int most) {
  if (value >= least && value <= most) return std::nullopt;
  return fault(
      field, std::to_string(value),
      "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most));
}

// The depths of the converter in λ_c as the start makes them.
std::vector<double> start_converter_depths(const Profile& start) {
  // The built periods are read first, so a converter described only by its first depth still gives
  // one value per slot. The result has converter_slots entries, which make_parameters and apply
  // index by slot.
  std::vector<double> depths;
  const int slots = start.settings.converter_slots;
  for (int j = 0; j < slots && j < static_cast<int>(start.periods.size()); ++j) {
    depths.push_back(start.periods[static_cast<std::size_t>(j)].slot_depth /
                     start.figures.wavelength);
  }
  // A converter longer than the horn keeps the slots it has not built as given.
  const std::vector<double>& given = start.settings.converter_depths;
  // With 5 slots and 3 periods built, the first three depths come from the periods and the last
  // two from the settings. A given list that is not empty must therefore have an entry for every
  // slot.
  for (int j = static_cast<int>(depths.size()); j < slots; ++j) {
    depths.push_back(given.empty() ? start.settings.first_depth
                                   : given[static_cast<std::size_t>(j)]);
  }
  return depths;
}

std::optional<DesignError> check_options(const OptimiseOptions& o) {
  if (auto e = check_goals(o.return_loss_goal_db, o.cross_polar_goal_db)) return e;
  if (auto e = check_beam_goals(o.beam)) return e;
  if (auto e = check_count(DesignField::frequencies, o.frequencies, 2, 10000)) return e;
  if (auto e = check_count(DesignField::starts, o.starts, 1, 10000)) return e;
  if (auto e = check_count(DesignField::starts, o.draws, 1, 10000)) {
    e->reason += " (draws of a start)";
    return e;
  }
  if (auto e = check_count(DesignField::max_evaluations, o.max_evaluations, o.starts, 100000000)) {
    e->reason += " (at least one per start)";
    return e;
  }
  if (auto e = check_count(DesignField::finish_evaluations, o.finish_evaluations, 0, 100000000)) {
    return e;
  }
  if (auto e = check_count(DesignField::search_modes, o.search_modes, 1, 400)) return e;
  if (auto e = check_count(DesignField::modes, o.modes, 1, 400)) return e;
  if (auto e = check_count(DesignField::check_frequencies, o.check_frequencies, 2, 100000)) {
    return e;
  }
  if (o.vary.empty() && o.freedoms.empty())
    return fault(DesignField::vary, "(nothing)", "must name a parameter");
  for (std::size_t i = 0; i < o.vary.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (o.vary[i] == o.vary[k]) {
        return fault(DesignField::vary, std::string(tunable_name(o.vary[i])),
                     "is named more than once");
      }
    }
  }
  if (o.max_length && !(std::isfinite(*o.max_length) && *o.max_length > 0.0)) {
    return fault(DesignField::max_length,
                 shortest(*o.max_length) + " " + std::string(unit_name(o.start.unit)),
                 "must be a positive finite number");
  }
  if (o.max_length) {
    if (auto reason = length_bound_fault(*o.max_length, o.start.unit)) {
      return fault(DesignField::max_length,
                   shortest(*o.max_length) + " " + std::string(unit_name(o.start.unit)),
                   *std::move(reason));
    }
  }
  return std::nullopt;
}

bool varies(const OptimiseOptions& o, Tunable t) {
  return std::find(o.vary.begin(), o.vary.end(), t) != o.vary.end();
}

// The decimals of a length in the unit that resolve 0.001 λ_c.
int length_decimals(double wavelength) {
  int decimals = 0;
  for (double step = 1.0; step > 1e-3 * wavelength && decimals < 9; step /= 10.0) ++decimals;
  return decimals;
}

// The parameters in a fixed order: first depth, converter depths 2.., mix, power,
// input radius, pitch; each with its bounds, widened to the start. What vary
// names but the horn does not build (converter slots beyond its periods) is
// left out, with a warning.
std::variant<std::vector<Parameter>, DesignError> make_parameters(
    const OptimiseOptions& o, const Profile& start, std::vector<std::string>& warnings) {
  const ProfileOptions& s = start.settings;
  const ProfileFigures& f = start.figures;
  const std::string u(unit_name(s.unit));
  std::vector<Parameter> out;
  const auto add = [&](Tunable t, int slot, std::string name, std::string key, double lower,
                       double upper, double value, int decimals) {
    std::string unit;
    if (t == Tunable::converter || t == Tunable::first_depth) unit = " λ_c";
    if (t == Tunable::input_radius || t == Tunable::pitch) unit = " " + u;
    out.push_back({t, std::nullopt, slot, std::move(name), std::move(key), std::min(lower, value),
                   std::max(upper, value), value, decimals, std::move(unit)});
  };
  constexpr int kDepthDecimals = 3, kShapeDecimals = 3;
  const int length_places = length_decimals(f.wavelength);
  const std::vector<double> depths = start_converter_depths(start);
  // The converter's slots that the horn has: one per period.
  const int built = std::min(s.converter_slots, static_cast<int>(start.periods.size()));
  const std::string periods =
      std::to_string(start.periods.size()) + (start.periods.size() == 1 ? " period" : " periods");

  if (varies(o, Tunable::first_depth)) {
    if (s.converter_slots < 1) {
      return fault(DesignField::vary, "first-depth", "needs a mode converter (converter slots 0)");
    }
    if (built < 1) {
      return fault(DesignField::vary, "first-depth", "needs a slot (the horn has no period)");
    }
    add(Tunable::first_depth, 1, "first depth", "first_depth_wavelengths", kShallowestDepth,
        kDeepestDepth, depths.front(), kDepthDecimals);
  }
  if (varies(o, Tunable::converter)) {
    if (s.converter_slots < 2) {
      return fault(DesignField::vary, "converter",
                   "needs a converter of 2 slots or more (converter slots " +
                       std::to_string(s.converter_slots) + "; first-depth is the first slot's)");
    }
    if (built < 2 && o.vary.size() == 1) {
      return fault(DesignField::vary, "converter",
                   "needs 2 converter slots or more in the horn, which has " + periods +
                       " (first-depth is the first slot's)");
    }
    if (built < s.converter_slots) {
      const int first = std::max(built + 1, 2), last = s.converter_slots;
      warnings.push_back(
          "the horn has " + periods + ": converter depth" +
          (first == last ? " " + std::to_string(first) + " does"
                         : "s " + std::to_string(first) + " to " + std::to_string(last) + " do") +
          " not vary (of slots it does not build)");
    }
    for (int j = 2; j <= built; ++j) {
      add(Tunable::converter, j, "converter depth " + std::to_string(j),
          "converter_depth_" + std::to_string(j) + "_wavelengths", kShallowestDepth, kDeepestDepth,
          depths[static_cast<std::size_t>(j - 1)], kDepthDecimals);
    }
  }
  for (const Tunable t : {Tunable::mix, Tunable::power}) {
    if (!varies(o, t)) continue;
    if (!shape_takes_power(s.shape)) {
      return fault(DesignField::vary, std::string(tunable_name(t)),
                   "is for the sine, tangent and polynomial shapes, not " +
                       std::string(profile_shape_name(s.shape)));
    }
    if (t == Tunable::mix) add(t, 0, "mix", "mix", 0.0, 1.0, *s.mix, kShapeDecimals);
    if (t == Tunable::power) {
      add(t, 0, "power", "power", kLeastPower, kMostPower, *s.power, kShapeDecimals);
    }
  }

  const double k_c = f.wavenumber;
  const double k_min = 2.0 * std::numbers::pi / wavelength_in(s.unit, s.band_min_ghz);
  const double k_max = 2.0 * std::numbers::pi / wavelength_in(s.unit, s.band_max_ghz);
  const double stack_length = s.input_length + f.length;
  if (o.max_length && stack_length > *o.max_length) {
    return fault(DesignField::max_length, shortest(*o.max_length) + " " + u,
                 "is shorter than the horn to start from, " + four_digits(stack_length) + " " + u +
                     " with its input guide");
  }
  if (varies(o, Tunable::input_radius)) {
    double lower = std::max(kLeastInputKa / k_c, kTe11Margin * kTe11Cutoff / k_min);
    const double upper = std::min(kMostInputKa / k_c, kTm11Margin * kTm11Cutoff / k_max);
    // Without a length of its own the profile is as long as the linear horn, which
    // shortens as the throat widens.
    if (o.max_length && !s.length) {
      const double tan_flare = std::tan(f.flare_angle_deg * std::numbers::pi / 180.0);
      lower = std::max(lower, s.aperture_radius - (*o.max_length - s.input_length) * tan_flare);
    }
    add(Tunable::input_radius, 0, "input radius", "input_radius_" + u, lower, upper, f.input_radius,
        length_places);
  }
  if (varies(o, Tunable::pitch)) {
    const double shortest_wavelength = wavelength_in(s.unit, s.band_max_ghz);
    const double narrowest = std::min(s.slot_ratio, 1.0 - s.slot_ratio);
    const double lower = std::max(kLeastPitchPerWavelength * f.wavelength, s.min_width / narrowest);
    add(Tunable::pitch, 0, "pitch", "pitch_" + u, lower, shortest_wavelength / 3.0, *s.pitch,
        length_places);
  }
  return out;
}

// The profile's freedoms as the optimiser's parameters: depths to 0.001 λ_c,
// the balance frequency to 0.001 GHz, shares and ratios to 0.001, lengths to
// the decimals of the unit that resolve 0.001 λ_c.
std::vector<Parameter> freedom_parameters(const ProfileFreedoms& freedoms, const Profile& start) {
  const int length_places = length_decimals(start.figures.wavelength);
  const std::string u = " " + std::string(unit_name(start.settings.unit));
  std::vector<Parameter> out;
  for (std::size_t i = 0; i < freedoms.parameters.size(); ++i) {
    const ProfileParameter& p = freedoms.parameters[i];
    int decimals = 3;
    std::string unit;
    switch (p.freedom) {
      case Freedom::converter_depths:
      case Freedom::body_ends:
      case Freedom::body_knots:
        unit = " λ_c";
        break;
      case Freedom::balance_frequency:
        unit = " GHz";
        break;
      case Freedom::input_radius:
      case Freedom::pitch:
      case Freedom::length:
      case Freedom::aperture_radius:
        decimals = length_places;
        unit = u;
        break;
      case Freedom::knots:
      case Freedom::slot_ratio:
      case Freedom::converter_slot_ratio:
      case Freedom::steps:
      case Freedom::mix:
      case Freedom::power:
        break;
    }
    out.push_back({Tunable::converter, p.freedom, p.index, p.name, p.key, p.lower, p.upper,
                   freedoms.start[i], decimals, unit});
  }
  return out;
}

// The options of a parameter vector, from the start's.
void apply(const OptimiseProblem& problem, std::span<const double> values,
           const std::vector<double>& start_depths, ProfileOptions& options) {
  if (problem.freedoms) {
    options = options_with(*problem.freedoms, values);
    return;
  }
  options = problem.options.start;
  const bool by_slot =
      !options.converter_depths.empty() ||
      std::any_of(problem.parameters.begin(), problem.parameters.end(),
                  [](const Parameter& p) { return p.tunable == Tunable::converter; });
  if (by_slot) options.converter_depths = start_depths;
  for (std::size_t i = 0; i < problem.parameters.size(); ++i) {
    const Parameter& p = problem.parameters[i];
    const double v = values[i];
    switch (p.tunable) {
      case Tunable::first_depth:
        if (by_slot) {
          options.converter_depths.front() = v;
        } else {
          options.first_depth = v;
        }
        break;
      case Tunable::converter:
        options.converter_depths[static_cast<std::size_t>(p.slot - 1)] = v;
        break;
      case Tunable::mix:
        options.mix = v;
        break;
      case Tunable::power:
        options.power = v;
        break;
      case Tunable::input_radius:
        options.input_radius = v;
        break;
      case Tunable::pitch:
        options.pitch = v;
        break;
    }
  }
}

// The inverse of the mapping in Evaluator::evaluate: 0.3 in the range 0.2 to 0.6 gives 0.25. A
// range of no width gives 0, which maps back to its lower bound without a division by zero.
std::vector<double> scaled_point(const OptimiseProblem& problem, std::span<const double> values) {
  std::vector<double> y(values.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    const Parameter& p = problem.parameters[i];
    y[i] = p.upper > p.lower ? (values[i] - p.lower) / (p.upper - p.lower) : 0.0;
  }
  return y;
}

// The goals with a margin at every frequency, in the order of the margins.
std::vector<GoalKind> per_frequency_goals(const BeamGoals& goals) {
  std::vector<GoalKind> out = active_goals(goals);
  std::erase(out, GoalKind::phase_centre_spread);
  return out;
}

// Raised by an evaluation past the deadline, caught where the search stops.
struct OutOfTime {};

// Evaluates parameter vectors at one mode count over the sampled frequencies,
// reusing its profile's storage; keeps the best point seen. Every return loss
// and cross-polar is rounded to 1e-4 dB before it counts (optimise.h).
class Evaluator {
 public:
  Evaluator(const OptimiseProblem& problem, int modes, int threads)
      : problem_(problem),
        modes_(modes),
        threads_(threads),
        start_depths_(start_converter_depths(problem.start)),
        values_(problem.parameters.size()),
        per_frequency_(per_frequency_goals(problem.options.beam)),
        beam_(problem.options.beam.any()),
        gaps_(per_frequency_.size() * problem.frequency_ghz.size() +
                  (problem.options.beam.phase_centre_spread ? 1 : 0),
              kPenaltyDb) {}

  // The margins at each frequency (return loss then cross-polar, per frequency)
  // of the parameters scaled to [0, 1]; the worst of them returned.
  double evaluate(std::span<const double> scaled) {
    if (evaluated_ && std::equal(scaled.begin(), scaled.end(), last_.begin(), last_.end())) {
      return last_margin_;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const Parameter& p = problem_.parameters[i];
      values_[i] = p.lower + std::clamp(scaled[i], 0.0, 1.0) * (p.upper - p.lower);
    }
    return evaluate_here(scaled);
  }

  // The same for values in the parameters' units, evaluated as they are.
  double evaluate_values(std::span<const double> values) {
    const std::vector<double> scaled = scaled_point(problem_, values);
    if (evaluated_ && scaled == last_) return last_margin_;
    values_.assign(values.begin(), values.end());
    return evaluate_here(scaled);
  }

  // A view of the evaluator's own storage: the next evaluation of a new vector overwrites it.
  std::span<const double> gaps() const { return gaps_; }
  int evaluations() const { return evaluations_; }
  double best_margin() const { return best_margin_; }
  const std::vector<double>& best() const { return best_; }

 private:
  double evaluate_here(std::span<const double> scaled) {
    // The first evaluation always runs: a search has a point to give.
    if (evaluations_ > 0 && past_deadline()) {
      out_of_time_ = true;
      throw OutOfTime{};
    }
    last_.assign(scaled.begin(), scaled.end());
    evaluated_ = true;
    ++evaluations_;
    last_margin_ = score();
    if (last_margin_ > best_margin_ || best_.empty()) {
      best_margin_ = last_margin_;
      best_ = values_;
    }
    return last_margin_;
  }

  double score() {
    std::fill(gaps_.begin(), gaps_.end(), kPenaltyDb);
    apply(problem_, values_, start_depths_, options_);
    if (generate_profile(options_, profile_)) return kPenaltyDb;
    const auto horn = modematch::prepare(profile_.geometry, modes_, problem_.options.walls);
    if (!horn) return kPenaltyDb;
    const std::vector<double>& f = problem_.frequency_ghz;
    const OptimiseOptions& o = problem_.options;
    std::vector<modematch::Checked<modematch::FrequencyResult>> rows(
        f.size(), modematch::Checked<modematch::FrequencyResult>::failure(""));
    std::vector<modematch::Checked<BeamFigures>> beams(
        beam_ ? f.size() : 0, modematch::Checked<BeamFigures>::failure(""));
    parallel_for(
        f.size(), modematch::frequencies_in_flight(*horn, f.size(), threads_),
        [&](std::size_t i) {
          rows[i] = modematch::analyse(*horn, f[i]);
          if (beam_ && rows[i]) beams[i] = beam_figures(*horn, *rows[i], o.beam);
        },
        o.stop);
    double worst = std::numeric_limits<double>::infinity();
    const std::size_t per = per_frequency_.size();
    double least_centre = HUGE_VAL, most_centre = -HUGE_VAL;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (!rows[i]) return kPenaltyDb;
      // The figures rounded, and their gaps again (a difference of two
      // roundings is no multiple of 1e-4 dB to the bit).
      const double rl =
          resolved(std::min(rows[i]->return_loss_db, kMostReturnLossDb), kDecibelSteps);
      const double xp = resolved(rows[i]->cross_polar_db, kDecibelSteps);
      gaps_[per * i] = resolved(rl - o.return_loss_goal_db, kDecibelSteps);
      gaps_[per * i + 1] = resolved(o.cross_polar_goal_db - xp, kDecibelSteps);
      if (!std::isfinite(gaps_[per * i + 1])) gaps_[per * i + 1] = kPenaltyDb;
      if (beam_) {
        if (!beams[i]) return kPenaltyDb;
        for (std::size_t g = 2; g < per; ++g) {
          const double m = goal_margin(per_frequency_[g], o.return_loss_goal_db,
                                       o.cross_polar_goal_db, o.beam, rl, xp, *beams[i]);
          gaps_[per * i + g] = std::isfinite(m) ? m : kPenaltyDb;
        }
        if (o.beam.phase_centre_spread) {
          for (const double c : {beams[i]->phase_centre_e, beams[i]->phase_centre_h}) {
            least_centre = std::min(least_centre, c);
            most_centre = std::max(most_centre, c);
          }
        }
      }
      for (std::size_t g = 0; g < per; ++g) worst = std::min(worst, gaps_[per * i + g]);
    }
    if (o.beam.phase_centre_spread) {
      const double m = phase_centre_margin(o.beam, most_centre - least_centre);
      gaps_.back() = std::isfinite(m) ? m : kPenaltyDb;
      worst = std::min(worst, gaps_.back());
    }
    for (double& g : gaps_) g = std::max(g, kPenaltyDb);
    return std::max(worst, kPenaltyDb);
  }

  bool past_deadline() const {
    return honour_deadline_ && problem_.options.deadline &&
           std::chrono::steady_clock::now() >= *problem_.options.deadline;
  }

 public:
  // Whether evaluations past the options' deadline stop (OutOfTime).
  void honour_deadline(bool honour) { honour_deadline_ = honour; }
  bool out_of_time() const { return out_of_time_; }

 private:
  const OptimiseProblem& problem_;
  int modes_, threads_;
  std::vector<double> start_depths_;
  ProfileOptions options_;
  Profile profile_;
  std::vector<double> values_;
  std::vector<GoalKind> per_frequency_;
  bool beam_;
  std::vector<double> gaps_, last_, best_;
  bool evaluated_ = false, honour_deadline_ = true, out_of_time_ = false;
  double last_margin_ = kPenaltyDb, best_margin_ = kPenaltyDb;
  int evaluations_ = 0;
};

// COBYLA on the epigraph form: over (y, t), y the parameters scaled to [0, 1],
// maximise t subject to t <= every margin at every frequency. The minimax's
// kinks become smooth constraints, which COBYLA's linear models follow.
struct Epigraph {
  Evaluator& evaluator;
  std::size_t parameters;
  const std::function<void(double)>* progress;
  nlopt_opt opt;
  // A failure (an allocation, a stop requested) must not unwind through
  // NLopt's C frames: kept here, the search stopped, raised after it returns.
  std::exception_ptr failure;
};

double negative_margin(unsigned n, const double* x, double*, void*) {
  // NLopt minimises here, so maximising t, the last variable, means returning -t. COBYLA uses no
  // derivatives, so the gradient argument is ignored.
  return -x[n - 1];
}

void margin_constraints(unsigned m, double* result, unsigned n, const double* x, double*,
                        void* data) {
  auto& e = *static_cast<Epigraph*>(data);
  if (e.failure) {
    for (unsigned i = 0; i < m; ++i) result[i] = 0.0;
    return;
  }
  try {
    const int before = e.evaluator.evaluations();
    e.evaluator.evaluate(std::span<const double>(x, e.parameters));
    const std::span<const double> gaps = e.evaluator.gaps();
    for (unsigned i = 0; i < m; ++i) result[i] = x[n - 1] - gaps[i];
    if (e.progress && *e.progress && e.evaluator.evaluations() != before) {
      (*e.progress)(e.evaluator.best_margin());
    }
  } catch (const OutOfTime&) {
    for (unsigned i = 0; i < m; ++i) result[i] = 0.0;
    nlopt_force_stop(e.opt);
  } catch (...) {
    e.failure = std::current_exception();
    for (unsigned i = 0; i < m; ++i) result[i] = 0.0;
    nlopt_force_stop(e.opt);
  }
}

// Runs COBYLA from scaled point y0 for at most `evaluations` points; the best
// point seen is in the evaluator.
void run_cobyla(Evaluator& evaluator, std::vector<double> y0, int evaluations, double step,
                const std::function<void(double)>& progress) {
  const std::size_t n = y0.size();
  const int before = evaluator.evaluations();
  double t0 = 0.0;
  try {
    t0 = evaluator.evaluate(y0);
  } catch (const OutOfTime&) {
    return;
  }
  if (progress && evaluator.evaluations() != before) progress(evaluator.best_margin());
  if (evaluations <= 1) return;
  nlopt_opt opt = nlopt_create(NLOPT_LN_COBYLA, static_cast<unsigned>(n + 1));
  if (opt == nullptr) return;
  std::vector<double> lower(n + 1, 0.0), upper(n + 1, 1.0), steps(n + 1, step),
      tolerance(n + 1, kStepTolerance);
  lower[n] = -HUGE_VAL;
  upper[n] = HUGE_VAL;
  steps[n] = kMarginStep;
  Epigraph epigraph{evaluator, n, &progress, opt, nullptr};
  const std::vector<double> constraint_tolerance(evaluator.gaps().size(), 0.0);
  nlopt_set_lower_bounds(opt, lower.data());
  nlopt_set_upper_bounds(opt, upper.data());
  nlopt_set_min_objective(opt, negative_margin, nullptr);
  nlopt_add_inequality_mconstraint(opt, static_cast<unsigned>(constraint_tolerance.size()),
                                   margin_constraints, &epigraph, constraint_tolerance.data());
  nlopt_set_initial_step(opt, steps.data());
  nlopt_set_xtol_abs(opt, tolerance.data());
  // The first point is already evaluated; COBYLA's first call is answered from
  // the evaluator's memory, and counts in its maxeval.
  nlopt_set_maxeval(opt, evaluations);
  std::vector<double> x = std::move(y0);
  x.push_back(t0);
  double value = 0.0;
  nlopt_optimize(opt, x.data(), &value);
  nlopt_destroy(opt);
  if (epigraph.failure) std::rethrow_exception(epigraph.failure);
}

// The gradient minimax: SLSQP on the same epigraph form, every margin's
// gradient by forward differences of kDifferenceStep in the scaled parameters
// (backward at the upper bound). The margins are rounded to 1e-4 dB, so a
// difference quotient is a multiple of 0.1 dB per unit of a parameter's range:
// the same doubles on every machine, and far finer than the slopes that steer
// (tens of dB over a range). SLSQP asks for gradients only at its iterates,
// and its line search costs one point a step: n + 1 points an iteration, where
// COBYLA needs n + 1 points to build its first linear models alone and
// follows the active margins' kinks slowly. MMA and CCSA would ask for a
// gradient at each of their conservative inner steps as well; they have not
// been compared on this problem.
constexpr double kDifferenceStep = 1e-3;

struct GradientEpigraph {
  Evaluator& evaluator;
  std::size_t parameters;
  int last_evaluation;  // the evaluator's count at which to stop
  const std::function<void(double)>* progress;
  nlopt_opt opt;
  std::exception_ptr failure;
  std::vector<double> point, gaps;  // the last point asked for and its margins
  std::vector<double> shifted;
};

void gradient_constraints(unsigned m, double* result, unsigned n, const double* x, double* grad,
                          void* data) {
  auto& e = *static_cast<GradientEpigraph*>(data);
  const std::size_t p = e.parameters;
  const auto zero = [&] {
    for (unsigned i = 0; i < m; ++i) result[i] = 0.0;
    if (grad != nullptr) std::fill(grad, grad + static_cast<std::size_t>(m) * n, 0.0);
  };
  if (e.failure) return zero();
  const auto spent = [&] { return e.evaluator.evaluations() >= e.last_evaluation; };
  try {
    const int before = e.evaluator.evaluations();
    if (!std::equal(x, x + p, e.point.begin(), e.point.end())) {
      if (spent()) {
        zero();
        nlopt_force_stop(e.opt);
        return;
      }
      e.point.assign(x, x + p);
      e.evaluator.evaluate(e.point);
      const std::span<const double> g = e.evaluator.gaps();
      e.gaps.assign(g.begin(), g.end());
    }
    for (unsigned i = 0; i < m; ++i) result[i] = x[n - 1] - e.gaps[i];
    if (grad != nullptr) {
      for (std::size_t j = 0; j < p; ++j) {
        if (spent()) {
          zero();
          nlopt_force_stop(e.opt);
          return;
        }
        e.shifted = e.point;
        const double h = e.point[j] + kDifferenceStep <= 1.0 ? kDifferenceStep : -kDifferenceStep;
        e.shifted[j] = e.point[j] + h;
        e.evaluator.evaluate(e.shifted);
        const std::span<const double> g = e.evaluator.gaps();
        for (unsigned i = 0; i < m; ++i) grad[i * n + j] = -(g[i] - e.gaps[i]) / h;
      }
      for (unsigned i = 0; i < m; ++i) grad[i * n + n - 1] = 1.0;
    }
    if (e.progress && *e.progress && e.evaluator.evaluations() != before) {
      (*e.progress)(e.evaluator.best_margin());
    }
  } catch (const OutOfTime&) {
    zero();
    nlopt_force_stop(e.opt);
  } catch (...) {
    e.failure = std::current_exception();
    zero();
    nlopt_force_stop(e.opt);
  }
}

double negative_margin_gradient(unsigned n, const double* x, double* grad, void*) {
  if (grad != nullptr) {
    std::fill(grad, grad + n, 0.0);
    grad[n - 1] = -1.0;
  }
  return -x[n - 1];
}

// Runs the gradient minimax from scaled point y0 for at most `evaluations`
// points (the differences counted); the best point seen is in the evaluator.
void run_gradient(Evaluator& evaluator, std::vector<double> y0, int evaluations,
                  const std::function<void(double)>& progress) {
  const std::size_t n = y0.size();
  const int before = evaluator.evaluations();
  double t0 = 0.0;
  try {
    t0 = evaluator.evaluate(y0);
  } catch (const OutOfTime&) {
    return;
  }
  if (progress && evaluator.evaluations() != before) progress(evaluator.best_margin());
  if (evaluations <= 1) return;
  nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n + 1));
  if (opt == nullptr) return;
  std::vector<double> lower(n + 1, 0.0), upper(n + 1, 1.0), tolerance(n + 1, kStepTolerance);
  // The margin's bounds: finite, as SLSQP's quadratic subproblems want, and far
  // beyond any margin.
  lower[n] = 2.0 * kPenaltyDb;
  upper[n] = -2.0 * kPenaltyDb;
  // As COBYLA counts: the first point among the evaluations, answered or not
  // from the evaluator's memory.
  const int last = before + evaluations - (evaluator.evaluations() == before ? 1 : 0);
  GradientEpigraph epigraph{evaluator, n, last, &progress, opt, nullptr, y0, {}, {}};
  const std::span<const double> g = evaluator.gaps();
  epigraph.gaps.assign(g.begin(), g.end());
  const std::vector<double> constraint_tolerance(epigraph.gaps.size(), 0.0);
  nlopt_set_lower_bounds(opt, lower.data());
  nlopt_set_upper_bounds(opt, upper.data());
  nlopt_set_min_objective(opt, negative_margin_gradient, nullptr);
  nlopt_add_inequality_mconstraint(opt, static_cast<unsigned>(constraint_tolerance.size()),
                                   gradient_constraints, &epigraph, constraint_tolerance.data());
  nlopt_set_xtol_abs(opt, tolerance.data());
  std::vector<double> x = std::move(y0);
  x.push_back(t0);
  double value = 0.0;
  nlopt_optimize(opt, x.data(), &value);
  nlopt_destroy(opt);
  if (epigraph.failure) std::rethrow_exception(epigraph.failure);
}

std::vector<double> start_values(const OptimiseProblem& problem) {
  std::vector<double> v;
  for (const Parameter& p : problem.parameters) v.push_back(p.start);
  return v;
}

// Values rounded to their parameters' decimals, kept within the bounds (a bound
// off the grid takes the nearest grid point inside it; bounds closer than a
// step leave the value as it is).
std::vector<double> rounded(const OptimiseProblem& problem, std::span<const double> values) {
  std::vector<double> out(values.begin(), values.end());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Parameter& p = problem.parameters[i];
    double steps = 1.0;
    for (int d = 0; d < p.decimals; ++d) steps *= 10.0;
    double v = resolved(out[i], steps);
    if (v < p.lower) v = std::ceil(p.lower * steps) / steps;
    if (v > p.upper) v = std::floor(p.upper * steps) / steps;
    if (v >= p.lower && v <= p.upper) out[i] = v;
  }
  return out;
}

// Evaluations of the search's start i: the budget shared evenly, the first
// starts taking the remainder.
int start_budget(const OptimiseOptions& o, int start) {
  // 400 evaluations over 3 starts are shared as 134, 133 and 133.
  return o.max_evaluations / o.starts + (start < o.max_evaluations % o.starts ? 1 : 0);
}

BandCheck check(const Profile& profile, const OptimiseProblem& problem, int threads) {
  const OptimiseOptions& o = problem.options;
  BandCheck out{};
  out.worst_margin_db = out.worst_return_loss_db = out.worst_cross_polar_db = kNaN;
  const auto horn = modematch::prepare(profile.geometry, o.modes, o.walls);
  if (!horn) return out;
  const std::vector<double> f =
      band_frequencies(o.start.band_min_ghz, o.start.band_max_ghz, o.check_frequencies);
  const auto swept = modematch::sweep(*horn, f, threads, o.stop);
  if (!swept) return out;
  std::vector<bool> resonant(f.size(), false);
  for (const modematch::Resonance& r : swept->resonances) {
    for (const std::size_t row : r.rows) resonant[row] = true;
  }
  const auto margin = [&](double rl, double xp) {
    return std::min(rl - o.return_loss_goal_db, o.cross_polar_goal_db - xp);
  };
  // The beam's figures of every row, when asked for.
  const std::vector<GoalKind> goals = per_frequency_goals(o.beam);
  std::vector<modematch::Checked<BeamFigures>> beams(
      o.beam.any() ? f.size() : 0, modematch::Checked<BeamFigures>::failure("not analysed"));
  if (o.beam.any()) {
    parallel_for(
        f.size(), modematch::frequencies_in_flight(*horn, f.size(), threads),
        [&](std::size_t i) {
          if (swept->rows[i]) beams[i] = beam_figures(*horn, *swept->rows[i], o.beam);
        },
        o.stop);
  }
  for (const GoalKind g : active_goals(o.beam)) out.goals.push_back({g, kNaN, HUGE_VAL, kNaN});
  double least_centre = HUGE_VAL, most_centre = -HUGE_VAL;
  double worst_margin = HUGE_VAL, worst_rl = HUGE_VAL, worst_xp = -HUGE_VAL;
  // The margin at N and at N/2 of the row that sets the worst: the worst at N/2
  // may lie elsewhere, on a resonance that has moved with N.
  double fine_margin = kNaN, coarse_margin = kNaN;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const auto& row = swept->rows[i];
    CheckRow c{f[i], kNaN, kNaN, kNaN, kNaN, resonant[i]};
    if (row) {
      c.return_loss_db = resolved(row->return_loss_db, kDecibelSteps);
      c.cross_polar_db = resolved(row->cross_polar_db, kDecibelSteps);
      c.directivity_dbi = resolved(row->directivity_dbi, kDecibelSteps);
      c.margin_db = resolved(margin(c.return_loss_db, c.cross_polar_db), kDecibelSteps);
      if (row->loss) {
        c.insertion_loss_db = resolved(row->loss->insertion_loss_db, kInsertionLossSteps);
      }
      const BeamFigures* beam = nullptr;
      if (o.beam.any()) {
        if (beams[i]) {
          beam = &*beams[i];
        } else {
          c.margin_db = kNaN;
        }
      }
      if (beam != nullptr) {
        for (std::size_t g = 2; g < goals.size(); ++g) {
          c.margin_db = std::min(c.margin_db,
                                 goal_margin(goals[g], o.return_loss_goal_db, o.cross_polar_goal_db,
                                             o.beam, c.return_loss_db, c.cross_polar_db, *beam));
        }
      }
      // A row counts away from resonances, with its beam's figures when asked for.
      const bool counted = !resonant[i] && (!o.beam.any() || beam != nullptr);
      if (counted) {
        for (std::size_t g = 0; g < goals.size(); ++g) {
          const double m =
              goal_margin(goals[g], o.return_loss_goal_db, o.cross_polar_goal_db, o.beam,
                          c.return_loss_db, c.cross_polar_db, beam ? *beam : BeamFigures{});
          GoalWorst& w = out.goals[g];
          if (m < w.margin) {
            w.margin = m;
            w.frequency_ghz = f[i];
            switch (goals[g]) {
              case GoalKind::return_loss:
                w.value = c.return_loss_db;
                break;
              case GoalKind::cross_polar:
                w.value = c.cross_polar_db;
                break;
              case GoalKind::edge_taper_e:
                w.value = beam->edge_taper_e_db;
                break;
              case GoalKind::edge_taper_h:
                w.value = beam->edge_taper_h_db;
                break;
              case GoalKind::beam_equality:
                w.value = beam->beam_difference_db;
                break;
              case GoalKind::gain:
                w.value = beam->gain_dbi;
                break;
              case GoalKind::phase_centre_spread:
                break;
            }
          }
        }
        if (beam != nullptr && o.beam.phase_centre_spread) {
          for (const double pc : {beam->phase_centre_e, beam->phase_centre_h}) {
            least_centre = std::min(least_centre, pc);
            most_centre = std::max(most_centre, pc);
          }
        }
      }
      if (counted) {
        if (c.margin_db < worst_margin && row->truncation) {
          const modematch::TruncationError& e = *row->truncation;
          out.coarse_modes = e.coarse_modes;
          fine_margin = margin(row->return_loss_db, row->cross_polar_db);
          coarse_margin = margin(e.coarse_return_loss_db, e.coarse_cross_polar_db);
        }
        worst_margin = std::min(worst_margin, c.margin_db);
        worst_rl = std::min(worst_rl, c.return_loss_db);
        worst_xp = std::max(worst_xp, c.cross_polar_db);
      }
    }
    out.rows.push_back(c);
  }
  out.resonances = swept->resonances;
  for (modematch::Resonance& r : out.resonances) {
    r.frequency_ghz = resolved(r.frequency_ghz, kFrequencySteps);
    r.width_ghz = resolved(r.width_ghz, kFrequencySteps);
    r.worst_return_loss_db = resolved(r.worst_return_loss_db, kDecibelSteps);
  }
  if (o.beam.phase_centre_spread && most_centre >= least_centre) {
    GoalWorst& w = out.goals.back();
    w.value = resolved(most_centre - least_centre, kPhaseCentreSteps);
    w.margin = phase_centre_margin(o.beam, w.value);
    worst_margin = std::min(worst_margin, w.margin);
  }
  for (GoalWorst& w : out.goals) {
    if (w.margin == HUGE_VAL) w.margin = kNaN;
  }
  if (worst_margin != HUGE_VAL) {
    out.worst_margin_db = worst_margin;
    out.worst_return_loss_db = worst_rl;
    out.worst_cross_polar_db = worst_xp;
    if (out.coarse_modes > 0) {
      out.worst_margin_error_db =
          resolved(fine_margin == coarse_margin ? 0.0
                   : std::isnan(coarse_margin)  ? HUGE_VAL
                                                : std::fabs(fine_margin - coarse_margin),
                   kDecibelSteps);
    }
  }
  return out;
}

// Serialises a progress callback for several threads.
class SharedProgress {
 public:
  SharedProgress(const OptimiseProgress& progress, OptimiseStage stage)
      : progress_(progress), stage_(stage) {}
  void report(double best_db) {
    if (!progress_) return;
    // The lock covers the count, the best and the callback together, so callers see counts that
    // rise by one and calls that never overlap. A slow callback holds up the other threads that
    // report.
    const std::lock_guard lock(mutex_);
    ++evaluations_;
    // std::max returns its first argument when the second is NaN, so a check without a worst
    // margin leaves the best as it was.
    best_ = std::max(best_, best_db);
    progress_(stage_, evaluations_, best_);
  }

 private:
  const OptimiseProgress& progress_;
  OptimiseStage stage_;
  std::mutex mutex_;
  int evaluations_ = 0;
  double best_ = kPenaltyDb;
};

}  // namespace

std::variant<OptimiseProblem, DesignError> prepare_optimisation(const OptimiseOptions& options) {
  if (auto error = check_options(options)) return *std::move(error);
  OptimiseProblem problem;
  problem.options = options;
  auto generated = generate_profile(options.start);
  if (auto* error = std::get_if<ProfileError>(&generated)) {
    return DesignError{DesignField::band, {}, {}, *error};
  }
  problem.start = std::get<Profile>(std::move(generated));
  if (!options.freedoms.empty()) {
    for (std::size_t i = 0; i < options.freedoms.size(); ++i) {
      for (std::size_t k = 0; k < i; ++k) {
        if (options.freedoms[i] == options.freedoms[k]) {
          return fault(DesignField::vary, std::string(freedom_name(options.freedoms[i])),
                       "is named more than once");
        }
      }
    }
    FreedomLimits limits = options.limits;
    limits.max_length = options.max_length;
    auto freedoms = profile_freedoms(options.start, options.freedoms, limits);
    if (auto* error = std::get_if<ProfileError>(&freedoms)) {
      return DesignError{DesignField::vary, {}, {}, *error};
    }
    problem.freedoms = std::get<ProfileFreedoms>(std::move(freedoms));
    problem.parameters = freedom_parameters(*problem.freedoms, problem.start);
  } else {
    auto parameters = make_parameters(options, problem.start, problem.warnings);
    if (auto* error = std::get_if<DesignError>(&parameters)) return *std::move(error);
    problem.parameters = std::get<std::vector<Parameter>>(std::move(parameters));
  }
  problem.frequency_ghz =
      band_frequencies(options.start.band_min_ghz, options.start.band_max_ghz, options.frequencies);
  for (const auto& [modes, field] : {std::pair{options.modes, DesignField::modes},
                                     std::pair{options.search_modes, DesignField::search_modes}}) {
    if (auto e = check_analysis(problem.start.geometry, modes, options.start.band_max_ghz, field)) {
      return *std::move(e);
    }
  }
  return problem;
}

std::variant<Profile, ProfileError> profile_with(const OptimiseProblem& problem,
                                                 std::span<const double> values) {
  ProfileOptions options;
  // The same apply as the evaluator uses, so a vector from best() rebuilds the profile that was
  // scored. The values are not clamped to the bounds here.
  apply(problem, values, start_converter_depths(problem.start), options);
  return generate_profile(options);
}

StartResult run_start(const OptimiseProblem& problem, int start, const OptimiseProgress& progress) {
  const OptimiseOptions& o = problem.options;
  Evaluator evaluator(problem, o.search_modes, 1);
  int done = 0;  // outlives report, which counts in it
  std::function<void(double)> report;
  if (progress) {
    report = [&progress, &done](double best) { progress(OptimiseStage::search, ++done, best); };
  }
  const int budget = start_budget(o, start);
  std::vector<double> y0 = scaled_point(problem, start_values(problem));
  if (o.method == SearchMethod::cobyla) {
    if (start > 0) {
      design_detail::SeededStream stream(o.seed, static_cast<std::uint64_t>(start),
                                         design_detail::kStartStream);
      for (double& y : y0) y = stream.uniform();
    }
    run_cobyla(evaluator, std::move(y0), budget, kSearchStep, report);
  } else {
    // The global stage of a random start: the best of its draws (the first
    // as COBYLA's start i would be), ties to the earlier; the budget keeps
    // a gradient's worth of points for the descent.
    if (start > 0) {
      design_detail::SeededStream stream(o.seed, static_cast<std::uint64_t>(start),
                                         design_detail::kStartStream);
      const int n = static_cast<int>(y0.size());
      const int draws = std::max(1, std::min(o.draws, budget - (n + 1)));
      double best = -HUGE_VAL;
      std::vector<double> y(y0.size());
      try {
        for (int d = 0; d < draws; ++d) {
          for (double& v : y) v = stream.uniform();
          const int before = evaluator.evaluations();
          const double margin = evaluator.evaluate(y);
          if (report && evaluator.evaluations() != before) report(evaluator.best_margin());
          if (margin > best) {
            best = margin;
            y0 = y;
          }
        }
      } catch (const OutOfTime&) {
      }
    }
    const int left = budget - evaluator.evaluations();
    if (left > 0 && !evaluator.out_of_time()) run_gradient(evaluator, y0, left, report);
  }
  return {start, evaluator.best(), evaluator.best_margin(), evaluator.evaluations(),
          evaluator.out_of_time()};
}

std::variant<OptimiseResult, DesignError> finish_optimisation(const OptimiseProblem& problem,
                                                              std::span<const StartResult> starts,
                                                              const OptimiseProgress& progress) {
  const OptimiseOptions& o = problem.options;
  OptimiseResult r;
  r.warnings = goal_warnings(o.return_loss_goal_db, o.cross_polar_goal_db);
  r.parameters = problem.parameters;
  r.before = start_values(problem);
  r.starts.assign(starts.begin(), starts.end());
  std::sort(r.starts.begin(), r.starts.end(),
            [](const StartResult& a, const StartResult& b) { return a.start < b.start; });
  r.search_evaluations = 0;
  for (const StartResult& s : r.starts) r.search_evaluations += s.evaluations;

  // The start, and each start's best rounded, at the default N over the sampled
  // frequencies; the finish goes on from the best of them with its evaluator.
  SharedProgress finish_progress(progress, OptimiseStage::finish);
  const auto report = [&](double best) { finish_progress.report(best); };
  Evaluator start_evaluator(problem, o.modes, o.threads);
  r.sampled_margin_before_db = start_evaluator.evaluate_values(r.before);
  if (r.sampled_margin_before_db <= kPenaltyDb) {
    return fault(DesignField::band,
                 shortest(o.start.band_min_ghz) + " to " + shortest(o.start.band_max_ghz) + " GHz",
                 "cannot be analysed for the horn to start from (is its input guide below the "
                 "TE11 cutoff?)");
  }
  r.best_start = -1;
  r.ranking_evaluations = 0;
  double best_ranked = kPenaltyDb;
  std::vector<double> best_values;
  std::unique_ptr<Evaluator> finisher;
  for (const StartResult& s : r.starts) {
    if (s.values.size() != problem.parameters.size()) continue;
    auto ranking = std::make_unique<Evaluator>(problem, o.modes, o.threads);
    ranking->honour_deadline(false);
    const std::vector<double> values = rounded(problem, s.values);
    const double margin = ranking->evaluate_values(values);
    ++r.ranking_evaluations;
    report(margin);
    // Ties go to the earlier start.
    if (r.best_start < 0 || margin > best_ranked) {
      r.best_start = s.start;
      best_ranked = margin;
      best_values = values;
      r.search_margin_db = s.margin_db;
      finisher = std::move(ranking);
    }
  }
  if (r.best_start < 0) {
    return fault(DesignField::starts, std::to_string(starts.size()), "gave no result to finish");
  }

  // COBYLA's first point is the ranked one (answered from the evaluator's
  // memory); the rounded result, when it is a new point, is the last of the
  // finish's evaluations, and is the result when no worse than the start it
  // came from.
  r.after = best_values;
  r.sampled_margin_after_db = best_ranked;
  if (o.finish_evaluations > 0) {
    finisher->honour_deadline(true);
    if (o.method == SearchMethod::cobyla) {
      run_cobyla(*finisher, scaled_point(problem, best_values), o.finish_evaluations, kFinishStep,
                 report);
    } else {
      run_gradient(*finisher, scaled_point(problem, best_values), o.finish_evaluations, report);
    }
    finisher->honour_deadline(false);
    const std::vector<double> found = rounded(problem, finisher->best());
    double margin = finisher->best_margin();
    if (found != finisher->best()) {
      const int before = finisher->evaluations();
      margin = finisher->evaluate_values(found);
      if (finisher->evaluations() != before) report(finisher->best_margin());
    }
    if (margin >= best_ranked) {
      r.after = found;
      r.sampled_margin_after_db = margin;
    }
  }
  r.finish_evaluations = finisher->evaluations() - 1;
  r.out_of_time =
      finisher->out_of_time() || std::any_of(r.starts.begin(), r.starts.end(),
                                             [](const StartResult& s) { return s.out_of_time; });
  if (r.out_of_time) {
    r.warnings.push_back(
        "the time limit stopped the search: its result depends on this machine's speed and "
        "load (a larger limit, or none, gives the result of the evaluations asked for)");
  }

  auto after = profile_with(problem, r.after);
  if (auto* error = std::get_if<ProfileError>(&after)) {
    return DesignError{DesignField::vary, {}, {}, *error};
  }
  r.start = problem.start;
  r.profile = std::get<Profile>(std::move(after));

  SharedProgress check_progress(progress, OptimiseStage::check);
  r.check_before = check(r.start, problem, o.threads);
  check_progress.report(r.check_before.worst_margin_db);
  r.check_after = check(r.profile, problem, o.threads);
  check_progress.report(r.check_after.worst_margin_db);

  r.kept_start = !(r.check_after.worst_margin_db >= r.check_before.worst_margin_db);
  if (r.kept_start) {
    r.warnings.push_back(
        "the optimised profile's worst margin on the check, " +
        four_digits(r.check_after.worst_margin_db) + " dB, is no better than the start's, " +
        four_digits(r.check_before.worst_margin_db) + " dB: the start is the result");
    r.after = r.before;
    r.profile = r.start;
    r.check_after = r.check_before;
    r.sampled_margin_after_db = r.sampled_margin_before_db;
  }
  // Whether the margins stand: the verdict (the goals met or not) and the
  // improvement must hold when the check's worst margins move by their
  // truncation errors from N/2 to N.
  const double error_before = r.check_before.worst_margin_error_db;
  const double error_after = r.check_after.worst_margin_error_db;
  const bool verdict_in_doubt = !(std::fabs(r.check_after.worst_margin_db) > error_after);
  const bool improvement_in_doubt =
      !r.kept_start && !(r.check_after.worst_margin_db - r.check_before.worst_margin_db >
                         error_before + error_after);
  if (verdict_in_doubt || improvement_in_doubt) {
    std::string text = "the check's worst margin " + four_digits(r.check_after.worst_margin_db) +
                       " dB changes by " + four_digits(error_after) +
                       " dB from N = " + std::to_string(r.check_after.coarse_modes) + " to " +
                       std::to_string(o.modes) + " (the start's " +
                       four_digits(r.check_before.worst_margin_db) + " dB by " +
                       four_digits(error_before) + " dB): ";
    text += verdict_in_doubt && improvement_in_doubt
                ? "whether the goals are met, and the improvement, lie"
            : verdict_in_doubt ? "whether the goals are met lies"
                               : "the improvement lies";
    text += " within the truncation error; a larger N would settle it";
    r.warnings.push_back(std::move(text));
  }
  for (std::size_t i = 0; i < r.parameters.size() && !r.kept_start; ++i) {
    const Parameter& p = r.parameters[i];
    const double span = p.upper - p.lower;
    if (span <= 0.0) continue;
    const double at = (r.after[i] - p.lower) / span;
    if (at < 1e-3 || at > 1.0 - 1e-3) {
      r.warnings.push_back(p.name + " ends at its " + (at < 0.5 ? "lower" : "upper") + " bound, " +
                           fixed(at < 0.5 ? p.lower : p.upper, p.decimals) +
                           ": a wider range might do better");
    }
  }
  r.warnings.insert(r.warnings.begin(), problem.warnings.begin(), problem.warnings.end());
  r.warnings.insert(r.warnings.end(), r.profile.warnings.begin(), r.profile.warnings.end());
  return r;
}

std::variant<OptimiseResult, DesignError> optimise_profile(const OptimiseProblem& problem,
                                                           const OptimiseProgress& progress) {
  const OptimiseOptions& o = problem.options;
  std::vector<StartResult> starts(static_cast<std::size_t>(o.starts));
  SharedProgress search_progress(progress, OptimiseStage::search);
  const OptimiseProgress each = [&](OptimiseStage, int, double best) {
    search_progress.report(best);
  };
  // Each start in flight holds its horn at the search's N and one frequency.
  const modematch::MemoryNeed need =
      modematch::memory_need(problem.start.geometry.sections, o.search_modes);
  parallel_for(
      starts.size(), samples_in_flight(need, starts.size(), o.threads),
      [&](std::size_t i) {
        starts[i] = run_start(problem, static_cast<int>(i), progress ? each : OptimiseProgress{});
      },
      o.stop);
  return finish_optimisation(problem, starts, progress);
}

}  // namespace welkap
