// A horn as machined, the one description of its geometry that the profile
// generator writes, the mode-matching analysis reads and every front end passes
// on: coaxial circular-waveguide sections (radius, length) from the input guide
// to the aperture, all in one length unit. Port 1 is the start of the first
// section, port 2 the end of the last one (the aperture plane). Read from and
// written to csv and json text here, exactly (shortest round-trip numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "horn/figures.h"

namespace welkap {

struct Section {
  double radius;  // finite and > 0
  double length;  // finite and >= 0; 0 is a reference plane at a junction
};

struct Geometry {
  Unit unit = Unit::cm;
  std::vector<Section> sections;  // input guide first, aperture section last
};

// What is wrong with one section in the unit, worded as the readers report it
// ("radius is zero: ..."); nothing when both numbers are valid and within the
// lengths a horn has (length_bound_fault: a radius from 1 µm, a length up to
// 100 m, and so on).
std::optional<std::string> section_fault(const Section& section, Unit unit);

// The same stack with equal neighbouring radii merged into one section of their
// summed length (a junction between equal radii is no junction).
Geometry merge_equal_radii(const Geometry& geometry);

// The section-stack files:
//   csv   the header radius_<u>,length_<u> (u = mm, cm or in, the same in both),
//         then one row "radius,length" per section;
//   json  {"units": "<u>", "sections": [[radius, length], ...]} (other keys are
//         ignored).
// At least one section. Blank lines and spaces around csv fields are allowed; a
// final line without its newline too.
enum class SectionsFormat : std::uint8_t { csv, json };

// The most text a sections file may hold, 64 MiB: some two million sections, ten
// times a horn of the most periods a profile builds. The front ends read no more.
inline constexpr std::size_t kLargestSectionsText = std::size_t{64} << 20;
inline constexpr std::string_view kLargestSectionsTextName = "64 MiB";

// The format named by a path's extension (".csv" or ".json", any case).
std::optional<SectionsFormat> sections_format_for(std::string_view path);

// Where a sections text is wrong: its line (from 1) and the fault, for a front end
// to print as "FILE:LINE: fault".
struct SectionsFault {
  int line;
  std::string fault;
};

using SectionsRead = std::variant<Geometry, SectionsFault>;

SectionsRead read_sections(std::string_view text, SectionsFormat format);
SectionsRead read_sections_csv(std::string_view text);
SectionsRead read_sections_json(std::string_view text);

// The texts of a geometry whose sections have no fault, every number in the fewest
// digits that read back to the same double.
std::string write_sections(const Geometry& geometry, SectionsFormat format);
std::string sections_csv(const Geometry& geometry);
std::string sections_json(const Geometry& geometry);

}  // namespace welkap
