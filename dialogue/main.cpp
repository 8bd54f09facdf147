// welkap: design and analysis of conical corrugated horns in a text console.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"
#include "text/text_io.h"

int main(int argc, char** argv) {
  // A closed console pipe is a write error with its diagnostic, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  welkap::TextIO io(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, std::move(arguments));
  return welkap::run_program(io);
}
