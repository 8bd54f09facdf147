#include "cli/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/range.h"
#include "cli/report.h"
#include "horn/figures.h"

#ifndef WELKAP_VERSION
#error "WELKAP_VERSION must be defined by the build (the project version)"
#endif

namespace welkap::cli {

namespace {

struct SubcommandEntry {
  std::string_view name;
  std::string_view description;  // one line, for the list of subcommands
  std::string_view footer;       // the subcommand's help: what it computes, an example
};

constexpr std::array<SubcommandEntry, 4> kSubcommands = {{
    {"design", "Horn of a required gain: aperture radius and slant radius against S",
     "The dialogue's design table, with its single-precision model: for each phase deviation S\n"
     "the aperture radius and slant radius (apex to aperture rim) of the horn of the gain at\n"
     "the frequency; a row where the gain-loss fit gives no horn is left empty.\n"
     "RANGE is a value or START:STOP:STEP (0.25:1:0.25 is 0.25, 0.5, 0.75, 1).\n\n"
     "Example: welkap design --frequency 10 --gain 20 --s 0.25:1:0.25 --units in"},
    {"gain", "Gain and 3 dB / 10 dB beamwidths of a horn against frequency",
     "The dialogue's analysis table, with its single-precision model. A figure the model cannot\n"
     "compute (a zero frequency, a beamwidth that needs a larger aperture, or one above S = 1,\n"
     "where the beamwidth tables end: pattern gives the exact ones) is left empty.\n"
     "RANGE is a value or START:STOP:STEP (8:12:0.5 is nine frequencies from 8 to 12).\n\n"
     "Example: welkap gain --aperture 2.927 --slant 7.259 --frequency 8:12:0.5 --units in"},
    {"pattern", "Radiation pattern of a horn at one frequency (double precision)",
     "Power relative to boresight and unwrapped phase at each angle of the cut, with the\n"
     "phase deviation S, the gain in dBi, the beamwidth at each level and the first sidelobe.\n\n"
     "Example: welkap pattern --aperture 2.927 --slant 7.259 --frequency 10 --units in"},
    {"feed", "A horn as a feed: Gaussian beam, phase centre, reflector illumination",
     "For a horn given, at each frequency: S, gain, waist radius and offset of the fitted\n"
     "Gaussian beam, its coupling, and the far-field phase centre for the -3 and -10 dB beams;\n"
     "with --f-over-d, the edge taper, spillover, taper and illumination efficiency of the\n"
     "reflector. With --edge-taper instead of a horn: the horn sized for that taper.\n\n"
     "Examples: welkap feed --aperture 7.4 --slant 18.4 --frequency 8:12:1 --f-over-d 0.4\n"
     "          welkap feed --edge-taper -11 --f-over-d 0.8 --frequency 12 --s 0.2"},
}};

constexpr std::string_view kDialogueNote =
    "Run 'welkap SUBCOMMAND --help' for the options of each.\n\n"
    "With no argument, or with a first argument that is neither a subcommand nor an option\n"
    "and no option after it, welkap runs the interactive design and analysis dialogue; the\n"
    "first argument names the report when the name typed is blank.";

// A bad or missing option: the text after "welkap <subcommand>: ".
class BadOption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string shown(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

[[noreturn]] void bad_value(std::string_view option, std::string_view message,
                            std::string_view text) {
  throw BadOption(std::string(option) + " " + std::string(message) + ", got " + shown(text));
}

Number read_number(std::string_view option, const std::string& text, Domain domain) {
  const std::optional<double> value = parse_number(text);
  if (!value || !in_domain(*value, domain)) bad_value(option, domain_message(domain), text);
  return {text, *value};
}

// design and gain hand their numbers to the single-precision model: each must
// stay in its domain as a float too (1e39 is no float; 1e-50 is 0).
void check_single(std::string_view option, const std::string& text, double value, Domain domain) {
  const auto single = static_cast<float>(value);
  if (!std::isfinite(single) || (value != 0.0 && single == 0.0) || !in_domain(single, domain)) {
    bad_value(option, std::string(domain_message(domain)) + " in single precision", text);
  }
}

// A pattern, or a horn sized, is at one frequency: a sweep given there is told
// where sweeps go rather than that it is no number.
Number read_one_frequency(const std::string& text, std::string_view sweeps) {
  if (text.find(':') != std::string::npos) {
    bad_value("--frequency", "must be one frequency (" + std::string(sweeps) + ")", text);
  }
  return read_number("--frequency", text, Domain::positive);
}

Range read_range(std::string_view option, const std::string& text, Domain single_domain,
                 Domain sweep_domain) {
  auto parsed = parse_range(text, single_domain, sweep_domain);
  if (auto* message = std::get_if<std::string>(&parsed)) bad_value(option, *message, text);
  return std::get<Range>(parsed);
}

// The options as typed; every one is read and checked after parsing.
struct Typed {
  std::string frequency, gain, s, aperture, slant, theta = "0:90:0.5", f_over_d, edge_taper;
  std::vector<std::string> levels;
  std::string units = "cm", format = "table", output;
};

Common read_common(const Typed& typed, const CLI::Option* output) {
  Common common;
  if (output->count() > 0 && typed.output.empty()) {
    bad_value("--output", "must name a file (or - for standard output)", typed.output);
  }
  const std::optional<Unit> unit = parse_unit(typed.units);
  if (!unit) bad_value("--units", "must be mm, cm or in", typed.units);
  const std::optional<Format> format = parse_format(typed.format);
  if (!format) bad_value("--format", "must be table, csv or json", typed.format);
  common.unit = *unit;
  common.format = *format;
  common.output = typed.output;
  return common;
}

void require(const CLI::Option* option) {
  if (option->count() == 0) throw BadOption(option->get_name() + " is required");
}

// Options of one subcommand and what they fill.
struct Options {
  CLI::Option *frequency = nullptr, *gain = nullptr, *s = nullptr, *aperture = nullptr,
              *slant = nullptr, *theta = nullptr, *level = nullptr, *f_over_d = nullptr,
              *edge_taper = nullptr, *output = nullptr;
};

CLI::Option* add_common(CLI::App& sub, Typed& typed) {
  sub.add_option("--units", typed.units, "Unit of every length: mm, cm or in (default cm)")
      ->type_name("UNIT");
  sub.add_option("--format", typed.format, "table (for people), csv or json (default table)")
      ->type_name("FORMAT");
  return sub
      .add_option("--output", typed.output,
                  "Write to FILE, whole or not at all (default standard output)")
      ->type_name("FILE");
}

CLI::Option* add(CLI::App& sub, const std::string& name, std::string& target,
                 const std::string& type, const std::string& help) {
  return sub.add_option(name, target, help)->type_name(type);
}

// Edit distance, for "did you mean" on a mistyped option or subcommand.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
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
  std::size_t best_distance = 3;
  for (const std::string& name : names) {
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
  const std::vector<std::string> left = sub.remaining();
  if (left.empty()) return;
  const std::string& first = left.front();
  if (first.starts_with("-") && first.size() > 1 && !parse_number(first)) {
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
    if (what.find("At Most") != std::string::npos) return option + " is given more than once";
    if (what.find("missing") != std::string::npos) return option + " needs a value";
  }
  return what;
}

std::vector<std::string> run(std::string_view name, const Typed& typed, const Options& options) {
  const Common common = read_common(typed, options.output);
  if (name == "design") {
    require(options.frequency);
    require(options.gain);
    require(options.s);
    DesignInputs in{read_number("--frequency", typed.frequency, Domain::positive),
                    read_number("--gain", typed.gain, Domain::finite),
                    read_range("--s", typed.s, Domain::non_negative, Domain::non_negative), common};
    check_single("--frequency", typed.frequency, in.frequency_ghz.value, Domain::positive);
    check_single("--gain", typed.gain, in.gain_db.value, Domain::finite);
    check_single("--s", typed.s, in.s.first(), Domain::non_negative);
    check_single("--s", typed.s, in.s.last(), Domain::non_negative);
    return run_design(in);
  }
  if (name == "gain") {
    require(options.aperture);
    require(options.slant);
    require(options.frequency);
    GainInputs in{
        read_number("--aperture", typed.aperture, Domain::positive),
        read_number("--slant", typed.slant, Domain::positive),
        read_range("--frequency", typed.frequency, Domain::positive, Domain::non_negative), common};
    check_single("--aperture", typed.aperture, in.aperture_radius.value, Domain::positive);
    check_single("--slant", typed.slant, in.slant_radius.value, Domain::positive);
    check_single("--frequency", typed.frequency, in.frequency_ghz.first(), Domain::non_negative);
    check_single("--frequency", typed.frequency, in.frequency_ghz.last(), Domain::non_negative);
    return run_gain(in);
  }
  if (name == "pattern") {
    require(options.aperture);
    require(options.slant);
    require(options.frequency);
    PatternInputs in{
        read_number("--aperture", typed.aperture, Domain::positive),
        read_number("--slant", typed.slant, Domain::positive),
        read_one_frequency(typed.frequency,
                           "a pattern is at one frequency; gain and feed take a sweep"),
        read_range("--theta", typed.theta, Domain::angle, Domain::angle),
        {},
        common};
    for (const std::string& level : typed.levels) {
      const double value = read_number("--level", level, Domain::positive).value;
      if (std::find(in.levels_db.begin(), in.levels_db.end(), value) == in.levels_db.end()) {
        in.levels_db.push_back(value);
      }
    }
    if (in.levels_db.empty()) in.levels_db = {3.0, 10.0};
    return run_pattern(in);
  }
  // feed: the horn given, or sized from the edge taper.
  if (options.edge_taper->count() > 0) {
    for (const CLI::Option* given : {options.aperture, options.slant}) {
      if (given->count() > 0) {
        throw BadOption(given->get_name() +
                        " cannot be used with --edge-taper (the horn is sized)");
      }
    }
    require(options.f_over_d);
    require(options.frequency);
    require(options.s);
    SizingInputs in{read_number("--edge-taper", typed.edge_taper, Domain::negative),
                    read_number("--f-over-d", typed.f_over_d, Domain::positive),
                    read_one_frequency(typed.frequency,
                                       "a horn is sized at one frequency; feed the sized horn "
                                       "with --aperture and --slant for a sweep"),
                    read_number("--s", typed.s, Domain::positive), common};
    return run_sizing(in);
  }
  if (options.s->count() > 0) throw BadOption("--s needs --edge-taper (to size a horn)");
  require(options.aperture);
  require(options.slant);
  require(options.frequency);
  FeedInputs in{read_number("--aperture", typed.aperture, Domain::positive),
                read_number("--slant", typed.slant, Domain::positive),
                read_range("--frequency", typed.frequency, Domain::positive, Domain::non_negative),
                typed.frequency,
                std::nullopt,
                common};
  if (options.f_over_d->count() > 0) {
    in.f_over_d = read_number("--f-over-d", typed.f_over_d, Domain::positive);
  }
  return run_feed(in);
}

void print_error(std::string_view command, std::string_view message) {
  std::string text = std::string(command) + ": " + std::string(message) + "\nRun '" +
                     std::string(command) + " --help' for more information.\n";
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

// Help and version on standard output; 1 when it cannot be written.
int print_out(std::string_view command, std::string_view text) {
  try {
    Output out("");
    out.write(text);
    out.commit();
    return 0;
  } catch (const WriteError& error) {
    const std::string message = std::string(command) + ": " + error.what() + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    static_cast<void>(ignored);
    return 1;
  }
}

void print_warnings(std::string_view command, const std::vector<std::string>& warnings) {
  std::string text;
  for (const std::string& warning : warnings) {
    text += std::string(command) + ": warning: " + warning + "\n";
  }
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

bool is_subcommand(std::string_view name) {
  return std::any_of(kSubcommands.begin(), kSubcommands.end(),
                     [&](const SubcommandEntry& entry) { return entry.name == name; });
}

bool is_option(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

}  // namespace

bool wants_command_line(int argc, const char* const* argv) {
  if (argc < 2) return false;
  if (is_subcommand(argv[1]) || is_option(argv[1])) return true;
  // The dialogue uses the first argument only; an option after it makes the
  // first a subcommand mistyped.
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] == '-') return true;
  }
  return false;
}

int run_command_line(int argc, const char* const* argv) {
  const std::string_view first = argv[1];
  if (!is_option(first) && !is_subcommand(first)) {
    std::vector<std::string> names;
    for (const SubcommandEntry& entry : kSubcommands) names.emplace_back(entry.name);
    print_error("welkap", "unknown subcommand " + shown(first) + suggestion(first, names));
    return 2;
  }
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
  app.require_subcommand(0, 1);

  Typed typed;
  std::vector<std::pair<CLI::App*, Options>> subs;
  for (const SubcommandEntry& entry : kSubcommands) {
    CLI::App* sub = app.add_subcommand(std::string(entry.name), std::string(entry.description));
    sub->footer(std::string(entry.footer));
    sub->set_help_flag("-h,--help", "Print this help and exit");
    sub->allow_extras();
    Options o;
    if (entry.name == "design") {
      o.frequency = add(*sub, "--frequency", typed.frequency, "GHZ", "Frequency in GHz (required)");
      o.gain = add(*sub, "--gain", typed.gain, "DB", "Required gain in dB (required)");
      o.s = add(*sub, "--s", typed.s, "RANGE",
                "Phase deviation S, 0 or more (the model is made for 0 to 1): a value or "
                "START:STOP:STEP (required)");
    } else {
      const std::string needed =
          entry.name == "feed" ? " (required without --edge-taper)" : " (required)";
      o.aperture =
          add(*sub, "--aperture", typed.aperture, "A", "Aperture radius in --units" + needed);
      o.slant = add(*sub, "--slant", typed.slant, "R",
                    "Slant radius (apex to aperture rim) in --units" + needed);
    }
    if (entry.name == "gain") {
      o.frequency = add(*sub, "--frequency", typed.frequency, "RANGE",
                        "Frequency in GHz: a value or START:STOP:STEP; a sweep may start or end "
                        "at 0 (required)");
    } else if (entry.name == "pattern") {
      o.frequency = add(*sub, "--frequency", typed.frequency, "GHZ", "Frequency in GHz (required)");
      o.theta = add(*sub, "--theta", typed.theta, "RANGE",
                    "Angles off boresight in degrees, 0 to 180: a value or START:STOP:STEP "
                    "(default 0:90:0.5)");
      o.level = sub->add_option("--level", typed.levels,
                                "Beamwidth level in dB below boresight; repeat for more "
                                "(default 3 and 10)")
                    ->type_name("DB")
                    ->allow_extra_args(false);
    } else if (entry.name == "feed") {
      o.frequency = add(*sub, "--frequency", typed.frequency, "RANGE",
                        "Frequency in GHz: a value or START:STOP:STEP, one value with "
                        "--edge-taper (required)");
      o.f_over_d = add(*sub, "--f-over-d", typed.f_over_d, "X",
                       "Focal ratio of the reflector fed (adds its figures)");
      o.edge_taper = add(*sub, "--edge-taper", typed.edge_taper, "DB",
                         "Size the horn for this edge taper at the rim (negative; needs "
                         "--f-over-d, --s)");
      o.s = add(*sub, "--s", typed.s, "S",
                "With --edge-taper: the phase deviation S of the horn (more than 0)");
    }
    o.output = add_common(*sub, typed);
    subs.emplace_back(sub, o);
  }

  try {
    app.parse(argc, argv);
    for (const auto& [sub, options] : subs) {
      if (!sub->parsed()) continue;
      check_leftovers(*sub);
      print_warnings(command, run(sub->get_name(), typed, options));
      return 0;
    }
    // No subcommand: only --help or --version make sense alone.
    throw BadOption("a subcommand is needed: design, gain, pattern or feed");
  } catch (const CLI::CallForHelp&) {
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
  } catch (const WriteError& error) {
    const std::string text = command + ": " + error.what() + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(ignored);
    return 1;
  }
}

}  // namespace welkap::cli
