// Cost of the feed figures: one row with every figure and the reflector's, and
// one horn sized from the edge taper (which ends with such a row), for the 12 GHz
// feed of an f/D = 0.4 reflector at −11 dB edge taper and S = 0.5, in cm.
#include <benchmark/benchmark.h>

#include <optional>

#include "horn/feed.h"
#include "horn/pattern.h"

namespace welkap {
namespace {

constexpr double kFrequencyGHz = 12.0;
constexpr double kFOverD = 0.4;
constexpr double kEdgeTaperDb = -11.0;
constexpr double kS = 0.5;

void BM_FeedRow(benchmark::State& state) {
  const double lambda = kSpeedOfLightCmGHz / kFrequencyGHz;
  const SizedFeed horn = *size_for_edge_taper(kEdgeTaperDb, kFOverD, lambda, kS);
  for (auto _ : state) {
    FeedFigures f = feed_figures(horn.aperture_radius, horn.slant_radius, lambda, kFOverD);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FeedRow)->Unit(benchmark::kMillisecond);

// A larger horn, 3 wavelengths in radius at S = 0.5: longer integrals over the
// sidelobes.
void BM_FeedRowLargeHorn(benchmark::State& state) {
  const double lambda = kSpeedOfLightCmGHz / kFrequencyGHz;
  const double a = 3.0 * lambda;
  const double r = a * a / (2.0 * lambda * kS);
  for (auto _ : state) {
    FeedFigures f = feed_figures(a, r, lambda, kFOverD);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FeedRowLargeHorn)->Unit(benchmark::kMillisecond);

void BM_SizeForEdgeTaper(benchmark::State& state) {
  const double lambda = kSpeedOfLightCmGHz / kFrequencyGHz;
  for (auto _ : state) {
    std::optional<SizedFeed> sized = size_for_edge_taper(kEdgeTaperDb, kFOverD, lambda, kS);
    benchmark::DoNotOptimize(sized);
  }
}
BENCHMARK(BM_SizeForEdgeTaper)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace welkap

BENCHMARK_MAIN();
