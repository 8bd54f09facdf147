// Fuzzes the whole program: arbitrary keyboard bytes, after the name of a report
// in a private folder, through the real dialogue and model.
// Checks that every run ends normally or with exactly the diagnostic of its exit
// status, and that the report holds whole CR LF lines only.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "dialogue/dialogue.h"
#include "text/text_io.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "property violated: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string contents(int fd) {
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string file_contents(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// The report's name in a private folder; a size limit keeps long sweeps short: a
// write past it fails like a full disk and ends the run with its diagnostic.
const std::string kReport = [] {
  char folder[] = "/tmp/welkap-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  std::signal(SIGPIPE, SIG_IGN);
  const rlimit limit{16 * 1024, 16 * 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
  return std::string(folder) + "/report.txt";
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::signal(SIGXFSZ, SIG_IGN);  // after the fuzzer's own handlers are in place
  const std::string input = kReport + "\n" + std::string(reinterpret_cast<const char*>(data), size);
  const int keyboard = memfd_create("keyboard", 0);
  const int console = memfd_create("console", 0);
  const int errors = memfd_create("errors", 0);
  if (keyboard < 0 || console < 0 || errors < 0) std::abort();
  if (write(keyboard, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    std::abort();
  lseek(keyboard, 0, SEEK_SET);
  std::remove(kReport.c_str());

  int status = 0;
  {
    welkap::TextIO io(keyboard, console, errors, {});
    status = welkap::run_program(io);
  }
  const std::string diagnostics = contents(errors);
  const std::string screen = contents(console);
  close(keyboard);
  close(console);
  close(errors);

  // Each exit status with the diagnostics that may stand beside it.
  const std::string on_keyboard = ", unit 5, file CONIN$\n";
  const std::map<int, std::set<std::string>> diagnostics_of = {
      {0, {""}},
      {3,
       {"sin: DOMAIN error\n", "cos: DOMAIN error\n", "sqrt: DOMAIN error\n", "log: SING error\n",
        "log: DOMAIN error\n"}},
      {24, {"welkap: severe (24): end-of-file during read" + on_keyboard}},
      {59, {"welkap: severe (59): syntax error in free-form input" + on_keyboard}},
      {64, {"welkap: severe (64): input conversion error" + on_keyboard}},
      {38,
       {"welkap: severe (38): error during write, unit 66, file " + kReport + "\n",
        "welkap: severe (38): error during write, unit 6, file CONOUT$\n"}},
  };
  const auto expected = diagnostics_of.find(status);
  if (expected == diagnostics_of.end()) fail("unexpected exit status", std::to_string(status));
  if (expected->second.count(diagnostics) == 0) fail("diagnostic", diagnostics);
  if (status == 0 && !screen.ends_with("Stop - Program terminated.\r\n"))
    fail("no Stop line", screen);
  const std::string report = file_contents(kReport.c_str());
  if (!report.empty() && !report.ends_with("\r\n"))
    fail("report ends inside a line", report.substr(report.size() > 80 ? report.size() - 80 : 0));
  return 0;
}
