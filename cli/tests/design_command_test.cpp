// welkap optimise and welkap tolerance through the built program, at a small
// mode count: the optimised profile and its files are exactly what welkap
// profile makes from the parameters found; the same seed gives the same bytes
// on one thread and two; σ = 0 gives the nominal verdict; every error is one
// line naming the option, status 2, and leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/run_welkap.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using welkap_test::Outcome;
using welkap_test::read_file;
using welkap_test::RunOptions;
using welkap_test::TempFolder;

// Runs the built program once with `folder` as the place for its files: a bare name such as
// found.csv in the arguments is looked for there afterwards. The outcome holds the exit status,
// the standard output (`console`) and the standard error (`diagnostics`).
Outcome welkap(const fs::path& folder, std::vector<std::string> arguments) {
  return welkap_test::run_welkap(RunOptions{.folder = folder, .arguments = std::move(arguments)});
}

// Takes the base by value, so that the shared constants below stay as they are and calls can be
// nested. The additions go at the end, which keeps the subcommand at the front, where later tests
// read it.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The aperture is a radius in inches: the last row of the stack is expected at 2.927 × 25.4 mm
// further down. The band is in GHz.
const std::vector<std::string> kHorn = {"--aperture", "2.927",    "--slant", "7.259",
                                        "--band",     "8.2:12.2", "--units", "in"};

// A search of a few seconds: N = 20, five frequencies, two starts.
const std::vector<std::string> kSmallSearch = {"--search-modes",
                                               "20",
                                               "--modes",
                                               "20",
                                               "--frequencies",
                                               "5",
                                               "--starts",
                                               "2",
                                               "--max-evaluations",
                                               "40",
                                               "--finish-evaluations",
                                               "4",
                                               "--check-frequencies",
                                               "11"};

// The subcommand comes first, then the horn, the small search and what the test adds. An option
// already in kSmallSearch would stand twice if it were added here, so a test that changes one
// edits a copy of the list.
std::vector<std::string> optimise(const std::vector<std::string>& more) {
  return with(with(with({"optimise"}, kHorn), kSmallSearch), more);
}

// Writes each number as json does, with enough digits to read back as the same double. The program
// then gets exactly the depths found; a fixed number of decimals would spoil the byte comparisons
// that rest on them. An empty list gives an empty text.
std::string comma_list(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) {
    // The text is empty only before the first value, so {0.5, 0.25} becomes "0.5,0.25" with no
    // comma at either end.
    if (!text.empty()) text += ",";
    text += json(v).dump();
  }
  return text;
}

// Makes the horn twice, once as the optimiser's result and once by welkap profile from the
// reported depths, and compares the files byte for byte. A depth rounded in the report, or a
// second way of building the horn inside optimise, would show here.
TEST(OptimiseCommand, ResultIsTheProfileOfItsParameters) {
  TempFolder folder("optimise");
  const Outcome run = welkap(
      folder.path(), optimise({"--format", "json", "--write-sections", "found.csv", "--profile",
                               "found.txt", "--svg", "found.svg", "--threads", "2"}));
  // Stops here on failure, with the program's own message; parsing an empty console would throw
  // instead and hide it.
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const json r = json::parse(run.console);
  // One row for each of the 11 frequencies of --check-frequencies, not the 5 that the search uses.
  EXPECT_EQ(r["rows"].size(), 11u);
  // A tie is allowed for the worst margin, but not a loss. The sampled margin on the next lines
  // must gain more than 3 dB, so a search that returns its starting point fails there.
  EXPECT_GE(r["worst_margin_after_db"].get<double>(), r["worst_margin_before_db"].get<double>());
  EXPECT_GT(r["sampled_margin_after_db"].get<double>(),
            r["sampled_margin_before_db"].get<double>() + 3.0);
  // Only the presence of these keys is checked; their values depend on the path of the search.
  for (const char* key : {"worst_return_loss_after_db", "worst_cross_polar_after_db",
                          "worst_margin_with_resonances_after_db", "resonances_after",
                          "parameters_before", "starts", "search", "finish", "check"}) {
    EXPECT_TRUE(r.contains(key)) << key;
  }
  // The converter's depths found, and within their bounds.
  std::vector<double> depths;
  // The depths are collected in the order reported, which is the order --converter-depths takes
  // them in below. The bounds are inclusive, as a search may end on one.
  for (const json& p : r["parameters"]) {
    EXPECT_GE(p["after"].get<double>(), p["lower"].get<double>());
    EXPECT_LE(p["after"].get<double>(), p["upper"].get<double>());
    depths.push_back(p["after"].get<double>());
  }
  // Five are the first depth and converter depths 2 to 5. The count is asserted because depths[0]
  // is read next.
  ASSERT_EQ(depths.size(), 5u);
  // Compared without a tolerance: both places must report the same double.
  EXPECT_EQ(r["parameters_after"]["first_depth_wavelengths"].get<double>(), depths[0]);

  // welkap profile with those depths makes the same horn, to the last digit.
  const std::vector<std::string> profile =
      with(with({"profile"}, kHorn), {"--converter-depths", comma_list(depths)});
  // These files get names of their own, so that the second run leaves the optimiser's files in
  // place for the comparison.
  const Outcome again =
      welkap(folder.path(), with(profile, {"--write-sections", "again.csv", "--svg", "again.svg"}));
  ASSERT_EQ(again.status, 0) << again.diagnostics;
  // Whole files are compared as text, so a change in the last digit, the order or the layout
  // counts as a difference.
  EXPECT_EQ(read_file(folder.path() / "found.csv"), read_file(folder.path() / "again.csv"));
  EXPECT_EQ(read_file(folder.path() / "found.svg"), read_file(folder.path() / "again.svg"));
  const std::string profile_text =
      welkap(folder.path(), with(profile, {"--format", "json"})).console;
  // found.txt holds JSON despite its ending: the optimiser ran with --format json, and its
  // --profile file must equal what welkap profile prints in that format.
  EXPECT_EQ(read_file(folder.path() / "found.txt"), profile_text);
  const json profile_json = json::parse(profile_text);
  // The report carries the profile as well, so its rows and settings are held against the same
  // run.
  EXPECT_EQ(r["profile"]["rows"], profile_json["rows"]);
  EXPECT_EQ(r["profile"]["settings"], profile_json["settings"]);
}

// The heading says what the finish counts and gives the parameters to 0.001
// λ_c, as the horn has them; a horn of one period varies its first depth alone
// and says why.
TEST(OptimiseCommand, HeadingSaysWhatIsCountedToThePrecisionThatCounts) {
  TempFolder folder("optimise-heading");
  // Returns the line from `start` up to its newline, or an empty string when `start` is missing,
  // which then fails the match instead of throwing. On a last line without a newline the length is
  // huge, and substr cuts it at the end of the text.
  const auto line = [](const std::string& text, const std::string& start) {
    const std::size_t at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  // Runs once with the finish turned off and once with it on, as the heading must count the
  // evaluations made in either case.
  for (const char* budget : {"0", "4"}) {
    // Works on a copy and replaces the value that follows --finish-evaluations, here "4" by "0",
    // so the option still stands only once.
    std::vector<std::string> search = kSmallSearch;
    *(std::find(search.begin(), search.end(), "--finish-evaluations") + 1) = budget;
    const Outcome run = welkap(folder.path(), with(with({"optimise"}, kHorn), search));
    ASSERT_EQ(run.status, 0) << run.diagnostics;
    const std::string heading = line(run.console, "search: ");
    // regex_match needs the whole line to fit. The finish may stop before its budget, hence [0-4];
    // the winning start is counted from 0, so two starts give 0 or 1. No seed is passed, so seed 1
    // is the default.
    EXPECT_TRUE(std::regex_match(heading, std::regex("search: 2 starts from seed 1, 40 evaluations "
                                                     "at N = 20 over 5 frequencies; finish: 2 "
                                                     "starts ranked and [0-4] evaluations at N = "
                                                     "20, from start [01]")))
        << heading;
    // The pattern above would also accept 1 to 4 evaluations, so a budget of 0 is pinned to
    // exactly 0 here.
    if (std::string(budget) == "0") {
      EXPECT_NE(heading.find("ranked and 0 evaluations"), heading.npos);
    }
    const std::string parameters = line(run.console, "parameters, before -> after: ");
    // The first depth sets out from 0.500, and exactly four converter depths, 2 to 5, must follow
    // it. Each value has three decimals, no more and no fewer.
    EXPECT_TRUE(std::regex_match(
        parameters, std::regex("parameters, before -> after: first depth 0\\.500 -> 0\\.\\d{3} "
                               "λ_c(, converter depth [2-5] 0\\.\\d{3} -> 0\\.\\d{3} λ_c){4}")))
        << parameters;
  }
  const Outcome one_period =
      welkap(folder.path(), with({"optimise", "--aperture", "13.386", "--slant", "34.905", "--band",
                                  "10.7:12.75", "--units", "mm", "--format", "json"},
                                 kSmallSearch));
  // Having too few periods is a warning and no error: the status stays 0 and the message goes to
  // standard error, which leaves the JSON on the console fit to parse.
  ASSERT_EQ(one_period.status, 0) << one_period.diagnostics;
  const json r = json::parse(one_period.console);
  // The size is asserted first, because element 0 is read on the next lines.
  ASSERT_EQ(r["parameters"].size(), 1u);
  EXPECT_EQ(r["parameters"][0]["name"], "first depth");
  EXPECT_EQ(r["parameters"][0]["decimals"], 3);
  EXPECT_NE(
      one_period.diagnostics.find("welkap optimise: warning: the horn has 1 period: converter "
                                  "depths 2 to 5 do not vary (of slots it does not build)\n"),
      std::string::npos)
      << one_period.diagnostics;
  EXPECT_EQ(one_period.diagnostics.find("ends at its"), std::string::npos)
      << one_period.diagnostics;
}

// The search's result reaches no file and no standard output when one of its
// outputs is a full device, the report's or another.
// The gradient search with beam goals and the profile's freedoms: json names
// each goal's worst, its margin and where, the least of which is the worst
// margin; the text says what was asked for and each goal's worst.
TEST(OptimiseCommand, BeamGoalsReportEachGoalsWorst) {
  // Runs the same goals twice, once as JSON for the numbers and once as text for the wording.
  TempFolder folder("optimise-beam");
  const std::vector<std::string> goals = {"--method",        "gradient",
                                          "--edge-taper",    "-12@34.7",
                                          "--gain-range",    "20:24",
                                          "--beam-equality", "3",
                                          "--vary",          "converter-depths,balance-frequency"};
  const Outcome run = welkap(folder.path(), optimise(with(goals, {"--format", "json"})));
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const json r = json::parse(run.console);
  EXPECT_EQ(r["search"]["method"], "gradient");
  // Two plain strings in braces make a JSON array; nlohmann's json makes an object only when every
  // element is itself a pair that starts with a string.
  EXPECT_EQ(r["vary"], json({"converter-depths", "balance-frequency"}));
  EXPECT_EQ(r["beam_goals"]["edge_taper_angle_deg"].get<double>(), 34.7);
  // Four kinds of limit were added or kept by default, but the edge taper counts once in E and
  // once in H: return loss, cross-polar, two tapers, beam equality and gain make six.
  ASSERT_EQ(r["goals_after"].size(), 6u);
  // Starts at infinity, so the first margin always replaces it. The least of the six must then
  // equal the reported worst margin exactly, since it is one of them and not worked out afresh.
  double least = HUGE_VAL;
  std::vector<std::string> names;
  for (const json& g : r["goals_after"]) {
    names.push_back(g["goal"].get<std::string>());
    least = std::min(least, g["margin"].get<double>());
    // Each goal's worst must lie at a frequency inside the band asked for, its edges included.
    const double f = g["frequency_ghz"].get<double>();
    EXPECT_GE(f, 8.2);
    EXPECT_LE(f, 12.2);
  }
  // The order is part of what is checked, not only the set of names.
  EXPECT_EQ(names, (std::vector<std::string>{"return_loss", "cross_polar", "edge_taper_e",
                                             "edge_taper_h", "beam_equality", "gain"}));
  EXPECT_EQ(least, r["worst_margin_after_db"].get<double>());
  // The balance frequency was freed by --vary, so its final value has to be reported beside the
  // depths.
  EXPECT_TRUE(r["parameters_after"].contains("balance_frequency_ghz"));
  const Outcome text = welkap(folder.path(), optimise(goals));
  ASSERT_EQ(text.status, 0) << text.diagnostics;
  // The newline in front ties the text to the start of a line, and the one near the end makes the
  // search line follow directly. The ± 1.5 dB is the default tolerance, as no
  // --edge-taper-tolerance is given.
  EXPECT_NE(text.console.find("\nbeam goals, each margin in dB of its own: edge taper -12 ± 1.5 "
                              "dB at 34.7° in E and H (space loss included), E and H beams "
                              "within 3 dB over the cone, gain 20 to 24 dBi; the margin is the "
                              "least of every goal's\nsearch (gradient): 2 starts"),
            std::string::npos)
      << text.console.substr(0, 2000);
  EXPECT_NE(text.console.find("\neach goal's worst on the check after, away from resonances: "
                              "return loss "),
            std::string::npos);
}

// Every write to /dev/full fails for want of space, so it stands for a disk that fills up. Each
// output in turn is sent there while the others go to ordinary files, and none of those may
// remain.
TEST(OptimiseCommand, FullDeviceLeavesNothing) {
  TempFolder folder("optimise-full");
  // The fewest modes that keep every mode propagating in the horn at 12.2 GHz.
  const std::vector<std::string> tiny = {"--search-modes",
                                         "13",
                                         "--modes",
                                         "13",
                                         "--frequencies",
                                         "2",
                                         "--starts",
                                         "1",
                                         "--max-evaluations",
                                         "2",
                                         "--finish-evaluations",
                                         "0",
                                         "--check-frequencies",
                                         "2"};
  for (const std::string full : {"--profile", "--svg", "--output"}) {
    // o.csv is asked for in each run, so there is always at least one good output that has to be
    // withheld.
    std::vector<std::string> run = with(with(with({"optimise"}, kHorn), tiny),
                                        {"--write-sections", "o.csv", full, "/dev/full"});
    // When the report is not the output that fails, it goes to o.txt, which makes it one more file
    // that must not appear. For --output itself the option is already there.
    if (full != "--output") run = with(run, {"--output", "o.txt"});
    const Outcome outcome = welkap(folder.path(), run);
    // Status 1 is for a run that was asked for correctly and could not write; refused options give
    // 2.
    EXPECT_EQ(outcome.status, 1) << full;
    EXPECT_EQ(outcome.console, "") << full;
    EXPECT_TRUE(
        outcome.diagnostics.find("welkap optimise: cannot write /dev/full: No space left on "
                                 "device; not written either: ") != std::string::npos)
        << outcome.diagnostics;
    // An empty folder also rules out half-written or temporary files left beside the named ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 0);
  }
}

// The number of threads may change how the work is shared out but not the result. Sums taken in
// the order threads finish, or random draws shared between them, could change last digits and fail
// here.
TEST(DesignCommands, SameSeedSameBytesOnOneThreadAndTwo) {
  TempFolder folder("design-threads");
  const std::vector<std::string> tolerance =
      with(with({"tolerance"}, kHorn), {"--sigma", "0.002", "--samples", "6", "--modes", "20",
                                        "--frequencies", "3", "--format", "csv"});
  // One case per command, and one per format: JSON from the search, CSV from the tolerance study.
  for (const auto& arguments : {optimise({"--format", "json"}), tolerance}) {
    const Outcome one = welkap(folder.path(), with(arguments, {"--threads", "1"}));
    const Outcome two = welkap(folder.path(), with(arguments, {"--threads", "2"}));
    ASSERT_EQ(one.status, 0) << one.diagnostics;
    // The raw text is compared, not parsed values, so a difference in the last printed digit or in
    // the order of rows fails.
    EXPECT_EQ(one.console, two.console) << arguments.front();
    EXPECT_EQ(one.diagnostics, two.diagnostics);
  }
}

// σ = 0: every sample is the nominal horn. Lenient goals give yield 1, the
// default ones (cross-polar −30 dB, which the rules' horn misses at the top of
// the band) yield 0, with intervals from 0 or to 1.
TEST(ToleranceCommand, NoSpreadIsTheNominalVerdict) {
  // With no spread the outcome is known beforehand: all 5 samples pass or all 5 fail, depending on
  // the goals alone.
  TempFolder folder("tolerance-zero");
  const std::vector<std::string> base =
      with(with({"tolerance"}, kHorn), {"--sigma", "0", "--samples", "5", "--modes", "20",
                                        "--frequencies", "3", "--format", "json"});
  // The goals are the only thing that differs from the run below: 10 dB and -10 dB here, the
  // defaults there.
  const json met = json::parse(
      welkap(folder.path(), with(base, {"--return-loss", "10", "--cross-polar", "-10"})).console);
  EXPECT_EQ(met["nominal_meets_goals"], true);
  EXPECT_EQ(met["yield"].get<double>(), 1.0);
  EXPECT_EQ(met["yield_high"].get<double>(), 1.0);
  EXPECT_EQ(met["per_sample"]["worst_return_loss_db"].size(), 5u);
  // The last of the five samples is compared exactly: a perturbation of zero must not alter even
  // the last bit of the nominal figure.
  EXPECT_EQ(met["per_sample"]["worst_return_loss_db"][4].get<double>(),
            met["worst_return_loss_db"]["nominal"].get<double>());
  // 73 sections, so index 72, used further down, is the aperture end of the horn.
  EXPECT_EQ(met["rows"].size(), 73u);
  // A radius that never varies has a standard deviation of 0, so its correlation would be 0/0; it
  // is reported as null and not as a number.
  EXPECT_TRUE(met["rows"][10]["radius_return_loss_correlation"].is_null());

  const json missed = json::parse(welkap(folder.path(), base).console);
  EXPECT_EQ(missed["nominal_meets_goals"], false);
  EXPECT_EQ(missed["yield"].get<double>(), 0.0);
  EXPECT_EQ(missed["yield_low"].get<double>(), 0.0);
  // A count of samples, 0 of the 5, beside the yield of 0.0 that follows from it.
  EXPECT_EQ(missed["passed"], 0);
}

// The sensitivities against the threshold of chance: an iris whose radius sets
// the return loss stands far above it; the threshold is scipy's for 30 samples
// and the 6 correlations (t/√(n − 2 + t²), t = stats.t.ppf(1 − 0.05/12, 28));
// each row's marks and the heading agree with it.
TEST(ToleranceCommand, CorrelationsAboveChanceAreMarked) {
  TempFolder folder("tolerance-chance");
  // Three sections: a guide of radius 1.2, a short iris of 0.9 and the guide again. The iris is
  // row 1 of the results.
  welkap_test::write_file(folder.path() / "iris.csv",
                          "radius_cm,length_cm\n1.2,1\n0.9,0.3\n1.2,1\n");
  // Only the radii get a spread. Of the 3 × 4 = 12 correlations a report could hold, 6 are left:
  // three radii, each against return loss and cross-polar.
  const std::vector<std::string> study = {
      "tolerance", "--sections", "iris.csv", "--band",  "9:11", "--sigma-radius",
      "0.01",      "--samples",  "30",       "--modes", "6",    "--frequencies",
      "2"};
  const Outcome run = welkap(folder.path(), with(study, {"--format", "json"}));
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const json r = json::parse(run.console);
  const double threshold = r["correlation_threshold"].get<double>();
  // For 28 degrees of freedom t is about 2.839, and 2.839/√(28 + 8.06) gives 0.4728. The 0.05 is
  // shared among six correlations, each with two sides, hence the 12.
  EXPECT_NEAR(threshold, 0.472764674215563, 1e-9);
  int correlations = 0, above = 0;
  for (const json& row : r["rows"]) {
    std::string marks;
    // The order of the pairs is the order in which the marks are joined, so it must match the
    // program's. The first pair names its type, which lets the others be bare braces.
    for (const auto& [key, word] : {std::pair{"radius_return_loss_correlation", "radius RL"},
                                    {"radius_cross_polar_correlation", "radius XP"},
                                    {"length_return_loss_correlation", "length RL"},
                                    {"length_cross_polar_correlation", "length XP"}}) {
      // A null belongs to a dimension without spread. It neither carries a mark nor counts towards
      // the total.
      if (row[key].is_null()) continue;
      ++correlations;
      // The size alone matters, so a strong negative correlation is marked as well.
      if (std::fabs(row[key].get<double>()) > threshold) {
        if (!marks.empty()) marks += ' ';
        marks += word;
        ++above;
      }
    }
    // A row with nothing above the threshold must hold an empty string, since `marks` is then
    // empty.
    EXPECT_EQ(row["above_chance"], marks) << row.dump();
  }
  EXPECT_EQ(r["correlations"], correlations);
  EXPECT_EQ(correlations, 6);
  // The sign is checked too: a wider iris disturbs the guide less, so the return loss rises with
  // its radius.
  EXPECT_GT(r["rows"][1]["radius_return_loss_correlation"].get<double>(), 0.9);
  EXPECT_EQ(r["rows"][1]["above_chance"], "radius RL");

  const Outcome table = welkap(folder.path(), study);
  // The same study as text. Its count of marked correlations must be the one found from the JSON
  // run, and 0.473 is the threshold above to three decimals.
  EXPECT_NE(table.console.find("sensitivity: chance alone puts the largest of 6 correlations of 30 "
                               "samples above |r| = 0.473 in 5 % of studies; " +
                               std::to_string(above) + " stand above it: "),
            std::string::npos)
      << table.console;
  // Rows without marks must not be padded out to the width of the last column.
  EXPECT_EQ(table.console.find(" \n"), std::string::npos) << "a line ending in a blank";
}

// The stack the profile writes, read back, is the same horn.
TEST(ToleranceCommand, SectionsFileIsTheSameHorn) {
  TempFolder folder("tolerance-file");
  // Asserted, because both runs on horn.json below depend on this file having been written.
  ASSERT_EQ(welkap(folder.path(), with(with({"profile"}, kHorn), {"--write-sections", "horn.json"}))
                .status,
            0);
  // Shared by both runs, so the source of the horn is the only thing that differs between them.
  const std::vector<std::string> study = {"--sigma",  "0.002", "--samples",     "4",
                                          "--modes",  "20",    "--frequencies", "3",
                                          "--format", "json"};
  const Outcome from_file = welkap(
      folder.path(),
      with({"tolerance", "--sections", "horn.json", "--band", "8.2:12.2", "--units", "in"}, study));
  const Outcome from_rules = welkap(folder.path(), with(with({"tolerance"}, kHorn), study));
  ASSERT_EQ(from_file.status, 0) << from_file.diagnostics;
  const json a = json::parse(from_file.console), b = json::parse(from_rules.console);
  // Exact equality for every sample needs two things: the dimensions must come through the file
  // without rounding, and both runs must draw the same perturbations.
  EXPECT_EQ(a["per_sample"], b["per_sample"]);
  EXPECT_EQ(a["yield"], b["yield"]);
  // In millimetres the file's inches are converted: the same horn, the same figures.
  const json mm = json::parse(
      welkap(folder.path(), with({"tolerance", "--sections", "horn.json", "--band", "8.2:12.2",
                                  "--units", "mm", "--sigma", "0", "--samples", "1", "--modes",
                                  "20", "--frequencies", "3", "--format", "json"},
                                 {}))
          .console);
  EXPECT_NEAR(mm["rows"][72]["radius_mm"].get<double>(), 2.927 * 25.4, 1e-9);
  // The nominal figure does not depend on sigma, so this run with 0 can be held against the one
  // with 0.002. A small tolerance is left because the conversion to millimetres rounds.
  EXPECT_NEAR(mm["worst_return_loss_db"]["nominal"].get<double>(),
              b["worst_return_loss_db"]["nominal"].get<double>(), 1e-6);
}

TEST(DesignCommands, BadOptionsAreOneLineAndStatusTwo) {
  TempFolder folder("design-errors");
  // Makes the name folder.csv exist but be a directory, for the case whose message is "Is a
  // directory".
  fs::create_directory(folder.path() / "folder.csv");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Refused before any search.
  const auto optimise = [](const std::vector<std::string>& more) {
    // Hides the function of the same name on purpose of scope: kSmallSearch is left out, so
    // --frequencies, --starts and --max-evaluations occur once in the cases that set them.
    return with(with({"optimise"}, kHorn), more);
  };
  // Each case has one thing wrong, often only just. With --sigma 0.2, for example, 3σ is 0.6 in,
  // above the narrowest radius of 0.5634 in; a maximum length of 5 in is below the 5.364 in of the
  // starting horn.
  const std::vector<Case> cases = {
      {optimise({"--vary", "converter,depth"}),
       "--vary must name parameters from converter, first-depth, mix, power, input-radius and "
       "pitch, or the profile's freedoms converter-depths, balance-frequency, body-ends, "
       "body-knots, knots, slot-ratio, converter-slot-ratio, steps, mix, power, input-radius, "
       "pitch, length and aperture-radius, separated by commas, got \"converter,depth\""},
      {optimise({"--vary", "converter,balance-frequency"}),
       "--vary names converter, which goes with converter, first-depth, mix, power, "
       "input-radius and pitch alone (converter-depths is every converter slot's), got "
       "\"converter,balance-frequency\""},
      {optimise({"--method", "newton"}), "--method must be cobyla or gradient, got \"newton\""},
      {optimise({"--edge-taper", "-12"}),
       "--edge-taper must be DB@DEG, a level and the rim's angle, got \"-12\""},
      {optimise({"--edge-taper", "-12@95"}),
       "--edge-taper must have its angle below 90 degrees, got \"-12@95\""},
      {optimise({"--edge-taper-tolerance", "1"}),
       "--edge-taper-tolerance needs --edge-taper, got \"1\""},
      {optimise({"--phase-centre-spread", "0.1"}),
       "--phase-centre-spread needs --edge-taper, whose angle is its cone, got \"0.1\""},
      {optimise({"--gain-range", "24:20"}), "--gain-range must have MIN below MAX, got \"24:20\""},
      {optimise({"--vary", "mix"}),
       "--vary mix is for the sine, tangent and polynomial shapes, not linear"},
      {optimise({"--max-length", "5"}),
       "--max-length 5 in is shorter than the horn to start from, 5.364 in with its input guide"},
      {optimise({"--frequencies", "1"}),
       "--frequencies must be a whole number from 2 to 10000, got \"1\""},
      {optimise({"--starts", "50", "--max-evaluations", "40"}),
       "--max-evaluations must give each of the 50 starts one evaluation, got \"40\""},
      {optimise({"--seed", "-1"}), "--seed must be a whole number from 0 to 2^53, got \"-1\""},
      {optimise({"--slot-ratio", "0.3"}), "--slot-ratio must be from 0.5 to 0.95, got \"0.3\""},
      {optimise({"--cross-polar", "10"}),
       "--cross-polar 10 dB must be at most 0 dB: the cross-polar peak is a level below the "
       "co-polar boresight"},
      {optimise({"--return-loss", "-5"}),
       "--return-loss -5 dB must be at least 0 dB: a horn reflects at most what it is fed"},
      {with(with({"tolerance"}, kHorn), {}),
       "--sigma is required (or --sigma-radius and --sigma-width)"},
      {with(with({"tolerance"}, kHorn), {"--sigma", "0.001", "--sigma-width", "0.001"}),
       "--sigma-width cannot be used with --sigma (which sets both)"},
      {with(with({"tolerance"}, kHorn), {"--sigma", "0.2"}),
       "--sigma 0.2 in must keep 3σ below the narrowest radius, 0.5634 in"},
      {{"tolerance", "--sections", "none.csv", "--band", "8.2:12.2", "--sigma", "0.001"},
       "--sections cannot be read (No such file or directory), got \"none.csv\""},
      {{"tolerance", "--sections", "folder.csv", "--band", "8.2:12.2", "--sigma", "0.001"},
       "--sections cannot be read (Is a directory), got \"folder.csv\""},
      {{"tolerance", "--sections", "", "--band", "8.2:12.2", "--sigma", "0.001"},
       "--sections must name a file, got \"\""},
      {{"tolerance", "--sections", "none.csv", "--aperture", "3", "--band", "8.2:12.2", "--sigma",
        "0.001"},
       "--aperture cannot be used with --sections (the file is the horn)"},
  };
  for (const Case& c : cases) {
    // optimise writes a stack; tolerance's --sections reads one.
    const bool optimising = c.arguments.front() == "optimise";
    // Outputs are asked for in every case, so the count of the folder at the end proves that a
    // refusal creates none of them.
    const Outcome outcome =
        welkap(folder.path(),
               with(c.arguments, optimising ? std::vector<std::string>{"--output", "out.txt",
                                                                       "--write-sections", "s.csv"}
                                            : std::vector<std::string>{"--output", "out.txt"}));
    const std::string command = "welkap " + c.arguments.front();
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.console, "");
    // The whole of standard error is compared, so a second complaint or a stray warning fails as
    // well as a changed wording.
    EXPECT_EQ(outcome.diagnostics, command + ": " + c.message + "\nRun '" + command +
                                       " --help' for more information.\n");
  }
  // Nothing written: the folder holds only the directory made above.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
