// What the horn's walls are made of, as analyse, optimise and tolerance take it:
// --metal NAME (a metal of the table) or --conductivity S_PER_M; perfectly
// conducting when neither is given. Also the words every output gives them and
// the per-frequency loss columns the runs with metal add.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "modematch/modematch.h"

namespace welkap::cli {

class WallsOptionReader {
 public:
  void add(CLI::App& sub, const std::string& group);
  // The walls given, checked; the message names the option and echoes the text.
  modematch::Walls read() const;

 private:
  std::string metal_, conductivity_;
  CLI::Option *metal_option_ = nullptr, *conductivity_option_ = nullptr;
};

// "perfectly conducting walls", "copper walls (5.8e+07 S/m)", "metal walls (5e+07
// S/m)": the walls in a few words.
std::string walls_text(const modematch::Walls& walls);
// In json: {"metal": "copper" or null, "conductivity_s_per_m": 5.8e7 or null}.
nlohmann::ordered_json walls_json(const modematch::Walls& walls);

}  // namespace welkap::cli
