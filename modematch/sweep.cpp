#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "modematch/modematch.h"
#include "modematch/resonance.h"
#include "modematch/stack.h"
#include "numeric/memory.h"
#include "numeric/parallel.h"

namespace welkap::modematch {

namespace {

// A sweep of this many valid rows or fewer cannot show a narrow feature by
// itself (the cubic test needs four): it is searched on a finer grid.
constexpr std::size_t kFewRows = 3;
// That grid: each gap between rows split in four at least; around a single
// row, two points on each side 1 % apart. Its step is held to where the
// boresight transfer's phase, which runs with the horn's length, turns by at
// most 0.3 rad (the cubic test would take that turning for a feature), with
// at most 16 parts to a gap.
constexpr int kLeastGapSplit = 4;
constexpr int kMostGapSplit = 16;
constexpr double kLoneRowStep = 0.01;
constexpr double kMostPhaseStep = 0.3;

// The largest step (GHz) at which the transfer's phase turns by kMostPhaseStep:
// dφ/df = 2π L / c over the stack's length L.
double phase_step_ghz(const Horn& horn) {
  double length = 0.0;
  for (const Section& s : horn.sections()) length += s.length;
  const double c = wavelength_in(horn.unit(), 1.0);  // unit·GHz
  return length > 0.0 ? kMostPhaseStep * c / (2.0 * std::numbers::pi * length) : HUGE_VAL;
}

Probe probe_of(const Checked<FrequencyResult>& row, double frequency_ghz) {
  return row ? Probe{row->frequency_ghz, row->s11, row->boresight_field, true}
             : Probe{frequency_ghz, {}, {}, false};
}

}  // namespace

int frequencies_in_flight(const Horn& horn, std::size_t frequencies, int threads) {
  return items_in_flight(horn.memory().frequency_bytes, frequencies, threads);
}

Checked<SweepResult> sweep(const Horn& given, std::span<const double> frequency_ghz, int threads,
                           const StopRequest* stop) {
  const Horn horn = with_error_estimate(given);
  const int in_flight = frequencies_in_flight(horn, frequency_ghz.size(), threads);
  SweepResult result;
  result.rows.assign(frequency_ghz.size(), Checked<FrequencyResult>::failure("not analysed"));
  parallel_for(
      frequency_ghz.size(), in_flight,
      [&](std::size_t i) { result.rows[i] = analyse(horn, frequency_ghz[i]); }, stop);

  // Below cutoff everywhere is the stack's fault, not the frequencies'.
  const double k_at_1ghz = 2.0 * std::numbers::pi / wavelength_in(horn.unit(), 1.0);
  const double te11_cutoff_ghz =
      horn.stack().truncation.modes().front().x / (k_at_1ghz * horn.sections().front().radius);
  const bool all_below = std::all_of(frequency_ghz.begin(), frequency_ghz.end(),
                                     [&](double f) { return f <= te11_cutoff_ghz; });
  if (!frequency_ghz.empty() && all_below) {
    return Checked<SweepResult>::failure(result.rows.front().error());
  }

  std::vector<std::size_t> order(frequency_ghz.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return frequency_ghz[a] < frequency_ghz[b];
  });
  const ProbeBatch evaluate = [&](std::span<const double> f) {
    std::vector<Probe> probes(f.size());
    parallel_for(
        f.size(), in_flight, [&](std::size_t i) { probes[i] = probe(horn, f[i]); }, stop);
    return probes;
  };

  // The samples in increasing frequency, and for each the sweep row it is (or
  // none, for a point of the finer grid of a short sweep).
  constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  std::vector<Probe> samples;
  std::vector<std::size_t> row_of;
  std::vector<std::size_t> valid;
  for (const std::size_t i : order) {
    if (result.rows[i]) valid.push_back(i);
  }
  std::vector<double> extra;
  if (valid.size() == 1) {
    const double f0 = frequency_ghz[valid.front()];
    const double step = std::min(kLoneRowStep * f0, phase_step_ghz(horn));
    for (const int k : {-2, -1, 1, 2}) extra.push_back(f0 + k * step);
  } else if (!valid.empty() && valid.size() <= kFewRows) {
    for (std::size_t k = 0; k + 1 < valid.size(); ++k) {
      const double a = frequency_ghz[valid[k]], b = frequency_ghz[valid[k + 1]];
      if (!(b > a)) continue;
      const int split = static_cast<int>(std::clamp(std::ceil((b - a) / phase_step_ghz(horn)),
                                                    double{kLeastGapSplit}, double{kMostGapSplit}));
      for (int j = 1; j < split; ++j) extra.push_back(a + (b - a) * j / split);
    }
  }
  if (extra.empty()) {
    for (const std::size_t i : order) {
      samples.push_back(probe_of(result.rows[i], frequency_ghz[i]));
      row_of.push_back(i);
    }
  } else {
    const std::vector<Probe> fine = evaluate(extra);
    std::vector<std::pair<Probe, std::size_t>> merged;
    for (const std::size_t i : valid)
      merged.push_back({probe_of(result.rows[i], frequency_ghz[i]), i});
    for (const Probe& p : fine) merged.push_back({p, kNoRow});
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
      return a.first.frequency_ghz < b.first.frequency_ghz;
    });
    for (const auto& [p, row] : merged) {
      samples.push_back(p);
      row_of.push_back(row);
    }
  }

  result.resonances = find_resonances(samples, evaluate);
  for (Resonance& r : result.resonances) {
    std::vector<std::size_t> rows;
    for (const std::size_t sample : r.rows) {
      if (row_of[sample] != kNoRow) rows.push_back(row_of[sample]);
    }
    std::sort(rows.begin(), rows.end());
    r.rows = std::move(rows);
  }
  return result;
}

}  // namespace welkap::modematch
