// Runs the built program on scripted keyboard input in a fresh folder and
// compares the console, the diagnostics, the exit status and every expected
// file with a case's transcripts, byte for byte.
//
// A case is a folder under cases/: input (the keyboard), args (optional, one
// command-line argument a line), console, stderr, status, files/ (optional,
// copied into the folder before the run) and expected/ (files that must exist
// afterwards with exactly this content).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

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

struct Outcome {
  std::string console;
  std::string diagnostics;
  int status = -1;
};

Outcome run_program(const fs::path& folder, const fs::path& input,
                    const std::vector<std::string>& arguments) {
  const fs::path out = folder / ".console";
  const fs::path err = folder / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int in_fd = open(input.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(WELKAP_BINARY));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(WELKAP_BINARY, argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.console = read_file(out);
  outcome.diagnostics = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return outcome;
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
  const fs::path folder =
      fs::temp_directory_path() / ("welkap-e2e-" + GetParam() + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (fs::exists(case_dir / "files")) {
    fs::copy(case_dir / "files", folder, fs::copy_options::recursive);
  }
  const std::vector<std::string> arguments =
      fs::exists(case_dir / "args") ? read_lines(case_dir / "args") : std::vector<std::string>{};

  const Outcome outcome = run_program(folder, case_dir / "input", arguments);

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
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, Transcript, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
