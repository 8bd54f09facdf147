// Cost of the double-precision pattern: a 1,801-point cut (0 to 90° by 0.05°) of
// a typical horn, with and without building the Pattern, its figures, one
// F(u, S) at several u, and the J0 it calls once per node.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "horn/pattern.h"
#include "numeric/bessel_double.h"

namespace welkap {
namespace {

// a = 7.4 cm, R = 18.4 cm at 10 GHz: S = 0.50, ka = 15.5.
constexpr double kAperture = 7.4;
constexpr double kSlant = 18.4;
constexpr double kWavelength = kSpeedOfLightCmGHz / 10.0;

std::vector<double> cut_angles() {
  std::vector<double> theta;
  for (int i = 0; i <= 1800; ++i) theta.push_back(0.05 * i);
  return theta;
}

void BM_Cut1801(benchmark::State& state) {
  const std::vector<double> theta = cut_angles();
  for (auto _ : state) {
    const Pattern pattern(kAperture, kSlant, kWavelength);
    benchmark::DoNotOptimize(pattern.cut(theta));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(theta.size()));
}
BENCHMARK(BM_Cut1801)->Unit(benchmark::kMillisecond);

void BM_Cut1801OnABuiltPattern(benchmark::State& state) {
  const std::vector<double> theta = cut_angles();
  const Pattern pattern(kAperture, kSlant, kWavelength);
  for (auto _ : state) benchmark::DoNotOptimize(pattern.cut(theta));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(theta.size()));
}
BENCHMARK(BM_Cut1801OnABuiltPattern)->Unit(benchmark::kMillisecond);

void BM_PatternFigures(benchmark::State& state) {
  for (auto _ : state) {
    const Pattern pattern(kAperture, kSlant, kWavelength);
    benchmark::DoNotOptimize(pattern.gain_dbi());
    benchmark::DoNotOptimize(pattern.beamwidth_deg(3.0));
    benchmark::DoNotOptimize(pattern.beamwidth_deg(10.0));
    benchmark::DoNotOptimize(pattern.first_sidelobe());
  }
}
BENCHMARK(BM_PatternFigures)->Unit(benchmark::kMicrosecond);

// F(u, S) on its own, S = 0.5: the order grows with u (25 points at u = 15, 98 at 200).
void BM_ApertureIntegral(benchmark::State& state) {
  const double u = static_cast<double>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(aperture_integral(u, 0.5));
}
BENCHMARK(BM_ApertureIntegral)->Arg(0)->Arg(15)->Arg(50)->Arg(200);

// J0 in each of its three intervals: series, recurrence, asymptotic.
void BM_BesselJ0(benchmark::State& state) {
  double x = static_cast<double>(state.range(0)) + 0.37;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(bessel_j0(x));
  }
}
BENCHMARK(BM_BesselJ0)->Arg(3)->Arg(15)->Arg(100);

}  // namespace
}  // namespace welkap

BENCHMARK_MAIN();
