/*
 * Checks that the wrappers around sin, cos, sqrt and log end in a named math error for arguments
 * they reject, and return the library's value otherwise.
 */
#include "numeric/checked_math.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/expect_math_error.h"

namespace welkap {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ErrorCase {
  const char* name;
  std::function<double(double)> f;
  double x;
  const char* message;
};

TEST(CheckedMath, DomainAndSingularityErrors) {
  // For log, a zero of either sign is a singularity while a negative number is a domain error.
  // sqrt gives no allowance for rounding: even -1e-300 is rejected.
  const ErrorCase cases[] = {
      {"sin inf", checked_sin, kInf, "sin: DOMAIN error"},
      {"sin -inf", checked_sin, -kInf, "sin: DOMAIN error"},
      {"sin nan", checked_sin, kNaN, "sin: DOMAIN error"},
      {"cos inf", checked_cos, kInf, "cos: DOMAIN error"},
      {"cos nan", checked_cos, kNaN, "cos: DOMAIN error"},
      {"sqrt -1", checked_sqrt, -1.0, "sqrt: DOMAIN error"},
      {"sqrt -tiny", checked_sqrt, -1e-300, "sqrt: DOMAIN error"},
      {"sqrt -inf", checked_sqrt, -kInf, "sqrt: DOMAIN error"},
      {"log 0", checked_log, 0.0, "log: SING error"},
      {"log -0", checked_log, -0.0, "log: SING error"},
      {"log -1", checked_log, -1.0, "log: DOMAIN error"},
  };
  for (const auto& c : cases) {
    // The lambda delays the call, so that it runs inside the helper that watches for the error.
    EXPECT_TRUE(ends_in_math_error([&c] { c.f(c.x); }, c.message)) << c.name;
  }
}

TEST(CheckedMath, ValidArgumentsGiveTheLibraryValue) {
  EXPECT_DOUBLE_EQ(checked_sin(0.5), std::sin(0.5));
  EXPECT_DOUBLE_EQ(checked_cos(0.5), std::cos(0.5));
  EXPECT_DOUBLE_EQ(checked_sqrt(2.0), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(checked_log(2.0), std::log(2.0));
  // Edges that are still valid: zero for sqrt and infinity for log.
  EXPECT_EQ(checked_sqrt(0.0), 0.0);
  EXPECT_EQ(checked_log(kInf), kInf);
}

}  // namespace
}  // namespace welkap
