/*
 * Turns the typed goal and run options into a GoalInputs, words design errors with the option they
 * concern, and keeps a progress line on the terminal. GoalOptionReader works in two steps: add
 * registers the options and keeps their handles, and read, called after parsing, replaces a
 * default only where an option was given. Whole numbers pass through read_count, except the seed,
 * whose range is wider than an int. ProgressLine stands apart from the options: it is timed from
 * its construction, show rewrites the line, and finish ends it once.
 */
#include "cli/design_options.h"

#include <unistd.h>

#include <array>
#include <cmath>

#include "cli/options.h"

namespace welkap::cli {

namespace {

// Indexed by DesignField.
constexpr std::array<std::string_view, kDesignFieldCount> kDesignOptions = {"--band",
                                                                            "--return-loss",
                                                                            "--cross-polar",
                                                                            "--frequencies",
                                                                            "--vary",
                                                                            "--max-length",
                                                                            "--starts",
                                                                            "--max-evaluations",
                                                                            "--finish-evaluations",
                                                                            "--search-modes",
                                                                            "--modes",
                                                                            "--check-frequencies",
                                                                            "--sections",
                                                                            "--sigma-radius",
                                                                            "--sigma-width",
                                                                            "--samples",
                                                                            "beam goal",
                                                                            "--time-limit"};

}  // namespace

// Both bounds are allowed. 2.5 fails because its floor is 2; NaN fails because it differs from
// itself; infinity equals its own floor but exceeds most. What is left lies between two ints, so
// the cast cannot overflow. The code relies on bad_value not returning, since the value is
// dereferenced after it.
int read_count(std::string_view option, const std::string& text, int least, int most) {
  const std::optional<double> value = parse_number(text);
  if (!value || std::floor(*value) != *value || *value < least || *value > most) {
    bad_value(
        option,
        "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most),
        text);
  }
  return static_cast<int>(*value);
}

void GoalOptionReader::add(CLI::App& sub, const std::string& modes_help) {
  const std::string goals = "Goals over the band";
  return_loss_option_ = cli::add(sub, "--return-loss", return_loss_, "DB",
                                 "Least return loss over the band in dB, 0 or more (default 25; "
                                 "10 to 40 is usual)")
                            ->group(goals);
  cross_polar_option_ = cli::add(sub, "--cross-polar", cross_polar_, "DB",
                                 "Highest peak cross-polar over the band in dB, Ludwig 3, 0 or "
                                 "less (default -30; -45 to -15 is usual)")
                            ->group(goals);
  frequencies_option_ = cli::add(sub, "--frequencies", frequencies_, "N",
                                 "Frequencies sampled over the band, both ends included "
                                 "(default 9)")
                            ->group(goals);
  const std::string run = "The run";
  modes_option_ = cli::add(sub, "--modes", modes_, "N", modes_help)->group(run);
  seed_option_ = cli::add(sub, "--seed", seed_, "N",
                          "Seed of the random draws, a whole number (default 1): the same "
                          "seed gives the same numbers on any number of threads")
                     ->group(run);
  threads_option_ =
      cli::add(sub, "--threads", threads_, "N", "Threads to run on (default 0: every core)")
          ->group(run);
}

// Needs add to have run, as the option pointers are null before. The count of an option, not its
// text, decides whether it was given, so an option given with an empty text is still read and does
// not pass for the default.
GoalInputs GoalOptionReader::read() const {
  GoalInputs in;
  if (return_loss_option_->count() > 0) {
    in.return_loss_db = read_number("--return-loss", return_loss_, Domain::finite).value;
  }
  if (cross_polar_option_->count() > 0) {
    in.cross_polar_db = read_number("--cross-polar", cross_polar_, Domain::finite).value;
  }
  if (frequencies_option_->count() > 0) {
    // At least 2, because both ends of the band are among the samples.
    in.frequencies = read_count("--frequencies", frequencies_, 2, 10000);
  }
  if (modes_option_->count() > 0) in.modes = read_count("--modes", modes_, 1, 400);
  if (seed_option_->count() > 0) {
    // Above 2^53 neighbouring doubles are 2 apart, so a typed whole number could turn into another
    // seed. Within the limit the cast to 64 bits is exact.
    const std::optional<double> value = parse_number(seed_);
    // Whole numbers a double holds exactly.
    if (!value || std::floor(*value) != *value || *value < 0 || *value > 9007199254740992.0) {
      bad_value("--seed", "must be a whole number from 0 to 2^53", seed_);
    }
    in.seed = static_cast<std::uint64_t>(*value);
  }
  if (threads_option_->count() > 0) in.threads = read_count("--threads", threads_, 0, 1024);
  return in;
}

// The field's value is the index, so kDesignOptions must keep the order of DesignField: a field
// inserted in one alone would shift the names in messages without a compile error. One entry,
// "beam goal", is a plain phrase and not an option.
std::string_view design_option_name(DesignField field) {
  return kDesignOptions[static_cast<std::size_t>(field)];
}

std::string design_message(const DesignError& error) {
  return std::string(design_option_name(error.field)) + " " + error.value_text + " " + error.reason;
}

// last_ starts one second in the past, so the first show passes the 250 ms test at once. It is
// computed from start_, which must stay declared before it in the class.
ProgressLine::ProgressLine()
    : active_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - std::chrono::seconds(1)) {}

double ProgressLine::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// A call within 250 ms of the last line drawn is dropped, so callers may report at every step;
// force is for a text that must appear, such as the last one. A forced line also restarts the
// interval.
void ProgressLine::show(const std::string& text, bool force) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, ", %.1f s", seconds());
  // \r to the line's start, \x1b[K to clear what a longer text left.
  const std::string line = "\r" + text + elapsed + "\x1b[K";
  // The line goes out in one call, not through a stream's buffer. The result is dropped because a
  // lost progress line should not stop the run.
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(ignored);
  shown_ = true;
}

// show leaves the cursor on its line, so without this newline the next message would be written
// onto it. If no line was drawn nothing is written. shown_ stays set, so a second call would add
// an empty line.
void ProgressLine::finish() {
  if (!active_ || !shown_) return;
  const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
  static_cast<void>(ignored);
}

}  // namespace welkap::cli
