/*
 * Pins down the exact texts the section writers give and the exact line and wording the readers
 * report. Accepted input runs through read_ok and expect_same, which compare whole geometries;
 * refused input sits in two tables, kBadCsv and kBadJson, whose entries are read one by one and
 * matched on line and fault. The messages are compared letter by letter, so a reworded fault in a
 * reader needs the same change here.
 */
#include "geometry/sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace welkap {
namespace {

// Returns a value, so it can't use gtest's fatal FAIL, which needs a void function. It records a
// failure with the reader's line and hands back an empty Geometry, and expect_same then fails on
// the number of sections.
Geometry read_ok(std::string_view text, SectionsFormat format) {
  SectionsRead read = read_sections(text, format);
  if (const auto* fault = std::get_if<SectionsFault>(&read)) {
    ADD_FAILURE() << "line " << fault->line << ": " << fault->fault << "\nin:\n" << text;
    return {};
  }
  return std::get<Geometry>(std::move(read));
}

void expect_same(const Geometry& got, const Geometry& expected, const std::string& what) {
  EXPECT_EQ(got.unit, expected.unit) << what;
  // Has to be fatal, because the loop indexes both lists by the size of one. It leaves this helper
  // and not the test that called it.
  ASSERT_EQ(got.sections.size(), expected.sections.size()) << what;
  for (std::size_t i = 0; i < got.sections.size(); ++i) {
    // Bit for bit: the texts hold every digit that matters.
    EXPECT_EQ(got.sections[i].radius, expected.sections[i].radius) << what << ", section " << i;
    EXPECT_EQ(got.sections[i].length, expected.sections[i].length) << what << ", section " << i;
  }
}

TEST(Sections, WrittenTexts) {
  // The values cover the forms a number can take: 0 without a point, 1/3 in 16 digits, and
  // exponents where they are shorter than plain digits. 2e21 mm is far beyond what the readers
  // accept, but the writers don't check bounds.
  const Geometry geometry{Unit::mm, {{0.1, 0.0}, {12.5, 1.0 / 3.0}, {1e-7, 2e21}}};
  EXPECT_EQ(sections_csv(geometry),
            "radius_mm,length_mm\n"
            "0.1,0\n"
            "12.5,0.3333333333333333\n"
            "1e-07,2e+21\n");
  EXPECT_EQ(sections_json(geometry),
            "{\n"
            "  \"units\": \"mm\",\n"
            "  \"sections\": [\n"
            "    [0.1, 0],\n"
            "    [12.5, 0.3333333333333333],\n"
            "    [1e-07, 2e+21]\n"
            "  ]\n"
            "}\n");
}

// Awkward doubles read back bit for bit, in both formats and every unit.
TEST(Sections, RoundTrip) {
  // The least positive double, about 5e-324. It can stand as a length because lengths have no
  // lower bound; as a radius it would be refused.
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Chosen so that one digit too few shows: 0.30000000000000004 is the double next above 0.3, and
  // the nextafter values are the direct neighbours of 1. Printed with 15 digits they would read
  // back as 0.3 and 1.
  const std::vector<Geometry> geometries = {
      {Unit::cm, {{1.0, 0.0}}},
      {Unit::mm, {{0.1, 0.2}, {0.30000000000000004, 1.0 / 3.0}, {2.0 / 3.0, 1e-300}}},
      // At the bounds of the lengths a horn has, and a length of the least double.
      {Unit::in, {{3.9370079e-5, 3937.0078}, {3937.0, tiny}, {1234.56789123456789, 9.87654321e-5}}},
      {Unit::cm,
       {{std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0)}, {std::numbers::pi, std::numbers::e}}},
  };
  for (const Geometry& geometry : geometries) {
    for (const SectionsFormat format : {SectionsFormat::csv, SectionsFormat::json}) {
      // The text itself is passed on as the message, so a mismatch shows what was written.
      const std::string text = write_sections(geometry, format);
      expect_same(read_ok(text, format), geometry, text);
    }
  }
}

// The writer gives the extremes of a double in their fewest digits; the readers
// refuse them as lengths no horn has, naming the line.
TEST(Sections, ExtremesOfADoubleAreWrittenExactlyAndReadAsNoHorn) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double huge = std::numeric_limits<double>::max();
  // Two sections are out of bounds, the second by its radius and the third by its length. The
  // readers stop at the first fault, so this geometry can show just the radius.
  const Geometry extremes{Unit::in, {{1.0, 1.0}, {tiny, 1.0}, {1.0, huge}}};
  const std::string csv = write_sections(extremes, SectionsFormat::csv);
  EXPECT_EQ(csv, "radius_in,length_in\n1,1\n5e-324,1\n1,1.7976931348623157e+308\n");
  const std::string json = write_sections(extremes, SectionsFormat::json);
  EXPECT_NE(json.find("[5e-324, 1]"), std::string::npos) << json;
  EXPECT_NE(json.find("[1, 1.7976931348623157e+308]"), std::string::npos) << json;
  const SectionsRead read = read_sections(csv, SectionsFormat::csv);
  const auto* fault = std::get_if<SectionsFault>(&read);
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->line, 3);
  EXPECT_EQ(fault->fault,
            "radius 5e-324 in must be at least 1 µm (3.93701e-05 in): no horn is smaller");
  // Without the tiny radius the huge length is the first fault met. It moves up to second place,
  // hence "section 2" in the message.
  Geometry long_one = extremes;
  long_one.sections.erase(long_one.sections.begin() + 1);
  const SectionsRead read_json =
      read_sections(write_sections(long_one, SectionsFormat::json), SectionsFormat::json);
  const auto* json_fault = std::get_if<SectionsFault>(&read_json);
  ASSERT_NE(json_fault, nullptr);
  EXPECT_EQ(json_fault->fault,
            "section 2: length 1.7976931348623157e+308 in must be at most 100 m (3937.01 in): no "
            "horn is longer");
}

// What a hand-written file may hold: CR LF line ends, spaces, blank lines, no final
// newline, integers, other keys in json.
TEST(Sections, ReadsHandWrittenFiles) {
  const Geometry expected{Unit::in, {{0.5, 0.0}, {1.25, 2.0}}};
  expect_same(read_ok("radius_in,length_in\r\n0.5,0\r\n1.25,2\r\n", SectionsFormat::csv), expected,
              "CR LF");
  // Covers a blank line before the header, blanks and a tab round the fields, blank lines between
  // rows and a last row without a newline.
  expect_same(read_ok("\n  radius_in , length_in\n\n 0.5 ,\t0 \n\n1.25,2", SectionsFormat::csv),
              expected, "spaces and blank lines");
  expect_same(read_ok(R"({"sections": [[0.5, 0], [1.25, 2.0]], "units": "in", "note": "x"})",
                      SectionsFormat::json),
              expected, "json, keys in another order");
  expect_same(read_ok("radius_in,length_in\n0.5,-0\n1.25,2\n", SectionsFormat::csv), expected,
              "minus zero");
  // The comparison above can't see this, as -0 and 0 are equal; the sign bit shows that the reader
  // really turned -0 into 0.
  EXPECT_FALSE(std::signbit(
      read_ok("radius_in,length_in\n0.5,-0\n", SectionsFormat::csv).sections[0].length));
}

// One refused text, the line (from 1) the reader must name and its whole message. The text is a
// std::string because one of the entries holds a NUL byte.
struct BadFile {
  std::string text;
  int line;
  std::string fault;
};

// The faults come in the order the reader meets them: header, number of fields, syntax of the
// numbers, then their values. The entry with a NUL gives its length, 25, since a plain literal
// would end at that byte; those 25 bytes stop short of the last newline. The 100 y's are over the
// limit of 80, so 60 are shown.
const std::vector<BadFile> kBadCsv = {
    {"", 1, "no header: expected radius_<u>,length_<u> with u = mm, cm or in, found nothing"},
    {"\n\n", 2, "no header: expected radius_<u>,length_<u> with u = mm, cm or in, found nothing"},
    {"1.0,2.0\n", 1,
     "no header: expected radius_<u>,length_<u> with u = mm, cm or in, found \"1.0,2.0\""},
    {"radius_m,length_m\n1,1\n", 1,
     "unknown unit in the header \"radius_m,length_m\": expected radius_<u>,length_<u> with u = "
     "mm, cm or in"},
    {"radius_cm,length_mm\n1,1\n", 1, "mixed units: radius in cm, length in mm"},
    {"radius_cm,length_cm\n", 2, "no sections: at least one row is needed"},
    {"radius_cm,length_cm\n\n", 3, "no sections: at least one row is needed"},
    {"radius_cm,length_cm\n1,0\n-1,2\n", 3, "radius is negative: -1"},
    {"radius_cm,length_cm\n0,2\n", 2, "radius is zero: a section needs a radius above 0"},
    {"radius_cm,length_cm\n1,-0.5\n", 2, "length is negative: -0.5"},
    {"radius_cm,length_cm\ninf,1\n", 2, "radius is not finite: inf"},
    {"radius_cm,length_cm\n1,nan\n", 2, "length is not finite: nan"},
    {"radius_cm,length_cm\n1,1e400\n", 2, "length is out of range: \"1e400\""},
    {"radius_cm,length_cm\n1,2\n\n\nabc,1\n", 5, "radius is not a number: \"abc\""},
    {"radius_cm,length_cm\n1,2mm\n", 2, "length is not a number: \"2mm\""},
    {"radius_cm,length_cm\n1,\n", 2, "length is not a number: \"\""},
    {"radius_cm,length_cm\n+1,1\n", 2, "radius is not a number: \"+1\""},
    {"radius_cm,length_cm\n0x10,1\n", 2, "radius is not a number: \"0x10\""},
    {"radius_cm,length_cm\n1,1e\n", 2, "length is not a number: \"1e\""},
    {"radius_cm,length_cm\n1,.\n", 2, "length is not a number: \".\""},
    {"radius_cm,length_cm\n-Infinity,1\n", 2, "radius is not finite: -Infinity"},
    {"radius_cm,length_cm\n1,2,3\n", 2, "expected 2 fields (radius, length), found 3"},
    {"radius_cm,length_cm\n1\n", 2, "expected 2 fields (radius, length), found 1"},
    {"radius_cm,length_cm\n1;2\n", 2, "expected 2 fields (radius, length), found 1"},
    {"radius_cm,length_cm\n1,2\nradius_mm,length_mm\n3,4\n", 3,
     "mixed units: this header says mm, the first cm"},
    {"radius_cm,length_cm\n1,2\nradius_cm,length_cm\n3,4\n", 3,
     "a second header: \"radius_cm,length_cm\""},
    // A NUL byte is shown, not an end of the message; a long field is clipped.
    {std::string("radius_cm,length_cm\n1\0x,1\n", 25), 2, "radius is not a number: \"1\\x00x\""},
    {"radius_cm,length_cm\n1," + std::string(100, 'y') + "\n", 2,
     "length is not a number: \"" + std::string(60, 'y') + "…\" (100 bytes)"},
};

TEST(Sections, BadCsvGivesTheLineAndTheFault) {
  for (const BadFile& c : kBadCsv) {
    const SectionsRead read = read_sections_csv(c.text);
    const auto* fault = std::get_if<SectionsFault>(&read);
    // Fatal, as the lines below read through the pointer. A wrong line or text doesn't stop the
    // loop, so one run shows all such mismatches; the file's text in the message tells which entry
    // it was.
    ASSERT_NE(fault, nullptr) << c.text;
    EXPECT_EQ(fault->line, c.line) << c.text;
    EXPECT_EQ(fault->fault, c.fault) << c.text;
  }
}

// Written out again because the reader's own constant is private to its source file. It must stand
// above kBadJson, which joins it into its entries while being initialised, and that happens in
// order of definition.
const std::string kShape =
    "expected {\"units\": \"mm\" | \"cm\" | \"in\", \"sections\": [[radius, length], ...]}";

// The syntax messages are the json library's own words after SyntaxFault has cut off the prefix,
// so a change in the library can change them. Several entries put a newline before a value to show
// that the line is where the value starts, not its key. The note holding brackets and an escaped
// quote checks that the locator skips strings whole. 1e400 already fails in the parser, so it
// never reaches section_fault.
const std::vector<BadFile> kBadJson = {
    {"", 1,
     "not valid json: syntax error while parsing value - unexpected end of input; expected '[', "
     "'{', or a literal"},
    {"{\n  \"units\": \"cm\",\n  \"sections\": [[1, 2],, [3, 4]]\n}\n", 3,
     "not valid json: syntax error while parsing value - unexpected ','; expected '[', '{', or a "
     "literal"},
    {"{\"units\": \"cm\", \"sections\": [[1, 2]]", 1,
     "not valid json: syntax error while parsing object - unexpected end of input; expected '}'"},
    {"[[1, 2]]", 1, kShape},
    {"\n\n  {\"sections\": [[1, 2]]}", 3, "missing \"units\": " + kShape},
    {"{\"units\": \"m\",\n \"sections\": [[1, 2]]}", 1,
     "\"units\" must be \"mm\", \"cm\" or \"in\", found \"m\""},
    {"{\"sections\": [[1, 2]],\n \"units\": 2}", 2,
     "\"units\" must be \"mm\", \"cm\" or \"in\", found 2"},
    {"{\"units\": \"cm\"}", 1, "missing \"sections\": " + kShape},
    {"{\"units\": \"cm\",\n\"sections\": {\"a\": 1}}", 2,
     "\"sections\" must be an array of [radius, length] pairs"},
    {"{\"units\": \"cm\",\n\"sections\":\n[]}", 3,
     "no sections: at least one [radius, length] is needed"},
    {"{\"units\": \"cm\", \"sections\": [\n[1, 2],\n[1]\n]}", 3,
     "section 2: expected [radius, length], two numbers"},
    {"{\"units\": \"cm\", \"sections\": [\n[1, 2],\n  [\"1\", 2]]}", 3,
     "section 2: expected [radius, length], two numbers"},
    {"{\"note\": \"[{\\\" ,\", \"units\": \"cm\", \"sections\": [[1, 2], [3, 4],\n [1, 2, 3]]}", 2,
     "section 3: expected [radius, length], two numbers"},
    {"{\"units\": \"in\", \"sections\": [\n  [1, 2],\n  [2, 3],\n  [-1, 2]\n]}", 4,
     "section 3: radius is negative: -1"},
    {"{\"units\": \"in\", \"sections\": [[0, 2]]}", 1,
     "section 1: radius is zero: a section needs a radius above 0"},
    {"{\"units\": \"in\", \"sections\": [[1, 2],\n[1, 1e400]]}", 2,
     "not valid json: number overflow parsing '1e400'"},
};

TEST(Sections, BadJsonGivesTheLineAndTheFault) {
  for (const BadFile& c : kBadJson) {
    const SectionsRead read = read_sections_json(c.text);
    const auto* fault = std::get_if<SectionsFault>(&read);
    // Fatal for the same reason as in the csv test: no fault means nothing to compare.
    ASSERT_NE(fault, nullptr) << c.text;
    EXPECT_EQ(fault->line, c.line) << c.text;
    EXPECT_EQ(fault->fault, c.fault) << c.text;
  }
}

TEST(Sections, SectionFault) {
  // Both bounds are inclusive: 1e5 mm is exactly 100 m and passes, 1.00001e5 mm doesn't, and a
  // radius of 1e-3 mm is exactly 1 µm and passes. Minus infinity must be called not finite rather
  // than negative, which fixes the order of the checks.
  const struct {
    Section section;
    Unit unit;
    std::optional<std::string> fault;
  } kCases[] = {
      {{1.0, 0.0}, Unit::cm, std::nullopt},
      {{0.0, 1.0}, Unit::cm, "radius is zero: a section needs a radius above 0"},
      {{1.0, -INFINITY}, Unit::cm, "length is not finite: -inf"},
      {{1e300, 1.0},
       Unit::cm,
       "radius 1e+300 cm must be at most 100 m (10000 cm): no horn is longer"},
      {{1.0, 1e5}, Unit::mm, std::nullopt},
      {{1.0, 1.00001e5},
       Unit::mm,
       "length 100001 mm must be at most 100 m (100000 mm): no horn is longer"},
      {{3937.0, 3937.0}, Unit::in, std::nullopt},
      {{1e-3, 1e-300}, Unit::mm, std::nullopt},  // a micrometre, and a length near 0
      {{1e-5, 1.0},
       Unit::in,
       "radius 1e-05 in must be at least 1 µm (3.93701e-05 in): no horn is smaller"},
  };
  for (const auto& c : kCases) {
    // Compares optionals, so a valid section must give no message at all and not an empty one.
    EXPECT_EQ(section_fault(c.section, c.unit), c.fault)
        << c.section.radius << ", " << c.section.length << " " << unit_name(c.unit);
  }
}

TEST(Sections, MergeEqualRadii) {
  // Radius 1 sums to 0 + 2 = 2 and the three 3s to 1 + 0.5 + 0 = 1.5. The last 3 comes after a 2
  // and must stay a section of its own. These sums are exact in binary, so comparing for equality
  // holds.
  const Geometry geometry{
      Unit::mm,
      {{1.0, 0.0}, {1.0, 2.0}, {3.0, 1.0}, {3.0, 0.5}, {3.0, 0.0}, {2.0, 1.0}, {3.0, 1.0}}};
  const Geometry expected{Unit::mm, {{1.0, 2.0}, {3.0, 1.5}, {2.0, 1.0}, {3.0, 1.0}}};
  expect_same(merge_equal_radii(geometry), expected, "merged");
  // Merging a merged stack must change nothing.
  expect_same(merge_equal_radii(expected), expected, "nothing to merge");
}

TEST(Sections, FormatFromThePath) {
  EXPECT_EQ(sections_format_for("horn.csv"), SectionsFormat::csv);
  // The last dot decides, so the one in the directory's name does no harm, and the extension's
  // case is ignored.
  EXPECT_EQ(sections_format_for("dir.v2/horn.JSON"), SectionsFormat::json);
  EXPECT_EQ(sections_format_for("horn.txt"), std::nullopt);
  // Here the last dot lies before the slash, so the file itself has no extension, although its
  // directory looks like a csv.
  EXPECT_EQ(sections_format_for("dir.csv/horn"), std::nullopt);
  EXPECT_EQ(sections_format_for("horn"), std::nullopt);
}

}  // namespace
}  // namespace welkap
