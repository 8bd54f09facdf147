// Writes the worked horn's profile in one unit, with an input guide of the length
// given in inches, for the drawing check: the section stack (csv), the DXF and the
// SVG, into a folder; with "stepped", its first three converter slots stepped.
// Usage: write_drawing UNIT INPUT_LENGTH_IN FOLDER [stepped]
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <string>

#include "profile/drawing.h"

int main(int argc, char** argv) {
  using namespace welkap;
  const bool stepped = argc == 5 && std::string(argv[4]) == "stepped";
  if (argc != 4 && !stepped) {
    std::fprintf(stderr, "usage: write_drawing mm|cm|in INPUT_LENGTH_IN FOLDER [stepped]\n");
    return 2;
  }
  const std::optional<Unit> unit = parse_unit(argv[1]);
  if (!unit) {
    std::fprintf(stderr, "write_drawing: unknown unit %s\n", argv[1]);
    return 2;
  }
  const double per_inch = 2.54 / centimetres_per(*unit);
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927 * per_inch;
  options.slant_length = 7.259 * per_inch;
  options.unit = *unit;
  options.input_length = std::stod(argv[2]) * per_inch;
  if (stepped) {
    options.stepped_slots = 3;
    options.step_width = 0.4;
    options.step_depth = 0.6;
  }
  const auto result = generate_profile(options);
  if (const auto* error = std::get_if<ProfileError>(&result)) {
    std::fprintf(stderr, "write_drawing: %s\n", error->message().c_str());
    return 1;
  }
  const Profile& profile = std::get<Profile>(result);
  const HalfSection drawing = half_section(profile);
  const std::string folder = argv[3];
  std::ofstream(folder + "/horn.csv") << sections_csv(profile.geometry);
  std::ofstream(folder + "/horn.svg") << half_section_svg(drawing);
  std::ofstream(folder + "/wall.txt") << std::setprecision(17) << *profile.settings.wall << "\n";
  if (const auto reason = write_half_section_dxf(drawing, folder + "/horn.dxf")) {
    std::fprintf(stderr, "write_drawing: %s\n", reason->c_str());
    return 1;
  }
  return 0;
}
