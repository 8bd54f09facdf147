/*
 * Checks the free-form reader through read_reals and read_integer, feeding it strings as lines.
 * Tables pair the input with the expected status, the values left in the variables and, for reals,
 * the number of lines consumed. Variables are preset before a read, so one that kept its value can
 * be told from one that was written. Separate tests cover a second read on the same source, the
 * sign of zero and agreement with strtof.
 */
#include "text/freeform.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/string_lines.h"

namespace welkap {
namespace {

using Lines = welkap_test::StringLines;

constexpr float kKept = -7.0f;  // the value a variable holds before the answer

// The expected state after one read of three reals. Values stored before an error stay, as in 5 6
// followed by a line x, which leaves {5, 6, k}.
struct RealsCase {
  std::vector<std::string> lines;
  ReadStatus status;
  std::array<float, 3> values;  // after the read
  // Shows that the reader asks for no line beyond the one that completes or ends the answer.
  std::size_t lines_taken;
};

// In 5, followed by ,1 on the next line, the first comma separates, the second fills index 1 and 1
// goes to index 2. In 1*4 2*5 the repeats fill one place and two. 2147483647*3 has the largest
// accepted repeat count and stops after three values, while 2147483648*1 is a conversion error.
TEST(FreeForm, ThreeReals) {
  const float k = kKept;
  // Floats are compared exactly: 16777217 lies halfway between two floats and becomes the even
  // one, 16777216. The parenthesis in 5) goes unread because the third value has completed the
  // answer, whereas a lone ) is an empty token and a syntax error. The case with a NUL gives its
  // length explicitly, or the string would end at the 5.
  const RealsCase cases[] = {
      {{"5 10 1"}, ReadStatus::ok, {5, 10, 1}, 1},
      {{"5,10,1"}, ReadStatus::ok, {5, 10, 1}, 1},
      {{"  5 ,\t10\t, 1  "}, ReadStatus::ok, {5, 10, 1}, 1},
      {{"5 10 1 99", "4 4 4"}, ReadStatus::ok, {5, 10, 1}, 1},
      {{"5 10 1 x y z"}, ReadStatus::ok, {5, 10, 1}, 1},
      // spread over lines, empty and blank lines skipped
      {{"", "   ", "5", "", "10", "1"}, ReadStatus::ok, {5, 10, 1}, 6},
      // null values
      {{"5,,1"}, ReadStatus::ok, {5, k, 1}, 1},
      {{",5 6"}, ReadStatus::ok, {k, 5, 6}, 1},
      {{"  , 5, 6"}, ReadStatus::ok, {k, 5, 6}, 1},
      {{",,,"}, ReadStatus::ok, {k, k, k}, 1},
      {{"5,", ",1"}, ReadStatus::ok, {5, k, 1}, 2},
      {{"5,  ", "", "  ,1"}, ReadStatus::ok, {5, k, 1}, 3},
      {{"5", ",6,7"}, ReadStatus::ok, {5, 6, 7}, 2},  // a comma after a line end is a separator
      {{"5 ,6", "7"}, ReadStatus::ok, {5, 6, 7}, 2},
      {{",", "5 6"}, ReadStatus::ok, {k, 5, 6}, 2},
      // slash
      {{"5/", "9 9 9"}, ReadStatus::ok, {5, k, k}, 1},
      {{"5 / 6 7"}, ReadStatus::ok, {5, k, k}, 1},
      {{"/"}, ReadStatus::ok, {k, k, k}, 1},
      {{"5,/"}, ReadStatus::ok, {5, k, k}, 1},
      {{"5", "/"}, ReadStatus::ok, {5, k, k}, 2},
      // repeats
      {{"3*2"}, ReadStatus::ok, {2, 2, 2}, 1},
      {{"2*,7"}, ReadStatus::ok, {k, k, 7}, 1},
      {{"2* 7"}, ReadStatus::ok, {k, k, 7}, 1},
      {{"1*4 2*5"}, ReadStatus::ok, {4, 5, 5}, 1},
      {{"5*1.5 xyz"}, ReadStatus::ok, {1.5, 1.5, 1.5}, 1},
      {{"2147483647*3"}, ReadStatus::ok, {3, 3, 3}, 1},
      {{"2*", "8"}, ReadStatus::ok, {k, k, 8}, 2},
      {{"4 2*/"}, ReadStatus::ok, {4, k, k}, 1},
      // number forms
      {{"1e3 1D3 1q3"}, ReadStatus::ok, {1000, 1000, 1000}, 1},
      {{"1E+3 1d-3 1Q03"}, ReadStatus::ok, {1000, 0.001f, 1000}, 1},
      {{".5 5. -.5"}, ReadStatus::ok, {0.5, 5, -0.5}, 1},
      {{"+5 -5 2.54"}, ReadStatus::ok, {5, -5, 2.54f}, 1},
      {{"1.5e-3 2D0 1.5Q3"}, ReadStatus::ok, {0.0015f, 2, 1500}, 1},
      {{"0.1 3.4028235e38 1e-50"}, ReadStatus::ok, {0.1f, 3.4028235e38f, 0}, 1},
      {{"16777217 00012 5)"}, ReadStatus::ok, {16777216, 12, 5}, 1},
      // syntax errors
      {{"1..2"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"--5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"5x"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"+"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"."}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"1+2"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"1e"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"1e+"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"1e3e4"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"e5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{".e5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"1.5.3"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"T"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{".F."}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"'5'"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"(1,2)"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{")"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"5;6"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"0x10"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"inf"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"5\r6"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{std::string("5\0", 2)}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"5 \xc3\xa9"}, ReadStatus::syntax_error, {5, k, k}, 1},
      {{"*5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"0*5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"-2*5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"2.0*5"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"2*3*4"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"2**"}, ReadStatus::syntax_error, {k, k, k}, 1},
      {{"5 6", "x"}, ReadStatus::syntax_error, {5, 6, k}, 2},
      // conversion errors
      {{"1e39"}, ReadStatus::conversion_error, {k, k, k}, 1},
      {{"5 -3.5e38"}, ReadStatus::conversion_error, {5, k, k}, 1},
      {{"1e99999999999999999999"}, ReadStatus::conversion_error, {k, k, k}, 1},
      {{"2147483648*1"}, ReadStatus::conversion_error, {k, k, k}, 1},
      // end of input
      {{}, ReadStatus::end_of_input, {k, k, k}, 0},
      {{"5 6"}, ReadStatus::end_of_input, {5, 6, k}, 1},
      {{"", ""}, ReadStatus::end_of_input, {k, k, k}, 2},
      {{"5,"}, ReadStatus::end_of_input, {5, k, k}, 1},
  };
  for (const auto& c : cases) {
    Lines lines(c.lines);
    std::array<float, 3> values = {kKept, kKept, kKept};
    const ReadStatus status = read_reals(lines, values);
    // Each input line goes in brackets, so empty lines and blanks show in a failure message.
    std::string shown;
    for (const auto& l : c.lines) shown += "[" + l + "]";
    EXPECT_EQ(status, c.status) << shown;
    EXPECT_EQ(values, c.values) << shown;
    EXPECT_EQ(lines.taken(), c.lines_taken) << shown;
  }
}

// A repeat longer than the space left is cut at two values; the third is dropped and not kept for
// the next read, which takes its numbers from the second line.
TEST(FreeForm, TwoRealsFromRepeatsDoNotSpillOver) {
  Lines lines({"3*2", "4 5"});
  std::array<float, 2> values = {kKept, kKept};
  EXPECT_EQ(read_reals(lines, values), ReadStatus::ok);
  EXPECT_EQ(values, (std::array<float, 2>{2, 2}));
  EXPECT_EQ(read_reals(lines, values), ReadStatus::ok);  // the next answer starts anew
  EXPECT_EQ(values, (std::array<float, 2>{4, 5}));
}

// -0.0f == 0.0f is true, so the comparison alone would also pass for a plus zero; signbit tells
// them apart. Reading reals sends even -0 to strtof, which keeps the sign that an integer would
// lose.
TEST(FreeForm, NegativeZeroIsKept) {
  Lines lines({"-0 -0.0"});
  std::array<float, 2> values = {kKept, kKept};
  EXPECT_EQ(read_reals(lines, values), ReadStatus::ok);
  EXPECT_TRUE(std::signbit(values[0]) && values[0] == 0.0f);
  EXPECT_TRUE(std::signbit(values[1]) && values[1] == 0.0f);
}

// The preset 99 must survive a null value, a slash and the errors.
TEST(FreeForm, Integer) {
  struct Case {
    std::string line;
    ReadStatus status;
    std::int32_t value;
  };
  // Numbers with a point or exponent go through double and are truncated, so 0.5 gives 0 and 1e10
  // fails the range test; plain digits are accumulated as an integer. There the value counts, not
  // the number of digits: twenty zeros and a 1 pass, -2147483648 passes and 2147483648 does not.
  const Case cases[] = {
      {"2", ReadStatus::ok, 2},
      {"1.9", ReadStatus::ok, 1},
      {"-1.9", ReadStatus::ok, -1},
      {"0.5", ReadStatus::ok, 0},
      {"2E0", ReadStatus::ok, 2},
      {"2.5d0", ReadStatus::ok, 2},
      {"+1", ReadStatus::ok, 1},
      {"-0", ReadStatus::ok, 0},
      {"2147483647", ReadStatus::ok, 2147483647},
      {"-2147483648", ReadStatus::ok, -2147483648},
      {"000000000000000000001", ReadStatus::ok, 1},
      {"3*1", ReadStatus::ok, 1},
      {"1 xyz", ReadStatus::ok, 1},
      {",", ReadStatus::ok, 99},
      {"/", ReadStatus::ok, 99},
      {"2147483648", ReadStatus::conversion_error, 99},
      {"-2147483649", ReadStatus::conversion_error, 99},
      {"99999999999999999999", ReadStatus::conversion_error, 99},
      {"1e10", ReadStatus::conversion_error, 99},
      {"1e999", ReadStatus::conversion_error, 99},
      {"1x", ReadStatus::syntax_error, 99},
      {"T", ReadStatus::syntax_error, 99},
  };
  for (const auto& c : cases) {
    Lines lines({c.line});
    std::int32_t value = 99;
    EXPECT_EQ(read_integer(lines, value), c.status) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

// A value equals what strtof makes of the same token, D and Q read as E.
TEST(FreeForm, RealsAreCorrectlyRoundedLikeStrtof) {
  // Some of these must not turn underflow into an error: 7e-46 is below half the smallest positive
  // float and reads as 0, and 1d-40 is subnormal.
  const char* tokens[] = {"0.1",
                          "2.54",
                          "11.80285",
                          "1.17549435e-38",
                          "1.4e-45",
                          "7e-46",
                          "3.4028235e38",
                          "123456789012345678901234567890",
                          "0.30000001192092895507812500000000001",
                          "9.999999e-1",
                          "1d-40"};
  for (const char* token : tokens) {
    Lines lines({token});
    std::array<float, 1> value = {kKept};
    ASSERT_EQ(read_reals(lines, value), ReadStatus::ok) << token;
    // strtof stops at a letter d or q and would read 1d-40 as 1, so the letter is replaced before
    // comparing.
    std::string c_token = token;
    for (char& ch : c_token) {
      if (ch == 'd' || ch == 'D' || ch == 'q' || ch == 'Q') ch = 'e';
    }
    EXPECT_EQ(value[0], std::strtof(c_token.c_str(), nullptr)) << token;
  }
}

}  // namespace
}  // namespace welkap
