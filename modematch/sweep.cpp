/*
 * Analyses a horn at a list of frequencies in parallel, then searches the results for resonances.
 * Rows keep the caller's order, while the search sees samples sorted by frequency. A frequency
 * that cannot be analysed leaves its error in its own row.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "modematch/modematch.h"
#include "modematch/resonance.h"
#include "modematch/stack.h"
#include "numeric/parallel.h"

namespace welkap::modematch {

Checked<SweepResult> sweep(const Horn& horn, std::span<const double> frequency_ghz, int threads) {
  SweepResult result;
  result.rows.assign(frequency_ghz.size(), Checked<FrequencyResult>::failure("not analysed"));
  parallel_for(frequency_ghz.size(), threads,
               [&](std::size_t i) { result.rows[i] = analyse(horn, frequency_ghz[i]); });

  // Below cutoff everywhere is the stack's fault, not the frequencies'.
  const double k_at_1ghz = 2.0 * std::numbers::pi / wavelength_in(horn.unit(), 1.0);
  // The wavenumber grows linearly with frequency, so this quotient is already in GHz: about 8.785
  // for a 1 cm radius.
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
  std::vector<Probe> samples;
  for (const std::size_t i : order) {
    const Checked<FrequencyResult>& row = result.rows[i];
    // A failed row still yields a sample, which keeps sample positions aligned with order.
    samples.push_back(row ? Probe{row->frequency_ghz, row->s11, row->boresight_field, true}
                          : Probe{frequency_ghz[i], {}, {}, false});
  }
  const ProbeBatch evaluate = [&](std::span<const double> f) {
    std::vector<Probe> probes(f.size());
    parallel_for(f.size(), threads, [&](std::size_t i) { probes[i] = probe(horn, f[i]); });
    return probes;
  };
  result.resonances = find_resonances(samples, evaluate);
  for (Resonance& r : result.resonances) {
    // Sample positions become caller rows: 12, 9.5, 10.1 GHz give order 1, 2, 0, so sample 0 is
    // row 1.
    for (std::size_t& row : r.rows) row = order[row];
    std::sort(r.rows.begin(), r.rows.end());
  }
  return result;
}

}  // namespace welkap::modematch
