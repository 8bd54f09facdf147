// The half cross-section of a horn's metal, ready to revolve about the axis in CAD:
// the stepped inner wall of a section stack from the input to the aperture, a back
// plate around the input bore where the input guide is shorter than the wall, and
// an outer wall at the largest radius plus a wall thickness, closed into one
// polyline, with the axis apart. Written as dimensioned SVG text and as DXF text
// (dxflib).
#pragma once

#include <optional>
#include <span>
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

// The throat is drawn as the analysis assumes it: the input face mates with a
// circular waveguide of the first section's radius r_1 (the input guide) carrying
// TE11, and the first step at the end of the input guide is a wall of metal. Where
// the input guide is shorter than the wall thickness t (its default length 0
// among them), a back plate carries the bore on behind port 1, so that the input
// face lies at z_0 = ℓ_1 − t < 0 and the metal behind the first step is t thick.
// A section of length 0 (a reference plane) draws nothing and equal neighbouring
// radii draw as one, so the outline runs: (z_0, r_1), (z_1, r_1), (z_1, r_2), ...,
// (Z, r_n) along the inner wall, then (Z, R_out), (z_0, R_out), and back to the
// first vertex (not repeated); counter-clockwise with r upwards, no vertex twice,
// no three in line.
struct HalfSection {
  Unit unit = Unit::cm;
  std::vector<DrawingPoint> outline;
  double input_face = 0.0;       // z_0, min(0, ℓ_1 − t): the axis runs from (z_0, 0) to (Z, 0)
  double length = 0.0;           // Z, the axial length from port 1 to the aperture
  double input_radius = 0.0;     // r_1, the bore through the input face
  double aperture_radius = 0.0;  // the last drawn section's radius
  double outer_radius = 0.0;     // R_out, the largest radius plus the wall
};

// What the input face mates with, for the drawings and the help: "the input face
// mates with a circular waveguide of radius 0.5634 in (TE11), as the analysis
// assumes".
std::string input_face_note(const HalfSection& drawing);

// The drawing of a geometry whose sections have no fault, with a wall thickness;
// the reason when there is nothing to draw (no length) or the wall is not positive.
std::variant<HalfSection, std::string> half_section(const Geometry& geometry, double wall);
// The drawing of a generated profile, with its wall.
HalfSection half_section(const Profile& profile);

// A standalone SVG document (viewBox, no external resources): the metal filled, the
// axis dash-dotted, the axial length and the aperture radius dimensioned.
std::string half_section_svg(const HalfSection& drawing);

// A slot of a profile on its drawing: its faces along the axis (from port 1), the
// ridge-tip radius at its centre and its bottom radius, its period (from 1) and
// whether it belongs to the mode converter; a stepped slot's shelf from shelf_z to
// z1, cut to shelf_radius (0 for a plain slot).
struct SlotMark {
  int period;
  double z0, z1;
  double tip_radius, bottom_radius;
  bool converter;
  double shelf_z = 0.0;
  double shelf_radius = 0.0;
};
std::vector<SlotMark> slot_marks(const Profile& profile);

// The same document with the slots marked, for a page to point at: each slot a
// <rect class="slot converter|body" data-period="j"> over its opening (a stepped
// slot's leg and shelf a rect each), the converter's shaded and bracketed; and the input radius
// dimensioned at the throat beside the length and the aperture radius.
std::string half_section_svg(const HalfSection& drawing, std::span<const SlotMark> slots,
                             double input_radius);

// The drawing as DXF text (AutoCAD 2000), made by dxflib's writer: the outline as
// one closed polyline on layer HORN, the axis as a line on layer AXIS, $INSUNITS
// from the unit (mm 4, cm 5, in 1).
std::string half_section_dxf(const HalfSection& drawing);
// The same text written to path; the reason when the file cannot be written whole.
std::optional<std::string> write_half_section_dxf(const HalfSection& drawing,
                                                  const std::string& path);

}  // namespace welkap
