// Cost of metal walls on the README's horn (made by the profile rules: 73
// sections), one frequency at the design centre, against N:
//   Perfect     analyse() with perfectly conducting walls;
//   Metal       analyse() with copper walls (the lossy solve of lossy.h and the
//               same figures), to set against Perfect;
//   PrepareMetal  prepare() with metal walls: the coupling matrices and each
//               distinct step's annular Gram factor (once per horn).
#include <benchmark/benchmark.h>

#include "modematch/modematch.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::modematch {
namespace {

const testing_horn::BuiltHorn& readme_horn() {
  static const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  return built;
}

void modes(benchmark::internal::Benchmark* b) {
  for (const int n : {40, 70, 140}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

void BM_Perfect(benchmark::State& state) {
  const Horn horn = *prepare(readme_horn().sections, Unit::cm, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(analyse(horn, readme_horn().design_ghz));
}
BENCHMARK(BM_Perfect)->Apply(modes);

void BM_Metal(benchmark::State& state) {
  const Horn horn = *prepare(readme_horn().sections, Unit::cm, static_cast<int>(state.range(0)),
                             *metal_walls("copper"));
  for (auto _ : state) benchmark::DoNotOptimize(analyse(horn, readme_horn().design_ghz));
}
BENCHMARK(BM_Metal)->Apply(modes);

void BM_PrepareMetal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(prepare(readme_horn().sections, Unit::cm, n, *metal_walls("copper")));
  }
}
BENCHMARK(BM_PrepareMetal)->Apply(modes);

}  // namespace
}  // namespace welkap::modematch

BENCHMARK_MAIN();
