// The convergence study behind the default mode count: return loss, peak
// cross-polar and directivity of the README's horn (made by the profile rules)
// at the band edges and the centre against N, the mode count in the widest
// section, and the change each takes when N doubles. The low edge is taken at
// 8.25 GHz, between two of the narrow resonances that crowd 8.0-9.1 GHz (8.2 GHz
// lies on the flank of one, where the value follows the resonance's N-dependent
// position). Prints a Markdown table.
// Usage: welkap_modematch_convergence [N ...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "modematch/modematch.h"
#include "modematch/tests/corrugated_horn.h"

using welkap::modematch::analyse;
using welkap::modematch::Checked;
using welkap::modematch::FrequencyResult;
using welkap::modematch::Horn;
using welkap::modematch::prepare;

int main(int argc, char** argv) {
  std::vector<int> counts = {20, 40, 60, 80, 120, 160, 240, 320};
  if (argc > 1) {
    counts.clear();
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  }
  const welkap::testing_horn::BuiltHorn built =
      welkap::testing_horn::build(welkap::testing_horn::readme_horn());
  const double t_min = built.sections[2].length;  // a ridge
  const std::vector<double> frequencies = {8.25, built.design_ghz, 12.2};

  std::map<std::pair<int, double>, FrequencyResult> results;
  std::printf("| N | K_max t_min |");
  for (const double f : frequencies) std::printf(" RL %.2f GHz | XP | D |", f);
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < frequencies.size(); ++i) std::printf("---|---|---|");
  std::printf("\n");
  for (const int n : counts) {
    const Checked<Horn> horn = prepare(built.sections, welkap::Unit::cm, n);
    if (!horn) {
      std::fprintf(stderr, "%s\n", horn.error().c_str());
      return 1;
    }
    std::printf("| %d | %.2f |", n, horn->k_max() * t_min);
    for (const double f : frequencies) {
      const Checked<FrequencyResult> r = analyse(*horn, f);
      results[{n, f}] = *r;
      std::printf(" %.3f | %.2f | %.4f |", r->return_loss_db, r->cross_polar_db,
                  r->directivity_dbi);
    }
    std::printf("\n");
  }
  std::printf("\nChange when N doubles (RL only where below 40 dB, XP only above -45 dB):\n\n");
  std::printf("| N -> 2N | frequency GHz | ΔRL dB | ΔXP dB | ΔD dB |\n|---|---|---|---|---|\n");
  for (const int n : counts) {
    if (!results.count({2 * n, frequencies[0]})) continue;
    for (const double f : frequencies) {
      const FrequencyResult& a = results[{n, f}];
      const FrequencyResult& b = results[{2 * n, f}];
      const bool rl = a.return_loss_db < 40.0 || b.return_loss_db < 40.0;
      const bool xp = a.cross_polar_db > -45.0 || b.cross_polar_db > -45.0;
      std::printf("| %d -> %d | %.3f |", n, 2 * n, f);
      if (rl) {
        std::printf(" %.3f |", std::fabs(a.return_loss_db - b.return_loss_db));
      } else {
        std::printf(" (above 40 dB) |");
      }
      if (xp) {
        std::printf(" %.3f |", std::fabs(a.cross_polar_db - b.cross_polar_db));
      } else {
        std::printf(" (below -45 dB) |");
      }
      std::printf(" %.4f |\n", std::fabs(a.directivity_dbi - b.directivity_dbi));
    }
  }
  return 0;
}
