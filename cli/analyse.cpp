// analyse: the full-wave analysis of a horn by mode matching, from a section-stack
// file or a horn profiled here: return loss, directivity, cross-polar, beamwidths
// and phase centres per frequency, with the narrow resonances the sweep cannot
// follow; or, with --theta, the far-field cuts at one frequency.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "cli/body_model.h"
#include "cli/commands.h"
#include "cli/feed_files.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/profile_options.h"
#include "cli/report.h"
#include "cli/subcommands.h"
#include "cli/walls_option.h"
#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "profile/profile.h"
#include "sweep/sweep.h"

namespace welkap::cli {

namespace {

// Each frequency takes some 40 ms at the default mode count: a sweep longer than
// this would run for more than a few minutes, and hold every row's modes.
constexpr std::size_t kMostFrequencies = 10'000;
// The default sweep: the band in this many points.
constexpr std::size_t kBandPoints = 101;
// Angles per call of the engine's cuts: bounded memory for long cuts.
constexpr std::size_t kCutChunk = 1 << 16;

// The horn analysed and where it came from.
struct Source {
  // The stack keeps the unit of its file or of the profile. Lengths are converted only when they
  // are printed, by the scale that run works out from this unit and the one asked for.
  Geometry geometry;
  std::string file;                   // the sections file, or empty for a profile
  // Set exactly when the horn was made here by the rules. horn_lines, horn_json, profile_json and
  // frequencies all tell the two origins apart by it, so a Source must hold either this or a file
  // name.
  std::optional<Profile> profile;     // the horn profiled here
  // Holds the warnings of reading the options first, then those of generating the profile;
  // read_source leaves it empty for a sections file.
  std::vector<std::string> warnings;  // of the profile
};

// length_scale takes a length from the stack's unit to the printed one, so K_max, a reciprocal
// length, is divided by it. For a stack in cm printed in inches the scale is 1/2.54 = 0.3937, and
// 10 per cm becomes 25.4 per in.
nlohmann::ordered_json model_json(const modematch::Horn& horn, double length_scale,
                                  const std::string& u) {
  nlohmann::ordered_json j;
  j["method"] = "mode matching, TE1n and TM1n modes";
  if (horn.walls().perfect()) {
    j["walls"] = "perfectly conducting";
  } else {
    j["walls"] =
        walls_text(horn.walls()) + ", surface impedance on the walls and the faces of the steps";
    j["metal"] = walls_json(horn.walls())["metal"];
    j["conductivity_s_per_m"] = horn.walls().conductivity;
    j["insertion_loss"] = std::string(modematch::kInsertionLossMeaning);
  }
  j["aperture"] = "matched (its reflection neglected)";
  j["radiation"] = "Huygens source on the aperture plane, no flange";
  j["modes"] = horn.modes();
  j["k_max_per_" + u] = horn.k_max() / length_scale;
  j["directivity"] = "from the power through the aperture";
  j["cross_polar"] = "Ludwig 3, peak within 90 deg, against the co-polar boresight";
  // Half of N rounded up by the integer division: 140 gives 70, 41 gives 21, and N = 1 still gives
  // 1 and not 0.
  j["coarse_modes"] = (horn.modes() + 1) / 2;
  j["truncation_error"] = std::string(modematch::kTruncationErrorMeaning);
  return j;
}

// The sum is in the stack's own unit; callers multiply it by the scale before printing.
double stack_length(const modematch::Horn& horn) {
  double length = 0.0;
  for (const Section& s : horn.sections()) length += s.length;
  return length;
}

// Four significant digits: 69.447 -> "69.45".
std::string four_digits(double value) {
  // The longest text %.4g can give for a finite double, such as -1.235e-308, has 11 characters, so
  // 32 leave ample room.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

// Appends the unit without converting: the value must already be in u.
std::string length_text(double value, const std::string& u) {
  return fixed_text(value, 4) + " " + u;
}

// The heading's first two lines: the horn, then its size as analysed.
std::vector<std::string> horn_lines(const Source& source, const modematch::Horn& horn, double scale,
                                    const std::string& u) {
  std::vector<std::string> lines;
  if (source.profile) {
    // These settings are printed without the scale because read_source has the option reader read
    // them in the printed unit. The section radii further down come from the stack and do need it.
    const ProfileOptions& s = source.profile->settings;
    lines.push_back("Full-wave analysis of the profiled horn: aperture radius " +
                    shortest_text(s.aperture_radius) + " " + u + ", slant radius " +
                    shortest_text(s.slant_length) + " " + u + ", band " +
                    shortest_text(s.band_min_ghz) + " to " + shortest_text(s.band_max_ghz) +
                    " GHz, " + counted(source.profile->figures.periods, "period"));
  } else {
    lines.push_back("Full-wave analysis of the horn in " + source.file);
  }
  // Relies on the order of the stack, input guide first and aperture last. The sizes are those of
  // the prepared horn, so they describe what is analysed and not what was asked for.
  lines.push_back(counted(static_cast<long long>(horn.sections().size()), "section") +
                  ", input radius " + length_text(horn.sections().front().radius * scale, u) +
                  ", aperture radius " + length_text(horn.sections().back().radius * scale, u) +
                  ", length " + length_text(stack_length(horn) * scale, u));
  return lines;
}

// What the analysis is and assumes, in two lines.
std::vector<std::string> model_lines(const modematch::Horn& horn, double scale,
                                     const std::string& u) {
  // The assumptions must stay the last line: run_sweep and run_cuts replace heading.back() with
  // the body model's own assumptions directly after appending these lines. A line added after it
  // would be overwritten in its place.
  return {"by mode matching of the TE1n and TM1n modes, N = " + std::to_string(horn.modes()) +
              " in the widest section (K_max " + four_digits(horn.k_max() / scale) + " per " + u +
              "), assuming",
          modematch::assumptions(horn)};
}

// The unit is part of the key, as in aperture_radius_cm, so a reader of the json can't mistake one
// unit for another; the keys therefore change with --units.
nlohmann::ordered_json horn_json(const Source& source, const modematch::Horn& horn, double scale,
                                 const std::string& u) {
  nlohmann::ordered_json j;
  j["source"] = source.profile ? "profile" : "sections";
  // With a profile the key stays and holds null, so both kinds of horn give the same set of keys.
  // Both branches are wrapped in the json type because the conditional needs one common type.
  j["sections_file"] =
      source.profile ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(source.file);
  j["sections"] = horn.sections().size();
  j["input_radius_" + u] = horn.sections().front().radius * scale;
  j["aperture_radius_" + u] = horn.sections().back().radius * scale;
  j["length_" + u] = stack_length(horn) * scale;
  return j;
}

nlohmann::ordered_json profile_json(const Source& source, const std::string& u) {
  // A null pointer converts to json null, so a horn from a file still has a "profile" member, with
  // nothing in it.
  if (!source.profile) return nullptr;
  const Profile& p = *source.profile;
  nlohmann::ordered_json j;
  j["band_min_ghz"] = p.settings.band_min_ghz;
  j["band_max_ghz"] = p.settings.band_max_ghz;
  j["aperture_radius_" + u] = p.settings.aperture_radius;
  j["slant_radius_" + u] = p.settings.slant_length;
  // Dereferenced without a test, as in cut_frequency: both rely on a generated profile carrying
  // its design frequency in its settings, even where the user gave none.
  j["design_frequency_ghz"] = *p.settings.design_frequency_ghz;
  j["periods"] = p.figures.periods;
  return j;
}

// Keeps an absent figure absent, so that a phase centre that was not found is not turned into a
// number by the change of unit.
std::optional<double> scaled(const std::optional<double>& value, double scale) {
  if (!value) return std::nullopt;
  return *value * scale;
}

// The truncation error of a sweep in one line of the heading.
std::string truncation_line(const modematch::TruncationSummary& t, int modes) {
  // Expects a summary of at least one row, which run_sweep tests first; with none the line would
  // claim that every row is within the tolerance.
  const std::string tolerance = fixed_text(modematch::kTruncationToleranceDb, 1);
  std::string line =
      "truncation error, each figure's change from N = " + std::to_string(t.coarse_modes) + " to " +
      std::to_string(modes) + " (per row in csv and json): at most RL " +
      fixed_text(t.return_loss_db, 2) + " dB (where under " +
      fixed_text(modematch::kNegligibleReturnLossDb, 0) + " dB), XP " +
      fixed_text(t.cross_polar_db, 2) + " dB (where above " +
      fixed_text(modematch::kNegligibleCrossPolarDb, 0) + " dB), D " +
      fixed_text(t.directivity_db, 2) + " dB; ";
  // With no row above the tolerance it reads "every row within"; with 3 of 101 above it, "3 of 101
  // rows above", followed by the same tolerance.
  line += t.above_tolerance == 0 ? "every row within " + tolerance + " dB"
                                 : std::to_string(t.above_tolerance) + " of " +
                                       std::to_string(t.rows) + " rows above " + tolerance + " dB";
  return line;
}

// The loss of metal walls per row: the insertion loss in the table, its split
// into walls and faces in csv and json.
constexpr std::size_t kLossColumns = 3;
// Names, order and number must match loss_values and kLossColumns, because the values are placed
// by position and nothing compares them with the headings.
std::vector<Column> loss_columns() {
  return {
      {"insertion_loss_db", "IL (dB)", Digits::shortest, 4},
      {"wall_loss_fraction", "walls", Digits::shortest, 3, false},
      {"face_loss_fraction", "faces", Digits::shortest, 3, false},
  };
}
std::array<std::optional<double>, kLossColumns> loss_values(const modematch::Loss& loss) {
  return {loss.insertion_loss_db, loss.wall_fraction, loss.face_fraction};
}

// The insertion loss of metal walls over a sweep's rows, in one line of the
// heading: its range, where it is largest, and the faces' share of the loss.
std::string insertion_loss_line(
    const modematch::Walls& walls,
    std::span<const modematch::Checked<modematch::FrequencyResult>> rows) {
  // Each least starts at plus infinity and each most at minus infinity, so the first usable row
  // replaces them all. If no row is usable they stay crossed, which the test after the loop
  // detects.
  double least = HUGE_VAL, most = -HUGE_VAL, at = NAN, faces_least = HUGE_VAL,
         faces_most = -HUGE_VAL;
  for (const auto& row : rows) {
    // Leaves out the frequencies whose analysis failed and the results without a loss, so they
    // can't distort the range.
    if (!row || !row->loss) continue;
    const modematch::Loss& l = *row->loss;
    least = std::min(least, l.insertion_loss_db);
    // The strict comparison keeps the first of several equal maxima, so the heading names the
    // earliest row with the largest loss.
    if (l.insertion_loss_db > most) {
      most = l.insertion_loss_db;
      at = row->frequency_ghz;
    }
    faces_least = std::min(faces_least, l.face_fraction);
    faces_most = std::max(faces_most, l.face_fraction);
  }
  // True only when no row was counted, with most still at minus infinity and least at plus
  // infinity. Without this return the heading would print infinities and a frequency that is not a
  // number.
  if (!(most >= least)) return "insertion loss of the " + walls_text(walls) + ": no row analysed";
  return "IL insertion loss of the " + walls_text(walls) +
         ", ohmic, from the power balance: " + fixed_text(least, 4) + " to " + fixed_text(most, 4) +
         " dB, largest at " + shortest_text(at) + " GHz; the faces of the steps take " +
         fixed_text(100.0 * faces_least, 0) + " to " + fixed_text(100.0 * faces_most, 0) +
         " % of the loss (per row in csv and json)";
}

// Short heads, explained in the heading, so that the eleven columns fit a screen;
// the truncation errors in csv and json only.
std::vector<Column> sweep_columns(const std::string& u, bool metal) {
  // The order is shared with the figures array in sweep_values. The three truncation errors must
  // stay the last of the fixed columns, since run_band removes them by cutting three off the end,
  // and the loss columns may only follow them.
  std::vector<Column> columns = {
      {"frequency_ghz", "freq (GHz)", Digits::shortest, -1},
      {"return_loss_db", "RL (dB)", Digits::shortest, 2},
      {"s11_phase_deg", "S11 (deg)", Digits::shortest, 2},
      {"directivity_dbi", "D (dBi)", Digits::shortest, 2},
      {"cross_polar_db", "XP (dB)", Digits::shortest, 2},
      {"beamwidth_3db_e_deg", "3 dB E", Digits::shortest, 2},
      {"beamwidth_3db_h_deg", "3 dB H", Digits::shortest, 2},
      {"beamwidth_10db_e_deg", "10 dB E", Digits::shortest, 2},
      {"beamwidth_10db_h_deg", "10 dB H", Digits::shortest, 2},
      {"phase_centre_e_" + u, "pc E (" + u + ")", Digits::shortest, 3},
      {"phase_centre_h_" + u, "pc H (" + u + ")", Digits::shortest, 3},
      {"return_loss_error_db", "RL error (dB)", Digits::shortest, 2, false},
      {"cross_polar_error_db", "XP error (dB)", Digits::shortest, 2, false},
      {"directivity_error_db", "D error (dB)", Digits::shortest, 2, false},
  };
  if (metal) {
    // The temporary vector lives until the loop ends, so its elements can be moved out instead of
    // copied.
    for (Column& column : loss_columns()) columns.push_back(std::move(column));
  }
  return columns;
}

// The eleven figures shown in the table and the three truncation errors, without the loss columns.
// It must change together with sweep_columns: the loss values start at this index, and run_band
// cuts its rows to three fewer, 11.
constexpr std::size_t kSweepColumns = 14;

// The figures of a row: the sweep's columns, then with metal walls its loss.
std::vector<std::optional<double>> sweep_values(
    double frequency, const modematch::Checked<modematch::FrequencyResult>& row, double scale,
    bool metal) {
  // Every entry starts absent and the width is fixed at 14, or 17 with metal walls. A failed
  // frequency thus still gives a row as wide as the others, holding its frequency and blanks.
  std::vector<std::optional<double>> values(kSweepColumns + (metal ? kLossColumns : 0));
  values[0] = frequency;
  if (!row) return values;
  const modematch::FrequencyResult& r = *row;
  // The pointer to member picks one figure of the truncation error, so the test for a missing
  // error is written once for all three.
  const auto error = [&](double modematch::TruncationError::*figure) -> std::optional<double> {
    if (!r.truncation) return std::nullopt;
    return (*r.truncation).*figure;
  };
  // Filled by position, in the order of sweep_columns. One value too many would not compile, but
  // one too few would leave the last entry empty without a message.
  const std::array<std::optional<double>, kSweepColumns> figures = {
      frequency,
      r.return_loss_db,
      r.s11_phase_deg,
      r.directivity_dbi,
      r.cross_polar_db,
      r.e_plane.beamwidth_3db_deg,
      r.h_plane.beamwidth_3db_deg,
      r.e_plane.beamwidth_10db_deg,
      r.h_plane.beamwidth_10db_deg,
      scaled(r.e_plane.phase_centre, scale),
      scaled(r.h_plane.phase_centre, scale),
      error(&modematch::TruncationError::return_loss_db),
      error(&modematch::TruncationError::cross_polar_db),
      error(&modematch::TruncationError::directivity_db)};
  std::copy(figures.begin(), figures.end(), values.begin());
  // Copied in from index 14, the place reserved above when metal is set. A row without a loss
  // leaves these three blank, and the row keeps its width.
  if (metal && r.loss) {
    const std::array<std::optional<double>, kLossColumns> loss = loss_values(*r.loss);
    std::copy(loss.begin(), loss.end(), values.begin() + kSweepColumns);
  }
  return values;
}

// The rows of a resonance are indices, so frequencies must be the same list, in the same order,
// that the sweep was run on.
nlohmann::ordered_json resonances_json(const modematch::SweepResult& sweep,
                                       std::span<const double> frequencies) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const modematch::Resonance& r : sweep.resonances) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const std::size_t row : r.rows) rows.push_back(frequencies[row]);
    // Q is the frequency over the width: a resonance at 9 GHz that is 0.003 GHz wide has a Q of
    // 3000.
    list.push_back({{"frequency_ghz", r.frequency_ghz},
                    {"width_ghz", r.width_ghz},
                    {"q", r.frequency_ghz / r.width_ghz},
                    {"worst_return_loss_db", double_json(r.worst_return_loss_db)},
                    {"rows_ghz", rows}});
  }
  return list;
}

// A field below this, relative to the co-polar boresight one (-200 dB), is a null
// (the cross-polar on the axis): round-off, no level and no phase.
constexpr double kNull = 1e-10;

// Angles in degrees turned into a phase that moves by less than half a turn
// from one to the next, carried across calls.
class Unwrapper {
 public:
  // Gives the phase in degrees. The first value above the null level fixes the branch, between
  // -180 and 180, and each later one is put on the turn nearest its predecessor. Values must
  // therefore come in order of angle, and closely enough that the true phase moves by less than
  // 180 degrees between two of them; a larger step would be taken for a smaller one the other way.
  double operator()(std::complex<double> value) {
    // The negated comparison also catches a field that is not a number. A null returns before
    // last_ is changed, so the phase after it continues from the last good value instead of from
    // round-off.
    if (!(std::abs(value) >= kNull)) return NAN;
    double phase = std::arg(value) * (180.0 / std::numbers::pi);
    // Adds the whole number of turns that brings the phase closest to the last one. After 170, a
    // raw -175 gives (170 + 175) / 360 = 0.96, which rounds to 1, and the result is 185: a step of
    // 15 degrees instead of a fall of 345.
    if (has_last_) phase += 360.0 * std::round((last_ - phase) / 360.0);
    last_ = phase;
    has_last_ = true;
    return phase;
  }

 private:
  // Means nothing until has_last_ is set; the flag is needed because 0 is itself a possible phase.
  double last_ = 0.0;
  bool has_last_ = false;
};

std::optional<double> level_db(std::complex<double> value) {
  if (!(std::abs(value) >= kNull)) return std::nullopt;
  return 20.0 * std::log10(std::abs(value));
}

// add_options only binds the options to text members; run then reads them all, refuses what can't
// be combined, and hands over to run_cuts, run_band or run_sweep. The option pointers are null
// until add_options has been called, and run uses them without a test, so that order is required.
class AnalyseCommand : public Command {
 public:
  // Numbers and ranges are bound as text and parsed in run, so that a message about a bad value
  // can quote what was typed and name the accepted range.
  void add_options(CLI::App& sub) override {
    const std::string horn = "Horn (a sections file, or one profiled here with the rules below)";
    sections_ = add(sub, "--sections", sections_path_, "FILE",
                    "The horn as a section stack (radius, length from the input guide to the "
                    "aperture), csv or json by the name's ending, as welkap profile writes it")
                    ->group(horn);
    reader_.add(sub, HornOptions::given, horn);
    const std::string analysis = "Analysis";
    frequency_ = add(sub, "--frequency", frequency_text_, "RANGE",
                     "Frequencies in GHz: a value or START:STOP:STEP (default the band in 101 "
                     "points; required with --sections)")
                     ->group(analysis);
    theta_ = add(sub, "--theta", theta_text_, "RANGE",
                 "Give the far-field cuts at these angles in degrees, 0 to 180, at one "
                 "frequency (default the design frequency) instead of the figures per frequency")
                 ->group(analysis);
    modes_ = add(sub, "--modes", modes_text_, "N",
                 "Modes in the widest section, 1 to " + std::to_string(modematch::kMaxModes) +
                     " (default " + std::to_string(modematch::kDefaultModes) +
                     "; some 45 ms per frequency for the README's horn on one core, growing "
                     "about as N^2.5). Every row carries its truncation error, each figure's "
                     "change from N/2 to N (in csv and json; a quarter more work), and a warning "
                     "names the rows where it exceeds 0.1 dB and about the N that would bring "
                     "them within it. N must keep every mode that propagates in the widest "
                     "section at the highest frequency, and the horn must fit in memory")
                 ->group(analysis);
    points_ =
        add(sub, "--points", points_text_, "N",
            "Give N rows evenly over the band (the profile's, or the ends of --frequency) from "
            "a rational fit of the response made from a few dozen to a hundred-odd solves, "
            "each row with its estimated fit error, and the resonances from the fit's poles "
            "with their loaded Q; 2 to 100000. The rows carry no truncation error and no "
            "insertion loss (the fit has only S11 and the aperture's modes)")
            ->group(analysis);
    threads_ = add(sub, "--threads", threads_text_, "N",
                   "Threads to run on (default 0: every core; fewer when the memory left holds "
                   "fewer frequencies at once)")
                   ->group(analysis);
    feed_.add(sub);
    body_.add(sub);
    walls_.add(sub, "Walls");
  }

  // Goes from the cheap to the costly: options, then the limits of mode count and memory, then the
  // output files, then the horn and its analysis. A mistake is thus reported before any long work,
  // and before any output is opened if the options show it. Returns the warnings, which the runs
  // have also given to their writers.
  std::vector<std::string> run(const Common& common) override {
    const std::string u(unit_name(common.unit));
    // Comes first because the profile supplies the defaults of what follows: the band for a sweep
    // and the design frequency for a cut.
    Source source = read_source(common.unit);
    const int modes = read_modes();
    // Every option is read before the work starts.
    const bool cut = theta_->count() > 0;
    std::optional<Number> frequency;
    // Holds angles in degrees when cut is set and frequencies in GHz otherwise, so code below must
    // test cut before it takes this for a list of frequencies.
    std::optional<Range> range;
    if (cut) {
      frequency = cut_frequency(source);
      range = read_range("--theta", theta_text_, Domain::angle, Domain::angle);
    } else {
      range = frequencies(source);
    }
    threads_value_ = threads_->count() > 0 ? read_whole("--threads", threads_text_, 0, 1024) : 0;
    feed_.read();
    // The last factor turns a length in the printed unit into the stack's unit, the inverse of
    // scale below: inches with a stack in cm give 2.54. A horn from a file passes no profile.
    body_.read(source.profile ? &*source.profile : nullptr, reader_.given_text(ProfileField::wall),
               common.unit, centimetres_per(common.unit) / centimetres_per(source.geometry.unit));
    body_.refuse_with(feed_.aperture_options());
    // Zero stands for the option not being given; it can't be confused with a typed value, since
    // the smallest one accepted is 2.
    const int points = points_->count() > 0 ? read_whole("--points", points_text_, 2, 100000) : 0;
    if (points > 0 && cut) throw BadOption("--points cannot be used with --theta (one frequency)");
    // The fit needs two different ends in rising order. The default band passes as long as its
    // upper edge is above its lower one, while a single frequency or a falling range is refused.
    // The test is reached only without --theta, so the range does hold frequencies.
    if (points > 0 && !(range->size() >= 2 && range->last() > range->first())) {
      throw BadOption(
          "--points needs a band: --frequency START:STOP:STEP rising, or the profile's");
    }
    if (points > 0 && (body_.active() || feed_.given())) {
      throw BadOption(
          "--points cannot be used with --radiation body or the feed options (they take each "
          "row's own solve)");
    }
    const modematch::Walls walls = walls_.read();
    if (body_.active() && !walls.perfect()) {
      throw BadOption(
          "--radiation body cannot be used with --metal or --conductivity (the body model's "
          "outside is perfectly conducting)");
    }

    // What the run asks of the mode count and the memory, before the work.
    double highest = cut ? frequency->value : 0.0;
    // A range may fall as well as rise, so the highest frequency is searched for rather than taken
    // from the end. With a cut the loop doesn't run: range then holds angles, and highest is
    // already the one frequency.
    for (std::size_t i = 0; !cut && i < range->size(); ++i)
      highest = std::max(highest, (*range)[i]);
    // An empty text tells the check that the frequencies came from the profile's band, or from its
    // design frequency in a cut, so there is nothing typed to quote.
    check_mode_count(source.geometry, modes, highest,
                     frequency_->count() > 0 ? frequency_text_ : std::string());
    check_memory(source.geometry.sections, modes);

    // Every output is opened before the work (a name that cannot be written fails
    // first), and all are committed together.
    Outputs outputs;
    Output& out = outputs.add("--output", common.output);
    feed_.open(outputs);

    // The stack in its own unit; lengths printed in --units.
    const double scale = centimetres_per(source.geometry.unit) / centimetres_per(common.unit);
    modematch::Checked<modematch::Horn> prepared =
        modematch::prepare(source.geometry, modes, walls);
    // A refusal of a stack read from a file is prefixed with the option and the file's name; with
    // a profile there is no file to name, and the reason stands alone.
    if (!prepared) {
      throw UsageError(source.profile ? prepared.error()
                                      : "--sections " + source.file + ": " + prepared.error());
    }
    const modematch::Horn& horn = *prepared;
    // Must come before the runs: they call the body model's sweep, analyse and cuts without
    // passing the horn, so it has to have received it here.
    body_.prepare(horn);

    // The frequency is set only for a cut, so only the first branch may dereference it. --points
    // together with --theta has been refused above, which makes the order of the tests harmless.
    std::vector<std::string> warnings =
        cut          ? run_cuts(source, horn, *frequency, *range, common, scale, out)
        : points > 0 ? run_band(source, horn, *range, points, common, scale, u, out)
                     : run_sweep(source, horn, *range, common, scale, u, out);
    // Reached only if the run returned normally. An exception part of the way through a report
    // skips it, so the outputs are not committed half written.
    outputs.commit();
    return warnings;
  }

 private:
  // The horn comes either whole from a file or whole from the rules. For a file the result has no
  // profile and no warnings, and the later methods take that as the sign that no band or design
  // frequency is known.
  Source read_source(Unit unit) const {
    Source source;
    if (sections_->count() > 0) {
      // Any option of the rules contradicts a file, except the wall thickness: run passes its text
      // to the body model, which can need it for a horn from a file too.
      if (const std::optional<std::string> other =
              reader_.first_given_besides(ProfileField::wall)) {
        throw BadOption(*other + " cannot be used with --sections (the file is the horn)");
      }
      source.geometry = read_sections_option(sections_path_);
      source.file = sections_path_;
      return source;
    }
    if (!reader_.first_given()) {
      throw BadOption("--sections or --aperture, --slant and --band are required (the horn)");
    }
    ProfileInputs in = reader_.read(unit);
    auto generated = generate_profile(in.options);
    if (const auto* error = std::get_if<ProfileError>(&generated)) {
      throw UsageError(reader_.message(*error, in));
    }
    // The geometry is taken from the stored profile on the next line, because generated has been
    // moved from here. It is copied, not moved, since run later passes the whole profile to the
    // feed files and the body model.
    source.profile = std::move(std::get<Profile>(generated));
    source.geometry = source.profile->geometry;
    source.warnings = in.warnings;
    source.warnings.insert(source.warnings.end(), source.profile->warnings.begin(),
                           source.profile->warnings.end());
    return source;
  }

  // A whole number from least to most, or the option's message.
  static int read_whole(std::string_view option, const std::string& text, int least, int most) {
    // The tests run from left to right, so n is dereferenced only when the text was a number. The
    // comparison with floor refuses 2.5, and would refuse a value that is not a number, for which
    // both bounds are false. The cast at the end relies on bad_value not returning, and can't
    // overflow since the value lies between two ints.
    const std::optional<double> n = parse_number(text);
    if (!n || *n < least || *n > most || std::floor(*n) != *n) {
      bad_value(
          option,
          "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most),
          text);
    }
    return static_cast<int>(*n);
  }

  // N must keep every mode that propagates at the highest frequency asked for.
  void check_mode_count(const Geometry& geometry, int modes, double highest,
                        const std::string& frequency_text) const {
    // The highest frequency at which N still holds every propagating mode of the widest section; a
    // frequency exactly equal to it passes.
    const double reach = modematch::highest_frequency_ghz(geometry.sections, geometry.unit, modes);
    if (!(highest > reach)) return;
    // The smallest N that would do may lie above the accepted maximum. The message then says how
    // far the maximum reaches instead of advising a mode count that --modes would refuse.
    const int least = modematch::least_modes_for(geometry.sections, geometry.unit, highest);
    const std::string modes_text = "--modes " + std::to_string(modes);
    std::string text =
        modes_text + " keeps too few modes for this horn at " + shortest_text(highest) + " GHz" +
        (frequency_text.empty() ? " (the band's top)" : "") + ": above " + fixed_text(reach, 4) +
        " GHz the widest section carries propagating modes that it leaves out, "
        "and the field cannot be represented; ";
    text += least <= modematch::kMaxModes
                ? "give --modes " + std::to_string(least) + " or more"
                : "no mode count up to " + std::to_string(modematch::kMaxModes) +
                      " reaches it (--modes " + std::to_string(modematch::kMaxModes) + " reaches " +
                      fixed_text(modematch::highest_frequency_ghz(geometry.sections, geometry.unit,
                                                                  modematch::kMaxModes),
                                 4) +
                      " GHz)";
    // The typed range is quoted only when there is one; for the default frequencies the text
    // already says where the value came from.
    throw UsageError(frequency_text.empty() ? text
                                            : text + ", got --frequency " + shown(frequency_text));
  }

  // The horn and one frequency must fit in the memory left.
  static void check_memory(std::span<const Section> sections, int modes) {
    // Counts the horn with one frequency, the least that any run needs. The largest N that would
    // fit is worked out only for the refusal.
    const modematch::MemoryNeed need = modematch::memory_need(sections, modes);
    if (modematch::fits_in_memory(need)) return;
    throw UsageError(modematch::memory_refusal("--modes " + std::to_string(modes), need,
                                               modematch::most_modes_in_memory(sections)));
  }

  // Follows the rules of read_whole, with 1 as the lower bound and the engine's own maximum as the
  // upper, and gives the engine's default when the option is absent.
  int read_modes() const {
    if (modes_->count() == 0) return modematch::kDefaultModes;
    const std::optional<double> n = parse_number(modes_text_);
    if (!n || *n < 1 || *n > modematch::kMaxModes || std::floor(*n) != *n) {
      bad_value("--modes",
                "must be a whole number from 1 to " + std::to_string(modematch::kMaxModes),
                modes_text_);
    }
    return static_cast<int>(*n);
  }

  Range frequencies(const Source& source) const {
    if (frequency_->count() == 0) {
      if (!source.profile) {
        throw BadOption("--frequency is required with --sections (the file gives no band)");
      }
      const ProfileOptions& s = source.profile->settings;
      // 101 points make 100 steps, so both edges of the band are rows: 8.2 to 12.2 GHz gives a
      // step of 0.04 GHz. Dividing by the number of points instead would stop short of the upper
      // edge.
      return Range(s.band_min_ghz,
                   (s.band_max_ghz - s.band_min_ghz) / static_cast<double>(kBandPoints - 1),
                   kBandPoints);
    }
    const Range range =
        read_range("--frequency", frequency_text_, Domain::positive, Domain::non_negative);
    // Tested on the count of the range, before run_sweep makes a list of it. It holds with
    // --points too, although run_band then takes only the two ends.
    if (range.size() > kMostFrequencies) {
      bad_value("--frequency",
                "must give at most " + std::to_string(kMostFrequencies) +
                    " frequencies (each is a whole analysis)",
                frequency_text_);
    }
    return range;
  }

  // Solves the whole sweep first and writes afterwards, because the heading needs figures drawn
  // from every row: the truncation summary and the range of the insertion loss. All rows are
  // therefore in memory at once.
  std::vector<std::string> run_sweep(const Source& source, const modematch::Horn& horn,
                                     const Range& range, const Common& common, double scale,
                                     const std::string& u, Output& out) {
    // One list serves the solver, the warnings, the resonances and the report, which all refer to
    // a row by its index; they must not be given different lists.
    std::vector<double> f(range.size());
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = range[i];

    const modematch::Checked<modematch::SweepResult> swept =
        body_.active() ? body_.sweep(f, threads_value_) : modematch::sweep(horn, f, threads_value_);
    // The sweep fails as a whole only for the case the message names. A single frequency that
    // can't be analysed stays in the result as a failed row and is printed as blanks.
    if (!swept) {
      const std::string text = frequency_->count() > 0 ? frequency_text_ : "the band";
      throw UsageError("--frequency is below " + modematch::input_cutoff_text(horn) +
                       ", at every frequency, got " +
                       (frequency_->count() > 0 ? shown(frequency_text_) : text));
    }
    std::vector<std::string> warnings = source.warnings;
    const std::vector<std::string> found = modematch::sweep_warnings(horn, f, *swept);
    warnings.insert(warnings.end(), found.begin(), found.end());
    // Applied before the feed's warnings are added, so that those are not filtered.
    body_.filter_warnings(warnings);
    // The feed's figures are computed here, ahead of everything that reads them below: its
    // warnings, files, json, heading lines, columns and values.
    feed_.compute(horn, swept->rows, source.profile ? &*source.profile : nullptr, scale);
    for (std::string& w : feed_.warnings()) warnings.push_back(std::move(w));
    feed_.write(horn, swept->rows);

    // The ordered json type keeps the order of insertion, so the statements below also fix the
    // order of the members in the report.
    nlohmann::ordered_json members;
    members["units"] = u;
    members["model"] = model_json(horn, scale, u);
    body_.amend_model(members["model"], scale, u);
    members["horn"] = horn_json(source, horn, scale, u);
    members["profile"] = profile_json(source, u);
    members["resonances"] = resonances_json(*swept, f);
    if (feed_.figures()) members["feed"] = feed_.json();
    std::vector<std::string> heading = horn_lines(source, horn, scale, u);
    for (std::string& line : model_lines(horn, scale, u)) heading.push_back(std::move(line));
    // Replaces the assumptions, the last of model_lines, which describe a matched aperture and not
    // the body model. It must directly follow the loop above, before another line is added.
    if (body_.active()) heading.back() = body_.assumptions();
    heading.push_back(
        body_.active() ? "RL return loss and S11 its phase at the input, D directivity, XP peak "
                         "cross-polar (Ludwig 3, within 90 deg);"
                       : "RL return loss and S11 its phase at the input, D directivity (from the "
                         "power through the aperture), XP peak cross-polar (Ludwig 3, within 90 "
                         "deg);");
    heading.push_back(
        "full 3 dB and 10 dB beamwidths (deg) and phase centres pc (behind the aperture, fitted "
        "over the -10 dB beam) in the E and H planes");
    const modematch::TruncationSummary truncation = modematch::summarise_truncation(*swept);
    // Left out when the summary covers no row, since truncation_line would then report that every
    // row is within the tolerance.
    if (truncation.rows > 0) heading.push_back(truncation_line(truncation, horn.modes()));
    for (std::string& line : feed_.heading()) heading.push_back(std::move(line));
    for (std::string& line : body_.heading(scale, u)) heading.push_back(std::move(line));
    const bool metal = !horn.walls().perfect();
    if (metal) heading.push_back(insertion_loss_line(horn.walls(), swept->rows));

    // Columns are appended in the order sweep, feed, body, and the loop below appends the values
    // in the same order. The metal flag must be the same in both places, or all that follows would
    // shift by three columns.
    std::vector<Column> columns = sweep_columns(u, metal);
    for (Column& c : feed_.columns(u)) columns.push_back(std::move(c));
    for (Column& c : body_.columns()) columns.push_back(std::move(c));
    ReportWriter writer(common.format, out, std::move(columns), heading, members);
    std::vector<std::optional<double>> values;
    for (std::size_t i = 0; i < f.size(); ++i) {
      values = sweep_values(f[i], swept->rows[i], scale, metal);
      // The columns of the feed and the body were added without a condition, their values only
      // under one. The widths agree because columns() has to give none when there are no figures
      // or no body model.
      if (feed_.figures()) {
        const auto more = feed_.values(i);
        values.insert(values.end(), more.begin(), more.end());
      }
      if (body_.active()) {
        const auto more = body_.values(i);
        values.insert(values.end(), more.begin(), more.end());
      }
      writer.row(values);
    }
    writer.finish(warnings);
    return warnings;
  }

  // The one frequency of the cuts: as given, or the profile's design frequency.
  Number cut_frequency(const Source& source) const {
    // With --frequency a range is refused, the second argument giving the reason; the typed text
    // is kept beside the value for messages.
    if (frequency_->count() > 0) {
      return read_one_frequency(frequency_text_, "the cuts of --theta are at one frequency");
    }
    if (!source.profile) {
      throw BadOption("--frequency is required with --sections (the file gives no band)");
    }
    const double design = *source.profile->settings.design_frequency_ghz;
    // The text is rounded to four decimals for the heading while the analysis uses the full value:
    // 9.87654 is shown as 9.8765.
    return {fixed_text(design, 4), design};
  }

  // The figures at the one frequency go into the heading and the json, and the table holds the far
  // field against angle. The angles are worked through in chunks, so a long rising cut is written
  // as it is computed.
  std::vector<std::string> run_cuts(const Source& source, const modematch::Horn& horn,
                                    const Number& frequency, const Range& theta,
                                    const Common& common, double scale, Output& out) {
    const std::string u(unit_name(common.unit));
    // A plain analysis carries no truncation error; the horn has to be extended for the second,
    // coarser solve. The cuts further down use the horn without it, as they need only the field at
    // N.
    const modematch::Checked<modematch::FrequencyResult> row =
        body_.active() ? body_.analyse(frequency.value)
                       : modematch::analyse(modematch::with_error_estimate(horn), frequency.value);
    if (!row) {
      // The TE11 cutoff of the input guide, in GHz. wavelength_in at 1 GHz gives the speed of
      // light in the horn's unit times GHz, so the radius needs no conversion. For a radius of 1
      // cm it is 1.8412 x 29.979 / (2 pi x 1) = 8.785 GHz.
      const double cutoff = kTe11Cutoff * wavelength_in(horn.unit(), 1.0) /
                            (2.0 * std::numbers::pi * horn.sections().front().radius);
      // Separates the common cause, a frequency at or below cutoff, from all others, for which the
      // engine's own reason is passed on.
      if (!(frequency.value > cutoff)) {
        throw UsageError("--frequency is below " + modematch::input_cutoff_text(horn) + ", got " +
                         shown(frequency.text));
      }
      throw UsageError("--frequency cannot be analysed (" + row.error() + "), got " +
                       shown(frequency.text));
    }
    // Wraps the row as a sweep of one frequency without resonances, so the warnings and the feed
    // files serve both kinds of run. From here on the feed's row index is 0.
    modematch::SweepResult one;
    one.rows.push_back(row);
    const std::array<double, 1> at = {frequency.value};
    std::vector<std::string> warnings = source.warnings;
    const std::vector<std::string> found = modematch::sweep_warnings(horn, at, one);
    warnings.insert(warnings.end(), found.begin(), found.end());
    body_.filter_warnings(warnings);
    feed_.compute(horn, one.rows, source.profile ? &*source.profile : nullptr, scale);
    for (std::string& w : feed_.warnings()) warnings.push_back(std::move(w));
    feed_.write(horn, one.rows);

    const modematch::FrequencyResult& r = *row;
    const bool metal = !horn.walls().perfect();
    const std::vector<std::optional<double>> values =
        sweep_values(frequency.value, row, scale, metal);
    const std::vector<Column> figure_columns = sweep_columns(u, metal);
    nlohmann::ordered_json figures;
    // Starts at 1 because column 0 is the frequency, which has its own member. The names of the
    // sweep's columns become the keys, so a figure is called the same in both reports.
    for (std::size_t k = 1; k < figure_columns.size(); ++k) {
      figures[figure_columns[k].name] = double_json(values[k]);
    }
    figures["cross_polar_theta_deg"] = r.cross_polar_theta_deg;
    feed_.add_figures(figures, 0, u);
    body_.add_figures(figures);

    nlohmann::ordered_json members;
    members["units"] = u;
    members["model"] = model_json(horn, scale, u);
    body_.amend_model(members["model"], scale, u);
    members["horn"] = horn_json(source, horn, scale, u);
    members["profile"] = profile_json(source, u);
    members["frequency_ghz"] = frequency.value;
    members["figures"] = figures;
    if (feed_.figures()) members["feed"] = feed_.json();
    std::vector<std::string> heading = horn_lines(source, horn, scale, u);
    for (std::string& line : model_lines(horn, scale, u)) heading.push_back(std::move(line));
    if (body_.active()) heading.back() = body_.assumptions();
    // A typed frequency is shown as its value, the profile's design frequency by its rounded text
    // and by name, so that a reader can tell a default from a choice.
    const std::string at_text = frequency_->count() > 0
                                    ? shortest_text(frequency.value) + " GHz"
                                    : "the design frequency, " + frequency.text + " GHz";
    heading.push_back("at " + at_text + ": return loss " + fixed_text(r.return_loss_db, 2) +
                      " dB, directivity " + fixed_text(r.directivity_dbi, 2) +
                      " dBi, cross-polar " + fixed_text(r.cross_polar_db, 2) + " dB at " +
                      fixed_text(r.cross_polar_theta_deg, 1) + " deg");
    if (r.loss) {
      heading.push_back("insertion loss of the " + walls_text(horn.walls()) +
                        ", ohmic, from the power balance: " +
                        fixed_text(r.loss->insertion_loss_db, 4) + " dB, the faces of the steps " +
                        fixed_text(100.0 * r.loss->face_fraction, 0) + " % of the loss");
    }
    if (r.truncation) {
      const modematch::TruncationError& e = *r.truncation;
      heading.push_back(
          "truncation error, each figure's change from N = " + std::to_string(e.coarse_modes) +
          " to " + std::to_string(horn.modes()) + ": return loss " +
          fixed_text(e.return_loss_db, 2) + " dB, directivity " + fixed_text(e.directivity_db, 2) +
          " dB, cross-polar " + fixed_text(e.cross_polar_db, 2) + " dB");
    }
    for (std::string& line : feed_.summary(0, u)) heading.push_back(std::move(line));
    for (std::string& line : body_.heading(scale, u)) heading.push_back(std::move(line));
    if (const std::string s = body_.summary(); !s.empty()) heading.push_back(s);
    heading.push_back(
        "levels and phases relative to the co-polar boresight field, none in a null below -200 dB "
        "(the cross-polar on the axis);");
    heading.push_back("in the 45 deg plane the co- and cross-polar of Ludwig's third definition");
    // Seven columns, in the order of the array of seven filled for each angle below; a new column
    // has to be added to both, and to the type of reversed.
    std::vector<Column> columns = {
        {"theta_deg", "theta (deg)", Digits::shortest, -1},
        {"e_plane_db", "E-plane (dB)", Digits::shortest, 2},
        {"h_plane_db", "H-plane (dB)", Digits::shortest, 2},
        {"co_45_db", "co-polar 45 (dB)", Digits::shortest, 2},
        {"cross_45_db", "cross-polar 45 (dB)", Digits::shortest, 2},
        {"e_plane_phase_deg", "E phase (deg)", Digits::shortest, 2},
        {"h_plane_phase_deg", "H phase (deg)", Digits::shortest, 2},
    };
    ReportWriter writer(common.format, out, std::move(columns), heading, members);

    // Phases unwrapped from the smallest angle up, whichever way the range runs.
    const bool descending = theta.size() > 1 && theta.last() < theta.first();
    // Used only for a falling range. Its rows can't be written until the last is known, so such a
    // cut is held in memory whole, whereas a rising one goes out chunk by chunk.
    std::vector<std::array<std::optional<double>, 7>> reversed;
    // Declared outside the loop so that a chunk continues from the last phase of the one before.
    // One for each plane, since each has its own running phase.
    Unwrapper e_phase, h_phase;
    std::vector<double> angles;
    for (std::size_t begin = 0; begin < theta.size(); begin += kCutChunk) {
      const std::size_t end = std::min(theta.size(), begin + kCutChunk);
      angles.clear();
      for (std::size_t i = begin; i < end; ++i) {
        // Turns a falling range round so that the angles always rise: for 181 angles from 180 down
        // to 0, i = 0 takes index 180, which is 0 degrees.
        angles.push_back(theta[descending ? theta.size() - 1 - i : i]);
      }
      const auto points = body_.active() ? body_.cuts(frequency.value, angles)
                                         : modematch::cuts(horn, frequency.value, angles);
      // Earlier chunks may already have gone to the writer; the exception leaves run before its
      // commit, so they are not kept as a finished report.
      if (!points) throw UsageError("--theta cannot be cut (" + points.error() + ")");
      for (const modematch::CutPoint& p : *points) {
        const std::array<std::optional<double>, 7> values = {
            p.theta_deg,          level_db(p.e_plane), level_db(p.h_plane), level_db(p.co_45),
            level_db(p.cross_45), e_phase(p.e_plane),  h_phase(p.h_plane)};
        if (descending) {
          reversed.push_back(values);
        } else {
          writer.row(values);
        }
      }
    }
    // Walks back to the order that was asked for, largest angle first. For a rising range the list
    // is empty and nothing is written twice.
    for (auto p = reversed.rbegin(); p != reversed.rend(); ++p) writer.row(*p);
    writer.finish(warnings);
    return warnings;
  }

  // The band from the rational fit of the band sweep: the rows at points
  // frequencies from the fit, each with its estimated error, and the resonances
  // from its poles.
  std::vector<std::string> run_band(const Source& source, const modematch::Horn& horn,
                                    const Range& range, int points, const Common& common,
                                    double scale, const std::string& u, Output& out) const {
    // Only the ends count; the step of --frequency has no effect here, as points sets the rows.
    // run has already made sure that lo is below hi.
    const double lo = range.first(), hi = range.last();
    sweep::Options options;
    options.threads = threads_value_;
    const modematch::Checked<sweep::Band> fitted = sweep::sweep_band(horn, lo, hi, options);
    if (!fitted) {
      throw UsageError("--points cannot fit the band " + shortest_text(lo) + " to " +
                       shortest_text(hi) + " GHz (" + fitted.error() + ")");
    }
    const sweep::Band& band = *fitted;
    const std::vector<double> f = sweep::even_frequencies(lo, hi, points);
    const std::vector<sweep::Row> rows = sweep::rows(band, f, threads_value_);

    std::vector<std::string> warnings = source.warnings;
    // A fit that didn't converge is still reported, with this warning and a note in the heading,
    // rather than refused; only a fit that could not be made at all ends the run.
    if (!band.converged()) {
      warnings.push_back("the band's fit did not converge within " +
                         std::to_string(band.solved_ghz().size()) +
                         " solves: its rows may be off by more than their fit_error_db; "
                         "analyse the frequencies that matter with --frequency");
    }
    double largest_error = 0.0;
    for (const sweep::Row& row : rows) largest_error = std::max(largest_error, row.fit_error_db);

    // Frequencies of the fit, unrelated to the far-field cuts that --theta gives.
    nlohmann::ordered_json cuts = nlohmann::ordered_json::array();
    for (const double c : band.cut_points_ghz()) cuts.push_back(c);
    nlohmann::ordered_json resonances = nlohmann::ordered_json::array();
    std::string resonance_list;
    // One pass builds both the json entries and the line for the heading, so the two list the same
    // resonances in the same order. The Q comes from the fit, whereas resonances_json divides the
    // frequency by the width.
    for (const sweep::Resonance& r : band.resonances()) {
      resonances.push_back({{"frequency_ghz", r.frequency_ghz},
                            {"q", r.loaded_q},
                            {"width_ghz", r.width_ghz},
                            {"worst_return_loss_db", double_json(r.return_loss_db)},
                            {"dip_db", double_json(r.dip_db)}});
      resonance_list += (resonance_list.empty() ? "" : ", ") + fixed_text(r.frequency_ghz, 4) +
                        " GHz (Q " + fixed_text(r.loaded_q, 0) + ", RL " +
                        fixed_text(r.return_loss_db, 1) + " dB)";
    }
    nlohmann::ordered_json members;
    members["units"] = u;
    members["model"] = model_json(horn, scale, u);
    members["horn"] = horn_json(source, horn, scale, u);
    members["profile"] = profile_json(source, u);
    // In such nested braces the json library makes an object of a list whose elements are all
    // pairs led by a string, and an array of the rest; {lo, hi} thus becomes an array of two
    // numbers.
    members["band_sweep"] = {{"band_ghz", {lo, hi}},
                             {"solves", band.solved_ghz().size()},
                             {"batches", band.batches()},
                             {"converged", band.converged()},
                             {"cut_points_ghz", cuts},
                             {"fit_error",
                              "fit_error_db: the largest change of return loss, peak cross-polar "
                              "and directivity between the final fit and the one before its last "
                              "batch; within_resonance: within three widths of a resonance"}};
    members["resonances"] = resonances;
    std::vector<std::string> heading = horn_lines(source, horn, scale, u);
    for (std::string& line : model_lines(horn, scale, u)) heading.push_back(std::move(line));
    heading.push_back(
        "RL return loss and S11 its phase at the input, D directivity (from the power through the "
        "aperture), XP peak cross-polar (Ludwig 3, within 90 deg);");
    heading.push_back(
        "full 3 dB and 10 dB beamwidths (deg) and phase centres pc (behind the aperture, fitted "
        "over the -10 dB beam) in the E and H planes");
    heading.push_back("rows from a rational fit of the band " + shortest_text(lo) + " to " +
                      shortest_text(hi) + " GHz made from " +
                      counted(static_cast<long long>(band.solved_ghz().size()), "solve") + " in " +
                      counted(band.batches(), "batch", "batches") +
                      (band.converged() ? "" : ", not converged") +
                      "; estimated fit error (per row in csv and json) at most " +
                      four_digits(largest_error) + " dB");
    heading.push_back("resonances, the fit's poles with their loaded Q: " +
                      (resonance_list.empty() ? std::string("none") : resonance_list));

    // No loss columns even when the walls are metal: the fit has only S11 and the aperture's
    // modes, from which no insertion loss follows.
    std::vector<Column> columns = sweep_columns(u, false);
    columns.resize(kSweepColumns - 3);  // the fit carries no truncation error
    columns.push_back({"fit_error_db", "fit error (dB)", Digits::shortest, 3, false});
    columns.push_back({"within_resonance", "resonance", Digits::whole, 0, false});
    ReportWriter writer(common.format, out, columns, heading, members);
    for (const sweep::Row& row : rows) {
      // The result of a fitted row converts to a successful one, so sweep_values never takes its
      // path for failed rows here.
      std::vector<std::optional<double>> values =
          sweep_values(row.result.frequency_ghz, row.result, scale, false);
      // Drops the three truncation errors as was done for the columns, then two values follow: 14
      // - 3 + 2 = 13, the same as the headings. Omitting this would put the fit error two columns
      // beyond its heading and more.
      values.resize(kSweepColumns - 3);
      values.push_back(row.fit_error_db);
      // The column holds numbers, so the flag is written as 1 within a resonance and 0 elsewhere.
      values.push_back(row.within_resonance ? 1.0 : 0.0);
      writer.row(values);
    }
    writer.finish(warnings);
    return warnings;
  }

  ProfileOptionReader reader_;
  WallsOptionReader walls_;
  // The texts as typed. An empty one is no sign that the option is absent; the counts of the
  // pointers below are used for that.
  std::string sections_path_, frequency_text_, theta_text_, modes_text_, threads_text_,
      points_text_;
  // Set once by add_options and not owned here; count() above zero means that the option was
  // given.
  CLI::Option *sections_ = nullptr, *frequency_ = nullptr, *theta_ = nullptr, *modes_ = nullptr,
              *threads_ = nullptr, *points_ = nullptr;
  // Read by run before it calls one of the runs, which take it from here; 0 leaves the number of
  // threads to the engine.
  int threads_value_ = 0;
  FeedFiles feed_;
  BodyModel body_;
};

}  // namespace

// The class lies in the unnamed namespace, so other files can obtain the command only through this
// function, as a pointer to its base.
std::unique_ptr<Command> make_analyse_command() {
  return std::make_unique<AnalyseCommand>();
}

}  // namespace welkap::cli
