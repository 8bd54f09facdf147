// The half cross-section of a horn's metal, ready to revolve about the axis in CAD:
// the stepped inner wall of a section stack from the input to the aperture and an
// outer wall at the largest radius plus a wall thickness, closed into one polyline,
// with the axis apart. Written as dimensioned SVG text and as a DXF file (dxflib).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geometry/sections.h"
#include "horn/figures.h"
#include "profile/profile.h"

namespace welkap {

struct DrawingPoint {
  double z;  // along the axis from port 1 (the start of the first section)
  double r;  // from the axis
};

// A section of length 0 (a reference plane) draws nothing and equal neighbouring
// radii draw as one, so the outline runs: (0, r_1), (z_1, r_1), (z_1, r_2), ...,
// (Z, r_n) along the inner wall, then (Z, R_out), (0, R_out), and back to the first
// vertex (not repeated); counter-clockwise with r upwards, no vertex twice, no three
// in line.
struct HalfSection {
  Unit unit = Unit::cm;
  std::vector<DrawingPoint> outline;
  double length = 0.0;           // Z, the axial length; the axis runs from (0, 0) to (Z, 0)
  double aperture_radius = 0.0;  // the last drawn section's radius
  double outer_radius = 0.0;     // R_out, the largest radius plus the wall
};

// The drawing of a geometry whose sections have no fault, with a wall thickness;
// the reason when there is nothing to draw (no length) or the wall is not positive.
std::variant<HalfSection, std::string> half_section(const Geometry& geometry, double wall);
// The drawing of a generated profile, with its wall.
HalfSection half_section(const Profile& profile);

// A standalone SVG document (viewBox, no external resources): the metal filled, the
// axis dash-dotted, the axial length and the aperture radius dimensioned.
std::string half_section_svg(const HalfSection& drawing);

// Writes the drawing as DXF (AutoCAD 2000) to path: the outline as one closed
// polyline on layer HORN, the axis as a line on layer AXIS, $INSUNITS from the unit
// (mm 4, cm 5, in 1). The reason when the file cannot be written.
std::optional<std::string> write_half_section_dxf(const HalfSection& drawing,
                                                  const std::string& path);

}  // namespace welkap
