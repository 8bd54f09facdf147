// Cost of designing to a band on the README's horn (2.927 in aperture radius,
// 7.259 in slant radius, 8.2-12.2 GHz, 73 sections from the profile rules):
//   Objective/N     one evaluation of the optimiser's objective: the profile made,
//                   the stack prepared, and 9 frequencies analysed on one thread;
//   Start/N         one start of the search (COBYLA, 40 evaluations) at N;
//   GradientStart/P one start of the gradient minimax (SLSQP, 40 evaluations, the
//                   differences among them) at N = 60 over P parameters (the
//                   converter's 5 depths, then the balance frequency, input
//                   radius, pitch and slot ratio): an iteration costs P + 1;
//   BeamObjective   one evaluation at N = 60 with the beam goals (edge taper,
//                   beam equality, gain) against Objective/60 without;
//   Samples/N/T     tolerance samples (σ 0.001 in, 9 frequencies) on T threads.
// Evaluations and samples per second are the items per second.
#include <benchmark/benchmark.h>

#include <array>
#include <variant>

#include "modematch/modematch.h"
#include "optimise/optimise.h"

namespace welkap {
namespace {

ProfileOptions readme_horn() {
  ProfileOptions o;
  o.band_min_ghz = 8.2;
  o.band_max_ghz = 12.2;
  o.aperture_radius = 2.927;
  o.slant_length = 7.259;
  o.unit = Unit::in;
  return o;
}

void BM_Objective(benchmark::State& state) {
  const int modes = static_cast<int>(state.range(0));
  const ProfileOptions options = readme_horn();
  const std::vector<double> f = band_frequencies(8.2, 12.2, kDefaultBandFrequencies);
  Profile profile;
  for (auto _ : state) {
    generate_profile(options, profile);
    const auto horn = modematch::prepare(profile.geometry, modes);
    benchmark::DoNotOptimize(band_figures(*horn, f, 25.0, -30.0, 1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Objective)->Arg(20)->Arg(40)->Arg(60)->Arg(140)->Unit(benchmark::kMillisecond);

void BM_Start(benchmark::State& state) {
  OptimiseOptions o;
  o.start = readme_horn();
  o.search_modes = static_cast<int>(state.range(0));
  o.starts = 1;
  o.max_evaluations = 40;
  const OptimiseProblem problem = std::get<OptimiseProblem>(prepare_optimisation(o));
  int evaluations = 0;
  for (auto _ : state) evaluations += run_start(problem, 0).evaluations;
  state.SetItemsProcessed(evaluations);
}
BENCHMARK(BM_Start)->Arg(40)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

void BM_GradientStart(benchmark::State& state) {
  OptimiseOptions o;
  o.start = readme_horn();
  o.method = SearchMethod::gradient;
  o.search_modes = 60;
  o.starts = 1;
  o.max_evaluations = 40;
  const std::vector<Freedom> all = {Freedom::converter_depths, Freedom::balance_frequency,
                                    Freedom::input_radius, Freedom::pitch, Freedom::slot_ratio};
  o.freedoms.assign(all.begin(), all.begin() + state.range(0));
  const OptimiseProblem problem = std::get<OptimiseProblem>(prepare_optimisation(o));
  int evaluations = 0;
  for (auto _ : state) evaluations += run_start(problem, 0).evaluations;
  state.SetItemsProcessed(evaluations);
  state.counters["parameters"] = static_cast<double>(problem.parameters.size());
}
BENCHMARK(BM_GradientStart)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kSecond)->Iterations(1);

void BM_BeamObjective(benchmark::State& state) {
  OptimiseOptions o;
  o.start = readme_horn();
  o.search_modes = 60;
  o.starts = 1;
  o.max_evaluations = 1;
  o.beam.edge_taper = EdgeTaperGoal{-12.0, 34.7, 1.5};
  o.beam.beam_equality_db = 2.0;
  o.beam.gain_dbi = std::array<double, 2>{20.0, 24.0};
  const OptimiseProblem problem = std::get<OptimiseProblem>(prepare_optimisation(o));
  int evaluations = 0;
  for (auto _ : state) evaluations += run_start(problem, 0).evaluations;
  state.SetItemsProcessed(evaluations);
}
BENCHMARK(BM_BeamObjective)->Unit(benchmark::kMillisecond);

void BM_Samples(benchmark::State& state) {
  ToleranceOptions o;
  o.nominal = std::get<Profile>(generate_profile(readme_horn())).geometry;
  o.band_min_ghz = 8.2;
  o.band_max_ghz = 12.2;
  o.sigma_radius = o.sigma_width = 0.001;
  o.modes = static_cast<int>(state.range(0));
  const auto threads = static_cast<int>(state.range(1));
  const ToleranceStudy study = std::get<ToleranceStudy>(prepare_tolerance(o));
  constexpr std::size_t kSamples = 8;
  std::uint64_t first = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tolerance_samples(study, first, kSamples, threads));
    first += kSamples;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_Samples)
    ->Args({60, 1})
    ->Args({60, 2})
    ->Args({140, 1})
    ->Args({140, 2})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace welkap

BENCHMARK_MAIN();
