// What optimise and tolerance share on the command line: the goals over the band
// and how it is sampled, the seed, the threads and the mode count; whole-number
// options; the model's design errors worded with the option's name; and a
// progress line on standard error when it is a terminal.
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "optimise/optimise.h"

namespace welkap::cli {

// A whole number from least to most, or the option's message.
int read_count(std::string_view option, const std::string& text, int least, int most);

struct GoalInputs {
  double return_loss_db = kDefaultReturnLossGoalDb;
  double cross_polar_db = kDefaultCrossPolarGoalDb;
  int frequencies = kDefaultBandFrequencies;
  std::uint64_t seed = 1;
  int threads = 0;
  int modes = modematch::kDefaultModes;
};

// --return-loss, --cross-polar, --frequencies, --seed, --threads, --modes.
class GoalOptionReader {
 public:
  // modes_help says what the mode count is used for in the subcommand.
  void add(CLI::App& sub, const std::string& modes_help);
  GoalInputs read() const;

 private:
  std::string return_loss_, cross_polar_, frequencies_, seed_, threads_, modes_;
  CLI::Option *return_loss_option_ = nullptr, *cross_polar_option_ = nullptr,
              *frequencies_option_ = nullptr, *seed_option_ = nullptr, *threads_option_ = nullptr,
              *modes_option_ = nullptr;
};

// The option a design field is given by ("--max-length"), for messages.
std::string_view design_option_name(DesignField field);
// "--max-length 3 in is shorter than ...": the option, the value and why.
std::string design_message(const DesignError& error);

// A line on standard error rewritten in place (at most four times a second),
// with the time since the start; nothing when standard error is no terminal.
class ProgressLine {
 public:
  ProgressLine();
  bool active() const { return active_; }
  void show(const std::string& text, bool force = false);
  void finish();  // ends the line
  double seconds() const;

 private:
  bool active_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace welkap::cli
