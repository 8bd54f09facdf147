#include "modematch/resonance.h"

#include <algorithm>
#include <cmath>

namespace welkap::modematch {

namespace {

// The thresholds of the cubic test, and the normalised change they define.
constexpr double kS11Absolute = 1e-3;
constexpr double kS11Relative = 0.02;
constexpr double kTransferRelative = 3e-3;

double s11_scale(const Probe& p) {
  return kS11Absolute + kS11Relative * std::abs(p.s11);
}
double transfer_scale(const Probe& p) {
  return std::max(kTransferRelative * std::abs(p.transfer), 1e-300);
}

// The change from a to b in units of the thresholds at reference.
double normalised_change(const Probe& a, const Probe& b, const Probe& reference) {
  return std::max(std::abs(b.s11 - a.s11) / s11_scale(reference),
                  std::abs(b.transfer - a.transfer) / transfer_scale(reference));
}

// Refinement: 9 points per interval, at most 10 zooms (each by 8/3).
constexpr int kGridPoints = 9;
constexpr int kMaxLevels = 10;

// How far sample i departs from the Lagrange polynomial through its nearest
// valid neighbours (two on each side where there are), in threshold units;
// 0 where there are fewer than three neighbours.
double roughness(std::span<const Probe> samples, std::size_t i) {
  std::vector<std::size_t> near;
  for (std::size_t j = i, taken = 0; j-- > 0 && taken < 2;) {
    if (samples[j].valid) {
      near.push_back(j);
      ++taken;
    }
  }
  for (std::size_t j = i + 1, taken = 0; j < samples.size() && taken < 2; ++j) {
    if (samples[j].valid) {
      near.push_back(j);
      ++taken;
    }
  }
  if (near.size() < 3) return 0.0;
  const double f = samples[i].frequency_ghz;
  std::complex<double> s11, transfer;
  for (const std::size_t j : near) {
    double basis = 1.0;
    for (const std::size_t l : near) {
      if (l != j) {
        basis *=
            (f - samples[l].frequency_ghz) / (samples[j].frequency_ghz - samples[l].frequency_ghz);
      }
    }
    s11 += basis * samples[j].s11;
    transfer += basis * samples[j].transfer;
  }
  const Probe& p = samples[i];
  return std::max(std::abs(p.s11 - s11) / s11_scale(p),
                  std::abs(p.transfer - transfer) / transfer_scale(p));
}

struct Found {
  Resonance resonance;
  double peak_rate;
};

// Near a pole p = f0 + jγ the response is B + R/(f − p); three probes around a
// gap fix p: with ρ = (s1 − s2)(f3 − f2) / ((s2 − s3)(f2 − f1)), p = (f3 − ρ f1)/(1 − ρ),
// from S11 or the transfer, whichever changes more there. probes in increasing
// frequency; gap k runs from probe k to k + 1. Nothing when the fit is no pole
// within the probes' reach and narrower than the sweep's spacing.
std::optional<std::complex<double>> fit_pole(std::span<const Probe> probes, std::size_t k,
                                             const Probe& reference, double spacing) {
  if (probes.size() < 3) return std::nullopt;
  std::size_t i1 = k, i2 = k + 1, i3 = k + 2;
  const bool left_closer = k > 0 && (k + 2 >= probes.size() ||
                                     probes[k + 1].frequency_ghz - probes[k - 1].frequency_ghz <
                                         probes[k + 2].frequency_ghz - probes[k].frequency_ghz);
  if (left_closer) {
    i1 = k - 1;
    i2 = k;
    i3 = k + 1;
  }
  if (i3 >= probes.size()) return std::nullopt;
  const Probe &a = probes[i1], &b = probes[i2], &c = probes[i3];
  const bool by_s11 = std::abs(c.s11 - a.s11) / s11_scale(reference) >=
                      std::abs(c.transfer - a.transfer) / transfer_scale(reference);
  const std::complex<double> s1 = by_s11 ? a.s11 : a.transfer;
  const std::complex<double> s2 = by_s11 ? b.s11 : b.transfer;
  const std::complex<double> s3 = by_s11 ? c.s11 : c.transfer;
  const double f1 = a.frequency_ghz, f2 = b.frequency_ghz, f3 = c.frequency_ghz;
  const std::complex<double> rho = (s1 - s2) * (f3 - f2) / ((s2 - s3) * (f2 - f1));
  const std::complex<double> p = (f3 - rho * f1) / (1.0 - rho);
  if (std::isfinite(p.real()) && std::isfinite(p.imag()) &&
      p.real() > probes.front().frequency_ghz && p.real() < probes.back().frequency_ghz &&
      std::fabs(p.imag()) > 0.0 && std::fabs(p.imag()) < spacing) {
    return p;
  }
  return std::nullopt;
}

// The gap of fastest change (in the reference's thresholds, per GHz).
std::size_t fastest_gap(std::span<const Probe> probes, const Probe& reference) {
  std::size_t fastest = 0;
  double best = -1.0;
  for (std::size_t k = 0; k + 1 < probes.size(); ++k) {
    const double gap = probes[k + 1].frequency_ghz - probes[k].frequency_ghz;
    if (gap <= 0.0) continue;
    const double rate = normalised_change(probes[k], probes[k + 1], reference) / gap;
    if (rate > best) {
      best = rate;
      fastest = k;
    }
  }
  return fastest;
}

// The resonance between samples lo and hi: zoom on the fastest change (9
// points on three gaps of the previous grid) until the fine grid passes the
// cubic test or two zooms fit the same pole; then the pole through the probes
// around the fastest change gives position and width. Where no pole fits, the
// peak of the rate of change and its width at half height stand for them.
// Nothing when the probes fail or the feature is not narrower than the sweep's
// spacing.
std::optional<Found> refine(std::span<const Probe> samples, std::size_t lo, std::size_t hi,
                            const ProbeBatch& evaluate) {
  if (!samples[lo].valid || !samples[hi].valid || lo >= hi) return std::nullopt;
  const double spacing =
      (samples[hi].frequency_ghz - samples[lo].frequency_ghz) / static_cast<double>(hi - lo);
  // Rates in the thresholds of the samples either side (fixed, so that the
  // profile keeps the feature's shape).
  const Probe reference{0.0, 0.5 * (samples[lo].s11 + samples[hi].s11),
                        0.5 * (samples[lo].transfer + samples[hi].transfer), true};
  std::vector<Probe> taken(samples.begin() + static_cast<std::ptrdiff_t>(lo),
                           samples.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
  Probe a = samples[lo], b = samples[hi];
  std::optional<std::complex<double>> previous;
  for (int level = 0; level < kMaxLevels; ++level) {
    std::vector<double> inner;
    for (int k = 1; k + 1 < kGridPoints; ++k) {
      inner.push_back(a.frequency_ghz +
                      (b.frequency_ghz - a.frequency_ghz) * k / (kGridPoints - 1));
    }
    const std::vector<Probe> fresh = evaluate(inner);
    std::vector<Probe> grid{a};
    grid.insert(grid.end(), fresh.begin(), fresh.end());
    grid.push_back(b);
    if (std::any_of(grid.begin(), grid.end(), [](const Probe& p) { return !p.valid; })) {
      return std::nullopt;
    }
    taken.insert(taken.end(), fresh.begin(), fresh.end());
    if (rough_samples(grid).empty()) break;
    const std::size_t fastest = fastest_gap(grid, reference);
    const std::optional<std::complex<double>> pole = fit_pole(grid, fastest, reference, spacing);
    if (pole && previous && std::abs(*pole - *previous) < 0.02 * std::fabs(pole->imag())) break;
    previous = pole;
    a = grid[fastest > 0 ? fastest - 1 : 0];
    b = grid[std::min(fastest + 2, grid.size() - 1)];
  }

  std::sort(taken.begin(), taken.end(),
            [](const Probe& x, const Probe& y) { return x.frequency_ghz < y.frequency_ghz; });
  // A grid point and a sample may be one frequency reached by two roundings
  // (8.2 + 0.08·4/8 and the sweep's 8.24): a gap of 1e-15 GHz would turn the
  // analysis's rounding into a rate of change. The finest grid's gaps are over
  // 1e-5 of the spacing.
  const double same = 1e-9 * spacing;
  taken.erase(std::unique(taken.begin(), taken.end(),
                          [same](const Probe& x, const Probe& y) {
                            return y.frequency_ghz - x.frequency_ghz <= same;
                          }),
              taken.end());
  if (taken.size() < 2) return std::nullopt;
  const std::size_t peak = fastest_gap(taken, reference);
  const std::optional<std::complex<double>> pole = fit_pole(taken, peak, reference, spacing);
  Found found;
  found.peak_rate = normalised_change(taken[peak], taken[peak + 1], reference) /
                    (taken[peak + 1].frequency_ghz - taken[peak].frequency_ghz);
  if (pole) {
    found.resonance.frequency_ghz = pole->real();
    found.resonance.width_ghz = 2.0 * std::fabs(pole->imag());
  } else {
    // The rate on each gap, at the gap's middle: its peak and its width at
    // half height (linear between middles; the outermost probe where it does
    // not fall that far).
    std::vector<double> middle, rate;
    for (std::size_t k = 0; k + 1 < taken.size(); ++k) {
      const double gap = taken[k + 1].frequency_ghz - taken[k].frequency_ghz;
      middle.push_back(0.5 * (taken[k].frequency_ghz + taken[k + 1].frequency_ghz));
      rate.push_back(normalised_change(taken[k], taken[k + 1], reference) / gap);
    }
    const double half = 0.5 * rate[peak];
    double left = taken.front().frequency_ghz, right = taken.back().frequency_ghz;
    for (std::size_t k = peak; k-- > 0;) {
      if (rate[k] <= half) {
        left = middle[k] + (middle[k + 1] - middle[k]) * (half - rate[k]) / (rate[k + 1] - rate[k]);
        break;
      }
    }
    for (std::size_t k = peak + 1; k < rate.size(); ++k) {
      if (rate[k] <= half) {
        right = middle[k - 1] +
                (middle[k] - middle[k - 1]) * (rate[k - 1] - half) / (rate[k - 1] - rate[k]);
        break;
      }
    }
    found.resonance.frequency_ghz = middle[peak];
    found.resonance.width_ghz = right - left;
  }
  if (!(found.resonance.width_ghz < spacing)) return std::nullopt;
  double worst = 0.0;
  for (const Probe& p : taken) worst = std::max(worst, std::abs(p.s11));
  found.resonance.worst_return_loss_db = -20.0 * std::log10(worst);
  return found;
}

}  // namespace

std::vector<std::size_t> rough_samples(std::span<const Probe> samples) {
  std::vector<std::size_t> rough;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].valid && roughness(samples, i) > 1.0) rough.push_back(i);
  }
  return rough;
}

std::vector<Resonance> find_resonances(std::span<const Probe> samples, const ProbeBatch& evaluate) {
  std::vector<double> score(samples.size(), 0.0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].valid) score[i] = roughness(samples, i);
  }
  // A narrow feature disturbs the test of its neighbours too: each suspect run
  // (rough samples at most two apart) is searched around its largest jumps
  // between neighbouring samples (the local maxima of the change), from the
  // sample before the jump to the one after the next.
  std::vector<Found> found;
  const std::size_t n = samples.size();
  std::size_t i = 0;
  while (i < n) {
    if (score[i] <= 1.0) {
      ++i;
      continue;
    }
    std::size_t last = i;
    for (std::size_t j = i + 1; j < n && j <= last + 2; ++j) {
      if (score[j] > 1.0) last = j;
    }
    const std::size_t first_gap = i > 0 ? i - 1 : 0;
    const std::size_t last_gap = std::min(last, n - 2);
    std::vector<double> jump;
    for (std::size_t k = first_gap; k <= last_gap && n > 1; ++k) {
      const bool valid = samples[k].valid && samples[k + 1].valid;
      jump.push_back(valid ? normalised_change(samples[k], samples[k + 1], samples[k + 1]) : 0.0);
    }
    std::vector<std::size_t> seeds;
    for (std::size_t g = 0; g < jump.size(); ++g) {
      const bool peak = jump[g] > 0.0 && (g == 0 || jump[g] >= jump[g - 1]) &&
                        (g + 1 == jump.size() || jump[g] > jump[g + 1]);
      if (peak) seeds.push_back(first_gap + g);
    }
    std::sort(seeds.begin(), seeds.end(), [&](std::size_t x, std::size_t y) {
      return jump[x - first_gap] > jump[y - first_gap];
    });
    const std::size_t found_before = found.size();
    for (const std::size_t k : seeds) {
      const std::size_t lo = k > 0 ? k - 1 : 0;
      const std::size_t hi = std::min(k + 2, n - 1);
      // A seed whose gaps hold a resonance already found reaches the same one.
      const bool known =
          std::any_of(found.begin() + static_cast<std::ptrdiff_t>(found_before), found.end(),
                      [&](const Found& f) {
                        return f.resonance.frequency_ghz >= samples[lo].frequency_ghz &&
                               f.resonance.frequency_ghz <= samples[hi].frequency_ghz;
                      });
      if (known) continue;
      if (std::optional<Found> f = refine(samples, lo, hi, evaluate)) {
        // The rough rows of the run within three sample spacings of it.
        const double spacing =
            (samples[hi].frequency_ghz - samples[lo].frequency_ghz) / static_cast<double>(hi - lo);
        for (std::size_t r = i; r <= last; ++r) {
          const double distance = std::fabs(samples[r].frequency_ghz - f->resonance.frequency_ghz);
          if (score[r] > 1.0 && distance <= 3.0 * spacing) f->resonance.rows.push_back(r);
        }
        found.push_back(std::move(*f));
      }
    }
    i = last + 1;
  }
  // The same feature reached from two seeds: keep the sharper sighting.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.resonance.frequency_ghz < b.resonance.frequency_ghz;
  });
  std::vector<Resonance> out;
  std::vector<double> rates;
  for (Found& f : found) {
    if (!out.empty() && std::fabs(f.resonance.frequency_ghz - out.back().frequency_ghz) <
                            std::max(f.resonance.width_ghz, out.back().width_ghz)) {
      std::vector<std::size_t> rows = out.back().rows;
      rows.insert(rows.end(), f.resonance.rows.begin(), f.resonance.rows.end());
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      if (f.peak_rate > rates.back()) {
        out.back() = f.resonance;
        rates.back() = f.peak_rate;
      }
      out.back().rows = std::move(rows);
      continue;
    }
    out.push_back(std::move(f.resonance));
    rates.push_back(f.peak_rate);
  }
  return out;
}

}  // namespace welkap::modematch
