/*
 * Holds the open-end options of a run and, when the body model is asked for, drives the exterior
 * solver and keeps figures for the reports. The calls build on each other: the options are added
 * and parsed, read checks them and fills outside_, prepare turns that and the horn into body_, and
 * sweep or analyse then solves on body_. Both pass each result through record, which fills the
 * table values and the running maxima that the heading, json and summary text take up later. With
 * the aperture model, most methods return at once or give back nothing.
 */
#include "cli/body_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/commands.h"
#include "cli/options.h"

namespace welkap::cli {

namespace {

// Below this the power balance is round-off.
constexpr double kBalanceFloor = 1e-12;

// The switch has no default, so a compiler that checks enum switches can point here when a new
// kind is added; until then such a kind would read as "none".
const char* flange_word(exterior::FlangeKind kind) {
  switch (kind) {
    case exterior::FlangeKind::finite:
      return "finite";
    case exterior::FlangeKind::infinite:
      return "infinite";
    case exterior::FlangeKind::none:
      break;
  }
  return "none";
}

// One digit before the point and one after: 0.000123 gives "1.2e-04".
std::string two_digits(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1e", value);
  return buffer;
}

}  // namespace

// The option pointers are kept because read asks count() whether an option was typed, which the
// texts alone cannot tell. The texts are members since parsing fills them after this returns, so
// this object has to stay in place until then.
void BodyModel::add(CLI::App& sub) {
  const std::string group = "The open end";
  radiation_ = cli::add(sub, "--radiation", radiation_text_, "MODEL",
                        "aperture (default): the aperture matched, its modes radiating as a "
                        "Huygens source from the aperture plane; body: the outside (the rim, the "
                        "outer wall, the back face and a flange) solved as a body of revolution "
                        "by a moment method, the aperture's reflection in S11 and the far field "
                        "over the whole sphere (about twice the work)")
                   ->group(group);
  flange_ = cli::add(sub, "--flange", flange_text_, "R",
                     "With --radiation body: a flat flange in the aperture plane out to radius R "
                     "in --units, infinite for the whole plane, or none (default)")
                ->group(group);
  thickness_ = cli::add(sub, "--flange-thickness", thickness_text_, "T",
                        "The thickness of the flange of --flange R, in --units (default the "
                        "outer wall's, or a tenth of the aperture radius where that is 0)")
                   ->group(group);
}

void BodyModel::read(const Profile* profile, const std::optional<std::string>& wall_text, Unit unit,
                     double to_horn) {
  if (radiation_text_ == "body") {
    active_ = true;
  } else if (radiation_text_ != "aperture") {
    bad_value("--radiation", "must be aperture or body", radiation_text_);
  }
  // A flange option without the body model is an error rather than being ignored, so nobody takes
  // an aperture result for one with a flange.
  if (!active_) {
    for (const CLI::Option* o : {flange_, thickness_}) {
      if (o->count() > 0) {
        throw BadOption(o->get_name() + " needs --radiation body (the outside's metal)");
      }
    }
    // Only a sections file is refused here: with a profiled horn --wall also belongs to the
    // drawing, so it stays valid under the aperture model.
    if (wall_text && profile == nullptr) {
      throw BadOption(
          "--wall cannot be used with --sections without --radiation body (there it is the "
          "outer wall's thickness)");
    }
    return;
  }
  // The outer wall: the drawing's for a profiled horn, else as given (default 0:
  // the outer wall at the largest radius).
  if (profile != nullptr) {
    // Taken without to_horn, unlike the typed lengths below, and dereferenced unchecked: the
    // profile's wall must be set by now and already be in the horn's unit.
    outside_.wall = *profile->settings.wall;
  } else if (wall_text) {
    outside_.wall = read_length("--wall", *wall_text, unit).value * to_horn;
  }
  if (flange_->count() > 0) {
    if (flange_text_ == "none") {
      outside_.flange.kind = exterior::FlangeKind::none;
    } else if (flange_text_ == "infinite") {
      outside_.flange.kind = exterior::FlangeKind::infinite;
    } else {
      const std::optional<double> r = parse_number(flange_text_);
      // Written as !(r > 0) so that a NaN is refused along with zero and negative radii.
      if (!r || !(*r > 0.0)) {
        bad_value("--flange", "must be none, infinite or a positive radius", flange_text_);
      }
      flange_radius_ = *r;
      outside_.flange.kind = exterior::FlangeKind::finite;
      outside_.flange.radius = *r * to_horn;
    }
  }
  if (thickness_->count() > 0) {
    // This has to follow the reading of --flange, which sets the kind tested here. A thickness is
    // refused with --flange none and --flange infinite as well as with no --flange.
    if (outside_.flange.kind != exterior::FlangeKind::finite) {
      throw BadOption("--flange-thickness needs --flange R (a flange of finite radius)");
    }
    // Kept apart from outside_ because the default needs the horn, which is not known until
    // prepare.
    thickness_value_ = read_length("--flange-thickness", thickness_text_, unit).value * to_horn;
  }
}

// Names the first conflicting option only; an empty list or the aperture model passes.
void BodyModel::refuse_with(std::span<const std::string> options) const {
  if (!active_ || options.empty()) return;
  throw BadOption(options.front() +
                  " cannot be used with --radiation body (it takes the Huygens pattern of the "
                  "aperture)");
}

// Needs read to have run, and must itself succeed before sweep, analyse, cuts or amend_model,
// which dereference body_ without a check.
void BodyModel::prepare(const modematch::Horn& horn) {
  if (!active_) return;
  if (outside_.flange.kind == exterior::FlangeKind::finite) {
    // A typed thickness wins, then the outer wall, then a tenth of the last section's radius: with
    // no wall and a last radius of 50 the flange is 5 thick. The final fallback keeps the default
    // from being zero when the wall is.
    outside_.flange.thickness = thickness_value_.value_or(
        outside_.wall > 0.0 ? outside_.wall : horn.sections().back().radius / 10.0);
  }
  modematch::Checked<exterior::Body> body = exterior::prepare(horn, outside_);
  // A UsageError ends the run with status 2, like a bad option, since the dimensions given are
  // what the solver turned down.
  if (!body)
    throw UsageError("--radiation body: the outside cannot be modelled (" + body.error() + ")");
  body_ = *body;
}

void BodyModel::filter_warnings(std::vector<std::string>& warnings) const {
  if (!active_) return;
  // The body model includes the aperture's reflection that this warns of.
  std::erase_if(warnings, [](const std::string& w) {
    // Matched by the opening words of the warning, so rewording it where it is made would let it
    // through here without any error.
    return w.starts_with("aperture radius under one wavelength");
  });
}

// Called once per frequency, failed ones too, so that values_ keeps a row for each. A failed row
// stays as eight empty values and leaves the maxima alone.
void BodyModel::record(const modematch::Checked<exterior::FrequencyResult>& row) {
  std::vector<std::optional<double>> v(8);
  if (row) {
    const exterior::FrequencyResult& r = *row;
    const double gamma = std::abs(r.aperture_reflection);
    // The order of these eight is a contract with columns(), and with summary(), which picks them
    // by index. A reflection of 0.1 gives -20 dB; exactly zero is left empty, as its logarithm
    // would be minus infinity.
    v = {gamma > 0.0 ? std::optional(20.0 * std::log10(gamma)) : std::nullopt,
         r.power_balance,
         r.back_lobe_db,
         r.back_lobe_theta_deg,
         static_cast<double>(r.discretised.segments),
         static_cast<double>(r.discretised.unknowns),
         static_cast<double>(r.discretised.exterior_modes),
         static_cast<double>(r.discretised.half_space_modes)};
    // The balance is signed in the table but compared by size here, so -0.003 outweighs 0.002.
    worst_balance_ = std::max(worst_balance_, std::abs(r.power_balance));
    // Each maximum is taken on its own, so the largest segment count and the largest mode count
    // may come from different frequencies.
    most_.segments = std::max(most_.segments, r.discretised.segments);
    most_.unknowns = std::max(most_.unknowns, r.discretised.unknowns);
    most_.exterior_modes = std::max(most_.exterior_modes, r.discretised.exterior_modes);
    most_.half_space_modes = std::max(most_.half_space_modes, r.discretised.half_space_modes);
    most_.segments_per_wavelength = r.discretised.segments_per_wavelength;
  }
  values_.push_back(std::move(v));
}

// Rows come out in the order of the solver's results, one recorded for each, so values(i) goes
// with row i as long as nothing was recorded before: values_ is appended to and never cleared.
modematch::Checked<modematch::SweepResult> BodyModel::sweep(std::span<const double> frequency_ghz,
                                                            int threads) {
  const std::vector<modematch::Checked<exterior::FrequencyResult>> rows =
      exterior::sweep(*body_, frequency_ghz, threads);
  modematch::SweepResult out;
  // One good frequency is enough for the sweep to succeed, the others staying in it as failures
  // with their own messages. With no frequencies at all it fails too.
  bool any = false;
  for (const auto& row : rows) {
    record(row);
    if (row) {
      modematch::FrequencyResult r = row->row;
      // The aperture's bound does not hold for the currents on the outside.
      r.aperture_bound_dbi = INFINITY;
      out.rows.emplace_back(std::move(r));
      any = true;
    } else {
      out.rows.push_back(modematch::Checked<modematch::FrequencyResult>::failure(row.error()));
    }
  }
  if (!any) return modematch::Checked<modematch::SweepResult>::failure("no frequency has a result");
  return out;
}

// The single-frequency path: the result is recorded before the failure check, so row 0 exists for
// summary and add_figures even when the solve fails.
modematch::Checked<modematch::FrequencyResult> BodyModel::analyse(double frequency_ghz) {
  const modematch::Checked<exterior::FrequencyResult> row =
      exterior::analyse(*body_, frequency_ghz);
  record(row);
  if (!row) return modematch::Checked<modematch::FrequencyResult>::failure(row.error());
  modematch::FrequencyResult r = row->row;
  // The same replacement as in sweep, so that both paths hand on the same kind of row.
  r.aperture_bound_dbi = INFINITY;
  return r;
}

modematch::Checked<std::vector<modematch::CutPoint>> BodyModel::cuts(
    double frequency_ghz, std::span<const double> theta_deg) const {
  // Not recorded: a cut adds no table row and leaves the maxima as they are.
  return exterior::cuts(*body_, frequency_ghz, theta_deg);
}

// Call it after the analysis, since most_ and worst_balance_ are still zero before it. Members
// that the model already has are overwritten in place, and the rest are appended.
void BodyModel::amend_model(nlohmann::ordered_json& model, double to_unit,
                            const std::string& u) const {
  if (!active_) return;
  model["aperture"] = "its reflection included: the outside's admittance terminates the aperture";
  model["radiation"] =
      "body of revolution: the outside's electric current and the aperture's magnetic current by "
      "a moment method (m = 1, combined-field equation), the far field over the whole sphere";
  model["directivity"] = "from the radiated power";
  model["truncation_error"] = "not computed by the body model";
  model["assumptions"] = std::string(exterior::kAssumptions);
  const modematch::Horn& horn = body_->horn();
  // The largest radius is searched for because it need not be the last: sections of 10, 42 and 40
  // with a wall of 2 give an outer radius of 44.
  double largest = 0.0;
  for (const Section& s : horn.sections()) largest = std::max(largest, s.radius);
  nlohmann::ordered_json outside;
  outside["wall_" + u] = outside_.wall * to_unit;
  outside["outer_wall_radius_" + u] = (largest + outside_.wall) * to_unit;
  outside["back_face"] = "closed across the input guide";
  outside["flange"] = flange_word(outside_.flange.kind);
  // Radius and thickness are written for a finite flange only, as prepare sets a thickness for no
  // other kind.
  if (outside_.flange.kind == exterior::FlangeKind::finite) {
    outside["flange_radius_" + u] = outside_.flange.radius * to_unit;
    outside["flange_thickness_" + u] = outside_.flange.thickness * to_unit;
  }
  model["outside"] = outside;
  nlohmann::ordered_json d;
  d["segments_per_wavelength"] = exterior::kDefaultSegmentsPerWavelength;
  d["exterior_modes"] = "the aperture modes with cutoff below k + 12/a in the moment method";
  d["half_space_modes"] = "those below 2k + 40/a terminated by the half-space, the rest matched";
  d["combination"] = 0.5;
  d["most_segments"] = most_.segments;
  d["most_unknowns"] = most_.unknowns;
  d["largest_power_balance"] = worst_balance_;
  d["convergence"] =
      "docs/exterior-convergence.md: for the README horn, doubling the segments or the modes moves "
      "RL by at most 0.06 dB, XP by 0.3 dB and the cuts above -40 dB by 0.9 dB among the slot "
      "resonances (8.25 GHz), by 0.006 dB, 0.01 dB and 0.05 dB at 10 and 12.2 GHz";
  model["discretisation"] = d;
}

std::string BodyModel::assumptions() const {
  return std::string(exterior::kAssumptions);
}

// Must list the columns in the order in which record stores the values, as add_figures pairs the
// two by index. A column added here needs its value there, and the size of the empty row raised.
std::vector<Column> BodyModel::columns() const {
  if (!active_) return {};
  return {
      {"outside_reflection_db", "", Digits::shortest, 2, false},
      {"power_balance", "", Digits::shortest, 2, false},
      {"back_lobe_db", "back (dB)", Digits::shortest, 2},
      {"back_lobe_theta_deg", "", Digits::shortest, 2, false},
      {"segments", "", Digits::whole, 0, false},
      {"unknowns", "", Digits::whole, 0, false},
      {"exterior_modes", "", Digits::whole, 0, false},
      {"half_space_modes", "", Digits::whole, 0, false},
  };
}

// The lines quote the maxima over the frequencies solved so far, so they are built after the
// analysis. A worst balance under kBalanceFloor is printed as the fixed text "1e-12", which has to
// change together with that constant.
std::vector<std::string> BodyModel::heading(double to_unit, const std::string& u) const {
  if (!active_) return {};
  const auto length = [&](double value) { return trimmed_text(value * to_unit, 4) + " " + u; };
  std::string outside = outside_.wall > 0.0
                            ? "outer wall " + length(outside_.wall) + " beyond the largest radius"
                            : std::string("outer wall at the largest radius");
  outside += ", back face closed across the input guide, ";
  switch (outside_.flange.kind) {
    case exterior::FlangeKind::none:
      outside += "no flange";
      break;
    case exterior::FlangeKind::infinite:
      outside += "an infinite flange in the aperture plane";
      break;
    case exterior::FlangeKind::finite:
      outside += "a flange of radius " + length(outside_.flange.radius) + ", " +
                 length(outside_.flange.thickness) + " thick";
      break;
  }
  return {"the open end by the body model (" + outside +
              "): RL with the aperture's reflection, D from the radiated power, back the largest "
              "level over 150 to 180 deg; no resonance search and no truncation error;",
          "moment method at " + trimmed_text(exterior::kDefaultSegmentsPerWavelength, 1) +
              " segments per wavelength (at most " + std::to_string(most_.segments) +
              " segments, " + std::to_string(most_.unknowns) + " unknowns), " +
              std::to_string(most_.exterior_modes) + " aperture modes in it and " +
              std::to_string(most_.half_space_modes) +
              " by the half-space; radiated power against what the inside lets through within " +
              (worst_balance_ < kBalanceFloor ? std::string("1e-12") : two_digits(worst_balance_)) +
              " (docs/exterior-convergence.md has the convergence)"};
}

std::string BodyModel::summary() const {
  // The emptiness test must come before values_[0] is touched. An empty first value stands for a
  // failed row, or for a reflection of exactly zero, and either way there is no line.
  if (!active_ || values_.empty() || !values_[0][0]) return {};
  const std::vector<std::optional<double>>& v = values_[0];
  return "the outside's own TE11 reflection " + fixed_text(*v[0], 2) + " dB, back lobe " +
         fixed_text(*v[2], 2) + " dB at " + fixed_text(*v[3], 2) + " deg, power balance " +
         two_digits(std::abs(*v[1]));
}

void BodyModel::add_figures(nlohmann::ordered_json& object) const {
  if (!active_ || values_.empty()) return;
  const std::vector<Column> names = columns();
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::optional<double>& x = values_[0][k];
    // Counts are stored as doubles beside the other figures and turned back into integers here, so
    // that json shows 120 and not 120.0. A missing count takes the double_json branch, as there is
    // nothing to cast.
    object[names[k].name] = names[k].digits == Digits::whole && x
                                ? nlohmann::ordered_json(static_cast<long long>(*x))
                                : double_json(x);
  }
}

}  // namespace welkap::cli
