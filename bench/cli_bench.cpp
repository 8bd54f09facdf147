// The floors of the command line's two benchmarked runs: the rows of
// `welkap gain` computed without any output, and one pattern cut with the
// figures `welkap pattern` prints, both in the process. bench/command_line.sh
// times the program itself against these.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "horn/figures.h"
#include "horn/pattern.h"

namespace {

// The rows of `welkap gain --aperture 7.4 --slant 18.4 --frequency 8:11.999996:0.000004`:
// one million frequencies through analysis_row, as the program computes them.
void BM_GainMillionRowsFloor(benchmark::State& state) {
  constexpr std::size_t kRows = 1'000'000;
  for (auto _ : state) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < kRows; ++i) {
      const auto frequency = static_cast<float>(8.0 + static_cast<double>(i) * 0.000004);
      const welkap::AnalysisRow row =
          welkap::analysis_row(frequency, 7.4f, 18.4f, welkap::Unit::cm);
      sum += row.gain_db.value_or(0.0f) + row.beamwidth_3db.value_or(0.0f) +
             row.beamwidth_10db.value_or(0.0f);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GainMillionRowsFloor)->Unit(benchmark::kMillisecond);

// `welkap pattern --aperture 2.927 --slant 7.259 --frequency 10 --units in
// --theta 0:90:0.05`: 1,801 points with the gain, two beamwidths and the sidelobe.
void BM_PatternCut1801Floor(benchmark::State& state) {
  std::vector<double> theta(1801);
  for (std::size_t i = 0; i < theta.size(); ++i) theta[i] = 0.05 * static_cast<double>(i);
  const double wavelength = welkap::wavelength_in(welkap::Unit::in, 10.0);
  for (auto _ : state) {
    const welkap::Pattern pattern(2.927, 7.259, wavelength);
    benchmark::DoNotOptimize(pattern.gain_dbi());
    benchmark::DoNotOptimize(pattern.beamwidth_deg(3.0));
    benchmark::DoNotOptimize(pattern.beamwidth_deg(10.0));
    benchmark::DoNotOptimize(pattern.first_sidelobe());
    benchmark::DoNotOptimize(pattern.cut(theta));
  }
}
BENCHMARK(BM_PatternCut1801Floor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
