// The open end of the horn for analyse: --radiation aperture (the Huygens source
// on the aperture plane, the aperture matched) or body (the outside, the rim,
// the outer wall, the back face and a flange, solved as a body of revolution by
// the moment method, with the aperture's reflection in S11 and the far field
// over the whole sphere); the outer wall by --wall beyond the largest radius, a
// flange by --flange none|infinite|R and --flange-thickness. The body model's
// rows are the aperture model's columns, with its convergence and the outside's
// own figures beside them.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/report.h"
#include "exterior/exterior.h"
#include "modematch/modematch.h"
#include "profile/profile.h"

namespace welkap::cli {

class BodyModel {
 public:
  void add(CLI::App& sub);
  // Reads the options before any work: profile, the horn profiled here (its
  // wall is the outer wall's), or null for a sections file, with --wall's text
  // when given there; lengths in unit, and to_horn turns them into the horn's.
  void read(const Profile* profile, const std::optional<std::string>& wall_text, Unit unit,
            double to_horn);
  bool active() const { return active_; }
  // The options that take the aperture's Huygens pattern and so cannot be used
  // with the body model (first of them given, or empty).
  void refuse_with(std::span<const std::string> options) const;

  // After the horn is prepared: the body, or a UsageError naming the fault.
  void prepare(const modematch::Horn& horn);
  // The rows of the body model, as a sweep of the aperture model gives them
  // (no resonance search); fails when no frequency has a result.
  modematch::Checked<modematch::SweepResult> sweep(std::span<const double> frequency_ghz,
                                                   int threads);
  modematch::Checked<modematch::FrequencyResult> analyse(double frequency_ghz);
  modematch::Checked<std::vector<modematch::CutPoint>> cuts(
      double frequency_ghz, std::span<const double> theta_deg) const;

  // What the outputs say of the model, the columns after the analysis' own,
  // row i's values, the heading's lines and the json's model members.
  void amend_model(nlohmann::ordered_json& model, double to_unit, const std::string& u) const;
  std::string assumptions() const;
  // Leaves out the warnings of the aperture model that the body model answers.
  void filter_warnings(std::vector<std::string>& warnings) const;
  std::vector<Column> columns() const;
  std::span<const std::optional<double>> values(std::size_t i) const { return values_[i]; }
  std::vector<std::string> heading(double to_unit, const std::string& u) const;
  // For one frequency: row 0's figures as a line, and into a json object.
  std::string summary() const;
  void add_figures(nlohmann::ordered_json& object) const;

 private:
  std::string radiation_text_ = "aperture", flange_text_, thickness_text_;
  CLI::Option *radiation_ = nullptr, *flange_ = nullptr, *thickness_ = nullptr;
  bool active_ = false;
  exterior::Outside outside_;
  double flange_radius_ = 0.0;  // in the unit, as given
  std::optional<double> thickness_value_;
  std::optional<exterior::Body> body_;
  std::vector<std::vector<std::optional<double>>> values_;
  double worst_balance_ = 0.0;
  exterior::Discretised most_{};

  void record(const modematch::Checked<exterior::FrequencyResult>& row);
};

}  // namespace welkap::cli
