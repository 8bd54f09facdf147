/*
 * Turns the description of a horn's outside into the geometry of the exterior problem.
 * outside_fault checks the description, body_curve joins the aperture disk, the flange, the outer
 * wall and the back into one chain of corners from axis to axis, and mesh_curve cuts that chain
 * into segments. The input measures z from port 1 towards the aperture, while the curve has the
 * aperture plane at z = 0 and port 1 at minus the length. body_curve and mesh_curve make no checks
 * of their own, so outside_fault has to pass first.
 */
#include "exterior/body.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace welkap::exterior {

namespace {

std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

bool finite(double x) {
  return std::isfinite(x);
}

double horn_length(std::span<const Section> sections) {
  double z = 0.0;
  for (const Section& s : sections) z += s.length;
  return z;
}

double largest_radius(std::span<const Section> sections) {
  double r = 0.0;
  for (const Section& s : sections) r = std::max(r, s.radius);
  return r;
}

// The outer profile's radius at z (from port 1), linear between its points; at
// a step (two points at one z) the value nearer the aperture.
double profile_radius(std::span<const OuterPoint> profile, double z) {
  // A position before the first point takes that point's radius, and one past the last takes the
  // last radius, so small rounding at the ends of the horn does no harm.
  if (z <= profile.front().z) return profile.front().r;
  for (std::size_t i = 1; i < profile.size(); ++i) {
    const OuterPoint& a = profile[i - 1];
    const OuterPoint& b = profile[i];
    // Requiring b.z > a.z passes over pairs of points at one z, where the division would be by
    // zero. Between (0, 1) and (10, 3), z = 4 gives 1 + 2 · 4 / 10 = 1.8.
    if (z <= b.z && b.z > a.z) return a.r + (b.r - a.r) * (z - a.z) / (b.z - a.z);
  }
  return profile.back().r;
}

// Relative slack for the equality tests of lengths given in text.
constexpr double kSlack = 1e-9;

}  // namespace

std::optional<std::string> outside_fault(std::span<const Section> sections,
                                         const Outside& outside) {
  const double length = horn_length(sections);
  const double aperture = sections.back().radius;
  // The negated comparison refuses a NaN length as well as zero.
  if (!(length > 0.0)) return "the horn has no length: its outside has no wall";
  double outer_at_aperture = 0.0;
  if (outside.outer_profile.empty()) {
    if (!(finite(outside.wall) && outside.wall >= 0.0)) {
      return "wall " + text(outside.wall) + " is not a finite thickness >= 0";
    }
    // A wall given by thickness is a cylinder around the widest section, wherever that lies: radii
    // 1, 3, 2 and a wall of 0.1 give 3.1 at the aperture.
    outer_at_aperture = largest_radius(sections) + outside.wall;
  } else {
    const std::vector<OuterPoint>& p = outside.outer_profile;
    if (outside.wall != 0.0)
      return "give the outer wall by its thickness or by a profile, not both";
    if (p.size() < 2) return "the outer profile needs at least two points";
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (!(finite(p[i].z) && finite(p[i].r) && p[i].r > 0.0)) {
        return "outer profile point " + std::to_string(i + 1) + " (" + text(p[i].z) + ", " +
               text(p[i].r) + ") is not a finite position with a radius > 0";
      }
      // Only a step backwards is refused. Two points at the same z are allowed and form a step in
      // the wall.
      if (i > 0 && p[i].z < p[i - 1].z) {
        return "outer profile point " + std::to_string(i + 1) + " lies behind the one before";
      }
    }
    // The slack scales with the horn: at a length of 100 the ends may be off by 1e-7. body_curve
    // later puts them exactly in place.
    if (std::fabs(p.front().z) > kSlack * length ||
        std::fabs(p.back().z - length) > kSlack * length) {
      return "the outer profile must run from z = 0 to the aperture plane, z = " + text(length);
    }
    // Clear of the inner wall: the profile is linear between its points and the
    // inner radius constant along each section, so both ends of each piece and
    // each profile point within a section suffice.
    double z0 = 0.0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      const double z1 = z0 + sections[s].length;
      std::vector<double> at = {z0, z1};
      for (const OuterPoint& q : p) {
        // Strict comparisons, because both ends of the section are in the list already.
        if (q.z > z0 && q.z < z1) at.push_back(q.z);
      }
      for (const double z : at) {
        // Both sides of a step in the profile.
        for (const double r :
             {profile_radius(p, z), profile_radius(p, std::nextafter(z, -1e300))}) {
          // The slack lets the outer wall touch the inner one in spite of rounding: for a section
          // radius of 10, a profile radius down to 10 - 1e-8 passes.
          if (r < sections[s].radius * (1.0 - kSlack)) {
            return "the outer profile (radius " + text(r) + " at z = " + text(z) +
                   ") cuts into section " + std::to_string(s + 1) + " (radius " +
                   text(sections[s].radius) + ")";
          }
        }
      }
      z0 = z1;
    }
    outer_at_aperture = p.back().r;
  }
  const Flange& f = outside.flange;
  if (f.kind == FlangeKind::finite) {
    // The flange must stand out beyond the wall, or its front and back faces would have no width
    // or run inwards.
    if (!(finite(f.radius) && f.radius > outer_at_aperture)) {
      return "flange radius " + text(f.radius) + " does not reach beyond the outer wall (radius " +
             text(outer_at_aperture) + " at the aperture)";
    }
    // With a thickness below the horn's length, the back of the flange meets the outer wall before
    // port 1, and body_curve relies on finding that place.
    if (!(finite(f.thickness) && f.thickness > 0.0 && f.thickness < length)) {
      return "flange thickness " + text(f.thickness) + " is not between 0 and the horn's length " +
             text(length);
    }
  }
  (void)aperture;
  return std::nullopt;
}

// The corners run outwards across the aperture, back along the outside and in to the axis behind
// port 1. A single section of radius 2 and length 10 with a wall of 0.5 and no finite flange gives
// (0, 0), (2, 0), (2.5, 0), (2.5, -10), (0, -10).
Curve body_curve(std::span<const Section> sections, const Outside& outside) {
  Curve c{};
  c.length = horn_length(sections);
  c.aperture_radius = sections.back().radius;
  const double z_back = -c.length;
  // The outer wall from the aperture plane back to port 1, in body coordinates.
  std::vector<CurvePoint> wall;
  if (outside.outer_profile.empty()) {
    const double b = largest_radius(sections) + outside.wall;
    wall = {{b, 0.0}, {b, z_back}};
  } else {
    // The profile is given from port 1 to the aperture and the curve runs the other way, so the
    // points are taken in reverse and shifted by the length.
    for (auto q = outside.outer_profile.rbegin(); q != outside.outer_profile.rend(); ++q) {
      wall.push_back({q->r, q->z - c.length});
    }
    // outside_fault allows the profile's ends a small slack. Setting them exactly keeps the
    // aperture plane and the back flat.
    wall.front().z = 0.0;
    wall.back().z = z_back;
  }
  std::vector<CurvePoint> corners = {{0.0, 0.0}, {c.aperture_radius, 0.0}};
  const Flange& f = outside.flange;
  if (f.kind == FlangeKind::finite) {
    corners.push_back({f.radius, 0.0});
    corners.push_back({f.radius, -f.thickness});
    // The outer wall where the flange's back meets it, and on from there.
    std::size_t i = 1;
    while (i < wall.size() && wall[i].z > -f.thickness) ++i;
    const CurvePoint& a = wall[i - 1];
    const CurvePoint& b = wall[i];
    // u is the fraction of this wall piece at which the flange's back plane crosses it. A flange 1
    // thick on a wall from z = 0 to z = -10 gives u = 0.1.
    const double u = b.z == a.z ? 1.0 : (-f.thickness - a.z) / (b.z - a.z);
    corners.push_back({a.rho + u * (b.rho - a.rho), -f.thickness});
    corners.insert(corners.end(), wall.begin() + static_cast<std::ptrdiff_t>(i), wall.end());
  } else {
    corners.insert(corners.end(), wall.begin(), wall.end());
  }
  corners.push_back({0.0, z_back});
  // No piece of zero length, no corner between collinear pieces (the aperture's
  // rim stays: the disk ends there).
  std::vector<CurvePoint> kept;
  for (const CurvePoint& p : corners) {
    // Repeated corners arise in ordinary input: with zero wall on a horn whose aperture is its
    // widest section, the rim and the start of the outer wall coincide.
    if (!kept.empty() && p.rho == kept.back().rho && p.z == kept.back().z) continue;
    if (kept.size() > 2) {
      const CurvePoint& a = kept[kept.size() - 2];
      const CurvePoint& b = kept.back();
      const double cross = (b.rho - a.rho) * (p.z - b.z) - (b.z - a.z) * (p.rho - b.rho);
      const double dot = (b.rho - a.rho) * (p.rho - b.rho) + (b.z - a.z) * (p.z - b.z);
      const double scale =
          std::hypot(b.rho - a.rho, b.z - a.z) * std::hypot(p.rho - b.rho, p.z - b.z);
      // cross / scale is the sine of the turn at b, so the limit holds at any size of horn. A
      // positive dot product means the path goes on forwards; a piece that folds straight back
      // keeps its corner.
      if (std::fabs(cross) <= 1e-12 * scale && dot > 0.0) {
        kept.back() = p;
      } else {
        kept.push_back(p);
      }
    } else {
      kept.push_back(p);
    }
  }
  c.corners = std::move(kept);
  return c;
}

// Walks the curve piece by piece, makes a list of segment sizes for each and lays them end to end.
// The wavelength is in the length unit of the curve.
Mesh mesh_curve(const Curve& curve, double wavelength, double segments_per_wavelength,
                double largest_aperture_zero) {
  Mesh mesh{};
  const double h = wavelength / segments_per_wavelength;
  // The disk must also resolve the fastest aperture mode: a radius of 1 and a largest zero of 20
  // allow at most 1 / (0.8 · 20) = 0.0625.
  const double h_disk = std::min(h, curve.aperture_radius / (0.8 * largest_aperture_zero));
  const std::vector<CurvePoint>& c = curve.corners;
  const std::size_t last = c.size() - 1;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    const CurvePoint a = c[i];
    const CurvePoint b = c[i + 1];
    const double length = std::hypot(b.rho - a.rho, b.z - a.z);
    const bool disk = i == 0;
    const double size = disk ? h_disk : h;
    // Every corner of the metal is graded; the two ends on the axis are not.
    const bool graded_start = i != 0;
    const bool graded_end = i + 1 != last;
    std::vector<double> start_sizes, end_sizes;
    // Next to a corner come a quarter-size and then a half-size segment, so the mesh is finest at
    // the corner itself.
    if (graded_start) start_sizes = {0.25 * size, 0.5 * size};
    if (graded_end) end_sizes = {0.5 * size, 0.25 * size};
    double fixed = 0.0;
    for (const double s : start_sizes) fixed += s;
    for (const double s : end_sizes) fixed += s;
    std::vector<double> sizes = start_sizes;
    if (length - fixed >= 0.5 * size) {
      // The middle is divided evenly, rounding the number up so that no segment exceeds size. With
      // size 1, both ends graded and length 5, the 3.5 left over gives 4 segments of 0.875. The
      // 1e-9 keeps rounding error from adding a segment when the division comes out whole.
      const auto middle = static_cast<int>(std::ceil((length - fixed) / size - 1e-9));
      for (int k = 0; k < middle; ++k) sizes.push_back((length - fixed) / middle);
      sizes.insert(sizes.end(), end_sizes.begin(), end_sizes.end());
    } else if (fixed > 0.0) {
      sizes.insert(sizes.end(), end_sizes.begin(), end_sizes.end());
      // A piece too short for a middle keeps only its graded segments, scaled to fill it: for
      // length 1 and a graded total of 1.5, each shrinks by 2/3.
      for (double& s : sizes) s *= length / fixed;
    } else {
      sizes = {0.5 * length, 0.5 * length};
    }
    const double rho_t = (b.rho - a.rho) / length;
    const double z_t = (b.z - a.z) / length;
    const bool cylinder = a.rho == b.rho;
    const std::size_t uniform_from = start_sizes.size();
    // In the scaled case there is no middle part, so nothing is taken off the end.
    const std::size_t uniform_to =
        sizes.size() - (length - fixed >= 0.5 * size ? end_sizes.size() : 0);
    double along = 0.0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const bool uniform =
          cylinder && length - fixed >= 0.5 * size && k >= uniform_from && k < uniform_to;
      // Equal segments along one cylinder carry the number of their piece and their place in the
      // run; the others carry -1 in both. The two lists grow in step with the segments and share
      // their index.
      mesh.run.push_back(uniform ? static_cast<int>(i) : -1);
      mesh.run_index.push_back(uniform ? static_cast<int>(k - uniform_from) : -1);
      Segment s{};
      s.start = {a.rho + rho_t * along, a.z + z_t * along};
      along += sizes[k];
      // The last segment ends on the corner itself and not at the summed length, so rounding
      // leaves no gap before the next piece.
      const CurvePoint end =
          k + 1 == sizes.size() ? b : CurvePoint{a.rho + rho_t * along, a.z + z_t * along};
      s.length = std::hypot(end.rho - s.start.rho, end.z - s.start.z);
      s.rho_t = rho_t;
      s.z_t = z_t;
      s.on_aperture = disk;
      mesh.segments.push_back(s);
    }
    // The disk is the first piece, so its segments are the first ones in the mesh and this count
    // alone separates them from the metal.
    if (disk) mesh.aperture_segments = mesh.segments.size();
  }
  return mesh;
}

}  // namespace welkap::exterior
