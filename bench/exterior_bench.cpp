// Cost of the body model (the outside of the horn by the moment method on the
// body of revolution) against the aperture model for the README's horn
// (7.43458 cm aperture, 18.43786 cm slant, 8.2-12.2 GHz, N = 140), with the
// outer wall 1 cm beyond the largest slot, at the band's edges and centre:
//   ApertureModel  one frequency of the mode-matched horn, matched aperture;
//   BodyModel      the same with the outside: the moment method, the loaded
//                  recursion, the far field of both currents and its figures;
//   Exterior       the moment method alone (fill, factorization, the modal
//                  right-hand sides, the admittance);
//   FarField       the far field's Chebyshev series from the currents;
//   Recursion, LoadedRecursion  the interior's recursion, matched and loaded;
//   AddedCost      both models in turn: what the body model adds, as a fraction
//                  of the aperture model's time (the target: at most 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <numbers>
#include <vector>

#include "exterior/body.h"
#include "exterior/exterior.h"
#include "exterior/far_field.h"
#include "exterior/moment.h"
#include "modematch/modematch.h"
#include "modematch/scattering.h"
#include "modematch/stack.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::exterior {
namespace {

const modematch::Horn& readme_horn() {
  static const modematch::Horn horn =
      *modematch::prepare(testing_horn::build(testing_horn::readme_horn()).sections, Unit::cm, 140);
  return horn;
}

const Body& readme_body() {
  static const Body body = [] {
    Outside outside;
    outside.wall = 1.0;
    return *prepare(readme_horn(), outside);
  }();
  return body;
}

void frequencies(benchmark::internal::Benchmark* b) {
  for (const int mhz : {8250, 10002, 12200}) b->Arg(mhz);
  b->Unit(benchmark::kMillisecond);
}

double ghz(const benchmark::State& state) {
  return 1e-3 * static_cast<double>(state.range(0));
}

void BM_ApertureModel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(modematch::analyse(readme_horn(), ghz(state)));
}
BENCHMARK(BM_ApertureModel)->Apply(frequencies);

void BM_BodyModel(benchmark::State& state) {
  Discretised d;
  for (auto _ : state) {
    const Checked<FrequencyResult> r = analyse(readme_body(), ghz(state));
    d = r->discretised;
    benchmark::DoNotOptimize(r);
  }
  state.counters["segments"] = d.segments;
  state.counters["unknowns"] = d.unknowns;
  state.counters["modes"] = d.exterior_modes;
}
BENCHMARK(BM_BodyModel)->Apply(frequencies);

// The interior's recursion alone, with the aperture matched and loaded by an
// admittance (the cost the outside adds there).
void BM_Recursion(benchmark::State& state) {
  const double k = 2.0 * std::numbers::pi * ghz(state) / testing_horn::kSpeedOfLight;
  const modematch::Stack& stack = readme_horn().stack();
  const std::vector<modematch::SectionWaves> waves = modematch::section_waves(stack, k);
  modematch::Workspace workspace;
  for (auto _ : state) benchmark::DoNotOptimize(modematch::te11_response(stack, waves, workspace));
}
BENCHMARK(BM_Recursion)->Apply(frequencies);

void BM_LoadedRecursion(benchmark::State& state) {
  const double k = 2.0 * std::numbers::pi * ghz(state) / testing_horn::kSpeedOfLight;
  const modematch::Stack& stack = readme_horn().stack();
  const std::vector<modematch::SectionWaves> waves = modematch::section_waves(stack, k);
  const Eigen::Index n = stack.counts.back();
  Eigen::MatrixXcd load = Eigen::MatrixXcd::Identity(n, n);
  load.topLeftCorner(20, 20) += Eigen::MatrixXcd::Constant(20, 20, {0.01, 0.02});
  modematch::Workspace workspace;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modematch::te11_response(stack, waves, load, workspace));
  }
}
BENCHMARK(BM_LoadedRecursion)->Apply(frequencies);

// Both models in turn at each iteration, so that the load of a shared machine
// falls on both alike: their times and what the body model adds, as a fraction
// of the aperture model (the target: at most 0.5).
void BM_AddedCost(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  double aperture = 0.0, body = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(modematch::analyse(readme_horn(), ghz(state)));
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(analyse(readme_body(), ghz(state)));
    const auto t2 = clock::now();
    aperture += std::chrono::duration<double, std::milli>(t1 - t0).count();
    body += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["aperture_ms"] = aperture / n;
  state.counters["body_ms"] = body / n;
  state.counters["added"] = (body - aperture) / aperture;
}
BENCHMARK(BM_AddedCost)->Apply(frequencies)->MinTime(5.0);

struct Setup {
  Mesh mesh;
  std::span<const modematch::Mode> modes;
  double radius, k;
};
Setup setup(double frequency_ghz) {
  const double wavelength = testing_horn::kSpeedOfLight / frequency_ghz;
  const double k = 2.0 * std::numbers::pi / wavelength;
  const double radius = readme_horn().sections().back().radius;
  const std::span<const modematch::Mode> all = readme_horn().stack().truncation.modes();
  std::size_t count = 0;
  while (all[count].x < k * radius + kExtraCutoff) ++count;
  Setup s{mesh_curve(readme_body().curve(), wavelength, kDefaultSegmentsPerWavelength,
                     all[count - 1].x),
          all.first(count), radius, k};
  return s;
}

void BM_Exterior(benchmark::State& state) {
  const Setup s = setup(ghz(state));
  for (auto _ : state)
    benchmark::DoNotOptimize(solve_exterior(s.mesh, s.modes, s.radius, s.k, 0.5));
}
BENCHMARK(BM_Exterior)->Apply(frequencies);

void BM_FarField(benchmark::State& state) {
  const Setup s = setup(ghz(state));
  const ExteriorSolution e = solve_exterior(s.mesh, s.modes, s.radius, s.k, 0.5);
  const Eigen::VectorXcd v = Eigen::VectorXcd::Ones(static_cast<Eigen::Index>(s.modes.size()));
  const Eigen::VectorXcd current = e.currents * v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BodyField(
        s.mesh, current,
        ApertureVoltages{s.modes, std::span(v.data(), static_cast<std::size_t>(v.size()))},
        ApertureVoltages{}, s.radius, s.k));
  }
}
BENCHMARK(BM_FarField)->Apply(frequencies);

}  // namespace
}  // namespace welkap::exterior

BENCHMARK_MAIN();
