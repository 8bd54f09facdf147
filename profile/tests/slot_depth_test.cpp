#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "profile/profile.h"
#include "profile/tests/independent_depth.h"

namespace welkap {
namespace {

// 3.1e-15 -> "3.1e-15", for the worst errors recorded with the results.
std::string scientific(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

using welkap_test::balanced_depth_per_wavelength;
using welkap_test::smooth_depth_per_wavelength;

// ka over a wide range, the step incommensurate with π; λ of 3 (any unit).
constexpr double kWavelength = 3.0;
double radius_for(double ka) {
  return ka * kWavelength / (2.0 * std::numbers::pi);
}

TEST(SlotDepth, BalancedRootAgreesWithALongDoubleScan) {
  double worst = 0.0;
  for (double ka = 0.3; ka <= 80.0; ka += 0.613) {
    const double model = balanced_slot_depth(radius_for(ka), kWavelength) / kWavelength;
    const double reference = balanced_depth_per_wavelength(ka);
    EXPECT_NEAR(model, reference, 1e-12 * reference) << "ka = " << ka;
    worst = std::fmax(worst, std::fabs(model / reference - 1.0));
  }
  RecordProperty("worst_relative", scientific(worst));
}

TEST(SlotDepth, SmoothWallRootAgreesWithALongDoubleScan) {
  for (double ka = 0.3; ka <= 80.0; ka += 1.913) {
    const double model = smooth_wall_slot_depth(radius_for(ka), kWavelength) / kWavelength;
    const double reference = smooth_depth_per_wavelength(ka);
    EXPECT_NEAR(model, reference, 1e-12 * reference) << "ka = " << ka;
  }
}

// Published d/λ, to the digits given.
TEST(SlotDepth, PublishedValues) {
  struct Case {
    double ka, balanced;
  };
  constexpr Case kCases[] = {{2.0, 0.3101}, {3.0, 0.2860}, {5.0, 0.2694}, {20.0, 0.2542}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(balanced_slot_depth(radius_for(c.ka), kWavelength) / kWavelength, c.balanced,
                0.5e-4)
        << "ka = " << c.ka;
  }
  EXPECT_NEAR(smooth_wall_slot_depth(radius_for(3.0), kWavelength) / kWavelength, 0.5096, 0.5e-4);
}

// The fit against the exact root within 0.2 % over 1.5 <= ka <= 40; it is a fit, so
// somewhere it is off by more than round-off.
TEST(SlotDepth, FitWithinTwoPerMilleOfTheRoot) {
  double worst = 0.0;
  for (double ka = 1.5; ka <= 40.0; ka += 0.0371) {
    const double a = radius_for(ka);
    const double exact = balanced_slot_depth(a, kWavelength);
    const double fit = balanced_slot_depth_fit(a, kWavelength);
    EXPECT_NEAR(fit, exact, 2e-3 * exact) << "ka = " << ka;
    worst = std::fmax(worst, std::fabs(fit / exact - 1.0));
  }
  EXPECT_GT(worst, 1e-4);
  RecordProperty("worst_fit", scientific(worst));
}

// Depths scale with the wavelength: the same ka in another unit.
TEST(SlotDepth, ScalesWithTheWavelength) {
  for (const double ka : {1.0, 3.0, 12.5}) {
    const double per_wavelength = balanced_slot_depth(radius_for(ka), kWavelength) / kWavelength;
    const double scaled = balanced_slot_depth(radius_for(ka) * 25.4, kWavelength * 25.4);
    EXPECT_NEAR(scaled / (kWavelength * 25.4), per_wavelength, 1e-14) << "ka = " << ka;
  }
}

}  // namespace
}  // namespace welkap
