#include "profile/drawing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace welkap {

namespace {

// SVG user units at 3 decimals: 12.3456 -> "12.346".
void append_coordinate(std::string& out, double value) {
  // to_chars ignores the locale, so the decimal separator is a point, as SVG needs. Points of a
  // drawing are scaled to hundreds of units before they arrive, well within 32 characters.
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 3).ptr;
  out.append(text.data(), end);
}

// A dimension's value to five significant digits: 18.43786 -> "18.438".
std::string dimension_text(double value) {
  // The general form drops trailing zeros and turns to an exponent for large values: 2.0 gives
  // "2", 123456 gives "1.2346e+05".
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 5)
          .ptr;
  return std::string(text.data(), end);
}

// Drawing units to SVG user units (y downwards), and the page around the drawing.
struct Page {
  static constexpr double kDrawingSize = 760.0;  // the longer of length and height
  static constexpr double kLeft = 30.0, kRight = 190.0, kTop = 30.0, kBottom = 130.0;
  double scale, height_drawn, input_face;

  double x(double z) const { return kLeft + (z - input_face) * scale; }
  double y(double r) const { return kTop + (height_drawn - r) * scale; }
};

// The characters of a line of the note under the drawing.
constexpr std::size_t kNoteLine = 40;

// text broken at blanks into lines of at most width characters (a longer word
// on a line of its own).
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t blank = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, blank - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = blank + 1;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void append_point(std::string& out, double x, double y) {
  append_coordinate(out, x);
  out += ',';
  append_coordinate(out, y);
}

// style is pasted into the tag as it stands, so it must be complete attributes, quotes included.
void append_line(std::string& out, double x1, double y1, double x2, double y2,
                 std::string_view style) {
  out += "<line x1=\"";
  append_coordinate(out, x1);
  out += "\" y1=\"";
  append_coordinate(out, y1);
  out += "\" x2=\"";
  append_coordinate(out, x2);
  out += "\" y2=\"";
  append_coordinate(out, y2);
  out += "\" ";
  out += style;
  out += "/>\n";
}

// A filled arrowhead with its tip at (x, y) pointing along (dx, dy), a unit vector.
void append_arrow(std::string& out, double x, double y, double dx, double dy) {
  // The two base corners lie 9 back from the tip and 3 to either side: a tip at (100, 50) pointing
  // along (1, 0) has them at (91, 53) and (91, 47). With y downwards, (0, -1) points up the page.
  constexpr double kLength = 9.0, kHalfWidth = 3.0;
  out += "<polygon points=\"";
  append_point(out, x, y);
  out += ' ';
  append_point(out, x - kLength * dx - kHalfWidth * dy, y - kLength * dy + kHalfWidth * dx);
  out += ' ';
  append_point(out, x - kLength * dx + kHalfWidth * dy, y - kLength * dy - kHalfWidth * dx);
  out += "\" fill=\"#000\"/>\n";
}

// Text whose (x, y) is the point it is attached at: with the anchor, the side
// that stays put, and with the baseline ("hanging" for text under what it
// labels, "central" beside it, the alphabetic default above it) the edge that
// does; so text drawn larger, as a small view of the drawing needs, grows away
// from what it labels.
void append_text(std::string& out, double x, double y, std::string_view anchor,
                 std::string_view text, std::string_view baseline = {}) {
  out += "<text x=\"";
  append_coordinate(out, x);
  out += "\" y=\"";
  append_coordinate(out, y);
  out += "\" text-anchor=\"";
  out += anchor;
  if (!baseline.empty()) {
    out += "\" dominant-baseline=\"";
    out += baseline;
  }
  out += "\">";
  out += text;
  out += "</text>\n";
}

}  // namespace

std::variant<HalfSection, std::string> half_section(const Geometry& geometry, double wall) {
  if (!(std::isfinite(wall) && wall > 0.0)) return std::string("the wall must be thicker than 0");
  const std::string nothing = "nothing to draw: every section has length 0";
  if (geometry.sections.empty()) return nothing;
  HalfSection drawing;
  drawing.unit = geometry.unit;
  drawing.outline.reserve(2 * geometry.sections.size() + 2);
  // The bore through the input face: the input guide, with the back plate behind
  // port 1 where the guide is shorter than the wall.
  const Section& input = geometry.sections.front();
  drawing.input_face = std::min(0.0, input.length - wall);
  drawing.input_radius = input.radius;
  drawing.outline.push_back({drawing.input_face, input.radius});
  drawing.outline.push_back({input.length, input.radius});
  double z = input.length;
  double largest = input.radius;
  for (std::size_t k = 1; k < geometry.sections.size(); ++k) {
    const Section& section = geometry.sections[k];
    if (section.length == 0.0) continue;
    if (drawing.outline.back().r != section.radius) {
      drawing.outline.push_back({z, section.radius});  // the step's outer corner
      drawing.outline.push_back({z + section.length, section.radius});
    } else {
      drawing.outline.back().z = z + section.length;  // the same radius goes on
    }
    z += section.length;
    largest = std::max(largest, section.radius);
  }
  if (!(z > 0.0)) return nothing;
  drawing.length = z;
  drawing.aperture_radius = drawing.outline.back().r;
  drawing.outer_radius = largest + wall;
  drawing.outline.push_back({z, drawing.outer_radius});
  drawing.outline.push_back({drawing.input_face, drawing.outer_radius});
  return drawing;
}

std::string input_face_note(const HalfSection& drawing) {
  return "the input face mates with a circular waveguide of radius " +
         dimension_text(drawing.input_radius) + " " + std::string(unit_name(drawing.unit)) +
         " (TE11), as the analysis assumes";
}

// Needs a profile that generate_profile completed: that sets settings.wall to a positive value and
// gives sections with length. Otherwise the dereference has no value to read, or std::get throws.
HalfSection half_section(const Profile& profile) {
  return std::get<HalfSection>(half_section(profile.geometry, *profile.settings.wall));
}

std::vector<SlotMark> slot_marks(const Profile& profile) {
  std::vector<SlotMark> marks;
  marks.reserve(profile.periods.size());
  const double throat = profile.settings.input_length;
  for (const ProfilePeriod& p : profile.periods) {
    const double z0 = throat + p.z, z1 = z0 + p.slot_width;
    const bool stepped = p.step_width > 0.0;
    marks.push_back({p.period, z0, z1, p.slot_radius - p.slot_depth, p.slot_radius,
                     p.role == PeriodRole::converter, stepped ? z1 - p.step_width : 0.0,
                     stepped ? p.step_radius : 0.0});
  }
  return marks;
}

namespace {

// The document; with slots and an input radius, their marks too.
std::string svg_document(const HalfSection& drawing, std::span<const SlotMark> slots,
                         std::optional<double> input_radius) {
  const double overall = drawing.length - drawing.input_face;  // from the input face
  const double extent = std::max(overall, drawing.outer_radius);
  const Page page{Page::kDrawingSize / extent, drawing.outer_radius, drawing.input_face};
  const double width = Page::kLeft + overall * page.scale + Page::kRight;
  const double height = Page::kTop + drawing.outer_radius * page.scale + Page::kBottom;
  const std::string unit(unit_name(drawing.unit));

  std::string out;
  out.reserve(1200 + 24 * drawing.outline.size() + 160 * slots.size());
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  append_coordinate(out, width);
  out += ' ';
  append_coordinate(out, height);
  out += "\" width=\"";
  append_coordinate(out, width);
  out += "\" height=\"";
  append_coordinate(out, height);
  out +=
      "\" font-family=\"sans-serif\" font-size=\"14\">\n"
      "<title>Horn half cross-section (" +
      unit + "), ready to revolve about the axis</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

  // The metal.
  out += "<polygon points=\"";
  for (std::size_t i = 0; i < drawing.outline.size(); ++i) {
    if (i > 0) out += ' ';
    append_point(out, page.x(drawing.outline[i].z), page.y(drawing.outline[i].r));
  }
  out += "\" fill=\"#a9a9a9\" stroke=\"#000\" stroke-width=\"0.8\" stroke-linejoin=\"miter\"/>\n";

  // The axis, a little beyond both ends.
  const double axis_y = page.y(0.0);
  const double x0 = page.x(drawing.input_face);
  const double x1 = page.x(drawing.length);
  append_line(out, x0 - 12.0, axis_y, x1 + 60.0, axis_y,
              "stroke=\"#000\" stroke-width=\"0.8\" stroke-dasharray=\"14 3 3 3\"");

  const std::string_view thin = "stroke=\"#000\" stroke-width=\"0.8\"";
  // The axial length from the input face, under the axis.
  const double length_y = axis_y + 40.0;
  append_line(out, x0, axis_y + 4.0, x0, length_y + 6.0, thin);
  append_line(out, x1, axis_y + 4.0, x1, length_y + 6.0, thin);
  append_line(out, x0, length_y, x1, length_y, thin);
  append_arrow(out, x0, length_y, -1.0, 0.0);
  append_arrow(out, x1, length_y, 1.0, 0.0);
  append_text(out, 0.5 * (x0 + x1), length_y + 12.0, "middle",
              "length " + dimension_text(overall) + " " + unit, "hanging");
  // What the input face mates with, under the length, in lines short enough for a
  // phone at the page's least text size; placed in em from the length's top, so
  // that they stay clear of it and of each other however large the text is drawn.
  std::string note = input_face_note(drawing);
  note[0] = 'T';
  double line_em = 1.5;
  for (const std::string& line : wrapped(note, kNoteLine)) {
    out += "<text x=\"";
    append_coordinate(out, x0);
    out += "\" y=\"";
    append_coordinate(out, length_y + 12.0);
    out += "\" dy=\"";
    append_coordinate(out, line_em);
    out += "em\" text-anchor=\"start\" dominant-baseline=\"hanging\">" + line + "</text>\n";
    line_em += 1.25;
  }

  // The aperture radius, right of the aperture plane.
  const double radius_x = x1 + 40.0;
  const double aperture_y = page.y(drawing.aperture_radius);
  append_line(out, x1 + 4.0, aperture_y, radius_x + 6.0, aperture_y, thin);
  append_line(out, radius_x, axis_y, radius_x, aperture_y, thin);
  append_arrow(out, radius_x, aperture_y, 0.0, -1.0);
  append_arrow(out, radius_x, axis_y, 0.0, 1.0);
  append_text(out, radius_x + 8.0, 0.5 * (axis_y + aperture_y), "start",
              "radius " + dimension_text(drawing.aperture_radius) + " " + unit, "central");

  // The slots' openings (air, so over nothing drawn), the converter's shaded and
  // bracketed above the outer wall.
  double converter_x0 = 0.0, converter_x1 = 0.0;
  int converter_slots = 0;
  const auto append_slot_rect = [&](const SlotMark& slot, double z0, double z1, double bottom) {
    out += "<rect class=\"slot ";
    out += slot.converter ? "converter" : "body";
    out += "\" data-period=\"" + std::to_string(slot.period) + "\" x=\"";
    append_coordinate(out, page.x(z0));
    out += "\" y=\"";
    append_coordinate(out, page.y(bottom));
    out += "\" width=\"";
    append_coordinate(out, (z1 - z0) * page.scale);
    out += "\" height=\"";
    append_coordinate(out, (bottom - slot.tip_radius) * page.scale);
    out += slot.converter ? "\" fill=\"#f59e0b\" fill-opacity=\"0.55\"/>\n"
                          : "\" fill=\"#1f5fa8\" fill-opacity=\"0\"/>\n";
  };
  for (const SlotMark& slot : slots) {
    if (slot.shelf_radius > 0.0) {
      append_slot_rect(slot, slot.z0, slot.shelf_z, slot.bottom_radius);
      append_slot_rect(slot, slot.shelf_z, slot.z1, slot.shelf_radius);
    } else {
      append_slot_rect(slot, slot.z0, slot.z1, slot.bottom_radius);
    }
    if (slot.converter) {
      if (converter_slots == 0) converter_x0 = page.x(slot.z0);
      converter_x1 = page.x(slot.z1);
      ++converter_slots;
    }
  }
  if (converter_slots > 0) {
    const double bracket_y = Page::kTop - 8.0;
    append_line(out, converter_x0, bracket_y + 5.0, converter_x0, bracket_y, thin);
    append_line(out, converter_x0, bracket_y, converter_x1, bracket_y, thin);
    append_line(out, converter_x1, bracket_y, converter_x1, bracket_y + 5.0, thin);
    append_text(out, converter_x0, bracket_y - 6.0, "start",
                "mode converter, " + std::to_string(converter_slots) +
                    (converter_slots == 1 ? " slot" : " slots"));
  }

  // The input radius at the input face, inside the horn above the axis.
  if (input_radius) {
    const double arrow_x = x0 + 8.0;
    const double input_y = page.y(*input_radius);
    append_line(out, x0, input_y, arrow_x + 8.0, input_y, thin);
    append_line(out, arrow_x, axis_y, arrow_x, input_y, thin);
    append_arrow(out, arrow_x, input_y, 0.0, -1.0);
    append_arrow(out, arrow_x, axis_y, 0.0, 1.0);
    append_text(out, arrow_x + 8.0, axis_y - 7.0, "start",
                "input radius " + dimension_text(*input_radius) + " " + unit);
  }

  out += "</svg>\n";
  return out;
}

}  // namespace

std::string half_section_svg(const HalfSection& drawing) {
  return svg_document(drawing, {}, std::nullopt);
}

std::string half_section_svg(const HalfSection& drawing, std::span<const SlotMark> slots,
                             double input_radius) {
  return svg_document(drawing, slots, input_radius);
}

}  // namespace welkap
