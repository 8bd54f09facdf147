/*
 * Registers the two options that choose the wall material, turns whichever was given into a
 * modematch::Walls, and puts such walls into words or JSON for the outputs. add() must run before
 * read(), because it sets the option pointers that read() dereferences, and the command line has
 * to be parsed in between so that their counts and texts are filled in.
 */
#include "cli/walls_option.h"

#include <cstdio>

#include "cli/options.h"
#include "modematch/conductor.h"

namespace welkap::cli {

void WallsOptionReader::add(CLI::App& sub, const std::string& group) {
  std::string names;
  for (const modematch::Metal& m : modematch::kMetals) {
    char sigma[32];
    // Three significant digits keep the help short: 5.8e7 becomes 5.8e+07.
    std::snprintf(sigma, sizeof sigma, "%.3g", m.conductivity);
    names += (names.empty() ? "" : ", ") + std::string(m.name) + " " + sigma;
  }
  metal_option_ = cli::add(sub, "--metal", metal_, "NAME",
                           "Walls of this metal, with its surface impedance on every wall and "
                           "every face of the steps (S/m at room temperature: " +
                               names +
                               "); the loss damps the slots' resonances and each row gives the "
                               "insertion loss (default perfectly conducting walls; some 6 times "
                               "the work)")
                      ->group(group);
  conductivity_option_ = cli::add(sub, "--conductivity", conductivity_, "S_PER_M",
                                  "Walls of a good conductor of this conductivity in S/m, 1e5 to "
                                  "1e9, instead of a metal by name")
                             ->group(group);
}

modematch::Walls WallsOptionReader::read() const {
  // count() tells an option that was given from one left out, even when its text is empty.
  if (metal_option_->count() > 0) {
    if (conductivity_option_->count() > 0) {
      throw BadOption("--conductivity cannot be used with --metal (which sets it)");
    }
    const modematch::Checked<modematch::Walls> walls = modematch::metal_walls(metal_);
    if (!walls) {
      std::string known;
      for (const modematch::Metal& m : modematch::kMetals) {
        known += (known.empty() ? "" : ", ") + std::string(m.name);
      }
      // bad_value() must not return, since the dereference below needs walls to hold a value; the
      // same goes for the conductivity.
      bad_value("--metal", "must name a metal of " + known, metal_);
    }
    return *walls;
  }
  if (conductivity_option_->count() > 0) {
    // Only the sign is asked for here; the range is left to conducting_walls(), and its failure
    // echoes the text as typed.
    const Number sigma = read_number("--conductivity", conductivity_, Domain::positive);
    const modematch::Checked<modematch::Walls> walls = modematch::conducting_walls(sigma.value);
    if (!walls) {
      bad_value("--conductivity", "must be from 1e5 to 1e9 S/m (a good conductor)", conductivity_);
    }
    return *walls;
  }
  return {};
}

std::string walls_text(const modematch::Walls& walls) {
  if (walls.perfect()) return "perfectly conducting walls";
  char sigma[32];
  std::snprintf(sigma, sizeof sigma, "%.6g", walls.conductivity);
  return (walls.metal.empty() ? std::string("metal") : walls.metal) + " walls (" + sigma + " S/m)";
}

nlohmann::ordered_json walls_json(const modematch::Walls& walls) {
  nlohmann::ordered_json j;
  // Both keys are written in every case, with null for a missing name or for perfect walls. The
  // conductivity goes in as a number, not cut to six digits as in walls_text().
  j["metal"] =
      walls.metal.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(walls.metal);
  j["conductivity_s_per_m"] = walls.perfect() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(walls.conductivity);
  return j;
}

}  // namespace welkap::cli
