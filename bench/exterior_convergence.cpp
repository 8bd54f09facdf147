// The convergence study behind the body model's defaults: the README's horn
// (made by the profile rules, N = 140) with its outer wall 1 cm beyond the
// largest slot, at the band's edges and centre, with the defaults and with
// each knob doubled in turn: segments per wavelength along the generating
// curve, the aperture modes in the moment method, the modes terminated by the
// half-space (and all of them), and the combination of the field equations.
// For each: return loss, peak cross-polar, directivity, the 10 dB beamwidths,
// the back lobe, the outside's own TE11 reflection, the power balance, and the
// largest change of the E-plane, H-plane and 45° cross-polar cuts (0..180°,
// 0.25° apart, wherever the finer run lies above −40 dB) from the defaults.
// Then the open thin-walled guide at ka = 3 and 6 against the aperture modes.
// Prints Markdown tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "exterior/exterior.h"
#include "modematch/tests/corrugated_horn.h"

namespace {

using namespace welkap;
using namespace welkap::exterior;

struct Run {
  std::string name;
  Discretisation d;
};

double db(std::complex<double> z) {
  return 20.0 * std::log10(std::abs(z));
}

// The largest |Δ| in dB between two sets of cuts where the second lies above −40 dB.
double worst(const std::vector<modematch::CutPoint>& a, const std::vector<modematch::CutPoint>& b) {
  double w = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::complex<double> pa[] = {a[i].e_plane, a[i].h_plane, a[i].cross_45};
    const std::complex<double> pb[] = {b[i].e_plane, b[i].h_plane, b[i].cross_45};
    for (int p = 0; p < 3; ++p) {
      if (db(pb[p]) > -40.0) w = std::max(w, std::fabs(db(pa[p]) - db(pb[p])));
    }
  }
  return w;
}

}  // namespace

int main() {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const modematch::Horn horn = *modematch::prepare(built.sections, Unit::cm, 140);
  Outside outside;
  outside.wall = 1.0;
  std::vector<double> theta;
  for (int i = 0; i <= 720; ++i) theta.push_back(0.25 * i);
  std::printf(
      "| GHz | run | segments | unknowns | MoM modes | half-space modes | RL dB | XP dB | D dBi | "
      "E10 deg | H10 deg | back dB | outside's Γ dB | power balance | cuts Δ dB |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const double ghz : {8.25, built.design_ghz, 12.2}) {
    const Body base = *prepare(horn, outside);
    const FrequencyResult r0 = *analyse(base, ghz);
    const int n_ext = r0.discretised.exterior_modes;
    const int n_half = r0.discretised.half_space_modes;
    const int n_ap = r0.discretised.aperture_modes;
    std::vector<Run> runs = {{"defaults", {}}};
    const auto with = [](const std::string& name, auto&& change) {
      Run r{name, {}};
      change(r.d);
      return r;
    };
    runs.push_back(with("segments ×2", [](Discretisation& d) { d.segments_per_wavelength *= 2; }));
    runs.push_back(with("segments ×4", [](Discretisation& d) { d.segments_per_wavelength *= 4; }));
    runs.push_back(with("MoM modes ×2", [&](Discretisation& d) {
      d.aperture_modes = std::min(2 * n_ext, n_ap);
      d.half_space_modes = std::max(n_half, d.aperture_modes);
    }));
    runs.push_back(with("half-space modes ×2", [&](Discretisation& d) {
      d.half_space_modes = std::min(2 * n_half, n_ap);
    }));
    runs.push_back(with("half-space: all", [&](Discretisation& d) { d.half_space_modes = n_ap; }));
    runs.push_back(with("none half-space", [&](Discretisation& d) {
      d.aperture_modes = n_ext;
      d.half_space_modes = n_ext;
    }));
    runs.push_back(with("α 0.3", [](Discretisation& d) { d.combination = 0.3; }));
    runs.push_back(with("α 0.8", [](Discretisation& d) { d.combination = 0.8; }));
    std::vector<modematch::CutPoint> reference;
    for (const Run& run : runs) {
      const Body body = *prepare(horn, outside, run.d);
      const FrequencyResult r = *analyse(body, ghz);
      const std::vector<modematch::CutPoint> c = *cuts(body, ghz, theta);
      const double change = reference.empty() ? 0.0 : worst(reference, c);
      if (reference.empty()) reference = c;
      std::printf(
          "| %.3f | %s | %d | %d | %d | %d | %.3f | %.2f | %.4f | %.2f | %.2f | %.2f | %.2f | "
          "%.1e | %s |\n",
          ghz, run.name.c_str(), r.discretised.segments, r.discretised.unknowns,
          r.discretised.exterior_modes, r.discretised.half_space_modes, r.row.return_loss_db,
          r.row.cross_polar_db, r.row.directivity_dbi, r.row.e_plane.beamwidth_10db_deg.value_or(0),
          r.row.h_plane.beamwidth_10db_deg.value_or(0), r.back_lobe_db, db(r.aperture_reflection),
          r.power_balance,
          reference.size() == c.size() && change > 0.0
              ? (std::to_string(change).substr(0, 5)).c_str()
              : "-");
    }
  }

  std::printf(
      "\nThe open thin-walled guide (radius 1 cm, 24 wavelengths long, 8 segments per wavelength): "
      "the outside's TE11 reflection against the moment method's modes.\n\n"
      "| ka | modes | |Γ| | phase deg |\n|---|---|---|---|\n");
  for (const double ka : {3.0, 6.0}) {
    const double wavelength = 2.0 * std::numbers::pi / ka;
    const modematch::Horn tube =
        *modematch::prepare(std::vector<Section>{{1.0, 24.0 * wavelength}}, Unit::cm, 120);
    for (const int modes : {8, 15, 30, 60, 120}) {
      Discretisation d;
      d.segments_per_wavelength = 8.0;
      d.aperture_modes = modes;
      const FrequencyResult r = *analyse(*prepare(tube, Outside{}, d), 29.9792458 / wavelength);
      std::printf("| %.0f | %d | %.5f | %.2f |\n", ka, modes, std::abs(r.aperture_reflection),
                  std::arg(r.aperture_reflection) * 180.0 / std::numbers::pi);
    }
  }
  return 0;
}
