/*
 * Checks the row count and the row values of a sweep against exact results, with no tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dialogue/sweep.h"

namespace welkap {
namespace {

TEST(Sweep, RowCounts) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float start, stop, step;
    std::int32_t rows;
  };
  // Worked through: 8 to 10 by -0.5 gives q = -4, and -4 + 1.4 = -2.6 is cut to -2. Infinity minus
  // infinity is not a number, fails the range test and gives 0.
  constexpr Case kCases[] = {
      {0.1f, 0.5f, 0.1f, 5},    {1.0f, 2.0f, 0.3f, 4},
      {0.0f, 1.0f, 0.35f, 4},   {10.0f, 8.0f, -0.5f, 5},
      {8.0f, 10.0f, -0.5f, -2}, {3.0f, 3.0f, 1.0f, 1},
      {0.1f, 0.56f, 0.1f, 6},  // q + 1.4 is formed in single precision
      {8.0f, 12.0f, 0.5f, 9},   {0.0f, 0.35f, 1.0f, 1},
      {0.0f, -0.5f, 1.0f, 0},   {0.0f, 3e9f, 1.0f, 0},
      {0.0f, -3e9f, 1.0f, 0},   {0.0f, 3e38f, 1e-30f, 0},
      {kInf, kInf, 1.0f, 0},    {0.0f, 2.1e9f, 1.0f, 2100000000},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(sweep_rows(c.start, c.stop, c.step), c.rows)
        << c.start << " to " << c.stop << " by " << c.step;
  }
}

TEST(Sweep, RowValuesInSinglePrecision) {
  EXPECT_EQ(sweep_value(0.1f, 0.1f, 1), 0.1f);
  // Written as the same float operations, since 0.3f need not be the same float.
  EXPECT_EQ(sweep_value(0.1f, 0.1f, 3), 2.0f * 0.1f + 0.1f);
  EXPECT_EQ(sweep_value(0.0f, 0.35f, 4), 3.0f * 0.35f);
  EXPECT_EQ(sweep_value(10.0f, -0.5f, 5), 8.0f);
}

}  // namespace
}  // namespace welkap
