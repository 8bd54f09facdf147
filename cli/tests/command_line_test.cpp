// The command line through the built program: exact output of small cases in
// every format, the design and gain figures against the dialogue's own tables,
// the pattern and feed figures against closed forms and the published horn,
// every error with its exact message and status, and the output file that
// appears whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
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
using welkap_test::write_file;

// Runs the program with the arguments as they stand, the subcommand included. Given none, it
// starts the dialogue, which reads its answers from keyboard, the text handed over as standard
// input; subcommand runs can leave that empty.
Outcome welkap(const fs::path& folder, std::vector<std::string> arguments,
               std::string keyboard = "") {
  return welkap_test::run_welkap(RunOptions{
      .folder = folder, .input = std::move(keyboard), .arguments = std::move(arguments)});
}

// Takes base by value, so a shared list of options can be extended for one case and stay as it was
// for the next.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Names of the entries in one folder, subfolders included but not their contents. A leftover
// temporary file would appear here, which is how the output tests notice one.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The order of a directory iteration is unspecified, so the names are sorted before a caller
  // compares them with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A separator at the very end opens no further part: "a\nb\n" gives two lines, and an empty text
// gives none. Separators side by side do give an empty part between them. Line counts in the tests
// below rely on the first rule, and csv_rows has to work around it.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Lines made only of numbers (the rows of a table), as their tokens.
std::vector<std::vector<std::string>> number_rows(const std::string& text, std::size_t width) {
  // Picks the rows out of a console text that also holds titles, prompts and headings, by keeping
  // lines whose tokens are numbers throughout and whose count is width. The design table has three
  // columns and the gain table four, so the width also tells the two apart in one transcript.
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split(text, '\n')) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    bool numbers = true;
    for (std::string token; in >> token;) {
      char* end = nullptr;
      std::strtod(token.c_str(), &end);
      // strtod leaves end at the first character it could not use; the token is a number when that
      // is the terminating zero. A "-" in place of a figure fails this, so a row with such a gap
      // is left out.
      numbers = numbers && *end == '\0';
      tokens.push_back(token);
    }
    // A blank line passes the number test with no tokens at all; the width sends it away.
    if (numbers && tokens.size() == width) rows.push_back(tokens);
  }
  return rows;
}

// csv rows after the header, each as numbers (NAN for an empty field).
std::vector<std::vector<double>> csv_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  const std::vector<std::string> lines = split(text, '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> row;
    // The added comma keeps an empty last field, which split would otherwise drop: "180,," becomes
    // "180,,," and gives three fields instead of two. Columns then stay at their index in rows
    // with gaps.
    for (const std::string& field : split(lines[i] + ",", ',')) {
      row.push_back(field.empty() ? NAN : std::stod(field));
    }
    rows.push_back(row);
  }
  return rows;
}

// Counts the digits after the point: "57.372" has 6 characters with the point at index 2, so 6 - 2
// - 1 = 3; "20" has none. The comparison with the dialogue turns this into the rounding allowed
// for a printed figure.
int decimals_of(const std::string& token) {
  const std::size_t point = token.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(token.size() - point - 1);
}

// ---------------------------------------------------------------------------
// Exact output of small cases.

struct ExactCase {
  std::vector<std::string> arguments;
  // The whole of standard output, byte for byte, column spacing and final newline included.
  std::string output;
  // The whole of standard error; empty where the run must not warn.
  std::string diagnostics;
};

TEST(CommandLine, SmallCasesPrintExactly) {
  // Expected for all three formats of the same run: the json repeats the reason in its warnings
  // list, yet standard error still carries it.
  const std::string s0_warning =
      "welkap design: warning: S = 0: the slant radius is infinite (a plane phase front)\n";
  const std::string f0_warning = "welkap gain: warning: no gain at zero frequency\n";
  // The same run appears in csv, json and table, which shows how one gap is written: an empty
  // field, null or "-". The lengths can be checked by S = a²/(2λR): at 10 GHz λ is 29.979 mm, and
  // 61.19072² / (2 · 29.979 · 249.7932) = 0.25. csv and json carry 7 significant digits with
  // trailing zeros dropped, so 57.3719 is complete; the table rounds to fixed decimals. The last
  // case sweeps downwards and keeps that order in its rows.
  const std::vector<ExactCase> cases = {
      {{"design", "--frequency", "10", "--gain", "20", "--s", "0:0.5:0.25", "--units", "mm",
        "--format", "csv"},
       "s,aperture_radius_mm,slant_radius_mm\n"
       "0,57.3719,\n"
       "0.25,61.19072,249.7932\n"
       "0.5,74.34883,184.3859\n",
       s0_warning},
      {{"design", "--frequency", "10", "--gain", "20", "--s", "0:0.5:0.25", "--units", "mm",
        "--format", "json"},
       "{\n"
       "  \"units\": \"mm\",\n"
       "  \"frequency_ghz\": 10.0,\n"
       "  \"gain_db\": 20.0,\n"
       "  \"rows\": [\n"
       "    {\"s\":0.0,\"aperture_radius_mm\":57.3719,\"slant_radius_mm\":null},\n"
       "    {\"s\":0.25,\"aperture_radius_mm\":61.19072,\"slant_radius_mm\":249.7932},\n"
       "    {\"s\":0.5,\"aperture_radius_mm\":74.34883,\"slant_radius_mm\":184.3859}\n"
       "  ],\n"
       "  \"warnings\": [\"S = 0: the slant radius is infinite (a plane phase front)\"]\n"
       "}\n",
       s0_warning},
      {{"design", "--frequency", "10", "--gain", "20", "--s", "0:0.5:0.25", "--units", "mm"},
       "Conical corrugated horn design: frequency 10 GHz, gain 20 dB\n"
       "\n"
       "        S  aperture radius (mm)  slant radius (mm)\n"
       "   0.0000                57.372                  -\n"
       "   0.2500                61.191            249.793\n"
       "   0.5000                74.349            184.386\n",
       s0_warning},
      {{"gain", "--aperture", "7.435", "--slant", "18.438", "--frequency", "0:10:5", "--format",
        "csv"},
       "frequency_ghz,gain_db,beamwidth_3db_deg,beamwidth_10db_deg\n"
       "0,,,\n"
       "5,15.67307,30.95288,56.01072\n"
       "10,19.99739,16.66562,33.13605\n",
       f0_warning},
      {{"gain", "--aperture", "7.435", "--slant", "18.438", "--frequency", "0:10:5", "--format",
        "json"},
       "{\n"
       "  \"units\": \"cm\",\n"
       "  \"aperture_radius_cm\": 7.435,\n"
       "  \"slant_radius_cm\": 18.438,\n"
       "  \"rows\": [\n"
       "    {\"frequency_ghz\":0.0,\"gain_db\":null,\"beamwidth_3db_deg\":null,"
       "\"beamwidth_10db_deg\":null},\n"
       "    {\"frequency_ghz\":5.0,\"gain_db\":15.67307,\"beamwidth_3db_deg\":30.95288,"
       "\"beamwidth_10db_deg\":56.01072},\n"
       "    {\"frequency_ghz\":10.0,\"gain_db\":19.99739,\"beamwidth_3db_deg\":16.66562,"
       "\"beamwidth_10db_deg\":33.13605}\n"
       "  ],\n"
       "  \"warnings\": [\"no gain at zero frequency\"]\n"
       "}\n",
       f0_warning},
      {{"gain", "--aperture", "7.435", "--slant", "18.438", "--frequency", "0:10:5"},
       "Conical corrugated horn: aperture radius 7.435 cm, slant radius 18.438 cm\n"
       "\n"
       "frequency (GHz)  gain (dB)  3 dB beamwidth (deg)  10 dB beamwidth (deg)\n"
       "          0.000          -                     -                      -\n"
       "          5.000      15.67                  31.0                   56.0\n"
       "         10.000      20.00                  16.7                   33.1\n",
       f0_warning},
      // S = 1.5 at 12 GHz: beyond the beamwidth tables (which gave 16.9 and 2.3 deg).
      {{"gain", "--aperture", "15", "--slant", "30", "--frequency", "12"},
       "Conical corrugated horn: aperture radius 15 cm, slant radius 30 cm\n"
       "\n"
       "frequency (GHz)  gain (dB)  3 dB beamwidth (deg)  10 dB beamwidth (deg)\n"
       "         12.000      17.78                     -                      -\n",
       "welkap gain: warning: S outside 0 to 1: a phase error beyond the horns the model is made "
       "for\n"
       "welkap gain: warning: no beamwidth above S = 1, where the beamwidth tables end: pattern "
       "gives the exact beamwidths\n"},
      // Far beyond the gain-loss fit: no horn, rather than a radius of 2e-31 cm.
      {{"design", "--frequency", "10", "--gain", "20", "--s", "1:10:9", "--format", "json"},
       "{\n"
       "  \"units\": \"cm\",\n"
       "  \"frequency_ghz\": 10.0,\n"
       "  \"gain_db\": 20.0,\n"
       "  \"rows\": [\n"
       "    {\"s\":1.0,\"aperture_radius_cm\":15.60853,\"slant_radius_cm\":40.63248},\n"
       "    {\"s\":10.0,\"aperture_radius_cm\":null,\"slant_radius_cm\":null}\n"
       "  ],\n"
       "  \"warnings\": [\"S outside 0 to 1: the gain-loss fit is extrapolated\",\"no horn: the "
       "gain-loss fit gives no realisable aperture radius and slant radius at this S\"]\n"
       "}\n",
       "welkap design: warning: S outside 0 to 1: the gain-loss fit is extrapolated\n"
       "welkap design: warning: no horn: the gain-loss fit gives no realisable aperture radius "
       "and slant radius at this S\n"},
      {{"gain", "--aperture", "7.435", "--slant", "18.438", "--frequency", "10:5:-5", "--format",
        "json"},
       "{\n"
       "  \"units\": \"cm\",\n"
       "  \"aperture_radius_cm\": 7.435,\n"
       "  \"slant_radius_cm\": 18.438,\n"
       "  \"rows\": [\n"
       "    {\"frequency_ghz\":10.0,\"gain_db\":19.99739,\"beamwidth_3db_deg\":16.66562,"
       "\"beamwidth_10db_deg\":33.13605},\n"
       "    {\"frequency_ghz\":5.0,\"gain_db\":15.67307,\"beamwidth_3db_deg\":30.95288,"
       "\"beamwidth_10db_deg\":56.01072}\n"
       "  ],\n"
       "  \"warnings\": []\n"
       "}\n",
       ""},
  };
  TempFolder folder("cli-exact");
  for (const ExactCase& c : cases) {
    const Outcome outcome = welkap(folder.path(), c.arguments);
    const std::string command = "welkap " + c.arguments[0] + " ... " + c.arguments.back();
    EXPECT_EQ(outcome.status, 0) << command;
    EXPECT_EQ(outcome.console, c.output) << command;
    EXPECT_EQ(outcome.diagnostics, c.diagnostics) << command;
  }
}

// ---------------------------------------------------------------------------
// design and gain print the dialogue's figures.

struct DialogueCase {
  std::string unit_answer, unit;
  std::string horn;  // aperture and slant radius in the unit
};

TEST(CommandLine, DesignAndGainAgreeWithTheDialogue) {
  const std::vector<DialogueCase> cases = {
      {"2", "in", "2.927 7.259"},
      {"1", "cm", "7.4 18.4"},
      {"1", "cm", "1.5 4"},  // beamwidths beyond the tables: empty in both
  };
  TempFolder folder("cli-dialogue");
  for (const DialogueCase& c : cases) {
    // Plays the answers in the order the dialogue takes them: report name, unit, frequency and
    // gain, the S range, the horn, the frequency range; zeros then fill the remaining answers. The
    // ranges are the ones given to --s and --frequency below, so a change here has to be made
    // there too.
    const std::string keyboard = "report.txt\n" + c.unit_answer + "\n10 20\n0.2 1.2 0.25\n" +
                                 c.horn + "\n4 16 1.5\n0 0 0\n0 0\n0 0 0\n0 0\n";
    const Outcome dialogue = welkap(folder.path(), {}, keyboard);
    const std::string console = dialogue.console;
    const auto dialogue_design = number_rows(console, 3);
    const auto dialogue_gain = number_rows(console, 4);
    // S from 0.2 to 1.2 in steps of 0.25 is five rows: 0.2, 0.45, 0.7, 0.95 and 1.2. The assertion
    // also guards the comparisons below against passing on two empty lists.
    ASSERT_EQ(dialogue_design.size(), 5u) << console;

    const std::vector<std::string> design = {"design", "--frequency",  "10",      "--gain", "20",
                                             "--s",    "0.2:1.2:0.25", "--units", c.unit};
    // The horn is one string because the dialogue takes both lengths on one line; here it is cut
    // at the space, so "2.927 7.259" gives an aperture of 2.927 and a slant of 7.259.
    const std::string horn_aperture = c.horn.substr(0, c.horn.find(' '));
    const std::string horn_slant = c.horn.substr(c.horn.find(' ') + 1);
    const std::vector<std::string> gain = {"gain",     "--aperture", horn_aperture,
                                           "--slant",  horn_slant,   "--frequency",
                                           "4:16:1.5", "--units",    c.unit};
    // The table: the dialogue's digits, field for field.
    EXPECT_EQ(number_rows(welkap(folder.path(), design).console, 3), dialogue_design);
    const auto gain_table = welkap(folder.path(), gain).console;
    // For the small horn the dialogue can stop part-way through its gain table, as the next test
    // shows, so the gain rows are compared where the dialogue ended with status 0. Its design
    // table comes before that point and is compared for all three horns. 4 to 16 GHz in steps of
    // 1.5 makes nine rows.
    if (dialogue.status == 0) {
      ASSERT_EQ(dialogue_gain.size(), 9u) << console;
      EXPECT_EQ(number_rows(gain_table, 4), dialogue_gain) << c.horn;
    }
    // csv: 7 significant digits that round to the dialogue's.
    for (const auto& [arguments, expected] :
         {std::pair{design, dialogue_design}, std::pair{gain, dialogue_gain}}) {
      if (dialogue.status != 0 && arguments[0] == "gain") continue;
      std::vector<std::string> csv = arguments;
      csv.insert(csv.end(), {"--format", "csv"});
      const auto rows = csv_rows(welkap(folder.path(), csv).console);
      ASSERT_EQ(rows.size(), expected.size()) << arguments[0];
      for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < expected[i].size(); ++j) {
          const double printed = std::stod(expected[i][j]);
          // Half a unit of the last printed digit: for three decimals, 0.0005. A csv value within
          // that distance rounds to the printed one.
          const double half_unit = 0.5 * std::pow(10.0, -decimals_of(expected[i][j]));
          // The factor just above 1 lets through a value that lies on a rounding boundary and
          // misses it by binary rounding. An empty csv field reads as NAN, and a comparison with
          // NAN fails, so a figure the dialogue prints cannot be missing from the csv.
          EXPECT_LE(std::fabs(rows[i][j] - printed), half_unit * (1 + 1e-6))
              << arguments[0] << " row " << i << " column " << j << " unit " << c.unit;
        }
      }
    }
  }
}

TEST(CommandLine, GainGoesOnWhereTheDialogueStops) {
  // A small aperture: the dialogue ends with a math error at the first row whose
  // beamwidth needs a larger aperture; the command line prints the gain and
  // leaves the beamwidth empty, with the reason once.
  TempFolder folder("cli-small");
  // The same horn and the same 4:16:4 sweep as the command below: aperture radius 1.5 cm, slant
  // radius 4 cm. The script holds answers beyond the gain table, but the run stops there with
  // status 3.
  const Outcome dialogue = welkap(folder.path(), {},
                                  "report.txt\n1\n10 20\n0.5 0.5 1\n1.5 4\n4 16 4\n0 0 0\n0 0\n"
                                  "0 0 0\n0 0\n");
  EXPECT_EQ(dialogue.status, 3);
  const Outcome cli = welkap(folder.path(), {"gain", "--aperture", "1.5", "--slant", "4",
                                             "--frequency", "4:16:4", "--format", "csv"});
  EXPECT_EQ(cli.status, 0);
  const auto rows = csv_rows(cli.console);
  ASSERT_EQ(rows.size(), 4u);
  // Column 1 is the gain and column 3 the 10 dB beamwidth, after the csv header's order of
  // frequency, gain, 3 dB and 10 dB. At 4 GHz the wavelength is about 7.5 cm, five times the
  // aperture radius.
  EXPECT_FALSE(std::isnan(rows[0][1]));
  EXPECT_TRUE(std::isnan(rows[0][3]));  // no 10 dB beamwidth at 4 GHz
  EXPECT_NE(cli.diagnostics.find("welkap gain: warning: no beamwidth: beyond the beamwidth tables "
                                 "(an aperture too small for the wavelength)\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// pattern: figures of the exact physics.

json run_json(const fs::path& folder, std::vector<std::string> arguments) {
  // Appends the format itself, so callers leave --format out. A warning alone does not fail the
  // run here; tests that care about warnings look at the list in the json.
  arguments.insert(arguments.end(), {"--format", "json"});
  const Outcome outcome = welkap(folder, arguments);
  EXPECT_EQ(outcome.status, 0) << outcome.diagnostics;
  return json::parse(outcome.console);
}

// Works in two stages: the figures come from one json run, then two csv runs each ask for the
// single angle at half a beamwidth, to check that the pattern there really is at its level.
TEST(CommandLine, PatternOfThePublishedHorn) {
  TempFolder folder("cli-pattern");
  const std::vector<std::string> horn = {"pattern",     "--aperture", "2.927",   "--slant", "7.259",
                                         "--frequency", "10",         "--units", "in"};
  const json result = run_json(folder.path(), horn);
  // The dialogue prints 20.00 dB for this horn at 10 GHz; its table beamwidths are
  // 16.7 and 33.1 degrees, the exact pattern's about 17.1 and 35.3.
  EXPECT_NEAR(result["gain_dbi"].get<double>(), 20.00, 0.01);
  EXPECT_NEAR(result["beamwidth_deg"]["3"].get<double>(), 17.1, 0.05);
  EXPECT_NEAR(result["beamwidth_deg"]["10"].get<double>(), 35.3, 0.05);
  // a = 7.435 cm and R = 18.438 cm at a wavelength of 2.998 cm give S = a²/(2λR) = 55.28 / 110.55,
  // about 0.5.
  EXPECT_NEAR(result["s"].get<double>(), 0.5, 1e-3);
  EXPECT_EQ(result["rows"].size(), 181u);  // 0:90:0.5
  EXPECT_EQ(result["warnings"], json::array());

  // The cut at half the beamwidth lies on the level, to the root's accuracy.
  const double half_3db = result["beamwidth_deg"]["3"].get<double>() / 2;
  const double half_10db = result["beamwidth_deg"]["10"].get<double>() / 2;
  std::vector<std::string> at_half = horn;
  // std::to_string keeps six decimals, so the angle is off by up to 5e-7 degrees; the 1e-5 dB
  // allowed below covers that.
  at_half.insert(at_half.end(), {"--theta", std::to_string(half_3db), "--format", "csv"});
  const auto rows_3db = csv_rows(welkap(folder.path(), at_half).console);
  ASSERT_EQ(rows_3db.size(), 1u);
  EXPECT_NEAR(rows_3db[0][1], -3.0, 1e-5);
  // The list ends in --theta, its value, --format and csv, so the third from the end is the angle.
  // Anything appended after it would shift this index.
  at_half[at_half.size() - 3] = std::to_string(half_10db);
  EXPECT_NEAR(csv_rows(welkap(folder.path(), at_half).console)[0][1], -10.0, 1e-5);
}

TEST(CommandLine, PatternOfAPlaneFrontIsLommelsClosedForm) {
  // With a slant radius of 1e15 cm the phase deviation is 1e-15: F(u, 0) =
  // x0 J1(x0) J0(u) / (x0² − u²), so E(θ)/E(0) = ½(1 + cos θ) x0² J0(u) / (x0² − u²).
  TempFolder folder("cli-lommel");
  // The first zero of the Bessel function J0, which makes the aperture field of the closed form
  // fall to zero at the rim.
  const double x0 = 2.404825557695773;
  const double a = 7.0;
  const double wavelength = 29.9792458 / 12.0;
  const Outcome outcome =
      welkap(folder.path(), {"pattern", "--aperture", "7", "--slant", "1e15", "--frequency", "12",
                             "--theta", "0:90:2.5", "--format", "csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.diagnostics;
  const auto rows = csv_rows(outcome.console);
  ASSERT_EQ(rows.size(), 37u);
  for (const auto& row : rows) {
    const double theta = row[0] * std::numbers::pi / 180.0;
    // u = ka sin θ, with ka about 17.6 here. The closed form is 0/0 at u = x0, which is near 7.85
    // degrees; the 2.5 degree grid passes it between 7.5 and 10, so no special case is needed.
    const double u = 2.0 * std::numbers::pi * a / wavelength * std::sin(theta);
    // On the axis u is 0 and J0 is 1, so the value is 1, the 0 dB reference that the program's
    // levels are given against.
    const double closed =
        0.5 * (1.0 + std::cos(theta)) * x0 * x0 * std::cyl_bessel_j(0.0, u) / (x0 * x0 - u * u);
    // The printed level is turned back into a field ratio before the comparison. In dB a deep null
    // would magnify a tiny error without limit; as a ratio the same 1e-9 fits all the angles.
    EXPECT_NEAR(std::pow(10.0, row[1] / 20.0), std::fabs(closed), 1e-9) << "theta " << row[0];
    // A real field: the phase is a whole number of half turns.
    EXPECT_NEAR(std::remainder(row[2], 180.0), 0.0, 1e-6) << "theta " << row[0];
  }

  // The first sidelobe: the closed form's first maximum after its first null,
  // found here by golden-section search on a bracket read off a fine scan.
  const auto closed_db = [&](double theta_deg) {
    // The same formula as in the loop above, now as a level in dB for an angle in degrees. The
    // absolute value is needed because the field changes sign past a null.
    const double theta = theta_deg * std::numbers::pi / 180.0;
    const double u = 2.0 * std::numbers::pi * a / wavelength * std::sin(theta);
    return 20.0 * std::log10(std::fabs(0.5 * (1.0 + std::cos(theta)) * x0 * x0 *
                                       std::cyl_bessel_j(0.0, u) / (x0 * x0 - u * u)));
  };
  // hi stays 0 when the scan finds no peak, and the assertion after the loop catches that.
  double lo = 0.0;
  double hi = 0.0;
  // past_null is both a flag and an angle. While it is 0 the scan looks for a local minimum, the
  // first null; after that it looks for a local maximum, the first sidelobe. Samples are compared
  // with their neighbours 0.01 degrees away. This order keeps the main lobe from being taken for
  // the peak.
  for (double t = 0.01, past_null = 0.0; t < 90.0; t += 0.01) {
    if (past_null == 0.0 && closed_db(t) < closed_db(t - 0.01) &&
        closed_db(t) < closed_db(t + 0.01)) {
      past_null = t;
    } else if (past_null > 0.0 && closed_db(t) > closed_db(t - 0.01) &&
               closed_db(t) > closed_db(t + 0.01)) {
      lo = t - 0.01;
      hi = t + 0.01;
      break;
    }
  }
  ASSERT_GT(hi, 0.0);
  // About 0.618. Each pass keeps that share of the bracket, so 0.02 degrees shrinks below 1e-9 in
  // 35 passes.
  const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
  while (hi - lo > 1e-9) {
    const double left = hi - golden * (hi - lo);
    const double right = lo + golden * (hi - lo);
    // With one peak in the bracket, the higher of the two inner points tells which end can go: if
    // left is higher, the peak cannot lie beyond right.
    if (closed_db(left) > closed_db(right)) {
      hi = right;
    } else {
      lo = left;
    }
  }
  // Asks for the single angle 0, yet the sidelobe must still be reported: it does not depend on
  // the angles of the cut.
  const json flat = run_json(folder.path(), {"pattern", "--aperture", "7", "--slant", "1e15",
                                             "--frequency", "12", "--theta", "0"});
  ASSERT_TRUE(flat["first_sidelobe"].is_object());
  // The angle is allowed 1e-5 and the level 1e-8 because a curve is flat at its maximum: a small
  // error in the angle hardly moves the level, and the level hardly fixes the angle.
  EXPECT_NEAR(flat["first_sidelobe"]["theta_deg"].get<double>(), 0.5 * (lo + hi), 1e-5);
  EXPECT_NEAR(flat["first_sidelobe"]["level_db"].get<double>(), closed_db(0.5 * (lo + hi)), 1e-8);
}

TEST(CommandLine, PatternRangesLevelsAndNulls) {
  TempFolder folder("cli-pattern-options");
  const std::vector<std::string> horn = {"pattern", "--aperture",  "7.4", "--slant",
                                         "18.4",    "--frequency", "10"};
  // A descending cut holds the same rows as the ascending one, in its order.
  std::vector<std::string> up = horn, down = horn;
  up.insert(up.end(), {"--theta", "0:180:7.5", "--format", "csv"});
  down.insert(down.end(), {"--theta", "180:0:-7.5", "--format", "csv"});
  const std::string up_text = welkap(folder.path(), up).console;
  std::vector<std::string> up_lines = split(up_text, '\n');
  std::vector<std::string> down_lines = split(welkap(folder.path(), down).console, '\n');
  // One header and 25 angles, 0 to 180 in steps of 7.5.
  ASSERT_EQ(up_lines.size(), 26u);
  // The header stays in place while the 25 rows are reversed; after this up_lines[1] is the row
  // for 180 degrees, which the check of the empty fields relies on.
  std::reverse(up_lines.begin() + 1, up_lines.end());
  EXPECT_EQ(down_lines, up_lines);
  // At 180 degrees the obliquity factor is zero: no power, no phase.
  EXPECT_EQ(up_lines[1], "180,,");
  EXPECT_EQ(welkap(folder.path(), up).diagnostics,
            "welkap pattern: warning: no power or phase where the field is zero (at 180 deg the "
            "obliquity factor is 0)\n");

  std::vector<std::string> levels = horn;
  // --level may be repeated, unlike --frequency, which the error test below expects to be refused
  // when given twice.
  levels.insert(levels.end(), {"--level", "12.5", "--level", "3", "--level", "70", "--theta", "0"});
  const json result = run_json(folder.path(), levels);
  ASSERT_TRUE(result["beamwidth_deg"].is_object());
  EXPECT_EQ(result["beamwidth_deg"].size(), 3u);
  // The json keys are the levels as short numbers, "3" and not "3.0". Further down the pattern the
  // beam is wider.
  EXPECT_GT(result["beamwidth_deg"]["12.5"].get<double>(),
            result["beamwidth_deg"]["3"].get<double>());
  // A level that is not reached keeps its key, with null, so the size above is still 3; the reason
  // goes to the warnings.
  EXPECT_TRUE(result["beamwidth_deg"]["70"].is_null());
  EXPECT_EQ(result["warnings"],
            json::array({"the pattern does not fall to -70 dB within 90 deg: no 70 dB beamwidth"}));
  // The pattern of this horn at S 0.5 fills its nulls: no sidelobe.
  EXPECT_TRUE(result["first_sidelobe"].is_null());
}

// ---------------------------------------------------------------------------
// feed: both forms.

TEST(CommandLine, FeedColumnsInEveryFormat) {
  TempFolder folder("cli-feed");
  const Outcome plain = welkap(folder.path(), {"feed", "--aperture", "7.4", "--slant", "18.4",
                                               "--frequency", "8:12:2", "--format", "csv"});
  EXPECT_EQ(split(plain.console, '\n').at(0),
            "frequency_ghz,s,gain_dbi,waist_radius_cm,waist_offset_cm,gaussian_coupling,"
            "phase_centre_3db_cm,phase_centre_10db_cm");
  EXPECT_EQ(csv_rows(plain.console).size(), 3u);
  const Outcome reflector =
      welkap(folder.path(), {"feed", "--aperture", "74", "--slant", "184", "--frequency", "10",
                             "--f-over-d", "0.4", "--units", "mm", "--format", "csv"});
  // --f-over-d adds the five reflector columns after the eight of the plain form; those eight keep
  // their places, and the names of the lengths follow --units.
  EXPECT_EQ(split(reflector.console, '\n').at(0),
            "frequency_ghz,s,gain_dbi,waist_radius_mm,waist_offset_mm,gaussian_coupling,"
            "phase_centre_3db_mm,phase_centre_10db_mm,subtended_half_angle_deg,edge_taper_db,"
            "spillover_efficiency,taper_efficiency,illumination_efficiency");
  // The Gaussian beam of the horn, from a = 7.4 cm, R = 18.4 cm at 10 GHz.
  const auto row = csv_rows(reflector.console).at(0);
  // Worked in mm, as --units mm asks: λ is 29.98 and w = 0.6435 · 74 = 47.62. z = πw²/(λR) comes
  // to about 1.291, hence a waist radius of about 29.2 mm and an offset of about 115.0 mm.
  const double lambda = 299.792458 / 10.0;  // mm
  const double w = 0.6435 * 74.0;
  const double z = std::numbers::pi * w * w / (lambda * 184.0);
  EXPECT_NEAR(row[3], w / std::sqrt(1 + z * z), 1e-9);
  EXPECT_NEAR(row[4], 184.0 / (1 + 1 / (z * z)), 1e-9);
  // 1.6 is 4 · f/D with f/D = 0.4. The half-angle under which the rim is seen from the focus is 2
  // atan(1/1.6), about 64.0 degrees.
  EXPECT_NEAR(row[8], 2 * std::atan(1 / 1.6) * 180 / std::numbers::pi, 1e-9);

  const Outcome table = welkap(folder.path(), {"feed", "--aperture", "7.4", "--slant", "18.4",
                                               "--frequency", "0:10:10", "--f-over-d", "0.4"});
  EXPECT_EQ(table.status, 0);
  const std::vector<std::string> lines = split(table.console, '\n');
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "Conical corrugated horn as a feed: aperture radius 7.4 cm, slant radius 18.4 cm, "
            "reflector f/D 0.4");
  std::istringstream zero_row(lines[3]);  // the zero row: every figure "-"
  std::vector<std::string> tokens(std::istream_iterator<std::string>(zero_row), {});
  // The frequency and the twelve other columns of the reflector form. At 0 GHz S has no value
  // either, so all twelve are dashes.
  ASSERT_EQ(tokens.size(), 13u);
  EXPECT_EQ(tokens[0], "0");
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "-"), 12);
  EXPECT_EQ(table.diagnostics, "welkap feed: warning: no gain at zero frequency\n");
  const json zero = run_json(
      folder.path(), {"feed", "--aperture", "7.4", "--slant", "18.4", "--frequency", "0:10:10"});
  EXPECT_TRUE(zero["rows"][0]["gain_dbi"].is_null());
  EXPECT_EQ(zero["rows"][1]["frequency_ghz"], 10.0);
}

// A round trip: the first run finds a horn for a wanted edge taper, S and f/D; the second is given
// that horn and must find the same taper.
TEST(CommandLine, SizedHornMeetsItsEdgeTaper) {
  TempFolder folder("cli-sizing");
  for (const auto& [taper, s] :
       {std::pair{"-11", "0.1"}, std::pair{"-20", "0.3"}, std::pair{"-8", "0.1"}}) {
    const json sized = run_json(folder.path(), {"feed", "--edge-taper", taper, "--f-over-d", "0.4",
                                                "--frequency", "12", "--s", s});
    ASSERT_EQ(sized["rows"].size(), 1u);
    const json& row = sized["rows"][0];
    EXPECT_NEAR(row["edge_taper_db"].get<double>(), std::stod(taper), 1e-6);
    EXPECT_NEAR(row["s"].get<double>(), std::stod(s), 1e-12);
    // Feed the horn it gives: the same taper.
    const json fed = run_json(
        folder.path(), {"feed", "--aperture", row["aperture_radius_cm"].dump(), "--slant",
                        row["slant_radius_cm"].dump(), "--frequency", "12", "--f-over-d", "0.4"});
    // The two lengths went back as text through dump, which writes enough digits to restore the
    // same double, so the 1e-6 dB does not have to cover any loss in printing.
    EXPECT_NEAR(fed["rows"][0]["edge_taper_db"].get<double>(), std::stod(taper), 1e-6);
  }
}

// A sized horn whose slant radius is shorter than its aperture radius is no cone:
// its two lengths, and no figure computed from them, as a design that gives no
// horn; and a sized horn that a profile would leave an open waveguide says so.
TEST(CommandLine, SizedHornThatIsNoConeHasNoFigures) {
  TempFolder folder("cli-sizing-no-cone");
  const std::vector<std::string> run = {"feed",        "--edge-taper", "-12", "--f-over-d", "0.4",
                                        "--frequency", "11.68",        "--s", "0.3"};
  const Outcome table = welkap(folder.path(), run);
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(
      table.diagnostics.find(
          "welkap feed: warning: slant radius shorter than the aperture radius: no such cone"),
      std::string::npos);
  const json sized = run_json(folder.path(), run);
  const json& row = sized["rows"][0];
  // This order of the lengths is the ground of the test: if a change in the sizing made the slant
  // radius the longer one, the null checks below would no longer apply to this horn.
  EXPECT_LT(row["slant_radius_cm"].get<double>(), row["aperture_radius_cm"].get<double>());
  EXPECT_EQ(row["s"].get<double>(), 0.3);
  // edge_taper_db is null as well, although -12 was asked for: it counts as a figure of the horn,
  // not as an echo of the option, while S is given back as typed.
  for (const char* figure : {"gain_dbi", "waist_radius_cm", "phase_centre_10db_cm", "edge_taper_db",
                             "illumination_efficiency"}) {
    EXPECT_TRUE(row[figure].is_null()) << figure;
  }
  const json open = run_json(folder.path(), {"feed", "--edge-taper", "-11", "--f-over-d", "0.4",
                                             "--frequency", "12", "--s", "0.1"});
  const std::string warnings = open["warnings"].dump();
  EXPECT_NE(warnings.find("the horn sized, profiled by the default rules for 12 GHz, is in effect "
                          "an open waveguide, not a corrugated horn"),
            std::string::npos)
      << warnings;
}

// ---------------------------------------------------------------------------
// Errors: one line naming the option and the value, the hint, status 2,
// nothing on standard output and no file.

struct ErrorCase {
  std::vector<std::string> arguments;
  std::string message;  // the first line on standard error
};

TEST(CommandLine, BadOptionsAreOneLineAndStatusTwo) {
  // A valid command. Cases that append to it are wrong through the added part alone, so the
  // message must be about that part.
  const std::vector<std::string> gain = {"gain", "--aperture",  "2", "--slant",
                                         "7",    "--frequency", "10"};
  const auto with = [&](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // The value is quoted as typed, "1e-5" and not a converted number. Some limits can be
  // recomputed: 100 m is 10000 cm, or 10000 / 2.54 = 3937.01 in; --slant 1e-3 with --aperture 2
  // gives S = 4 / (2 · 2.998 · 0.001) = 667.1 at 10 GHz, the top of its sweep, where S is largest;
  // 1:1e8:1 asks for 1e8 rows against the 1e7 allowed.
  const std::vector<ErrorCase> cases = {
      {{"gain", "--aperture", "-2", "--slant", "7", "--frequency", "10"},
       "welkap gain: --aperture must be a positive number, got \"-2\""},
      {{"gain", "--aperture", "0", "--slant", "7", "--frequency", "10"},
       "welkap gain: --aperture must be a positive number, got \"0\""},
      {{"gain", "--aperture", "2", "--slant", "abc", "--frequency", "10"},
       "welkap gain: --slant must be a positive number, got \"abc\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "10 GHz"},
       "welkap gain: --frequency must be a positive number, got \"10 GHz\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "0"},
       "welkap gain: --frequency must be a positive number, got \"0\""},
      {{"gain", "--aperture", "inf", "--slant", "7", "--frequency", "10"},
       "welkap gain: --aperture must be a positive number, got \"inf\""},
      {{"gain", "--aperture", "1e39", "--slant", "7", "--frequency", "10"},
       "welkap gain: --aperture must be at most 100 m (10000 cm): no horn is longer, got "
       "\"1e39\""},
      {{"gain", "--aperture", "2", "--slant", "1e-5", "--frequency", "10", "--units", "mm"},
       "welkap gain: --slant must be at least 1 µm (0.001 mm): no horn is smaller, got \"1e-5\""},
      {{"pattern", "--aperture", "4000", "--slant", "7000", "--frequency", "10", "--units", "in"},
       "welkap pattern: --aperture must be at most 100 m (3937.01 in): no horn is longer, got "
       "\"4000\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "-1:10:1"},
       "welkap gain: --frequency must not go below 0, got \"-1:10:1\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "8:12:0"},
       "welkap gain: --frequency must have a step other than 0, got \"8:12:0\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "12:8:1"},
       "welkap gain: --frequency must have a step that goes from start to stop, got \"12:8:1\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "8:12"},
       "welkap gain: --frequency must be a number or START:STOP:STEP, got \"8:12\""},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "1:1e8:1"},
       "welkap gain: --frequency must give at most 10000000 rows, got \"1:1e8:1\""},
      {with(gain, {"--units", "ft"}), "welkap gain: --units must be mm, cm or in, got \"ft\""},
      {with(gain, {"--format", "xml"}),
       "welkap gain: --format must be table, csv or json, got \"xml\""},
      {with(gain, {"--output", ""}),
       "welkap gain: --output must name a file (or - for standard output), got \"\""},
      {{"gain", "--aperture", "2", "--slant", "7"}, "welkap gain: --frequency is required"},
      {{"gain"}, "welkap gain: --aperture is required"},
      {with(gain, {"--aperature", "3"}),
       "welkap gain: unknown option \"--aperature\" (did you mean --aperture?)"},
      {{"gain", "--aperature", "2", "--slant", "7", "--frequency", "10"},
       "welkap gain: unknown option \"--aperature\" (did you mean --aperture?)"},
      {with(gain, {"GHz"}), "welkap gain: unexpected argument \"GHz\""},
      {with(gain, {"--frequency", "11"}), "welkap gain: --frequency is given more than once"},
      {{"gain", "--aperture"}, "welkap gain: --aperture needs a value"},
      {{"design", "--frequency", "10", "--gain", "x", "--s", "0.5"},
       "welkap design: --gain must be a number, got \"x\""},
      {{"design", "--frequency", "10", "--gain", "20", "--s", "-0.5"},
       "welkap design: --s must be a number of 0 or more, got \"-0.5\""},
      {{"design", "--frequency", "10", "--gain", "20", "--s", "-0.5:1:0.5"},
       "welkap design: --s must not go below 0, got \"-0.5:1:0.5\""},
      {{"design", "--frequency", "-10", "--gain", "20", "--s", "0.5"},
       "welkap design: --frequency must be a positive number, got \"-10\""},
      {{"pattern", "--aperture", "2", "--slant", "7", "--frequency", "10:12:1"},
       "welkap pattern: --frequency must be one frequency (a pattern is at one frequency; gain "
       "and feed take a sweep), got \"10:12:1\""},
      {{"pattern", "--aperture", "2", "--slant", "7", "--frequency", "-8"},
       "welkap pattern: --frequency must be a positive number, got \"-8\""},
      {{"pattern", "--aperture", "2", "--slant", "7", "--frequency", "10", "--theta", "0:190:1"},
       "welkap pattern: --theta must stay within 0 to 180 degrees, got \"0:190:1\""},
      {{"pattern", "--aperture", "2", "--slant", "7", "--frequency", "10", "--theta", "-1"},
       "welkap pattern: --theta must be an angle from 0 to 180 degrees, got \"-1\""},
      {{"pattern", "--aperture", "2", "--slant", "7", "--frequency", "10", "--level", "-3"},
       "welkap pattern: --level must be a positive number, got \"-3\""},
      {{"pattern", "--aperture", "1000", "--slant", "7", "--frequency", "10"},
       "welkap pattern: --aperture must be at most 159.2 wavelengths (477.135 cm at 10 GHz) for "
       "the pattern, got \"1000\""},
      {{"feed", "--aperture", "2", "--slant", "1e-3", "--frequency", "0:10:5"},
       "welkap feed: --slant must give a phase deviation S = a²/(2λR) of at most 100 (S is "
       "667.128190396304 at 10 GHz), got \"1e-3\""},
      {{"pattern", "--aperture", "2", "--slant", "7", "--frequency", "1e-320"},
       "welkap pattern: --frequency is too low for a finite wavelength, got \"1e-320\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "12", "--s", "1e3"},
       "welkap feed: --s must be at most 100, got \"1e3\""},
      {{"feed", "--aperture", "2", "--slant", "7", "--frequency", "10", "--f-over-d", "0"},
       "welkap feed: --f-over-d must be a positive number, got \"0\""},
      {{"feed", "--aperture", "2", "--slant", "7", "--frequency", "10", "--s", "0.5"},
       "welkap feed: --s needs --edge-taper (to size a horn)"},
      {{"feed", "--edge-taper", "-11", "--aperture", "2", "--f-over-d", "0.4"},
       "welkap feed: --aperture cannot be used with --edge-taper (the horn is sized)"},
      {{"feed", "--edge-taper", "-11", "--frequency", "12", "--s", "0.5"},
       "welkap feed: --f-over-d is required"},
      {{"feed", "--edge-taper", "11", "--f-over-d", "0.4", "--frequency", "12", "--s", "0.5"},
       "welkap feed: --edge-taper must be a negative number, got \"11\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "12", "--s", "0"},
       "welkap feed: --s must be a positive number, got \"0\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "8:12:1", "--s", "0.5"},
       "welkap feed: --frequency must be one frequency (a horn is sized at one frequency; feed "
       "the sized horn with --aperture and --slant for a sweep), got \"8:12:1\""},
      {{"feed", "--edge-taper", "-40", "--f-over-d", "0.4", "--frequency", "12", "--s", "0.05"},
       "welkap feed: --edge-taper lies beyond the first null of the pattern at S 0.05: no horn "
       "reaches it, got \"-40\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "1e300", "--s", "0.2"},
       "welkap feed: --frequency must be at most 1.464e+05 GHz at that edge taper, f/D and S: "
       "above it the horn sized is smaller than 1 µm (0.0001 cm), got \"1e300\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "1e-6", "--s", "0.2"},
       "welkap feed: --frequency must be at least 0.001464 GHz at that edge taper, f/D and S: "
       "below it the horn sized is longer than 100 m (10000 cm), got \"1e-6\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "1000", "--frequency", "12", "--s", "0.2"},
       "welkap feed: --f-over-d must size a horn of at most 159.2 wavelengths in radius, the "
       "largest the pattern is computed for (it sizes one of 1234), got \"1000\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "1e200", "--frequency", "12", "--s", "0.2"},
       "welkap feed: --f-over-d must size a horn of at most 159.2 wavelengths in radius, the "
       "largest the pattern is computed for (it sizes one of 1.234e+200), got \"1e200\""},
      {{"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "12", "--s", "1e-300"},
       "welkap feed: --s must size a slant radius of at most 100 m (10000 cm) at that edge taper, "
       "f/D and frequency (it sizes 2.868e+299 cm; a larger S shortens it), got \"1e-300\""},
      {{"feed", "--edge-taper", "-0.5", "--f-over-d", "0.4", "--frequency", "12", "--s", "0.5"},
       "welkap feed: --edge-taper must be below -5.73 dB at f/D 0.4 (the spreading to the rim "
       "alone), got \"-0.5\""},
      {{"desing", "--frequency", "10"},
       "welkap: unknown subcommand \"desing\" (did you mean design?)"},
      {{"report.txt", "--units", "in"}, "welkap: unknown subcommand \"report.txt\""},
      {{"--vresion"}, "welkap: unknown option \"--vresion\" (did you mean --version?)"},
      // A value is echoed to 80 bytes; beyond, its first 60 and its size.
      {{"gain", "--aperture", std::string(100000, '7') + "x", "--slant", "7", "--frequency", "10"},
       "welkap gain: --aperture must be a positive number, got \"" + std::string(60, '7') +
           "…\" (100001 bytes)"},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "10", "--units",
        std::string(81, 'm')},
       "welkap gain: --units must be mm, cm or in, got \"" + std::string(60, 'm') +
           "…\" (81 bytes)"},
      {{"gain", "--aperture", "2", "--slant", "7", "--frequency", "10", "--units",
        std::string(80, 'm')},
       "welkap gain: --units must be mm, cm or in, got \"" + std::string(80, 'm') + "\""},
  };
  TempFolder folder("cli-errors");
  for (const ErrorCase& c : cases) {
    // Each run may name an output file: none may appear.
    std::vector<std::string> arguments = c.arguments;
    // Leaves out the cases where an added --output would change what is tested: a lone argument,
    // the two unknown subcommands, and the case about --output itself.
    if (c.arguments.size() > 1 && c.arguments[0] != "desing" && c.arguments[0] != "report.txt" &&
        std::find(arguments.begin(), arguments.end(), "--output") == arguments.end()) {
      // Goes in straight after the subcommand, not at the end: the case {"gain", "--aperture"}
      // needs the option without a value to stay last.
      arguments.insert(arguments.begin() + 1, {"--output", "result.txt"});
    }
    const Outcome outcome = welkap(folder.path(), arguments);
    // The text before the first colon is "welkap gain" or plain "welkap", the command whose --help
    // the hint names.
    const std::string command = c.message.substr(0, c.message.find(':'));
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.console, "") << c.message;
    // Compares the whole of standard error: the message, the hint and nothing more, so a second
    // complaint about the same command line would fail.
    EXPECT_EQ(outcome.diagnostics,
              c.message + "\nRun '" + command + " --help' for more information.\n");
    // Checked inside the loop, since the folder is shared and a file left by one case would
    // otherwise be blamed on a later one.
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{}) << c.message;
  }
}

// What a terminal would act on never reaches it: a control character (C0, DEL
// or C1) in a value, a file's name or a file's text is shown escaped, a byte
// that is no UTF-8 as U+FFFD.
TEST(CommandLine, MessagesCarryNoControlCharactersNorBytesThatAreNoText) {
  TempFolder folder("cli-visible");
  // Both files carry a byte that cannot occur in UTF-8, 0xff or 0xfe, inside text that the error
  // message quotes; the csv header also holds an ESC.
  write_file(folder.path() / "binary.csv", "radius_cm,length_cm\xff\x1b\n1,0\n");
  write_file(folder.path() / "binary.json", "{\"units\": \"cm\", \"sections\": [[1, \xfe]]}");
  const std::vector<std::string> gain = {"gain", "--aperture",  "2", "--slant",
                                         "7",    "--frequency", "10"};
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {with(gain, {"--units", "m\x7f\xc2\x85\xff\x1b"}), 2,
       "welkap gain: --units must be mm, cm or in, got \"m\\u007f\\u0085\xef\xbf\xbd\\u001b\""},
      {{"x\x9b", "--units", "in"}, 2, "welkap: unknown subcommand \"x\xef\xbf\xbd\""},
      {with(gain, {"--output", "missing/\x1b[31m\xff.txt"}), 1,
       "welkap gain: cannot write missing/\\u001b[31m\xef\xbf\xbd.txt: No such file or directory"},
      {{"analyse", "--sections", "binary.csv", "--frequency", "10"},
       2,
       "welkap analyse: binary.csv:1: unknown unit in the header "
       "\"radius_cm,length_cm\xef\xbf\xbd\\x1b\": "
       "expected radius_<u>,length_<u> with u = mm, cm or in"},
      {{"analyse", "--sections", "binary.json", "--frequency", "10"},
       2,
       "welkap analyse: binary.json:1: not valid json: syntax error while parsing value - invalid "
       "literal; last read: '1, \xef\xbf\xbd'"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = welkap(folder.path(), c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.message;
    EXPECT_EQ(outcome.console, "");
    // Bad options are followed by a hint line and failed writes are not, so the first line alone
    // is compared.
    const std::string first = outcome.diagnostics.substr(0, outcome.diagnostics.find('\n'));
    EXPECT_EQ(first, c.message);
  }
}

// ---------------------------------------------------------------------------
// The output file: complete or absent; an existing file replaced only by a
// complete result.

TEST(CommandLine, OutputFileAppearsWhole) {
  TempFolder folder("cli-output");
  const std::vector<std::string> gain = {"gain",        "--aperture", "7.4",      "--slant", "18.4",
                                         "--frequency", "8:12:0.5",   "--format", "csv"};
  const std::string expected = welkap(folder.path(), gain).console;
  ASSERT_FALSE(expected.empty());

  std::vector<std::string> to_file = gain;
  to_file.insert(to_file.end(), {"--output", "gain.csv"});
  const Outcome written = welkap(folder.path(), to_file);
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.console, "");
  EXPECT_EQ(read_file(folder.path() / "gain.csv"), expected);
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"gain.csv"});
  struct stat info {};
  ASSERT_EQ(stat((folder.path() / "gain.csv").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "a result readable like any new file, not 0600";

  // A failing run leaves the existing file as it was, and no temporary file.
  write_file(folder.path() / "gain.csv", "keep\n");
  std::vector<std::string> bad = to_file;
  // Index 2 is the value of --aperture; a negative length is refused with status 2, and the
  // existing output must be left alone.
  bad[2] = "-7.4";
  EXPECT_EQ(welkap(folder.path(), bad).status, 2);
  EXPECT_EQ(read_file(folder.path() / "gain.csv"), "keep\n");

  // A write that fails half-way (a file size limit): status 1, the reason and
  // the path, the old file untouched.
  std::vector<std::string> long_run = {"gain", "--aperture",  "7.4",         "--slant",
                                       "18.4", "--frequency", "1:100:0.001", "--format",
                                       "csv",  "--output",    "gain.csv"};
  // 1 to 100 GHz in steps of 0.001 is 99001 rows, far more than fits in the 100000 bytes allowed
  // to a file, so the write breaks off while data is going out and not at the opening.
  const Outcome too_big = welkap_test::run_welkap(
      RunOptions{.folder = folder.path(), .arguments = long_run, .max_file_size = 100000});
  EXPECT_EQ(too_big.status, 1);
  EXPECT_EQ(too_big.diagnostics, "welkap gain: cannot write gain.csv: File too large\n");
  // Neither a truncated result nor a temporary file may remain: the name still holds its old text
  // and is the single entry in the folder.
  EXPECT_EQ(read_file(folder.path() / "gain.csv"), "keep\n");
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"gain.csv"});

  // A folder that does not exist, or a file that is a folder.
  std::vector<std::string> nowhere = gain;
  nowhere.insert(nowhere.end(), {"--output", "missing/gain.csv"});
  const Outcome missing = welkap(folder.path(), nowhere);
  // Status 1 and not 2: the command line is well formed, and it is the system that refused the
  // write.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.console, "");
  EXPECT_EQ(missing.diagnostics,
            "welkap gain: cannot write missing/gain.csv: No such file or directory\n");
  fs::create_directory(folder.path() / "folder");
  nowhere.back() = "folder";
  const Outcome folder_target = welkap(folder.path(), nowhere);
  EXPECT_EQ(folder_target.status, 1);
  EXPECT_EQ(folder_target.diagnostics, "welkap gain: cannot write folder: Is a directory\n");
  EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"folder", "gain.csv"}));
}

// What the name already is stays what it is: a link keeps pointing at the file it
// names, which gets the result; a file keeps its permissions; a device is written,
// never replaced by a regular file.
TEST(CommandLine, OutputKeepsLinksPermissionsAndDevices) {
  TempFolder folder("cli-output-kinds");
  const std::vector<std::string> gain = {"gain",        "--aperture", "7.4",      "--slant", "18.4",
                                         "--frequency", "8:12:1",     "--format", "csv"};
  const std::string expected = welkap(folder.path(), gain).console;
  const auto to = [&](const std::string& name) {
    std::vector<std::string> arguments = gain;
    arguments.insert(arguments.end(), {"--output", name});
    return welkap(folder.path(), arguments);
  };

  write_file(folder.path() / "target.csv", "old\n");
  fs::create_symlink("target.csv", folder.path() / "link.csv");
  EXPECT_EQ(to("link.csv").status, 0);
  // A result renamed over the link would turn it into a regular file and leave target.csv with its
  // old text; this check and the next exclude that.
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.csv"));
  EXPECT_EQ(read_file(folder.path() / "target.csv"), expected);

  write_file(folder.path() / "private.csv", "old\n");
  // Read and write for the owner alone, 0600, which is narrower than the group-readable file a new
  // result gets in the previous test.
  fs::permissions(folder.path() / "private.csv", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(to("private.csv").status, 0);
  EXPECT_EQ(fs::status(folder.path() / "private.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(folder.path() / "private.csv"), expected);

  // /dev/full is a Linux device that opens normally and fails a write with "No space left on
  // device".
  const Outcome full = to("/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.diagnostics, "welkap gain: cannot write /dev/full: No space left on device\n");
  // Renaming a finished file over the name would have put a regular file in its place.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A full standard output is a failed write; a reader that has gone (a pipe
// closed by `head`) ends the run quietly, as a filter killed by SIGPIPE.
TEST(CommandLine, StandardOutputFullIsStatusOneClosedIsQuiet) {
  TempFolder folder("cli-stdout");
  const std::vector<std::string> gain = {"gain", "--aperture",  "7.4",   "--slant",
                                         "18.4", "--frequency", "8:12:1"};
  // A table of five rows can sit in a buffer until the end of the run, so the failure may show
  // only when it is flushed; the status must still be 1.
  const Outcome full = welkap_test::run_welkap(
      RunOptions{.folder = folder.path(), .arguments = gain, .console_to = "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.diagnostics,
            "welkap gain: cannot write standard output: No space left on device\n");
  for (const std::vector<std::string>& arguments :
       {gain,
        {"--help"},
        {"profile", "--help"},
        {"profile", "--aperture", "7.4", "--slant", "18.4", "--band", "8:12", "--dxf", "p.dxf"}}) {
    const Outcome closed = welkap_test::run_welkap(RunOptions{
        .folder = folder.path(), .arguments = arguments, .console_to_closed_pipe = true});
    // 141 is 128 + 13, the shell's way of reporting a process ended by signal 13, SIGPIPE.
    EXPECT_EQ(closed.status, 141) << arguments[0];
    EXPECT_EQ(closed.diagnostics, "") << arguments[0];
  }
  // The last run names p.dxf, which may not appear when the report could not be delivered.
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{}) << "no file without its report";
}

// Where no file can be made the message says why, not what a temporary file's
// name met; and the names are checked before any work (a run that computed
// first would spend seconds of processor time and be stopped by the limit).
TEST(CommandLine, OutputThatCannotBeWrittenFailsAtOnceWithItsReason) {
  TempFolder folder("cli-unwritable");
  fs::create_directory(folder.path() / "locked");
  fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const std::vector<std::string> gain = {"gain", "--aperture",  "7.4",   "--slant",
                                         "18.4", "--frequency", "8:12:1"};
  const Outcome proc = welkap(folder.path(), with(gain, {"--output", "/proc/version"}));
  EXPECT_EQ(proc.status, 1);
  EXPECT_EQ(
      proc.diagnostics,
      "welkap gain: cannot write /proc/version: /proc is a file system of the kernel's, where "
      "no file can be made\n");
  // Permission bits do not hold back a superuser, so a run started as root would write the file;
  // hence the switch to an unprivileged user.
  const Outcome locked =
      welkap_test::run_welkap(RunOptions{.folder = folder.path(),
                                         .arguments = with(gain, {"--output", "locked/gain.csv"}),
                                         .as_nobody = true});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.diagnostics,
            "welkap gain: cannot write locked/gain.csv: no file can be made in locked (Permission "
            "denied)\n");

  const std::vector<std::string> horn = {"--aperture", "2.927",    "--slant", "7.259",
                                         "--band",     "8.2:12.2", "--units", "in"};
  // Each list ends with the path that cannot be written, because the loop reads run.back() for the
  // expected message. In two of them locked stands as the file name itself: being a folder, it
  // cannot be written as a file.
  const std::vector<std::vector<std::string>> runs = {
      with({"optimise"}, with(horn, {"--output", "missing/o.txt"})),
      with({"optimise"}, with(horn, {"--dxf", "missing/o.dxf"})),
      with({"optimise"}, with(horn, {"--profile", "locked"})),
      with({"optimise"}, with(horn, {"--write-sections", "missing/o.csv"})),
      with({"tolerance"}, with(horn, {"--sigma", "0.001", "--output", "missing/t.txt"})),
      with({"analyse"}, with(horn, {"--modes", "400", "--output", "locked"})),
      {"feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "12", "--s", "0.2",
       "--output", "missing/f.txt"},
  };
  for (const std::vector<std::string>& run : runs) {
    // The limit turns a late check into a failure: a run stopped by it does not end with status 1
    // and the message below.
    const Outcome outcome = welkap_test::run_welkap(
        RunOptions{.folder = folder.path(), .arguments = run, .max_cpu_seconds = 2});
    EXPECT_EQ(outcome.status, 1) << run.back();
    // A prefix alone, because the reason after the colon differs: the folder is absent in some
    // runs, and the name is itself a folder in others.
    EXPECT_TRUE(
        outcome.diagnostics.starts_with("welkap " + run[0] + ": cannot write " + run.back() + ": "))
        << outcome.diagnostics;
    EXPECT_EQ(outcome.console, "");
  }
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"locked"});
}

// ---------------------------------------------------------------------------
// Help, version, and which arguments reach the dialogue.

TEST(CommandLine, HelpAndVersion) {
  TempFolder folder("cli-help");
  const Outcome version = welkap(folder.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console, "welkap " WELKAP_VERSION "\n");

  const Outcome help = welkap(folder.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"design", "gain", "pattern", "feed", "profile", "analyse", "optimise",
                           "tolerance", "--version", "dialogue"}) {
    EXPECT_NE(help.console.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(welkap(folder.path(), {"-h"}).console, help.console);

  // Every option of every subcommand is in its help and in the manual page.
  const std::string manual = read_file(WELKAP_MANUAL);
  // Options are checked from this list, so a new option is covered once its name is added here.
  // Names are separated by single spaces, also where two string literals meet, since the loop
  // below splits on them.
  const std::vector<std::pair<std::string, std::string>> options = {
      {"design", "--frequency --gain --s --units --format --output"},
      {"gain", "--aperture --slant --frequency --units --format --output"},
      {"pattern", "--aperture --slant --frequency --theta --level --units"},
      {"feed", "--aperture --slant --frequency --f-over-d --edge-taper --s"},
      {"profile",
       "--aperture --slant --frequency --gain --s --band --design-frequency --input-radius "
       "--shape --power --mix --length --pitch --slot-ratio --converter-slots --first-depth "
       "--input-length --min-width --wall --write-sections --sections --dxf --svg --units "
       "--format --output --converter-depths"},
      {"analyse",
       "--sections --aperture --slant --band --design-frequency --input-radius --shape --power "
       "--mix --length --pitch --slot-ratio --converter-slots --first-depth --input-length "
       "--converter-depths --min-width --wall --frequency --theta --modes --units --format "
       "--output"
       " --f-over-d --half-angle --cut --touchstone"
       " --radiation --flange --flange-thickness"},
      {"optimise",
       "--aperture --slant --band --return-loss --cross-polar --frequencies --modes --seed "
       "--threads --vary --max-length --starts --max-evaluations --search-modes "
       "--finish-evaluations --check-frequencies --profile --write-sections --sections --dxf "
       "--svg --min-width --converter-depths --units --format --output --method --time-limit "
       "--edge-taper --edge-taper-tolerance --beam-equality --phase-centre-spread --gain-range"},
      {"tolerance",
       "--sections --aperture --slant --band --return-loss --cross-polar --frequencies --modes "
       "--seed --threads --sigma --sigma-radius --sigma-width --samples --units --format "
       "--output"},
  };
  for (const auto& [subcommand, list] : options) {
    const std::vector<std::string> names = split(list, ' ');
    const Outcome sub = welkap(folder.path(), {subcommand, "--help"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_TRUE(sub.console.ends_with("\n"));
    EXPECT_NE(sub.console.find("Usage: welkap " + subcommand + " [OPTIONS]"), std::string::npos)
        << sub.console;
    // The manual is searched as roff source, not as rendered text; ".B" is the macro that sets the
    // subcommand's name in bold.
    EXPECT_NE(manual.find(".B " + subcommand), std::string::npos) << subcommand;
    for (const std::string& name : names) {
      // The trailing space keeps a short name from being found inside a longer one: "--s" would
      // otherwise match "--slant".
      EXPECT_NE(sub.console.find(name + " "), std::string::npos) << subcommand << " " << name;
      // roff writes a hyphen in an option as \-
      std::string roff;
      // "--gain" becomes "\-\-gain", and hyphens inside a name change too: "--f-over-d" becomes
      // "\-\-f\-over\-d".
      for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(manual.find(roff), std::string::npos) << name;
    }
  }
}

TEST(CommandLine, ArgumentsThatAreNoSubcommandStillNameTheReport) {
  TempFolder folder("cli-dispatch");
  // A blank report name takes the first argument, with or without more after
  // it; the dialogue ends at the units answer.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"design.txt"}, {"design.txt", "other", "1"}}) {
    const Outcome dialogue = welkap(folder.path(), arguments, "\n0\n");
    EXPECT_EQ(dialogue.status, 0);
    EXPECT_EQ(dialogue.diagnostics, "");
    EXPECT_TRUE(fs::exists(folder.path() / "design.txt"));
    EXPECT_NE(dialogue.console.find("Enter output file"), std::string::npos);
    // Removed so that the next pass proves it made the file itself.
    fs::remove(folder.path() / "design.txt");
  }
  // An option after the first argument: a subcommand mistyped.
  const Outcome mistyped = welkap(folder.path(), {"gian", "other", "--units", "in"}, "\n0\n");
  // Several plain words would start the dialogue, as above; the option among them decides
  // otherwise. The same keyboard answers are supplied, and the empty console shows that no
  // question was asked.
  EXPECT_EQ(mistyped.status, 2);
  EXPECT_EQ(mistyped.console, "");
  EXPECT_EQ(mistyped.diagnostics.substr(0, mistyped.diagnostics.find('\n')),
            "welkap: unknown subcommand \"gian\" (did you mean gain?)");
  // A subcommand alone is the command line, not the dialogue.
  const Outcome design = welkap(folder.path(), {"design"}, "\n0\n");
  // Status 2 because the options that design requires are absent; the empty console again means
  // that the dialogue did not start.
  EXPECT_EQ(design.status, 2);
  EXPECT_EQ(design.console, "");
}

}  // namespace
