/*
 * Computes a horn's reflection, loss and radiation figures at one frequency from a stack of
 * circular guide sections. prepare() builds the stack once and wraps it in a Horn; solve() then
 * checks the frequency and produces the modal response, by the perfect-wall or the metal-wall
 * path. analyse() chains solve_modes() and figures(), and when with_error_estimate() has attached
 * a coarser stack it solves again on that one and reports how far the figures move. cuts() and
 * probe() start from the same solve() but take less from it. Bad input comes back as a failed
 * Checked value carrying a message.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "modematch/conductor.h"
#include "modematch/lossy.h"
#include "modematch/modematch.h"
#include "modematch/radiation.h"
#include "modematch/resonance.h"
#include "modematch/scattering.h"
#include "modematch/stack.h"

namespace welkap::modematch {

namespace {

constexpr double kPi = std::numbers::pi;

std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// The solved stack at one frequency: everything the figures are read from.
struct Solution {
  // In radians per horn length unit, so that its product with a section radius is a pure number.
  double wavenumber;
  std::vector<SectionWaves> waves;
  Response response;
  std::optional<Loss> loss;  // with metal walls
};

// The solve with metal walls on a truncation of the horn (its own or the
// estimate's, with their faces): the response and its power balance.
void solve_lossy(const Horn& horn, const Stack& stack, const FaceFactors& faces,
                 double frequency_ghz, Solution& s) {
  // The impedance depends on frequency, so it is formed at each solve, whereas the face factors
  // passed in depend on the stack alone and are reused.
  const std::complex<double> z_s =
      normalised_surface_impedance(horn.walls().conductivity, frequency_ghz);
  const LossyResponse lossy = lossy_te11_response(stack, faces, s.wavenumber, z_s);
  s.response.reflected = lossy.reflected;
  s.response.aperture = lossy.aperture;
  const double incident = 0.5;
  // Absorbed power found by subtraction, to be held against the integrated losses below. With
  // 0.005 reflected and 0.490 at the aperture, 0.005 is left: absorbed is 0.01 of the incident
  // 0.5.
  const double balance = incident - lossy.reflected_power - lossy.aperture_power;
  const double integrated = lossy.wall_loss + lossy.face_loss;
  Loss loss{};
  loss.absorbed = balance / incident;
  // Aperture power plus balance is the incident power less the reflected, so mismatch does not
  // count as insertion loss. Continuing the example, 10 log10(0.495 / 0.490) is about 0.044 dB.
  loss.insertion_loss_db =
      10.0 * std::log10((lossy.aperture_power + balance) / lossy.aperture_power);
  // Both fractions are taken of the integrated loss, not of the balance, so they add up to one
  // even where the two disagree; balance_error reports that disagreement.
  loss.wall_fraction = lossy.wall_loss / integrated;
  loss.face_fraction = lossy.face_loss / integrated;
  loss.balance_error = std::fabs(balance - integrated) / integrated;
  s.loss = loss;
}

// The analysis of one truncation has a workspace of its own on each thread,
// kept for the next frequency (the WebAssembly build has one thread and no
// thread-local destructors): the horn's N and the estimate's N/2 alternate.
Workspace& workspace(bool coarse) {
#if defined(__wasm__)
  static Workspace fine_workspace, coarse_workspace;
#else
  thread_local Workspace fine_workspace, coarse_workspace;
#endif
  // The reference is to storage shared by all horns solved on this thread, so nothing may be kept
  // in it past the next solve of the same kind.
  return coarse ? coarse_workspace : fine_workspace;
}

// About how many modes propagate in a guide of radius r at wavenumber k: the
// zeros of J1′ and J1 below kr come about two per π.
double propagating_modes(double kr) {
  // Used for the wording of a message, so an estimate will do: kr = 10 gives floor(6.37) = 6. The
  // floor of one covers kr below π/2.
  return std::max(1.0, std::floor(2.0 * kr / kPi));
}

// The horn at its own truncation, or (coarse) at the estimate's.
Checked<Solution> solve(const Horn& horn, double frequency_ghz, bool coarse = false) {
  // Written as a negated condition so that NaN is refused along with zero, negative and infinite
  // values.
  if (!(std::isfinite(frequency_ghz) && frequency_ghz > 0.0)) {
    return Checked<Solution>::failure("frequency " + text(frequency_ghz) +
                                      " GHz is not a positive finite number");
  }
  // The coarse stack is dereferenced unchecked: pass coarse = true only for a horn that has been
  // through with_error_estimate().
  const Stack& stack = coarse ? *horn.coarse_stack() : horn.stack();
  const double k = 2.0 * kPi / wavelength_in(horn.unit(), frequency_ghz);
  // The mode list must begin with TE11: its x sets the cutoff here, and element 0 of the reflected
  // vector is read as S11 elsewhere.
  const Mode& te11 = stack.truncation.modes().front();
  const double input_radius = stack.sections.front().radius;
  if (k * input_radius <= te11.x) {
    // k is proportional to frequency, so the cutoff follows by scaling. With k·r = 1.5 at 8 GHz, 8
    // · 1.8412 / 1.5 gives 9.82 GHz.
    const double cutoff = frequency_ghz * te11.x / (k * input_radius);
    return Checked<Solution>::failure("at " + text(frequency_ghz) +
                                      " GHz the input guide (radius " + text(input_radius) + " " +
                                      std::string(unit_name(horn.unit())) +
                                      ") is below the TE11 cutoff, " + text(cutoff) + " GHz");
  }
  // Below K_max every section keeps every mode that propagates in it; above,
  // modes that carry power are left out. The estimate's coarser truncation
  // may leave some out: its change from N then says how far from converged.
  if (!coarse && !(k <= stack.truncation.k_max())) {
    double widest = 0.0;
    for (const Section& s : stack.sections) widest = std::max(widest, s.radius);
    return Checked<Solution>::failure(
        "at " + text(frequency_ghz) + " GHz the widest section (radius " + text(widest) + " " +
        std::string(unit_name(horn.unit())) + ") carries about " +
        text(propagating_modes(k * widest)) + " propagating modes, more than the N = " +
        std::to_string(horn.modes()) + " kept: the field cannot be represented above " +
        text(horn.highest_frequency_ghz()) + " GHz at this N");
  }
  Solution s{k, section_waves(stack, k), {}, {}};
  // An aperture narrower than the input can be cut off although the input guide is not. Stopping
  // here keeps a field with no radiated power from reaching the logarithms and ratios of the
  // figures.
  if (s.waves.back().propagating == 0) {
    return Checked<Solution>::failure("at " + text(frequency_ghz) +
                                      " GHz no mode propagates in the aperture guide");
  }
  // Loss stays empty for perfect walls. Face factors are built only for metal walls, so
  // dereferencing them is valid in the other branch alone.
  if (horn.walls().perfect()) {
    s.response = te11_response(stack, s.waves, workspace(coarse));
  } else {
    solve_lossy(horn, stack, coarse ? *horn.coarse_faces() : *horn.faces(), frequency_ghz, s);
  }
  return s;
}

// Coefficients pair with modes by position, so the stack must be the one the solution was made on:
// a coarse solution needs the coarse stack.
FarField far_field(const Stack& stack, const Solution& s) {
  const Eigen::VectorXcd& c = s.response.aperture;
  return FarField(stack.truncation.modes(), std::span(c.data(), static_cast<std::size_t>(c.size())),
                  stack.sections.back().radius, s.wavenumber);
}

FarField far_field(const Horn& horn, const Solution& s) {
  return far_field(horn.stack(), s);
}

// Positive for a reflection smaller than the incident wave: |S11| = 0.1 gives 20 dB. No reflection
// at all gives plus infinity, which change() is prepared to compare.
double return_loss(std::complex<double> s11) {
  return -20.0 * std::log10(std::abs(s11));
}

// |a − b|, 0 where they are equal (infinities too), infinite where only one is.
double change(double a, double b) {
  // This test must come first, since the difference of two equal infinities is NaN and would be
  // reported as an unbounded change.
  if (a == b) return 0.0;
  const double d = std::fabs(a - b);
  // With equal infinities gone, NaN here means that an operand was NaN, that is, a figure missing
  // on one side.
  return std::isnan(d) ? HUGE_VAL : d;
}

// The figures at N' against those at N.
TruncationError estimate_truncation(const Horn& horn, const FrequencyResult& r) {
  // Happens at N = 1, whose half rounded up is 1 again. A second solve would repeat the first, so
  // the figures are compared with themselves.
  if (horn.coarse_modes() == horn.modes()) {
    return truncation_error(horn.coarse_modes(), r.return_loss_db, r.cross_polar_db,
                            r.directivity_dbi, r.return_loss_db, r.cross_polar_db,
                            r.directivity_dbi);
  }
  // These stay NaN if the coarse solve fails. The row itself remains valid, and change() turns the
  // missing directivity into an infinite error instead of hiding it.
  double rl = NAN, xp = NAN, d = NAN;
  if (Checked<Solution> solved = solve(horn, r.frequency_ghz, true)) {
    const FarField field = far_field(*horn.coarse_stack(), *solved);
    rl = return_loss(solved->response.reflected(0));
    d = 10.0 * std::log10(field.directivity());
    xp = peak_cross_polar_db(field);
  }
  return truncation_error(horn.coarse_modes(), r.return_loss_db, r.cross_polar_db,
                          r.directivity_dbi, rl, xp, d);
}

}  // namespace

// Sets the figures of two truncations side by side and reduces them to one number, significant_db.
// It does no solving, so it serves figures from any source. A low return loss is the bad end and a
// high cross-polar level is, hence the min for one and the max for the other when deciding whether
// a figure is large enough to matter.
TruncationError truncation_error(int coarse_modes, double return_loss_db, double cross_polar_db,
                                 double directivity_dbi, double coarse_return_loss_db,
                                 double coarse_cross_polar_db, double coarse_directivity_dbi) {
  TruncationError e{};
  e.coarse_modes = coarse_modes;
  e.coarse_return_loss_db = coarse_return_loss_db;
  e.coarse_cross_polar_db = coarse_cross_polar_db;
  e.coarse_directivity_dbi = coarse_directivity_dbi;
  e.return_loss_db = change(return_loss_db, coarse_return_loss_db);
  e.cross_polar_db = change(cross_polar_db, coarse_cross_polar_db);
  e.directivity_db = change(directivity_dbi, coarse_directivity_dbi);
  // NaN compares false: a figure missing at N' counts.
  e.return_loss_matters =
      !(std::min(return_loss_db, coarse_return_loss_db) >= kNegligibleReturnLossDb);
  e.cross_polar_matters =
      !(std::max(cross_polar_db, coarse_cross_polar_db) <= kNegligibleCrossPolarDb);
  // Directivity has no negligible level, so its change always enters. If all three matter, changes
  // of 0.02 dB in directivity, 0.3 dB in return loss and 0.1 dB in cross-polar give 0.3 dB.
  e.significant_db = e.directivity_db;
  if (e.return_loss_matters) e.significant_db = std::max(e.significant_db, e.return_loss_db);
  if (e.cross_polar_matters) e.significant_db = std::max(e.significant_db, e.cross_polar_db);
  return e;
}

double Horn::k_max() const {
  return stack_->truncation.k_max();
}
// The span borrows from the horn's stack and must not outlive it; the same goes for mode_counts()
// and mode_list().
std::span<const Section> Horn::sections() const {
  return stack_->sections;
}
std::span<const int> Horn::mode_counts() const {
  return stack_->counts;
}
std::span<const Mode> Horn::mode_list() const {
  return stack_->truncation.modes();
}
double Horn::highest_frequency_ghz() const {
  // The wavelength at 1 GHz is the speed of light in unit·GHz, which turns k into a frequency. In
  // millimetres, k_max = 0.2 gives 0.2 · 299.79 / 2π, about 9.54 GHz.
  return stack_->truncation.k_max() * wavelength_in(unit_, 1.0) / (2.0 * kPi);
}
// Zero means that no estimate is attached, and analyse() tests for just that.
int Horn::coarse_modes() const {
  return coarse_ ? static_cast<int>(coarse_->truncation.modes().size()) : 0;
}

// Does the work that does not depend on frequency, so that a sweep pays for it once. A stack that
// cannot be prepared yields the error text of prepare_stack() and no horn.
Checked<Horn> prepare(std::span<const Section> sections, Unit unit, int modes, const Walls& walls) {
  PreparedStack prepared = prepare_stack(sections, modes);
  if (!prepared.stack) return Checked<Horn>::failure(std::move(prepared.error));
  auto stack = std::make_shared<const Stack>(std::move(*prepared.stack));
  std::shared_ptr<const FaceFactors> faces;
  // Must be computed before the stack pointer is moved into the Horn on the next line.
  if (!walls.perfect()) faces = std::make_shared<const FaceFactors>(face_factors(*stack));
  return Horn(std::move(stack), unit, modes, walls, std::move(faces), prepared.memory);
}

// Finds the limit without preparing a stack. The widest section decides, because it carries the
// most propagating modes for a given k. An empty list, no positive radius or a mode count below
// one gives 0, which callers can compare like any other limit.
double highest_frequency_ghz(std::span<const Section> sections, Unit unit, int modes) {
  double widest = 0.0;
  for (const Section& s : sections) widest = std::max(widest, s.radius);
  if (!(widest > 0.0) || modes < 1) return 0.0;
  return Truncation(modes, widest).k_max() * wavelength_in(unit, 1.0) / (2.0 * kPi);
}

// Finds the smallest mode count whose frequency limit reaches the one asked for, by bisection.
// This relies on the limit not falling as modes are added. kMaxModes + 1 is returned when even the
// largest count falls short, and also for a NaN frequency.
int least_modes_for(std::span<const Section> sections, Unit unit, double frequency_ghz) {
  if (!(highest_frequency_ghz(sections, unit, kMaxModes) >= frequency_ghz)) return kMaxModes + 1;
  // The loop keeps enough sufficient and too_few insufficient until they are neighbours. If the
  // limit were 16 and 5 modes the answer, it would try 8, 4, 6 and 5.
  int enough = kMaxModes, too_few = 0;
  while (enough - too_few > 1) {
    const int middle = (enough + too_few) / 2;
    (highest_frequency_ghz(sections, unit, middle) >= frequency_ghz ? enough : too_few) = middle;
  }
  return enough;
}

// Returns a copy carrying the coarser stack and leaves the argument as it was. A horn that already
// has one is returned unchanged, so repeated calls do no further work.
Horn with_error_estimate(const Horn& horn) {
  if (horn.coarse_) return horn;
  Horn estimating = horn;
  // Half the modes, rounded up: 41 gives 21, and 1 gives 1, so the coarse stack is never asked to
  // hold zero modes.
  estimating.coarse_ =
      std::make_shared<const Stack>(coarsened(*horn.stack_, (horn.modes_ + 1) / 2));
  // Face factors belong to one truncation, so the coarse solve cannot borrow those of the full
  // stack.
  if (!horn.walls_.perfect()) {
    estimating.coarse_faces_ =
        std::make_shared<const FaceFactors>(face_factors(*estimating.coarse_));
  }
  return estimating;
}

Checked<Horn> prepare(const Geometry& geometry, int modes, const Walls& walls) {
  return prepare(geometry.sections, geometry.unit, modes, walls);
}

Checked<Walls> metal_walls(std::string_view name) {
  const std::optional<double> sigma = metal_conductivity(name);
  if (!sigma) {
    std::string known;
    for (const Metal& m : kMetals) known += (known.empty() ? "" : ", ") + std::string(m.name);
    return Checked<Walls>::failure("unknown metal \"" + std::string(name) + "\" (known: " + known +
                                   ")");
  }
  // Both spellings are stored as one, so later texts name the metal the same way.
  return Walls{*sigma, std::string(name == "aluminum" ? "aluminium" : name)};
}

Checked<Walls> conducting_walls(double conductivity) {
  // The bounds themselves are accepted; NaN fails the comparisons and is refused.
  if (!(std::isfinite(conductivity) && conductivity >= 1e5 && conductivity <= 1e9)) {
    return Checked<Walls>::failure("conductivity " + text(conductivity) +
                                   " S/m outside 1e5..1e9 (a good conductor)");
  }
  // The empty name marks a conductivity given as a number, for which assumptions() writes plain
  // "metal walls".
  return Walls{conductivity, {}};
}

std::string assumptions(const Horn& horn) {
  const Walls& w = horn.walls();
  if (w.perfect()) return std::string(kAssumptions);
  // The words before the first comma describe perfect walls and are replaced; the rest is kept.
  // kAssumptions must therefore contain a comma, or substr() throws.
  const std::string_view rest = kAssumptions.substr(kAssumptions.find(','));
  const std::string what = w.metal.empty() ? "metal walls" : w.metal + " walls";
  return what + " (" + text(w.conductivity) +
         " S/m, surface impedance on the walls and the faces of the steps)" + std::string(rest);
}

// Runs the solve, then the figures, then the estimate, which needs the finished figures to compare
// with. Only a failure of the full solve fails the call; a failed coarse solve shows up in the
// error figures.
Checked<FrequencyResult> analyse(const Horn& horn, double frequency_ghz) {
  const Checked<ModalSolution> solved = solve_modes(horn, frequency_ghz);
  if (!solved) return Checked<FrequencyResult>::failure(solved.error());
  FrequencyResult r = figures(horn, *solved);
  if (horn.coarse_modes() > 0) r.truncation = estimate_truncation(horn, r);
  return r;
}

Checked<ModalSolution> solve_modes(const Horn& horn, double frequency_ghz) {
  Checked<Solution> solved = solve(horn, frequency_ghz);
  if (!solved) return Checked<ModalSolution>::failure(solved.error());
  const Eigen::VectorXcd& c = solved->response.aperture;
  // The coefficients are copied out of the Eigen vector, so the result owns its data and can be
  // kept and handed to figures() later.
  return ModalSolution{frequency_ghz, solved->response.reflected(0),
                       std::vector<std::complex<double>>(c.data(), c.data() + c.size()),
                       solved->loss};
}

// Derives all the figures from stored modal coefficients without solving again. The horn must have
// the same stack and unit as the one that gave the solution, since modes are matched by position
// and k is recomputed from the frequency.
FrequencyResult figures(const Horn& horn, const ModalSolution& solution) {
  const Stack& stack = horn.stack();
  const double k = 2.0 * kPi / wavelength_in(horn.unit(), solution.frequency_ghz);
  const double aperture_radius = stack.sections.back().radius;
  FrequencyResult r{};
  r.frequency_ghz = solution.frequency_ghz;
  r.s11 = solution.s11;
  r.return_loss_db = return_loss(r.s11);
  r.s11_phase_deg = std::arg(r.s11) * (180.0 / kPi);
  const double input_radius = stack.sections.front().radius;
  r.input_propagating = 0;
  // Counts among the modes kept in the input section, so the result cannot exceed that number.
  for (int n = 0; n < stack.counts.front(); ++n) {
    if (mode_wave(stack.truncation.modes()[static_cast<std::size_t>(n)], input_radius, k)
            .propagating) {
      ++r.input_propagating;
    }
  }
  // Evanescent modes are listed too, with their flag false: they carry coefficients, though no
  // power of their own in a lossless guide.
  for (std::size_t n = 0; n < solution.aperture.size(); ++n) {
    const Mode& mode = stack.truncation.modes()[n];
    r.aperture.push_back({mode.kind, mode.index, solution.aperture[n],
                          mode_wave(mode, aperture_radius, k).propagating});
  }
  const FarField field(stack.truncation.modes(), solution.aperture, aperture_radius, k);
  r.aperture_power = field.aperture_power();
  // probe() applies the same scaling; change both together or their boresight values can no longer
  // be compared.
  r.boresight_field = field.wavenumber() * field.boresight() / std::sqrt(4.0 * kPi);
  const PatternFigures pattern = pattern_figures(field);
  r.directivity_dbi = pattern.directivity_dbi;
  r.cross_polar_db = pattern.cross_polar_db;
  r.cross_polar_theta_deg = pattern.cross_polar_theta_deg;
  r.e_plane = pattern.e_plane;
  r.h_plane = pattern.h_plane;
  // The bound 4πA/λ² of a circular aperture of radius a equals (ka)², hence 20 log10(ka): ka = 10
  // gives 20 dBi.
  r.aperture_bound_dbi = 20.0 * std::log10(field.ka());
  r.loss = solution.loss;
  return r;
}

// Reads the roots straight from the aperture guide's modes, in mode order, without solving the
// horn. The checks made in solve() on frequency and cutoff do not apply here.
std::vector<std::complex<double>> aperture_admittance_roots(const Horn& horn,
                                                            double frequency_ghz) {
  const Stack& stack = horn.stack();
  const double k = 2.0 * kPi / wavelength_in(horn.unit(), frequency_ghz);
  std::vector<std::complex<double>> roots;
  for (int n = 0; n < stack.counts.back(); ++n) {
    roots.push_back(mode_wave(stack.truncation.modes()[static_cast<std::size_t>(n)],
                              stack.sections.back().radius, k)
                        .sqrt_y);
  }
  return roots;
}

std::vector<double> cutoff_frequencies(const Horn& horn, std::size_t section) {
  const Stack& stack = horn.stack();
  // k = 2π f / λ(1 GHz) f: the cutoff k_c = x/R at f = x / (R k(1 GHz)).
  const double k_at_1ghz = 2.0 * kPi / wavelength_in(horn.unit(), 1.0);
  std::vector<double> f;
  // The section index is not checked and must be below the number of sections. For TE11 in a 10 mm
  // radius, 1.8412 / (10 · 0.020958) is about 8.785 GHz.
  for (int n = 0; n < stack.counts[section]; ++n) {
    f.push_back(stack.truncation.modes()[static_cast<std::size_t>(n)].x /
                (stack.sections[section].radius * k_at_1ghz));
  }
  return f;
}

Checked<std::vector<CutPoint>> cuts(const Horn& horn, double frequency_ghz,
                                    std::span<const double> theta_deg) {
  // Angles are checked before the solve, so a bad one costs nothing; a single bad angle, NaN
  // included, fails the whole request.
  for (const double t : theta_deg) {
    if (!(t >= 0.0 && t <= 180.0)) {
      return Checked<std::vector<CutPoint>>::failure("angle " + text(t) +
                                                     " degrees outside 0..180");
    }
  }
  Checked<Solution> solved = solve(horn, frequency_ghz);
  if (!solved) return Checked<std::vector<CutPoint>>::failure(solved.error());
  const FarField field = far_field(horn, *solved);
  // Dividing by the complex boresight field removes its phase as well as its size, so the cuts are
  // relative in both.
  const std::complex<double> reference = field.boresight();
  std::vector<CutPoint> points;
  points.reserve(theta_deg.size());
  for (const double t : theta_deg) {
    const FarField::Fields f = field.at(t * (kPi / 180.0));
    const std::complex<double> e = f.e_plane / reference;
    const std::complex<double> h = f.h_plane / reference;
    // Half the sum and half the difference of the two plane fields are the co-polar and
    // cross-polar parts in the 45 degree plane: 0.8 and 0.6 give 0.7 and 0.1.
    points.push_back({t, e, h, 0.5 * (e + h), 0.5 * (e - h)});
  }
  return points;
}

// A lighter form of analyse() giving S11 and the boresight field, with no pattern search and no
// error estimate. A failed solve is reported by the final false and its message is dropped, so the
// flag must be read before the zero values.
Probe probe(const Horn& horn, double frequency_ghz) {
  Checked<Solution> solved = solve(horn, frequency_ghz);
  if (!solved) return {frequency_ghz, {}, {}, false};
  const FarField field = far_field(horn, *solved);
  return {frequency_ghz, solved->response.reflected(0),
          field.wavenumber() * field.boresight() / std::sqrt(4.0 * kPi), true};
}

}  // namespace welkap::modematch
