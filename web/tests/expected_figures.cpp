// The native model's figures for the page tests, one command per run:
//   design F G S UNIT        -> S, aperture radius, slant radius as the dialogue prints them,
//                               then the caution texts, one line each: "! text"
//   gain A R F UNIT          -> gain dB, 3 dB and 10 dB beamwidths as the dialogue prints
//                               them, then the caution texts
//   pattern A R F UNIT T0 T1 DT L... -> s gain_dbi sidelobe_db sidelobe_deg bw(L)..., then
//                               one line per angle: theta power_db phase_deg
//   feed A R F UNIT [F/D]    -> the 12 feed figures
//   size TAPER F/D F S UNIT  -> aperture radius, slant radius, the 12 feed figures
//   analyse SECTIONS.csv N F... -> one line per frequency: the 11 columns of the
//                               analysis (frequency, return loss, S11 phase, directivity,
//                               cross-polar, beamwidths 3 dB E H, 10 dB E H, phase
//                               centres E H) by mode matching with N modes, then
//                               "resonance F0 WIDTH WORST_RL ROWS..." for each resonance
//                               the sweep of those frequencies reports (one thread)
//   cuts SECTIONS.csv N F T0 T1 DT -> one line per angle: theta, E, H, 45° co and cross
//                               in dB re the co-polar boresight, E and H phases in degrees
//                               unwrapped along theta; "-" in a null (below -200 dB)
// Single-precision figures go through printf's %.*f, which rounds the exact binary
// value half to even as the dialogue does; double-precision ones with 17 digits.
// A figure the model does not give is "-".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/sections.h"
#include "horn/feed.h"
#include "horn/figures.h"
#include "horn/pattern.h"
#include "modematch/modematch.h"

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

// The stack of a sections csv file; exits on a fault.
Geometry read_stack(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  SectionsRead read = read_sections_csv(text.str());
  if (const auto* fault = std::get_if<SectionsFault>(&read)) {
    std::fprintf(stderr, "%s:%d: %s\n", path, fault->line, fault->fault.c_str());
    std::exit(2);
  }
  return std::get<Geometry>(std::move(read));
}

modematch::Horn prepared(const char* path, const char* modes) {
  auto horn = modematch::prepare(read_stack(path), static_cast<int>(number(modes)));
  if (!horn) {
    std::fprintf(stderr, "%s\n", horn.error().c_str());
    std::exit(2);
  }
  return *horn;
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
  } else if (has(4) && args[0] == "analyse") {
    const modematch::Horn horn = prepared(argv[2], argv[3]);
    std::vector<double> frequencies;
    for (std::size_t i = 3; i < args.size(); ++i) frequencies.push_back(number(argv[i + 1]));
    const auto swept = modematch::sweep(horn, frequencies, 1);
    if (!swept) {
      std::printf(" %s\n", swept.error().c_str());
      return 0;
    }
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
      const auto& row = swept->rows[i];
      if (i > 0) std::printf("\n");
      full(frequencies[i]);
      if (!row) {
        for (int k = 0; k < 10; ++k) std::printf(" -");
        continue;
      }
      for (const double x :
           {row->return_loss_db, row->s11_phase_deg, row->directivity_dbi, row->cross_polar_db}) {
        full(x);
      }
      full(row->e_plane.beamwidth_3db_deg);
      full(row->h_plane.beamwidth_3db_deg);
      full(row->e_plane.beamwidth_10db_deg);
      full(row->h_plane.beamwidth_10db_deg);
      full(row->e_plane.phase_centre);
      full(row->h_plane.phase_centre);
    }
    for (const modematch::Resonance& r : swept->resonances) {
      std::printf("\nresonance %.17g %.17g %.17g", r.frequency_ghz, r.width_ghz,
                  r.worst_return_loss_db);
      for (const std::size_t row : r.rows) std::printf(" %zu", row);
    }
  } else if (has(7) && args[0] == "cuts") {
    const modematch::Horn horn = prepared(argv[2], argv[3]);
    const double t0 = number(argv[5]);
    const double t1 = number(argv[6]);
    const double dt = number(argv[7]);
    std::vector<double> theta;
    for (int i = 0; t0 + i * dt <= t1 + 1e-9 * dt; ++i) theta.push_back(t0 + i * dt);
    const auto cut = modematch::cuts(horn, number(argv[4]), theta);
    if (!cut) {
      std::printf(" %s\n", cut.error().c_str());
      return 0;
    }
    constexpr double kNull = 1e-10;
    const auto db = [](std::complex<double> z) {
      return std::abs(z) >= kNull ? std::optional(20.0 * std::log10(std::abs(z))) : std::nullopt;
    };
    // Each phase moved by whole turns to within half a turn of the one before.
    std::optional<double> last_e, last_h;
    const auto unwrapped = [](std::complex<double> z, std::optional<double>& last) {
      if (!(std::abs(z) >= kNull)) return std::optional<double>();
      double phase = std::arg(z) * 180.0 / std::numbers::pi;
      if (last) phase += 360.0 * std::round((*last - phase) / 360.0);
      last = phase;
      return std::optional(phase);
    };
    for (std::size_t i = 0; i < cut->size(); ++i) {
      const modematch::CutPoint& p = (*cut)[i];
      if (i > 0) std::printf("\n");
      full(p.theta_deg);
      full(db(p.e_plane));
      full(db(p.h_plane));
      full(db(p.co_45));
      full(db(p.cross_45));
      full(unwrapped(p.e_plane, last_e));
      full(unwrapped(p.h_plane, last_h));
    }
  } else {
    std::fprintf(stderr, "usage: see the opening comment of expected_figures.cpp\n");
    return 2;
  }
  std::printf("\n");
  return 0;
}
