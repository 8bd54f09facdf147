// design and gain: the dialogue's design and analysis tables, row by row through
// the model's single-precision routines, with rows it cannot compute left empty.
#include <array>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/subcommands.h"
#include "horn/figures.h"

namespace welkap::cli {

namespace {

// Every caution of the run, once each, in the model's order.
std::vector<std::string> caution_texts(Cautions seen) {
  // The loop runs over the enumeration's values rather than the rows, so a caution met at fifty
  // frequencies gives one text. It relies on the Caution values running from 0 to kCautionCount -
  // 1 without a gap.
  std::vector<std::string> texts;
  for (int i = 0; i < kCautionCount; ++i) {
    const auto caution = static_cast<Caution>(i);
    if (seen.has(caution)) texts.emplace_back(caution_text(caution));
  }
  return texts;
}

std::optional<double> figure(std::optional<float> value) {
  if (!value) return std::nullopt;
  return *value;
}

// Holds the typed texts between add_options, which binds them, and run, which turns them into
// DesignInputs. The option pointers are null until add_options has run, so it must come first.
class DesignCommand : public Command {
 public:
  void add_options(CLI::App& sub) override {
    frequency_ = add(sub, "--frequency", frequency_text_, "GHZ", "Frequency in GHz (required)");
    gain_ = add(sub, "--gain", gain_text_, "DB", "Required gain in dB (required)");
    s_ = add(sub, "--s", s_text_, "RANGE",
             "Phase deviation S, 0 or more (the model is made for 0 to 1): a value or "
             "START:STOP:STEP (required)");
  }

  // Presence is checked for all three options before any text is parsed. The braced initialisers
  // are evaluated left to right, so of several bad values the frequency is met first, then the
  // gain, then S.
  std::vector<std::string> run(const Common& common) override {
    require(frequency_);
    require(gain_);
    require(s_);
    DesignInputs in{read_number("--frequency", frequency_text_, Domain::positive),
                    read_number("--gain", gain_text_, Domain::finite),
                    read_range("--s", s_text_, Domain::non_negative, Domain::non_negative), common};
    // run_design narrows these values to float, so being valid as a double is not enough: a
    // positive 1e-50 would become 0, and 1e39 is beyond float's range. The same domains are
    // therefore applied a second time.
    check_single("--frequency", frequency_text_, in.frequency_ghz.value, Domain::positive);
    check_single("--gain", gain_text_, in.gain_db.value, Domain::finite);
    // Checking the two ends is enough for a sweep, since the values between them also narrow to
    // floats between them.
    check_single("--s", s_text_, in.s.first(), Domain::non_negative);
    check_single("--s", s_text_, in.s.last(), Domain::non_negative);
    return run_design(in);
  }

 private:
  std::string frequency_text_, gain_text_, s_text_;
  CLI::Option *frequency_ = nullptr, *gain_ = nullptr, *s_ = nullptr;
};

class GainCommand : public Command {
 public:
  void add_options(CLI::App& sub) override {
    horn_.add_options(sub);
    frequency_ = add(sub, "--frequency", frequency_text_, "RANGE",
                     "Frequency in GHz: a value or START:STOP:STEP; a sweep may start or end "
                     "at 0 (required)");
  }

  std::vector<std::string> run(const Common& common) override {
    horn_.require_both();
    require(frequency_);
    // The frequency takes two domains because a single value must be positive while the ends of a
    // sweep may be 0. The lengths are read in the unit chosen for the report.
    GainInputs in{
        horn_.aperture_radius(common.unit), horn_.slant_radius(common.unit),
        read_range("--frequency", frequency_text_, Domain::positive, Domain::non_negative), common};
    check_single("--aperture", horn_.aperture_text, in.aperture_radius.value, Domain::positive);
    check_single("--slant", horn_.slant_text, in.slant_radius.value, Domain::positive);
    // By now a lone value has passed as positive and a sweep may end at 0, so the ends are held
    // only to non-negative here.
    check_single("--frequency", frequency_text_, in.frequency_ghz.first(), Domain::non_negative);
    check_single("--frequency", frequency_text_, in.frequency_ghz.last(), Domain::non_negative);
    return run_gain(in);
  }

 private:
  HornTyped horn_;
  std::string frequency_text_;
  CLI::Option* frequency_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_design_command() {
  return std::make_unique<DesignCommand>();
}
std::unique_ptr<Command> make_gain_command() {
  return std::make_unique<GainCommand>();
}

// Narrows the inputs once, writes one row for each S and collects the cautions on the way. Nothing
// is checked here: the values must already fit a float, as DesignCommand::run makes sure.
std::vector<std::string> run_design(const DesignInputs& in) {
  const std::string u(unit_name(in.common.unit));
  const auto frequency = static_cast<float>(in.frequency_ghz.value);
  const auto gain = static_cast<float>(in.gain_db.value);
  nlohmann::ordered_json members;
  members["units"] = u;
  // The narrowed values are reported, not the typed doubles, so heading and members state the
  // numbers the model worked with.
  members["frequency_ghz"] = single_json(frequency);
  members["gain_db"] = single_json(gain);
  const std::vector<std::string> heading = {"Conical corrugated horn design: frequency " +
                                            single_text(frequency) + " GHz, gain " +
                                            single_text(gain) + " dB"};
  // The dialogue's decimals in the table: S 4, lengths 3.
  std::vector<Column> columns = {
      {"s", "S", Digits::single, 4},
      {"aperture_radius_" + u, "aperture radius (" + u + ")", Digits::single, 3},
      {"slant_radius_" + u, "slant radius (" + u + ")", Digits::single, 3},
  };

  Output out(in.common.output);
  // The columns are moved into the writer and must not be used afterwards. The writer works on
  // out, which is declared first and so outlives it.
  ReportWriter writer(in.common.format, out, std::move(columns), heading, members);
  Cautions seen;
  for (std::size_t i = 0; i < in.s.size(); ++i) {
    // The same narrowed S goes to the model and into the first cell, so a row shows exactly the
    // input it was computed from.
    const auto s = static_cast<float>(in.s.unrounded(i));
    const DesignRow row = design_row(frequency, gain, s, in.common.unit);
    seen.add(row.cautions);
    // The cells are matched to the columns by position: S, aperture radius, slant radius. A new
    // column needs its value at the same place here.
    const std::array<std::optional<double>, 3> values = {s, figure(row.aperture_radius),
                                                         figure(row.slant_radius)};
    writer.row(values);
  }
  // The cautions are complete only after the last row, so the texts are made here and handed to
  // finish as well as to the caller. The commit comes last: an exception from a row or from the
  // writer leaves the function before it.
  const std::vector<std::string> warnings = caution_texts(seen);
  writer.finish(warnings);
  out.commit();
  return warnings;
}

// The counterpart of run_design with the horn fixed and the frequency swept. The lengths are not
// converted here; they go to analysis_row together with their unit.
std::vector<std::string> run_gain(const GainInputs& in) {
  const std::string u(unit_name(in.common.unit));
  const auto aperture = static_cast<float>(in.aperture_radius.value);
  const auto slant = static_cast<float>(in.slant_radius.value);
  nlohmann::ordered_json members;
  members["units"] = u;
  members["aperture_radius_" + u] = single_json(aperture);
  members["slant_radius_" + u] = single_json(slant);
  const std::vector<std::string> heading = {"Conical corrugated horn: aperture radius " +
                                            single_text(aperture) + " " + u + ", slant radius " +
                                            single_text(slant) + " " + u};
  // The dialogue's decimals in the table: frequency 3, gain 2, beamwidths 1.
  std::vector<Column> columns = {
      {"frequency_ghz", "frequency (GHz)", Digits::single, 3},
      {"gain_db", "gain (dB)", Digits::single, 2},
      {"beamwidth_3db_deg", "3 dB beamwidth (deg)", Digits::single, 1},
      {"beamwidth_10db_deg", "10 dB beamwidth (deg)", Digits::single, 1},
  };

  Output out(in.common.output);
  ReportWriter writer(in.common.format, out, std::move(columns), heading, members);
  Cautions seen;
  for (std::size_t i = 0; i < in.frequency_ghz.size(); ++i) {
    const auto frequency = static_cast<float>(in.frequency_ghz.unrounded(i));
    const AnalysisRow row = analysis_row(frequency, aperture, slant, in.common.unit);
    seen.add(row.cautions);
    // Four cells in the order of the columns above. Each figure may be empty by itself, so a row
    // can hold a gain and still lack a beamwidth.
    const std::array<std::optional<double>, 4> values = {
        frequency, figure(row.gain_db), figure(row.beamwidth_3db), figure(row.beamwidth_10db)};
    writer.row(values);
  }
  const std::vector<std::string> warnings = caution_texts(seen);
  writer.finish(warnings);
  out.commit();
  return warnings;
}

}  // namespace welkap::cli
