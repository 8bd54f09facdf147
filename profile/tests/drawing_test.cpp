#include "profile/drawing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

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

// A zero-length input plane, a step up, a step down, equal radii to merge, a step up.
TEST(Drawing, OutlineOfAHandMadeStack) {
  const Geometry geometry{
      Unit::mm, {{1.0, 0.0}, {2.0, 0.5}, {1.5, 0.25}, {1.5, 0.25}, {3.0, 0.0}, {3.0, 1.0}}};
  const HalfSection drawing = drawn(geometry, 0.5);
  const std::vector<DrawingPoint> expected = {{0.0, 2.0}, {0.5, 2.0}, {0.5, 1.5}, {1.0, 1.5},
                                              {1.0, 3.0}, {2.0, 3.0}, {2.0, 3.5}, {0.0, 3.5}};
  ASSERT_EQ(drawing.outline.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(drawing.outline[i].z, expected[i].z) << "vertex " << i;
    EXPECT_EQ(drawing.outline[i].r, expected[i].r) << "vertex " << i;
  }
  EXPECT_EQ(drawing.length, 2.0);
  EXPECT_EQ(drawing.aperture_radius, 3.0);
  EXPECT_EQ(drawing.outer_radius, 3.5);
  EXPECT_EQ(drawing.unit, Unit::mm);
}

ProfileOptions worked_horn() {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927;
  options.slant_length = 7.259;
  options.unit = Unit::in;
  options.input_length = 0.4;
  return options;
}

// The outline of a generated horn: only axis-parallel edges, no vertex twice, no
// three in line, and its area (shoelace) that of the metal between the stack and
// the outer wall, Σ ℓ (R_out − r).
TEST(Drawing, OutlineOfAGeneratedHornEnclosesItsMetal) {
  const Profile profile = std::get<Profile>(generate_profile(worked_horn()));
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
  EXPECT_NEAR(0.5 * twice_area, metal, 1e-12 * metal);  // positive: counter-clockwise
  EXPECT_NEAR(drawing.length, 0.4 + profile.figures.length, 1e-14);
  EXPECT_EQ(drawing.aperture_radius, 2.927);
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
  const std::size_t start = svg.find("<polygon points=\"");
  ASSERT_NE(start, std::string::npos);
  const std::string points = svg.substr(start, svg.find('"', start + 17) - start);
  EXPECT_EQ(static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')),
            drawing.outline.size());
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
