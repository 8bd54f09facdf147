// Cost of the mode-matching analysis of the README's horn (7.43458 cm aperture,
// 18.43786 cm slant, 8.2-12.2 GHz, made by the profile rules: 73 sections),
// against N, the mode count in the widest section:
//   Prepare      the stack checked and the coupling matrices (once per horn);
//   Waves        every mode's propagation constant and admittance, per section;
//   Recursion    the TE11 path: factorizations, solves and products per step,
//                and the forward pass to the aperture;
//   Radiation    the far field and its figures (directivity, peak cross-polar,
//                beamwidths, phase centres);
//   Frequency    one whole frequency (the three above); FrequencyWithError the
//                same with its truncation error (the second solve at N/2 and
//                its return loss, directivity and peak cross-polar);
//   FullCascade  the four-block GSM cascade, for comparison with Recursion;
//   Sweep101     101 frequencies across the band on 2 threads, with their
//                truncation errors and the resonance search; Rows101 the same
//                rows without either, Rows101WithError with the errors alone.
#include <benchmark/benchmark.h>

#include <numbers>
#include <thread>
#include <vector>

#include "modematch/modematch.h"
#include "modematch/radiation.h"
#include "modematch/scattering.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::modematch {
namespace {

const testing_horn::BuiltHorn& readme_horn() {
  static const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  return built;
}

Horn horn_with(int modes) {
  return *prepare(readme_horn().sections, Unit::cm, modes);
}

double design_wavenumber() {
  return 2.0 * std::numbers::pi * readme_horn().design_ghz / testing_horn::kSpeedOfLight;
}

void modes_and_sizes(benchmark::internal::Benchmark* b) {
  for (const int n : {20, 40, 60, 80, 120, 140, 160}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

void BM_Prepare(benchmark::State& state) {
  const int modes = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(prepare(readme_horn().sections, Unit::cm, modes));
}
BENCHMARK(BM_Prepare)->Apply(modes_and_sizes);

void BM_Waves(benchmark::State& state) {
  const Horn horn = horn_with(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(section_waves(horn.stack(), design_wavenumber()));
}
BENCHMARK(BM_Waves)->Apply(modes_and_sizes);

void BM_Recursion(benchmark::State& state) {
  const Horn horn = horn_with(static_cast<int>(state.range(0)));
  const std::vector<SectionWaves> waves = section_waves(horn.stack(), design_wavenumber());
  Workspace workspace;  // kept between frequencies, as a sweep's threads keep theirs
  for (auto _ : state) benchmark::DoNotOptimize(te11_response(horn.stack(), waves, workspace));
}
BENCHMARK(BM_Recursion)->Apply(modes_and_sizes);

void BM_FullCascade(benchmark::State& state) {
  const Horn horn = horn_with(static_cast<int>(state.range(0)));
  const std::vector<SectionWaves> waves = section_waves(horn.stack(), design_wavenumber());
  for (auto _ : state) benchmark::DoNotOptimize(cascade(horn.stack(), waves));
}
BENCHMARK(BM_FullCascade)->Apply(modes_and_sizes);

void BM_Radiation(benchmark::State& state) {
  const Horn horn = horn_with(static_cast<int>(state.range(0)));
  const double k = design_wavenumber();
  const Response r = te11_response(horn.stack(), section_waves(horn.stack(), k));
  const std::span<const std::complex<double>> c(r.aperture.data(),
                                                static_cast<std::size_t>(r.aperture.size()));
  for (auto _ : state) {
    const FarField field(horn.stack().truncation.modes(), c, horn.sections().back().radius, k);
    benchmark::DoNotOptimize(pattern_figures(field));
  }
}
BENCHMARK(BM_Radiation)->Apply(modes_and_sizes);

void BM_Frequency(benchmark::State& state) {
  const Horn horn = horn_with(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(analyse(horn, readme_horn().design_ghz));
}
BENCHMARK(BM_Frequency)->Apply(modes_and_sizes);

void BM_FrequencyWithError(benchmark::State& state) {
  const Horn horn = with_error_estimate(horn_with(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(analyse(horn, readme_horn().design_ghz));
}
BENCHMARK(BM_FrequencyWithError)->Apply(modes_and_sizes);

std::vector<double> band() {
  std::vector<double> f;
  for (int i = 0; i <= 100; ++i) f.push_back(8.2 + 0.04 * i);
  return f;
}

void BM_Sweep101(benchmark::State& state) {
  const Horn horn = horn_with(static_cast<int>(state.range(0)));
  const std::vector<double> f = band();
  std::size_t resonances = 0;
  for (auto _ : state) {
    const Checked<SweepResult> s = sweep(horn, f, 2);
    resonances = s->resonances.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["resonances"] = static_cast<double>(resonances);
}
BENCHMARK(BM_Sweep101)->Arg(40)->Arg(140)->Unit(benchmark::kMillisecond)->UseRealTime();

void rows101(benchmark::State& state, const Horn& horn) {
  const std::vector<double> f = band();
  for (auto _ : state) {
    std::vector<Checked<FrequencyResult>> rows(f.size(), Checked<FrequencyResult>::failure(""));
    std::thread other([&] {
      for (std::size_t i = 1; i < f.size(); i += 2) rows[i] = analyse(horn, f[i]);
    });
    for (std::size_t i = 0; i < f.size(); i += 2) rows[i] = analyse(horn, f[i]);
    other.join();
    benchmark::DoNotOptimize(rows);
  }
}

void BM_Rows101(benchmark::State& state) {
  rows101(state, horn_with(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Rows101)->Arg(40)->Arg(140)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rows101WithError(benchmark::State& state) {
  rows101(state, with_error_estimate(horn_with(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_Rows101WithError)->Arg(40)->Arg(140)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace welkap::modematch

BENCHMARK_MAIN();
