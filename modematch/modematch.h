// Full-wave analysis of a horn given as a stack of coaxial sections by mode
// matching (TE1n/TM1n, perfect or metal walls, matched aperture): S11 of TE11,
// the aperture's modal amplitudes, the Huygens far field and its figures, each
// with an estimate of its modal truncation error, the ohmic loss of metal
// walls, and parallel sweeps within the machine's memory that report the
// narrow resonances they cannot follow.
#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/sections.h"
#include "horn/figures.h"
#include "modematch/modes.h"
#include "numeric/parallel.h"

namespace welkap::modematch {

// N, the mode count in the widest section, from the convergence study of the
// README's horn (made by the profile rules, ridges λ/40 thick): at 140 and above,
// doubling N moves return loss by under 0.1 dB (where below 40 dB), peak
// cross-polar by under 0.5 dB and directivity by under 0.01 dB at the band
// edges and centre, away from resonances. K_max is then about 2/t_min: the
// thin ridges couple their two faces through evanescent modes up to there.
// Every analysis measures its own convergence (TruncationError below).
inline constexpr int kDefaultModes = 140;
// The largest N accepted: the widest section's matrices are N × N.
inline constexpr int kMaxModes = 400;

// The truncation error of a figure that a front end warns of, in dB; and the
// levels past which a figure's change in dB says nothing a design needs, at
// both mode counts: a return loss above 30 dB (under 0.1 % of the power
// reflected, where the horn's small reflection is the difference of much
// larger step reflections and converges slowest), a cross-polar below −40 dB.
inline constexpr double kTruncationToleranceDb = 0.1;
inline constexpr double kNegligibleReturnLossDb = 30.0;
inline constexpr double kNegligibleCrossPolarDb = -40.0;

// A value, or the reason there is none (a message the front ends print).
template <class T>
class Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  static Checked failure(std::string why) { return Checked(std::move(why), 0); }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  Checked(std::string why, int) : error_(std::move(why)) {}
  std::optional<T> value_;
  std::string error_;
};

struct Stack;
struct FaceFactors;

// What the walls are made of: perfectly conducting (the default), or a metal of
// conductivity σ with the surface impedance (1 + j)√(ωμ0/(2σ)) on every wall and
// every face of every step (conductor.h has the model, lossy.h the solve).
struct Walls {
  double conductivity = 0.0;  // S/m; 0: perfectly conducting
  std::string metal;          // the name when taken from the table of metals
  bool perfect() const { return conductivity == 0.0; }
};
// From a name of the table of metals (silver, copper, gold, aluminium, brass),
// or from a conductivity in S/m (finite, 1e5 to 1e9: a good conductor, where the
// surface impedance holds). Fails naming what was given.
Checked<Walls> metal_walls(std::string_view name);
Checked<Walls> conducting_walls(double conductivity);

// The memory an analysis takes, estimated from the stack and N before any is
// taken (an upper estimate, within a few tens of per cent): what the prepared
// horn holds (its coupling matrices, for N and for the estimate's N/2) and
// what each frequency in flight holds (its factorizations, for both).
struct MemoryNeed {
  double horn_bytes;
  double frequency_bytes;
};
MemoryNeed memory_need(std::span<const Section> sections, int modes);
// Whether the horn and one frequency fit in the memory this process may still
// take; and the largest N (1..kMaxModes) for which they do, 0 when none does.
bool fits_in_memory(const MemoryNeed& need);
int most_modes_in_memory(std::span<const Section> sections);
// "<modes_text> needs 12.5 GB for this stack (...), more than the 5.9 GB of
// memory available: at most 60 modes fit": the refusal, with the front end's
// words for the mode count ("N = 140", "--modes 140", "modes=140").
std::string memory_refusal(const std::string& modes_text, const MemoryNeed& need, int most_modes);

// A stack prepared for analysis at any frequency: checked, equal neighbouring
// radii merged, zero-length sections that are no iris dropped (a reference plane
// inside a step), the common truncation K_max applied, and one coupling matrix
// per distinct step. Cheap to copy; one Horn may be analysed from many threads.
class Horn {
 public:
  Unit unit() const { return unit_; }
  int modes() const { return modes_; }        // N in the widest section
  double k_max() const;                       // the common cutoff, rad per unit
  std::span<const Mode> mode_list() const;    // the modes in order of cutoff (N of them)
  std::span<const Section> sections() const;  // as analysed
  std::span<const int> mode_counts() const;   // modes kept in each of them
  const Stack& stack() const { return *stack_; }
  const Walls& walls() const { return walls_; }
  // With metal walls, each distinct step's annulus (lossy.h), else nothing.
  const FaceFactors* faces() const { return faces_.get(); }
  // The highest frequency at which every section keeps every mode that
  // propagates in it (GHz), where k = K_max: above it modes that carry power are
  // left out, the field cannot be represented and analyse() refuses.
  double highest_frequency_ghz() const;
  // N' of the error estimate's second truncation; 0 for a horn without one.
  int coarse_modes() const;
  const Stack* coarse_stack() const { return coarse_.get(); }
  const FaceFactors* coarse_faces() const { return coarse_faces_.get(); }
  const MemoryNeed& memory() const { return memory_; }

 private:
  friend Checked<Horn> prepare(std::span<const Section> sections, Unit unit, int modes,
                               const Walls& walls);
  friend Horn with_error_estimate(const Horn& horn);
  Horn(std::shared_ptr<const Stack> stack, Unit unit, int modes, Walls walls,
       std::shared_ptr<const FaceFactors> faces, MemoryNeed memory)
      : stack_(std::move(stack)),
        unit_(unit),
        modes_(modes),
        walls_(std::move(walls)),
        faces_(std::move(faces)),
        memory_(memory) {}
  std::shared_ptr<const Stack> stack_;
  // N/2 in the same rule, for the estimate (with its faces for metal walls).
  std::shared_ptr<const Stack> coarse_;
  std::shared_ptr<const FaceFactors> coarse_faces_;
  Unit unit_;
  int modes_;
  Walls walls_;
  std::shared_ptr<const FaceFactors> faces_;
  MemoryNeed memory_;
};

// Sections input guide first, lengths and radii in the unit; modes is N (1..kMaxModes).
// Fails on an empty stack, a radius that is not finite and positive, a length
// that is not finite and >= 0, N out of range, or when the horn and one
// frequency would not fit in the memory left (memory_need).
Checked<Horn> prepare(std::span<const Section> sections, Unit unit, int modes = kDefaultModes,
                      const Walls& walls = {});
Checked<Horn> prepare(const Geometry& geometry, int modes = kDefaultModes, const Walls& walls = {});

// The highest frequency (GHz) at which N modes in the widest section keep, in
// every section of the stack, every mode that propagates there (k = K_max);
// and the least N that does so at a frequency, kMaxModes + 1 when none does.
double highest_frequency_ghz(std::span<const Section> sections, Unit unit, int modes);
int least_modes_for(std::span<const Section> sections, Unit unit, double frequency_ghz);

// The horn with the second truncation of the error estimate: N' = ⌈N/2⌉ in the
// same rule (K_max from N'), its coupling matrices blocks of the horn's own.
// Every analysis of it carries a TruncationError; sweep() makes it itself.
Horn with_error_estimate(const Horn& horn);

struct ApertureMode {
  ModeKind kind;
  int index;                       // n of TE1n / TM1n
  std::complex<double> amplitude;  // forward, at the aperture plane, per unit TE11 incident
  bool propagating;
};

struct PlaneFigures {
  std::optional<double> beamwidth_3db_deg;  // nothing when the level is not reached by 90°
  std::optional<double> beamwidth_10db_deg;
  std::optional<double> phase_centre;  // behind the aperture plane, in the unit
};

// The ohmic loss of metal walls at one frequency, from the power balance
// (P_in = P_reflected + P_aperture + P_loss, the aperture's power that of its
// propagating modes), and the loss integrated over the walls and the faces.
struct Loss {
  double insertion_loss_db;  // −10 log10(P_ap/(P_ap + P_loss)): the power accepted that is not
                             // radiated
  double absorbed;           // P_loss/P_in
  double wall_fraction;  // of P_loss on the cylindrical walls (slot bottoms, ridge tips, guides)
  double face_fraction;  // of P_loss on the annular faces of the steps (the slots' side walls)
  double balance_error;  // |P_in − P_refl − P_ap − (walls + faces)| / P_loss: the check of the two
};

// The modal truncation error of one analysed frequency: how far its figures
// move between N and N' = ⌈N/2⌉ in the same rule. Where the figures converge at
// least as 1/N (the slowest this analysis shows, from the edge singularity at
// each step's corner) the change is an upper estimate of the error at N; it
// does not bound it near a narrow resonance, whose position moves with N. An
// interpolation between analysed frequencies adds its own error to this one.
struct TruncationError {
  int coarse_modes;  // N'
  double coarse_return_loss_db, coarse_cross_polar_db, coarse_directivity_dbi;
  // |figure at N − figure at N'| in dB: 0 where both are equal (both infinite
  // too), infinite where only one is.
  double return_loss_db, cross_polar_db, directivity_db;
  // Whether a level matters: the return loss under kNegligibleReturnLossDb at
  // either N, the cross-polar above kNegligibleCrossPolarDb at either.
  bool return_loss_matters, cross_polar_matters;
  // The largest of the three whose level matters (the directivity's always).
  double significant_db;
};

// The error from the figures at N and at N' (for a front end that keeps them
// apart, as the page's workers do).
TruncationError truncation_error(int coarse_modes, double return_loss_db, double cross_polar_db,
                                 double directivity_dbi, double coarse_return_loss_db,
                                 double coarse_cross_polar_db, double coarse_directivity_dbi);

// Reference planes: port 1 at the start of the first section, the aperture at
// the end of the last one; time dependence e^{+jωt}.
struct FrequencyResult {
  double frequency_ghz;
  std::complex<double> s11;  // TE11 to TE11 at the input
  double return_loss_db;     // −20 log10 |S11|
  double s11_phase_deg;
  int input_propagating;  // modes above cutoff in the input guide (1: single-mode)
  std::vector<ApertureMode> aperture;
  double aperture_power;  // Σ |c|²/2 over the propagating aperture modes (incident 1/2)
  // k F(0)/√(4π), the co-polar boresight far field per unit TE11 incident
  // (|.|² = 2 D P_ap); its phase refers to the aperture plane's centre.
  std::complex<double> boresight_field;
  double directivity_dbi;  // k²|F(0)|²/(8π P_ap): from the aperture power, not a pattern integral
  // (ka)² = 4πA/λ² in dBi, a uniform in-phase aperture's: no field of the
  // aperture gives more, and a directivity above it is no physical figure.
  double aperture_bound_dbi;
  double cross_polar_db;  // Ludwig 3, peak over 0..90° against the co-polar boresight
  double cross_polar_theta_deg;
  PlaneFigures e_plane, h_plane;
  std::optional<Loss> loss;                   // with metal walls
  std::optional<TruncationError> truncation;  // for a horn with_error_estimate
};

// Fails when the frequency is not finite and positive, when the input guide is
// below the TE11 cutoff, when no mode propagates in the aperture guide, or when
// the frequency is above the horn's highest_frequency_ghz().
Checked<FrequencyResult> analyse(const Horn& horn, double frequency_ghz);

// What the figures are read from: S11 and the aperture's forward amplitudes
// (one per mode kept in the aperture guide). analyse() is solve_modes() and
// then figures(); a band sweep fits these and reads the figures from the fit.
struct ModalSolution {
  double frequency_ghz;
  std::complex<double> s11;
  std::vector<std::complex<double>> aperture;
  std::optional<Loss> loss = {};  // with metal walls, from the solve (a fit carries none)
};
Checked<ModalSolution> solve_modes(const Horn& horn, double frequency_ghz);
FrequencyResult figures(const Horn& horn, const ModalSolution& solution);

// √y of each mode kept in the aperture guide at a frequency (principal roots;
// y the normalized wave admittance): V = c/√y is the mode's voltage (its
// electric field), continuous through its cutoff where c is not.
std::vector<std::complex<double>> aperture_admittance_roots(const Horn& horn, double frequency_ghz);

// The cutoff frequencies (GHz) of the modes kept in a section (as analysed,
// 0 the input guide), increasing.
std::vector<double> cutoff_frequencies(const Horn& horn, std::size_t section);

// The far field at given angles (degrees, 0..180), relative to the co-polar
// boresight value (complex): E-plane FE, H-plane FH, and in the 45° plane the
// co-polar (FE + FH)/2 and the cross-polar (FE − FH)/2 of Ludwig's third definition.
struct CutPoint {
  double theta_deg;
  std::complex<double> e_plane, h_plane, co_45, cross_45;
};
Checked<std::vector<CutPoint>> cuts(const Horn& horn, double frequency_ghz,
                                    std::span<const double> theta_deg);

// A narrow feature of the response: where S11 or the boresight field changes
// faster than the sweep's sampling follows (a slot's weakly coupled resonance,
// Q of order 10³). Rows near it are not representative of their neighbourhood.
struct Resonance {
  double frequency_ghz;           // the pole's real part (where the response changes fastest)
  double width_ghz;               // 2γ of the pole f0 + jγ, about f0/Q
  double worst_return_loss_db;    // the lowest return loss found across it
  std::vector<std::size_t> rows;  // the sweep rows it disturbs (indices as given)
};

struct SweepResult {
  std::vector<Checked<FrequencyResult>> rows;  // in the order given
  std::vector<Resonance> resonances;           // in increasing frequency
};

// Every frequency (GHz), each with its truncation error, on threads (0: every
// core; one where there are no threads; fewer where the memory left holds
// fewer frequencies at once), then the resonance search, which analyses a few
// more frequencies around the rows it suspects (for a sweep of three rows or
// fewer, on a grid that splits each gap in 4 to 16, or around a single row
// within 2 % of it, finer for a long horn). Fails when the input guide is
// below cutoff at every frequency.
// Stops between frequencies, raising Interrupted, when a stop is requested; an
// allocation that fails raises std::bad_alloc on the calling thread.
Checked<SweepResult> sweep(const Horn& horn, std::span<const double> frequency_ghz, int threads = 0,
                           const StopRequest* stop = nullptr);

// How many frequencies of a horn may be analysed at once: threads (0: every
// core) at most, as many as the memory left holds, and at least one.
int frequencies_in_flight(const Horn& horn, std::size_t frequencies, int threads);

// What the truncation error of every output is.
inline constexpr std::string_view kTruncationErrorMeaning =
    "each figure's change from coarse_modes to modes in the same rule (*_error_db): an upper "
    "estimate of the error at modes where the figures converge as 1/N or faster, not near a "
    "narrow resonance, and not where the two counts agree by chance";

// What the loss figures of metal walls are, in the front ends' keys.
inline constexpr std::string_view kInsertionLossMeaning =
    "insertion_loss_db = -10 log10(P_ap / (P_ap + P_loss)), the power accepted at the input that "
    "the walls absorb instead of the aperture radiating it, from the power balance; "
    "wall_loss_fraction and face_loss_fraction, the parts of the loss on the cylindrical walls and "
    "on the annular faces of the steps";

// What every output of the analysis states that it assumes.
inline constexpr std::string_view kAssumptions =
    "perfectly conducting walls, matched aperture (its reflection neglected), Huygens radiation "
    "from the aperture plane (no flange)";
// The same for the horn's walls: kAssumptions for perfect ones, otherwise the
// metal and its conductivity in place of the first clause.
std::string assumptions(const Horn& horn);

// The warnings of a sweep, for the front ends, each cause once: rows with no
// figures (below the input or the aperture guide's cutoff), an input guide that
// carries more than TE11, an aperture under one wavelength (where its neglected
// reflection matters), beams that do not fall to 3 or 10 dB within 90°, the
// narrow resonances with the rows they disturb, directivities above the
// aperture's bound, and the rows whose truncation error exceeds
// kTruncationToleranceDb with the mode count that would bring it within.
std::vector<std::string> sweep_warnings(const Horn& horn, std::span<const double> frequency_ghz,
                                        const SweepResult& sweep);

// "the TE11 cutoff of the input guide (radius 1 cm), 8.785 GHz", as those
// warnings and the front ends' errors name it.
std::string input_cutoff_text(const Horn& horn);

// The truncation errors of a sweep's rows summed up: the largest of each
// figure over the rows that have one, and how many rows exceed the tolerance.
struct TruncationSummary {
  int rows = 0;  // rows with an estimate
  int coarse_modes = 0;
  // The largest, of the return loss and the cross-polar where their levels
  // matter (0 where none does).
  double return_loss_db = 0.0, cross_polar_db = 0.0, directivity_db = 0.0;
  int above_tolerance = 0;  // rows whose significant_db exceeds it
};
TruncationSummary summarise_truncation(const SweepResult& sweep);

// The mode count that brings an error of error_db at N within the tolerance,
// reading the change from N/2 to N as a 1/N convergence; above kMaxModes when
// no N this analysis accepts would.
int modes_for_tolerance(int modes, double error_db);

}  // namespace welkap::modematch
