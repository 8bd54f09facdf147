// Fault paths that need more than a keyboard script: a console that cannot be
// written, a report that fills up mid-table, files the user may not write, too
// many open files, a kill at a random moment, and hostile keyboard input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "run_welkap.h"

namespace {

using welkap_test::Outcome;
using welkap_test::read_file;
using welkap_test::run_welkap;
using welkap_test::RunOptions;
using welkap_test::TempFolder;
namespace fs = std::filesystem;

// A failing run is expected to write one line: this prefix, the error number in parentheses and
// its text. The exit status keeps the low eight bits of that number, so 38 stays 38, while 600
// arrives as 600 - 512 = 88 and 603 as 91.
const std::string kSevere = "welkap: severe ";

// A design table of 2,000 rows and an analysis sweep of 40,001 rows, then a normal end.
const std::string kLongRun =
    "report.txt\n2\n10 20\n0.0005 1 0.0005\n2.927 7.259\n8 12 0.0001\n0 0 0\n0 0\n0 0 0\n0 0\n";

// Looks only at the end: a report cut between CR and LF fails, an empty one passes. The lines
// before the end are checked by comparing with a complete run.
bool whole_lines(const std::string& report) {
  return report.empty() || (report.size() >= 2 && report.ends_with("\r\n"));
}

TEST(ConsoleFaults, FullDeviceAndClosedPipeAreWriteErrors) {
  TempFolder full("console-full");
  // Opening /dev/full succeeds and writing to it fails for lack of space, so the error can only
  // surface if the program checks its writes.
  const Outcome on_full =
      run_welkap({.folder = full.path(), .input = kLongRun, .console_to = "/dev/full"});
  EXPECT_EQ(on_full.status, 38);
  EXPECT_EQ(on_full.diagnostics, kSevere + "(38): error during write, unit 6, file CONOUT$\n");

  TempFolder piped("console-pipe");
  // Once run_welkap has closed its copies, nobody holds the read end and a write raises SIGPIPE.
  // Death by that signal would show as status 128 + 13 = 141 with no diagnostic.
  const Outcome on_pipe =
      run_welkap({.folder = piped.path(), .input = kLongRun, .console_to_closed_pipe = true});
  EXPECT_EQ(on_pipe.status, 38) << "not a silent death by SIGPIPE";
  EXPECT_EQ(on_pipe.diagnostics, kSevere + "(38): error during write, unit 6, file CONOUT$\n");
}

TEST(ReportFaults, WriteFailureInTheMiddleOfATableKeepsWholeLines) {
  TempFolder complete("report-complete");
  const Outcome reference = run_welkap({.folder = complete.path(), .input = kLongRun});
  ASSERT_EQ(reference.status, 0);
  const std::string full_report = read_file(complete.path() / "report.txt");

  TempFolder limited("report-limited");
  // The limit holds for each file the run writes, the captured console included, so kLongRun must
  // fill the report before the console for unit 66 to be the one named.
  const Outcome outcome =
      run_welkap({.folder = limited.path(), .input = kLongRun, .max_file_size = 1000});
  EXPECT_EQ(outcome.status, 38);
  EXPECT_EQ(outcome.diagnostics, kSevere + "(38): error during write, unit 66, file report.txt\n");
  const std::string report = read_file(limited.path() / "report.txt");
  // The kernel cuts a write that crosses the limit short at byte 1,000, and the fragment of a line
  // must not stay behind. The lower bound rules out a report emptied or cut far back instead.
  EXPECT_GT(report.size(), 900u);
  EXPECT_LE(report.size(), 1000u);
  EXPECT_TRUE(whole_lines(report));
  EXPECT_TRUE(full_report.starts_with(report));
  // The last two bytes, the length of a CR LF, are left out; everything before them must match the
  // start of the complete run's console.
  EXPECT_TRUE(reference.console.starts_with(outcome.console.substr(0, outcome.console.size() - 2)));
}

TEST(ReportFaults, OpenFailures) {
  struct Case {
    const char* name;
    std::string typed;
    // Mode bits do not stop root, so under root the permission cases must run as another user.
    bool as_nobody;
    // With 3, descriptors 0 to 2 use up the limit and the next open fails.
    std::optional<rlim_t> max_open_files;
    int status;
    std::string diagnostic;
  };
  const std::string long_name(300, 'n');
  const Case cases[] = {
      {"read-only file", "locked.txt", true, {}, 88, "(600): access not allowed"},
      {"folder without write access",
       "locked/report.txt",
       true,
       {},
       88,
       "(600): access not allowed"},
      {"a folder", "locked", false, {}, 88, "(600): access not allowed"},
      {"missing folder", "nowhere/report.txt", false, {}, 90, "(602): file not found"},
      {"name too long",
       "\n" + long_name,
       false,
       {},
       43,
       "(43): file name specification error, unit 66, file " + long_name},
      {"too many open files", "report.txt", false, 3, 91, "(603): too many open files"},
  };
  for (const auto& c : cases) {
    TempFolder folder("open");
    welkap_test::write_file(folder.path() / "locked.txt", "old\r\n");
    fs::permissions(folder.path() / "locked.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(folder.path() / "locked");
    // Since as_nobody opens the outer folder to everyone, the missing write bit here is what stops
    // the new file.
    fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);
    // Typed at the blank-name prompt, which takes names of any length.
    const Outcome outcome = run_welkap({.folder = folder.path(),
                                        .input = c.typed + "\n2\n0 0\n",
                                        .max_open_files = c.max_open_files,
                                        .as_nobody = c.as_nobody});
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.diagnostics, kSevere + c.diagnostic + "\n") << c.name;
    // A refused open must neither truncate nor replace the old file.
    EXPECT_EQ(read_file(folder.path() / "locked.txt"), "old\r\n") << c.name;
  }
}

// Killed at any moment, the report holds whole lines (or ends at a page boundary), each
// the same as in an uninterrupted run.
TEST(CrashSafety, KilledRunLeavesAPrefixOfWholeLines) {
  TempFolder complete("kill-reference");
  const Outcome reference = run_welkap({.folder = complete.path(), .input = kLongRun});
  ASSERT_EQ(reference.status, 0);
  const std::string full_report = read_file(complete.path() / "report.txt");

  std::mt19937 random(20261215);
  // The delay counts from the fork, so a short one may strike before the report exists; read_file
  // then gives an empty string, which passes both checks.
  std::uniform_int_distribution<int> delay_us(500, 60000);
  int interrupted = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    TempFolder folder("kill");
    const auto delay = std::chrono::microseconds(delay_us(random));
    const Outcome outcome =
        run_welkap({.folder = folder.path(), .input = kLongRun, .kill_after = delay});
    if (outcome.status == 128 + SIGKILL) ++interrupted;
    const std::string report = read_file(folder.path() / "report.txt");
    // Each line is one write; the kernel copies a write into the file a page at a time and
    // a kill may fall between two pages, so a line across a page boundary may end there.
    EXPECT_TRUE(whole_lines(report) || report.size() % 4096 == 0)
        << "killed after " << delay.count() << " us, " << report.size() << " bytes";
    EXPECT_TRUE(full_report.starts_with(report)) << "killed after " << delay.count() << " us";
  }
  // If every run finished before its kill, the checks above would pass without having tested an
  // interruption.
  EXPECT_GT(interrupted, 0);
}

struct Hostile {
  const char* name;
  std::string input;
  int status;
  std::string diagnostic;  // after "welkap: severe ", empty for a normal end
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HostileInput, BoundedAndAsSpecified) {
  const std::string eof = "(24): end-of-file during read, unit 5, file CONIN$";
  const std::string syntax = "(59): syntax error in free-form input, unit 5, file CONIN$";
  const std::string conversion = "(64): input conversion error, unit 5, file CONIN$";
  const std::string ten_mb(10'000'000, '7');
  // Strings holding NUL bytes need their length spelled out, or they would end at the first NUL:
  // "r.txt\n", "2\n" and "1\0 20\n" make 6 + 2 + 6 = 14. With CR-only line ends the whole input is
  // one line, taken as the name, so the next read meets the end of file.
  const Hostile cases[] = {
      {"10 MB report name", ten_mb + "\n0\n", 0, ""},
      {"10 MB number", "r.txt\n2\n" + ten_mb + " 20\n", 64, conversion},
      {"10 MB fraction", "r.txt\n2\n0." + ten_mb + " 20\n0 0 0\n0 0\n", 0, ""},
      {"10 MB of blanks before the answer", "r.txt\n2\n" + std::string(10'000'000, ' ') + "0 0\n",
       0, ""},
      {"10 MB of text after the answer", "r.txt\n2\n0 0 " + ten_mb + "x\n", 0, ""},
      {"a million empty lines", "r.txt\n2\n" + std::string(1'000'000, '\n') + "0 0\n", 0, ""},
      {"a million CR LF lines", "r.txt\n" + repeated("\r\n", 1'000'000) + "0\n", 0, ""},
      {"NUL byte in an answer", std::string("r.txt\n2\n1\0 20\n", 14), 59, syntax},
      {"NUL bytes as a line", std::string("r.txt\n\0\0\n", 9), 59, syntax},
      {"bytes above 127", "r.txt\n2\n\xff\xfe 20\n", 59, syntax},
      {"CR-only line ends", "r.txt\r2\r0 0\r", 24, eof},
      {"no line feed at the end", "r.txt\n2\n0 0", 0, ""},
  };
  for (const auto& c : cases) {
    TempFolder folder("hostile");
    const Outcome outcome = run_welkap({.folder = folder.path(), .input = c.input});
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.diagnostics, c.diagnostic.empty() ? "" : kSevere + c.diagnostic + "\n")
        << c.name;
    if (c.status == 0) {
      EXPECT_TRUE(outcome.console.ends_with("Stop - Program terminated.\r\n")) << c.name;
    }
    // The peak is in KiB, so the bound is 256 MiB for inputs of about 10 MB.
    EXPECT_LT(outcome.peak_rss_kib, 256 * 1024) << c.name;
  }
}

}  // namespace
