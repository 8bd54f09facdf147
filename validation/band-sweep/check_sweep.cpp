// The band sweep of a horn against its stored reference of direct solves
// (make_reference.py), with what the test asserts and more: the solves (in
// each piece), every resonance of the reference and the nearest the sweep
// found, the rows' largest errors away from and within the resonances, and the
// rows whose estimated error does not cover the actual one, and any
// resonance of 3 dB dip or more that the reference does not list. With
// CHECK_SOLVES set it lists the solves, with CHECK_ROWS the rows that err.
//   check_sweep REFERENCE.json [THREADS [BATCH [TOLERANCE]]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>

#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "sweep/sweep.h"

namespace {

// Reads the whole file into memory. A file that cannot be opened gives an empty string instead of
// an error, so for the reference it is the JSON parser that then throws.
std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace welkap;
  namespace mm = modematch;
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_sweep REFERENCE.json [THREADS [BATCH [TOLERANCE]]]\n");
    return 2;
  }
  const std::string path = argv[1];
  const nlohmann::json reference = nlohmann::json::parse(text_of(path));
  // Keeps the trailing slash: "a/b/ref.json" gives "a/b/". Without a slash, find_last_of returns
  // npos, npos + 1 wraps to 0 and dir is empty, so the sections file is looked up in the working
  // directory.
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);
  const SectionsRead read =
      read_sections_csv(text_of(dir + reference["sections"].get<std::string>()));
  mm::Walls walls;
  if (reference.contains("metal")) walls = *mm::metal_walls(reference["metal"].get<std::string>());
  // Mode count and walls come from the reference, so the comparison below measures the sweep's fit
  // and not a difference in the model.
  const mm::Horn horn =
      *mm::prepare(std::get<Geometry>(read), reference["modes"].get<int>(), walls);
  sweep::Options options;
  // The options are positional: a tolerance can be given only after threads and batch. Those left
  // out keep the defaults of sweep::Options.
  if (argc > 2) options.threads = std::stoi(argv[2]);
  if (argc > 3) options.batch = std::stoi(argv[3]);
  if (argc > 4) options.tolerance = std::stod(argv[4]);
  const double lo = reference["band_ghz"][0], hi = reference["band_ghz"][1];
  const auto start = std::chrono::steady_clock::now();
  const mm::Checked<sweep::Band> band = sweep::sweep_band(horn, lo, hi, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!band) {
    std::fprintf(stderr, "%s\n", band.error().c_str());
    return 1;
  }
  // Piece k runs from ends[k] to ends[k + 1], so n cut points make n + 1 pieces.
  std::vector<double> ends = {lo};
  for (const double c : band->cut_points_ghz()) ends.push_back(c);
  ends.push_back(hi);
  std::printf("solves %zu  batches %d  converged %d  %.2f s\n  per piece:",
              band->solved_ghz().size(), band->batches(), band->converged(), seconds);
  for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
    int n = 0;
    // Both bounds are inclusive: a solve exactly on a cut counts in both pieces, and the counts
    // may add up to more than the total.
    for (const double f : band->solved_ghz()) n += f >= ends[k] && f <= ends[k + 1];
    std::printf(" [%.3f %.3f] %d", ends[k], ends[k + 1], n);
  }
  std::printf("\n");
  if (std::getenv("CHECK_SOLVES")) {
    for (const double f : band->solved_ghz()) {
      double nearest = 1e300;
      for (const auto& e : reference["resonances"]) {
        const double w = e["width_ghz"];
        // Distance in units of that resonance's own width, so a narrow resonance further off in
        // widths can lose to a broad one.
        nearest = std::min(nearest, std::fabs(f - e["frequency_ghz"].get<double>()) / w);
      }
      std::printf("    %.7f  %8.2f widths\n", f, nearest);
    }
  }
  int failures = 0;
  for (const auto& expected : reference["resonances"]) {
    const double f0 = expected["frequency_ghz"];
    const sweep::Resonance* found = nullptr;
    for (const sweep::Resonance& r : band->resonances()) {
      // The nearest has no distance limit, so MISSING appears only when the sweep found no
      // resonance at all; a distant match fails on df instead.
      if (!found || std::fabs(r.frequency_ghz - f0) < std::fabs(found->frequency_ghz - f0))
        found = &r;
    }
    if (!found) {
      std::printf("  %.6f  MISSING\n", f0);
      ++failures;
      continue;
    }
    // GHz to kHz: an offset of 0.000004 GHz gives 4 kHz, inside the limit of 10.
    const double df = (found->frequency_ghz - f0) * 1e6;
    const double ddip = found->dip_db - expected["dip_db"].get<double>();
    const double dq = found->loaded_q / expected["loaded_q"].get<double>() - 1.0;
    const bool bad = std::fabs(df) > 10.0 || std::fabs(ddip) > 0.5 || std::fabs(dq) > 0.05;
    failures += bad;
    std::printf("  %.6f Q %8.0f dip %5.2f:  df %8.3f kHz  ddip %6.3f dB  dQ %7.4f%s\n", f0,
                expected["loaded_q"].get<double>(), expected["dip_db"].get<double>(), df, ddip, dq,
                bad ? "  BAD" : "");
  }
  // The reverse check, from the sweep to the reference. The 10e-6 GHz match window is the same 10
  // kHz as above; an unlisted shallow dip is printed but does not fail.
  for (const sweep::Resonance& r : band->resonances()) {
    bool listed = false;
    for (const auto& e : reference["resonances"])
      listed = listed || std::fabs(e["frequency_ghz"].get<double>() - r.frequency_ghz) < 10e-6;
    if (!listed) {
      std::printf("  %.6f Q %8.0f dip %5.2f:  not in the reference%s\n", r.frequency_ghz,
                  r.loaded_q, r.dip_db, r.dip_db >= 3.0 ? "  BAD" : "");
      failures += r.dip_db >= 3.0;
    }
  }
  std::printf("  resonances found %zu, reference %zu\n", band->resonances().size(),
              reference["resonances"].size());
  const auto& rows = reference["rows"];
  const std::vector<double> f = rows["frequency_ghz"];
  // The reference columns and the fitted rows are matched by index, one entry per frequency in f.
  const std::vector<sweep::Row> fitted = sweep::rows(*band, f);
  const std::vector<double> rl = rows["return_loss_db"], xp = rows["cross_polar_db"],
                            d = rows["directivity_dbi"];
  double away = 0.0, within = 0.0, away_at = 0.0, within_at = 0.0;
  int uncovered = 0, flagged = 0, bad_rows = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const mm::FrequencyResult& r = fitted[i].result;
    const double error =
        std::max({std::fabs(r.return_loss_db - rl[i]), std::fabs(r.cross_polar_db - xp[i]),
                  std::fabs(r.directivity_dbi - d[i])});
    flagged += fitted[i].within_resonance;
    // Limits are ten times looser within a resonance: an error of 0.05 dB passes there but makes a
    // bad row elsewhere.
    if (fitted[i].within_resonance) {
      if (error > within) within = error, within_at = f[i];
      bad_rows += error >= 0.1;
    } else {
      if (error > away) away = error, away_at = f[i];
      bad_rows += error >= 0.01;
    }
    // Written as a negated "less than" so that a NaN error or estimate counts as uncovered. With
    // an estimate of 0.002 dB, an error of 0.011 is covered and 0.013 is not.
    uncovered += !(error < fitted[i].fit_error_db + 0.01);
    // The 0.003 dB threshold lies below both limits, so rows that pass are listed too.
    if (std::getenv("CHECK_ROWS") && (error > 0.003 || !(error < fitted[i].fit_error_db + 0.01)))
      std::printf("    %.4f  rl %8.5f  xp %8.5f  d %8.5f  estimate %8.5f%s\n", f[i],
                  r.return_loss_db - rl[i], r.cross_polar_db - xp[i], r.directivity_dbi - d[i],
                  fitted[i].fit_error_db, fitted[i].within_resonance ? "  within" : "");
  }
  std::printf(
      "rows: away %.5f dB (%.4f GHz)  within %.5f dB (%.4f GHz)  flagged %d  bad %d  "
      "uncovered %d\n",
      away, away_at, within, within_at, flagged, bad_rows, uncovered);
  // A row both bad and uncovered adds two; only zero or non-zero matters for the verdict and exit
  // status.
  failures += bad_rows + uncovered + !band->converged();
  std::printf("%s\n", failures ? "FAIL" : "PASS");
  return failures ? 1 : 0;
}
