/*
 * Checks ALGIP as polynomial interpolation through the points given: one point yields a constant,
 * two a line and three a parabola, inside or beyond their range and in whatever order the cases
 * list them.
 */
#include "numeric/interpolation.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace welkap {
namespace {

struct Case {
  const char* name;
  std::vector<float> xt;
  std::vector<float> yt;
  float x;
  float expected;
  float tolerance;
};

TEST(Algip, Cases) {
  // In "table rows", x = 0.38 gives the three points the weights 0.375, 0.75 and -0.125, hence
  // 2.18830.
  const Case cases[] = {
      {"one point", {3.0f}, {7.5f}, -40.0f, 7.5f, 0.0f},
      {"line, inside", {0.0f, 1.0f}, {1.0f, 3.0f}, 0.5f, 2.0f, 1e-6f},
      {"line, beyond", {0.0f, 1.0f}, {1.0f, 3.0f}, 2.0f, 5.0f, 1e-6f},
      {"x squared", {1.0f, 2.0f, 4.0f}, {1.0f, 4.0f, 16.0f}, 3.0f, 9.0f, 2e-6f},
      {"x squared, shuffled", {4.0f, 1.0f, 2.0f}, {16.0f, 1.0f, 4.0f}, 3.0f, 9.0f, 2e-6f},
      {"x squared, extrapolated", {2.0f, 4.0f, 1.0f}, {4.0f, 16.0f, 1.0f}, 5.0f, 25.0f, 4e-6f},
      {"table rows", {0.36f, 0.40f, 0.44f}, {2.17785f, 2.19983f, 2.22611f}, 0.38f, 2.18830f, 1e-5f},
      {"at a node", {0.36f, 0.40f, 0.44f}, {2.17785f, 2.19983f, 2.22611f}, 0.40f, 2.19983f, 1e-6f},
  };
  for (const auto& c : cases) {
    const float got = ALGIP(c.x, c.xt, c.yt, static_cast<int>(c.xt.size()));
    EXPECT_NEAR(got, c.expected, c.tolerance) << c.name;
  }
}

TEST(Algip, NoPointsGiveZero) {
  const std::array<float, 2> xt = {1.0f, 2.0f};
  const std::array<float, 2> yt = {5.0f, 6.0f};
  // The count argument decides, not the array sizes: two points are present, yet a count of zero
  // or less gives 0.
  EXPECT_EQ(ALGIP(1.5f, xt, yt, 0), 0.0f);
  EXPECT_EQ(ALGIP(1.5f, xt, yt, -3), 0.0f);
}

}  // namespace
}  // namespace welkap
