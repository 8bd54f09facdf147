// The program's command line: welkap design|gain|pattern|feed|profile with options,
// --help and --version, for scripts (csv, json) and people (aligned tables).
// Results go to standard output or, whole or not at all, to --output FILE (with
// the run's other files, all or none); messages to standard error; exit status
// 0, 1 when an output cannot be written, 2 for a bad or missing option, 141
// when standard output's reader has gone.
#pragma once

namespace welkap::cli {

// Whether the arguments ask for the command line rather than the dialogue: a
// subcommand or an option first, or an argument beginning with '-' after the
// first (a subcommand mistyped, with its options). Otherwise the program is the
// dialogue's, whose report the first argument may name (it ignores the rest).
bool wants_command_line(int argc, const char* const* argv);

// Runs the command line and returns the exit status.
int run_command_line(int argc, const char* const* argv);

}  // namespace welkap::cli
