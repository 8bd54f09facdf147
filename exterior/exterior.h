// The open end of a horn: its outside (the rim annulus at the aperture plane,
// the outer wall, the back face, a flange) as a body of revolution, solved for
// the azimuthal order m = 1 by a moment method, and joined to the mode-matched
// inside. Electric current on the outer metal and on the aperture disk (closed
// by the equivalence principle), magnetic current M = −ẑ × E on the disk in the
// aperture guide's TE1n/TM1n modes; the combined-field integral equation (free
// of the closed body's interior resonances), piecewise-linear currents along
// the generating curve, Galerkin testing, the modal Green's function integrated
// through its logarithmic singularity. The outside's admittance seen by the
// aperture modes terminates the inside's recursion: S11 with the aperture's
// reflection, the aperture's modal amplitudes both ways, and the far field of
// both currents over the whole sphere (0..180°) with the figures of the
// aperture model, the directivity from the radiated power. An infinite flange
// is the half-space by image theory instead (no moment method). Double
// precision; lengths in the horn's unit.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "modematch/modematch.h"

namespace welkap::exterior {

using modematch::Checked;

enum class FlangeKind : std::uint8_t { none, finite, infinite };

// A flat flange in the aperture plane: a plate from the aperture's rim out to
// radius R, `thickness` deep behind the plane (finite), or the whole plane.
struct Flange {
  FlangeKind kind = FlangeKind::none;
  double radius = 0.0;     // finite: larger than the outer wall at the aperture
  double thickness = 0.0;  // finite: > 0 and shorter than the horn
};

// A point of a given outer wall: z along the axis from port 1 (0) to the
// aperture plane (the horn's length), r from the axis.
struct OuterPoint {
  double z, r;
};

// The metal outside the horn. The outer wall is a cylinder at the largest
// section radius plus `wall` (the drawing's outer wall; wall = 0 with a
// straight guide is the thin-walled open tube), or the given profile: from
// z = 0 to the aperture plane in order (z not decreasing), clear of the inner
// wall everywhere, its last radius at least the aperture's. The back face
// closes the body at z = 0 across the input guide (the feed is not modelled).
struct Outside {
  double wall = 0.0;
  std::vector<OuterPoint> outer_profile;  // empty: the cylinder
  Flange flange;
};

// Segments along the generating curve per wavelength at the frequency analysed
// (each halved twice towards every corner), from the convergence study of
// docs/exterior-convergence.md. The aperture guide's modes: those with cutoff
// below k + kExtraCutoff/a_o (the propagating ones and the first evanescent
// ones) in the moment method; those below kHalfSpaceFactor·k + kHalfSpaceCutoff/a_o
// terminated by the admittance of a half-space (image theory: for a mode
// whose field stays within a fraction of a wavelength of the aperture, the
// rim is a flange), radiating over a plane; the rest, far below cutoff,
// terminated by their own wave admittance (matched, as the aperture model
// takes them all).
inline constexpr double kDefaultSegmentsPerWavelength = 6.0;
inline constexpr double kExtraCutoff = 12.0;
inline constexpr double kHalfSpaceFactor = 2.0;
inline constexpr double kHalfSpaceCutoff = 40.0;
inline constexpr double kMinSegmentsPerWavelength = 4.0;
inline constexpr double kMaxSegmentsPerWavelength = 200.0;

struct Curve;

struct Discretisation {
  double segments_per_wavelength = kDefaultSegmentsPerWavelength;
  int aperture_modes = 0;    // in the moment method; 0: the rule above
  int half_space_modes = 0;  // with those, up to this count; 0: the rule above
  double combination = 0.5;  // α of the CFIE, α·EFIE + (1 − α)·η·MFIE, in (0, 1]
};

// A horn with its outside, checked, ready for analysis at any frequency. Cheap
// to copy; may be analysed from many threads.
class Body {
 public:
  const modematch::Horn& horn() const { return horn_; }
  const Outside& outside() const { return outside_; }
  const Discretisation& discretisation() const { return discretisation_; }
  const Curve& curve() const { return *curve_; }  // the generating curve (body.h)

 private:
  friend Checked<Body> prepare(const modematch::Horn& horn, const Outside& outside,
                               const Discretisation& discretisation);
  Body(modematch::Horn horn, Outside outside, Discretisation d, std::shared_ptr<const Curve> c)
      : horn_(std::move(horn)),
        outside_(std::move(outside)),
        discretisation_(d),
        curve_(std::move(c)) {}
  modematch::Horn horn_;
  Outside outside_;
  Discretisation discretisation_;
  std::shared_ptr<const Curve> curve_;
};

// Fails, naming the field, on a wall that is negative or not finite, an outer
// profile out of order or into the inner wall, a flange that does not reach
// beyond the outer wall or is not thinner than the horn, or a discretisation
// out of range.
Checked<Body> prepare(const modematch::Horn& horn, const Outside& outside,
                      const Discretisation& discretisation = {});

// What the result was computed with, for its convergence statement.
struct Discretised {
  int segments = 0;          // along the generating curve (0 for an infinite flange)
  int unknowns = 0;          // of the electric current
  int exterior_modes = 0;    // aperture modes in the moment method
  int half_space_modes = 0;  // those and the ones after them terminated by the half-space
  int aperture_modes = 0;    // of the aperture guide in the interior
  double segments_per_wavelength = 0.0;
};

// One frequency. `row` holds what the aperture model's analysis reports, now
// from the body model: S11 with the aperture's reflection, the forward aperture
// amplitudes, the aperture power (net, into the outside), the boresight field,
// the directivity from the radiated power and the cross-polar and beam figures
// of the far field of both currents (0..90°, as the aperture model's).
struct FrequencyResult {
  modematch::FrequencyResult row;
  std::vector<std::complex<double>> backward;  // c⁻ at the aperture plane, per aperture mode
  // TE11 to TE11 at the aperture plane when the aperture guide alone meets the
  // outside (the outside's own reflection, without the horn's interior).
  std::complex<double> aperture_reflection;
  double radiated_power;   // the far field integrated over the sphere (incident 1/2)
  double reflected_power;  // into the input guide's propagating modes
  // (radiated − (incident − reflected)) / incident: the power balance, a
  // measure of the moment method's convergence (the inside is lossless).
  double power_balance;
  double back_lobe_db;  // the largest |F| over 150..180°, both planes, against boresight
  double back_lobe_theta_deg;
  Discretised discretised;
};

// Fails as the aperture model's analysis does (a frequency that is not finite
// and positive, an input guide below cutoff, no propagating aperture mode).
Checked<FrequencyResult> analyse(const Body& body, double frequency_ghz);

// The far field at given angles (0..180°), relative to the co-polar boresight
// value: the E- and H-plane cuts and Ludwig 3 in the 45° plane, as the aperture
// model's cuts.
Checked<std::vector<modematch::CutPoint>> cuts(const Body& body, double frequency_ghz,
                                               std::span<const double> theta_deg);

// Every frequency on threads (0: every core), in the order given.
std::vector<Checked<FrequencyResult>> sweep(const Body& body, std::span<const double> frequency_ghz,
                                            int threads = 0);

// What every output of the body model states that it assumes.
inline constexpr std::string_view kAssumptions =
    "perfectly conducting walls inside and out, the outside a body of revolution (rim, outer "
    "wall, back face closed across the input guide, flange) solved by a moment method with the "
    "aperture's reflection included, far field of the currents on the outside and the aperture";

}  // namespace welkap::exterior
