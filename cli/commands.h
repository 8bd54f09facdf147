// The subcommands over the model, given inputs already read and checked:
// each computes its rows, writes them in the chosen format and returns the
// warnings of the run (each cause once), for standard error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/range.h"
#include "cli/report.h"
#include "horn/figures.h"

namespace welkap::cli {

// A bad option found only once the model has looked at it (a horn too large
// for the pattern, an edge taper no horn reaches); the message follows the
// subcommand's name, as for a bad option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number as given and as read, so that messages can echo the text.
struct Number {
  std::string text;
  double value = 0.0;
};

struct Common {
  Unit unit = Unit::cm;
  Format format = Format::table;
  std::string output;  // empty: standard output
};

struct DesignInputs {
  Number frequency_ghz, gain_db;
  Range s;
  Common common;
};

struct GainInputs {
  Number aperture_radius, slant_radius;
  Range frequency_ghz;
  Common common;
};

struct PatternInputs {
  Number aperture_radius, slant_radius, frequency_ghz;
  Range theta_deg;
  std::vector<double> levels_db;
  Common common;
};

// The horn given: figures over a frequency sweep, with a reflector when f/D is given.
struct FeedInputs {
  Number aperture_radius, slant_radius;
  Range frequency_ghz;
  std::string frequency_text;
  std::optional<Number> f_over_d;
  Common common;
};

// The horn sized for the edge taper on a reflector of f/D at one frequency and S.
struct SizingInputs {
  Number edge_taper_db, f_over_d, frequency_ghz, s;
  Common common;
};

std::vector<std::string> run_design(const DesignInputs& in);
std::vector<std::string> run_gain(const GainInputs& in);
std::vector<std::string> run_pattern(const PatternInputs& in);
std::vector<std::string> run_feed(const FeedInputs& in);
std::vector<std::string> run_sizing(const SizingInputs& in);

}  // namespace welkap::cli
