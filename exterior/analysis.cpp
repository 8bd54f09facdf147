/*
 * Analyses a horn together with its outside, frequency by frequency, by closing the modes of the
 * aperture guide with the admittance of the space around the body. prepare checks the
 * frequency-independent input and builds the curve of the body once. solve then does the whole
 * field problem at one frequency and returns a Solved, from which analyse reads the figures and
 * cuts reads normalised patterns. sweep runs analyse in parallel and keeps one row per frequency.
 * Faulty input and guides below cutoff come back as a failed Checked with a message.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "exterior/body.h"
#include "exterior/exterior.h"
#include "exterior/far_field.h"
#include "exterior/moment.h"
#include "modematch/radiation.h"
#include "modematch/scattering.h"
#include "modematch/stack.h"
#include "numeric/parallel.h"

namespace welkap::exterior {

namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;
using modematch::Mode;

std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Everything the figures are read from, at one frequency.
struct Solved {
  double wavenumber = 0.0;
  std::vector<modematch::SectionWaves> waves;
  modematch::Response response;
  Eigen::MatrixXcd admittance;  // the exterior's Y over its modes
  // D is the diagonal of the aperture guide's sqrt_y. A mode whose admittance equals that of the
  // guide gets the value 1 here, which means no reflection.
  Eigen::MatrixXcd normalised;  // D⁻¹ Y D⁻¹
  // In the same mode order as the rows of the admittance, so that the product of the two gives the
  // modal currents.
  Eigen::VectorXcd voltages;    // V of the exterior's modes
  // Filled as one of the last steps of solve, since it needs the voltages. It holds a value
  // whenever solve succeeds.
  std::optional<BodyField> field;
  Discretised discretised;
};

// The steps depend on one another: the mode counts fix the size of the exterior's admittance, the
// admittance closes the horn, the closed horn gives the aperture voltages, and these give the
// currents and the far field.
Checked<Solved> solve(const Body& body, double frequency_ghz) {
  if (!(std::isfinite(frequency_ghz) && frequency_ghz > 0.0)) {
    return Checked<Solved>::failure("frequency " + text(frequency_ghz) +
                                    " GHz is not a positive finite number");
  }
  const modematch::Horn& horn = body.horn();
  const modematch::Stack& stack = horn.stack();
  const double wavelength = wavelength_in(horn.unit(), frequency_ghz);
  const double k = 2.0 * kPi / wavelength;
  const std::span<const Mode> all = stack.truncation.modes();
  const double input_radius = stack.sections.front().radius;
  if (k * input_radius <= all.front().x) {
    // A mode propagates when k times the radius exceeds its x, and k is proportional to frequency.
    // If k · radius is 0.8 of x at 8 GHz, the cutoff is 8 / 0.8 = 10 GHz.
    const double cutoff = frequency_ghz * all.front().x / (k * input_radius);
    return Checked<Solved>::failure("at " + text(frequency_ghz) + " GHz the input guide (radius " +
                                    text(input_radius) + " " + std::string(unit_name(horn.unit())) +
                                    ") is below the TE11 cutoff, " + text(cutoff) + " GHz");
  }
  Solved s;
  s.wavenumber = k;
  s.waves = modematch::section_waves(stack, k);
  const modematch::SectionWaves& last = s.waves.back();
  if (last.propagating == 0) {
    return Checked<Solved>::failure("at " + text(frequency_ghz) +
                                    " GHz no mode propagates in the aperture guide");
  }
  const double a = stack.sections.back().radius;
  const int in_aperture = stack.counts.back();
  const Discretisation& d = body.discretisation();
  // Counts the aperture guide's modes with x below a limit. The count is used as the length of a
  // leading part of the list, which holds because the list is in order of x.
  const auto below = [&](double limit) {
    return static_cast<int>(std::count_if(all.begin(), all.begin() + in_aperture,
                                          [&](const Mode& m) { return m.x < limit; }));
  };
  // The moment method's modes and, after them, those terminated by the
  // half-space's admittance; the rest are matched.
  int count = d.aperture_modes > 0 ? d.aperture_modes : below(k * a + kExtraCutoff);
  // A requested number is raised to take in each propagating mode and capped at what the aperture
  // guide has: a request for 2 when 5 propagate gives 5.
  count = std::clamp(std::max(count, last.propagating), 1, in_aperture);
  // Zero in the discretisation asks for a count chosen from the electrical size of the aperture,
  // as for the moment method's modes above.
  int total = d.half_space_modes > 0 ? d.half_space_modes
                                     : below(kHalfSpaceFactor * k * a + kHalfSpaceCutoff);
  // total starts from count, so the second group of modes may be empty but never negative: with
  // count 12 and a request for 8, total is 12.
  total = std::clamp(total, count, in_aperture);
  const bool infinite = body.outside().flange.kind == FlangeKind::infinite;
  // With an infinite flange the half-space admittance serves all the modes and the moment method
  // has none. count is cleared only after total has been clamped against it, so total still covers
  // the propagating modes.
  if (infinite) count = 0;
  const std::span<const Mode> modes = all.first(static_cast<std::size_t>(total));

  Mesh mesh;
  Eigen::MatrixXcd currents;
  // The half-space admittance is filled in for all the modes first. For a finite body the moment
  // method's block then replaces the top left corner, and the coupling between the two groups
  // keeps its half-space values.
  s.admittance = flanged_admittance(modes, a, k);
  if (!infinite) {
    const std::span<const Mode> near = modes.first(static_cast<std::size_t>(count));
    // The last of these modes has the largest x and so varies fastest across the aperture;
    // mesh_curve sizes the segments of the disk by it.
    mesh = mesh_curve(body.curve(), wavelength, d.segments_per_wavelength, near.back().x);
    ExteriorSolution e = solve_exterior(mesh, near, a, k, d.combination);
    // The outside is reciprocal, its admittance symmetric; the moment method's
    // is to within its discretisation (the recursion takes it symmetric).
    s.admittance.topLeftCorner(count, count) = 0.5 * (e.admittance + e.admittance.transpose());
    currents = std::move(e.currents);
  }
  const Eigen::VectorXcd root = last.sqrt_y.head(total);
  s.normalised = root.cwiseInverse().asDiagonal() * s.admittance * root.cwiseInverse().asDiagonal();
  // The modes beyond total keep the identity, a normalised admittance of 1, and so are matched: (1
  // - 1) / (1 + 1) = 0.
  Eigen::MatrixXcd load = Eigen::MatrixXcd::Identity(in_aperture, in_aperture);
  load.topLeftCorner(total, total) = s.normalised;
#if defined(__wasm__)
  static modematch::Workspace workspace;
#else
  // Each thread keeps its own workspace from one call to the next, so the parallel rows of a sweep
  // do not write into one another's storage.
  thread_local modematch::Workspace workspace;
#endif
  s.response = modematch::te11_response(stack, s.waves, load, workspace);
  // The voltage of a mode is the sum of its forward and backward waves. Dividing by sqrt_y takes
  // it from power-normalised waves back to the scale of the exterior's admittance.
  s.voltages = (s.response.aperture.head(total) + s.response.aperture_backward.head(total))
                   .cwiseQuotient(root);
  // Each column of currents belongs to one aperture mode, so the actual current is their sum
  // weighted by the voltages just found.
  const Eigen::VectorXcd current =
      infinite ? Eigen::VectorXcd() : Eigen::VectorXcd(currents * s.voltages.head(count));
  const std::span<const Complex> v(s.voltages.data(), static_cast<std::size_t>(total));
  // Modes and voltages are split at count, as the admittance was. With an infinite flange the
  // first group, the mesh and the current are empty, and the second group holds all the voltages.
  s.field.emplace(mesh, current,
                  ApertureVoltages{modes.first(static_cast<std::size_t>(count)),
                                   v.first(static_cast<std::size_t>(count))},
                  ApertureVoltages{modes.subspan(static_cast<std::size_t>(count)),
                                   v.subspan(static_cast<std::size_t>(count))},
                  a, k);
  s.discretised = {static_cast<int>(mesh.segments.size()),
                   infinite ? 0 : mesh.unknowns(),
                   count,
                   total,
                   in_aperture,
                   infinite ? 0.0 : d.segments_per_wavelength};
  return s;
}

}  // namespace

Checked<Body> prepare(const modematch::Horn& horn, const Outside& outside,
                      const Discretisation& discretisation) {
  const std::span<const Section> sections = horn.sections();
  // body_curve takes its input as valid and indexes into it, so the outside must pass this test
  // before the curve is built at the end.
  if (const std::optional<std::string> fault = outside_fault(sections, outside)) {
    return Checked<Body>::failure(*fault);
  }
  const Discretisation& d = discretisation;
  // Stating the accepted range and negating it also refuses a NaN, which fails both comparisons.
  if (!(d.segments_per_wavelength >= kMinSegmentsPerWavelength &&
        d.segments_per_wavelength <= kMaxSegmentsPerWavelength)) {
    return Checked<Body>::failure("segments per wavelength " + text(d.segments_per_wavelength) +
                                  " outside " + text(kMinSegmentsPerWavelength) + ".." +
                                  text(kMaxSegmentsPerWavelength));
  }
  const int in_aperture = horn.mode_counts().back();
  // Zero passes because it asks solve to choose the number; the upper limit is the number of modes
  // the aperture guide carries.
  if (d.aperture_modes < 0 || d.aperture_modes > in_aperture) {
    return Checked<Body>::failure("exterior aperture modes " + std::to_string(d.aperture_modes) +
                                  " outside 0.." + std::to_string(in_aperture) +
                                  " (the aperture guide's modes)");
  }
  if (d.half_space_modes < 0 || d.half_space_modes > in_aperture) {
    return Checked<Body>::failure("half-space aperture modes " +
                                  std::to_string(d.half_space_modes) + " outside 0.." +
                                  std::to_string(in_aperture) + " (the aperture guide's modes)");
  }
  // Zero is excluded and one is allowed.
  if (!(d.combination > 0.0 && d.combination <= 1.0)) {
    return Checked<Body>::failure("field combination " + text(d.combination) + " outside (0, 1]");
  }
  // The curve does not depend on frequency, so it is built once here and held through a shared
  // pointer to const data.
  return Body(horn, outside, discretisation,
              std::make_shared<const Curve>(body_curve(sections, outside)));
}

// Everything is read from a single solve. The incident TE11 wave has unit amplitude and carries a
// power of 1/2, the scale of all the powers below.
Checked<FrequencyResult> analyse(const Body& body, double frequency_ghz) {
  Checked<Solved> solved = solve(body, frequency_ghz);
  if (!solved) return Checked<FrequencyResult>::failure(solved.error());
  const Solved& s = *solved;
  const modematch::Stack& stack = body.horn().stack();
  const BodyField& field = *s.field;

  FrequencyResult out{};
  modematch::FrequencyResult& r = out.row;
  r.frequency_ghz = frequency_ghz;
  r.s11 = s.response.reflected(0);
  // The sign makes the loss positive for a reflection below one: |S11| = 0.1 gives 20 dB.
  r.return_loss_db = -20.0 * std::log10(std::abs(r.s11));
  r.s11_phase_deg = std::arg(r.s11) * (180.0 / kPi);
  r.input_propagating = s.waves.front().propagating;
  const modematch::SectionWaves& last = s.waves.back();
  for (Eigen::Index n = 0; n < s.response.aperture.size(); ++n) {
    const Mode& mode = stack.truncation.modes()[static_cast<std::size_t>(n)];
    r.aperture.push_back({mode.kind, mode.index, s.response.aperture(n), n < last.propagating});
    out.backward.push_back(s.response.aperture_backward(n));
  }
  // Power into the outside, ½ Re Σ V I* with I = Y V (the modes beyond the
  // half-space's are evanescent and matched: they carry none).
  const Eigen::VectorXcd current = s.admittance * s.voltages;
  // Eigen's dot conjugates its left operand, so this sums V* I. Its real part equals that of V I*.
  r.aperture_power = 0.5 * s.voltages.dot(current).real();
  out.radiated_power = field.radiated_power();
  out.reflected_power = 0.0;
  // Only propagating modes carry power back along the input guide, so the sum stops there.
  for (int n = 0; n < r.input_propagating; ++n) {
    out.reflected_power += 0.5 * std::norm(s.response.reflected(n));
  }
  // The gap between radiated and accepted power as a fraction of the incident 1/2. With 0.1
  // reflected, 0.4 should leave the horn; a radiated 0.399 gives (0.399 - 0.4) / 0.5 = -0.002.
  out.power_balance = (out.radiated_power - (0.5 - out.reflected_power)) / 0.5;
  const Complex j(0.0, 1.0);
  r.boresight_field = -j * std::sqrt(4.0 * kPi) * field.boresight();
  const modematch::PatternFigures figures = modematch::pattern_figures(
      modematch::FieldCuts{[&](double t) { return field.at(t); }, field.boresight(),
                           s.wavenumber * field.reach(), s.wavenumber, field.directivity()});
  r.directivity_dbi = figures.directivity_dbi;
  r.cross_polar_db = figures.cross_polar_db;
  r.cross_polar_theta_deg = figures.cross_polar_theta_deg;
  r.e_plane = figures.e_plane;
  r.h_plane = figures.h_plane;

  // The outside's own reflection of TE11 at the aperture plane.
  const Eigen::Index count = s.normalised.rows();
  const Eigen::MatrixXcd i_plus = Eigen::MatrixXcd::Identity(count, count) + s.normalised;
  const Eigen::MatrixXcd i_minus = Eigen::MatrixXcd::Identity(count, count) - s.normalised;
  // Solves (I + Y) Γ = I - Y and takes the entry from TE11 to TE11. For a single mode, a
  // normalised admittance of 3 would give (1 - 3) / (1 + 3) = -0.5.
  out.aperture_reflection = i_plus.partialPivLu().solve(i_minus)(0, 0);

  // The back lobe, 150..180° in both planes.
  const double reference = std::abs(field.boresight());
  // -400 dB stands for a field of exactly zero, whose logarithm would not be finite.
  out.back_lobe_db = -400.0;
  // 120 steps of 0.25° from 150° end exactly at 180°. The strict comparison below keeps the
  // smallest angle when levels are equal.
  for (int i = 0; i <= 120; ++i) {
    const double theta_deg = 150.0 + 0.25 * i;
    const modematch::FarField::Fields f = field.at(theta_deg * kPi / 180.0);
    const double m = std::max(std::abs(f.e_plane), std::abs(f.h_plane));
    const double level = m > 0.0 ? 20.0 * std::log10(m / reference) : -400.0;
    if (level > out.back_lobe_db) {
      out.back_lobe_db = level;
      out.back_lobe_theta_deg = theta_deg;
    }
  }
  out.discretised = s.discretised;
  return out;
}

// The angles are checked before the solve, so a bad one costs no field computation. The points
// come back in the order of the given angles.
Checked<std::vector<modematch::CutPoint>> cuts(const Body& body, double frequency_ghz,
                                               std::span<const double> theta_deg) {
  for (const double t : theta_deg) {
    if (!(t >= 0.0 && t <= 180.0)) {
      return Checked<std::vector<modematch::CutPoint>>::failure("angle " + text(t) +
                                                                " degrees outside 0..180");
    }
  }
  Checked<Solved> solved = solve(body, frequency_ghz);
  if (!solved) return Checked<std::vector<modematch::CutPoint>>::failure(solved.error());
  const BodyField& field = *solved->field;
  const Complex reference = field.boresight();
  std::vector<modematch::CutPoint> points;
  for (const double t : theta_deg) {
    const modematch::FarField::Fields f = field.at(t * (kPi / 180.0));
    const Complex e = f.e_plane / reference;
    const Complex h = f.h_plane / reference;
    // The last two values are half the sum and half the difference of the two planes: e = 1 and h
    // = 0.8 give 0.9 and 0.1.
    points.push_back({t, e, h, 0.5 * (e + h), 0.5 * (e - h)});
  }
  return points;
}

std::vector<Checked<FrequencyResult>> sweep(const Body& body, std::span<const double> frequency_ghz,
                                            int threads) {
  // Each row starts as a failure and is overwritten by the task with its index. Tasks therefore
  // share no element, and the rows keep the order of the frequencies whichever finishes first.
  std::vector<Checked<FrequencyResult>> rows(frequency_ghz.size(),
                                             Checked<FrequencyResult>::failure("not analysed"));
  parallel_for(frequency_ghz.size(), threads,
               [&](std::size_t i) { rows[i] = analyse(body, frequency_ghz[i]); });
  return rows;
}

}  // namespace welkap::exterior
