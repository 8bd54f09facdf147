// welkap: design and analysis of conical corrugated horns in a text console, and
// the same model (with the radiation pattern and the feed figures) from the
// command line.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "dialogue/dialogue.h"
#include "text/text_io.h"

int main(int argc, char** argv) {
  // A closed console pipe is a write error with its diagnostic, not a silent death.
  // The command line ends quietly there, with status 141, once it has removed its
  // temporary files.
  std::signal(SIGPIPE, SIG_IGN);
  if (welkap::cli::wants_command_line(argc, argv)) {
    return welkap::cli::run_command_line(argc, argv);
  }
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  welkap::TextIO io(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, std::move(arguments));
  return welkap::run_program(io);
}
