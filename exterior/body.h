// The outside of a horn as a body of revolution: its generating curve in the
// (ρ, z) half-plane, z along the axis from the aperture plane (z = 0, the horn
// behind it, z < 0), traversed from the centre of the aperture round the rim,
// back along the outer wall and in along the back face to the axis; and the
// curve divided into segments for the moment method at one wavelength.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exterior/exterior.h"

namespace welkap::exterior {

struct CurvePoint {
  double rho, z;
};

// The curve's corners: (0, 0), (a_o, 0) (the aperture's rim), then the metal's
// corners to (0, −Z) on the back face's axis. The outward normal of the body is
// (−dz/dt, dρ/dt) along the direction of travel t.
struct Curve {
  std::vector<CurvePoint> corners;
  double aperture_radius;  // a_o
  double length;           // Z, from port 1 to the aperture plane
};

// The curve of a horn's outside, or why there is none (the outside's fields named
// as the front ends will name them). The sections are those analysed (equal
// neighbours merged), input guide first; lengths in one unit.
std::optional<std::string> outside_fault(std::span<const Section> sections, const Outside& outside);
Curve body_curve(std::span<const Section> sections, const Outside& outside);

// A straight piece of the curve.
struct Segment {
  CurvePoint start;
  double length;
  double rho_t, z_t;  // unit tangent along the direction of travel
  bool on_aperture;   // part of the aperture disk (0 <= ρ <= a_o, z = 0)
  CurvePoint at(double s) const { return {start.rho + rho_t * s, start.z + z_t * s}; }
};

// The segments in order along the curve; node i joins segments i − 1 and i, and
// the unknowns of the currents sit at the nodes 1 .. size − 1 (nodes 0 and size
// lie on the axis, where an m = 1 current needs no unknown of its own).
// Segments are at most wavelength/segments_per_wavelength long, those on the
// aperture disk also at most a_o/(0.8 x_max) (x_max the largest cutoff zero of
// the aperture modes in the exterior, so that every mode's field is followed),
// and halve twice towards every corner of the metal (where the current is
// singular). Every piece has at least two segments.
struct Mesh {
  std::vector<Segment> segments;
  std::size_t aperture_segments;  // the first ones, on the disk
  // The uniform segments of each cylinder (every one but the graded ends): its
  // index (−1 elsewhere) and their place along it, from 0.
  std::vector<int> run, run_index;
  int unknowns() const { return 2 * (static_cast<int>(segments.size()) - 1); }
};
Mesh mesh_curve(const Curve& curve, double wavelength, double segments_per_wavelength,
                double largest_aperture_zero);

}  // namespace welkap::exterior
