/*
 * Computes what a horn does as the feed of a reflector, lays the figures out for table, CSV, JSON
 * and summary, and writes the far-field cuts and the S11 file. The calls have an order: add before
 * parsing, read to check the options and fix the rim, open to claim the output files, compute to
 * fill the rows, then the reporting methods and write. The rim in subtended_ switches the figures
 * on; without it the reporting methods return nothing or null. The rows in values_ are matched to
 * columns by position alone, so compute, columns and summary must change together.
 */
#include "cli/feed_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "cli/commands.h"
#include "cli/options.h"
#include "exchange/exchange.h"

namespace welkap::cli {

namespace {

// The full-wave figures of one row, then the aperture model's.
constexpr std::size_t kFullWaveValues = 15;
// These follow the full-wave values, so they take places 15 to 18 of a row. Both counts must match
// the column lists in columns().
constexpr std::size_t kApertureModelValues = 4;

// Only the name is lowered, so the ending must be passed in lower case: "horn.S1P" matches ".s1p".
// The cast to unsigned char is needed because tolower is undefined for the negative values a plain
// char can hold.
bool ends_in(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

void FeedFiles::add(CLI::App& sub) {
  const std::string group = "Reflector feed and exchange files";
  f_over_d_ = add_option(sub, "--f-over-d", f_over_d_text_, "X",
                         "Add per frequency the figures of the horn as the feed of a paraboloid "
                         "of this focal ratio, from the full-wave pattern: edge taper in the E, H "
                         "and 45 deg planes, spillover, taper, cross-polar and phase efficiency "
                         "and their product, and the phase centre that maximises the phase "
                         "efficiency (the aperture model's beside them for a horn profiled here)",
                         group);
  half_angle_ = add_option(sub, "--half-angle", half_angle_text_, "DEG",
                           "As --f-over-d, for the half angle the reflector subtends at the feed "
                           "(a secondary reflector's equivalent paraboloid), more than 0 and "
                           "less than 180",
                           group);
  cut_ = add_option(sub, "--cut", cut_path_, "FILE",
                    "Also write the far field as GRASP polar cuts: per frequency the phi = 0, 45 "
                    "and 90 deg cuts from theta = -180 to 180 deg by 0.5 deg, co- and "
                    "cross-polar of Ludwig's third definition",
                    group);
  touchstone_ = add_option(sub, "--touchstone", touchstone_path_, "FILE",
                           "Also write S11 of the TE11 input over the frequencies as a "
                           "Touchstone version 2 file (the name ends in .s1p)",
                           group);
}

CLI::Option* FeedFiles::add_option(CLI::App& sub, const std::string& name, std::string& target,
                                   const std::string& type, const std::string& help,
                                   const std::string& group) {
  return cli::add(sub, name, target, type, help)->group(group);
}

// Checks what the parser cannot: options that exclude each other, ranges and file names. The focal
// ratio and the half angle both end in subtended_, so later code need not know which was typed.
void FeedFiles::read() {
  if (f_over_d_->count() > 0 && half_angle_->count() > 0) {
    throw BadOption("--half-angle cannot be used with --f-over-d (each gives the rim)");
  }
  if (f_over_d_->count() > 0) {
    const Number f = read_number("--f-over-d", f_over_d_text_, Domain::positive);
    const modematch::Checked<reflector::Subtended> s = reflector::paraboloid(f.value);
    if (!s) bad_value("--f-over-d", "must be a positive focal ratio", f_over_d_text_);
    subtended_ = *s;
  }
  if (half_angle_->count() > 0) {
    // A text that is no number is passed on as NaN, so that it fails in half_angle and gets the
    // same message as an angle out of range.
    const std::optional<double> angle = parse_number(half_angle_text_);
    const modematch::Checked<reflector::Subtended> s =
        reflector::half_angle(angle.value_or(std::nan("")));
    if (!s) {
      bad_value("--half-angle", "must be more than 0 and less than 180 (degrees)",
                half_angle_text_);
    }
    subtended_ = *s;
  }
  if (cut_->count() > 0 && cut_path_.empty()) bad_value("--cut", "must name a file", cut_path_);
  if (touchstone_->count() > 0 && !ends_in(touchstone_path_, ".s1p")) {
    bad_value("--touchstone", "must end in .s1p (one port: S11 of the TE11 input)",
              touchstone_path_);
  }
}

// Names the given options that draw on the far field. --touchstone is left out, as it writes only
// the S11 of the input.
std::vector<std::string> FeedFiles::aperture_options() const {
  std::vector<std::string> given;
  for (const CLI::Option* o : {f_over_d_, half_angle_, cut_}) {
    if (o->count() > 0) given.push_back(o->get_name());
  }
  return given;
}

// Keeps the addresses of the entries that outputs returns, so outputs must outlive the call to
// write, and a later add must not move earlier entries. A pointer left null tells write that the
// file was not asked for.
void FeedFiles::open(Outputs& outputs) {
  if (cut_->count() > 0) cut_out_ = &outputs.add("--cut", cut_path_);
  if (touchstone_->count() > 0) touchstone_out_ = &outputs.add("--touchstone", touchstone_path_);
}

// A column's place is the index of its value in a row: 0 to 2 are the edge tapers, 3 to 7 the
// efficiencies, 8 to 11 the phase centres, 12 the directivity, 13 the nodes and 14 the change. The
// list depends on aperture_model_, so compute must have run first.
std::vector<Column> FeedFiles::columns(const std::string& u) const {
  if (!figures()) return {};
  std::vector<Column> list = {
      {"edge_taper_e_db", "ET E (dB)", Digits::shortest, 2},
      {"edge_taper_h_db", "ET H (dB)", Digits::shortest, 2},
      {"edge_taper_45_db", "ET 45 (dB)", Digits::shortest, 2},
      {"spillover_efficiency", "spill", Digits::shortest, 4},
      {"taper_efficiency", "taper", Digits::shortest, 4},
      {"cross_polar_efficiency", "pol", Digits::shortest, 4},
      {"phase_efficiency", "phase", Digits::shortest, 4},
      {"aperture_efficiency", "eff", Digits::shortest, 4},
      {"feed_phase_centre_" + u, "focus (" + u + ")", Digits::shortest, 3, false},
      {"feed_phase_centre_e_" + u, "", Digits::shortest, 3, false},
      {"feed_phase_centre_h_" + u, "", Digits::shortest, 3, false},
      {"feed_phase_centre_45_" + u, "", Digits::shortest, 3, false},
      {"pattern_directivity_dbi", "", Digits::shortest, 2, false},
      {"quadrature_nodes", "", Digits::whole, 0, false},
      {"quadrature_change", "", Digits::shortest, 2, false},
  };
  if (aperture_model_) {
    list.push_back({"aperture_model_edge_taper_db", "ET model (dB)", Digits::shortest, 2});
    list.push_back({"aperture_model_spillover_efficiency", "", Digits::shortest, 4, false});
    list.push_back({"aperture_model_taper_efficiency", "", Digits::shortest, 4, false});
    list.push_back({"aperture_model_aperture_efficiency", "eff model", Digits::shortest, 4});
  }
  return list;
}

// Clears the results of an earlier call, then adds one entry for each row, failed ones included,
// so that index i in values_ stays index i in rows. A null profile means that there is no aperture
// model to set beside the figures. scale is applied to the four phase centres and to nothing else.
void FeedFiles::compute(const modematch::Horn& horn,
                        std::span<const modematch::Checked<modematch::FrequencyResult>> rows,
                        const Profile* profile, double scale) {
  values_.clear();
  aperture_model_ = profile != nullptr;
  most_nodes_ = 0;
  largest_change_ = 0.0;
  model_missing_ = 0;
  if (!figures()) return;
  for (const modematch::Checked<modematch::FrequencyResult>& row : rows) {
    // The cells start empty and are filled only on success, so a failed frequency still has the
    // full width of 15 or 19 cells.
    std::vector<std::optional<double>> v(kFullWaveValues +
                                         (aperture_model_ ? kApertureModelValues : 0));
    if (row) {
      // The pattern figures can fail for a solved row. The aperture model is tried all the same,
      // so a row may hold either group without the other.
      const modematch::Checked<reflector::FeedIllumination> fw =
          reflector::full_wave(horn, *row, *subtended_);
      if (fw) {
        const reflector::FeedIllumination& f = *fw;
        // The order is that of columns(). The node count is stored as a double to share the row;
        // add_figures turns it back into a whole number.
        const std::array<double, kFullWaveValues> full = {
            f.edge_taper_e_db,         f.edge_taper_h_db,
            f.edge_taper_45_db,        f.efficiency.spillover,
            f.efficiency.taper,        f.efficiency.cross_polar,
            f.efficiency.phase,        f.efficiency.aperture,
            f.phase_centre * scale,    f.phase_centre_e * scale,
            f.phase_centre_h * scale,  f.phase_centre_45 * scale,
            f.pattern_directivity_dbi, static_cast<double>(f.quadrature_nodes),
            f.quadrature_change};
        std::copy(full.begin(), full.end(), v.begin());
        // The extremes over the whole run, which heading and json report; each row keeps its own
        // values as well.
        most_nodes_ = std::max(most_nodes_, f.quadrature_nodes);
        largest_change_ = std::max(largest_change_, f.quadrature_change);
      }
      if (aperture_model_) {
        // The settings carry their own unit, so the lengths are passed with it and not scaled. One
        // edge taper is enough, as this model has the same in every plane.
        const ProfileOptions& s = profile->settings;
        const modematch::Checked<reflector::FeedIllumination> am = reflector::aperture_model(
            s.aperture_radius, s.slant_length, s.unit, row->frequency_ghz, *subtended_);
        if (am) {
          v[kFullWaveValues] = am->edge_taper_e_db;
          v[kFullWaveValues + 1] = am->efficiency.spillover;
          v[kFullWaveValues + 2] = am->efficiency.taper;
          v[kFullWaveValues + 3] = am->efficiency.aperture;
        } else {
          // Counts only frequencies that were solved but that the aperture model refused. A failed
          // row is not counted, so warnings() does not blame the model for it.
          ++model_missing_;
        }
      }
    }
    values_.push_back(std::move(v));
  }
}

// Dereferences subtended_ without a test, so callers must ask figures() first, as heading and
// summary do.
std::string FeedFiles::rim_text() const {
  const reflector::Subtended& s = *subtended_;
  std::string text = s.f_over_d
                         ? "a paraboloid of f/D " + shortest_text(*s.f_over_d) + " (rim at " +
                               fixed_text(s.half_angle_deg, 2) + " deg"
                         : "a reflector subtending " + shortest_text(s.half_angle_deg) + " deg (";
  return text + ", space loss " + fixed_text(reflector::space_loss_db(s), 2) + " dB)";
}

// Must follow compute, which decides on the lines about the aperture model and the integration.
std::vector<std::string> FeedFiles::heading() const {
  if (!figures()) return {};
  std::vector<std::string> lines = {
      "as the feed of " + rim_text() +
          ", from the full-wave pattern: edge taper ET (the field at the rim against boresight, "
          "plus the space loss) in the E, H and 45 deg planes;",
      "efficiencies spill(over), taper, pol(arisation: what the cross-polar takes), phase (with "
      "the focus where it is greatest, feed_phase_centre in csv and json) and eff, their "
      "product, the feed's aperture efficiency"};
  if (aperture_model_) {
    lines.push_back(
        "ET model and eff model: the aperture model's edge taper and aperture efficiency (no "
        "cross-polar, the spherical front's quadratic phase), as welkap feed gives them");
  }
  // The count stays 0 when no frequency gave full-wave figures, and then there is no integration
  // to describe.
  if (most_nodes_ > 0) {
    lines.push_back("theta integrated on at most " + std::to_string(most_nodes_) +
                    " Gauss-Legendre nodes; half the panels change an efficiency by " +
                    two_digits(largest_change_));
  }
  return lines;
}

// Two significant digits: 0.000123 becomes "0.00012" and 0.0000000034 becomes "3.4e-09". An exact
// 0 falls under the limit too and is not printed as "0".
std::string FeedFiles::two_digits(double value) {
  // Below this the change is round-off, and its digits are the machine's.
  if (value < 1e-12) return "under 1e-12";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2g", value);
  return buffer;
}

// Describes the run as a whole; the figures of each frequency are added by add_figures. Without a
// rim the nullptr becomes a JSON null, and f_over_d is likewise null when the rim carries no focal
// ratio.
nlohmann::ordered_json FeedFiles::json() const {
  if (!figures()) return nullptr;
  const reflector::Subtended& s = *subtended_;
  nlohmann::ordered_json j;
  j["f_over_d"] = s.f_over_d ? nlohmann::ordered_json(*s.f_over_d) : nlohmann::ordered_json();
  j["half_angle_deg"] = s.half_angle_deg;
  j["space_loss_db"] = reflector::space_loss_db(s);
  j["pattern"] =
      "the full-wave co- and cross-polar pattern over the sphere, the phi integrals exact for m = "
      "1";
  j["edge_taper"] = "the field at the rim against boresight, plus the space loss";
  j["efficiencies"] =
      "spillover, taper, cross-polar and phase (at the focus that maximises it, behind the "
      "aperture plane); aperture their product";
  j["aperture_model"] =
      aperture_model_ ? nlohmann::ordered_json(
                            "the aperture model's figures in aperture_model_* (no cross-polar, the "
                            "spherical front's quadratic phase)")
                      : nlohmann::ordered_json("none: a sections file gives no slant radius");
  j["quadrature_nodes"] = most_nodes_;
  j["quadrature_change"] = largest_change_;
  return j;
}

std::vector<std::string> FeedFiles::warnings() const {
  if (model_missing_ == 0) return {};
  return {"the aperture model's figures are missing at " +
          counted(static_cast<long long>(model_missing_), "frequency", "frequencies") +
          ", outside its range of ka and S"};
}

// The lines for one frequency. i must be an index of the rows last given to compute, as it is not
// checked, and the numbers passed to text are places in columns().
std::vector<std::string> FeedFiles::summary(std::size_t i, const std::string& u) const {
  if (!figures()) return {};
  const std::vector<std::optional<double>>& v = values_[i];
  // An empty cell prints as "-", so the sentences keep their shape when a figure is missing.
  const auto text = [&](std::size_t k, int decimals) {
    return v[k] ? fixed_text(*v[k], decimals) : std::string("-");
  };
  std::vector<std::string> lines = {"as the feed of " + rim_text() +
                                        ", from the full-wave pattern: edge taper (the field at "
                                        "the rim against boresight, plus the space loss) " +
                                        text(0, 2) + " dB in the E plane, " + text(1, 2) +
                                        " dB in the H plane, " + text(2, 2) + " dB at 45 deg;",
                                    "efficiencies: spillover " + text(3, 4) + ", taper " +
                                        text(4, 4) + ", cross-polar " + text(5, 4) + ", phase " +
                                        text(6, 4) + " (focus " + text(8, 3) + " " + u +
                                        " behind the aperture), aperture " + text(7, 4)};
  if (aperture_model_) {
    lines.push_back("the aperture model's: edge taper " + text(kFullWaveValues, 2) +
                    " dB in every plane, spillover " + text(kFullWaveValues + 1, 4) + ", taper " +
                    text(kFullWaveValues + 2, 4) + ", aperture " + text(kFullWaveValues + 3, 4));
  }
  // compute copies all the full-wave values together, so a node count at 13 means that the change
  // at 14 is there as well.
  if (v[13]) {
    lines.push_back("theta integrated on " + text(13, 0) +
                    " Gauss-Legendre nodes; half the panels change an efficiency by " +
                    two_digits(*v[14]));
  }
  return lines;
}

// Pairs names and cells by index, which holds because columns() and compute follow the same
// aperture_model_.
void FeedFiles::add_figures(nlohmann::ordered_json& object, std::size_t i,
                            const std::string& u) const {
  if (!figures()) return;
  const std::vector<Column> names = columns(u);
  for (std::size_t k = 0; k < names.size(); ++k) {
    // A whole-number cell is cast so that JSON shows 64 and not 64.0. An empty one takes the other
    // branch, as there is nothing to cast.
    object[names[k].name] = names[k].digits == Digits::whole && values_[i][k]
                                ? nlohmann::ordered_json(static_cast<long long>(*values_[i][k]))
                                : double_json(values_[i][k]);
  }
}

// Needs the same rows as the report and the pointers set by open. A refusal is thrown as a
// UsageError, whose message names the option.
void FeedFiles::write(const modematch::Horn& horn,
                      std::span<const modematch::Checked<modematch::FrequencyResult>> rows) {
  if (cut_out_ != nullptr) {
    std::vector<exchange::PolarCut> cuts;
    for (const modematch::Checked<modematch::FrequencyResult>& row : rows) {
      // A failed frequency has no pattern, so its cuts are left out. The others follow one another
      // in the order of the rows.
      if (!row) continue;
      modematch::Checked<std::vector<exchange::PolarCut>> found = exchange::horn_cuts(horn, *row);
      if (!found) throw UsageError("--cut cannot be written (" + found.error() + ")");
      for (exchange::PolarCut& c : found.value()) cuts.push_back(std::move(c));
    }
    // Written only when every solved row has given its cuts, so a refusal above leaves this output
    // without a text.
    cut_out_->write(exchange::grasp_cut_text(cuts));
  }
  if (touchstone_out_ != nullptr) {
    // Unlike the cuts, this takes all the rows, failed ones included, and leaves their treatment
    // to te11_touchstone.
    const modematch::Checked<std::string> text = exchange::te11_touchstone(horn, rows);
    if (!text) throw UsageError("--touchstone cannot be written (" + text.error() + ")");
    touchstone_out_->write(*text);
  }
}

}  // namespace welkap::cli
