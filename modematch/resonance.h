// The search for narrow resonances in a frequency sweep. Each sample of S11 and
// of the boresight transfer t = k F(0)/√(4π) is compared with the cubic through
// its two nearest neighbours on each side; where one departs by more than a
// threshold (1e-3 + 0.02|S11| in S11, 0.3 % of |t| in t) it is rough. Around
// each largest jump between neighbours in a run of rough samples, the three
// sample gaps are resampled on 9 points and zoomed on the fastest change until
// the fine grid passes the same cubic test (the feature resolved). A pole
// through three probes there, S ≈ B + R/(f − f0 − jγ), gives the resonance's
// frequency f0 and width 2γ (the half-height width of |dS/df|, f0/Q); it is
// reported when narrower than the sweep's spacing (a feature the sweep could
// not follow). A resonance that moves no sample by a threshold is not seen:
// the samples then represent their neighbourhood.
#pragma once

#include <complex>
#include <functional>
#include <span>
#include <vector>

#include "modematch/modematch.h"

namespace welkap::modematch {

struct Probe {
  double frequency_ghz;
  std::complex<double> s11, transfer;
  bool valid;  // false where the frequency cannot be analysed
};

// S11 and the boresight transfer at one frequency, without the pattern figures.
Probe probe(const Horn& horn, double frequency_ghz);

// The rows whose values depart from the cubic through their neighbours; samples
// in increasing frequency.
std::vector<std::size_t> rough_samples(std::span<const Probe> samples);

// Probes at a batch of frequencies (the caller may spread them over threads).
using ProbeBatch = std::function<std::vector<Probe>(std::span<const double> frequency_ghz)>;

// Resonances from the samples (increasing frequency), refining with more probes.
// Resonance::rows index the samples.
std::vector<Resonance> find_resonances(std::span<const Probe> samples, const ProbeBatch& evaluate);

}  // namespace welkap::modematch
