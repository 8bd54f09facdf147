// tolerance: what machining does to a horn. Every section's radius and length is
// moved by a seeded, truncated-normal draw per sample; each sample is analysed
// over the band's sampled frequencies. Writes the yield against the goals with
// its 95 % interval, percentiles of the worst return loss and cross-polar, and
// one row per section with the correlation of its perturbations with both.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "cli/design_options.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/profile_options.h"
#include "cli/report.h"
#include "cli/subcommands.h"
#include "cli/walls_option.h"
#include "geometry/sections.h"
#include "optimise/optimise.h"

namespace welkap::cli {

namespace {

// These eight columns match the first eight cells that write_report fills by position, so a change
// of order or number here must be made there too. The unit is part of the field names (radius_mm,
// say), so the names seen by a reader of the data change with --units.
std::vector<Column> sensitivity_columns(Unit unit) {
  const std::string u(unit_name(unit));
  // A millimetre is a tenth of a centimetre, so three decimals of mm and four of cm show the same
  // 0.001 mm.
  const int d = unit == Unit::mm ? 3 : 4;
  return {
      {"section", "section", Digits::whole, 0},
      {"radius_" + u, "radius (" + u + ")", Digits::shortest, d},
      {"length_" + u, "length (" + u + ")", Digits::shortest, d},
      {"radius_return_loss_correlation", "r(radius, RL)", Digits::shortest, 3},
      {"radius_cross_polar_correlation", "r(radius, XP)", Digits::shortest, 3},
      {"length_return_loss_correlation", "r(length, RL)", Digits::shortest, 3},
      {"length_cross_polar_correlation", "r(length, XP)", Digits::shortest, 3},
      {"above_chance", "above chance", Digits::text, -1},
  };
}

// The csv's columns after the sections': one row per sample below the sections'
// rows, each with its worst figures and its verdict, so that a spreadsheet or a
// chart has the samples themselves (json has them in "per_sample").
constexpr std::size_t kSampleColumns = 4;
// The number of entries must equal kSampleColumns, and their order is that of cells 8 to 11 in
// write_report. The verdict is a whole number, 1 or 0, since it travels in the numeric cells.
std::vector<Column> sample_columns() {
  return {
      {"sample", "sample", Digits::whole, 0},
      {"worst_return_loss_db", "worst RL (dB)", Digits::shortest, 2},
      {"worst_cross_polar_db", "worst XP (dB)", Digits::shortest, 2},
      {"meets_goals", "meets the goals", Digits::whole, 0},
  };
}

// The stack of --sections in --units: the file's lengths are in its own unit.
Geometry read_geometry(const std::string& path, Unit unit) {
  // Lengths come back in the requested unit whatever the file used, so the rest of the command can
  // take the geometry and the sigmas as being in one unit.
  Geometry geometry = read_sections_option(path);
  // Both factors are centimetres per unit, so their quotient turns file units into report units:
  // from mm to cm it is 0.1 / 1 = 0.1, and a radius of 25 becomes 2.5.
  const double scale = centimetres_per(geometry.unit) / centimetres_per(unit);
  // Equal units divide to exactly 1.0, and the file's numbers then pass through without a rounding
  // step.
  if (scale != 1.0) {
    for (Section& s : geometry.sections) {
      s.radius *= scale;
      s.length *= scale;
    }
    // The label has to change together with the numbers; with the old one left in place, a later
    // reader of the geometry would take the scaled lengths for file units.
    geometry.unit = unit;
  }
  return geometry;
}

// A braced list whose entries are all pairs starting with a string becomes a json object, not an
// array. Return loss and cross-polar both go through here, so their blocks have the same keys.
nlohmann::ordered_json spread_json(const Spread& s) {
  return {{"nominal", double_json(s.nominal)}, {"min", double_json(s.minimum)},
          {"p5", double_json(s.p5)},           {"p50", double_json(s.p50)},
          {"p95", double_json(s.p95)},         {"max", double_json(s.maximum)}};
}

// The nominal figure stands apart from the samples' percentiles, and the extremes follow in
// brackets. Two decimals are fixed, so a median of 24.5 is written 24.50.
std::string spread_text(const char* what, const Spread& s) {
  return std::string(what) + " (dB): nominal " + fixed_text(s.nominal, 2) + "; samples 5 % " +
         fixed_text(s.p5, 2) + ", median " + fixed_text(s.p50, 2) + ", 95 % " +
         fixed_text(s.p95, 2) + " (" + fixed_text(s.minimum, 2) + " to " +
         fixed_text(s.maximum, 2) + ")";
}

// A section's four correlations, with the names the heading and the rows give them.
std::array<std::pair<double, const char*>, 4> correlations_of(const SectionSensitivity& s) {
  // The order here is the order of the words in the "above chance" column and breaks ties in the
  // heading's list. Each name needs its comma, because above_chance_words looks for it. The names
  // are string literals, so the pointers stay valid after the array is returned and copied.
  return {{{s.radius_return_loss, "radius, RL"},
           {s.radius_cross_polar, "radius, XP"},
           {s.length_return_loss, "length, RL"},
           {s.length_cross_polar, "length, XP"}}};
}

bool above(double r, double threshold) {
  return std::isfinite(r) && std::fabs(r) > threshold;
}

// The words of the "above chance" column: "length XP", "radius RL length RL".
std::string above_chance_words(const SectionSensitivity& s, double threshold) {
  // Stays empty when no correlation passes, which leaves the section's cell without words.
  std::string words;
  for (const auto& [r, what] : correlations_of(s)) {
    if (!above(r, threshold)) continue;
    std::string name(what);
    // Drops the comma, so "length, XP" becomes "length XP". A name without one would make find
    // return npos, and erase would then throw std::out_of_range.
    name.erase(name.find(','), 1);
    words += (words.empty() ? "" : " ") + name;
  }
  return words;
}

// The heading's line of sensitivities: the threshold of chance, the sections
// whose correlations stand above it, and when none does, the largest below it
// (not a finding).
std::string sensitivity_line(const ToleranceSummary& s, std::size_t count) {
  // The value is kept beside its finished text because sorting and counting need the number, while
  // the heading needs the words.
  struct Entry {
    double r;
    std::string text;
  };
  std::vector<Entry> entries;
  for (const SectionSensitivity& row : s.sensitivity) {
    for (const auto& [r, what] : correlations_of(row)) {
      // Undefined correlations are left out before the sort: a NaN compares false with everything,
      // which would break the ordering std::stable_sort requires. A kept entry reads like "12
      // (length, XP -0.431)".
      if (std::isfinite(r)) {
        entries.push_back(
            {r, std::to_string(row.section) + " (" + what + " " + fixed_text(r, 3) + ")"});
      }
    }
  }
  // Past this point there is at least one entry, so the phrases that announce "the largest" have
  // something to name.
  if (entries.empty()) return "sensitivity: none (nothing varies)";
  // Largest magnitude first, so -0.6 comes ahead of 0.5. The sort is stable so that equal
  // magnitudes stay in section order, and the same study gives the same line.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return std::fabs(a.r) > std::fabs(b.r); });
  // Joins the first n entries, or all of them if there are fewer. It reads entries by reference
  // and relies on the sort above to make the first ones the largest.
  const auto list = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < std::min(n, entries.size()); ++i) {
      text += (i == 0 ? "" : ", ") + entries[i].text;
    }
    return text;
  };
  const double threshold = s.correlation_threshold;
  // Without a finite threshold nothing can be called significant, so the largest values are listed
  // with that caveat and not as findings.
  if (!std::isfinite(threshold)) {
    return "sensitivity: too few samples to tell a correlation from chance; the largest " +
           list(count);
  }
  // Because entries are sorted by magnitude, those above the threshold are exactly the first ones,
  // and this count can be passed to list as a length.
  const auto significant = static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(), [&](const Entry& e) { return above(e.r, threshold); }));
  // The number of samples named is that of the analysed ones, with the unanalysed taken off: 100
  // samples with 2 unanalysed read as 98.
  std::string text = "sensitivity: chance alone puts the largest of " +
                     counted(s.correlations, "correlation") + " of " +
                     counted(s.samples - s.unanalysed, "sample") +
                     " above |r| = " + fixed_text(threshold, 3) + " in " +
                     trimmed_text(100.0 * kCorrelationLevel, 1) + " % of studies; ";
  if (significant == 0) return text + "none stands above it, the largest being " + list(count);
  // At most count entries are written out, and an ellipsis marks the rest: with 7 above the
  // threshold and a count of 5, the line says 7, lists 5 and ends in ", ...".
  return text + std::to_string(significant) + (significant == 1 ? " stands" : " stand") +
         " above it: " + list(std::min(significant, count)) + (significant > count ? ", ..." : "");
}

// add_options must run first, as it sets the option pointers that run dereferences. The values are
// held as typed text until run, which checks them, builds the nominal horn, prepares the study,
// draws the samples and writes the report.
class ToleranceCommand : public Command {
 public:
  // The options write into string members of this object, so it has to outlive the parsing.
  // Numbers are parsed later, in run, where a failure can be reported with the option's name and
  // its permitted domain.
  void add_options(CLI::App& sub) override {
    const std::string horn = "The horn: a sections file, or a profile made by the rules";
    sections_option_ =
        add(sub, "--sections", sections_path_, "FILE",
            "Read the section stack (csv or json, as profile --write-sections writes "
            "it); otherwise the profile options make the horn")
            ->group(horn);
    reader_.add(sub);
    goals_.add(sub,
               "Modes in the widest section (default 140; each sample's worst figures carry "
               "their change from N/2, and the heading says whether the yield stands within "
               "it)");
    const std::string study = "The study";
    sigma_option_ = add(sub, "--sigma", sigma_, "S",
                        "Standard deviation of every radius and every section's length, in "
                        "--units")
                        ->group(study);
    sigma_radius_option_ = add(sub, "--sigma-radius", sigma_radius_, "S",
                               "Standard deviation of every radius alone, in --units")
                               ->group(study);
    sigma_width_option_ = add(sub, "--sigma-width", sigma_width_, "S",
                              "Standard deviation of every section's length (slot and ridge "
                              "widths) alone, in --units")
                              ->group(study);
    samples_option_ = add(sub, "--samples", samples_, "N", "Samples (default 100)")->group(study);
    walls_.add(sub, "Walls");
  }

  // Input errors are thrown before the output is opened and before any sample is computed. The
  // warnings collected on the way go into the report and are also returned to the caller.
  std::vector<std::string> run(const Common& common) override {
    // Fields without an option on the command line keep the defaults of ToleranceOptions; the
    // sample count and a sigma given without its partner rely on this.
    ToleranceOptions o;
    std::vector<std::string> warnings;
    std::string source;
    if (sections_option_->count() > 0) {
      // The file already fixes the geometry, so an option that shapes a profile would have no
      // effect and is refused by name. The band is exempt, because the study still needs it and
      // takes it from the options.
      if (const CLI::Option* other = reader_.given_besides_band()) {
        throw BadOption(other->get_name() +
                        " cannot be used with --sections (the file is the horn)");
      }
      std::tie(o.band_min_ghz, o.band_max_ghz) = reader_.read_band();
      o.nominal = read_geometry(sections_path_, common.unit);
      source = counted(static_cast<long long>(o.nominal.sections.size()), "section") + " from " +
               sections_path_;
    } else {
      ProfileInputs in = reader_.read(common.unit);
      auto generated = generate_profile(in.options);
      if (const auto* error = std::get_if<ProfileError>(&generated)) {
        throw UsageError(reader_.message(*error, in));
      }
      const Profile& profile = std::get<Profile>(generated);
      // Warnings are kept in the order they arise: those of the options, then those of the
      // profile, and after the samples those of the summary.
      warnings = in.warnings;
      warnings.insert(warnings.end(), profile.warnings.begin(), profile.warnings.end());
      o.nominal = profile.geometry;
      o.band_min_ghz = in.options.band_min_ghz;
      o.band_max_ghz = in.options.band_max_ghz;
      source = "the profile of aperture radius " + shortest_text(in.options.aperture_radius) + " " +
               std::string(unit_name(common.unit)) + ", slant radius " +
               shortest_text(in.options.slant_length) + " " + std::string(unit_name(common.unit)) +
               " (" + counted(static_cast<long long>(o.nominal.sections.size()), "section") + ")";
    }
    const GoalInputs goals = goals_.read();
    o.return_loss_goal_db = goals.return_loss_db;
    o.cross_polar_goal_db = goals.cross_polar_db;
    o.frequencies = goals.frequencies;
    o.seed = goals.seed;
    o.threads = goals.threads;
    o.modes = goals.modes;
    o.walls = walls_.read();
    read_sigmas(o);
    if (samples_option_->count() > 0) o.samples = read_count("--samples", samples_, 1, 100000000);

    // Yields either a study or the error that prevents one, so the combined options are checked
    // here before any sample is run.
    auto prepared = prepare_tolerance(o);
    if (const auto* error = std::get_if<DesignError>(&prepared)) {
      // read_sigmas copies --sigma into both fields, so an error may name a field whose own option
      // the user never typed. The message is then rebuilt around --sigma.
      DesignError e = *error;
      // One --sigma stands for both.
      if (sigma_option_->count() > 0 &&
          (e.field == DesignField::sigma_radius || e.field == DesignField::sigma_width)) {
        throw UsageError("--sigma " + e.value_text + " " + e.reason);
      }
      throw UsageError(design_message(e));
    }
    // This refers into prepared, which therefore has to stay alive and unassigned until the report
    // is written.
    const ToleranceStudy& study = std::get<ToleranceStudy>(prepared);
    Output out(common.output);  // before the samples: a name that cannot be written fails now

    // The samples in chunks, to show progress between them.
    ProgressLine line;
    const auto total = static_cast<std::size_t>(o.samples);
    // With a progress line, a chunk is four samples per thread but at least 16: 8 threads give 32,
    // 2 threads give 16. Without one there is nothing to show in between, and a single call takes
    // the whole study.
    const std::size_t chunk =
        line.active() ? std::max<std::size_t>(16, 4 * design_threads(o.threads)) : total;
    std::vector<SampleFigures> samples;
    samples.reserve(total);
    // Parts are appended in order, so samples[i] is sample i, the number the csv prints. The last
    // part is cut to what remains: 100 samples in chunks of 32 run as 32, 32, 32 and 4.
    for (std::size_t first = 0; first < total; first += chunk) {
      const std::vector<SampleFigures> part =
          tolerance_samples(study, first, std::min(chunk, total - first), o.threads);
      samples.insert(samples.end(), part.begin(), part.end());
      line.show(std::to_string(samples.size()) + " of " +
                    counted(static_cast<long long>(total), "sample"),
                samples.size() == total);
    }
    line.finish();
    // The summary needs the complete set at once, since percentiles and correlations cannot be put
    // together from the chunks' own.
    const ToleranceSummary summary = summarise_tolerance(study, samples);
    warnings.insert(warnings.end(), summary.warnings.begin(), summary.warnings.end());

    write_report(study, summary, samples, source, common, out, warnings);
    // Comes after the whole report is written, so an exception during the samples or the writing
    // leaves the output uncommitted.
    out.commit();
    return warnings;
  }

 private:
  // Zero or less means one thread per hardware thread. hardware_concurrency may return 0 when the
  // number is unknown, hence the floor of 1. The result just sizes the chunks; tolerance_samples
  // is given the option's own value.
  static std::size_t design_threads(int threads) {
    return threads > 0 ? static_cast<std::size_t>(threads)
                       : std::max(1u, std::thread::hardware_concurrency());
  }

  // Accepts --sigma alone, or one or both of the separate options. Zero is a valid sigma and holds
  // that dimension still.
  void read_sigmas(ToleranceOptions& o) const {
    const bool apart = sigma_radius_option_->count() > 0 || sigma_width_option_->count() > 0;
    if (sigma_option_->count() > 0) {
      // Refused even if the values agree. When both separate options were given, the message names
      // --sigma-radius.
      if (apart) {
        throw BadOption(
            std::string(sigma_radius_option_->count() > 0 ? "--sigma-radius" : "--sigma-width") +
            " cannot be used with --sigma (which sets both)");
      }
      o.sigma_radius = o.sigma_width = read_number("--sigma", sigma_, Domain::non_negative).value;
      return;
    }
    if (!apart) throw BadOption("--sigma is required (or --sigma-radius and --sigma-width)");
    // Each of the two is read only if given; the other field keeps its default.
    if (sigma_radius_option_->count() > 0) {
      o.sigma_radius = read_number("--sigma-radius", sigma_radius_, Domain::non_negative).value;
    }
    if (sigma_width_option_->count() > 0) {
      o.sigma_width = read_number("--sigma-width", sigma_width_, Domain::non_negative).value;
    }
  }

  // Builds the json members, the heading and the columns whatever the format, and hands them all
  // to one ReportWriter. The rows then follow: sections first, and in csv the samples below them.
  static void write_report(const ToleranceStudy& study, const ToleranceSummary& s,
                           const std::vector<SampleFigures>& samples, const std::string& source,
                           const Common& common, Output& out,
                           const std::vector<std::string>& warnings) {
    const ToleranceOptions& o = study.options;
    const std::string u(unit_name(common.unit));
    // An ordered_json keeps insertion order, so the sequence of assignments below is the sequence
    // of keys in the report.
    nlohmann::ordered_json members;
    members["units"] = u;
    members["horn"] = source;
    members["band_min_ghz"] = o.band_min_ghz;
    members["band_max_ghz"] = o.band_max_ghz;
    members["goals"] = {{"return_loss_db", o.return_loss_goal_db},
                        {"cross_polar_db", o.cross_polar_goal_db}};
    members["assumptions"] =
        "every radius and every non-zero length moved independently by sigma times a standard "
        "normal truncated at 3; mode matching with " +
        (o.walls.perfect() ? std::string("perfect walls") : walls_text(o.walls)) +
        "; the aperture taken as matched";
    // These two keys are absent for perfect walls, so a reader of the json has to treat them as
    // optional.
    if (!o.walls.perfect()) {
      members["walls"] = walls_json(o.walls);
      members["nominal_insertion_loss_db"] = double_json(s.nominal_insertion_loss_db);
    }
    members["sigma_radius_" + u] = o.sigma_radius;
    members["sigma_width_" + u] = o.sigma_width;
    members["samples"] = o.samples;
    members["seed"] = o.seed;
    members["modes"] = o.modes;
    members["frequencies_ghz"] = study.frequency_ghz;
    members["nominal_meets_goals"] = s.nominal_passes;
    members["yield"] = double_json(s.yield);
    members["yield_low"] = double_json(s.yield_low);
    members["yield_high"] = double_json(s.yield_high);
    members["passed"] = s.passed;
    members["unanalysed"] = s.unanalysed;
    members["truncation"] = {
        {"coarse_modes", s.coarse_modes},
        {"what",
         "each sample's worst figures' change from coarse_modes to modes in the same rule; a "
         "sample is undecided when a change within it could turn its verdict"},
        {"nominal_return_loss_error_db", double_json(s.nominal_return_loss_error_db)},
        {"nominal_cross_polar_error_db", double_json(s.nominal_cross_polar_error_db)},
        {"undecided", s.undecided},
        {"yield_low", double_json(s.yield_truncation_low)},
        {"yield_high", double_json(s.yield_truncation_high)}};
    members["worst_return_loss_db"] = spread_json(s.worst_return_loss_db);
    members["worst_cross_polar_db"] = spread_json(s.worst_cross_polar_db);
    members["correlations"] = s.correlations;
    members["correlation_threshold"] = double_json(s.correlation_threshold);
    members["correlation_level"] = kCorrelationLevel;
    // Four parallel arrays, one entry per sample in sample order: index i in each belongs to the
    // same sample, and to row i of the csv's samples.
    nlohmann::ordered_json rl = nlohmann::ordered_json::array(),
                           xp = nlohmann::ordered_json::array(),
                           rl_error = nlohmann::ordered_json::array(),
                           xp_error = nlohmann::ordered_json::array();
    for (const SampleFigures& f : samples) {
      rl.push_back(double_json(f.worst_return_loss_db));
      xp.push_back(double_json(f.worst_cross_polar_db));
      rl_error.push_back(double_json(f.return_loss_error_db));
      xp_error.push_back(double_json(f.cross_polar_error_db));
    }
    members["per_sample"] = {{"worst_return_loss_db", rl},
                             {"worst_cross_polar_db", xp},
                             {"return_loss_error_db", rl_error},
                             {"cross_polar_error_db", xp_error}};

    std::vector<std::string> heading;
    heading.push_back("Machining tolerance of a corrugated horn: " + source + ", band " +
                      shortest_text(o.band_min_ghz) + " to " + shortest_text(o.band_max_ghz) +
                      " GHz");
    heading.push_back(
        "every radius moved by σ " + shortest_text(o.sigma_radius) + " " + u +
        ", every length by σ " + shortest_text(o.sigma_width) + " " + u +
        " (normal, truncated at 3σ); " + counted(o.samples, "sample") + " from seed " +
        std::to_string(o.seed) + ", " +
        counted(static_cast<long long>(study.frequency_ghz.size()), "frequency", "frequencies") +
        " at N = " + std::to_string(o.modes));
    heading.push_back("goals: return loss at least " + shortest_text(o.return_loss_goal_db) +
                      " dB, peak cross-polar (Ludwig 3) at most " +
                      shortest_text(o.cross_polar_goal_db) + " dB; the nominal horn " +
                      (s.nominal_passes ? "meets them" : "does not meet them"));
    if (!o.walls.perfect()) {
      heading.push_back(walls_text(o.walls) +
                        ": the nominal horn's insertion loss, ohmic, from "
                        "the power balance, at most " +
                        fixed_text(s.nominal_insertion_loss_db, 4) +
                        " dB over the sampled frequencies");
    }
    // A Wilson interval keeps some width even when all samples pass or none does: 100 of 100 gives
    // about 0.963 to 1.
    heading.push_back("yield " + fixed_text(s.yield, 3) + " (" + std::to_string(s.passed) + " of " +
                      std::to_string(s.samples) + "), 95 % interval " + fixed_text(s.yield_low, 3) +
                      " to " + fixed_text(s.yield_high, 3) + " (Wilson)");
    // True when the range the truncation error allows lies inside the statistical interval. A
    // range of 0.90 to 0.93 within 0.85 to 0.95 adds no doubt beyond that of sampling; 0.80 to
    // 0.93 does.
    const bool stands =
        s.yield_truncation_low >= s.yield_low && s.yield_truncation_high <= s.yield_high;
    std::string truncation =
        "truncation error, the change from N = " + std::to_string(s.coarse_modes) + " to " +
        std::to_string(o.modes) + ": the nominal horn's worst return loss " +
        fixed_text(s.nominal_return_loss_error_db, 2) + " dB, worst cross-polar " +
        fixed_text(s.nominal_cross_polar_error_db, 2) + " dB; ";
    // With no undecided sample, no verdict can turn, so the range is not written out at all.
    if (s.undecided == 0) {
      truncation += "no sample lies within its error of the goals: the yield stands";
    } else {
      truncation +=
          std::to_string(s.undecided) + (s.undecided == 1 ? " sample lies" : " samples lie") +
          " within their error of the goals: the yield could be " +
          fixed_text(s.yield_truncation_low, 3) + " to " + fixed_text(s.yield_truncation_high, 3) +
          (stands ? ", within its 95 % interval: it stands" : " on that account");
    }
    heading.push_back(truncation);
    heading.push_back(spread_text("worst return loss", s.worst_return_loss_db));
    heading.push_back(spread_text("worst cross-polar", s.worst_cross_polar_db));
    heading.push_back(sensitivity_line(s, 5));

    std::vector<Column> columns = sensitivity_columns(common.unit);
    const bool csv = common.format == Format::csv;
    // Only csv gets the sample columns, 12 in all; the other formats keep the 8 of the sections.
    if (csv) {
      for (Column& column : sample_columns()) columns.push_back(std::move(column));
    }
    ReportWriter writer(common.format, out, columns, heading, members);
    // The sections' 8 columns (the last the words of above_chance), then the samples'.
    std::array<std::optional<double>, 8 + kSampleColumns> values{};
    // A view of values, not a copy: each assignment to the array below changes what the next row
    // call sees. Its length is 8 or 12 with the columns, so the array must be at least as long as
    // the longest column list.
    const std::span<const std::optional<double>> row_values(values.data(), columns.size());
    for (const SectionSensitivity& row : s.sensitivity) {
      // Eight initialisers for twelve cells: the remaining four become empty, which leaves the
      // sample columns blank in a section's row. The eighth is empty too, because its words are
      // passed separately.
      values = {row.section,
                row.radius,
                row.length,
                row.radius_return_loss,
                row.radius_cross_polar,
                row.length_return_loss,
                row.length_cross_polar,
                std::nullopt};
      // Kept in a named string because word holds just a view of it, which must stay valid through
      // the call to row.
      const std::string words = above_chance_words(row, s.correlation_threshold);
      const std::array<std::string_view, 1> word = {words};
      writer.row(row_values, word);
    }
    if (csv) {
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const SampleFigures& f = samples[i];
        // Clears all the cells first; otherwise the last section's radius, length and correlations
        // would be repeated in the sample rows.
        values = {};
        // Samples are numbered from 0, and their cells start at 8, right after the sections'
        // columns.
        values[8] = static_cast<double>(i);
        values[9] = f.worst_return_loss_db;
        values[10] = f.worst_cross_polar_db;
        // Judged against the same options that hold the goals of the study, and written as 1 or 0.
        values[11] = meets_goals(o, f) ? 1.0 : 0.0;
        writer.row(row_values);
      }
    }
    writer.finish(warnings);
  }

  // Option values as typed. They stay empty unless given, so run asks the option's count, not the
  // text, whether to read them.
  std::string sections_path_, sigma_, sigma_radius_, sigma_width_, samples_;
  // Not owned here: the CLI::App that made the options keeps them. They are null until add_options
  // has run.
  CLI::Option *sections_option_ = nullptr, *sigma_option_ = nullptr,
              *sigma_radius_option_ = nullptr, *sigma_width_option_ = nullptr,
              *samples_option_ = nullptr;
  ProfileOptionReader reader_;
  GoalOptionReader goals_;
  WallsOptionReader walls_;
};

}  // namespace

// The class is in an unnamed namespace, so other source files can obtain the command only through
// this function, as a Command.
std::unique_ptr<Command> make_tolerance_command() {
  return std::make_unique<ToleranceCommand>();
}

}  // namespace welkap::cli
