// The table of subcommands: name, one-line description, the help's footer (what
// it computes, an example) and the factory of its Command.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "cli/options.h"

namespace welkap::cli {

struct SubcommandEntry {
  std::string_view name;
  std::string_view description;  // one line, for the list of subcommands
  std::string_view footer;       // the subcommand's help: what it computes, an example
  std::unique_ptr<Command> (*make)();
};

std::span<const SubcommandEntry> subcommands();

std::unique_ptr<Command> make_design_command();
std::unique_ptr<Command> make_gain_command();
std::unique_ptr<Command> make_pattern_command();
std::unique_ptr<Command> make_feed_command();
std::unique_ptr<Command> make_profile_command();
std::unique_ptr<Command> make_analyse_command();
std::unique_ptr<Command> make_optimise_command();
std::unique_ptr<Command> make_tolerance_command();

}  // namespace welkap::cli
