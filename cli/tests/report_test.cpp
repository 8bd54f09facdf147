// The number writers of the reports at the extremes of a double: fixed
// decimals against the exact decimal values (from Python's '%.*f', David Gay's
// correctly rounded conversion), ties to even, the sign of a value that rounds
// to zero, and a table row of such numbers read back from its file.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/report.h"
#include "tests/e2e/run_welkap.h"

namespace {

using welkap::cli::fixed_text;

struct FixedCase {
  double value;
  int decimals;
  const char* expected;
};

// Exact decimal expansions: python3 -c "print('%.*f' % (d, v))".
constexpr FixedCase kFixedCases[] = {
    {DBL_MAX, 0,
     "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895"
     "5863276687817154045895351438246423432132688946418276846754670353751698604991057655128207"
     "6245490090389328944075868508455133942304583236903222948165808559332123348274797826204144"
     "723168738177180919299881250404026184124858368"},
    {-DBL_MAX, 2,
     "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589"
     "5586327668781715404589535143824642343213268894641827684675467035375169860499105765512820"
     "7624549009038932894407586850845513394230458323690322294816580855933212334827479782620414"
     "4723168738177180919299881250404026184124858368.00"},
    {1e300, 0,
     "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
     "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
     "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
     "6842838115669472196386865459400540160"},
    {1e100, 2,
     "1000000000000000015902891109759918046836080856394528138978132755774783877217038106081346"
     "9985856815104.00"},
    {1e41, 1, "100000000000000000620008645040778319495168.0"},
    {-1e22, 4, "-10000000000000000000000.0000"},
    {9007199254740993.0, 0, "9007199254740992"},  // 2^53 + 1 is no double
    {1234.5678, 2, "1234.57"},
    {0.125, 2, "0.12"},  // an exact tie, to the even digit
    {0.375, 2, "0.38"},
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {-2.5, 0, "-2"},
    {0.1, 20, "0.10000000000000000555"},
    {DBL_MIN, 3, "0.000"},
    {5e-324, 4, "0.0000"},
    {-5e-324, 4, "0.0000"},  // rounds to zero: no sign
    {-0.004, 2, "0.00"},
    {-0.005, 2, "-0.01"},  // -0.005000000000000000104 is past the tie
    {-0.0, 1, "0.0"},
    {0.0, 0, "0"},
    {INFINITY, 2, "inf"},
    {-INFINITY, 2, "-inf"},
    {NAN, 2, "nan"},
};

TEST(FixedText, ExactDigitsForEveryFiniteDouble) {
  for (const FixedCase& c : kFixedCases) {
    // The sentinel shows a stray byte or blank at the end.
    EXPECT_EQ(fixed_text(c.value, c.decimals) + "|", std::string(c.expected) + "|")
        << c.value << " with " << c.decimals << " decimals";
  }
}

TEST(FixedText, DecimalsOutsideZeroToTwentyAreClamped) {
  EXPECT_EQ(fixed_text(2.5, -3), "2");
  EXPECT_EQ(fixed_text(0.1, 400), "0.10000000000000000555");
}

// Every byte of a table of extreme numbers is the number's text or the layout's.
TEST(ReportWriter, TableOfExtremeNumbersHoldsOnlyTheirDigits) {
  welkap_test::TempFolder folder("report-extremes");
  const std::string path = (folder.path() / "table.txt").string();
  const std::vector<double> values = {DBL_MAX, -1e300, 1e100, 5e-324, -0.0};
  {
    welkap::cli::Output out(path);
    welkap::cli::ReportWriter writer(
        welkap::cli::Format::table, out,
        {{"length_cm", "length (cm)", welkap::cli::Digits::shortest, 4}}, {"heading"}, {});
    for (const double v : values) {
      const std::array<std::optional<double>, 1> row = {v};
      writer.row(row);
    }
    writer.finish({});
    out.commit();
  }
  const std::string text = welkap_test::read_file(path);
  std::string expected = "heading\n\nlength (cm)\n";
  for (const double v : values) {
    // Right-aligned to the head's width; a longer cell overflows it.
    const std::string cell = fixed_text(v, 4);
    expected += std::string(cell.size() < 11 ? 11 - cell.size() : 0, ' ') + cell + "\n";
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.find_first_not_of("0123456789.-() \nacdeghilmnt"), std::string::npos);
}

}  // namespace
