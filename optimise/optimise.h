// Designing a horn to a band on the full-wave analysis: the profile parameters,
// within machinable bounds, that maximise the worst margin over the band (COBYLA,
// or SLSQP on every margin's gradient, on the epigraph form from seeded starts,
// checked on a fine sweep at the default mode count); and the yield of a section
// stack under machining tolerances.
//
// The margin at a frequency is min(RL − RL_goal, XP_goal − XP) in dB (RL the
// return loss, XP the peak cross-polar): positive where both goals are met; the
// beam goals (edge taper, E and H alike, phase centre, gain) add theirs. The
// band is sampled at evenly spaced frequencies, both ends included. The slots'
// narrow resonances (Q of order 10³) fall between samples almost always; the
// fine sweep of the check finds them, reports them, and the worst margins it
// reports are over its rows away from them.
//
// Everything here is deterministic: a start or a sample depends on (seed, its
// index) alone, so any split of the starts or samples over threads, processes or
// machines gives the same numbers. Errors are values; only a stop requested
// (Interrupted) and an allocation that fails (std::bad_alloc) are raised, on
// the calling thread. The figures carry the analysis's truncation error (the
// change from N/2 to N), and the results say whether their yield and margins
// stand within it.
//
// The same on every machine and build, too. The analysis underneath is not: its
// last bits follow the instruction set (AVX2 and FMA or not: other kernels,
// other orders of summation) and the maths library's variant for the processor
// (within one build, Eigen's blocking fixed at compile time makes it the same on
// every machine of one instruction set). One build against another differs by
// 3e-13 dB on average, at most 4e-12 dB, over a thousand figures at N = 60 and
// 140, and a search fed such figures goes its own way on each machine (COBYLA
// amplified 1e-13 into slot depths 0.04 in apart). So every decibel figure that
// the search, the ranking of the starts and the check decide on, and that the
// tolerance study counts, is rounded to 1e-4 dB first (kDecibelSteps): a
// hundredth of the reports' last digit, far below any difference that matters,
// yet 10⁸ times the builds' disagreement. A figure rounds differently on two
// machines only when a multiple of 1e-4 dB lies between their values, a chance
// of about 3e-13/1e-4 = 3e-9 each: about 3e-5 for the 10⁴ figures of the
// README's optimisation and 1e-5 for its tolerance study of 200 samples (the
// resonance search's thresholds are crossed with a like chance). Given equal
// figures, COBYLA (one compiled library) and the arithmetic here (+, −, ×, ÷, √,
// no fused contractions) repeat to the bit, so the parameters found are the same
// doubles everywhere; they are rounded to the resolution the problem has
// (Parameter::decimals), so that what is printed is the horn. The tolerance
// draws its normal numbers without the maths library, whose variants differ in
// the last bit. Resonances are reported to 1e-7 GHz (kFrequencySteps).
#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "profile/freedom.h"
#include "profile/profile.h"
#include "reflector/reflector.h"

namespace welkap {

// Every decibel figure here is a whole number of 1e-4 dB, and every resonance
// frequency and width of 1e-7 GHz.
inline constexpr double kDecibelSteps = 1e4;    // per dB
inline constexpr double kFrequencySteps = 1e7;  // per GHz
// An insertion loss of metal walls (a few thousandths of a dB at X band) is
// reported, never decided on, to 1e-6 dB.
inline constexpr double kInsertionLossSteps = 1e6;  // per dB
// x rounded to the nearest k / steps, k whole (the double nearest that decimal);
// non-finite x as it is.
double resolved(double x, double steps);

inline constexpr double kDefaultReturnLossGoalDb = 25.0;
inline constexpr double kDefaultCrossPolarGoalDb = -30.0;
inline constexpr int kDefaultBandFrequencies = 9;

// The inputs the optimiser and the tolerance study check beyond the profile's.
enum class DesignField : std::uint8_t {
  band,
  return_loss_goal,
  cross_polar_goal,
  frequencies,
  vary,
  max_length,
  starts,
  max_evaluations,
  finish_evaluations,
  search_modes,
  modes,
  check_frequencies,
  sections,
  sigma_radius,
  sigma_width,
  samples,
  beam_goals,
  time_limit,
};
inline constexpr int kDesignFieldCount = 18;
// "band", "return loss goal", ... for messages.
std::string_view design_field_name(DesignField field);

// A fault of the inputs: the field, the value as given and why; or, when the
// profile rules refuse the start, their error.
struct DesignError {
  DesignField field = DesignField::band;
  std::string value_text;
  std::string reason;
  std::optional<ProfileError> profile;
  // "max length 3 in must be ...", or the profile's message.
  std::string message() const;
};

// The goals: a return loss of 0 dB or more and a cross-polar peak of 0 dB or less
// (under the co-polar boresight; 0 asks nothing of it); else the error names the
// goal. Goals outside the
// ranges feeds are usually specified to (return loss 10 to 40 dB: above it the
// aperture's own reflection, which the analysis neglects, sets a real horn's
// figure; cross-polar −45 to −15 dB) draw a warning each.
inline constexpr std::array<double, 2> kUsualReturnLossGoalsDb = {10.0, 40.0};
inline constexpr std::array<double, 2> kUsualCrossPolarGoalsDb = {-45.0, -15.0};
std::optional<DesignError> check_goals(double return_loss_goal_db, double cross_polar_goal_db);
std::vector<std::string> goal_warnings(double return_loss_goal_db, double cross_polar_goal_db);

// count frequencies from f_min to f_max, both included (one: the band's centre).
std::vector<double> band_frequencies(double band_min_ghz, double band_max_ghz, int count);

// The worst figures of one horn over sampled frequencies: the lowest return loss,
// the highest peak cross-polar and the lowest margin, each rounded to 1e-4 dB;
// NaN when a frequency cannot be analysed (the reason in error). An infinite
// return loss is a perfect match. Each worst figure's truncation error is the
// change from N/2 to N of the row that sets it (rounded alike), NaN for a horn
// analysed without one.
struct BandFigures {
  double worst_return_loss_db;
  double worst_cross_polar_db;
  double worst_margin_db;
  std::string error;
  double return_loss_error_db = NAN, cross_polar_error_db = NAN, margin_error_db = NAN;
  // With metal walls the largest insertion loss (rounded alike), else NaN.
  double worst_insertion_loss_db = NAN;
};
// With the truncation error when estimate (the horn with_error_estimate, about
// a quarter more work).
BandFigures band_figures(const modematch::Horn& horn, std::span<const double> frequency_ghz,
                         double return_loss_goal_db, double cross_polar_goal_db, int threads = 1,
                         bool estimate = false, const StopRequest* stop = nullptr);

// Whether N modes can analyse the stack up to highest_ghz (every mode that
// propagates there kept) and within the memory left: the fault of the mode
// count, in the given field, or nothing.
std::optional<DesignError> check_analysis(const Geometry& geometry, int modes, double highest_ghz,
                                          DesignField field = DesignField::modes);
// How many horns of that need may be analysed at once, one frequency each:
// threads (0: every core) at most, and at least one.
int samples_in_flight(const modematch::MemoryNeed& need, std::size_t count, int threads);

// ---- The beam goals ----

// A feed is specified by its beam too, from the full-wave pattern of the
// aperture's modes at each sampled frequency:
//   edge taper       the level at the rim of the reflector, θ0 from the feed's
//                    axis, against boresight, the paraboloid's space loss
//                    20 log10((1 + cos θ0)/2) included, within ± tolerance of
//                    the goal, in the E and H planes alike;
//   beam equality    |E − H| in dB at most this over 0..θ0 (down to the edge
//                    taper's level; 0..θ at −12 dB of the mean beam without an
//                    edge-taper goal), θ in steps of 0.5° or 0.2/(ka) rad;
//   phase-centre     the spread of the E- and H-plane phase centres (their
//   spread           least-squares fits over the subtended cone 0..θ0) over
//                    the band, at most this, in the horn's unit: a band goal,
//                    which needs the edge taper's angle for its cone;
//   gain             the directivity within MIN to MAX dBi.
// Every goal's margin is positive where it is met: in dB for the goals in dB;
// the phase centre's in tenths of the spread allowed ((L − spread)/(L/10)), so
// that it counts alongside the decibels (a spread of nothing scores 10). Every
// figure is rounded before it counts: decibels to 1e-4 dB, phase centres to
// 1e-6 of the unit.
struct EdgeTaperGoal {
  double level_db = -12.0;    // the goal, dB (negative)
  double angle_deg = 0.0;     // θ0, degrees, in (0, 90)
  double tolerance_db = 1.5;  // ± dB
};
struct BeamGoals {
  std::optional<EdgeTaperGoal> edge_taper;
  std::optional<double> beam_equality_db;
  std::optional<double> phase_centre_spread;  // in the horn's unit
  std::optional<std::array<double, 2>> gain_dbi;
  bool any() const { return edge_taper || beam_equality_db || phase_centre_spread || gain_dbi; }
};
inline constexpr double kDefaultEdgeTaperToleranceDb = 1.5;
inline constexpr double kPhaseCentreSteps = 1e6;  // per unit of length
// The beam-equality cone without an edge-taper goal: down to this level of the
// mean of the E- and H-plane beams.
inline constexpr double kBeamEqualityLevelDb = -12.0;
// The fault of the beam goals, or nothing: an edge taper below 0 dB at an angle
// in (0°, 90°) with a positive tolerance, a beam equality and a spread positive
// and finite, a gain range MIN < MAX, the phase centre with an edge taper.
std::optional<DesignError> check_beam_goals(const BeamGoals& goals);

// The goals in the order of their margins at each frequency; the phase-centre
// spread is one margin of the band, after every frequency's.
enum class GoalKind : std::uint8_t {
  return_loss,
  cross_polar,
  edge_taper_e,
  edge_taper_h,
  beam_equality,
  gain,
  phase_centre_spread,
};
inline constexpr int kGoalKindCount = 7;
// "return loss", "cross-polar", "E-plane edge taper", ... for reports; and
// "return_loss", ... for json.
std::string_view goal_name(GoalKind goal);
std::string_view goal_key(GoalKind goal);
// The goals asked for, in GoalKind order (return loss and cross-polar always).
std::vector<GoalKind> active_goals(const BeamGoals& goals);

// The beam's figures at one analysed frequency, each rounded (NaN: not asked
// for): edge tapers in E and H, the largest |E − H| over the cone, the E- and
// H-plane phase centres, the directivity. Fails as the pattern's figures do.
struct BeamFigures {
  double edge_taper_e_db = NAN, edge_taper_h_db = NAN;
  double beam_difference_db = NAN;
  double phase_centre_e = NAN, phase_centre_h = NAN;
  double gain_dbi = NAN;
};
modematch::Checked<BeamFigures> beam_figures(const modematch::Horn& horn,
                                             const modematch::FrequencyResult& result,
                                             const BeamGoals& goals);

// The margin of a goal at one frequency (for the per-frequency goals) from the
// figures; NaN for a goal that has none there.
double goal_margin(GoalKind goal, double return_loss_goal_db, double cross_polar_goal_db,
                   const BeamGoals& goals, double return_loss_db, double cross_polar_db,
                   const BeamFigures& beam);
// The phase-centre spread's margin for a spread over the band.
double phase_centre_margin(const BeamGoals& goals, double spread);

// A goal's worst over a band: its figure where its margin is least (for the
// edge taper, the level furthest from the goal; for the phase centre, the
// spread), that margin and the frequency (NaN for the band's spread).
struct GoalWorst {
  GoalKind goal;
  double value;
  double margin;
  double frequency_ghz;
};

// ---- The optimiser ----

// What may vary, as the front ends spell it: "converter" (the depth of every
// converter slot but the first), "first-depth" (the first slot's, or σ of the
// taper when the converter is not varied), "mix", "power" (sine, tangent and
// polynomial shapes), "input-radius", "pitch".
enum class Tunable : std::uint8_t { converter, first_depth, mix, power, input_radius, pitch };
inline constexpr int kTunableCount = 6;
std::optional<Tunable> parse_tunable(std::string_view name);
std::string_view tunable_name(Tunable tunable);

// The bounds, for a machinable horn that works as designed:
//   converter depths, first depth  0.2 to 0.6 λ_c (shallower, the wall is
//                                  capacitive and carries no hybrid mode; past
//                                  the smooth-wall depth, about λ/2, the
//                                  reactance repeats, and deeper is hard to cut);
//   mix 0 to 1; power 1 to 4 (below 1 the throat flares abruptly);
//   input radius   k_c a_i from 2.7 to 3.8 (the converter's range), TE11 alone in
//                  the input guide over the band (k a_i from 1.05 x'11 at f_min to
//                  0.99 x11 at f_max), and the horn no longer than max_length;
//   pitch          λ_c/16 to λ_min/3 (clear of the stop band), slot and ridge no
//                  narrower than the profile's minimum width.
// A bound that the start lies outside is widened to it. Only what changes the
// horn varies: the converter's depths of the slots the start's profile builds
// (a horn of fewer periods than converter slots has no others).
//
// The result is rounded to `decimals` of its unit: 0.001 λ_c for depths, 0.001
// for mix and power, and for lengths the decimals of the unit that resolve
// 0.001 λ_c (0.001 in, 0.01 mm): 0.4 % of a quarter-wave slot, finer than a
// workshop cuts and than the search resolves.
struct Parameter {
  Tunable tunable;  // of --vary's first names; with freedoms, converter for every one
  std::optional<Freedom> freedom;  // the profile's freedom it is, when freedoms vary
  int slot;                        // the converter slot (1..N_MC) of a depth, else 0
  std::string name;                // "converter depth 2", "first depth", "mix", "input radius", ...
  std::string key;                 // json: "converter_depth_2_wavelengths", "input_radius_cm", ...
  double lower, upper;
  double start;
  int decimals;
  std::string unit;  // " λ_c", " in", " GHz" or "" as reports print it after the value
};

// The search's method: COBYLA (derivative-free, linear models of every margin)
// or the gradient minimax, NLopt's SLSQP on the epigraph form with every
// margin's gradient by forward differences, from the best of a few draws at
// the search's N for each random start (optimise.cpp says why).
enum class SearchMethod : std::uint8_t { cobyla, gradient };
std::optional<SearchMethod> parse_search_method(std::string_view name);
std::string_view search_method_name(SearchMethod method);

// Finish evaluations by default: COBYLA's few steps, or the gradient's few
// iterations (each one point and its differences).
inline constexpr int kDefaultFinishEvaluations = 20;
inline constexpr int kDefaultGradientFinishEvaluations = 60;

struct OptimiseOptions {
  ProfileOptions start;  // the horn, band and rules, and the first start
  double return_loss_goal_db = kDefaultReturnLossGoalDb;
  double cross_polar_goal_db = kDefaultCrossPolarGoalDb;
  BeamGoals beam;
  SearchMethod method = SearchMethod::cobyla;
  // Random draws at the search's N, the best of which a random start of the
  // gradient method begins from (each counted in its evaluations).
  int draws = 8;
  // The time the search and the finish may take from the call (the ranking
  // and the check always run): past it they stop, with the best so far. A
  // result cut short by it depends on the machine's speed, and says so.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::vector<Tunable> vary = {Tunable::converter, Tunable::first_depth};
  // The profile's freedoms to vary instead (profile/freedom.h: the balance
  // frequency, the body's taper or knots, the spline's knots, the slot ratios,
  // the length and the aperture among them); when any, vary is not read. The
  // length and the aperture within `shares` of the start's.
  std::vector<Freedom> freedoms;
  FreedomLimits limits;
  int frequencies = kDefaultBandFrequencies;  // sampled over the band, >= 2
  std::optional<double> max_length;           // of the whole stack, in the unit
  int starts = 4;                             // the first from the start, the others random
  int max_evaluations = 400;                  // of the search, shared by the starts
  // N of the search: 60 is 7 times cheaper than 140. Against 140, over the
  // README's horn and eleven random converters at 9 frequencies
  // (bench/search_modes.py), the worst margin over the band lies 0.3 dB away
  // typically and 1.7 dB at most; single figures up to 3 dB in return loss and
  // 20 dB in cross-polar (near a resonance). No N below 140 keeps single figures
  // within a few tenths of a decibel (120: up to 1.3 and 2.7 dB): the ranking,
  // the finish and the check are at `modes`. At 40 a converter can show a
  // near-total reflection in the wrong place, which the search then exploits.
  int search_modes = 60;
  int finish_evaluations = kDefaultFinishEvaluations;  // from the best start, at `modes`; 0: none
  int modes = modematch::kDefaultModes;                // N of the finish and of the check
  int check_frequencies = 101;                         // the fine sweep of the check
  modematch::Walls walls;  // of every horn analysed (default perfectly conducting)
  std::uint64_t seed = 1;
  int threads = 0;                    // 0: every core
  const StopRequest* stop = nullptr;  // asked between evaluations
};

// The inputs checked, the parameters and their bounds, the sampled frequencies
// and the start's profile.
struct OptimiseProblem {
  OptimiseOptions options;
  std::vector<Parameter> parameters;
  std::optional<ProfileFreedoms> freedoms;  // when the options' freedoms vary
  std::vector<double> frequency_ghz;
  Profile start;
  std::vector<std::string> warnings;  // of the parameters: what --vary names but cannot vary
};
std::variant<OptimiseProblem, DesignError> prepare_optimisation(const OptimiseOptions& options);

// The profile of a parameter vector (values in the parameters' own units), or
// the rules' error.
std::variant<Profile, ProfileError> profile_with(const OptimiseProblem& problem,
                                                 std::span<const double> values);

// Called after every evaluation with the stage, the evaluations done in it and
// the best margin so far (dB); calls are serialised.
enum class OptimiseStage : std::uint8_t { search, finish, check };
using OptimiseProgress = std::function<void(OptimiseStage stage, int evaluations, double best_db)>;

// One start of the search at the search mode count: start 0 from the given
// profile, start i > 0 from a point drawn uniformly within the bounds from
// (seed, i) (for the gradient method, the best of `draws` such points). Its
// best point, margin over the sampled frequencies and evaluations.
struct StartResult {
  int start;
  std::vector<double> values;
  double margin_db;
  int evaluations;
  bool out_of_time = false;  // the deadline stopped it
};
StartResult run_start(const OptimiseProblem& problem, int start,
                      const OptimiseProgress& progress = {});

// A horn checked over the band at the default mode count: the fine sweep's rows,
// its resonances, and the worst figures over the rows away from them.
struct CheckRow {
  double frequency_ghz;
  double return_loss_db, cross_polar_db, directivity_dbi, margin_db;  // NaN: not analysed
  bool resonant;                   // disturbed by a resonance the sweep cannot follow
  double insertion_loss_db = NAN;  // with metal walls
};
struct BandCheck {
  std::vector<CheckRow> rows;
  std::vector<modematch::Resonance> resonances;
  double worst_margin_db;
  double worst_return_loss_db;
  double worst_cross_polar_db;
  // The worst margin's truncation error: the change from N/2 to N of the
  // margin at the row that sets it (NaN where there is none).
  int coarse_modes = 0;
  double worst_margin_error_db = NAN;
  // Each goal's worst over the rows away from resonances, in GoalKind order
  // of the goals asked for.
  std::vector<GoalWorst> goals;
};

struct OptimiseResult {
  std::vector<Parameter> parameters;
  std::vector<double> before, after;  // values
  Profile start, profile;             // the start's profile and the result's
  std::vector<StartResult> starts;    // in start order
  int best_start;                     // the one the finish began from
  // Over the sampled frequencies: the best start at the search's N, and the
  // start and the result at the default N.
  double search_margin_db;
  double sampled_margin_before_db, sampled_margin_after_db;
  // Evaluations: the starts' together at the search's N; at the default N the
  // starts' best points ranked (one each), then the finish's, each a new point,
  // at most finish_evaluations of the options (the result rounded to its
  // decimals is the last of them when it is new).
  int search_evaluations, ranking_evaluations, finish_evaluations;
  BandCheck check_before, check_after;
  bool kept_start;           // the check found nothing better than the start: it is the result
  bool out_of_time = false;  // the deadline stopped the search or the finish
  std::vector<std::string> warnings;
};

// The search's starts given (in any order, from run_start), the finish from the
// best of them ranked at the default N (each start's best point rounded to the
// parameters' decimals first), and the check of the start and the result.
std::variant<OptimiseResult, DesignError> finish_optimisation(
    const OptimiseProblem& problem, std::span<const StartResult> starts,
    const OptimiseProgress& progress = {});

// The whole: every start on the threads, then finish_optimisation.
std::variant<OptimiseResult, DesignError> optimise_profile(const OptimiseProblem& problem,
                                                           const OptimiseProgress& progress = {});

// ---- The tolerance study ----

// Each sample moves every section's radius by σ_r z and every length that is not
// zero (a reference plane) by σ_w z, z standard normal truncated at ±3, drawn
// independently per section from (seed, sample index); 3σ must stay below the
// narrowest radius and the shortest length, so every sample is a valid stack.
struct ToleranceOptions {
  Geometry nominal;
  double band_min_ghz = 0.0, band_max_ghz = 0.0;
  int frequencies = kDefaultBandFrequencies;
  double return_loss_goal_db = kDefaultReturnLossGoalDb;
  double cross_polar_goal_db = kDefaultCrossPolarGoalDb;
  double sigma_radius = 0.0;  // in the geometry's unit
  double sigma_width = 0.0;   // of every section's length
  int samples = 100;
  std::uint64_t seed = 1;
  int modes = modematch::kDefaultModes;
  modematch::Walls walls;  // of the nominal horn and every sample
  int threads = 0;
  const StopRequest* stop = nullptr;  // asked between samples and frequencies
};

struct ToleranceStudy {
  ToleranceOptions options;
  std::vector<double> frequency_ghz;
};
std::variant<ToleranceStudy, DesignError> prepare_tolerance(const ToleranceOptions& options);

// The perturbations of sample i: z per section for its radius and its length
// (0 for a length of zero), and the stack they make.
struct Perturbation {
  std::vector<double> radius_z, length_z;
};
Perturbation sample_perturbation(const ToleranceStudy& study, std::uint64_t sample);
Geometry perturbed_geometry(const ToleranceStudy& study, const Perturbation& perturbation);

// Worst return loss and cross-polar of one sample over the sampled frequencies
// (NaN when it could not be analysed; an infinite return loss is a perfect
// match), and their truncation errors (NaN when not estimated).
struct SampleFigures {
  double worst_return_loss_db;
  double worst_cross_polar_db;
  double return_loss_error_db = NAN;
  double cross_polar_error_db = NAN;
};
// Whether a sample (or the nominal horn) meets both goals at every sampled
// frequency; one that could not be analysed (NaN) does not.
bool meets_goals(const ToleranceOptions& options, const SampleFigures& figures);
std::vector<SampleFigures> tolerance_samples(const ToleranceStudy& study, std::uint64_t first,
                                             std::size_t count, int threads = 0);

// The correlation over the samples of each section's perturbation with the
// sample's worst return loss and cross-polar (NaN where a perturbation is fixed).
struct SectionSensitivity {
  int section;  // 1 = the input guide
  double radius, length;
  double radius_return_loss, radius_cross_polar;
  double length_return_loss, length_cross_polar;
};

struct Spread {
  double nominal, minimum, p5, p50, p95, maximum;  // percentiles as numpy's linear rule
};

struct ToleranceSummary {
  int samples;
  int passed;      // meeting both goals at every sampled frequency
  int unanalysed;  // samples that could not be analysed (counted as failing)
  double yield;
  double yield_low, yield_high;  // the Wilson score interval at 95 %
  // The truncation error's account: samples whose verdict a change within
  // their error could turn (none estimated: 0), and the yield's range were
  // each of them the other way; the nominal horn's worst figures' errors.
  int undecided;
  double yield_truncation_low, yield_truncation_high;
  int coarse_modes;
  double nominal_return_loss_error_db, nominal_cross_polar_error_db;
  double nominal_insertion_loss_db;  // the largest over the frequencies, with metal walls
  bool nominal_passes;
  Spread worst_return_loss_db, worst_cross_polar_db;
  std::vector<SectionSensitivity> sensitivity;  // in section order
  // The |r| above which a correlation stands out of chance: the one that any of
  // the study's finite correlations (correlations of them, over the analysed
  // samples) exceeds by chance with probability kCorrelationLevel (Bonferroni,
  // exact for normal perturbations); NaN with fewer than 3 analysed samples.
  int correlations;
  double correlation_threshold;
  std::vector<std::string> warnings;
};
constexpr double kCorrelationLevel = 0.05;

// The summary of samples 0..n−1, in that order, however they were computed; it
// analyses the nominal stack too.
ToleranceSummary summarise_tolerance(const ToleranceStudy& study,
                                     std::span<const SampleFigures> samples);

// Every sample on the threads, then the summary.
struct ToleranceResult {
  std::vector<SampleFigures> samples;
  ToleranceSummary summary;
};
ToleranceResult tolerance_study(const ToleranceStudy& study);

// The Wilson score interval of passed out of n at 95 %.
std::pair<double, double> wilson_interval(int passed, int samples);

}  // namespace welkap
