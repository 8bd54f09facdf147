#include "profile/drawing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace welkap {
namespace {

HalfSection drawn(const Geometry& geometry, double wall) {
  auto result = half_section(geometry, wall);
  if (const auto* reason = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *reason;
    return {};
  }
  return std::get<HalfSection>(std::move(result));
}

// A zero-length input plane (the bore carried through a back plate of the wall's
// thickness behind it), a step up, a step down, equal radii to merge, a step up.
TEST(Drawing, OutlineOfAHandMadeStack) {
  const Geometry geometry{
      Unit::mm, {{1.0, 0.0}, {2.0, 0.5}, {1.5, 0.25}, {1.5, 0.25}, {3.0, 0.0}, {3.0, 1.0}}};
  const HalfSection drawing = drawn(geometry, 0.5);
  const std::vector<DrawingPoint> expected = {{-0.5, 1.0}, {0.0, 1.0}, {0.0, 2.0}, {0.5, 2.0},
                                              {0.5, 1.5},  {1.0, 1.5}, {1.0, 3.0}, {2.0, 3.0},
                                              {2.0, 3.5},  {-0.5, 3.5}};
  ASSERT_EQ(drawing.outline.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(drawing.outline[i].z, expected[i].z) << "vertex " << i;
    EXPECT_EQ(drawing.outline[i].r, expected[i].r) << "vertex " << i;
  }
  EXPECT_EQ(drawing.length, 2.0);
  EXPECT_EQ(drawing.input_face, -0.5);
  EXPECT_EQ(drawing.input_radius, 1.0);
  EXPECT_EQ(drawing.aperture_radius, 3.0);
  EXPECT_EQ(drawing.outer_radius, 3.5);
  EXPECT_EQ(drawing.unit, Unit::mm);
}

// The back plate makes up what the input guide lacks of the wall, and no more.
TEST(Drawing, BackPlateWhereTheInputGuideIsShorterThanTheWall) {
  const struct {
    double input_length, face;
  } cases[] = {{0.0, -0.5}, {0.2, -0.3}, {0.5, 0.0}, {0.8, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("input guide " + std::to_string(c.input_length));
    const HalfSection drawing = drawn(Geometry{Unit::cm, {{1.0, c.input_length}, {2.0, 1.0}}}, 0.5);
    const std::vector<DrawingPoint> expected = {{c.face, 1.0},
                                                {c.input_length, 1.0},
                                                {c.input_length, 2.0},
                                                {c.input_length + 1.0, 2.0},
                                                {c.input_length + 1.0, 2.5},
                                                {c.face, 2.5}};
    ASSERT_EQ(drawing.outline.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(drawing.outline[i].z, expected[i].z) << "vertex " << i;
      EXPECT_EQ(drawing.outline[i].r, expected[i].r) << "vertex " << i;
    }
  }
}

ProfileOptions worked_horn(double input_length = 0.4) {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927;
  options.slant_length = 7.259;
  options.unit = Unit::in;
  options.input_length = input_length;
  return options;
}

// The outline of a generated horn, with no input guide, one shorter than the wall
// (λ_c/10 = 0.118 in) and one longer: only axis-parallel edges, no vertex twice, no
// three in line, and its area (shoelace) that of the metal between the stack and
// the outer wall, Σ ℓ (R_out − r), with the back plate's behind port 1.
TEST(Drawing, OutlineOfAGeneratedHornEnclosesItsMetal) {
  for (const double input_length : {0.0, 0.05, 0.4}) {
    SCOPED_TRACE("input guide " + std::to_string(input_length));
    const Profile profile = std::get<Profile>(generate_profile(worked_horn(input_length)));
    const HalfSection drawing = half_section(profile);
    const auto& v = drawing.outline;
    const std::size_t n = v.size();
    ASSERT_EQ(n, profile.geometry.sections.size() * 2 + 2);  // every section drawn, plus 2
    double twice_area = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const DrawingPoint& a = v[i];
      const DrawingPoint& b = v[(i + 1) % n];
      const DrawingPoint& c = v[(i + 2) % n];
      EXPECT_TRUE((a.z == b.z) != (a.r == b.r)) << "edge " << i << " not along an axis";
      EXPECT_FALSE((a.z == b.z && b.z == c.z) || (a.r == b.r && b.r == c.r)) << "vertex " << i + 1;
      twice_area += a.z * b.r - b.z * a.r;
    }
    double metal = 0.0;
    double largest = 0.0;
    for (const Section& s : profile.geometry.sections) largest = std::fmax(largest, s.radius);
    EXPECT_EQ(drawing.outer_radius, largest + *profile.settings.wall);
    for (const Section& s : profile.geometry.sections)
      metal += s.length * (drawing.outer_radius - s.radius);
    const double plate = std::fmax(0.0, *profile.settings.wall - input_length);
    EXPECT_NEAR(drawing.input_face, -plate, 1e-15);
    metal += plate * (drawing.outer_radius - profile.figures.input_radius);
    EXPECT_NEAR(0.5 * twice_area, metal, 1e-12 * metal);  // positive: counter-clockwise
    EXPECT_NEAR(drawing.length, input_length + profile.figures.length, 1e-14);
    EXPECT_EQ(drawing.aperture_radius, 2.927);
  }
}

TEST(Drawing, NothingToDraw) {
  EXPECT_EQ(std::get<std::string>(half_section(Geometry{Unit::cm, {{1.0, 0.0}, {2.0, 0.0}}}, 1.0)),
            "nothing to draw: every section has length 0");
  EXPECT_EQ(std::get<std::string>(half_section(Geometry{Unit::cm, {{1.0, 1.0}}}, 0.0)),
            "the wall must be thicker than 0");
}

// The SVG: a document of its own (viewBox, nothing fetched), the polygon with every
// vertex, both dimensions with their values and unit.
TEST(Drawing, SvgHoldsTheOutlineAndTheDimensions) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  const HalfSection drawing = half_section(profile);
  const std::string svg = half_section_svg(drawing);
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("http", 20), std::string::npos);  // only the namespace
  EXPECT_NE(svg.find(">length 5.764 in</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">radius 2.927 in</text>"), std::string::npos);
  // What the input face mates with, in lines of at most 40 characters.
  for (const char* line :
       {">The input face mates with a circular</text>",
        ">waveguide of radius 0.56343 in (TE11),</text>", ">as the analysis assumes</text>"}) {
    EXPECT_NE(svg.find(line), std::string::npos) << line;
  }
  const std::size_t start = svg.find("<polygon points=\"");
  ASSERT_NE(start, std::string::npos);
  const std::string points = svg.substr(start, svg.find('"', start + 17) - start);
  EXPECT_EQ(static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')),
            drawing.outline.size());
}

// Each slot mark is a section of the stack: found by walking the stack from port 1,
// it starts at z0, is z1 − z0 long and has the bottom radius; the first five are
// the converter's.
TEST(Drawing, SlotMarksAreSlotsOfTheStack) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  const std::vector<SlotMark> marks = slot_marks(profile);
  ASSERT_EQ(marks.size(), profile.periods.size());
  std::vector<std::pair<double, Section>> starts;  // (z from port 1, section)
  double z = 0.0;
  for (const Section& s : profile.geometry.sections) {
    starts.emplace_back(z, s);
    z += s.length;
  }
  for (const SlotMark& m : marks) {
    SCOPED_TRACE("period " + std::to_string(m.period));
    const auto found = std::find_if(starts.begin(), starts.end(), [&](const auto& start) {
      return std::abs(start.first - m.z0) < 1e-12 && start.second.radius == m.bottom_radius;
    });
    ASSERT_NE(found, starts.end());
    EXPECT_NEAR(found->second.length, m.z1 - m.z0, 1e-12);
    EXPECT_LT(m.tip_radius, m.bottom_radius);
    EXPECT_EQ(m.converter, m.period <= kDefaultConverterSlots);
  }
}

// The marked drawing is the plain one with the marks added before its end: a
// rectangle per slot with its period, the converter's shaded and named, and the
// input radius to five digits.
TEST(Drawing, MarkedSvgAddsSlotsAndTheInputRadius) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  const HalfSection drawing = half_section(profile);
  const std::string plain = half_section_svg(drawing);
  const std::string marked =
      half_section_svg(drawing, slot_marks(profile), profile.figures.input_radius);
  const std::string body = plain.substr(0, plain.size() - std::string("</svg>\n").size());
  EXPECT_TRUE(marked.starts_with(body));
  EXPECT_TRUE(marked.ends_with("</svg>\n"));
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = marked.find(what); at != std::string::npos;
         at = marked.find(what, at + 1))
      ++n;
    return n;
  };
  const std::size_t periods = profile.periods.size();
  EXPECT_EQ(count("<rect class=\"slot converter\""), 5u);
  EXPECT_EQ(count("<rect class=\"slot body\""), periods - 5);
  for (std::size_t j = 1; j <= periods; ++j) {
    EXPECT_EQ(count("data-period=\"" + std::to_string(j) + "\""), 1u) << j;
  }
  EXPECT_EQ(count(">mode converter, 5 slots</text>"), 1u);
  char input[64];
  std::snprintf(input, sizeof input, ">input radius %.5g in</text>", profile.figures.input_radius);
  EXPECT_EQ(count(input), 1u) << input;
}

// The DXF text is the file's, and its polyline's vertices read back to the outline.
TEST(Drawing, DxfTextIsTheFileAndHoldsTheOutline) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  const HalfSection drawing = half_section(profile);
  const std::string text = half_section_dxf(drawing);
  EXPECT_TRUE(text.starts_with("999\ndxflib 3.26.4.0\n  0\nSECTION\n"));
  EXPECT_TRUE(text.ends_with("  0\nEOF\n"));
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("welkap-text-" + std::to_string(getpid()) + ".dxf"))
                               .string();
  ASSERT_EQ(write_half_section_dxf(drawing, path), std::nullopt);
  std::ifstream in(path, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  std::filesystem::remove(path);
  EXPECT_EQ(file.str(), text);

  std::istringstream groups(text);
  std::vector<DrawingPoint> vertices;
  bool polyline = false;
  for (std::string code, value; std::getline(groups, code) && std::getline(groups, value);) {
    code = code.substr(code.find_first_not_of(' '));
    if (code == "0") polyline = value == "LWPOLYLINE";
    if (polyline && code == "10") vertices.push_back({std::stod(value), 0.0});
    if (polyline && code == "20") vertices.back().r = std::stod(value);
  }
  ASSERT_EQ(vertices.size(), drawing.outline.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    EXPECT_NEAR(vertices[i].z, drawing.outline[i].z, 1e-15 * drawing.length) << i;
    EXPECT_NEAR(vertices[i].r, drawing.outline[i].r, 1e-15 * drawing.outer_radius) << i;
  }
}

TEST(Drawing, DxfToAFolderThatIsNotThere) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  EXPECT_EQ(write_half_section_dxf(half_section(profile), "/nonexistent-folder/horn.dxf"),
            "cannot open /nonexistent-folder/horn.dxf for writing");
}

// The dimension style names its text style by handle (group 340): that handle must
// be the text style's own, not whatever the writer's memory held.
TEST(Drawing, DxfDimensionStyleNamesItsTextStyle) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("welkap-style-" + std::to_string(getpid()) + ".dxf"))
                               .string();
  ASSERT_EQ(write_half_section_dxf(half_section(profile), path), std::nullopt);
  std::ifstream in(path);
  std::vector<std::pair<std::string, std::string>> groups;  // (code, value), codes trimmed
  for (std::string code, value; std::getline(in, code) && std::getline(in, value);) {
    groups.emplace_back(code.substr(code.find_first_not_of(' ')), value);
  }
  std::filesystem::remove(path);
  std::string record, style_handle, referenced;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& [code, value] = groups[i];
    if (code == "0") record = value;
    if (record == "STYLE" && code == "2" && value == "Standard" && i >= 1) {
      for (std::size_t k = i; k-- > 0 && groups[k].first != "0";) {
        if (groups[k].first == "5") style_handle = groups[k].second;
      }
    }
    if (record == "DIMSTYLE" && code == "340") referenced = value;
  }
  EXPECT_FALSE(style_handle.empty());
  EXPECT_EQ(referenced, style_handle);
}

// A write that fails half-way (here a file size limit, as a full disk would) is
// reported, not taken for a drawing.
TEST(Drawing, DxfCutShortIsAFailure) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("welkap-cut-short-" + std::to_string(getpid()) + ".dxf"))
                               .string();
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto reason = write_half_section_dxf(half_section(profile), path);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(reason, "cannot write " + path + ": the file ends early (a full disk or a size limit)");
  EXPECT_EQ(std::filesystem::file_size(path), 4096u);

  // Without the limit the same file is whole, and says so.
  EXPECT_EQ(write_half_section_dxf(half_section(profile), path), std::nullopt);
  EXPECT_GT(std::filesystem::file_size(path), 4096u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace welkap
