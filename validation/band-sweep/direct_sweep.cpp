// Direct solves of the mode matching, one per frequency, for the band sweep's
// reference (make_reference.py): reads a sections file, then frequencies in
// GHz from standard input, one per line, and writes one csv row per frequency
// (in the order given): frequency_ghz, s11_re, s11_im, return_loss_db, and with
// --figures also cross_polar_db and directivity_dbi; --metal NAME gives the
// walls that metal's conductivity.
//   direct_sweep STACK.csv MODES THREADS [--figures] [--metal NAME] < frequencies
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "numeric/parallel.h"

int main(int argc, char** argv) {
  using namespace welkap;
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: direct_sweep STACK.csv MODES THREADS [--figures] [--metal NAME] < "
                 "frequencies\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream text;
  text << file.rdbuf();
  const SectionsRead read = read_sections_csv(text.str());
  if (!std::holds_alternative<Geometry>(read)) {
    std::fprintf(stderr, "%s: not a sections file\n", argv[1]);
    return 1;
  }
  bool figures = false;
  modematch::Walls walls;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--figures") {
      figures = true;
    } else if (arg == "--metal" && i + 1 < argc) {
      const auto metal = modematch::metal_walls(argv[++i]);
      if (!metal) {
        std::fprintf(stderr, "%s\n", metal.error().c_str());
        return 1;
      }
      walls = *metal;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const auto horn = modematch::prepare(std::get<Geometry>(read), std::stoi(argv[2]), walls);
  if (!horn) {
    std::fprintf(stderr, "%s\n", horn.error().c_str());
    return 1;
  }
  std::vector<double> f;
  for (double x; std::cin >> x;) f.push_back(x);
  std::vector<std::string> rows(f.size());
  parallel_for(f.size(), std::stoi(argv[3]), [&](std::size_t i) {
    char line[200];
    if (figures) {
      const auto r = modematch::analyse(*horn, f[i]);
      if (!r) return;
      std::snprintf(line, sizeof line, "%.12g,%.17g,%.17g,%.17g,%.17g,%.17g\n", f[i], r->s11.real(),
                    r->s11.imag(), r->return_loss_db, r->cross_polar_db, r->directivity_dbi);
    } else {
      const auto r = modematch::solve_modes(*horn, f[i]);
      if (!r) return;
      std::snprintf(line, sizeof line, "%.12g,%.17g,%.17g,%.17g\n", f[i], r->s11.real(),
                    r->s11.imag(), -20.0 * std::log10(std::abs(r->s11)));
    }
    rows[i] = line;
  });
  for (const std::string& row : rows) std::fputs(row.c_str(), stdout);
  return 0;
}
