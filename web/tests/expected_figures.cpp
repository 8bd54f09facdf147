// The native model's figures for the page tests, one command per run:
//   design F G S UNIT        -> S, aperture radius, slant radius as the dialogue prints them,
//                               then the caution texts, one line each: "! text"
//   gain A R F UNIT          -> gain dB, 3 dB and 10 dB beamwidths as the dialogue prints
//                               them, then the caution texts
//   pattern A R F UNIT T0 T1 DT L... -> s gain_dbi sidelobe_db sidelobe_deg bw(L)..., then
//                               one line per angle: theta power_db phase_deg
//   feed A R F UNIT [F/D]    -> the 12 feed figures
//   size TAPER F/D F S UNIT  -> aperture radius, slant radius, the 12 feed figures
// Single-precision figures go through printf's %.*f, which rounds the exact binary
// value half to even as the dialogue does; double-precision ones with 17 digits.
// A figure the model does not give is "-".
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "horn/feed.h"
#include "horn/figures.h"
#include "horn/pattern.h"

namespace {

using namespace welkap;

double number(const char* text) {
  return std::strtod(text, nullptr);
}

Unit unit_of(const char* text) {
  const auto unit = parse_unit(text);
  if (!unit) {
    std::fprintf(stderr, "unknown unit %s\n", text);
    std::exit(2);
  }
  return *unit;
}

void fixed(std::optional<float> x, int decimals) {
  if (x) {
    std::printf(" %.*f", decimals, static_cast<double>(*x));
  } else {
    std::printf(" -");
  }
}

// The caution texts, one line each after the figures: "! text".
void cautions(Cautions set) {
  for (int c = 0; c < kCautionCount; ++c) {
    if (set.has(static_cast<Caution>(c))) {
      std::printf("\n! %s", std::string(caution_text(static_cast<Caution>(c))).c_str());
    }
  }
}

void full(std::optional<double> x) {
  if (x) {
    std::printf(" %.17g", *x);
  } else {
    std::printf(" -");
  }
}

void feed_row(const FeedFigures& f) {
  full(f.s);
  full(f.gain_dbi);
  full(f.waist_radius);
  full(f.waist_offset);
  full(f.gaussian_coupling);
  full(f.phase_centre_3db);
  full(f.phase_centre_10db);
  const auto& r = f.reflector;
  full(r ? std::optional(r->subtended_half_angle_deg) : std::nullopt);
  full(r ? std::optional(r->edge_taper_db) : std::nullopt);
  full(r ? std::optional(r->spillover_efficiency) : std::nullopt);
  full(r ? std::optional(r->taper_efficiency) : std::nullopt);
  full(r ? std::optional(r->illumination_efficiency) : std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto has = [&](std::size_t n) { return args.size() >= n; };
  if (has(5) && args[0] == "design") {
    const auto s = static_cast<float>(number(argv[4]));
    const DesignRow row = design_row(static_cast<float>(number(argv[2])),
                                     static_cast<float>(number(argv[3])), s, unit_of(argv[5]));
    fixed(s, 4);
    fixed(row.aperture_radius, 3);
    fixed(row.slant_radius, 3);
    cautions(row.cautions);
  } else if (has(5) && args[0] == "gain") {
    const AnalysisRow row =
        analysis_row(static_cast<float>(number(argv[4])), static_cast<float>(number(argv[2])),
                     static_cast<float>(number(argv[3])), unit_of(argv[5]));
    fixed(row.gain_db, 2);
    fixed(row.beamwidth_3db, 1);
    fixed(row.beamwidth_10db, 1);
    cautions(row.cautions);
  } else if (has(8) && args[0] == "pattern") {
    const Unit unit = unit_of(argv[5]);
    const Pattern pattern(number(argv[2]), number(argv[3]), wavelength_in(unit, number(argv[4])));
    full(pattern.s());
    full(pattern.gain_dbi());
    const auto sidelobe = pattern.first_sidelobe();
    full(sidelobe ? std::optional(sidelobe->level_db) : std::nullopt);
    full(sidelobe ? std::optional(sidelobe->theta_deg) : std::nullopt);
    for (std::size_t i = 9; i < args.size() + 1; ++i) full(pattern.beamwidth_deg(number(argv[i])));
    const double t0 = number(argv[6]);
    const double t1 = number(argv[7]);
    const double dt = number(argv[8]);
    std::vector<double> theta;
    for (int i = 0; t0 + i * dt <= t1 + 1e-9 * dt; ++i) theta.push_back(t0 + i * dt);
    for (const CutPoint& p : pattern.cut(theta)) {
      std::printf("\n%.17g %.17g %.17g", p.theta_deg, p.power_db, p.phase_deg);
    }
  } else if (has(5) && args[0] == "feed") {
    const Unit unit = unit_of(argv[5]);
    const std::optional<double> f_over_d = has(6) ? std::optional(number(argv[6])) : std::nullopt;
    feed_row(feed_figures(number(argv[2]), number(argv[3]), wavelength_in(unit, number(argv[4])),
                          f_over_d));
  } else if (has(6) && args[0] == "size") {
    const Unit unit = unit_of(argv[6]);
    const auto sized = size_for_edge_taper(number(argv[2]), number(argv[3]),
                                           wavelength_in(unit, number(argv[4])), number(argv[5]));
    if (!sized) {
      std::printf(" none");
    } else {
      full(sized->aperture_radius);
      full(sized->slant_radius);
      feed_row(sized->figures);
    }
  } else {
    std::fprintf(stderr, "usage: see the opening comment of expected_figures.cpp\n");
    return 2;
  }
  std::printf("\n");
  return 0;
}
