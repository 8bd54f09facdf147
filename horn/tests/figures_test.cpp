#include "horn/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "horn/beamwidth.h"
#include "horn/pattern.h"

namespace welkap {
namespace {

// The wavelength in inches at f GHz, from the speed of light in double precision.
double wavelength_inches(double frequency_ghz) {
  return kSpeedOfLightCmGHz / frequency_ghz / 2.54;
}

// No aperture has more gain than a uniform in-phase one of its size, (2πa/λ)²:
// every design row that is a horn keeps to it, and far beyond S = 1, where the
// gain-loss fit turns negative, the row is no horn at all.
TEST(DesignRow, AHornNeverBeatsTheUniformApertureAndBeyondTheFitThereIsNone) {
  struct Case {
    float frequency_ghz, gain_db;
  };
  constexpr Case kCases[] = {{10.0f, 20.0f}, {3.0f, 12.5f}, {40.0f, 30.0f}};
  for (const Case& c : kCases) {
    for (int i = 1; i <= 1000; ++i) {
      const float s = 0.01f * static_cast<float>(i);
      const DesignRow row = design_row(c.frequency_ghz, c.gain_db, s, Unit::in);
      const double lambda = wavelength_inches(c.frequency_ghz);
      if (s <= 1.75f) {
        ASSERT_TRUE(row.aperture_radius && row.slant_radius) << "S = " << s;
        EXPECT_FALSE(row.cautions.has(Caution::no_horn));
        const double uniform_db =
            20.0 * std::log10(2.0 * std::numbers::pi * *row.aperture_radius / lambda);
        EXPECT_GE(uniform_db, c.gain_db - 1e-4) << "S = " << s;
        // S = a²/(2λR) gives back the S asked for.
        const double a = *row.aperture_radius;
        EXPECT_NEAR(a * a / (2.0 * lambda * *row.slant_radius), s, 2e-5 * s) << "S = " << s;
      } else if (s >= 1.8f) {
        // The fit's loss is negative from about S = 1.77 on; at S = 10 the radius
        // underflows to 2e-31 in and the slant radius to 0.
        EXPECT_FALSE(row.aperture_radius) << "S = " << s;
        EXPECT_FALSE(row.slant_radius) << "S = " << s;
        EXPECT_TRUE(row.cautions.has(Caution::no_horn));
        EXPECT_TRUE(row.cautions.has(Caution::s_outside_fit));
        EXPECT_FALSE(row.cautions.has(Caution::aperture_under_wavelength));
      }
    }
  }
}

TEST(DesignRow, CautionsOfEachRow) {
  // S = 0: a plane front, the slant radius infinite and left empty.
  DesignRow flat = design_row(10.0f, 20.0f, 0.0f, Unit::cm);
  EXPECT_TRUE(flat.aperture_radius);
  EXPECT_FALSE(flat.slant_radius);
  EXPECT_TRUE(flat.cautions.has(Caution::flat_front));
  EXPECT_FALSE(flat.cautions.has(Caution::no_horn));
  // Inside the fit: none.
  EXPECT_TRUE(design_row(10.0f, 20.0f, 0.5f, Unit::cm).cautions.empty());
  // Beyond it but still a horn: the fit is extrapolated.
  const DesignRow beyond = design_row(10.0f, 20.0f, 1.2f, Unit::cm);
  EXPECT_TRUE(beyond.aperture_radius && beyond.slant_radius);
  EXPECT_TRUE(beyond.cautions.has(Caution::s_outside_fit));
  // A low gain at a large S: a slant radius shorter than the radius.
  const DesignRow stubby = design_row(10.0f, 10.0f, 1.0f, Unit::cm);
  ASSERT_TRUE(stubby.aperture_radius && stubby.slant_radius);
  EXPECT_LT(*stubby.slant_radius, *stubby.aperture_radius);
  EXPECT_TRUE(stubby.cautions.has(Caution::no_such_cone));
}

// The beamwidth tables end at S = 1: above it the beamwidths are empty, with
// the caution that says so; the gain stays and agrees with the exact integral of
// the aperture field (double precision, adaptive).
TEST(AnalysisRow, BeamwidthsStopWhereTheTablesEnd) {
  EXPECT_EQ(kBeamwidthTablesLastS, 1.0f);
  struct Case {
    double aperture_cm, slant_cm, frequency_ghz;
  };
  // S from 0.5 to 1.9, straddling 1 closely (0.99 and 1.01).
  constexpr Case kCases[] = {
      {7.4346, 18.4379, 10.0}, {15.0, 30.0, 7.92}, {15.0, 30.0, 8.08},
      {15.0, 30.0, 12.0},      {10.0, 20.0, 22.5},
  };
  for (const Case& c : kCases) {
    const double lambda_cm = kSpeedOfLightCmGHz / c.frequency_ghz;
    const double s = c.aperture_cm * c.aperture_cm / (2.0 * lambda_cm * c.slant_cm);
    const AnalysisRow row =
        analysis_row(static_cast<float>(c.frequency_ghz), static_cast<float>(c.aperture_cm),
                     static_cast<float>(c.slant_cm), Unit::cm);
    ASSERT_TRUE(row.gain_db) << "S = " << s;
    const Pattern exact(c.aperture_cm, c.slant_cm, lambda_cm);
    EXPECT_NEAR(*row.gain_db, exact.gain_dbi(), 0.02) << "S = " << s;
    if (s < 1.0) {
      EXPECT_TRUE(row.beamwidth_3db && row.beamwidth_10db) << "S = " << s;
      EXPECT_FALSE(row.cautions.has(Caution::beyond_beamwidth_tables));
      EXPECT_FALSE(row.cautions.has(Caution::s_outside_model));
    } else {
      EXPECT_FALSE(row.beamwidth_3db) << "S = " << s;
      EXPECT_FALSE(row.beamwidth_10db) << "S = " << s;
      EXPECT_TRUE(row.cautions.has(Caution::beyond_beamwidth_tables));
      EXPECT_TRUE(row.cautions.has(Caution::s_outside_model));
      EXPECT_FALSE(row.cautions.has(Caution::beamwidth_10db_not_wider));
    }
  }
}

TEST(Cautions, EveryCautionHasItsOwnText) {
  for (int i = 0; i < kCautionCount; ++i) {
    const std::string_view text = caution_text(static_cast<Caution>(i));
    EXPECT_FALSE(text.empty());
    for (int j = 0; j < i; ++j) EXPECT_NE(text, caution_text(static_cast<Caution>(j)));
  }
}

}  // namespace
}  // namespace welkap
