// welkap analyse through the built program: the exact output of a single step in
// every format (the table as printed, csv and json against the engine called
// here), its cuts, the same horn from a csv file, a json file and the profile
// options, the default sweep of the band, a resonance found and named, and every
// error with its exact message, status 2 and nothing on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "cli/tests/analyse_runs.h"
#include "geometry/sections.h"
#include "modematch/modematch.h"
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

// Runs the built program in the given folder, so the file names in the arguments are relative to
// it. The subcommand's name is left out of the arguments here; the tests that call run_welkap
// directly put "analyse" or "profile" first themselves.
Outcome welkap(const fs::path& folder, std::vector<std::string> arguments) {
  return welkap_test::analyse(folder, std::move(arguments));
}

// Callers pass no --format, since the helper hands back parsed json; a test that needs the raw
// text or the exit status calls welkap() and parses the console itself.
json run_json(const fs::path& folder, const std::vector<std::string>& arguments) {
  return welkap_test::analyse_json(folder, arguments);
}

std::string shortest(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A single step from a 1 cm guide to a 1.5 cm one, 2 cm of each; the TE11
// cutoff of the input guide is 8.785 GHz.
const std::string kStepJson = "{\"units\": \"cm\", \"sections\": [[1.0, 2], [1.5, 2]]}\n";
// Tied to the literal texts below: the runs pass "--modes" "10", and the expected headings and
// warnings say "N = 10" and "from N = 5 to 10". A change here alone would make the engine's horn
// and the program's differ.
constexpr int kStepModes = 10;

// The figure is the frequency whose wavelength equals the 1.5 cm aperture radius: 29.979 / 1.5 =
// 19.99 GHz, in cm and GHz. The step runs here lie well below it, so this warning is expected from
// each of them whose diagnostics are compared in full.
const std::string kSmallAperture =
    "aperture radius under one wavelength below 19.99 GHz: the aperture's own reflection, which "
    "the matched-aperture model neglects, is no longer small";
// The limit follows from the first root of J1', 1.8412: 1.8412 × 29.979 / (2π × 1 cm) = 8.785 GHz.
// At 8 GHz the input guide carries no propagating mode, so there is no incident wave to refer the
// figures to.
const std::string kBelowCutoff =
    "no figures at 8 GHz: below the TE11 cutoff of the input guide (radius 1 cm), 8.785 GHz";

// Builds the whole of standard error, one line per text in the order given. Comparing it with
// EXPECT_EQ therefore fixes the order of the warnings and rules out extra ones, as well as
// checking their wording.
std::string warned(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += "welkap analyse: warning: " + text + "\n";
  return all;
}

// The step as the command line analyses it: with the truncation estimate.
mm::Horn step_horn() {
  // Prepared with the same stack, unit and mode count as the command line, because the tests
  // compare doubles for equality. The check is an EXPECT, since ASSERT returns without a value and
  // cannot stand in a function that returns one.
  mm::Checked<mm::Horn> horn = mm::prepare(kStep, welkap::Unit::cm, kStepModes);
  EXPECT_TRUE(horn.ok()) << horn.error();
  return mm::with_error_estimate(*horn);
}

// `where` is the frequency or range without its unit, and `most` carries both the largest change
// and the figure it belongs to. The counts 5 and 10 are fixed in the text, so it fits runs with 10
// modes only.
std::string not_converged(const std::string& where, const std::string& most,
                          const std::string& needed) {
  return "not converged in the mode count: the figures change by more than 0.1 dB from N = 5 to "
         "10 at " +
         where + " GHz (up to " + most + "); about N = " + needed + " would bring them within it";
}

// The engine's figures of one row, in the order of the columns.
std::vector<std::optional<double>> figures_of(const mm::FrequencyResult& r) {
  // Needs a result from a horn that went through with_error_estimate. A missing estimate is
  // recorded as a failure, and value_or then supplies a default so that reading the three error
  // figures below does not throw.
  EXPECT_TRUE(r.truncation.has_value());
  const mm::TruncationError e = r.truncation.value_or(mm::TruncationError{});
  return {r.return_loss_db,
          r.s11_phase_deg,
          r.directivity_dbi,
          r.cross_polar_db,
          r.e_plane.beamwidth_3db_deg,
          r.h_plane.beamwidth_3db_deg,
          r.e_plane.beamwidth_10db_deg,
          r.h_plane.beamwidth_10db_deg,
          r.e_plane.phase_centre,
          r.h_plane.phase_centre,
          e.return_loss_db,
          e.cross_polar_db,
          e.directivity_db};
}

// Serves both as the csv header and as the keys of a json row. Entry k pairs with entry k - 1 of
// figures_of, as the frequency comes first here and is not among the figures: 14 names against 13
// values. The "_cm" endings hold for runs in centimetres; with --units mm the keys end in "_mm".
const std::vector<std::string> kColumns = {
    "frequency_ghz",        "return_loss_db",      "s11_phase_deg",       "directivity_dbi",
    "cross_polar_db",       "beamwidth_3db_e_deg", "beamwidth_3db_h_deg", "beamwidth_10db_e_deg",
    "beamwidth_10db_h_deg", "phase_centre_e_cm",   "phase_centre_h_cm",   "return_loss_error_db",
    "cross_polar_error_db", "directivity_error_db"};

// Runs one sweep three times, as table, csv and json. The table is compared with literal text; the
// other two are compared with figures computed here through the engine, so a change of the
// numerics moves both sides there but breaks the literal table.
TEST(AnalyseCommand, SingleStepPrintsExactly) {
  TempFolder folder("analyse-step");
  write_file(folder.path() / "step.csv", kStepCsv);
  // The range gives 8, 9, 10 and 11 GHz. The first lies below the 8.785 GHz cutoff, so one run
  // covers a row without figures as well as three with them; that is why the heading counts "3 of
  // 3 rows" though four are printed.
  const std::vector<std::string> run = {"--sections", "step.csv", "--frequency",
                                        "8:11:1",     "--modes",  "10"};
  // The same text is expected from all three formats: warnings go to standard error even when json
  // also lists them, so the csv on standard output stays free of them.
  const std::string diagnostics =
      warned({kBelowCutoff, kSmallAperture,
              not_converged("9 to 11", "1.14 dB, the return loss at 11 GHz", "120")});

  const Outcome table = welkap(folder.path(), run);
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.diagnostics, diagnostics);
  // Column widths, rounding and line breaks all count here. The 1.14 dB in the heading is the
  // change at 11 GHz, where the return loss is 19.34 dB; the 10 GHz row, at 30.64 dB, falls
  // outside the heading's "under 30 dB" for that maximum.
  EXPECT_EQ(table.console,
            "Full-wave analysis of the horn in step.csv\n"
            "2 sections, input radius 1.0000 cm, aperture radius 1.5000 cm, length 4.0000 cm\n"
            "by mode matching of the TE1n and TM1n modes, N = 10 in the widest section (K_max 11.5 "
            "per cm), assuming\n"
            "perfectly conducting walls, matched aperture (its reflection neglected), Huygens "
            "radiation from the aperture plane (no flange)\n"
            "RL return loss and S11 its phase at the input, D directivity (from the power through "
            "the aperture), XP peak cross-polar (Ludwig 3, within 90 deg);\n"
            "full 3 dB and 10 dB beamwidths (deg) and phase centres pc (behind the aperture, "
            "fitted over the -10 dB beam) in the E and H planes\n"
            "truncation error, each figure's change from N = 5 to 10 (per row in csv and json): "
            "at most RL 1.14 dB (where under 30 dB), XP 0.01 dB (where above -40 dB), D 0.00 dB; "
            "3 of 3 rows above 0.1 dB\n"
            "\n"
            "freq (GHz)    RL (dB)  S11 (deg)    D (dBi)    XP (dB)     3 dB E     3 dB H    10 dB "
            "E    10 dB H  pc E (cm)  pc H (cm)\n"
            "         8          -          -          -          -          -          -          "
            "-          -          -          -\n"
            "         9       8.27      75.62       8.34     -25.43      62.08      72.33     "
            "121.22     146.22     -0.003      0.001\n"
            "        10      30.64     -51.49       9.23     -23.26      56.29      67.06     "
            "106.56     134.40     -0.022      0.001\n"
            "        11      19.34     -17.18      10.04     -22.21      51.94      62.23      "
            "96.42     122.76     -0.070      0.000\n");

  // csv and json carry the engine's doubles to the last digit; the row below
  // the cutoff is empty and null.
  const mm::Horn horn = step_horn();
  // The expected csv is assembled in full and compared as one string, so separators, line ends and
  // the absence of a heading are checked together with the numbers.
  std::string csv;
  for (std::size_t k = 0; k < kColumns.size(); ++k) csv += (k ? "," : "") + kColumns[k];
  // The row below the cutoff keeps its frequency and leaves the other fields empty, so a reader
  // still finds the same number of columns in each line.
  csv += "\n8,,,,,,,,,,,,,\n";
  // Kept for the json check further down, which compares the same three results without solving
  // them again.
  std::vector<mm::FrequencyResult> rows;
  for (const double f : {9.0, 10.0, 11.0}) {
    const mm::Checked<mm::FrequencyResult> r = mm::analyse(horn, f);
    // An ASSERT, because the next lines dereference the result.
    ASSERT_TRUE(r.ok()) << r.error();
    rows.push_back(*r);
    csv += shortest(f);
    for (const std::optional<double>& v : figures_of(*r)) {
      csv += ',';
      // value() throws on an empty optional, so the test also demands that each figure exists at
      // 9, 10 and 11 GHz; a beamwidth or phase centre that could not be found would end it as a
      // failure.
      csv += shortest(v.value());
    }
    csv += "\n";
  }
  const Outcome csv_run = welkap(folder.path(), with(run, {"--format", "csv"}));
  EXPECT_EQ(csv_run.status, 0);
  EXPECT_EQ(csv_run.console, csv);
  EXPECT_EQ(csv_run.diagnostics, diagnostics);

  const Outcome json_run = welkap(folder.path(), with(run, {"--format", "json"}));
  EXPECT_EQ(json_run.status, 0);
  EXPECT_EQ(json_run.diagnostics, diagnostics);
  const json j = json::parse(json_run.console);
  // The default json type sorts its keys, which loses the order in which the program wrote them.
  // The text is parsed a second time into the ordered type to check that order.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(json_run.console);
  std::vector<std::string> keys;
  for (const auto& item : in_order.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"units", "model", "horn", "profile", "resonances",
                                            "rows", "warnings"}));
  EXPECT_EQ(j["units"], "cm");
  EXPECT_EQ(j["model"]["method"], "mode matching, TE1n and TM1n modes");
  EXPECT_EQ(j["model"]["walls"], "perfectly conducting");
  EXPECT_EQ(j["model"]["aperture"], "matched (its reflection neglected)");
  EXPECT_EQ(j["model"]["radiation"], "Huygens source on the aperture plane, no flange");
  EXPECT_EQ(j["model"]["modes"], kStepModes);
  // Equality without a tolerance is meant: the json must carry enough digits for the parsed value
  // to be the same double, whereas the table rounds it to 11.5.
  EXPECT_EQ(j["model"]["k_max_per_cm"].get<double>(), horn.k_max());
  EXPECT_EQ(j["horn"], json::parse(R"({"source": "sections", "sections_file": "step.csv",
      "sections": 2, "input_radius_cm": 1.0, "aperture_radius_cm": 1.5, "length_cm": 4.0})"));
  // Null, as this horn was read from a file; a horn built from the profile options fills this
  // member, as the test of the sources shows.
  EXPECT_TRUE(j["profile"].is_null());
  EXPECT_EQ(j["resonances"], json::array());
  EXPECT_EQ(j["model"]["coarse_modes"], kStepModes / 2);
  // The warnings appear here without the "welkap analyse: warning: " prefix they have on standard
  // error, in the same order.
  EXPECT_EQ(j["warnings"],
            json({kBelowCutoff, kSmallAperture,
                  not_converged("9 to 11", "1.14 dB, the return loss at 11 GHz", "120")}));
  // Four rows, with the 8 GHz one first, so entry i of the engine's results stands at json row i +
  // 1. The size is asserted before any row is indexed.
  ASSERT_EQ(j["rows"].size(), 4u);
  EXPECT_EQ(j["rows"][0]["frequency_ghz"], 8.0);
  // Starts at 1 to pass over the frequency, which the row does have. The figures are present as
  // nulls, not left out, so each row has the same keys.
  for (std::size_t k = 1; k < kColumns.size(); ++k)
    EXPECT_TRUE(j["rows"][0][kColumns[k]].is_null());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json& row = j["rows"][i + 1];
    const std::vector<std::optional<double>> values = figures_of(rows[i]);
    EXPECT_EQ(row["frequency_ghz"].get<double>(), rows[i].frequency_ghz);
    for (std::size_t k = 1; k < kColumns.size(); ++k) {
      EXPECT_EQ(row[kColumns[k]].get<double>(), *values[k - 1]) << kColumns[k];
    }
  }
}

// A file's name in the heading and in json, whatever bytes it holds: what a
// terminal would act on escaped, a byte that is no UTF-8 as U+FFFD, json that
// parses (it once ended in an uncaught exception).
TEST(AnalyseCommand, NamesAnyFileInTextOnly) {
  TempFolder folder("analyse-name");
  const std::string name = "o\x1b\xff\x7f\xc2\x85.csv";
  write_file(folder.path() / name, kStepCsv);
  const std::vector<std::string> run = {"--sections", name, "--frequency", "9", "--modes", "10"};
  const Outcome table = welkap(folder.path(), run);
  EXPECT_EQ(table.status, 0) << table.diagnostics;
  EXPECT_TRUE(table.console.starts_with(
      "Full-wave analysis of the horn in o\\u001b\xef\xbf\xbd\\u007f\\u0085.csv\n"))
      << table.console;
  const Outcome listed = welkap(folder.path(), with(run, {"--format", "json"}));
  EXPECT_EQ(listed.status, 0) << listed.diagnostics;
  // JSON allows a raw DEL inside a string, so parsing alone would not notice one. The raw text is
  // searched because it may be printed on a terminal.
  EXPECT_EQ(listed.console.find('\x7f'), std::string::npos);
  // Parsing undoes the escapes: ESC, DEL and U+0085 come back as they were. The ff alone is lost,
  // since a json string cannot hold it and U+FFFD took its place.
  EXPECT_EQ(json::parse(listed.console)["horn"]["sections_file"],
            "o\x1b\xef\xbf\xbd\x7f\xc2\x85.csv");
}

// Metal walls: the walls named in the heading and json, each row's insertion
// loss and its split as the engine gives them for the same walls, a metal by
// name and by conductivity alike, and the loss's first-order scaling with the
// surface resistance: R_s ∝ σ^(-1/2), so a quarter of σ doubles it.
TEST(AnalyseCommand, MetalWallsGiveEachRowsInsertionLoss) {
  TempFolder folder("analyse-metal");
  write_file(folder.path() / "step.csv", kStepCsv);
  // Starts at 9 GHz, above the cutoff, so that each of the three rows has figures and a loss to
  // compare.
  const std::vector<std::string> run = {"--sections", "step.csv", "--frequency",
                                        "9:11:1",     "--modes",  "10"};
  mm::Checked<mm::Horn> prepared =
      mm::prepare(kStep, welkap::Unit::cm, kStepModes, *mm::metal_walls("copper"));
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  // The walls are given to prepare and the estimate is added afterwards, in the order step_horn
  // uses. Leaving out the walls would leave the results without the loss that is read below.
  const mm::Horn horn = mm::with_error_estimate(*prepared);

  const Outcome table = welkap(folder.path(), with(run, {"--metal", "copper"}));
  EXPECT_EQ(table.status, 0) << table.diagnostics;
  EXPECT_NE(table.console.find("\ncopper walls (5.8e+07 S/m, surface impedance on the walls and "
                               "the faces of the steps), matched aperture"),
            std::string::npos)
      << table.console;
  EXPECT_NE(table.console.find("\nIL insertion loss of the copper walls (5.8e+07 S/m), ohmic, "
                               "from the power balance: "),
            std::string::npos)
      << table.console;
  EXPECT_NE(table.console.find("pc H (cm)    IL (dB)\n"), std::string::npos) << table.console;

  const json j = run_json(folder.path(), with(run, {"--metal", "copper"}));
  EXPECT_EQ(j["model"]["metal"], "copper");
  EXPECT_EQ(j["model"]["conductivity_s_per_m"].get<double>(), 5.8e7);
  ASSERT_EQ(j["rows"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Steps through 9, 10 and 11 GHz, the same frequencies as the range in `run`, so that index i
    // means the same row on both sides.
    const mm::Checked<mm::FrequencyResult> r = mm::analyse(horn, 9.0 + static_cast<double>(i));
    // Checks the optional loss as well as the result, as both are dereferenced in the lines that
    // follow.
    ASSERT_TRUE(r.ok() && r->loss) << r.error();
    const json& row = j["rows"][i];
    EXPECT_EQ(row["return_loss_db"].get<double>(), r->return_loss_db);
    EXPECT_EQ(row["insertion_loss_db"].get<double>(), r->loss->insertion_loss_db);
    EXPECT_EQ(row["wall_loss_fraction"].get<double>(), r->loss->wall_fraction);
    EXPECT_EQ(row["face_loss_fraction"].get<double>(), r->loss->face_fraction);
    // Equality with the engine would also hold if both sides were zero; this makes sure that the
    // walls do absorb power.
    EXPECT_GT(r->loss->insertion_loss_db, 0.0);
  }

  // The same conductivity given as a number: the same rows, the walls unnamed.
  const json by_number = run_json(folder.path(), with(run, {"--conductivity", "5.8e7"}));
  // A conductivity that equals copper's is not turned back into a name: the member is null but
  // still present, unlike with perfect walls, where it is absent.
  EXPECT_TRUE(by_number["model"]["metal"].is_null());
  // Whole rows are compared, so naming the metal may have no effect on the figures beyond setting
  // the conductivity.
  EXPECT_EQ(by_number["rows"], j["rows"]);

  // 1.45e7 is 5.8e7 / 4, so the surface resistance grows by √4 = 2. The ratio of the losses in dB
  // may lie between 1.98 and 2.02, which leaves room for the terms beyond first order.
  const json quarter = run_json(folder.path(), with(run, {"--conductivity", "1.45e7"}));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(quarter["rows"][i]["insertion_loss_db"].get<double>() /
                    j["rows"][i]["insertion_loss_db"].get<double>(),
                2.0, 0.02)
        << i;
  }

  // Perfect walls add no loss column.
  const json perfect = run_json(folder.path(), run);
  // Without a metal the keys are left out altogether, so output for perfect walls has the same
  // shape as if the option did not exist.
  EXPECT_FALSE(perfect["rows"][0].contains("insertion_loss_db"));
  EXPECT_FALSE(perfect["model"].contains("metal"));

  // The cuts at one frequency name the loss there.
  const Outcome cuts =
      welkap(folder.path(), {"--sections", "step.csv", "--frequency", "10", "--modes", "10",
                             "--theta", "0:10:5", "--metal", "gold"});
  EXPECT_EQ(cuts.status, 0) << cuts.diagnostics;
  EXPECT_NE(cuts.console.find("\ninsertion loss of the gold walls (4.1e+07 S/m), ohmic, from the "
                              "power balance: "),
            std::string::npos)
      << cuts.console;
}

// --points: the rows from the band sweep's fit, at evenly spaced frequencies
// over the ends of --frequency, each with its estimated error, within 0.01 dB
// of the direct analysis; no resonance in a plain step (its cutoffs are branch
// points, not poles); the options it cannot go with refused.
TEST(AnalyseCommand, PointsFromTheBandFit) {
  TempFolder folder("analyse-points");
  write_file(folder.path() / "step.csv", kStepCsv);
  // Only the ends of 9:12:1 count here. Seven points over 3 GHz are 3 / 6 = 0.5 GHz apart: 9, 9.5,
  // up to 12. The range's own step of 1 would give four rows, so the size check below shows that
  // --points took over.
  const json j = run_json(folder.path(), {"--sections", "step.csv", "--frequency", "9:12:1",
                                          "--modes", "10", "--points", "7"});
  ASSERT_EQ(j["rows"].size(), 7u);
  EXPECT_TRUE(j["band_sweep"]["converged"].get<bool>());
  EXPECT_GT(j["band_sweep"]["solves"].get<int>(), 6);
  EXPECT_EQ(j["resonances"], json::array());
  // Prepared without the truncation estimate, which is not needed: rows from the fit carry
  // fit_error_db and have no return_loss_error_db, as the end of the loop checks.
  mm::Checked<mm::Horn> horn = mm::prepare(kStep, welkap::Unit::cm, kStepModes);
  ASSERT_TRUE(horn.ok());
  for (std::size_t i = 0; i < 7; ++i) {
    const json& row = j["rows"][i];
    const double f = 9.0 + 0.5 * static_cast<double>(i);
    // A tolerance is used because the program computes its grid, and its rounding need not match
    // that of 9 + 0.5 i. The figures below get 0.01 dB, as they come from a fit and not from a
    // solve at that frequency.
    EXPECT_NEAR(row["frequency_ghz"].get<double>(), f, 1e-12);
    const mm::Checked<mm::FrequencyResult> direct = mm::analyse(*horn, f);
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_NEAR(row["return_loss_db"].get<double>(), direct->return_loss_db, 0.01) << f;
    EXPECT_NEAR(row["cross_polar_db"].get<double>(), direct->cross_polar_db, 0.01) << f;
    EXPECT_NEAR(row["directivity_dbi"].get<double>(), direct->directivity_dbi, 0.01) << f;
    EXPECT_GE(row["fit_error_db"].get<double>(), 0.0);
    EXPECT_EQ(row["within_resonance"], 0);
    EXPECT_FALSE(row.contains("return_loss_error_db"));
  }
  const std::string base = "welkap analyse: ";
  const std::string help = "\nRun 'welkap analyse --help' for more information.\n";
  // One case for each reason to refuse: a count below 2, a single frequency where a band is
  // needed, and --theta, which has a single frequency of its own.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } refused[] = {
      {{"--points", "1"}, "--points must be a whole number from 2 to 100000, got \"1\""},
      {{"--frequency", "10", "--points", "5"},
       "--points needs a band: --frequency START:STOP:STEP rising, or the profile's"},
      {{"--frequency", "10", "--theta", "0:10:5", "--points", "5"},
       "--points cannot be used with --theta (one frequency)"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> arguments = {"--sections", "step.csv", "--modes", "10"};
    // The case that starts with --points brings no --frequency, so a valid band is added and the
    // count is the one thing wrong. The others bring their own frequency and must not be given a
    // second.
    if (c.arguments.front() == "--points") arguments = with(arguments, {"--frequency", "9:11:1"});
    const Outcome outcome = welkap(folder.path(), with(arguments, c.arguments));
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.diagnostics, base + c.message + help);
  }
}

TEST(AnalyseCommand, CutsOfTheStep) {
  TempFolder folder("analyse-cuts");
  write_file(folder.path() / "step.csv", kStepCsv);
  // 0:90:45 gives the angles 0, 45 and 90 degrees: the axis, where the cross-polar vanishes, the
  // plane of Ludwig's definition being a separate matter of the "45" columns, and the aperture
  // plane itself.
  const std::vector<std::string> run = {"--sections", "step.csv", "--frequency", "10",
                                        "--theta",    "0:90:45",  "--modes",     "10"};
  const Outcome table = welkap(folder.path(), run);
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(
      table.diagnostics,
      warned({kSmallAperture, not_converged("10", "0.969 dB, the return loss at 10 GHz", "100")}));
  // The heading's cross-polar, -23.26 dB at 58.8 deg, is not in the rows: it is the peak found by
  // the analysis, while the cut samples only 45 deg (-24.15) and 90 deg (-26.80). The co-polar
  // columns start at 0.00 because levels are relative to the boresight field.
  EXPECT_EQ(
      table.console,
      "Full-wave analysis of the horn in step.csv\n"
      "2 sections, input radius 1.0000 cm, aperture radius 1.5000 cm, length 4.0000 cm\n"
      "by mode matching of the TE1n and TM1n modes, N = 10 in the widest section (K_max 11.5 per "
      "cm), assuming\n"
      "perfectly conducting walls, matched aperture (its reflection neglected), Huygens radiation "
      "from the aperture plane (no flange)\n"
      "at 10 GHz: return loss 30.64 dB, directivity 9.23 dBi, cross-polar -23.26 dB at 58.8 deg\n"
      "truncation error, each figure's change from N = 5 to 10: return loss 0.97 dB, directivity "
      "0.00 dB, cross-polar 0.01 dB\n"
      "levels and phases relative to the co-polar boresight field, none in a null below -200 dB "
      "(the cross-polar on the axis);\n"
      "in the 45 deg plane the co- and cross-polar of Ludwig's third definition\n"
      "\n"
      "theta (deg)  E-plane (dB)  H-plane (dB)  co-polar 45 (dB)  cross-polar 45 (dB)  E phase "
      "(deg)  H phase (deg)\n"
      "          0          0.00          0.00              0.00                    -           "
      "0.00           0.00\n"
      "         45         -7.36         -5.15             -6.18               -24.15          "
      "-0.76           0.02\n"
      "         90        -20.62        -14.68            -17.15               -26.80          "
      "-1.03           0.13\n");

  // The json's levels and phases are those of the engine's complex cuts; the
  // figures those of its analysis at the frequency.
  const mm::Horn horn = step_horn();
  const std::vector<double> theta = {0.0, 45.0, 90.0};
  // The engine is asked twice, once for the complex field at the angles and once for the figures
  // at 10 GHz, matching the json's "rows" and "figures".
  const mm::Checked<std::vector<mm::CutPoint>> cuts = mm::cuts(horn, 10.0, theta);
  const mm::Checked<mm::FrequencyResult> row = mm::analyse(horn, 10.0);
  ASSERT_TRUE(cuts.ok() && row.ok());
  const json j = run_json(folder.path(), run);
  EXPECT_EQ(j["frequency_ghz"], 10.0);
  EXPECT_EQ(j["figures"]["return_loss_db"].get<double>(), row->return_loss_db);
  EXPECT_EQ(j["figures"]["cross_polar_db"].get<double>(), row->cross_polar_db);
  EXPECT_EQ(j["figures"]["cross_polar_theta_deg"].get<double>(), row->cross_polar_theta_deg);
  EXPECT_EQ(j["figures"]["return_loss_error_db"].get<double>(), row->truncation->return_loss_db);
  ASSERT_EQ(j["rows"].size(), 3u);
  // Factor 20, as the cuts are field amplitudes and not powers: an amplitude of 0.5 is -6.02 dB.
  const auto db = [](std::complex<double> v) { return 20.0 * std::log10(std::abs(v)); };
  // The results are compared for equality, so the order of the operations matters: multiplying by
  // a ready-made 180/π can differ in the last bit from multiplying by 180 and then dividing by π.
  const auto deg = [](std::complex<double> v) { return std::arg(v) * (180.0 / std::numbers::pi); };
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const json& r = j["rows"][i];
    const mm::CutPoint& p = (*cuts)[i];
    EXPECT_EQ(r["theta_deg"].get<double>(), theta[i]);
    EXPECT_EQ(r["e_plane_db"].get<double>(), db(p.e_plane));
    EXPECT_EQ(r["h_plane_db"].get<double>(), db(p.h_plane));
    EXPECT_EQ(r["co_45_db"].get<double>(), db(p.co_45));
    // On the axis the cross-polar is a null: no level.
    if (i == 0) {
      EXPECT_TRUE(r["cross_45_db"].is_null());
    } else {
      EXPECT_EQ(r["cross_45_db"].get<double>(), db(p.cross_45));
    }
    EXPECT_EQ(r["e_plane_phase_deg"].get<double>(), deg(p.e_plane));
    EXPECT_EQ(r["h_plane_phase_deg"].get<double>(), deg(p.h_plane));
  }
  // A descending cut gives the same rows in its own order.
  const json down = run_json(folder.path(), {"--sections", "step.csv", "--frequency", "10",
                                             "--theta", "90:0:-45", "--modes", "10"});
  ASSERT_EQ(down["rows"].size(), 3u);
  // The angles run 90, 45, 0, so row i must equal row 2 - i of the rising cut: the order of the
  // angles may not change a single digit.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(down["rows"][i], j["rows"][2 - i]);
}

// The rows of a result without its heading, for comparing two sources of one horn.
json rows_of(const fs::path& folder, const std::vector<std::string>& arguments) {
  // Drops "horn" and "profile", which name the source and so differ between two runs whose figures
  // should agree.
  return run_json(folder, arguments)["rows"];
}

// Each part compares rows for equality: csv against json, centimetres against millimetres, then a
// horn built from options against the stack that the profile command wrote for it, and last a file
// against standard output.
TEST(AnalyseCommand, OneHornFromEveryKindOfSource) {
  TempFolder folder("analyse-sources");
  write_file(folder.path() / "step.csv", kStepCsv);
  write_file(folder.path() / "step.json", kStepJson);
  const std::vector<std::string> sweep = {"--frequency", "9.5:10.5:0.5", "--modes", "10"};
  const json from_csv = rows_of(folder.path(), with({"--sections", "step.csv"}, sweep));
  EXPECT_EQ(rows_of(folder.path(), with({"--sections", "step.json"}, sweep)), from_csv);

  // In millimetres the same horn: lengths ten times, every other figure the same.
  const json in_mm =
      rows_of(folder.path(), with({"--sections", "step.csv", "--units", "mm"}, sweep));
  // Asserted before the loop, which indexes both arrays with the size of one.
  ASSERT_EQ(in_mm.size(), from_csv.size());
  for (std::size_t i = 0; i < in_mm.size(); ++i) {
    for (const char* plane : {"e", "h"}) {
      // The phase centre is a length, so it scales by 10 and its key changes its ending. DOUBLE_EQ
      // allows a few units in the last place for the conversion; the return loss and directivity,
      // which have no length unit, must agree exactly.
      EXPECT_DOUBLE_EQ(
          in_mm[i][std::string("phase_centre_") + plane + "_mm"].get<double>(),
          10.0 * from_csv[i][std::string("phase_centre_") + plane + "_cm"].get<double>());
    }
    EXPECT_EQ(in_mm[i]["return_loss_db"], from_csv[i]["return_loss_db"]);
    EXPECT_EQ(in_mm[i]["directivity_dbi"], from_csv[i]["directivity_dbi"]);
  }

  // A horn profiled here and the stack welkap profile writes for it are one horn.
  const std::vector<std::string> horn = {"--aperture",     "20",   "--slant",           "60",
                                         "--band",         "9:11", "--units",           "mm",
                                         "--input-radius", "15",   "--converter-slots", "2"};
  // The same option list goes to both commands, so the comparison shows that they read it alike
  // and build the same stack. For profile, --sections names a file to write; for analyse below,
  // the file to read.
  std::vector<std::string> profile = with({"profile"}, horn);
  profile.insert(profile.end(), {"--sections", "small.csv", "--output", "profile.txt"});
  const Outcome written = welkap_test::run_welkap({.folder = folder.path(), .arguments = profile});
  // The analysis below reads small.csv, so there is no point in going on if it was not written.
  ASSERT_EQ(written.status, 0) << written.diagnostics;
  const std::vector<std::string> analysis = {"--frequency", "9:11:1", "--modes", "20"};
  const json profiled = run_json(folder.path(), with(horn, analysis));
  EXPECT_EQ(profiled["rows"],
            rows_of(folder.path(), with({"--sections", "small.csv", "--units", "mm"}, analysis)));
  EXPECT_EQ(profiled["horn"]["source"], "profile");
  EXPECT_EQ(profiled["horn"]["sections"], 9);  // the input guide, then 4 slots and 4 ridges
  EXPECT_EQ(profiled["profile"]["periods"], 4);
  EXPECT_EQ(profiled["profile"]["aperture_radius_mm"], 20.0);

  // Without --frequency, the band in 101 points; the cuts at the design frequency.
  const json band = run_json(folder.path(), with(horn, {"--modes", "6"}));
  // The band 9 to 11 GHz in 101 points is spaced 2 / 100 = 0.02 GHz, so row 50 is 9 + 50 × 0.02 =
  // 10 GHz. The rows at the start, middle and end are compared exactly, so rounding may not shift
  // them.
  ASSERT_EQ(band["rows"].size(), 101u);
  EXPECT_EQ(band["rows"][0]["frequency_ghz"], 9.0);
  EXPECT_EQ(band["rows"][50]["frequency_ghz"], 10.0);
  EXPECT_EQ(band["rows"][100]["frequency_ghz"], 11.0);
  // --theta needs one frequency and none is given, so the profile supplies it. With --sections the
  // same omission is an error, as the table of refusals shows.
  const json cut = run_json(folder.path(), with(horn, {"--modes", "6", "--theta", "0:10:10"}));
  EXPECT_EQ(cut["frequency_ghz"], profiled["profile"]["design_frequency_ghz"]);

  // --output writes the same text to the file, nothing to standard output.
  const Outcome to_file =
      welkap(folder.path(),
             with({"--sections", "step.csv", "--output", "result.csv", "--format", "csv"}, sweep));
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.console, "");
  const Outcome to_console =
      welkap(folder.path(), with({"--sections", "step.csv", "--format", "csv"}, sweep));
  // Compared byte for byte with what the same run prints, so the file gets no extra heading or
  // line end.
  EXPECT_EQ(read_file(folder.path() / "result.csv"), to_console.console);
}

// A cavity between two small irises in a smooth guide: a resonance a few MHz
// wide, just below the closed cavity's TE111 frequency (10.48 GHz), which a 20 MHz
// sweep cannot follow: reported in json and named in one warning (after that of
// the aperture, 1.2 cm, under a wavelength).
TEST(AnalyseCommand, NamesTheResonancesItFinds) {
  TempFolder folder("analyse-resonance");
  // The 2 cm cavity of radius 1.2 cm has its TE11 cutoff at 7.32 GHz and half a guide wavelength
  // along its length at 29.979 / 4 = 7.49 GHz; √(7.32² + 7.49²) = 10.48 GHz. The irises of radius
  // 0.3 cm cut off near 29.3 GHz, so they couple the cavity only weakly and the resonance is
  // narrow.
  write_file(folder.path() / "cavity.csv",
             "radius_cm,length_cm\n1.2,1\n0.3,0.05\n1.2,2\n0.3,0.05\n1.2,1\n");
  const Outcome outcome =
      welkap(folder.path(), {"--sections", "cavity.csv", "--frequency", "9.9:10.62:0.02", "--modes",
                             "30", "--format", "json"});
  ASSERT_EQ(outcome.status, 0) << outcome.diagnostics;
  const json j = json::parse(outcome.console);
  ASSERT_EQ(j["resonances"].size(), 1u);
  const json& r = j["resonances"][0];
  const double f0 = r["frequency_ghz"].get<double>();
  // The range allows for the irises, which pull the resonance below the 10.48 GHz of the closed
  // cavity, without fixing a value that depends on the numerics.
  EXPECT_GT(f0, 10.3);
  EXPECT_LT(f0, 10.48);
  EXPECT_GT(r["width_ghz"].get<double>(), 0.0);
  // Narrower than the 0.02 GHz spacing of the sweep, which is the condition the warning speaks of.
  EXPECT_LT(r["width_ghz"].get<double>(), 0.02);
  ASSERT_FALSE(r["rows_ghz"].empty());
  // The rows named as disturbed lie within three spacings, 0.06 GHz, of the resonance; the 1e-9
  // absorbs rounding in the frequencies.
  for (const json& row : r["rows_ghz"]) EXPECT_NEAR(row.get<double>(), f0, 3 * 0.02 + 1e-9);
  char at[32];
  // The warning gives the frequency to four decimals, so the json's full double is formatted the
  // same way before the texts are compared.
  std::snprintf(at, sizeof at, "%.4f", f0);
  ASSERT_EQ(j["warnings"].size(), 2u);
  // Index 1, as the warning about the aperture comes first: its radius of 1.2 cm is under a
  // wavelength below 25 GHz, and the sweep ends at 10.62.
  const std::string warning = j["warnings"][1];
  const std::string start = "a narrow resonance at " + std::string(at) + " GHz (";
  EXPECT_EQ(warning.substr(0, start.size()), start) << warning;
  EXPECT_NE(warning.find("narrower than the sweep's spacing: the rows near it ("),
            std::string::npos);
  EXPECT_TRUE(warning.ends_with("; sample finer there to follow it")) << warning;
  EXPECT_TRUE(outcome.diagnostics.ends_with("welkap analyse: warning: " + warning + "\n"));
}

// Under an address-space limit (ulimit -v): a stack whose one frequency needs
// more is refused at once with the figure and the mode count that fits; one
// whose frequencies fit a few at a time runs that many at once, not one per
// thread, and completes within the limit. (A sanitizer's shadow memory takes
// the address space: not there.)
#if defined(__SANITIZE_ADDRESS__)
#define WELKAP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The branch for compilers that announce the sanitizer through __has_feature. The question is
// nested in its own #if because a preprocessor without __has_feature could not parse the call,
// even after a failed defined() in the same condition.
#define WELKAP_ADDRESS_SANITIZER 1
#endif
#endif

TEST(AnalyseCommand, StaysWithinTheMemory) {
#if defined(WELKAP_ADDRESS_SANITIZER)
  // GTEST_SKIP returns from the test, so none of the runs below is started.
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  TempFolder folder("analyse-memory");
  // Alternates radii of 1.0 and 1.3 cm in sections 0.1 cm long, beginning with 1.0, so each
  // junction is a real step to be matched. 600 sections make a horn of 60 cm, 10000 one of 10 m.
  const auto stack = [](int sections) {
    std::string csv = "radius_cm,length_cm\n";
    for (int i = 0; i < sections; ++i) csv += i % 2 ? "1.3,0.1\n" : "1.0,0.1\n";
    return csv;
  };
  write_file(folder.path() / "huge.csv", stack(10000));
  write_file(folder.path() / "long.csv", stack(600));
  // 600 × 2^20 bytes, or 600 MiB, set for the child process through RunOptions; the test's own
  // process is not limited by it.
  constexpr rlim_t kLimit = 600u << 20;
  const Outcome refused = welkap_test::run_welkap(
      RunOptions{.folder = folder.path(),
                 .arguments = {"analyse", "--sections", "huge.csv", "--frequency", "9:11:0.1"},
                 .max_address_space = kLimit});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.console, "");
  // The command line gives no --modes, yet the message names 140, the count the command chose for
  // itself. Only the fixed parts of the message are matched here and below, since the memory
  // figures and the count that fits are not fixed by the test.
  EXPECT_TRUE(refused.diagnostics.starts_with("welkap analyse: --modes 140 needs "))
      << refused.diagnostics;
  EXPECT_NE(refused.diagnostics.find(" for each frequency at once), more than the "),
            std::string::npos)
      << refused.diagnostics;
  EXPECT_NE(refused.diagnostics.find(" modes fit\n"), std::string::npos) << refused.diagnostics;

  // Eight frequencies, 10 to 10.7 GHz, and eight threads: one frequency per thread would mean all
  // eight at once. The run must hold back some of them by itself, as the command line does not
  // change.
  const Outcome fitted = welkap_test::run_welkap(
      RunOptions{.folder = folder.path(),
                 .arguments = {"analyse", "--sections", "long.csv", "--frequency", "10:10.7:0.1",
                               "--modes", "60", "--threads", "8", "--format", "csv"},
                 .max_address_space = kLimit});
  EXPECT_EQ(fitted.status, 0) << fitted.diagnostics;
  // The csv header and eight rows: no frequency may be dropped to save memory.
  EXPECT_EQ(std::count(fitted.console.begin(), fitted.console.end(), '\n'), 9);
  // The peak is reported in KiB and the limit is in bytes, hence the factor 1024.
  EXPECT_LT(fitted.peak_rss_kib * 1024, static_cast<long>(kLimit));
}

// Each case must end with status 2, an empty standard output and exactly one message followed by
// the pointer to --help. Most cases have a single thing wrong, so the message cannot depend on
// which check comes first.
TEST(AnalyseCommand, RefusesBadInputWithOneLine) {
  TempFolder folder("analyse-errors");
  write_file(folder.path() / "step.csv", kStepCsv);
  write_file(folder.path() / "zero.csv", "radius_cm,length_cm\n1.0,2\n0,2\n");
  // Holds the same valid text as step.csv, so the refusal rests on the ending of the name and not
  // on the content.
  write_file(folder.path() / "step.txt", kStepCsv);
  fs::create_directory(folder.path() / "folder.csv");
  // A name linked to a device that never ends, a file one byte beyond the limit
  // (sparse), and a radius no horn has.
  fs::create_symlink("/dev/zero", folder.path() / "endless.csv");
  // Created empty and then stretched, so the file is one byte over the limit in size without that
  // much text being written. The bound comes from the program's own constant, while the expected
  // message spells it out as 64 MiB.
  write_file(folder.path() / "large.csv", "");
  fs::resize_file(folder.path() / "large.csv", welkap::kLargestSectionsText + 1);
  write_file(folder.path() / "huge.csv", "radius_cm,length_cm\n1.0,2\n1e300,2\n");
  // A NUL byte in a field is shown, not the message's end; a long field is clipped.
  write_file(folder.path() / "nul.csv", std::string("radius_cm,length_cm\n1\0x,2\n", 25));
  // The message must show the first 60 characters and the true length, 5000 bytes, so that a huge
  // field cannot flood the terminal.
  write_file(folder.path() / "long.csv", "radius_cm,length_cm\n" + std::string(5000, 'a') + ",2\n");
  const std::vector<std::string> step = {"--sections", "step.csv"};
  // Complete but for --band: alone it yields the error about the missing band, and the other cases
  // add the band and then one fault.
  const std::vector<std::string> small = {"--aperture", "20", "--slant", "60", "--units", "mm"};
  // Some figures can be checked by hand. 0:1:1e-5 would give 100001 frequencies, over the limit of
  // 10000. Half the shortest wavelength at 11 GHz is 299.79 / 11 / 2 = 13.63 mm. For too few modes
  // there are two endings: a count that would do, or, beyond the reach of 400 modes at 2003.6098
  // GHz, a statement that none does.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--frequency", "9"},
       "--sections or --aperture, --slant and --band are required (the horn)"},
      {step, "--frequency is required with --sections (the file gives no band)"},
      {with(step, {"--theta", "0:10:5"}),
       "--frequency is required with --sections (the file gives no band)"},
      {{"--sections", "step.txt", "--frequency", "9"},
       "--sections must end in .csv or .json (the file's format), got \"step.txt\""},
      {{"--sections", "none.csv", "--frequency", "9"},
       "--sections cannot be read (No such file or directory), got \"none.csv\""},
      {{"--sections", "folder.csv", "--frequency", "9"},
       "--sections cannot be read (Is a directory), got \"folder.csv\""},
      {{"--sections", "zero.csv", "--frequency", "9"},
       "zero.csv:3: radius is zero: a section needs a radius above 0"},
      {{"--sections", "endless.csv", "--frequency", "9"},
       "--sections must be a regular file or a pipe, not a device or a socket, got "
       "\"endless.csv\""},
      {{"--sections", "large.csv", "--frequency", "9"},
       "--sections must hold at most 64 MiB of text, the most a sections file may, got "
       "\"large.csv\""},
      {{"--sections", "huge.csv", "--frequency", "9"},
       "huge.csv:3: radius 1e+300 cm must be at most 100 m (10000 cm): no horn is longer"},
      {{"--sections", "nul.csv", "--frequency", "9"},
       "nul.csv:2: radius is not a number: \"1\\x00x\""},
      {{"--sections", "long.csv", "--frequency", "9"},
       "long.csv:2: radius is not a number: \"" + std::string(60, 'a') + "…\" (5000 bytes)"},
      {with(step, {"--frequency", "9", "--aperture", "2"}),
       "--aperture cannot be used with --sections (the file is the horn)"},
      {with(step, {"--frequency", "9", "--band", "9:11"}),
       "--band cannot be used with --sections (the file is the horn)"},
      {with(step, {"--frequency", "ten"}), "--frequency must be a positive number, got \"ten\""},
      {with(step, {"--frequency", "0:1:1e-5"}),
       "--frequency must give at most 10000 frequencies (each is a whole analysis), got "
       "\"0:1:1e-5\""},
      {with(step, {"--frequency", "5:7:1"}),
       "--frequency is below the TE11 cutoff of the input guide (radius 1 cm), 8.785 GHz, at "
       "every frequency, got \"5:7:1\""},
      {with(step, {"--frequency", "5", "--theta", "0:10:5"}),
       "--frequency is below the TE11 cutoff of the input guide (radius 1 cm), 8.785 GHz, got "
       "\"5\""},
      {with(step, {"--frequency", "9:10:1", "--theta", "0:10:5"}),
       "--frequency must be one frequency (the cuts of --theta are at one frequency), got "
       "\"9:10:1\""},
      {with(step, {"--frequency", "9", "--theta", "0:190:5"}),
       "--theta must stay within 0 to 180 degrees, got \"0:190:5\""},
      {with(step, {"--frequency", "9", "--modes", "0"}),
       "--modes must be a whole number from 1 to 400, got \"0\""},
      {with(step, {"--frequency", "9", "--modes", "12.5"}),
       "--modes must be a whole number from 1 to 400, got \"12.5\""},
      {with(step, {"--frequency", "9", "--modes", "401"}),
       "--modes must be a whole number from 1 to 400, got \"401\""},
      {with(step, {"--frequency", "9:100:1", "--modes", "15"}),
       "--modes 15 keeps too few modes for this horn at 100 GHz: above 79.8644 GHz the widest "
       "section carries propagating modes that it leaves out, and the field cannot be "
       "represented; give --modes 20 or more, got --frequency \"9:100:1\""},
      {with(step, {"--frequency", "2147483648", "--modes", "15"}),
       "--modes 15 keeps too few modes for this horn at 2147483648 GHz: above 79.8644 GHz the "
       "widest section carries propagating modes that it leaves out, and the field cannot be "
       "represented; no mode count up to 400 reaches it (--modes 400 reaches 2003.6098 GHz), got "
       "--frequency \"2147483648\""},
      {with(step, {"--frequency", "1e7", "--theta", "0:10:5"}),
       "--modes 140 keeps too few modes for this horn at 1e+07 GHz: above 704.5033 GHz the "
       "widest section carries propagating modes that it leaves out, and the field cannot be "
       "represented; no mode count up to 400 reaches it (--modes 400 reaches 2003.6098 GHz), got "
       "--frequency \"1e7\""},
      {with(step, {"--frequency", "9", "--threads", "-1"}),
       "--threads must be a whole number from 0 to 1024, got \"-1\""},
      {small, "--band is required"},
      {with(small, {"--band", "9:11", "--pitch", "20"}),
       "--pitch must be below half the shortest wavelength, λ_min/2 = 13.63 mm (built as 15.88 "
       "mm): the corrugations' stop band at 11 GHz, got \"20\""},
      {with(small, {"--band", "9:11", "--gain", "20"}), "unknown option \"--gain\""},
      {with(small, {"--band", "9:11", "--modes", "2"}),
       "--modes 2 keeps too few modes for this horn at 11 GHz (the band's top): above 7.2476 GHz "
       "the widest section carries propagating modes that it leaves out, and the field cannot "
       "be represented; give --modes 4 or more"},
      {with(step, {"--frequency", "9", "--metal", "steel"}),
       "--metal must name a metal of silver, copper, gold, aluminium, brass, got \"steel\""},
      {with(step, {"--frequency", "9", "--conductivity", "1e3"}),
       "--conductivity must be from 1e5 to 1e9 S/m (a good conductor), got \"1e3\""},
      {with(step, {"--frequency", "9", "--conductivity", "copper"}),
       "--conductivity must be a positive number, got \"copper\""},
      {with(step, {"--frequency", "9", "--metal", "copper", "--conductivity", "5e7"}),
       "--conductivity cannot be used with --metal (which sets it)"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = welkap(folder.path(), c.arguments);
    // The case's message is added to each check, as the loop would otherwise not tell which entry
    // failed. These are EXPECTs, so one failing case does not hide those after it.
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.console, "") << c.message;
    // The whole of standard error is compared, so a stray warning before the error, or a second
    // error after it, fails the case.
    EXPECT_EQ(outcome.diagnostics, "welkap analyse: " + c.message +
                                       "\nRun 'welkap analyse --help' for more information.\n");
  }
}

}  // namespace
