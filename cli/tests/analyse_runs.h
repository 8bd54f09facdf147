// Runs of `welkap analyse` for the command-line tests: the built program with
// the given arguments, more arguments appended, its json read back, and the
// step horn the tests analyse (a 1 cm guide opening to 1.5 cm, 2 cm of each).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "geometry/sections.h"
#include "tests/e2e/run_welkap.h"

namespace welkap_test {

inline Outcome analyse(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "analyse");
  return run_welkap(RunOptions{.folder = folder, .arguments = std::move(arguments)});
}

inline std::vector<std::string> with(std::vector<std::string> base,
                                     const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The run with --format json, which must succeed, read back.
inline nlohmann::json analyse_json(const std::filesystem::path& folder,
                                   const std::vector<std::string>& arguments) {
  const Outcome outcome = analyse(folder, with(arguments, {"--format", "json"}));
  EXPECT_EQ(outcome.status, 0) << outcome.diagnostics;
  return nlohmann::json::parse(outcome.console);
}

inline const std::string kStepCsv = "radius_cm,length_cm\n1.0,2\n1.5,2\n";
inline const std::vector<welkap::Section> kStep = {{1.0, 2.0}, {1.5, 2.0}};

}  // namespace welkap_test
