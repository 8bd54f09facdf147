// Direct solves of the mode matching, one per frequency, for the band sweep's
// reference (make_reference.py): reads a sections file, then frequencies in
// GHz from standard input, one per line, and writes one csv row per frequency
// (in the order given): frequency_ghz, s11_re, s11_im, return_loss_db, and with
// --figures also cross_polar_db and directivity_dbi.
//   direct_sweep STACK.csv MODES THREADS [--figures] < frequencies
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
    std::fprintf(stderr, "usage: direct_sweep STACK.csv MODES THREADS [--figures] < frequencies\n");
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
  const auto horn = modematch::prepare(std::get<Geometry>(read), std::stoi(argv[2]));
  if (!horn) {
    std::fprintf(stderr, "%s\n", horn.error().c_str());
    return 1;
  }
  const bool figures = argc > 4 && std::string(argv[4]) == "--figures";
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
