// Reading what was typed on the command line: each option's text checked and
// turned into a number or a range, with the one-line message that names the
// option and echoes the text when it is bad; the common options; and the
// interface every subcommand implements.
#pragma once

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/range.h"
#include "geometry/sections.h"

namespace welkap::cli {

// A bad or missing option: the text after "welkap <subcommand>: ".
class BadOption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text as a terminal shows it without acting on it: every control character
// (C0, DEL and C1) as \u00XX and each byte that is no UTF-8 as U+FFFD, the rest
// as it is. Every message goes through it.
std::string visible_text(std::string_view text);
// The text as json quotes it, control characters (DEL and C1 too) escaped; beyond 80 bytes its
// first 60, an ellipsis and its size: "aaa…" (100000 bytes).
std::string shown(std::string_view text);
// A file's name as a message gives it: beyond 80 bytes its first 60 and an ellipsis.
std::string clipped_name(std::string_view name);

[[noreturn]] void bad_value(std::string_view option, std::string_view message,
                            std::string_view text);

Number read_number(std::string_view option, const std::string& text, Domain domain);

// A length in the unit: positive (0 or more where only the upper bound applies),
// and within the lengths a horn has (length_bound_fault).
Number read_length(std::string_view option, const std::string& text, Unit unit,
                   LengthBounds bounds = LengthBounds::both);

// A number handed to the single-precision model must stay in its domain as a
// float too (1e39 is no float; 1e-50 is 0).
void check_single(std::string_view option, const std::string& text, double value, Domain domain);

// A pattern, or a horn sized, is at one frequency: a sweep given there is told
// where sweeps go (the text in parentheses) rather than that it is no number.
Number read_one_frequency(const std::string& text, std::string_view sweeps);

Range read_range(std::string_view option, const std::string& text, Domain single_domain,
                 Domain sweep_domain);

void require(const CLI::Option* option);

// An option whose text is read after parsing, with its value name and help.
CLI::Option* add(CLI::App& sub, const std::string& name, std::string& target,
                 const std::string& type, const std::string& help);

// A horn given by its aperture radius and slant radius, as typed.
struct HornTyped {
  std::string aperture_text, slant_text;
  CLI::Option *aperture = nullptr, *slant = nullptr;

  // --aperture A and --slant R, with what makes them required.
  void add_options(CLI::App& sub, const std::string& needed = " (required)");
  void require_both() const;
  Number aperture_radius(Unit unit) const;
  Number slant_radius(Unit unit) const;
};

// One subcommand: adds its options to sub (bound to its own members), and after
// parsing reads and checks them, computes, writes the result in the common
// format and returns the warnings of the run, each cause once.
class Command {
 public:
  virtual ~Command() = default;
  virtual void add_options(CLI::App& sub) = 0;
  virtual std::vector<std::string> run(const Common& common) = 0;
  // Notes on options given in a deprecated spelling, for standard error before
  // the run (not in its result).
  virtual std::vector<std::string> deprecations() const { return {}; }
};

// The section stack of --sections FILE (csv or json by its ending), in the file's
// own unit; a file that cannot be read or parsed is a BadOption or UsageError
// naming it (and the line at fault).
Geometry read_sections_option(const std::string& path);

}  // namespace welkap::cli
