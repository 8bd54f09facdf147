#include "sweep/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "horn/figures.h"
#include "modematch/radiation.h"
#include "numeric/aaa.h"
#include "numeric/parallel.h"

namespace welkap::sweep {

namespace mm = modematch;
using Complex = std::complex<double>;

namespace {

constexpr double kPi = std::numbers::pi;

// The sampler's constants, in units of the tolerance (the fitted functions are
// scaled so that 1 is the tolerance):
//   each piece is fitted to a quarter of it at its samples;
constexpr double kFitTolerance = 0.25;
//   poles whose residue norm is below this are Froissart doublets;
constexpr double kDoubletResidue = 1e-4;
//   the coarse grid of the first batch, over the whole band;
constexpr int kCoarsePoints = 13;
//   and, beside each cut point, samples at these fractions of the piece from it;
constexpr double kNearCut[] = {3e-4, 2.4e-3, 3.8e-2};
//   the points of each gap between samples where the two fits are compared;
constexpr int kProbesPerGap = 7;
//   the lower-order fit drops a quarter of the support points (at least one);
constexpr int kLowerDrop = 4;
//   and the two are compared on this many random combinations of the functions;
constexpr std::size_t kSketch = 8;
//   gaps narrower than this (relative to the band) are not split again.
constexpr double kNarrowestGap = 1e-9;
// A resonance: loaded Q of at least this, and a peak effect |residue|/|Im p|
// of at least this many tolerances (1e-4 of the response at the default).
constexpr double kLeastQ = 100.0;
constexpr double kVisible = 100.0;
// Rows within this many widths of a resonance lie within it; its lowest return
// loss is sought over this many widths either side.
constexpr double kWithinWidths = 3.0;
constexpr double kDipWidths = 3.0;
constexpr int kDipPoints = 401;

// A narrow pole is one that would be a resonance. One of a loaded Q of at
// least kAllowedQ may move by kPoleShare of its half-width |Im p| between
// fits: the error that makes next to it is allowed on top of the tolerance
// (its f0 and Q are then known far better than they are reported). Broader
// poles get no allowance: beside them it would be wide enough to hide an
// error of the background.
constexpr double kPoleShare = 1e-3;
constexpr double kAllowedQ = 1e4;
// A narrow pole is sampled when a solve lies within this many half-widths of it.
constexpr double kPoleSampled = 3.0;

// A narrow pole of a piece's fit.
struct NarrowPole {
  Complex p;        // GHz
  double residue;   // norm over the functions, tolerances × GHz
  double movement;  // the move allowed, GHz
  bool sampled = false;
};

// One solve: S11, then the aperture's modal voltages V = c/√y.
struct Sample {
  double f;
  std::vector<Complex> values;
};

// A piece [a, b] of the band in a variable x in which a square-root branch
// point at either end is regular: with one at both ends x = φ ∈ [0, π/2],
// f = a + (b − a) sin²φ (√(f − a) and √(b − f) are √(b − a) sin φ and
// √(b − a) cos φ); with one at a alone x ∈ [0, 1], f = a + (b − a) x²; at b
// alone f = b − (b − a)(1 − x)²; at neither (a piece that is the whole band)
// f = a + (b − a) x. The band's own ends are branch points only where a
// cutoff lies at them.
struct Piece {
  Piece(double lo, double hi, bool lo_branch, bool hi_branch)
      : a(lo), b(hi), left(lo_branch), right(hi_branch) {}
  double a, b;
  bool left, right;  // a branch point at a, at b
  aaa::Barycentric fit, lower, previous;
  aaa::Barycentric sketch, sketch_lower, sketch_previous;  // of kSketch combinations
  bool has_previous = false;
  std::vector<NarrowPole> narrow;
  int passed = 0;  // successive batches whose solves here it predicted within the tolerance

  double end() const { return left && right ? 0.5 * kPi : 1.0; }  // x at b
  double phi(double f) const {
    const double s = std::clamp((f - a) / (b - a), 0.0, 1.0);
    if (left && right) return std::asin(std::sqrt(s));
    if (left) return std::sqrt(s);
    if (right) return 1.0 - std::sqrt(1.0 - s);
    return s;
  }
  Complex frequency(Complex x) const {
    if (left && right) {
      const Complex s = std::sin(x);
      return a + (b - a) * s * s;
    }
    if (left) return a + (b - a) * x * x;
    if (right) return b - (b - a) * (1.0 - x) * (1.0 - x);
    return a + (b - a) * x;
  }
  Complex slope(Complex x) const {
    if (left && right) return (b - a) * std::sin(2.0 * x);
    if (left) return 2.0 * (b - a) * x;
    if (right) return 2.0 * (b - a) * (1.0 - x);
    return b - a;
  }
  // The piece's own sheet: beyond a branch point at an end lie the images of
  // poles through it.
  bool on_sheet(Complex x) const {
    return (!left || x.real() >= 0.0) && (!right || x.real() <= end());
  }
  bool contains(double f) const { return f >= a && f <= b; }
  // The error allowed at f, in tolerances: 1, and beside each narrow pole p
  // of residue R the change R δ/(f − p)² that moving it by δ makes.
  double allowance(double f) const {
    double out = 1.0;
    for (const NarrowPole& n : narrow) out += n.residue * n.movement / std::norm(f - n.p);
    return out;
  }
};

}  // namespace

struct Band::Data {
  mm::Horn horn;
  double lo = 0.0, hi = 0.0;
  Options options;
  int functions = 0;
  double s11_weight = 1.0, voltage_weight = 1.0;
  std::vector<double> cuts;
  std::vector<Sample> samples;  // increasing frequency
  std::vector<double> solved;
  std::vector<Piece> pieces;
  std::vector<Resonance> resonances;
  int batches = 0;
  bool converged = false;

  explicit Data(mm::Horn h) : horn(std::move(h)) {}

  const Piece& piece_at(double f) const {
    for (const Piece& p : pieces) {
      if (p.contains(f)) return p;
    }
    return f < lo ? pieces.front() : pieces.back();
  }
  // The fitted functions (weighted) at f from one of a piece's fits.
  std::vector<Complex> weighted(const Piece& p, const aaa::Barycentric& r, double f) const {
    std::vector<Complex> out(static_cast<std::size_t>(functions));
    r.evaluate(p.phi(f), out);
    return out;
  }
  mm::ModalSolution solution(double f, std::span<const Complex> w) const {
    mm::ModalSolution s{f, w[0] / s11_weight, {}};
    const std::vector<Complex> roots = mm::aperture_admittance_roots(horn, f);
    for (std::size_t n = 0; n < roots.size(); ++n)
      s.aperture.push_back(w[n + 1] / voltage_weight * roots[n]);
    return s;
  }
};

namespace {

double wavenumber(const mm::Horn& horn, double f) {
  return 2.0 * kPi / wavelength_in(horn.unit(), f);
}

std::vector<Complex> weighted_values(const Band::Data& d, const mm::ModalSolution& s) {
  std::vector<Complex> v(static_cast<std::size_t>(d.functions));
  v[0] = s.s11 * d.s11_weight;
  const std::vector<Complex> roots = mm::aperture_admittance_roots(d.horn, s.frequency_ghz);
  for (std::size_t n = 0; n < roots.size(); ++n) {
    v[n + 1] = s.aperture[n] / roots[n] * d.voltage_weight;
  }
  return v;
}

double distance(std::span<const Complex> x, std::span<const Complex> y) {
  double e = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) e += std::norm(x[i] - y[i]);
  return std::sqrt(e);
}

// The solves of a batch on threads; the first failure, if any.
std::optional<std::string> solve(const mm::Horn& horn, std::span<const double> f, int threads,
                                 std::vector<mm::ModalSolution>& out) {
  std::vector<mm::Checked<mm::ModalSolution>> results(
      f.size(), mm::Checked<mm::ModalSolution>::failure("not solved"));
  parallel_for(f.size(), threads, [&](std::size_t i) { results[i] = mm::solve_modes(horn, f[i]); });
  out.clear();
  for (const auto& r : results) {
    if (!r) return r.error();
    out.push_back(*r);
  }
  return std::nullopt;
}

// A piece's samples: those within it, ends included.
aaa::Samples piece_samples(const Band::Data& d, const Piece& p, std::vector<double>& x,
                           std::vector<Complex>& values) {
  x.clear();
  values.clear();
  for (const Sample& s : d.samples) {
    if (!p.contains(s.f)) continue;
    x.push_back(p.phi(s.f));
    values.insert(values.end(), s.values.begin(), s.values.end());
  }
  return {x, values, d.functions};
}

// The fit of kSketch combinations of the functions with random signs: where
// two fits differ, and by how much in the 2-norm over the functions, at a
// fraction of the cost of all of them (the signs from a fixed hash).
aaa::Barycentric sketched(const aaa::Barycentric& r) {
  const auto p = static_cast<std::size_t>(r.functions());
  const std::size_t m = r.support().size();
  std::vector<Complex> values(m * kSketch), row(p);
  const double scale = 1.0 / std::sqrt(static_cast<double>(kSketch));
  for (std::size_t j = 0; j < m; ++j) {
    r.evaluate(r.support()[j], row);
    for (std::size_t k = 0; k < kSketch; ++k) {
      Complex sum;
      for (std::size_t i = 0; i < p; ++i) {
        std::uint64_t h = (i * kSketch + k + 1) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
        sum += (h & 1 ? scale : -scale) * row[i];
      }
      values[j * kSketch + k] = sum;
    }
  }
  return aaa::Barycentric(
      static_cast<int>(kSketch), std::vector<double>(r.support().begin(), r.support().end()),
      std::vector<Complex>(r.weights().begin(), r.weights().end()), std::move(values));
}

void fit_piece(const Band::Data& d, Piece& p) {
  std::vector<double> x;
  std::vector<Complex> values;
  const aaa::Samples s = piece_samples(d, p, x, values);
  const int count = static_cast<int>(x.size());
  // From the support of the piece's last fit, where it has one.
  std::vector<int> start;
  for (const double z : p.fit.support()) {
    const auto at = std::find(x.begin(), x.end(), z);
    if (at != x.end()) start.push_back(static_cast<int>(at - x.begin()));
  }
  p.fit = aaa::fit(s, {kFitTolerance, std::max(1, count - 1), kDoubletResidue, start});
  // The lower-order fit: the first support points of the greedy order, less a quarter.
  const std::span<const double> support = p.fit.support();
  const int keep = std::max(1, static_cast<int>(support.size()) -
                                   std::max(1, static_cast<int>(support.size()) / kLowerDrop));
  std::vector<int> indices;
  for (int j = 0; j < keep; ++j) {
    const auto at = std::find(x.begin(), x.end(), support[static_cast<std::size_t>(j)]);
    indices.push_back(static_cast<int>(at - x.begin()));
  }
  p.lower = aaa::refit(s, indices);
  // The narrow poles: those that would be resonances (as find_resonances).
  p.narrow.clear();
  for (const aaa::Pole& pole : p.fit.poles()) {
    if (!p.on_sheet(pole.position)) continue;
    const Complex fp = p.frequency(pole.position);
    if (!(fp.real() >= p.a && fp.real() <= p.b)) continue;
    const double gamma = std::fabs(fp.imag());
    if (!(gamma > 0.0) || !(fp.real() / (2.0 * gamma) >= kLeastQ)) continue;
    const double residue = pole.residue * std::abs(p.slope(pole.position));
    if (!(residue / gamma >= kVisible)) continue;
    const double movement = fp.real() / (2.0 * gamma) >= kAllowedQ ? kPoleShare * gamma : 0.0;
    NarrowPole n{fp, residue, movement, false};
    n.sampled = std::any_of(x.begin(), x.end(), [&](double z) {
      return std::fabs(p.frequency(z).real() - fp.real()) <= kPoleSampled * gamma;
    });
    p.narrow.push_back(std::move(n));
  }
  p.sketch = sketched(p.fit);
  p.sketch_lower = sketched(p.lower);
}

struct Candidate {
  double uncertainty, f;
  std::size_t piece;
  bool unsampled_pole = false;  // the centre of a narrow pole with no solve near it
  bool widest_gap = false;      // the middle of the piece's widest gap
};

// First the centre of every narrow pole with no solve within a few half-widths
// (where a misplaced pole errs most), the largest peak first. Then, in each
// gap between a piece's samples, the probe where the fit and the lower-order
// one (and the fit before the piece's last samples) disagree most, relative to
// the allowance: evenly spaced probes, and the real parts of the poles of
// either fit that fall in the gap (a narrow resonance lies between even
// probes). And for each piece the middle (in its variable) of its widest
// gap. Each piece's on a thread of its own; they are merged in the pieces'
// order.
std::vector<Candidate> candidates(const Band::Data& d, int threads) {
  const double narrowest = kNarrowestGap * (d.hi - d.lo);
  std::vector<std::vector<Candidate>> per_piece(d.pieces.size());
  parallel_for(d.pieces.size(), threads, [&](std::size_t index) {
    std::vector<Candidate>& out = per_piece[index];
    std::vector<Complex> a(kSketch), b(kSketch);
    const Piece& p = d.pieces[index];
    std::vector<double> f;
    for (const Sample& s : d.samples) {
      if (p.contains(s.f)) f.push_back(s.f);
    }
    std::vector<double> pole_phi;
    for (const aaa::Barycentric* fit : {&p.fit, &p.lower}) {
      for (const aaa::Pole& pole : fit->poles()) {
        const double x = pole.position.real();
        if (x > 0.0 && x < p.end()) pole_phi.push_back(x);
      }
    }
    const auto uncertainty = [&](double x) {
      const double w = p.allowance(p.frequency(x).real());
      p.sketch.evaluate(x, a);
      p.sketch_lower.evaluate(x, b);
      double u = distance(a, b) / w;
      if (p.has_previous) {
        p.sketch_previous.evaluate(x, b);
        u = std::max(u, distance(a, b) / w);
      }
      return std::isfinite(u) ? u : 1e300;
    };
    for (const NarrowPole& n : p.narrow) {
      if (!n.sampled) out.push_back({n.residue / std::fabs(n.p.imag()), n.p.real(), index, true});
    }
    Candidate widest{0.0, 0.0, index};
    for (std::size_t g = 0; g + 1 < f.size(); ++g) {
      if (f[g + 1] - f[g] < narrowest) continue;
      const double x0 = p.phi(f[g]), x1 = p.phi(f[g + 1]);
      std::vector<double> probes;
      for (int t = 1; t <= kProbesPerGap; ++t)
        probes.push_back(x0 + (x1 - x0) * t / (kProbesPerGap + 1));
      for (const double x : pole_phi) {
        if (x > x0 && x < x1) probes.push_back(x);
      }
      Candidate best{-1.0, 0.0, index};
      for (const double x : probes) {
        const double u = uncertainty(x);
        if (u > best.uncertainty) best = {u, p.frequency(x).real(), index};
      }
      out.push_back(best);
      if (x1 - x0 > widest.uncertainty)
        widest = {x1 - x0, p.frequency(0.5 * (x0 + x1)).real(), index};
    }
    if (widest.uncertainty > 0.0) {
      widest.uncertainty = -1.0;
      widest.widest_gap = true;
      out.push_back(widest);
    }
  });
  std::vector<Candidate> out;
  for (const std::vector<Candidate>& c : per_piece) out.insert(out.end(), c.begin(), c.end());
  std::stable_sort(out.begin(), out.end(), [](const Candidate& x, const Candidate& y) {
    if (x.unsampled_pole != y.unsampled_pole) return x.unsampled_pole;
    return x.uncertainty > y.uncertainty;
  });
  return out;
}

void add_samples(Band::Data& d, const std::vector<mm::ModalSolution>& solved) {
  for (const mm::ModalSolution& s : solved) {
    d.samples.push_back({s.frequency_ghz, weighted_values(d, s)});
    d.solved.push_back(s.frequency_ghz);
  }
  std::stable_sort(d.samples.begin(), d.samples.end(),
                   [](const Sample& x, const Sample& y) { return x.f < y.f; });
  std::sort(d.solved.begin(), d.solved.end());
}

double return_loss(Complex s11) {
  return -20.0 * std::log10(std::abs(s11));
}

void find_resonances(Band::Data& d) {
  struct Found {
    Resonance r;
    double peak;
    Complex s11_residue;  // of S11 at the pole, in GHz
  };
  std::vector<Found> found;
  for (const Piece& p : d.pieces) {
    for (const aaa::Pole& pole : p.fit.poles()) {
      // The piece's own sheet is 0 <= Re φ <= π/2: beyond it lie the images of
      // poles through the branch points at its ends.
      if (!p.on_sheet(pole.position)) continue;
      const Complex fp = p.frequency(pole.position);
      if (!(fp.real() >= p.a && fp.real() <= p.b)) continue;
      const double gamma = std::fabs(fp.imag());
      if (!(gamma > 0.0)) continue;
      const double q = fp.real() / (2.0 * gamma);
      const double peak = pole.residue * std::abs(p.slope(pole.position)) / gamma;
      if (!(q >= kLeastQ) || !(peak >= kVisible)) continue;
      Resonance r{fp.real(), q, 2.0 * gamma, 0.0, 0.0, fp};
      const Complex residue =
          p.fit.residues(pole.position)[0] * p.slope(pole.position) / d.s11_weight;
      const auto same = std::find_if(found.begin(), found.end(), [&](const Found& f) {
        return std::fabs(f.r.frequency_ghz - r.frequency_ghz) <
               std::max(f.r.width_ghz, r.width_ghz);
      });
      if (same != found.end()) {
        if (peak > same->peak) *same = {r, peak, residue};
        continue;
      }
      found.push_back({r, peak, residue});
    }
  }
  for (Found& f : found) {
    // The fit's lowest return loss across it, and how far below the return
    // loss of S11 less the pole's own term R/(f − p) it lies there.
    const double half = kDipWidths * f.r.width_ghz;
    double lowest = 1e300, at = f.r.frequency_ghz;
    Complex s11_there;
    for (int i = 0; i < kDipPoints; ++i) {
      const double x = f.r.frequency_ghz - half + 2.0 * half * i / (kDipPoints - 1);
      if (x < d.lo || x > d.hi) continue;
      const Piece& p = d.piece_at(x);
      const Complex s11 = d.weighted(p, p.fit, x)[0] / d.s11_weight;
      if (return_loss(s11) < lowest) {
        lowest = return_loss(s11);
        at = x;
        s11_there = s11;
      }
    }
    f.r.return_loss_db = lowest;
    f.r.dip_db = return_loss(s11_there - f.s11_residue / (at - f.r.pole_ghz)) - lowest;
    d.resonances.push_back(f.r);
  }
  std::stable_sort(
      d.resonances.begin(), d.resonances.end(),
      [](const Resonance& x, const Resonance& y) { return x.frequency_ghz < y.frequency_ghz; });
}

}  // namespace

double Band::lo_ghz() const {
  return data_->lo;
}
double Band::hi_ghz() const {
  return data_->hi;
}
std::span<const double> Band::cut_points_ghz() const {
  return data_->cuts;
}
std::span<const double> Band::solved_ghz() const {
  return data_->solved;
}
int Band::batches() const {
  return data_->batches;
}
bool Band::converged() const {
  return data_->converged;
}
std::span<const Resonance> Band::resonances() const {
  return data_->resonances;
}

mm::ModalSolution Band::at(double frequency_ghz) const {
  const Data& d = *data_;
  const Piece& p = d.piece_at(frequency_ghz);
  return d.solution(frequency_ghz, d.weighted(p, p.fit, frequency_ghz));
}

Row Band::row(double frequency_ghz) const {
  const Data& d = *data_;
  const double f = frequency_ghz;
  const Piece& p = d.piece_at(f);
  Row row{mm::figures(d.horn, d.solution(f, d.weighted(p, p.fit, f))), 0.0, false};
  {
    // The same figures from the piece's fit before its last samples (from
    // the lower-order fit where it has had none since the first batch):
    // return loss, directivity, and the cross-polar level at the final fit's
    // peak angle.
    const mm::ModalSolution before =
        d.solution(f, d.weighted(p, p.has_previous ? p.previous : p.lower, f));
    const mm::FarField field(d.horn.mode_list(), before.aperture, d.horn.sections().back().radius,
                             wavenumber(d.horn, f));
    const mm::FarField::Fields at = field.at(row.result.cross_polar_theta_deg * kPi / 180.0);
    const double rl = return_loss(before.s11);
    const double directivity = 10.0 * std::log10(field.directivity());
    const double cross =
        20.0 * std::log10(0.5 * std::abs(at.e_plane - at.h_plane) / std::abs(field.boresight()));
    const mm::FrequencyResult& r = row.result;
    row.fit_error_db =
        std::max({std::fabs(rl - r.return_loss_db), std::fabs(directivity - r.directivity_dbi),
                  std::fabs(cross - r.cross_polar_db)});
    if (!std::isfinite(row.fit_error_db)) row.fit_error_db = 0.0;
  }
  for (const Resonance& r : d.resonances) {
    if (std::fabs(f - r.frequency_ghz) <= kWithinWidths * r.width_ghz) row.within_resonance = true;
  }
  return row;
}

mm::Checked<Band> sweep_band(const mm::Horn& horn, double lo_ghz, double hi_ghz,
                             const Options& options) {
  if (!(std::isfinite(lo_ghz) && std::isfinite(hi_ghz) && lo_ghz > 0.0 && hi_ghz > lo_ghz)) {
    return mm::Checked<Band>::failure(
        "the band must run from a positive frequency to a higher one");
  }
  auto d = std::make_shared<Band::Data>(horn);
  d->lo = lo_ghz;
  d->hi = hi_ghz;
  d->options = options;
  const int threads = options.threads;

  const double tolerance = options.tolerance;

  // The cut points: the cutoffs inside the band of the aperture and input guides' modes.
  // A band's end at a cutoff (within a millionth) is a branch point too.
  const double close = 1e-9 * hi_ghz, at_end = 1e-6 * hi_ghz;
  bool lo_branch = false, hi_branch = false;
  for (const std::size_t section : {horn.sections().size() - 1, std::size_t{0}}) {
    for (const double f : mm::cutoff_frequencies(horn, section)) {
      if (f > lo_ghz + close && f < hi_ghz - close) d->cuts.push_back(f);
      lo_branch = lo_branch || std::fabs(f - lo_ghz) <= at_end;
      hi_branch = hi_branch || std::fabs(f - hi_ghz) <= at_end;
    }
  }
  std::sort(d->cuts.begin(), d->cuts.end());
  d->cuts.erase(std::unique(d->cuts.begin(), d->cuts.end(),
                            [&](double x, double y) { return y - x < close; }),
                d->cuts.end());
  std::vector<double> ends = {lo_ghz};
  ends.insert(ends.end(), d->cuts.begin(), d->cuts.end());
  ends.push_back(hi_ghz);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    d->pieces.emplace_back(ends[i], ends[i + 1], i > 0 || lo_branch,
                           i + 2 < ends.size() || hi_branch);
  }
  // A batch holds a solve for every unconfirmed piece and one more; its size
  // does not depend on the threads, so that neither does the result.
  const int pieces = static_cast<int>(d->pieces.size());
  const int batch = options.batch > 0 ? options.batch : std::max(6, pieces + 1);

  // The first batch: the band's ends and cut points, a coarse grid, and the
  // middle of each piece.
  std::vector<double> seeds = ends;
  for (int i = 1; i + 1 < kCoarsePoints; ++i) {
    seeds.push_back(lo_ghz + (hi_ghz - lo_ghz) * i / (kCoarsePoints - 1));
  }
  for (const Piece& p : d->pieces) {
    seeds.push_back(0.5 * (p.a + p.b));
    // Near a branch point the response changes within a small fraction of the
    // piece (a singularity off the axis close to it): samples close to each cut.
    for (const double x : kNearCut) {
      if (p.left) seeds.push_back(p.a + (p.b - p.a) * x);
      if (p.right) seeds.push_back(p.b - (p.b - p.a) * x);
    }
  }
  std::sort(seeds.begin(), seeds.end());
  seeds.erase(
      std::unique(seeds.begin(), seeds.end(), [&](double x, double y) { return y - x < close; }),
      seeds.end());
  std::vector<mm::ModalSolution> solved;
  if (const auto why = solve(horn, seeds, threads, solved)) return mm::Checked<Band>::failure(*why);

  // The scales: S11 to the tolerance, the voltages to the tolerance of the largest.
  d->functions = 1 + static_cast<int>(solved.front().aperture.size());
  double largest = 0.0;
  for (const mm::ModalSolution& s : solved) {
    const std::vector<Complex> roots = mm::aperture_admittance_roots(horn, s.frequency_ghz);
    for (std::size_t n = 0; n < roots.size(); ++n)
      largest = std::max(largest, std::abs(s.aperture[n] / roots[n]));
  }
  d->s11_weight = 1.0 / tolerance;
  d->voltage_weight = 1.0 / (tolerance * std::max(largest, 1e-300));
  add_samples(*d, solved);
  d->batches = 1;
  parallel_for(d->pieces.size(), threads, [&](std::size_t k) { fit_piece(*d, d->pieces[k]); });

  // Each batch: the most uncertain candidate of every piece not yet
  // confirmed, then the most uncertain of the rest. A piece is confirmed when
  // it predicted its fresh solves within the tolerance on two successive
  // batches that reached it; the band, when every piece is.
  const auto confirmed = [](const Piece& p) { return p.passed >= 2; };
  while (static_cast<int>(d->samples.size()) < options.max_solves &&
         !std::all_of(d->pieces.begin(), d->pieces.end(), confirmed)) {
    const std::vector<Candidate> c = candidates(*d, threads);
    if (c.empty()) break;
    std::vector<bool> taken(c.size(), false);
    std::vector<double> next;
    for (std::size_t i = 0; i < c.size() && static_cast<int>(next.size()) < batch; ++i) {
      const bool first_of_piece =
          !c[i].widest_gap && !confirmed(d->pieces[c[i].piece]) &&
          std::none_of(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(i),
                       [&](const Candidate& e) { return e.piece == c[i].piece; });
      if (first_of_piece) {
        next.push_back(c[i].f);
        taken[i] = true;
      }
    }
    // Then the middle of the widest gap of every piece not yet confirmed: a
    // check where the fits may agree and all be wrong.
    const double apart = kNarrowestGap * (hi_ghz - lo_ghz);
    const auto fresh = [&](double f) {
      return std::none_of(next.begin(), next.end(),
                          [&](double g) { return std::fabs(f - g) < apart; });
    };
    for (std::size_t i = 0; i < c.size() && static_cast<int>(next.size()) < batch; ++i) {
      if (c[i].widest_gap && !confirmed(d->pieces[c[i].piece]) && fresh(c[i].f)) {
        next.push_back(c[i].f);
        taken[i] = true;
      }
    }
    for (std::size_t i = 0; i < c.size() && static_cast<int>(next.size()) < batch; ++i) {
      if (!taken[i] && !c[i].widest_gap && fresh(c[i].f)) next.push_back(c[i].f);
    }
    std::sort(next.begin(), next.end());
    // The fit's predictions, then the solves.
    std::vector<std::vector<Complex>> predicted;
    for (const double f : next) {
      const Piece& p = d->piece_at(f);
      predicted.push_back(d->weighted(p, p.fit, f));
    }
    if (const auto why = solve(horn, next, threads, solved))
      return mm::Checked<Band>::failure(*why);
    std::vector<double> worst(d->pieces.size(), -1.0);
    for (std::size_t i = 0; i < solved.size(); ++i) {
      const auto piece = static_cast<std::size_t>(&d->piece_at(next[i]) - d->pieces.data());
      worst[piece] = std::max(worst[piece], distance(predicted[i], weighted_values(*d, solved[i])) /
                                                d->pieces[piece].allowance(next[i]));
    }
    add_samples(*d, solved);
    ++d->batches;
    // The pieces that had a solve in this batch are fitted again, each on a
    // thread of its own (a fit depends on its piece's samples alone).
    std::vector<std::size_t> refit;
    for (std::size_t k = 0; k < d->pieces.size(); ++k) {
      Piece& p = d->pieces[k];
      if (worst[k] < 0.0) continue;  // no solve here in this batch
      p.passed = worst[k] <= 1.0 ? p.passed + 1 : 0;
      p.previous = p.fit;
      p.sketch_previous = p.sketch;
      p.has_previous = true;
      refit.push_back(k);
    }
    parallel_for(refit.size(), threads, [&](std::size_t i) { fit_piece(*d, d->pieces[refit[i]]); });
  }
  d->converged = std::all_of(d->pieces.begin(), d->pieces.end(), confirmed);
  find_resonances(*d);
  return Band(std::move(d));
}

std::vector<Row> rows(const Band& band, std::span<const double> frequency_ghz, int threads) {
  std::vector<Row> out(frequency_ghz.size());
  parallel_for(frequency_ghz.size(), threads,
               [&](std::size_t i) { out[i] = band.row(frequency_ghz[i]); });
  return out;
}

std::vector<double> even_frequencies(double lo_ghz, double hi_ghz, int count) {
  std::vector<double> f;
  for (int i = 0; i < count; ++i) {
    f.push_back(count == 1 ? lo_ghz : lo_ghz + (hi_ghz - lo_ghz) * i / (count - 1));
  }
  return f;
}

}  // namespace welkap::sweep
