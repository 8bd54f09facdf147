// welkap analyse --radiation body through the built program: the rows are the
// body model's called here (the outer wall of --wall, the flanges of --flange),
// the power radiated over the sphere balances what the inside lets through,
// the cuts reach 180°, the outputs state the outside and the discretisation,
// the aperture model stays the default, and every refusal has its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "cli/tests/analyse_runs.h"
#include "exterior/exterior.h"
#include "geometry/sections.h"
#include "horn/pattern.h"
#include "modematch/modematch.h"
#include "tests/e2e/run_welkap.h"

namespace {

namespace fs = std::filesystem;
namespace mm = welkap::modematch;
namespace ex = welkap::exterior;
using nlohmann::json;
using welkap_test::kStep;
using welkap_test::kStepCsv;
using welkap_test::Outcome;
using welkap_test::RunOptions;
using welkap_test::TempFolder;
using welkap_test::with;
using welkap_test::write_file;

// Callers give the options alone, since the shared helper puts "analyse" in front. The status is
// left unchecked, which is what the refusal test needs.
Outcome welkap(const fs::path& folder, std::vector<std::string> arguments) {
  return welkap_test::analyse(folder, std::move(arguments));
}

json run_json(const fs::path& folder, const std::vector<std::string>& arguments) {
  return welkap_test::analyse_json(folder, arguments);
}

// A 1 cm guide opening to 1.5 cm, 2 cm of each; its sections in mm on the
// command line, so that --wall and --flange are turned into the file's unit.
const std::vector<std::string> kStepArgs = {"--sections", "step.csv", "--modes",
                                            "20",         "--units",  "mm"};

// Builds in this process the horn that kStepArgs describes to the program, with the same sections
// in cm and the same 20 modes, so the two can be compared number for number. The lengths in the
// outside are therefore in cm too, though the command line gives them in mm. Changing the mode
// count here or in kStepArgs alone would break the exact comparisons.
ex::Body step_body(const ex::Outside& outside) {
  mm::Checked<mm::Horn> horn = mm::prepare(kStep, welkap::Unit::cm, 20);
  EXPECT_TRUE(horn.ok()) << horn.error();
  mm::Checked<ex::Body> body = ex::prepare(*horn, outside);
  EXPECT_TRUE(body.ok()) << body.error();
  return *body;
}

// A key that is absent, or whose value is null, throws here instead of reading as zero, so a
// figure the program left empty fails the test.
double at(const json& row, const std::string& key) {
  return row.at(key).get<double>();
}

TEST(BodyModel, RowsAreTheBodyModelsForEachOutside) {
  TempFolder folder("body-rows");
  write_file(folder.path() / "step.csv", kStepCsv);
  // Each case states one outside twice, as options in mm and as the model's own structure in cm:
  // --wall 3 is 0.3 cm, and --flange 40 with a thickness of 5 is 4.0 and 0.5 cm. The last column
  // is the name expected in the json.
  const struct {
    std::vector<std::string> options;
    ex::Outside outside;
    std::string flange;
  } cases[] = {
      {{"--wall", "3"}, {.wall = 0.3, .outer_profile = {}, .flange = {}}, "none"},
      {{"--wall", "2", "--flange", "40", "--flange-thickness", "5"},
       {.wall = 0.2, .outer_profile = {}, .flange = {ex::FlangeKind::finite, 4.0, 0.5}},
       "finite"},
      {{"--flange", "infinite"},
       {.wall = 0.0, .outer_profile = {}, .flange = {ex::FlangeKind::infinite, 0.0, 0.0}},
       "infinite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flange);
    const json j = run_json(folder.path(), with(with(kStepArgs, c.options),
                                                {"--frequency", "10:12:2", "--radiation", "body"}));
    EXPECT_EQ(j["model"]["outside"]["flange"], c.flange);
    // The wall comes back in the unit of the command line: 0.3 cm must read 3 mm. The tolerance
    // absorbs the rounding of the factor 10.
    EXPECT_NEAR(at(j["model"]["outside"], "wall_mm"), 10.0 * c.outside.wall, 1e-12);
    EXPECT_EQ(j["model"]["assumptions"], std::string(ex::kAssumptions));
    EXPECT_TRUE(j["resonances"].empty());
    const ex::Body body = step_body(c.outside);
    ASSERT_EQ(j["rows"].size(), 2u);
    for (const json& row : j["rows"]) {
      // The frequency is taken from the printed row, so the model is called at the very number the
      // program reports.
      const double f = at(row, "frequency_ghz");
      const mm::Checked<ex::FrequencyResult> want = ex::analyse(body, f);
      ASSERT_TRUE(want.ok()) << want.error();
      // These comparisons have no tolerance: they hold when the json carries enough digits to give
      // back the same double and the options in mm become the same cm values as in the table
      // above.
      EXPECT_EQ(at(row, "return_loss_db"), want->row.return_loss_db);
      EXPECT_EQ(at(row, "s11_phase_deg"), want->row.s11_phase_deg);
      EXPECT_EQ(at(row, "directivity_dbi"), want->row.directivity_dbi);
      EXPECT_EQ(at(row, "cross_polar_db"), want->row.cross_polar_db);
      EXPECT_EQ(at(row, "back_lobe_db"), want->back_lobe_db);
      EXPECT_EQ(at(row, "power_balance"), want->power_balance);
      EXPECT_EQ(row["unknowns"], want->discretised.unknowns);
      EXPECT_TRUE(row["return_loss_error_db"].is_null());
      // The far field over the sphere carries what the inside lets through.
      EXPECT_LT(std::abs(at(row, "power_balance")), 1e-3);
    }
  }
}

TEST(BodyModel, TheApertureModelStaysTheDefaultAndTheOpenGuideReflects) {
  TempFolder folder("body-default");
  // A thin-walled guide of 1.5 cm radius, 75 cm (24 wavelengths) long, at
  // ka = 3: the matched aperture has no reflection at all; the open end's is
  // the whole of S11, within 0.2 dB of the Wiener-Hopf solution's |Γ| = 0.03409
  // (exterior/tests/wiener_hopf.py).
  write_file(folder.path() / "guide.csv", "radius_cm,length_cm\n1.5,75\n");
  // From ka = 2πfa/c = 3 with a = 1.5 cm, f = 3c / (2π · 1.5), about 9.54 GHz.
  const double ka3 = 3.0 * welkap::kSpeedOfLightCmGHz / (2.0 * std::numbers::pi * 1.5);
  char frequency[32];
  // Seventeen significant digits bring a double back unchanged, so the program works at the same
  // ka.
  std::snprintf(frequency, sizeof frequency, "%.17g", ka3);
  const std::vector<std::string> base = {"--sections", "guide.csv",   "--modes",
                                         "20",         "--frequency", frequency};
  const json aperture = run_json(folder.path(), base);
  const json named = run_json(folder.path(), with(base, {"--radiation", "aperture"}));
  EXPECT_EQ(aperture, named);
  EXPECT_EQ(aperture["model"]["aperture"], "matched (its reflection neglected)");
  EXPECT_FALSE(aperture["rows"][0].contains("back_lobe_db"));
  const json& matched = aperture["rows"][0]["return_loss_db"];
  // A reflection of exactly zero has an infinite return loss, which json cannot hold as a number,
  // hence null. Rounding may leave a tiny remainder instead; above 100 dB means |S11| below 1e-5.
  EXPECT_TRUE(matched.is_null() || matched.get<double>() > 100.0) << matched;
  const json body = run_json(folder.path(), with(base, {"--radiation", "body"}));
  const json& row = body["rows"][0];
  // −20 log10(0.03409) is 29.35 dB, so values from 29.15 to 29.55 pass. Return loss is positive
  // here while a reflection in dB is negative, hence the change of sign in both comparisons.
  EXPECT_NEAR(at(row, "return_loss_db"), -20.0 * std::log10(0.03409), 0.2);
  EXPECT_NEAR(at(row, "return_loss_db"), -at(row, "outside_reflection_db"), 1e-6);
}

TEST(BodyModel, CutsReachTheBackOfTheHorn) {
  TempFolder folder("body-cuts");
  write_file(folder.path() / "step.csv", kStepCsv);
  const json j = run_json(folder.path(), with(kStepArgs, {"--frequency", "11", "--theta",
                                                          "0:180:45", "--radiation", "body"}));
  // An outside left at its defaults matches a command line without --wall or --flange.
  const ex::Body body = step_body({});
  const std::vector<double> theta = {0, 45, 90, 135, 180};
  const auto want = ex::cuts(body, 11.0, theta);
  ASSERT_TRUE(want.ok()) << want.error();
  ASSERT_EQ(j["rows"].size(), theta.size());
  for (std::size_t i = 0; i < theta.size(); ++i) {
    // The model gives the field itself; the printed level is 20 log10 of its magnitude, taken here
    // once more, so the match is to 1e-12 rather than exact.
    EXPECT_NEAR(at(j["rows"][i], "e_plane_db"), 20.0 * std::log10(std::abs((*want)[i].e_plane)),
                1e-12);
    EXPECT_NEAR(at(j["rows"][i], "h_plane_db"), 20.0 * std::log10(std::abs((*want)[i].h_plane)),
                1e-12);
  }
  // The back of a small open guide is lit: its level at 180° is finite and far above a null.
  EXPECT_GT(at(j["rows"][4], "e_plane_db"), -40.0);
  const auto row = ex::analyse(body, 11.0);
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(at(j["figures"], "back_lobe_db"), row->back_lobe_db);
  EXPECT_EQ(at(j["figures"], "return_loss_db"), row->row.return_loss_db);
  const Outcome table = welkap(
      folder.path(), with(kStepArgs, {"--frequency", "11", "--theta", "0", "--radiation", "body"}));
  ASSERT_EQ(table.status, 0) << table.diagnostics;
  EXPECT_NE(table.console.find(std::string(ex::kAssumptions) + "\n"), std::string::npos);
  EXPECT_NE(table.console.find("the open end by the body model (outer wall at the largest radius, "
                               "back face closed across the input guide, no flange)"),
            std::string::npos)
      << table.console;
  EXPECT_NE(table.console.find("the outside's own TE11 reflection "), std::string::npos);
}

TEST(BodyModel, RefusesBadOptionsWithOneLine) {
  TempFolder folder("body-errors");
  write_file(folder.path() / "step.csv", kStepCsv);
  // Two command lines to spoil: the first runs the aperture model by default, the second the body
  // model. An option refused under one of them may be fine under the other, as --wall and --flange
  // show.
  const std::vector<std::string> step = with(kStepArgs, {"--frequency", "11"});
  const std::vector<std::string> body = with(step, {"--radiation", "body"});
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {with(step, {"--radiation", "huygens"}),
       "--radiation must be aperture or body, got \"huygens\""},
      {with(step, {"--flange", "40"}), "--flange needs --radiation body (the outside's metal)"},
      {with(step, {"--wall", "2"}),
       "--wall cannot be used with --sections without --radiation body (there it is the outer "
       "wall's thickness)"},
      {with(body, {"--flange", "wide"}),
       "--flange must be none, infinite or a positive radius, got \"wide\""},
      {with(body, {"--flange-thickness", "1"}),
       "--flange-thickness needs --flange R (a flange of finite radius)"},
      {with(body, {"--f-over-d", "0.4"}),
       "--f-over-d cannot be used with --radiation body (it takes the Huygens pattern of the "
       "aperture)"},
      {with(body, {"--cut", "a.cut"}),
       "--cut cannot be used with --radiation body (it takes the Huygens pattern of the "
       "aperture)"},
      {with(body, {"--wall", "-1"}), "--wall must be a positive number, got \"-1\""},
      {with(step, {"--aperture", "20"}),
       "--aperture cannot be used with --sections (the file is the horn)"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = welkap(folder.path(), c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.console, "") << c.message;
    EXPECT_EQ(outcome.diagnostics.substr(0, outcome.diagnostics.find('\n')),
              "welkap analyse: " + c.message);
  }
  // A flange inside the outer wall is the model's refusal, named.
  const Outcome inside = welkap(folder.path(), with(body, {"--flange", "10"}));
  // 10 mm is a positive radius, so the option itself parses; the run is refused because 1.0 cm
  // lies inside the horn's 1.5 cm outer wall.
  EXPECT_EQ(inside.status, 2);
  // Searching backwards from position 0 finds the text at the start or nowhere, so this is a
  // prefix test; the reason inside the brackets is not fixed.
  EXPECT_EQ(inside.diagnostics.rfind("welkap analyse: --radiation body: the outside cannot be "
                                     "modelled (",
                                     0),
            0u)
      << inside.diagnostics;
}

}  // namespace
