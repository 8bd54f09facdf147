// What analyse adds for a horn that feeds a reflector, and the files other tools
// read: with --f-over-d or --half-angle the feed figures of the full-wave
// pattern per frequency (edge tapers, efficiencies, phase centres), the aperture
// model's beside them for a horn profiled here; --cut FILE the far-field cuts as
// GRASP polar cuts; --touchstone FILE the input's S11 as a Touchstone .s1p. The
// files are outputs of the run, written with the report or not at all.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/report.h"
#include "modematch/modematch.h"
#include "profile/profile.h"
#include "reflector/reflector.h"

namespace welkap::cli {

class FeedFiles {
 public:
  void add(CLI::App& sub);
  // Reads and checks the options, before any work.
  void read();
  // Opens the files beside the report's output.
  void open(Outputs& outputs);

  bool figures() const { return subtended_.has_value(); }
  // Whether any of its options was given.
  bool given() const {
    return f_over_d_->count() + half_angle_->count() + cut_->count() + touchstone_->count() > 0;
  }
  // The options given that take the aperture's Huygens pattern (the feed
  // figures and the cuts), as named on the command line.
  std::vector<std::string> aperture_options() const;

  // Computes the feed figures of the rows analysed (before the report is
  // written, so that the heading sums them up). profile: the horn profiled here
  // (its aperture radius and slant radius give the aperture model's figures),
  // or null for a sections file; scale turns the horn's lengths into the unit
  // printed.
  void compute(const modematch::Horn& horn,
               std::span<const modematch::Checked<modematch::FrequencyResult>> rows,
               const Profile* profile, double scale);

  // The feed columns after the analysis' own (none without --f-over-d or
  // --half-angle), row i's values, the heading's lines, the json member
  // "feed" (null without) and the warnings of the figures.
  std::vector<Column> columns(const std::string& u) const;
  std::span<const std::optional<double>> values(std::size_t i) const { return values_[i]; }
  std::vector<std::string> heading() const;
  nlohmann::ordered_json json() const;
  std::vector<std::string> warnings() const;
  // For a result of one frequency: row i's figures as lines for people, and
  // added to a json object by their column names.
  std::vector<std::string> summary(std::size_t i, const std::string& u) const;
  void add_figures(nlohmann::ordered_json& object, std::size_t i, const std::string& u) const;

  // The files of the rows analysed (rows without a result left out); throws
  // UsageError when a file cannot be made.
  void write(const modematch::Horn& horn,
             std::span<const modematch::Checked<modematch::FrequencyResult>> rows);

 private:
  std::string f_over_d_text_, half_angle_text_, cut_path_, touchstone_path_;
  CLI::Option *f_over_d_ = nullptr, *half_angle_ = nullptr, *cut_ = nullptr, *touchstone_ = nullptr;
  std::optional<reflector::Subtended> subtended_;
  Output *cut_out_ = nullptr, *touchstone_out_ = nullptr;
  std::vector<std::vector<std::optional<double>>> values_;
  bool aperture_model_ = false;
  int most_nodes_ = 0;
  double largest_change_ = 0.0;
  std::size_t model_missing_ = 0;

  static CLI::Option* add_option(CLI::App& sub, const std::string& name, std::string& target,
                                 const std::string& type, const std::string& help,
                                 const std::string& group);
  std::string rim_text() const;
  static std::string two_digits(double value);
};

}  // namespace welkap::cli
