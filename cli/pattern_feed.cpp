// pattern and feed: the double-precision physics of the aperture field, a cut
// of the radiation pattern with its summary figures, and the figures of a horn
// as a feed (Gaussian beam, phase centre, reflector illumination), for a horn
// given or sized from the edge taper.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/subcommands.h"
#include "horn/feed.h"
#include "horn/figures.h"
#include "horn/pattern.h"
#include "profile/profile.h"

namespace welkap::cli {

namespace {

// The pattern's cost grows with k·a (the quadrature order and the angular scan
// both follow it): beyond this a horn some 160 wavelengths in radius, the run
// would take minutes. Checked as a bad --aperture.

// Angles per call of Pattern::cut: bounded memory for long cuts.
constexpr std::size_t kCutChunk = 1 << 16;

// Warnings in the order first seen, each once.
class Warnings {
 public:
  // Equality of the whole text decides what counts as a repeat, so a caution that recurs at many
  // frequencies of a sweep is kept once, at the place where it first came up.
  void add(std::string text) {
    if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) {
      texts_.push_back(std::move(text));
    }
  }
  void add(Caution caution) { add(std::string(caution_text(caution))); }
  // Walks the cautions by number, so several raised together are listed in the order of their
  // enumerators.
  void add(Cautions cautions) {
    for (int c = 0; c < kCautionCount; ++c) {
      if (cautions.has(static_cast<Caution>(c))) add(static_cast<Caution>(c));
    }
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
};

// A horn the pattern can be computed for at frequencies from lowest to highest
// (both positive): a finite wavelength, k·a and S within the limits (both grow
// with the frequency). Checked as bad options.
void check_pattern_horn(const Number& aperture, const Number& slant, double lowest_ghz,
                        double highest_ghz, const std::string& frequency_text, Unit unit) {
  const std::string u(unit_name(unit));
  // The wavelength is longest at the lowest frequency, so if it is finite there it is finite over
  // the whole sweep.
  if (!std::isfinite(wavelength_in(unit, lowest_ghz))) {
    throw UsageError("--frequency is too low for a finite wavelength, got \"" + frequency_text +
                     "\"");
  }
  // k·a and S both rise as the wavelength shrinks, so testing them at the highest frequency covers
  // the others.
  const double wavelength = wavelength_in(unit, highest_ghz);
  // Radius and wavelength are in the same unit, so it cancels: a radius of 30 at a wavelength of
  // 10 gives k·a = 2π·3, about 18.85.
  const double ka = 2.0 * std::numbers::pi * aperture.value / wavelength;
  // Written as a negated "at most" so that a NaN is refused too; a plain "greater than" would let
  // it through.
  if (!(ka <= kLargestKa)) {
    // The limit on k·a solved for the radius, so that the message can give the largest aperture in
    // the user's own unit at the frequency that sets it.
    const double largest = kLargestKa / (2.0 * std::numbers::pi) * wavelength;
    throw UsageError("--aperture must be at most " +
                     fixed_text(kLargestKa / (2.0 * std::numbers::pi), 1) + " wavelengths (" +
                     fixed_text(largest, 3) + " " + u + " at " + shortest_text(highest_ghz) +
                     " GHz) for the pattern, got \"" + aperture.text + "\"");
  }
  // With a radius of 30, a slant radius of 150 and a wavelength of 10, S is 900 / (2·10·150) =
  // 0.3. A longer slant radius lowers it, which is why --slant is the option named in the message.
  const double s = aperture.value * aperture.value / (2.0 * wavelength * slant.value);
  if (!(s <= kLargestS)) {
    throw UsageError("--slant must give a phase deviation S = a²/(2λR) of at most " +
                     shortest_text(kLargestS) + " (S is " + shortest_text(s) + " at " +
                     shortest_text(highest_ghz) + " GHz), got \"" + slant.text + "\"");
  }
}

std::string length_head(std::string_view what, const std::string& u) {
  return std::string(what) + " (" + u + ")";
}

// The columns of the feed figures; with the reflector's when f/D is given.
std::vector<Column> feed_columns(const std::string& u, bool reflector) {
  // The order here is a contract with feed_values, which supplies bare values by position: a
  // column added, dropped or moved here needs the same change there. The unit is part of the keys
  // of the length columns, so these differ from one unit to another.
  std::vector<Column> columns = {
      {"frequency_ghz", "frequency (GHz)", Digits::shortest, -1},
      {"s", "S", Digits::shortest, 4},
      {"gain_dbi", "gain (dBi)", Digits::shortest, 2},
      {"waist_radius_" + u, length_head("waist radius", u), Digits::shortest, 3},
      {"waist_offset_" + u, length_head("waist offset", u), Digits::shortest, 3},
      {"gaussian_coupling", "Gaussian coupling", Digits::shortest, 4},
      {"phase_centre_3db_" + u, length_head("phase centre 3 dB", u), Digits::shortest, 3},
      {"phase_centre_10db_" + u, length_head("phase centre 10 dB", u), Digits::shortest, 3},
  };
  // These five come last and in the order in which feed_values appends the reflector figures,
  // making 13 columns instead of 8.
  if (reflector) {
    const std::array<Column, 5> more = {{
        {"subtended_half_angle_deg", "half angle (deg)", Digits::shortest, 2},
        {"edge_taper_db", "edge taper (dB)", Digits::shortest, 2},
        {"spillover_efficiency", "spillover eff.", Digits::shortest, 4},
        {"taper_efficiency", "taper eff.", Digits::shortest, 4},
        {"illumination_efficiency", "illumination eff.", Digits::shortest, 4},
    }};
    columns.insert(columns.end(), more.begin(), more.end());
  }
  return columns;
}

// One row of feed figures after the given leading values.
std::vector<std::optional<double>> feed_values(std::vector<std::optional<double>> values,
                                               const FeedFigures& f, bool reflector) {
  // The caller's leading values have to fill the columns up to and including the frequency. A feed
  // run passes one, for 1 + 7 = 8 values, or 13 with a reflector; a sizing run passes three, for 3
  // + 7 + 5 = 15. A phase centre that was not found stays an empty value and keeps its place in
  // the row.
  values.insert(values.end(), {f.s, f.gain_dbi, f.waist_radius, f.waist_offset, f.gaussian_coupling,
                               f.phase_centre_3db, f.phase_centre_10db});
  if (reflector) {
    // Dereferenced without a test: reflector may be true only for figures computed with an f/D.
    const ReflectorFigures& r = *f.reflector;
    values.insert(values.end(),
                  {r.subtended_half_angle_deg, r.edge_taper_db, r.spillover_efficiency,
                   r.taper_efficiency, r.illumination_efficiency});
  }
  return values;
}

void check_feed(const FeedFigures& f, double aperture_radius, double slant_radius,
                double wavelength, Warnings& warnings) {
  // Runs once for each row with figures. An empty phase centre in that row is explained by a
  // warning, and Warnings drops the repeats over a sweep.
  warnings.add(horn_cautions(f.s, aperture_radius, slant_radius, wavelength));
  if (!f.phase_centre_3db) warnings.add(phase_centre_not_reached(3.0));
  if (!f.phase_centre_10db) warnings.add(phase_centre_not_reached(10.0));
}

}  // namespace

// Computes the summary figures first, because the heading and the members go to the writer before
// any row, then streams the cut in chunks. An exception on the way leaves the target file
// untouched, since only the commit at the end replaces it and the destructor of out removes the
// temporary file.
std::vector<std::string> run_pattern(const PatternInputs& in) {
  const std::string u(unit_name(in.common.unit));
  const double a = in.aperture_radius.value;
  const double frequency = in.frequency_ghz.value;
  const double wavelength = wavelength_in(in.common.unit, frequency);
  // One frequency is both the lowest and the highest. The check comes before the output is opened
  // and the pattern is built, so a horn that is too large costs neither a temporary file nor a
  // long computation.
  check_pattern_horn(in.aperture_radius, in.slant_radius, frequency, frequency,
                     in.frequency_ghz.text, in.common.unit);
  Output out(in.common.output);  // a name that cannot be written fails before the work
  const Pattern pattern(a, in.slant_radius.value, wavelength);

  Warnings warnings;
  warnings.add(horn_cautions(pattern.s(), a, in.slant_radius.value, wavelength));
  // Starts as an empty object rather than null, so the member is an object whatever the number of
  // levels.
  nlohmann::ordered_json beamwidths = nlohmann::ordered_json::object();
  std::string beamwidth_line = "beamwidth:";
  for (std::size_t i = 0; i < in.levels_db.size(); ++i) {
    const double level = in.levels_db[i];
    // A level the pattern does not reach has no width. It still keeps its entry under the level's
    // name, reads "none" in the heading and adds a warning, so no requested level drops out
    // silently.
    const std::optional<double> width = pattern.beamwidth_deg(level);
    beamwidths[level_text(level)] = double_json(width);
    if (!width) warnings.add(beamwidth_not_reached(level));
    beamwidth_line += (i > 0 ? ", " : " ") + (width ? fixed_text(*width, 2) + " deg" : "none") +
                      " at " + level_text(level) + " dB";
  }
  const std::optional<Sidelobe> sidelobe = pattern.first_sidelobe();
  // Stays null when there is no sidelobe; the first assignment by key below turns the null into an
  // object.
  nlohmann::ordered_json sidelobe_json = nullptr;
  if (sidelobe) {
    sidelobe_json["level_db"] = sidelobe->level_db;
    sidelobe_json["theta_deg"] = sidelobe->theta_deg;
  }

  // The ordered json type keeps the members in the order they are set here.
  nlohmann::ordered_json members;
  members["units"] = u;
  members["aperture_radius_" + u] = a;
  members["slant_radius_" + u] = in.slant_radius.value;
  members["frequency_ghz"] = frequency;
  members["s"] = pattern.s();
  members["gain_dbi"] = double_json(pattern.gain_dbi());
  members["beamwidth_deg"] = beamwidths;
  members["first_sidelobe"] = sidelobe_json;
  const std::vector<std::string> heading = {
      "Pattern of a conical corrugated horn: aperture radius " + shortest_text(a) + " " + u +
          ", slant radius " + shortest_text(in.slant_radius.value) + " " + u + ", frequency " +
          shortest_text(frequency) + " GHz",
      "S " + fixed_text(pattern.s(), 4) + ", gain " + fixed_text(pattern.gain_dbi(), 2) + " dBi",
      beamwidth_line,
      "first sidelobe: " + (sidelobe ? fixed_text(sidelobe->level_db, 2) + " dB at " +
                                           fixed_text(sidelobe->theta_deg, 2) + " deg"
                                     : std::string("none within 90 deg")),
  };
  std::vector<Column> columns = {
      {"theta_deg", "theta (deg)", Digits::shortest, -1},
      {"power_db", "power (dB)", Digits::shortest, 2},
      {"phase_deg", "phase (deg)", Digits::shortest, 2},
  };

  // The writer works through out, which must therefore outlive it. What it writes is held there or
  // in a temporary file until the commit.
  ReportWriter writer(in.common.format, out, std::move(columns), heading, members);
  // The phase is unwrapped from the smallest angle up, whichever way the range
  // runs: a descending range gets the same values, written in its order.
  const Range& theta = in.theta_deg;
  // A single angle has no direction and is treated as ascending.
  const bool descending = theta.size() > 1 && theta.last() < theta.first();
  // Filled for a descending range only. Its rows cannot be written until the smallest angles have
  // been computed and the largest reached, so the whole cut is held in memory, while an ascending
  // one needs a chunk at a time.
  std::vector<CutPoint> reversed;
  std::vector<double> angles;
  bool has_last_phase = false;
  double last_phase = 0.0;
  // A range of 100000 angles takes two passes, 0 to 65535 and 65536 to 99999; the default of 0 to
  // 90 in steps of 0.5 has 181 angles and takes one.
  for (std::size_t begin = 0; begin < theta.size(); begin += kCutChunk) {
    const std::size_t end = std::min(theta.size(), begin + kCutChunk);
    angles.clear();
    for (std::size_t i = begin; i < end; ++i) {
      // A descending range is read from its far end: for 90:0:0.5 the first index is 181 - 1 - 0 =
      // 180, the angle 0. The angles given to the pattern thus rise within a chunk and from one
      // chunk to the next.
      angles.push_back(theta[descending ? theta.size() - 1 - i : i]);
    }
    std::vector<CutPoint> points = pattern.cut(angles);
    // Carry the unwrapping across chunks: the first phase of a chunk within a
    // half turn of the last phase of the one before.
    if (has_last_phase && !points.empty()) {
      // If the last phase was 350 and this chunk starts at -8, the difference of 358 rounds to one
      // turn, and adding 360 makes the start 352. The whole chunk moves by the same whole turns,
      // so the steps inside it do not change.
      const double turns = std::round((last_phase - points.front().phase_deg) / 360.0);
      for (CutPoint& p : points) p.phase_deg += 360.0 * turns;
    }
    if (!points.empty()) {
      // Taken before the loop below replaces phases by NaN. A NaN carried over would make the turn
      // count NaN and spoil every later chunk.
      last_phase = points.back().phase_deg;
      has_last_phase = true;
    }
    for (CutPoint& p : points) {
      if (!std::isfinite(p.power_db)) {
        // An exact zero of the field (at 180 deg the obliquity factor): no phase either.
        p.phase_deg = NAN;
        warnings.add(
            "no power or phase where the field is zero (at 180 deg the obliquity factor is 0)");
      }
      if (descending) {
        reversed.push_back(p);
      } else {
        const std::array<std::optional<double>, 3> values = {p.theta_deg, p.power_db, p.phase_deg};
        writer.row(values);
      }
    }
  }
  // The points were gathered from the smallest angle up, so walking them backwards restores the
  // order that was typed.
  for (auto p = reversed.rbegin(); p != reversed.rend(); ++p) {
    const std::array<std::optional<double>, 3> values = {p->theta_deg, p->power_db, p->phase_deg};
    writer.row(values);
  }
  // Finished after the last row, because the cut itself can still add a warning. The commit must
  // follow: without it a file is never renamed into place and text held for standard output is not
  // written.
  writer.finish(warnings.texts());
  out.commit();
  return warnings.texts();
}

// Writes one row for each frequency, in the order given. The limits are checked for the whole
// sweep before the output is opened, so a sweep cannot fail on them halfway through.
std::vector<std::string> run_feed(const FeedInputs& in) {
  const std::string u(unit_name(in.common.unit));
  const Range& frequencies = in.frequency_ghz;
  // The frequencies run one way: the lowest one above 0 is an end, or the
  // neighbour of an end at 0.
  const std::size_t n = frequencies.size();
  // The range is monotonic, so its highest value is one of the two ends, whichever way it runs.
  const double highest = std::max(frequencies.first(), frequencies.last());
  double lowest = highest;
  // For 0:40:10 the candidates are 0, 40, 10 and 30, and the smallest above 0 is 10; 40:0:10 gives
  // the same four. The indexes fall back to 0 when there is a single frequency and no neighbour to
  // look at.
  for (const double f : {frequencies.first(), frequencies.last(), frequencies[n > 1 ? 1 : 0],
                         frequencies[n > 1 ? n - 2 : 0]}) {
    if (f > 0.0) lowest = std::min(lowest, f);
  }
  // When 0 is the only frequency there is no wavelength to check, and each row takes the zero
  // branch below.
  if (highest > 0.0) {
    check_pattern_horn(in.aperture_radius, in.slant_radius, lowest, highest, in.frequency_text,
                       in.common.unit);
  }
  // This flag and f_over_d are set together. The flag picks the columns and the values to append,
  // and f_over_d goes to feed_figures for the reflector figures that feed_values then reads;
  // letting them disagree would break the rows.
  const bool reflector = in.f_over_d.has_value();
  const std::optional<double> f_over_d =
      reflector ? std::optional<double>(in.f_over_d->value) : std::nullopt;

  nlohmann::ordered_json members;
  members["units"] = u;
  members["aperture_radius_" + u] = in.aperture_radius.value;
  members["slant_radius_" + u] = in.slant_radius.value;
  if (reflector) members["f_over_d"] = *f_over_d;
  std::string heading = "Conical corrugated horn as a feed: aperture radius " +
                        shortest_text(in.aperture_radius.value) + " " + u + ", slant radius " +
                        shortest_text(in.slant_radius.value) + " " + u;
  if (reflector) heading += ", reflector f/D " + shortest_text(*f_over_d);

  Output out(in.common.output);
  ReportWriter writer(in.common.format, out, feed_columns(u, reflector), {heading}, members,
                      frequencies.size() == 1);
  Warnings warnings;
  // The row of a zero frequency must be as wide as the others: 8 values, or 13 with a reflector.
  const std::size_t width = feed_columns(u, reflector).size();
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    const double frequency = frequencies[i];
    // A frequency of 0 has no finite wavelength, so nothing is computed. The row is still written,
    // with the frequency alone and the other values empty, to keep one row for each frequency
    // asked for.
    if (frequency == 0.0) {
      warnings.add(Caution::zero_frequency);
      std::vector<std::optional<double>> values(width);
      values[0] = frequency;
      writer.row(values);
      continue;
    }
    const double wavelength = wavelength_in(in.common.unit, frequency);
    const FeedFigures figures =
        feed_figures(in.aperture_radius.value, in.slant_radius.value, wavelength, f_over_d);
    check_feed(figures, in.aperture_radius.value, in.slant_radius.value, wavelength, warnings);
    // The frequency is the one leading value here, matching the first of the feed columns.
    writer.row(feed_values({frequency}, figures, reflector));
  }
  writer.finish(warnings.texts());
  out.commit();
  return warnings.texts();
}

// Finds the horn first, then treats it much like a given one: limits, figures, one row. Each way
// the sizing can fail is reported against an option the user typed, since the radii come out of
// the computation.
std::vector<std::string> run_sizing(const SizingInputs& in) {
  const std::string u(unit_name(in.common.unit));
  const double frequency = in.frequency_ghz.value;
  const double wavelength = wavelength_in(in.common.unit, frequency);
  // There is no aperture yet to pass to check_pattern_horn, so the wavelength and S are tested on
  // their own here. The limits that depend on the radii wait until the horn is sized.
  if (!std::isfinite(wavelength)) {
    throw UsageError("--frequency is too low for a finite wavelength, got \"" +
                     in.frequency_ghz.text + "\"");
  }
  if (!(in.s.value <= kLargestS)) {
    throw UsageError("--s must be at most " + shortest_text(kLargestS) + ", got \"" + in.s.text +
                     "\"");
  }
  Output out(in.common.output);  // a name that cannot be written fails before the sizing
  const std::optional<FeedSize> size =
      size_horn_for_edge_taper(in.edge_taper_db.value, in.f_over_d.value, wavelength, in.s.value);
  if (!size) {
    // Edge tapers are negative, and even a feed that radiates evenly leaves the rim weaker than
    // the centre through the longer path. If that limit were -2 dB, asking for -1 dB would give
    // the first message, while a -60 dB that no size reaches would give the second.
    const double rim_db = weakest_edge_taper_db(in.f_over_d.value);
    const std::string reason = in.edge_taper_db.value > rim_db
                                   ? "must be below " + fixed_text(rim_db, 2) + " dB at f/D " +
                                         shortest_text(in.f_over_d.value) +
                                         " (the spreading to the rim alone)"
                                   : "lies beyond the first null of the pattern at S " +
                                         shortest_text(in.s.value) + ": no horn reaches it";
    throw UsageError("--edge-taper " + reason + ", got \"" + in.edge_taper_db.text + "\"");
  }
  // The limits of a horn given, before the figures.
  if (const std::optional<SizingFault> fault = sized_horn_fault(*size, frequency, in.common.unit)) {
    // The fault says which input to blame. This choice and the one of the option name below have
    // to list the inputs in step, or the message would quote one option's text under the name of
    // another.
    const Number& input = fault->input == SizingInput::frequency  ? in.frequency_ghz
                          : fault->input == SizingInput::f_over_d ? in.f_over_d
                                                                  : in.s;
    const std::string_view option = fault->input == SizingInput::frequency  ? "--frequency"
                                    : fault->input == SizingInput::f_over_d ? "--f-over-d"
                                                                            : "--s";
    throw UsageError(std::string(option) + " " + fault->reason + ", got \"" + input.text + "\"");
  }
  // A horn that is no cone has no figures.
  const bool cone = !(size->slant_radius < size->aperture_radius);
  // The slant radius runs from apex to rim and cannot be shorter than the aperture radius in a
  // cone. The sizing can still ask for that: by S = a²/(2λR), a radius of 10 at a wavelength of 10
  // and S 0.6 needs R = 100/12, about 8.33. Such a horn gets no figures, but its dimensions are
  // reported below.
  const std::optional<FeedFigures> figures =
      cone ? std::optional(feed_figures(size->aperture_radius, size->slant_radius, wavelength,
                                        in.f_over_d.value))
           : std::nullopt;

  nlohmann::ordered_json members;
  members["units"] = u;
  members["edge_taper_db"] = in.edge_taper_db.value;
  members["f_over_d"] = in.f_over_d.value;
  members["frequency_ghz"] = frequency;
  members["s"] = in.s.value;
  const std::string heading = "Conical corrugated horn sized for an edge taper of " +
                              shortest_text(in.edge_taper_db.value) + " dB on a reflector of f/D " +
                              shortest_text(in.f_over_d.value) + ", frequency " +
                              shortest_text(frequency) + " GHz, S " + shortest_text(in.s.value);
  // The sized radii go in front of the feed columns, which is why the rows below start with them
  // and the frequency comes third.
  std::vector<Column> columns = {
      {"aperture_radius_" + u, length_head("aperture radius", u), Digits::shortest, 3},
      {"slant_radius_" + u, length_head("slant radius", u), Digits::shortest, 3},
  };
  // Always with the reflector's columns, since a sizing has an f/D by definition: 2 + 13 = 15
  // columns.
  const std::vector<Column> feed = feed_columns(u, true);
  columns.insert(columns.end(), feed.begin(), feed.end());

  ReportWriter writer(in.common.format, out, std::move(columns), {heading}, members, true);
  Warnings warnings;
  if (figures) {
    check_feed(*figures, size->aperture_radius, size->slant_radius, wavelength, warnings);
    writer.row(feed_values({size->aperture_radius, size->slant_radius, frequency}, *figures, true));
  } else {
    // Without figures there is no computed S, so the cautions are worked out from the S that was
    // typed.
    warnings.add(horn_cautions(in.s.value, size->aperture_radius, size->slant_radius, wavelength));
    // Fills the first four of the 15 columns, the radii, the frequency and S, and leaves the rest
    // empty. The indexes rely on frequency and S being the first two of the feed columns.
    std::vector<std::optional<double>> values(feed.size() + 2);
    values[0] = size->aperture_radius;
    values[1] = size->slant_radius;
    values[2] = frequency;
    values[3] = in.s.value;
    writer.row(values);
  }
  // Checked for a horn with or without figures, and after the other cautions, so this warning
  // comes last.
  if (auto open = open_waveguide_when_profiled(size->aperture_radius, size->slant_radius, frequency,
                                               in.common.unit)) {
    warnings.add(*std::move(open));
  }
  writer.finish(warnings.texts());
  out.commit();
  return warnings.texts();
}

namespace {

// The parser writes into the text members and run turns them into numbers later, because lengths
// can only be checked once the common unit is known. The object must therefore stay in place from
// add_options until run has returned.
class PatternCommand : public Command {
 public:
  void add_options(CLI::App& sub) override {
    horn_.add_options(sub);
    frequency_ = add(sub, "--frequency", frequency_text_, "GHZ", "Frequency in GHz (required)");
    add(sub, "--theta", theta_text_, "RANGE",
        "Angles off boresight in degrees, 0 to 180: a value or START:STOP:STEP "
        "(default 0:90:0.5)");
    // The vector collects one text for each time the option is given. Extra arguments are turned
    // off so that one --level takes a single value and does not swallow the words after it.
    sub.add_option("--level", level_texts_,
                   "Beamwidth level in dB below boresight; repeat for more (default 3 and 10)")
        ->type_name("DB")
        ->allow_extra_args(false);
  }

  std::vector<std::string> run(const Common& common) override {
    // Presence is tested before any text is read; otherwise a missing option would be reported as
    // a bad empty value instead of as required.
    horn_.require_both();
    require(frequency_);
    // The braces evaluate their entries from left to right, so with several bad options the first
    // one in this order is the one reported.
    PatternInputs in{
        horn_.aperture_radius(common.unit),
        horn_.slant_radius(common.unit),
        read_one_frequency(frequency_text_,
                           "a pattern is at one frequency; gain and feed take a sweep"),
        read_range("--theta", theta_text_, Domain::angle, Domain::angle),
        {},
        common};
    for (const std::string& level : level_texts_) {
      const double value = read_number("--level", level, Domain::positive).value;
      // Compares the numbers, not the texts, so 3 and 3.0 count as one level. The order in which
      // the levels were first given is kept.
      if (std::find(in.levels_db.begin(), in.levels_db.end(), value) == in.levels_db.end()) {
        in.levels_db.push_back(value);
      }
    }
    // The defaults stand in only when no level was given; a single --level 20 replaces both.
    if (in.levels_db.empty()) in.levels_db = {3.0, 10.0};
    return run_pattern(in);
  }

 private:
  HornTyped horn_;
  // The default range is a text like any typed one: the parser leaves it alone when --theta is
  // absent, and it goes through the same reader.
  std::string frequency_text_, theta_text_ = "0:90:0.5";
  std::vector<std::string> level_texts_;
  CLI::Option* frequency_ = nullptr;
};

// The horn given, or sized from the edge taper.
class FeedCommand : public Command {
 public:
  void add_options(CLI::App& sub) override {
    // Which options are required depends on --edge-taper, so the parser is not told of any; the
    // help says it in words and run enforces it.
    const std::string needed = " (required without --edge-taper)";
    horn_.add_options(sub, needed);
    frequency_ = add(sub, "--frequency", frequency_text_, "RANGE",
                     "Frequency in GHz: a value or START:STOP:STEP, one value with "
                     "--edge-taper (required)");
    f_over_d_ = add(sub, "--f-over-d", f_over_d_text_, "X",
                    "Focal ratio of the reflector fed (adds its figures)");
    edge_taper_ = add(sub, "--edge-taper", edge_taper_text_, "DB",
                      "Size the horn for this edge taper at the rim (negative; needs "
                      "--f-over-d, --s)");
    s_ = add(sub, "--s", s_text_, "S",
             "With --edge-taper: the phase deviation S of the horn (more than 0)");
  }

  std::vector<std::string> run(const Common& common) override {
    // Whether --edge-taper was given, not its value, chooses between sizing a horn and using the
    // given one. A malformed taper is thus still reported as a bad taper.
    if (edge_taper_->count() > 0) {
      // The sizing would ignore these two, so they are refused rather than silently dropped.
      for (const CLI::Option* given : {horn_.aperture, horn_.slant}) {
        if (given->count() > 0) {
          throw BadOption(given->get_name() +
                          " cannot be used with --edge-taper (the horn is sized)");
        }
      }
      require(f_over_d_);
      require(frequency_);
      require(s_);
      // A sweep is refused here because each frequency would call for a horn of another size; the
      // message points to the other mode, which does take one.
      SizingInputs in{read_number("--edge-taper", edge_taper_text_, Domain::negative),
                      read_number("--f-over-d", f_over_d_text_, Domain::positive),
                      read_one_frequency(frequency_text_,
                                         "a horn is sized at one frequency; feed the sized horn "
                                         "with --aperture and --slant for a sweep"),
                      read_number("--s", s_text_, Domain::positive), common};
      return run_sizing(in);
    }
    // Without a sizing --s would have no effect, so giving it is an error and not ignored.
    if (s_->count() > 0) throw BadOption("--s needs --edge-taper (to size a horn)");
    horn_.require_both();
    require(frequency_);
    // A single frequency must be above 0, but a sweep may touch 0, which run_feed answers with an
    // empty row. The typed text goes along because the limit checks quote it in their messages.
    FeedInputs in{
        horn_.aperture_radius(common.unit),
        horn_.slant_radius(common.unit),
        read_range("--frequency", frequency_text_, Domain::positive, Domain::non_negative),
        frequency_text_,
        std::nullopt,
        common};
    // Optional in this mode: when it is left out, in.f_over_d stays empty and the report has no
    // reflector columns.
    if (f_over_d_->count() > 0) {
      in.f_over_d = read_number("--f-over-d", f_over_d_text_, Domain::positive);
    }
    return run_feed(in);
  }

 private:
  HornTyped horn_;
  std::string frequency_text_, f_over_d_text_, edge_taper_text_, s_text_;
  // Null until add_options has run; run dereferences them to ask what was given, so the two must
  // be called in that order.
  CLI::Option *frequency_ = nullptr, *f_over_d_ = nullptr, *edge_taper_ = nullptr, *s_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_pattern_command() {
  return std::make_unique<PatternCommand>();
}
std::unique_ptr<Command> make_feed_command() {
  return std::make_unique<FeedCommand>();
}

}  // namespace welkap::cli
