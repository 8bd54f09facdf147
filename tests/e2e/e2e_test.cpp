// Runs the built program on scripted keyboard input in a fresh folder and
// compares the console, the diagnostics, the exit status and every expected
// file with a case's transcripts, byte for byte.
//
// A case is a folder under cases/: input (the keyboard), args (optional, one
// command-line argument a line), console, stderr, status, files/ (optional,
// copied into the folder before the run) and expected/ (files that must exist
// afterwards with exactly this content).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_welkap.h"

namespace {

using welkap_test::read_file;
namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Control characters shown as escapes, one transcript line a row.
std::string visible(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (static_cast<unsigned char>(c) < 32) {
      out += "\\x" + std::to_string(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// The first differing line of two transcripts, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  const std::size_t line_start = expected.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  const std::size_t line_no = static_cast<std::size_t>(
      std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(from), '\n'));
  return "first difference in line " + std::to_string(line_no + 1) +
         "\n  expected: " + visible(expected.substr(from, 120)) +
         "\n  actual:   " + visible(actual.substr(from, 120));
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(WELKAP_CASES)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesByteForByte) {
  const fs::path case_dir = fs::path(WELKAP_CASES) / GetParam();
  const welkap_test::TempFolder temp("e2e-" + GetParam());
  const fs::path& folder = temp.path();
  if (fs::exists(case_dir / "files")) {
    fs::copy(case_dir / "files", folder, fs::copy_options::recursive);
  }
  const std::vector<std::string> arguments =
      fs::exists(case_dir / "args") ? read_lines(case_dir / "args") : std::vector<std::string>{};

  const auto outcome = welkap_test::run_welkap(
      {.folder = folder, .input = read_file(case_dir / "input"), .arguments = arguments});

  const std::string console = read_file(case_dir / "console");
  EXPECT_EQ(outcome.console, console) << first_difference(console, outcome.console);
  EXPECT_EQ(outcome.diagnostics, read_file(case_dir / "stderr"));
  EXPECT_EQ(outcome.status, std::stoi(read_file(case_dir / "status")));
  if (fs::exists(case_dir / "expected")) {
    for (const auto& entry : fs::recursive_directory_iterator(case_dir / "expected")) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), case_dir / "expected");
      ASSERT_TRUE(fs::exists(folder / relative)) << relative << " was not written";
      const std::string want = read_file(entry.path());
      const std::string got = read_file(folder / relative);
      EXPECT_EQ(got, want) << relative << ": " << first_difference(want, got);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialogues, Transcript, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
