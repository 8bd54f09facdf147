// welkap analyse as a reflector feed and a writer of exchange files, through the
// built program: the feed figures per row against the model called here and
// against the cuts' own levels at the rim, the aperture model's beside them for
// a profiled horn, the one-frequency figures of --theta, the .cut and .s1p
// files against the model's texts, written with the report or not at all, and
// every refusal with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "cli/tests/analyse_runs.h"
#include "exchange/exchange.h"
#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "reflector/reflector.h"
#include "tests/e2e/run_welkap.h"

namespace {

namespace fs = std::filesystem;
namespace mm = welkap::modematch;
using nlohmann::json;
using welkap_test::kStep;
using welkap_test::kStepCsv;
using welkap_test::Outcome;
using welkap_test::read_file;
using welkap_test::RunOptions;
using welkap_test::TempFolder;
using welkap_test::with;
using welkap_test::write_file;

// Callers give options only; the shared helper makes the run one of welkap analyse, the command
// named in the refusals below.
Outcome welkap(const fs::path& folder, std::vector<std::string> arguments) {
  return welkap_test::analyse(folder, std::move(arguments));
}

json run_json(const fs::path& folder, const std::vector<std::string>& arguments) {
  return welkap_test::analyse_json(folder, arguments);
}

// A 1 cm guide opening to 1.5 cm, 2 cm of each: a small feed with a wide beam.
constexpr int kModes = 10;
// The "10" here must stay equal to kModes. The tests compare the program with the model called in
// this process to about 1e-12, which holds only if both use the same number of modes.
const std::vector<std::string> kStepArgs = {"--sections", "step.csv", "--modes", "10"};

// The same horn as step.csv, prepared in this process in centimetres. The error estimate is added
// so that the model is set up as the program's own results need it to be for an equal comparison.
mm::Horn step_horn() {
  mm::Checked<mm::Horn> horn = mm::prepare(kStep, welkap::Unit::cm, kModes);
  EXPECT_TRUE(horn.ok()) << horn.error();
  return mm::with_error_estimate(*horn);
}

// The Ku feed sized for -12 dB at the rim of an f/D 0.4 paraboloid, profiled.
const std::vector<std::string> kKuArgs = {"--aperture",
                                          "13.385994818859373",
                                          "--slant",
                                          "34.905466720470166",
                                          "--band",
                                          "10.7:12.75",
                                          "--design-frequency",
                                          "11.68",
                                          "--units",
                                          "mm",
                                          "--modes",
                                          "40"};

// Uses json's at(), which throws and names the key when it is missing, so a renamed figure is
// reported clearly.
double at(const json& row, const std::string& key) {
  return row.at(key).get<double>();
}

// Seventeen significant digits bring any double back unchanged, so --theta receives exactly the
// rim angle worked out here. The longest such text, with sign, point and exponent, takes 24
// characters and fits the buffer.
std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Half the angle a paraboloid subtends at its focus, in degrees. For f/D 0.5 it is 2·atan(0.5) =
// 53.13, and for 0.4 it is 2·atan(0.625) = 64.01. A flatter dish, with a larger f/D, has a smaller
// angle.
double rim_deg(double f_over_d) {
  return 2.0 * std::atan(1.0 / (4.0 * f_over_d)) * 180.0 / std::numbers::pi;
}

// Checks each figure in two ways: against the reflector model called directly, and, for the edge
// tapers, against the pattern levels that a separate run prints at the rim.
TEST(FeedFiles, FiguresOfEachRowAreTheFullWavePatterns) {
  TempFolder folder("feed-figures");
  write_file(folder.path() / "step.csv", kStepCsv);
  const std::vector<double> frequencies = {10.0, 11.0, 12.0};
  const json j =
      run_json(folder.path(), with(kStepArgs, {"--frequency", "10:12:1", "--f-over-d", "0.5"}));
  // The range 10:12:1 includes both ends and so gives the three frequencies listed above. The
  // count is asserted because the loop indexes the rows by it.
  ASSERT_EQ(j["rows"].size(), frequencies.size());
  EXPECT_EQ(j["feed"]["f_over_d"], 0.5);
  EXPECT_NEAR(j["feed"]["half_angle_deg"].get<double>(), rim_deg(0.5), 1e-12);
  EXPECT_EQ(j["feed"]["aperture_model"], "none: a sections file gives no slant radius");
  // Without a slant radius the columns of the aperture model are left out altogether, not filled
  // with nulls.
  EXPECT_FALSE(j["rows"][0].contains("aperture_model_edge_taper_db"));

  // Prepared once and used for every frequency, as the geometry does not depend on it.
  const mm::Horn horn = step_horn();
  const mm::Checked<welkap::reflector::Subtended> cone = welkap::reflector::paraboloid(0.5);
  ASSERT_TRUE(cone.ok());
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    // Adds the frequency to every failure message inside the loop.
    SCOPED_TRACE(frequencies[i]);
    const json& row = j["rows"][i];
    const mm::Checked<mm::FrequencyResult> result = mm::analyse(horn, frequencies[i]);
    ASSERT_TRUE(result.ok());
    const auto fw = welkap::reflector::full_wave(horn, *result, *cone);
    ASSERT_TRUE(fw.ok()) << fw.error();
    // Pairs each key of the report with the model's value. The phase centres are in centimetres
    // because the horn was prepared in that unit.
    const struct {
      const char* key;
      double want;
    } figures[] = {{"edge_taper_e_db", fw->edge_taper_e_db},
                   {"edge_taper_h_db", fw->edge_taper_h_db},
                   {"edge_taper_45_db", fw->edge_taper_45_db},
                   {"spillover_efficiency", fw->efficiency.spillover},
                   {"taper_efficiency", fw->efficiency.taper},
                   {"cross_polar_efficiency", fw->efficiency.cross_polar},
                   {"phase_efficiency", fw->efficiency.phase},
                   {"aperture_efficiency", fw->efficiency.aperture},
                   {"feed_phase_centre_cm", fw->phase_centre},
                   {"feed_phase_centre_e_cm", fw->phase_centre_e},
                   {"feed_phase_centre_h_cm", fw->phase_centre_h},
                   {"feed_phase_centre_45_cm", fw->phase_centre_45},
                   {"pattern_directivity_dbi", fw->pattern_directivity_dbi},
                   {"quadrature_change", fw->quadrature_change}};
    for (const auto& f : figures) {
      // The tolerance is relative for large values and absolute near zero: a level of -12 dB may
      // differ by 1.3e-11, a phase centre at 0 by 1e-12.
      EXPECT_NEAR(at(row, f.key), f.want, 1e-12 * (1.0 + std::abs(f.want))) << f.key;
    }
    EXPECT_EQ(row["quadrature_nodes"], fw->quadrature_nodes);
    // The aperture efficiency must be the product of its four parts as reported, so a factor left
    // out or counted twice is caught even if the model agrees with itself.
    EXPECT_NEAR(at(row, "aperture_efficiency"),
                at(row, "spillover_efficiency") * at(row, "taper_efficiency") *
                    at(row, "cross_polar_efficiency") * at(row, "phase_efficiency"),
                1e-12);

    // The edge tapers are the cuts' own levels at the rim plus the space loss.
    const json cut =
        run_json(folder.path(), with(kStepArgs, {"--frequency", std::to_string(frequencies[i]),
                                                 "--theta", text(rim_deg(0.5))}));
    // The rim lies farther from the focus than the centre of the dish. At 53.13 degrees the cosine
    // is 0.6, so the loss is 20·log10(0.8) = -1.94 dB, added because the levels are in dB.
    const double space_loss =
        20.0 * std::log10((1.0 + std::cos(rim_deg(0.5) * std::numbers::pi / 180.0)) / 2.0);
    // A single angle was asked for, so the first row is the rim.
    const json& rim = cut["rows"][0];
    EXPECT_NEAR(at(row, "edge_taper_e_db"), at(rim, "e_plane_db") + space_loss, 1e-6);
    EXPECT_NEAR(at(row, "edge_taper_h_db"), at(rim, "h_plane_db") + space_loss, 1e-6);
    EXPECT_NEAR(at(row, "edge_taper_45_db"), at(rim, "co_45_db") + space_loss, 1e-6);
  }
}

// A horn given by aperture and slant has the data the simple aperture model needs, so its figures
// appear beside the full-wave ones.
TEST(FeedFiles, AProfiledHornHasTheApertureModelBeside) {
  TempFolder folder("feed-aperture-model");
  // The step is the width of the band, 12.75 - 10.7 = 2.05, which gives just the two band edges.
  const json j = run_json(folder.path(),
                          with(kKuArgs, {"--frequency", "10.7:12.75:2.05", "--half-angle", "64"}));
  // The rim was given as an angle, so no f/D is reported; only the angle is.
  EXPECT_TRUE(j["feed"]["f_over_d"].is_null());
  EXPECT_EQ(j["feed"]["half_angle_deg"], 64.0);
  const mm::Checked<welkap::reflector::Subtended> cone = welkap::reflector::half_angle(64.0);
  ASSERT_TRUE(cone.ok());
  ASSERT_EQ(j["rows"].size(), 2u);
  for (const json& row : j["rows"]) {
    // The aperture and slant must be the same digits as in kKuArgs, or the tight tolerances below
    // would fail.
    const auto model = welkap::reflector::aperture_model(
        13.385994818859373, 34.905466720470166, welkap::Unit::mm, at(row, "frequency_ghz"), *cone);
    ASSERT_TRUE(model.ok()) << model.error();
    EXPECT_NEAR(at(row, "aperture_model_edge_taper_db"), model->edge_taper_e_db, 1e-12);
    EXPECT_NEAR(at(row, "aperture_model_spillover_efficiency"), model->efficiency.spillover, 1e-14);
    EXPECT_NEAR(at(row, "aperture_model_taper_efficiency"), model->efficiency.taper, 1e-14);
    EXPECT_NEAR(at(row, "aperture_model_aperture_efficiency"), model->efficiency.aperture, 1e-14);
    // The machined feed tapers more in the E plane than its sizing promised.
    EXPECT_LT(at(row, "edge_taper_e_db"), at(row, "aperture_model_edge_taper_db") - 2.0);
  }

  // The table: the rim and its figures explained, the columns beside the analysis'.
  const Outcome table =
      welkap(folder.path(), with(kKuArgs, {"--frequency", "11.68", "--f-over-d", "0.4"}));
  ASSERT_EQ(table.status, 0) << table.diagnostics;
  // Both numbers follow from f/D 0.4: the rim is at 2·atan(0.625) = 64.01 degrees, and 20·log10((1
  // + cos 64.01°)/2) is -2.86 dB.
  EXPECT_NE(table.console.find("as the feed of a paraboloid of f/D 0.4 (rim at 64.01 deg, space "
                               "loss -2.86 dB), from the full-wave pattern"),
            std::string::npos)
      << table.console;
  // The newline closes the pattern, so the two columns of the model must be the last of the table.
  EXPECT_NE(table.console.find("ET E (dB)  ET H (dB)  ET 45 (dB)      spill      taper        pol"
                               "      phase        eff  ET model (dB)  eff model\n"),
            std::string::npos)
      << table.console;
}

// The same frequency is run as a sweep of one row and as a cut over angle; the feed figures must
// not depend on which form was asked for.
TEST(FeedFiles, TheCutsOfOneFrequencyCarryItsFigures) {
  TempFolder folder("feed-one-frequency");
  write_file(folder.path() / "step.csv", kStepCsv);
  const json sweep =
      run_json(folder.path(), with(kStepArgs, {"--frequency", "11", "--f-over-d", "0.5"}));
  const json cut = run_json(
      folder.path(), with(kStepArgs, {"--frequency", "11", "--theta", "0", "--f-over-d", "0.5"}));
  // Goes through the keys of the sweep, so a figure added there must turn up in the cut's
  // `figures` too. The frequency is not compared.
  for (const auto& [key, value] : sweep["rows"][0].items()) {
    if (key == "frequency_ghz") continue;
    EXPECT_EQ(cut["figures"][key], value) << key;
  }
  EXPECT_EQ(cut["feed"], sweep["feed"]);
  const Outcome table = welkap(
      folder.path(), with(kStepArgs, {"--frequency", "11", "--theta", "0", "--f-over-d", "0.5"}));
  EXPECT_NE(table.console.find("efficiencies: spillover "), std::string::npos) << table.console;
}

// Builds the expected text of both files with the exchange functions and compares it with what the
// program wrote, byte for byte.
TEST(FeedFiles, WritesTheCutsAndTheTouchstoneOfTheRows) {
  TempFolder folder("feed-files");
  write_file(folder.path() / "step.csv", kStepCsv);
  // 8 GHz is below the input's cutoff: no result, left out of both files.
  const Outcome run =
      welkap(folder.path(), with(kStepArgs, {"--frequency", "8:12:2", "--cut", "step.cut",
                                             "--touchstone", "step.S1P", "--format", "csv"}));
  // One frequency without a result does not fail the run while others have one.
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const mm::Horn horn = step_horn();
  std::vector<mm::Checked<mm::FrequencyResult>> rows;
  std::vector<welkap::exchange::PolarCut> cuts;
  for (const double f : {8.0, 10.0, 12.0}) {
    // The failed result at 8 GHz is kept in `rows`, because the Touchstone writer takes the whole
    // list and drops such entries itself. The cuts are gathered only from results that exist,
    // hence the skip on the next line.
    rows.push_back(mm::analyse(horn, f));
    if (!rows.back()) continue;
    const auto three = welkap::exchange::horn_cuts(horn, *rows.back());
    ASSERT_TRUE(three.ok()) << three.error();
    cuts.insert(cuts.end(), three->begin(), three->end());
  }
  // Three cuts at each of the two frequencies that propagate, 10 and 12 GHz.
  ASSERT_EQ(cuts.size(), 6u);
  EXPECT_EQ(read_file(folder.path() / "step.cut"), welkap::exchange::grasp_cut_text(cuts));
  const auto touchstone = welkap::exchange::te11_touchstone(horn, rows);
  ASSERT_TRUE(touchstone.ok()) << touchstone.error();
  // The ending was given in capitals, so this also shows that .S1P is accepted and the name kept
  // as typed.
  EXPECT_EQ(read_file(folder.path() / "step.S1P"), *touchstone);
  EXPECT_NE(touchstone->find("[Number of Frequencies] 2\n"), std::string::npos);

  // All or none: a run that fails after the files are opened leaves them as they were.
  write_file(folder.path() / "old.cut", "old\n");
  const Outcome failed = welkap(
      folder.path(),
      with(kStepArgs, {"--frequency", "5:7:1", "--cut", "old.cut", "--touchstone", "new.s1p"}));
  // 5, 6 and 7 GHz all lie below the 8 GHz that is already under cutoff, so no frequency gives a
  // result and the run as a whole fails.
  EXPECT_EQ(failed.status, 2);
  // The file that existed keeps its content, and the one that did not is not created.
  EXPECT_EQ(read_file(folder.path() / "old.cut"), "old\n");
  EXPECT_FALSE(fs::exists(folder.path() / "new.s1p"));
}

TEST(FeedFiles, RefusesBadOptionsWithOneLine) {
  TempFolder folder("feed-errors");
  write_file(folder.path() / "step.csv", kStepCsv);
  // Complete and valid by itself, so each refusal comes from the options a case adds.
  const std::vector<std::string> step = with(kStepArgs, {"--frequency", "10"});
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {with(step, {"--f-over-d", "0"}), "--f-over-d must be a positive number, got \"0\""},
      {with(step, {"--f-over-d", "x"}), "--f-over-d must be a positive number, got \"x\""},
      {with(step, {"--half-angle", "180"}),
       "--half-angle must be more than 0 and less than 180 (degrees), got \"180\""},
      {with(step, {"--half-angle", "0"}),
       "--half-angle must be more than 0 and less than 180 (degrees), got \"0\""},
      {with(step, {"--f-over-d", "0.4", "--half-angle", "60"}),
       "--half-angle cannot be used with --f-over-d (each gives the rim)"},
      {with(step, {"--touchstone", "s11.txt"}),
       "--touchstone must end in .s1p (one port: S11 of the TE11 input), got \"s11.txt\""},
      {with(step, {"--cut", "same.txt", "--output", "same.txt"}),
       "--cut names the file that --output writes; give each output a file of its own, got "
       "\"same.txt\""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = welkap(folder.path(), c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.console, "") << c.message;
    // Only the first line is compared here, up to its newline; the console must be empty and the
    // status 2.
    EXPECT_EQ(outcome.diagnostics.substr(0, outcome.diagnostics.find('\n')),
              "welkap analyse: " + c.message);
  }
  // The last case names same.txt for two outputs, and the clash has to be found before either is
  // opened.
  EXPECT_FALSE(fs::exists(folder.path() / "same.txt"));
}

}  // namespace
