/*
 * Turns the arguments into one subcommand run and an exit status. wants_command_line decides
 * between this and the dialogue; run_command_line then vets the first argument itself, builds the
 * options of the named subcommand alone, parses, rejects leftovers and runs the command. Failures
 * below that point travel as exceptions and are turned into a message and a status in one chain of
 * handlers. Messages go straight to the standard error descriptor, apart from the results on
 * standard output.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <csignal>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/range.h"
#include "cli/report.h"
#include "cli/subcommands.h"
#include "horn/figures.h"

#ifndef WELKAP_VERSION
#error "WELKAP_VERSION must be defined by the build (the project version)"
#endif

namespace welkap::cli {

namespace {

constexpr std::string_view kDialogueNote =
    "Run 'welkap SUBCOMMAND --help' for the options of each.\n\n"
    "With no argument, or with a first argument that is neither a subcommand nor an option\n"
    "and no option after it, welkap runs the interactive design and analysis dialogue; the\n"
    "first argument names the report when the name typed is blank.";

Common read_common(const std::string& units, const std::string& format, const std::string& output,
                   const CLI::Option* output_option) {
  // An empty text is also what an absent --output leaves, so the option's count tells the two
  // apart: a typed empty name is an error, an absent one means standard output.
  if (output_option->count() > 0 && output.empty()) {
    bad_value("--output", "must name a file (or - for standard output)", output);
  }
  const std::optional<Unit> unit = parse_unit(units);
  if (!unit) bad_value("--units", "must be mm, cm or in", units);
  const std::optional<Format> parsed_format = parse_format(format);
  if (!parsed_format) bad_value("--format", "must be table, csv or json", format);
  return Common{*unit, *parsed_format, output};
}

// The options every subcommand has, as typed.
struct CommonTyped {
  std::string units = "cm", format = "table", output;
  CLI::Option* output_option = nullptr;
};

void add_common(CLI::App& sub, CommonTyped& typed) {
  sub.add_option("--units", typed.units, "Unit of every length: mm, cm or in (default cm)")
      ->type_name("UNIT");
  sub.add_option("--format", typed.format, "table (for people), csv or json (default table)")
      ->type_name("FORMAT");
  typed.output_option = sub.add_option("--output", typed.output,
                                       "Write to FILE, whole or not at all, with the run's "
                                       "other files (default standard output)")
                            ->type_name("FILE");
}

// Edit distance, for "did you mean" on a mistyped option or subcommand.
std::size_t distance(std::string_view a, std::string_view b) {
  // Keeps one row of the edit table instead of all of it: after round i, row[j] is the distance
  // from the first i characters of a to the first j of b. For "ab" and "b" the row goes from 0 1
  // to 1 1 to 2 1, so the distance is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The closest of the names, when close enough to be a slip, as " (did you mean X?)".
std::string suggestion(std::string_view typed, const std::vector<std::string>& names) {
  std::string best;
  // With the strict comparison below, at most two edits count as a slip, and the earlier name wins
  // a tie.
  std::size_t best_distance = 3;
  for (const std::string& name : names) {
    // An unfinished name counts as one edit however much is missing: "--out" is three edits from
    // "--output" and would otherwise get no suggestion.
    const std::size_t d = name.starts_with(typed) ? 1 : distance(typed, name);
    if (d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

std::vector<std::string> option_names(const CLI::App& sub) {
  std::vector<std::string> names;
  for (const CLI::Option* option : sub.get_options()) names.push_back(option->get_name());
  return names;
}

// What was left over after parsing: an unknown option or a stray argument.
void check_leftovers(const CLI::App& sub) {
  // Filled because the subcommand allows extras; only the first leftover is reported.
  const std::vector<std::string> left = sub.remaining();
  if (left.empty()) return;
  const std::string& first = left.front();
  // A lone "-" and a negative number such as -5 are stray arguments, not options, and get the
  // other message.
  if (first.starts_with("-") && first.size() > 1 && !parse_number(first)) {
    // The value is cut off before the name is compared: "--unts=mm" is looked up as "--unts".
    // Without '=' the whole text is kept.
    const std::string name = first.substr(0, first.find('='));
    throw BadOption("unknown option " + shown(name) + suggestion(name, option_names(sub)));
  }
  throw BadOption("unexpected argument " + shown(first));
}

// CLI11's own parse errors in the one-line form of every other message.
std::string parse_error_text(const CLI::ParseError& error) {
  const std::string what = error.what();
  const std::size_t colon = what.find(':');
  const std::string option = colon == std::string::npos ? what : what.substr(0, colon);
  if (error.get_name() == "ArgumentMismatch") {
    // These tests go by the wording of CLI11's messages: "--units: At Most 1 ..." becomes "--units
    // is given more than once". Text that matches neither is passed on as CLI11 wrote it.
    if (what.find("At Most") != std::string::npos) return option + " is given more than once";
    if (what.find("missing") != std::string::npos) return option + " needs a value";
  }
  return what;
}

void print_error(std::string_view command, std::string_view message) {
  // Built whole and written with one call, so the two lines stay together. The result of write is
  // dropped because there is nowhere left to report a failure.
  std::string text = std::string(command) + ": " + visible_text(message) + "\nRun '" +
                     std::string(command) + " --help' for more information.\n";
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

// The status of a run whose standard output was closed by its reader, as a
// filter killed by SIGPIPE reports it: quietly, nothing committed.
constexpr int kClosedOutputStatus = 128 + SIGPIPE;

// Help and version on standard output; 1 when it cannot be written.
int print_out(std::string_view command, std::string_view text) {
  try {
    Output out("");
    out.write(text);
    // Inside the try, so a failure that shows up only at the commit still changes the status.
    out.commit();
    return 0;
  } catch (const ClosedOutput&) {
    return kClosedOutputStatus;
  } catch (const WriteError& error) {
    const std::string message = std::string(command) + ": " + visible_text(error.what()) + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    static_cast<void>(ignored);
    return 1;
  }
}

void print_warnings(std::string_view command, const std::vector<std::string>& warnings) {
  // With no warnings the text is empty and nothing appears.
  std::string text;
  for (const std::string& warning : warnings) {
    text += std::string(command) + ": warning: " + visible_text(warning) + "\n";
  }
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

bool is_subcommand(std::string_view name) {
  const std::span<const SubcommandEntry> table = subcommands();
  return std::any_of(table.begin(), table.end(),
                     [&](const SubcommandEntry& entry) { return entry.name == name; });
}

std::string subcommand_list() {
  std::string list;
  const std::span<const SubcommandEntry> table = subcommands();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Three names give "a, b or c", two give "a or b", and a single one has no separator.
    if (i > 0) list += i + 1 == table.size() ? " or " : ", ";
    list += table[i].name;
  }
  return list;
}

bool is_option(std::string_view argument) {
  // A lone "-" is not an option, so as a first argument it is treated as a name.
  return argument.size() > 1 && argument.front() == '-';
}

}  // namespace

bool wants_command_line(int argc, const char* const* argv) {
  if (argc < 2) return false;
  if (is_subcommand(argv[1]) || is_option(argv[1])) return true;
  // The dialogue uses the first argument only; an option after it makes the
  // first a subcommand mistyped.
  for (int i = 2; i < argc; ++i) {
    // Wider than is_option: a lone "-" counts here too. An empty argument has its terminator at
    // index 0 and does not match.
    if (argv[i][0] == '-') return true;
  }
  return false;
}

int run_command_line(int argc, const char* const* argv) {
  // Reads argv[1] unchecked, so argc must be at least 2, which wants_command_line has made sure of
  // when it returned true.
  const std::string_view first = argv[1];
  if (!is_option(first) && !is_subcommand(first)) {
    std::vector<std::string> names;
    for (const SubcommandEntry& entry : subcommands()) names.emplace_back(entry.name);
    print_error("welkap", "unknown subcommand " + shown(first) + suggestion(first, names));
    return 2;
  }
  // Ahead of a subcommand only help and version are known. Checking this before CLI11 parses gives
  // an unknown option the same message and suggestion as elsewhere.
  if (is_option(first) && first != "-h" && first != "--help" && first != "--version") {
    const std::string name(first.substr(0, first.find('=')));
    print_error("welkap",
                "unknown option " + shown(name) + suggestion(name, {"--help", "--version"}));
    return 2;
  }
  const std::string command = is_subcommand(first) ? "welkap " + std::string(first) : "welkap";

  CLI::App app("welkap " WELKAP_VERSION
               ": design and analysis of conical corrugated horn antennas.",
               "welkap");
  app.footer(std::string(kDialogueNote));
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", "welkap " WELKAP_VERSION, "Print the version and exit");
  // Zero is allowed so that --help and --version work alone; a parse that still ends without a
  // subcommand is caught by the throw below.
  app.require_subcommand(0, 1);

  // Only the subcommand named is built: its options bind to its own command.
  CommonTyped common;
  std::unique_ptr<Command> chosen;
  CLI::App* chosen_app = nullptr;
  // Each entry is registered, so the general help lists them all, but the loop goes on to make a
  // command and its options for the named one only.
  for (const SubcommandEntry& entry : subcommands()) {
    CLI::App* sub = app.add_subcommand(std::string(entry.name), std::string(entry.description));
    if (entry.name != first) continue;
    sub->footer(std::string(entry.footer));
    sub->set_help_flag("-h,--help", "Print this help and exit");
    // Unknown arguments are then left in remaining() for check_leftovers instead of being raised
    // by CLI11 without a suggestion.
    sub->allow_extras();
    chosen = entry.make();
    chosen->add_options(*sub);
    add_common(*sub, common);
    chosen_app = sub;
  }

  try {
    app.parse(argc, argv);
    if (chosen_app != nullptr && chosen_app->parsed()) {
      // Before the run, so a mistyped option stops it before any work is done.
      check_leftovers(*chosen_app);
      // Printed ahead of the run, so deprecations are seen even when it throws; the run's own
      // warnings appear only if it returns.
      print_warnings(command, chosen->deprecations());
      print_warnings(command, chosen->run(read_common(common.units, common.format, common.output,
                                                      common.output_option)));
      return 0;
    }
    // No subcommand: only --help or --version make sense alone.
    throw BadOption("a subcommand is needed: " + subcommand_list());
  } catch (const CLI::CallForHelp&) {
    // Help and version are raised as kinds of ParseError, so their handlers must stay ahead of
    // that one or they would be reported as errors with status 2.
    std::string help = app.help();
    if (!help.ends_with('\n')) help += '\n';
    return print_out(command, help);
  } catch (const CLI::CallForVersion&) {
    return print_out(command, "welkap " WELKAP_VERSION "\n");
  } catch (const CLI::ParseError& error) {
    print_error(command, parse_error_text(error));
    return 2;
  } catch (const BadOption& error) {
    print_error(command, error.what());
    return 2;
  } catch (const UsageError& error) {
    print_error(command, error.what());
    return 2;
  } catch (const ClosedOutput&) {
    // No message: the reader closed the output, as "welkap ... | head" does, and the status alone
    // tells of it.
    return kClosedOutputStatus;
  } catch (const WriteError& error) {
    // Without the pointer to --help that print_error adds, since the arguments were right and only
    // the writing failed; hence status 1 and not 2.
    const std::string text = command + ": " + visible_text(error.what()) + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(ignored);
    return 1;
  } catch (const std::bad_alloc&) {
    // On any thread: the engine carries it to this one. Nothing is written.
    const std::string text = command +
                             ": out of memory: the run needed more than the machine could give "
                             "(fewer --modes, --threads or frequencies take less)\n";
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(ignored);
    return 1;
  }
}

}  // namespace welkap::cli
