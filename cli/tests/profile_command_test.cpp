// welkap profile through the built program: the exact output of a small horn in
// every format, its rows rebuilt from the profile rules here, the files beside the
// result read back with the model's reader, the designed horn, and every error with
// its exact message, status 2 and no file left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/sections.h"
#include "profile/drawing.h"
#include "profile/profile.h"
#include "profile/tests/independent_depth.h"
#include "tests/e2e/run_welkap.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using welkap_test::Outcome;
using welkap_test::read_file;
using welkap_test::RunOptions;
using welkap_test::TempFolder;
using welkap_test::write_file;

// Runs the program with the given folder as its working folder, so that relative names such as
// horn.csv in the arguments land there and can be listed and read back after the run.
Outcome welkap(const fs::path& folder, std::vector<std::string> arguments) {
  return welkap_test::run_welkap(RunOptions{.folder = folder, .arguments = std::move(arguments)});
}

// The names directly inside the folder, without paths and without going into subfolders. A
// symbolic link is listed under its own name, as the same-file test expects of link.dxf.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order. Sorted, the result can be compared
  // with a literal list, which must then be written in alphabetical order.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes base by value, so the shared argument lists such as kSmallHorn stay as they are for the
// next run. An option already in base must not come again in more: the program refuses an option
// given twice.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Runs with the report as json on standard output. The arguments must therefore hold neither
// --format, which is added here, nor --output, which would leave the console empty and nothing to
// parse.
json run_json(const fs::path& folder, const std::vector<std::string>& arguments) {
  const Outcome outcome = welkap(folder, with(arguments, {"--format", "json"}));
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // returns one. After a failed run the parse below throws on an empty console, which gtest
  // reports as a failure of the test too.
  EXPECT_EQ(outcome.status, 0) << outcome.diagnostics;
  return json::parse(outcome.console);
}

// A horn of four periods: sin α = 1/3, so L = (20 − 15)·2√2 mm and the ridges
// step by 1.25 mm from the 15 mm throat to the 20 mm aperture.
const std::vector<std::string> kSmallHorn = {
    "profile", "--aperture",     "20", "--slant",           "60", "--band", "9:11", "--units",
    "mm",      "--input-radius", "15", "--converter-slots", "2"};

// Its throat is three quarters of its aperture: in effect an open waveguide, and
// warned so.
TEST(ProfileCommand, SmallHornPrintsExactly) {
  TempFolder folder("profile-exact");
  // Written once because one wording has to appear in two places: on standard error in every
  // format, and in the warnings array of the json. The 1.333 is 20/15.
  const std::string warning =
      "the horn is in effect an open waveguide, not a corrugated horn: its aperture radius is "
      "only 1.333 times its input radius; a smaller input radius, a longer horn, a larger S or, "
      "for so wide a beam, another kind of feed would help";
  // The figures can be followed by hand: the design frequency is √(9·11) = 9.9499 GHz, so λ_c is
  // 299.792/9.9499 = 30.130 mm. The default pitch λ_c/8 = 3.766 mm goes 3.755 times into 14.142
  // mm, which rounds to 4 periods of 3.536 mm, split 0.8 to 0.2 into slot and ridge.
  const std::string table =
      "Corrugation profile of a conical corrugated horn: aperture radius 20 mm, slant radius 60 "
      "mm, band 9 to 11 GHz\n"
      "design frequency 9.9499 GHz (wavelength 30.130 mm), input radius 15.000 mm (k·a_i 2.829 "
      "to 3.458)\n"
      "linear profile, flare angle 19.47 deg, length 14.142 mm: 4 periods of 3.536 mm, slot 2.828 "
      "mm, ridge 0.707 mm\n"
      "mode converter of 2 slots, the first 0.5 λ_c deep; balanced slot depth at the aperture "
      "8.259 mm (fit 8.272 mm)\n"
      "\n"
      "   period     z (mm)  slot width (mm)  ridge width (mm)  ridge radius (mm)  slot depth (mm) "
      " "
      "slot radius (mm)  role\n"
      "        1      0.000            2.828             0.707             16.250           15.065 "
      " "
      "          30.565  converter\n"
      "        2      3.536            2.828             0.707             17.500           11.749 "
      " "
      "          28.499  converter\n"
      "        3      7.071            2.828             0.707             18.750            8.357 "
      " "
      "          26.357  body\n"
      "        4     10.607            2.828             0.707             20.000            8.293 "
      " "
      "          27.543  body\n";
  // The csv has the unrounded doubles where the table has three decimals. In row 1 the slot's
  // mouth is a tenth of the way along, at radius 15.5 mm, and 15.5 + 15.065 gives the slot radius
  // 30.565 mm.
  const std::string csv =
      "period,z_mm,slot_width_mm,ridge_width_mm,ridge_radius_mm,slot_depth_mm,slot_radius_mm,role\n"
      "1,0,2.8284271247461903,0.7071067811865475,16.25,15.065137850975455,30.565137850975454,"
      "converter\n"
      "2,3.5355339059327378,2.8284271247461903,0.7071067811865475,17.5,11.748568574733039,28."
      "49856857473304,converter\n"
      "3,7.0710678118654755,2.8284271247461903,0.7071067811865475,18.75,8.35673226583414,26."
      "35673226583414,body\n"
      "4,10.606601717798213,2.8284271247461903,0.7071067811865475,20,8.292689291670651,27."
      "54268929167065,body\n";
  // The settings hold what was asked or taken by default, the figures what was built: pitch_mm is
  // 3.766 (λ_c/8) in the settings and 3.536 (L/4) in the figures. Settings that the linear shape
  // does not take, power, mix and length, are null and not left out.
  const std::string json_text =
      "{\n"
      "  \"units\": \"mm\",\n"
      "  \"designed\": null,\n"
      "  \"settings\": "
      "{\"band_min_ghz\":9.0,\"band_max_ghz\":11.0,\"aperture_radius_mm\":20.0,\"slant_radius_mm\":"
      "60.0,\"design_frequency_ghz\":9.9498743710662,\"input_radius_mm\":15.0,\"shape\":\"linear\","
      "\"power\":null,\"mix\":null,\"length_mm\":null,\"pitch_mm\":3.766284462743864,\"slot_"
      "ratio\":"
      "0.8,\"converter_slots\":2,\"first_depth_wavelengths\":0.5,\"input_length_mm\":0.0,\"min_"
      "width_mm\":0.0,\"wall_mm\":3.0130275701950913},\n"
      "  \"figures\": "
      "{\"wavelength_mm\":30.13027570195091,\"wavenumber_per_mm\":0.20853394669643713,\"input_"
      "radius_mm\":15.0,\"flare_angle_deg\":19.47122063449069,\"linear_length_mm\":14."
      "142135623730951,\"length_mm\":14.142135623730951,\"pitch_mm\":3.5355339059327378,"
      "\"periods\":4,\"slot_width_mm\":2.8284271247461903,\"ridge_width_mm\":0.7071067811865475,"
      "\"ka_input_band_min\":2.82939077963477,\"ka_input_band_max\":3.4581442862202745,\"balanced_"
      "depth_aperture_mm\":8.258675056853166,\"balanced_depth_fit_aperture_mm\":8.272211088697746},"
      "\n"
      "  \"rows\": [\n"
      "    {\"period\":1,\"z_mm\":0.0,\"slot_width_mm\":2.8284271247461903,\"ridge_width_mm\":0."
      "7071067811865475,\"ridge_radius_mm\":16.25,\"slot_depth_mm\":15.065137850975455,\"slot_"
      "radius_mm\":30.565137850975454,\"role\":\"converter\"},\n"
      "    {\"period\":2,\"z_mm\":3.5355339059327378,\"slot_width_mm\":2.8284271247461903,\"ridge_"
      "width_mm\":0.7071067811865475,\"ridge_radius_mm\":17.5,\"slot_depth_mm\":11."
      "748568574733039,\"slot_radius_mm\":28.49856857473304,\"role\":\"converter\"},\n"
      "    {\"period\":3,\"z_mm\":7.0710678118654755,\"slot_width_mm\":2.8284271247461903,\"ridge_"
      "width_mm\":0.7071067811865475,\"ridge_radius_mm\":18.75,\"slot_depth_mm\":8.35673226583414,"
      "\"slot_radius_mm\":26.35673226583414,\"role\":\"body\"},\n"
      "    {\"period\":4,\"z_mm\":10.606601717798213,\"slot_width_mm\":2.8284271247461903,\"ridge_"
      "width_mm\":0.7071067811865475,\"ridge_radius_mm\":20.0,\"slot_depth_mm\":8.292689291670651,"
      "\"slot_radius_mm\":27.54268929167065,\"role\":\"body\"}\n"
      "  ],\n"
      "  \"warnings\": [\"" +
      warning +
      "\"]\n"
      "}\n";
  // The three formats run in the same folder with nothing but --format changed, so a difference
  // between them can come from the printing alone.
  for (const auto& [format, expected] :
       {std::pair{"table", table}, std::pair{"csv", csv}, std::pair{"json", json_text}}) {
    const Outcome outcome = welkap(folder.path(), with(kSmallHorn, {"--format", format}));
    EXPECT_EQ(outcome.status, 0) << format;
    EXPECT_EQ(outcome.console, expected) << format;
    // The warning goes to standard error in every format, so the table and the csv on standard
    // output stay free of it.
    EXPECT_EQ(outcome.diagnostics, "welkap profile: warning: " + warning + "\n") << format;
  }
}

// ---------------------------------------------------------------------------
// The rows against the rules, stated again here: z_j = (j − 1)p', p' = L/N, the
// ridge at a(j p'), the slot's tip radius a at its centre, the converter law and
// the balanced depth from an independent long-double root.

struct Rules {
  // Lengths are in the unit of the result under test. delta is the slot's share of a period; sigma
  // is the depth of the first slot in wavelengths. The tests fill the struct by position, so the
  // order of the fields matters.
  double a_i, a_o, length, delta, sigma, wavelength;
  // converter is the number of slots in the mode converter; the rows after them are body slots.
  int periods, converter;
  // The radius at s = z/L, which must give a_i at s = 0 and a_o at s = 1. It is a plain function
  // pointer, so a lambda given here can capture nothing and gets both radii as arguments.
  double (*shape)(double s, double a_i, double a_o);
};

// Rebuilds each row from r alone and compares it with the result. u is the unit's suffix in the
// json keys, mm or in, and name marks the horn in the failure messages. Nothing is taken from the
// figures of the result, so an error there cannot hide one in the rows.
void expect_rows_follow_rules(const json& result, const Rules& r, const std::string& u,
                              const std::string& name) {
  const json& rows = result["rows"];
  // ASSERT, since the loop below indexes the rows up to r.periods and would read past the end of a
  // shorter array.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(r.periods)) << name;
  // The built pitch, a whole number of periods filling the length, and not the pitch asked for:
  // 14.142/4 = 3.536 mm for the small horn against 3.766 mm asked.
  const double pitch = r.length / r.periods;
  // In radians per unit of length, so k times a radius has no unit and the depth function below
  // serves millimetres and inches alike.
  const double k = 2 * std::numbers::pi / r.wavelength;
  for (int j = 1; j <= r.periods; ++j) {
    const json& row = rows[j - 1];
    const std::string at = name + ", period " + std::to_string(j);
    EXPECT_EQ(row["period"].get<int>(), j) << at;
    // The tolerance is a share of the whole length: the first row has z = 0, where a tolerance
    // relative to the value itself would be zero.
    EXPECT_NEAR(row["z_" + u].get<double>(), (j - 1) * pitch, 1e-12 * r.length) << at;
    EXPECT_NEAR(row["slot_width_" + u].get<double>(), r.delta * pitch, 1e-12 * pitch) << at;
    EXPECT_NEAR(row["ridge_width_" + u].get<double>(), (1 - r.delta) * pitch, 1e-12 * pitch) << at;
    // The ridge takes the radius at the end of its period, s = j/N. In the small horn period 1
    // gives 15 + 5·1/4 = 16.25 mm, and the last period reaches the aperture.
    const double ridge = r.shape(static_cast<double>(j) / r.periods, r.a_i, r.a_o);
    EXPECT_NEAR(row["ridge_radius_" + u].get<double>(), ridge, 1e-12 * ridge) << at;
    // The slot comes first in its period, so its centre lies half a slot width past the start of
    // the period. For period 1 of the small horn s = (0 + 0.4)/4 = 0.1, and the tip radius is 15.5
    // mm.
    const double tip = r.shape((j - 1 + 0.5 * r.delta) / r.periods, r.a_i, r.a_o);
    // The balanced depth depends on k times the radius at the slot, so it differs from row to row.
    // The function gives it in wavelengths; the product is back in the unit of the result.
    const double balanced = welkap_test::balanced_depth_per_wavelength(k * tip) * r.wavelength;
    // The converter runs from sigma wavelengths at its first slot towards the balanced depth at
    // each slot's own radius. With two slots, j = 1 gives 15.065 mm and j = 2 lies halfway to its
    // balanced 8.432 mm, at 11.749 mm. The last converter slot is still deeper than balanced here;
    // the body slot after it is the first to have the balanced depth.
    const double depth =
        j <= r.converter
            ? r.sigma * r.wavelength - (j - 1.0) / r.converter * (r.sigma * r.wavelength - balanced)
            : balanced;
    // Looser than the 1e-12 of the other columns, because the program's depth and the one here
    // come from two separate root searches.
    EXPECT_NEAR(row["slot_depth_" + u].get<double>(), depth, 1e-9 * depth) << at;
    EXPECT_NEAR(row["slot_radius_" + u].get<double>(), tip + depth, 1e-9 * (tip + depth)) << at;
    EXPECT_EQ(row["role"], j <= r.converter ? "converter" : "body") << at;
  }
  // Exact, unlike the comparisons in the loop: the last ridge must end on the aperture radius as
  // given, with no rounding left over from the shape's formula.
  EXPECT_EQ(rows.back()["ridge_radius_" + u].get<double>(), r.a_o) << name;
}

// Two horns go through one set of rules: one leaving most settings to their defaults, one setting
// nearly all of them and in another unit, so that a rule that holds by chance for the defaults
// still fails on the second.
TEST(ProfileCommand, RowsFollowTheRules) {
  TempFolder folder("profile-rules");
  // The small horn: a linear profile, the default pitch rounded to four periods.
  const double wavelength_mm = 299.792458 / std::sqrt(99.0);
  // In the order of the Rules fields: radii 15 and 20 mm, length 5·2√2 = 14.142 mm, slot share
  // 0.8, first depth 0.5 λ_c, the wavelength, 4 periods and 2 converter slots. The speed of light
  // is in mm·GHz above, which gives the wavelength in millimetres straight from GHz.
  expect_rows_follow_rules(run_json(folder.path(), kSmallHorn),
                           {15, 20, 10 * std::sqrt(2.0), 0.8, 0.5, wavelength_mm, 4, 2,
                            [](double s, double a_i, double a_o) { return a_i + (a_o - a_i) * s; }},
                           "mm", "linear");
  // A sine profile of power 1.5 half mixed, in inches, its own length, pitch,
  // slot ratio, converter and design frequency, and an input guide.
  const std::vector<std::string> sine = {"profile",  "--aperture",
                                         "2.9",      "--slant",
                                         "7.3",      "--band",
                                         "8.2:12.2", "--units",
                                         "in",       "--shape",
                                         "sine",     "--power",
                                         "1.5",      "--mix",
                                         "0.5",      "--length",
                                         "6.2",      "--pitch",
                                         "0.16",     "--slot-ratio",
                                         "0.75",     "--converter-slots",
                                         "4",        "--first-depth",
                                         "0.45",     "--design-frequency",
                                         "10.5",     "--input-radius",
                                         "0.55",     "--input-length",
                                         "0.4"};
  // The result is kept, since the settings are compared with the options after the rows have been
  // checked.
  const json result = run_json(folder.path(), sine);
  EXPECT_EQ(result["figures"]["periods"], 39);  // 6.2/0.16 = 38.75
  // The speed of light in cm·GHz over 10.5 GHz is 2.855 cm, or 1.124 in. The design frequency is
  // the one given, and not the middle of the band, √(8.2·12.2) = 10.002 GHz.
  const double wavelength_in = 29.9792458 / 10.5 / 2.54;
  // Half linear and half sine to the power 1.5. At s = 1 each half gives 0.5, so the factor is 1
  // and the last ridge is at 2.9 in. The input guide of 0.4 in adds no row and does not shift z,
  // which starts from 0 at the first slot.
  expect_rows_follow_rules(
      result,
      {0.55, 2.9, 6.2, 0.75, 0.45, wavelength_in, 39, 4,
       [](double s, double a_i, double a_o) {
         return a_i +
                (a_o - a_i) * (0.5 * s + 0.5 * std::pow(std::sin(std::numbers::pi * s / 2), 1.5));
       }},
      "in", "sine");
  // The settings repeat the values as given, compared exactly. length_in is a number here, where
  // the linear shape has null.
  EXPECT_EQ(result["settings"]["input_length_in"], 0.4);
  EXPECT_EQ(result["settings"]["power"], 1.5);
  EXPECT_EQ(result["settings"]["length_in"], 6.2);
}

// The freedoms beyond the rules: each said in the heading, in the json settings only
// when used (a run of the rules alone has the settings it always had), the two
// spellings of the knots the same horn, and the stepped slots' leg and shelf in the
// stack beside the result.
TEST(ProfileCommand, FreedomsInTheHeadingTheSettingsAndTheStack) {
  TempFolder folder("profile-freedoms");
  // A horn with no options beyond the rules. The freedoms are added to this list further down, so
  // both runs are of the same aperture, slant and band.
  const std::vector<std::string> horn = {"profile", "--aperture", "2.927",   "--slant", "7.259",
                                         "--band",  "8.2:12.2",   "--units", "in"};
  const Outcome rules_run = welkap(folder.path(), with(horn, {"--format", "json"}));
  // An ordered_json keeps the keys in the order of the text; plain json would sort them by name,
  // and the order of the settings could not be checked.
  const auto rules = nlohmann::ordered_json::parse(rules_run.console);
  // The full list in printed order. A new setting that is printed even when its option is not used
  // breaks this comparison, which keeps the output of older command lines the same.
  const std::vector<std::string> kRulesKeys = {"band_min_ghz",
                                               "band_max_ghz",
                                               "aperture_radius_in",
                                               "slant_radius_in",
                                               "design_frequency_ghz",
                                               "input_radius_in",
                                               "shape",
                                               "power",
                                               "mix",
                                               "length_in",
                                               "pitch_in",
                                               "slot_ratio",
                                               "converter_slots",
                                               "first_depth_wavelengths",
                                               "input_length_in",
                                               "min_width_in",
                                               "wall_in"};
  std::vector<std::string> keys;
  // Only the names matter here; the values of the settings are checked in the other tests.
  for (const auto& [key, value] : rules["settings"].items()) keys.push_back(key);
  EXPECT_EQ(keys, kRulesKeys);

  // Each value differs from the one used without the option, so that an option that was read but
  // not applied would show: the slot ratio is 0.8 by default, for instance, and the depth range
  // 0.125 to 0.6 λ_c.
  const std::vector<std::string> freedoms = {"--shape",
                                             "spline",
                                             "--knots",
                                             "0.25:0.2,0.5:0.55",
                                             "--balance-frequency",
                                             "11",
                                             "--body-taper",
                                             "smooth",
                                             "--body-end-depth",
                                             "0.26",
                                             "--converter-slot-ratio",
                                             "0.75",
                                             "--stepped-slots",
                                             "2",
                                             "--step-width",
                                             "0.4",
                                             "--step-depth",
                                             "0.6",
                                             "--depth-range",
                                             "0.2:0.59"};
  // The stack is written in the same run as the json, so its sections can be compared with these
  // rows. --sections is the old spelling of --write-sections and still writes.
  const json result = run_json(folder.path(), with(with(horn, freedoms), {"--sections", "s.csv"}));
  const json& s = result["settings"];
  EXPECT_EQ(s["shape"], "spline");
  // Knots are reported as pairs of z/L and share of the widening, whichever way they were spelled
  // on the command line.
  EXPECT_EQ(s["knots"], json::parse("[[0.25,0.2],[0.5,0.55]]"));
  EXPECT_EQ(s["balance_frequency_ghz"], 11.0);
  EXPECT_EQ(s["body_taper"], "smooth");
  EXPECT_EQ(s["body_end_depth_wavelengths"], 0.26);
  EXPECT_EQ(s["converter_slot_ratio"], 0.75);
  EXPECT_EQ(s["stepped_slots"], 2);
  EXPECT_EQ(s["step_width"], 0.4);
  EXPECT_EQ(s["step_depth"], 0.6);
  EXPECT_EQ(s["depth_range_wavelengths"], json::parse("[0.2,0.59]"));
  // The start of the smooth taper is the converter's last depth, as used.
  const double wavelength = result["figures"]["wavelength_in"];
  const json& rows = result["rows"];
  // rows[4] is period 5, the last of the five converter slots. --body-start-depth is not given, so
  // the taper starts from that slot's depth, reported in wavelengths.
  EXPECT_NEAR(s["body_start_depth_wavelengths"].get<double>(),
              rows[4]["slot_depth_in"].get<double>() / wavelength, 1e-15);
  // rows[35] is period 36, where the taper has arrived at --body-end-depth. With 0.26 λ_c asked
  // for, its depth no longer follows from the balanced depth.
  EXPECT_NEAR(rows[35]["slot_depth_in"].get<double>(), 0.26 * wavelength, 1e-15);
  // The converter slots take their width from --converter-slot-ratio, 0.75 of the built pitch, and
  // not from the horn's general slot ratio.
  EXPECT_NEAR(rows[0]["slot_width_in"].get<double>(),
              0.75 * result["figures"]["pitch_in"].get<double>(), 1e-15);

  // The stack: the two stepped slots are a leg and a shelf each.
  const welkap::Geometry stack = std::get<welkap::Geometry>(
      welkap::read_sections(read_file(folder.path() / "s.csv"), welkap::SectionsFormat::csv));
  // A slot and a ridge for each row, one section ahead of the first slot, and one more for each of
  // the two stepped slots, which take two sections instead of one. With 36 rows that is 72 + 1 + 2
  // = 75.
  ASSERT_EQ(stack.sections.size(), 2 * rows.size() + 1 + 2);
  for (int j = 0; j < 2; ++j) {
    // Section 0 comes before the first slot, and a stepped period takes three sections: leg,
    // shelf, ridge. The legs are therefore at 1 and 4 and the shelves at 2 and 5. A plain period
    // takes two, so this step of 3 holds for the stepped slots only.
    const welkap::Section& leg = stack.sections[static_cast<std::size_t>(1 + 3 * j)];
    const welkap::Section& shelf = stack.sections[static_cast<std::size_t>(2 + 3 * j)];
    const json& row = rows[static_cast<std::size_t>(j)];
    // The radius at the slot's mouth is not a column of its own; it is the slot radius less the
    // depth. The shelf is measured from there and not from the axis.
    const double tip = row["slot_radius_in"].get<double>() - row["slot_depth_in"].get<double>();
    EXPECT_EQ(leg.radius, row["slot_radius_in"].get<double>());
    // --step-depth 0.6 puts the shelf at 0.6 of the slot's depth beyond the mouth, while the leg
    // goes down to the full slot radius.
    EXPECT_NEAR(shelf.radius, tip + 0.6 * row["slot_depth_in"].get<double>(), 1e-15);
    // Leg and shelf share the width of the slot, so stepping it leaves the ridge and all that
    // follows in place. The shelf has 0.4 of the width and the leg the other 0.6.
    EXPECT_NEAR(leg.length + shelf.length, row["slot_width_in"].get<double>(), 1e-15);
    EXPECT_NEAR(shelf.length, 0.4 * row["slot_width_in"].get<double>(), 1e-15);
  }

  // The same horn once more without --format, for the table that is the default.
  const Outcome table = welkap(folder.path(), with(horn, freedoms));
  ASSERT_EQ(table.status, 0) << table.diagnostics;
  std::istringstream lines(table.console);
  // One line more than the heading of a horn by the rules: the line on the body taper follows the
  // one on the converter.
  std::vector<std::string> heading(5);
  for (std::string& line : heading) std::getline(lines, line);
  // 42 characters, which ends the comparison just before the value of the flare angle.
  EXPECT_EQ(heading[2].substr(0, 42), "spline profile through 2 knots, flare angl");
  // After the semicolon come the balanced depths at the aperture, which are not the concern of
  // this test.
  EXPECT_EQ(heading[3].substr(0, heading[3].find(';')),
            "mode converter of 5 slots (slot ratio 0.75), the first 0.5 λ_c deep, slots 1 to 2 "
            "stepped (the shelf 0.4 of the width at 0.6 of the depth)");
  // The start of the taper is a computed depth, so the expected line is built from the json's
  // value, rounded to the four decimals the heading uses. The end depth 0.26 then reads 0.2600.
  std::ostringstream body;
  body.setf(std::ios::fixed);
  body.precision(4);
  body << "body slots tapered smoothly from " << s["body_start_depth_wavelengths"].get<double>()
       << " to 0.2600 λ_c, balanced depths at 11 GHz";
  EXPECT_EQ(heading[4], body.str());

  // Knots at evenly spaced z/L by their shares alone are the same as placed there.
  const json even =
      run_json(folder.path(), with(horn, {"--shape", "spline", "--knots", "0.1,0.4,0.8"}));
  const json placed = run_json(
      folder.path(), with(horn, {"--shape", "spline", "--knots", "0.25:0.1,0.5:0.4,0.75:0.8"}));
  // Compared exactly, so both spellings must lead to the very same positions, not just close ones.
  EXPECT_EQ(even["rows"], placed["rows"]);
}

// ---------------------------------------------------------------------------
// The files beside the result.

TEST(ProfileCommand, FilesHoldTheStackAndTheDrawing) {
  TempFolder folder("profile-files");
  // All four kinds of output in one run. The input guide and the wall are given so that the stack
  // and the drawing each have a value from the command line to show.
  const std::vector<std::string> run =
      with(kSmallHorn,
           {"--input-length", "5", "--wall", "4", "--format", "json", "--output", "horn.json",
            "--write-sections", "horn.csv", "--dxf", "horn.dxf", "--svg", "horn.svg"});
  const Outcome outcome = welkap(folder.path(), run);
  ASSERT_EQ(outcome.status, 0) << outcome.diagnostics;
  // With --output the report goes to its file alone, and standard output stays empty.
  EXPECT_EQ(outcome.console, "");
  // The whole list, so a temporary file left behind would show as well. It has to be taken before
  // the second run below, which adds stack.json to the folder.
  EXPECT_EQ(files_in(folder.path()),
            (std::vector<std::string>{"horn.csv", "horn.dxf", "horn.json", "horn.svg"}));
  const json result = json::parse(read_file(folder.path() / "horn.json"));

  // The stack: the input guide, then a slot and a ridge per row, in the unit.
  std::vector<welkap::Section> expected = {{15.0, 5.0}};
  for (const json& row : result["rows"]) {
    expected.push_back({row["slot_radius_mm"].get<double>(), row["slot_width_mm"].get<double>()});
    expected.push_back({row["ridge_radius_mm"].get<double>(), row["ridge_width_mm"].get<double>()});
  }
  // The same stack as json, from a run of its own with the old spelling of the
  // option, which still writes, with a note.
  const Outcome old_spelling =
      welkap(folder.path(), with(kSmallHorn, {"--input-length", "5", "--sections", "stack.json"}));
  ASSERT_EQ(old_spelling.status, 0);
  EXPECT_TRUE(old_spelling.diagnostics.starts_with(
      "welkap profile: warning: --sections FILE writing the stack is deprecated and goes in the "
      "next release: use --write-sections FILE (--sections is what analyse and tolerance read)\n"))
      << old_spelling.diagnostics;
  // One expected stack for both formats, so the two writers are also held to each other.
  for (const auto& [name, format] : {std::pair{"horn.csv", welkap::SectionsFormat::csv},
                                     std::pair{"stack.json", welkap::SectionsFormat::json}}) {
    const auto read = welkap::read_sections(read_file(folder.path() / name), format);
    ASSERT_TRUE(std::holds_alternative<welkap::Geometry>(read)) << name;
    const welkap::Geometry& geometry = std::get<welkap::Geometry>(read);
    EXPECT_EQ(geometry.unit, welkap::Unit::mm) << name;
    ASSERT_EQ(geometry.sections.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Exact and not near: the numbers must be written with enough digits to read back as the
      // same doubles, in csv as in json.
      EXPECT_EQ(geometry.sections[i].radius, expected[i].radius) << name << " section " << i;
      EXPECT_EQ(geometry.sections[i].length, expected[i].length) << name << " section " << i;
    }
  }

  // The drawings are the model's drawing of that stack with the wall asked for.
  auto drawing = welkap::half_section(welkap::Geometry{welkap::Unit::mm, expected}, 4.0);
  ASSERT_TRUE(std::holds_alternative<welkap::HalfSection>(drawing));
  EXPECT_EQ(read_file(folder.path() / "horn.svg"),
            welkap::half_section_svg(std::get<welkap::HalfSection>(drawing)));
  const std::string dxf = read_file(folder.path() / "horn.dxf");
  // The DXF is checked by its marks only: a header section, the closing EOF that shows it was
  // written to the end, and the drawing unit, where 4 is the DXF code for millimetres.
  EXPECT_NE(dxf.find("  0\nSECTION\n  2\nHEADER\n"), std::string::npos) << dxf.substr(0, 80);
  EXPECT_TRUE(dxf.ends_with("\nEOF\n"));
  EXPECT_NE(dxf.find("$INSUNITS\n 70\n4\n"), std::string::npos);
}

// No file unless the whole run succeeds: a failed write leaves nothing new and
// keeps what was there; the result's text never reaches standard output. A
// device is written last, once every file is complete, and before any file is
// renamed: a full one leaves every file as it was.
TEST(ProfileCommand, FailedWriteLeavesNoFile) {
  TempFolder folder("profile-write");
  // Three outputs that could all be written. Each run below adds a DXF that cannot be, so a file
  // kept from these three would show that the outputs do not succeed or fail together.
  const std::vector<std::string> files = {"--write-sections", "horn.csv", "--svg",
                                          "horn.svg",         "--output", "horn.txt"};
  const Outcome missing =
      welkap(folder.path(), with(with(kSmallHorn, files), {"--dxf", "missing/horn.dxf"}));
  // A failed write gives status 1, apart from the 2 of a wrong option: the command line was good,
  // the folder was not there.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.console, "");
  EXPECT_EQ(missing.diagnostics,
            "welkap profile: cannot write missing/horn.dxf: No such file or directory\n");
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{});

  // The DXF cut short by a size limit (as by a full disk): the old file stays.
  write_file(folder.path() / "horn.dxf", "old\n");
  // The limit has to be below the size of this horn's DXF for the write to be cut short; the
  // expected message names that file.
  const Outcome cut = welkap_test::run_welkap(
      RunOptions{.folder = folder.path(),
                 .arguments = with(with(kSmallHorn, files), {"--dxf", "horn.dxf"}),
                 .max_file_size = 4000});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.console, "");
  EXPECT_EQ(cut.diagnostics,
            "welkap profile: cannot write horn.dxf: the file ends early (a full disk or a size "
            "limit)\n");
  // The old content shows that the new file was not written over the old one in place, where a
  // write cut short would already have destroyed it.
  EXPECT_EQ(read_file(folder.path() / "horn.dxf"), "old\n");
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"horn.dxf"});

  // A full device, for each kind of output, with the report in a file or on
  // standard output: nothing renamed, nothing printed, the failed one named.
  for (const std::string device_option : {"--svg", "--dxf", "--output"}) {
    for (const bool report_to_file : {true, false}) {
      std::vector<std::string> run = kSmallHorn;
      for (const auto& [option, name] : {std::pair{"--output", "horn.txt"},
                                         {"--write-sections", "horn.csv"},
                                         {"--dxf", "horn.dxf"},
                                         {"--svg", "horn.svg"}}) {
        // device_option is a std::string, so this compares the text. The comparison below has a
        // plain literal on both sides and needs its own std::string, or it would compare
        // addresses.
        if (option == device_option) {
          run = with(run, {option, "/dev/full"});
        } else if (report_to_file || std::string(option) != "--output") {
          run = with(run, {option, name});
        }
      }
      // /dev/full is the Linux device that refuses each write with "No space left on device",
      // which makes a full disk without filling one.
      const Outcome full = welkap(folder.path(), run);
      EXPECT_EQ(full.status, 1) << device_option;
      EXPECT_EQ(full.console, "") << device_option;
      // Only the start is compared: the list after it names the other outputs, which change with
      // the device and with where the report goes.
      EXPECT_TRUE(full.diagnostics.starts_with(
          "welkap profile: cannot write /dev/full: No space left on device; not written either: "))
          << full.diagnostics;
      // The old horn.dxf is still the one from the size-limit run above. It must outlast all six
      // runs, including those in which a new horn.dxf is among the outputs.
      EXPECT_EQ(read_file(folder.path() / "horn.dxf"), "old\n");
      EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"horn.dxf"}) << device_option;
    }
  }
}

// Two outputs of one run never name one file (by the same name, another
// spelling of it or a link to it); a character device takes any number.
TEST(ProfileCommand, TwoOutputsOfOneFileAreRefused) {
  TempFolder folder("profile-same-file");
  write_file(folder.path() / "horn.dxf", "old\n");
  // The target is relative to the folder of the link, so link.dxf leads to the horn.dxf beside it.
  fs::create_symlink("horn.dxf", folder.path() / "link.dxf");
  // x.dxf and x.csv do not exist before the run, so those pairs can only be matched by their
  // paths, ./x.csv being x.csv. The link and the way out through the parent folder and back both
  // lead to a file that is there.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--dxf", "x.dxf", "--svg", "x.dxf"}, "--svg names the file that --dxf writes"},
      {{"--output", "./x.csv", "--write-sections", "x.csv"},
       "--write-sections names the file that --output writes"},
      {{"--dxf", "horn.dxf", "--svg", "link.dxf"}, "--svg names the file that --dxf writes"},
      {{"--output", "horn.dxf", "--dxf", "../" + folder.path().filename().string() + "/horn.dxf"},
       "--dxf names the file that --output writes"},
  };
  for (const auto& [files, message] : cases) {
    const Outcome outcome = welkap(folder.path(), with(kSmallHorn, files));
    // Status 2, as for any wrong option: the clash is found from the command line and nothing is
    // computed or written for it.
    EXPECT_EQ(outcome.status, 2) << message;
    EXPECT_EQ(outcome.console, "");
    // The message ends with the name as given, which in the last case holds the name of the
    // temporary folder, so only its fixed part is compared.
    EXPECT_TRUE(outcome.diagnostics.starts_with("welkap profile: " + message +
                                                "; give each output a file of its own, got "))
        << outcome.diagnostics;
    // The link has to remain too. Had an output been moved over link.dxf, the name would still be
    // listed, but the refused x.dxf and x.csv would show as new names.
    EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"horn.dxf", "link.dxf"}));
    EXPECT_EQ(read_file(folder.path() / "horn.dxf"), "old\n");
  }
  // Three outputs with one name, which would be refused for a regular file. Nothing written to
  // /dev/null is kept, so they cannot spoil each other.
  const Outcome null = welkap(folder.path(), with(kSmallHorn, {"--output", "/dev/null", "--dxf",
                                                               "/dev/null", "--svg", "/dev/null"}));
  EXPECT_EQ(null.status, 0) << null.diagnostics;
  EXPECT_EQ(null.console, "");
}

// ---------------------------------------------------------------------------
// The horn designed first: said in the output, the design table's horn to its
// printed digits, the design's warnings passed on.

TEST(ProfileCommand, DesignedHornIsTheDesignTablesHorn) {
  TempFolder folder("profile-designed");
  // The same frequency, gain, S and unit as the profile below, from the design command, so its
  // table gives the expected radii and none is typed in here.
  const Outcome design = welkap(folder.path(), {"design", "--frequency", "10", "--gain", "20",
                                                "--s", "1.2", "--units", "in", "--format", "csv"});
  ASSERT_EQ(design.status, 0);
  std::istringstream lines(design.console);
  std::string header, row;
  // The first line holds the column names and is read only to get past it; the second is the row
  // for S 1.2.
  std::getline(lines, header);
  std::getline(lines, row);
  // The text between the first comma and the last, which is the aperture radius as long as the row
  // has three columns. A column added to the design table would have to be allowed for here.
  const std::string aperture_text =
      row.substr(row.find(',') + 1, row.rfind(',') - row.find(',') - 1);
  const std::string slant_text = row.substr(row.rfind(',') + 1);
  const double aperture = std::stod(aperture_text);
  const double slant = std::stod(slant_text);

  // No --aperture and no --slant: they cannot be used together with the three options that design
  // the horn. --band is still needed, since the design does not give one.
  const std::vector<std::string> profile = {"profile",  "--frequency", "10",  "--gain",
                                            "20",       "--s",         "1.2", "--band",
                                            "8.2:12.2", "--units",     "in"};
  const json result = run_json(folder.path(), profile);
  // Compared as parsed json, so the spacing and the order of the keys do not count, but an
  // additional key would.
  EXPECT_EQ(result["designed"], json::parse(R"({"frequency_ghz":10.0,"gain_db":20.0,"s":1.2,
                                                 "sizing":"the dialogue's, in single precision"})"));
  // Equal to the double read from the design table's text, and not merely near it: the profile
  // must be of the radii as printed, so that a user who types them in gets the same horn.
  EXPECT_EQ(result["settings"]["aperture_radius_in"].get<double>(), aperture);
  EXPECT_EQ(result["settings"]["slant_radius_in"].get<double>(), slant);
  const std::string outside = "S outside 0 to 1: the gain-loss fit is extrapolated";
  // The array must hold this one warning and no other. It comes from the design, S 1.2 being above
  // 1, and is passed on by the profile.
  EXPECT_EQ(result["warnings"], json::array({outside}));

  const Outcome table = welkap(folder.path(), profile);
  EXPECT_EQ(table.status, 0);
  // The radii are put in as the design table's own text, so the heading must show the same digits,
  // not only the same value.
  EXPECT_TRUE(table.console.starts_with(
      "Horn designed with the dialogue's sizing for 20 dB at 10 GHz, S 1.2\n"
      "Corrugation profile of a conical corrugated horn: aperture radius " +
      aperture_text + " in, slant radius " + slant_text + " in, band 8.2 to 12.2 GHz\n"))
      << table.console;
  EXPECT_EQ(table.diagnostics, "welkap profile: warning: " + outside + "\n");
}

// Two warnings from one horn, to fix their order and their layout: a line for each on standard
// error, an element for each in the json. Warnings leave the status at 0.
TEST(ProfileCommand, WarningsOnStandardErrorAndInJson) {
  TempFolder folder("profile-warnings");
  // The small horn with two changes, each made to draw a warning: the slot ratio is below 0.7, and
  // 6 converter slots are asked for where the length still gives 4 periods.
  const std::vector<std::string> run = {
      "profile", "--aperture",        "20", "--slant",        "60", "--band",
      "9:11",    "--units",           "mm", "--input-radius", "15", "--slot-ratio",
      "0.6",     "--converter-slots", "6"};
  // The second has a longer wording than for the small horn: both the radius ratio 20/15 = 1.333
  // and the shortage of periods apply, and they are joined in one warning with one list of
  // remedies.
  const std::vector<std::string> expected = {
      "the slot ratio 0.6 is outside 0.7 to 0.9, where corrugated horns are usually made",
      "the horn is in effect an open waveguide, not a corrugated horn: its aperture radius is "
      "only 1.333 times its input radius and its 4 periods fall short of its 6 converter slots, "
      "so that no slot reaches the balanced depth; a smaller input radius, a longer horn, a "
      "larger S, fewer converter slots or, for so wide a beam, another kind of feed would help"};
  const Outcome outcome = welkap(folder.path(), run);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.diagnostics, "welkap profile: warning: " + expected[0] +
                                     "\nwelkap profile: warning: " + expected[1] + "\n");
  EXPECT_EQ(run_json(folder.path(), run)["warnings"], json(expected));
}

// ---------------------------------------------------------------------------
// Errors: one line naming the option and the value, the hint, status 2, nothing
// on standard output and no file, whichever files were asked for.

struct ErrorCase {
  // Given as a full list and not as changes to a common horn, so that a case can also leave a
  // required option out.
  std::vector<std::string> arguments;  // after "profile"
  std::string message;                 // after "welkap profile: "
};

// Each case is run with all the outputs asked for, so the check that no file appears is a real one
// and does not pass just because none was wanted.
TEST(ProfileCommand, BadOptionsAreOneLineAndStatusTwo) {
  // A horn that is good in itself, so the options added to it are what is refused. It has no
  // --units, which is why the messages speak of centimetres. Its defaults give λ_c = 3.013 cm, an
  // input radius of 1.439 cm and a length of 52.5 cm.
  const std::vector<std::string> horn = {"--aperture", "20", "--slant", "60", "--band", "9:11"};
  // The numbers in the messages follow from the horn. A pitch of 14 cm goes 3.75 times into 52.5
  // cm, so 4 periods of 13.12 cm are built, and the limit is 29.979/11/2 = 1.363 cm. The default
  // pitch 0.3766 cm gives 139 periods of 0.3777 cm, whose ridges are a fifth of that, 0.07554 cm.
  // Where a default is at fault, the message says so and gives its value in place of the user's
  // text.
  const std::vector<ErrorCase> cases = {
      {{"--aperture", "20", "--slant", "60"}, "--band is required"},
      {{"--aperture", "20", "--band", "9:11"}, "--slant is required"},
      {{"--slant", "60", "--band", "9:11"},
       "--aperture is required (or --frequency, --gain and --s to design the horn)"},
      {{"--aperture", "20", "--slant", "60", "--band", "9"},
       "--band must be FMIN:FMAX, two positive frequencies in GHz, got \"9\""},
      {{"--aperture", "20", "--slant", "60", "--band", "0:11"},
       "--band must be FMIN:FMAX, two positive frequencies in GHz, got \"0:11\""},
      {{"--aperture", "20", "--slant", "60", "--band", "11:9"},
       "--band runs downwards: its lower end must not exceed its upper end, got \"11:9\""},
      {{"--aperture", "20", "--slant", "60", "--band", "1e-320:11"},
       "--band is too low for a finite wavelength, got \"1e-320:11\""},
      {{"--aperture", "0", "--slant", "60", "--band", "9:11"},
       "--aperture must be a positive number, got \"0\""},
      {{"--aperture", "20", "--slant", "20", "--band", "9:11"},
       "--slant must be longer than the aperture radius 20 cm: no cone has a slant length "
       "shorter than its radius, got \"20\""},
      {with(horn, {"--input-radius", "20"}),
       "--input-radius must be below the aperture radius 20 cm: the profile would not widen "
       "towards the aperture, got \"20\""},
      {{"--aperture", "1", "--slant", "5", "--band", "9:11"},
       "--input-radius must be below the aperture radius 1 cm: the profile would not widen "
       "towards the aperture, got the default 1.439 cm (k_c·a_i = 3)"},
      {with(horn, {"--design-frequency", "0"}),
       "--design-frequency must be a positive number, got \"0\""},
      {with(horn, {"--shape", "Sine"}),
       "--shape must be linear, sine, tangent, polynomial, exponential, gaussian or spline, got "
       "\"Sine\""},
      {with(horn, {"--mix", "0.5"}),
       "--mix is for the sine, tangent and polynomial shapes, not linear, got \"0.5\""},
      {with(horn, {"--shape", "exponential", "--power", "3"}),
       "--power is for the sine, tangent and polynomial shapes, not exponential, got \"3\""},
      {with(horn, {"--shape", "sine", "--power", "0"}),
       "--power must be a positive number, got \"0\""},
      {with(horn, {"--shape", "sine", "--mix", "-0.1"}), "--mix must be from 0 to 1, got \"-0.1\""},
      {with(horn, {"--length", "20"}),
       "--length is for the non-linear shapes: the linear profile's length follows from the flare "
       "angle, L = (a_o - a_i)/tan α = 52.5 cm, got \"20\""},
      {with(horn, {"--shape", "gaussian", "--length", "0"}),
       "--length must be a positive number, got \"0\""},
      {with(horn, {"--pitch", "14"}),
       "--pitch must be below half the shortest wavelength, λ_min/2 = 1.363 cm (built as 13.12 "
       "cm): the corrugations' stop band at 11 GHz, got \"14\""},
      {{"--aperture", "20", "--slant", "60", "--band", "1:30"},
       "--pitch must be below half the shortest wavelength, λ_min/2 = 0.4997 cm (built as 0.683 "
       "cm): the corrugations' stop band at 30 GHz, got the default 0.6842 cm (λ_c/8)"},
      {with(horn, {"--pitch", "0.0001"}),
       "--pitch makes 524995 periods over 52.5 cm; at most 100000 are built, got \"0.0001\""},
      {with(horn, {"--slot-ratio", "0.96"}), "--slot-ratio must be from 0.5 to 0.95, got \"0.96\""},
      {with(horn, {"--converter-slots", "-1"}),
       "--converter-slots must be a whole number from 0 to 100000 (the most periods built), got "
       "\"-1\""},
      {with(horn, {"--converter-slots", "2.5"}),
       "--converter-slots must be a whole number from 0 to 100000 (the most periods built), got "
       "\"2.5\""},
      {with(horn, {"--first-depth", "-0.5"}),
       "--first-depth must be a positive number, got \"-0.5\""},
      {with(horn, {"--input-length", "x"}),
       "--input-length must be a number of 0 or more, got \"x\""},
      {with(horn, {"--min-width", "1"}),
       "--min-width is wider than the ridge of period 1 (0.07554 cm; each of the 139 periods has "
       "a slot 0.3022 cm and a ridge 0.07554 cm wide), got \"1\""},
      {with(horn, {"--wall", "0"}), "--wall must be a positive number, got \"0\""},
      {with(horn, {"--write-sections", "horn.txt"}),
       "--write-sections must end in .csv or .json (the file's format), got \"horn.txt\""},
      {with(horn, {"--sections", "old.csv"}),
       "--sections cannot be used with --write-sections (it is its old spelling)"},
      {with(horn, {"--svg", ""}), "--svg must name a file, got \"\""},
      {with(horn, {"--dxf", "-"}), "--dxf must name a file, got \"-\""},
      {with(horn, {"--frequency", "10"}),
       "--aperture cannot be used with --frequency, --gain and --s (they design the horn)"},
      {{"--slant", "60", "--band", "9:11", "--s", "0.5"},
       "--slant cannot be used with --frequency, --gain and --s (they design the horn)"},
      {{"--frequency", "10", "--gain", "20", "--band", "9:11"}, "--s is required"},
      {{"--frequency", "10", "--gain", "20", "--s", "0:1:0.5", "--band", "9:11"},
       "--s must be one value (a profile is of one horn), got \"0:1:0.5\""},
      {{"--frequency", "10", "--gain", "20", "--s", "0", "--band", "9:11"},
       "--s must be a positive number, got \"0\""},
      {{"--frequency", "1e39", "--gain", "20", "--s", "0.5", "--band", "9:11"},
       "--frequency must be a positive number in single precision, got \"1e39\""},
      {{"--frequency", "10", "--gain", "20", "--s", "10", "--band", "9:11"},
       "--s gives no horn: the gain-loss fit gives no realisable aperture radius and slant radius "
       "at this S, got \"10\""},
      {{"--frequency", "10", "--gain", "10", "--s", "0.5", "--band", "9:11"},
       "--s designs a horn whose slant radius 1.843859 cm must be longer than the aperture radius "
       "2.351117 cm: no cone has a slant length shorter than its radius, got \"0.5\""},
      {with(horn, {"--shapes", "sine"}), "unknown option \"--shapes\" (did you mean --shape?)"},
      {with(horn, {"--band", "8:12"}), "--band is given more than once"},
      {with(horn, {"--shape", "spline"}), "--knots must be given for the spline shape"},
      {with(horn, {"--knots", "0.5"}), "--knots are for the spline shape, not linear, got \"0.5\""},
      {with(horn, {"--shape", "spline", "--knots", "0.3:0.2,0.5"}),
       "--knots must be shares F1,F2,... of the widening, or knots S1:F1,S2:F2,... with z/L = S, "
       "separated by commas, all of one form, got \"0.3:0.2,0.5\""},
      {with(horn, {"--shape", "spline", "--knots", "0.6,0.5"}),
       "--knots must reach shares of the widening from 0 to 1, none below the one before: a(z) "
       "must not narrow towards the aperture, got \"0.6,0.5\""},
      {with(horn, {"--body-taper", "steep"}),
       "--body-taper must be balanced, linear, smooth, knots or slots, got \"steep\""},
      {with(horn, {"--body-start-depth", "0.3"}),
       "--body-start-depth is for the linear and smooth body tapers, not balanced, got \"0.3\""},
      {with(horn, {"--body-taper", "knots"}),
       "--body-depths must be 2 to 100 depths for the knots body taper, the first at the first "
       "body slot and the last at the aperture"},
      {with(horn, {"--body-taper", "knots", "--body-depths", "0.3,x"}),
       "--body-depths must be positive depths in wavelengths separated by commas, got \"0.3,x\""},
      {with(horn, {"--balance-frequency", "0"}),
       "--balance-frequency must be a positive number, got \"0\""},
      {with(horn, {"--balance-frequency", "3"}),
       "--balance-frequency makes the slot of period 6 1.156 λ_c deep, outside the depth range "
       "0.125 to 0.6 λ_c, got \"3\""},
      {with(horn, {"--body-taper", "linear", "--converter-slots", "1", "--first-depth", "0.9"}),
       "--body-start-depth makes the slot of period 2 0.9 λ_c deep, outside the depth range 0.125 "
       "to 0.6 λ_c, got the default 0.9 (the converter's last depth)"},
      {with(horn, {"--stepped-slots", "6"}),
       "--stepped-slots must be from 0 to the converter slots, 5, got \"6\""},
      {with(horn, {"--stepped-slots", "1", "--step-depth", "1"}),
       "--step-depth must lie strictly between 0 and 1, got \"1\""},
      {with(horn, {"--converter-slot-ratio", "0.4"}),
       "--converter-slot-ratio must be from 0.5 to 0.95, got \"0.4\""},
      {with(horn, {"--depth-range", "0.2"}),
       "--depth-range must be MIN:MAX, two positive depths in wavelengths, got \"0.2\""},
  };
  TempFolder folder("profile-errors");
  // One folder serves all the cases, so a file left by one would also fail the cases after it; the
  // first failure is the one to look at.
  for (const ErrorCase& c : cases) {
    std::vector<std::string> arguments = {"profile"};
    // The outputs are added here and not in the table. The case with --sections depends on it: its
    // conflict is with the --write-sections that this loop adds.
    for (const std::string option : {"--output", "--write-sections", "--dxf", "--svg"}) {
      // An output that the case gives itself is not added again, or the error would be that it is
      // given more than once instead of the one expected.
      if (std::find(c.arguments.begin(), c.arguments.end(), option) != c.arguments.end()) continue;
      // Four different names, since two outputs of one file would be refused, and horn.csv for the
      // stack, since its name must end in .csv or .json.
      const std::string name = option == std::string("--output")           ? "horn.txt"
                               : option == std::string("--write-sections") ? "horn.csv"
                               : option == std::string("--dxf")            ? "horn.dxf"
                                                                           : "horn.svg";
      arguments.insert(arguments.end(), {option, name});
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome outcome = welkap(folder.path(), arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.console, "") << c.message;
    // The whole of standard error is compared, so a second error or a warning printed before it
    // would fail the case as well.
    EXPECT_EQ(outcome.diagnostics, "welkap profile: " + c.message +
                                       "\nRun 'welkap profile --help' for more information.\n");
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{}) << c.message;
  }
}

}  // namespace
