// The response of a horn over a band from a few dozen solves of the mode
// matching: S11 and the aperture's modal voltages fitted by barycentric
// rational approximants with one denominator, one per piece of the band
// between branch points (the cutoffs of the aperture and input guides), each
// in a variable that makes the branch points at its ends regular; solves added
// where two fits of different order disagree most, in batches on every core,
// until the fit predicts a batch of fresh solves within the tolerance on two
// successive batches. Rows at any density come from the fit, each with an
// estimated error; the resonances come from its poles. docs/band-sweep.md
// describes the sampler and its stopping rule.
#pragma once

#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "modematch/modematch.h"

namespace welkap::sweep {

struct Options {
  // The error the fit may leave, relative: in S11 (absolute) and in the
  // aperture's modal voltages relative to the largest of them over the band.
  // 1e-6 keeps return loss, cross-polar and directivity within about 0.01 dB.
  double tolerance = 1e-6;
  int threads = 0;  // 0: every core
  // Fresh solves per batch; 0: max(6, pieces + 1). The result depends on it,
  // not on the threads: more than the threads leaves cores idle, fewer than
  // the pieces confirms them on too little evidence.
  int batch = 0;
  int max_solves = 600;  // then the fit is returned unconverged
};

// A pole of the fit near the band with a visible effect on the response.
struct Resonance {
  double frequency_ghz;           // f0 = Re p
  double loaded_q;                // f0 / (2 |Im p|)
  double width_ghz;               // 2 |Im p| = f0 / Q
  double return_loss_db;          // the fit's lowest return loss across it
  double dip_db;                  // that below the return loss of S11 less the pole's term
  std::complex<double> pole_ghz;  // p
};

// A row of the band from the fit.
struct Row {
  modematch::FrequencyResult result;
  // Estimated error: the largest change of return loss, peak cross-polar and
  // directivity (dB) between the final fit and the one before its last batch.
  double fit_error_db;
  bool within_resonance;  // within three widths of a resonance
};

class Band {
 public:
  double lo_ghz() const;
  double hi_ghz() const;
  // The cut points between the pieces: the cutoffs inside the band of the
  // aperture guide's and the input guide's modes (branch points of the
  // response), and any split of a piece that needed too high a degree.
  std::span<const double> cut_points_ghz() const;
  std::span<const double> solved_ghz() const;  // every frequency solved, increasing
  int batches() const;
  bool converged() const;  // two successive batches predicted within the tolerance
  std::span<const Resonance> resonances() const;  // increasing frequency

  // S11 and the aperture's amplitudes from the fit (lo_ghz..hi_ghz).
  modematch::ModalSolution at(double frequency_ghz) const;
  Row row(double frequency_ghz) const;

  struct Data;
  explicit Band(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

 private:
  std::shared_ptr<const Data> data_;
};

// Fails where the band is empty or not finite and positive, or where a solve
// fails (the band reaches below the input guide's TE11 cutoff, or no mode
// propagates in the aperture guide): the error is the solve's.
modematch::Checked<Band> sweep_band(const modematch::Horn& horn, double lo_ghz, double hi_ghz,
                                    const Options& options = {});

// Rows at the frequencies (inside the band), on threads (0: every core).
std::vector<Row> rows(const Band& band, std::span<const double> frequency_ghz, int threads = 0);

// count frequencies from lo to hi, both included (default 2,001).
std::vector<double> even_frequencies(double lo_ghz, double hi_ghz, int count = 2001);

}  // namespace welkap::sweep
