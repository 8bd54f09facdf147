// Cost of the body model (the outside of the horn by the moment method on the
// body of revolution) against the aperture model for the README's horn
// (7.43458 cm aperture, 18.43786 cm slant, 8.2-12.2 GHz, N = 140), with the
// outer wall 1 cm beyond the largest slot, at the band's edges and centre:
//   ApertureModel  one frequency of the mode-matched horn, matched aperture;
//   BodyModel      the same with the outside: the moment method, the loaded
//                  recursion, the far field of both currents and its figures;
//   Exterior       the moment method alone (fill, factorization, the modal
//                  right-hand sides, the admittance);
//   FarField       the far field's Chebyshev series from the currents.
// The target: BodyModel − ApertureModel at most half of ApertureModel.
#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "exterior/body.h"
#include "exterior/exterior.h"
#include "exterior/far_field.h"
#include "exterior/moment.h"
#include "modematch/modematch.h"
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
    benchmark::DoNotOptimize(BodyField(s.mesh, current, s.modes,
                                       std::span(v.data(), static_cast<std::size_t>(v.size())),
                                       s.radius, s.k, false));
  }
}
BENCHMARK(BM_FarField)->Apply(frequencies);

}  // namespace
}  // namespace welkap::exterior

BENCHMARK_MAIN();
