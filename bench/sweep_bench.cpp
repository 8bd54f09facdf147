// The band sweep of the README horn (validation/band-sweep/readme_horn.csv,
// 8.2-12.2 GHz, N = 140) against the per-frequency analysis it replaces:
//   BandSweep/threads     the adaptive sweep, resonances included (solves,
//                         fits, poles), on 1 and 2 threads;
//   BandRows/threads      2,001 rows with every figure, from the fit;
//   DirectSweep101/threads  101 direct rows and the resonance search of the
//                         per-frequency sweep (modematch::sweep);
//   ReferenceSweep/horn/threads  the adaptive sweep of each horn with a stored
//                         reference: 0 the README horn, 1 the same with tangent
//                         ridge tips (8.2-12.2 GHz), 2 the Ku-band horn
//                         (10.7-12.75 GHz), all at N = 140.
// Counters: solves, resonances.
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <sstream>
#include <variant>

#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "sweep/sweep.h"

namespace welkap::sweep {
namespace {

namespace mm = modematch;

const mm::Horn& horn() {
  static const mm::Horn h = [] {
    std::ifstream in(WELKAP_BAND_SWEEP_DATA "/readme_horn.csv");
    std::stringstream text;
    text << in.rdbuf();
    return *mm::prepare(std::get<Geometry>(read_sections_csv(text.str())), mm::kDefaultModes);
  }();
  return h;
}

void BM_BandSweep(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::size_t solves = 0, resonances = 0;
  for (auto _ : state) {
    const mm::Checked<Band> band = sweep_band(horn(), 8.2, 12.2, {1e-6, threads, 0, 600});
    solves = band->solved_ghz().size();
    resonances = band->resonances().size();
    benchmark::DoNotOptimize(band);
  }
  state.counters["solves"] = static_cast<double>(solves);
  state.counters["resonances"] = static_cast<double>(resonances);
}
BENCHMARK(BM_BandSweep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BandRows(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const mm::Checked<Band> band = sweep_band(horn(), 8.2, 12.2, {1e-6, threads, 0, 600});
  const std::vector<double> f = even_frequencies(8.2, 12.2, 2001);
  for (auto _ : state) benchmark::DoNotOptimize(rows(*band, f, threads));
}
BENCHMARK(BM_BandRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectSweep101(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::vector<double> f = even_frequencies(8.2, 12.2, 101);
  std::size_t resonances = 0;
  for (auto _ : state) {
    const mm::Checked<mm::SweepResult> s = mm::sweep(horn(), f, threads);
    resonances = s->resonances.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["resonances"] = static_cast<double>(resonances);
}
BENCHMARK(BM_DirectSweep101)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Stored {
  const char* sections;
  double lo, hi;
};
constexpr std::array<Stored, 3> kStored = {{{"readme_horn.csv", 8.2, 12.2},
                                            {"tangent_horn.csv", 8.2, 12.2},
                                            {"ku_horn.csv", 10.7, 12.75}}};

const mm::Horn& stored_horn(std::size_t index) {
  static const std::array<mm::Horn, 3> horns = [] {
    const auto make = [](const char* name) {
      std::ifstream in(std::string(WELKAP_BAND_SWEEP_DATA "/") + name);
      std::stringstream text;
      text << in.rdbuf();
      return *mm::prepare(std::get<Geometry>(read_sections_csv(text.str())), mm::kDefaultModes);
    };
    return std::array<mm::Horn, 3>{make(kStored[0].sections), make(kStored[1].sections),
                                   make(kStored[2].sections)};
  }();
  return horns[index];
}

void BM_ReferenceSweep(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  std::size_t solves = 0, resonances = 0;
  for (auto _ : state) {
    const mm::Checked<Band> band = sweep_band(stored_horn(index), kStored[index].lo,
                                              kStored[index].hi, {1e-6, threads, 0, 600});
    solves = band->solved_ghz().size();
    resonances = band->resonances().size();
    benchmark::DoNotOptimize(band);
  }
  state.counters["solves"] = static_cast<double>(solves);
  state.counters["resonances"] = static_cast<double>(resonances);
}
BENCHMARK(BM_ReferenceSweep)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace welkap::sweep

BENCHMARK_MAIN();
