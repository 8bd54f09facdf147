#include "reflector/reflector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "horn/feed.h"
#include "horn/figures.h"
#include "horn/pattern.h"
#include "modematch/modematch.h"

namespace welkap::reflector {
namespace {

constexpr double kPi = std::numbers::pi;

Subtended cone(double degrees) {
  return *half_angle(degrees);
}

// Silver's feeds: the power pattern cos^n θ in the front hemisphere, none behind,
// on a paraboloid of half angle θ0 (t = θ0/2): spillover 1 − cos^(n+1) θ0 and the
// aperture efficiency
//   n = 2: 24 [sin² t + ln cos t]² cot² t,  n = 4: 40 [sin⁴ t + ln cos t]² cot² t.
// The pattern has a kink at 90°, so the rule converges there more slowly than on
// a smooth pattern: the error stays within what halving its panels changes.
TEST(Illumination, SilversCosinePatterns) {
  struct Case {
    int n;
    double theta0_deg;
  };
  constexpr Case kCases[] = {{2, 30.0}, {2, 60.0}, {2, 80.0}, {4, 30.0}, {4, 50.0}, {4, 75.0}};
  for (const Case& c : kCases) {
    const FieldFunction field = [&](double theta) {
      const double e = theta < 0.5 * kPi ? std::pow(std::cos(theta), 0.5 * c.n) : 0.0;
      return PlaneFields{e, e};
    };
    const Checked<FeedIllumination> r = illumination(field, 40.0, 1.0, cone(c.theta0_deg));
    ASSERT_TRUE(r) << r.error();
    const double theta0 = c.theta0_deg * kPi / 180.0;
    const double t = 0.5 * theta0;
    const double bracket =
        (c.n == 2 ? std::pow(std::sin(t), 2) : std::pow(std::sin(t), 4)) + std::log(std::cos(t));
    const double aperture = (c.n == 2 ? 24.0 : 40.0) * bracket * bracket / std::pow(std::tan(t), 2);
    const double spillover = 1.0 - std::pow(std::cos(theta0), c.n + 1);
    const std::string label = "n = " + std::to_string(c.n) + " at " + std::to_string(c.theta0_deg);
    const double tolerance = std::max(r->quadrature_change, 1e-13);
    EXPECT_LT(r->quadrature_change, 1e-5) << label;
    EXPECT_NEAR(r->efficiency.aperture, aperture, tolerance) << label;
    EXPECT_NEAR(r->efficiency.spillover, spillover, tolerance) << label;
    EXPECT_NEAR(r->efficiency.taper, aperture / spillover, 2.0 * tolerance) << label;
    EXPECT_NEAR(r->efficiency.phase, 1.0, 1e-13) << label;
    EXPECT_DOUBLE_EQ(r->efficiency.cross_polar, 1.0) << label;
    EXPECT_NEAR(r->phase_centre, 0.0, 1e-6) << label;
    // Edge taper: n·10 log10 cos θ0 plus the space loss, the same in every plane.
    const double edge = 10.0 * c.n * std::log10(std::cos(theta0)) + r->space_loss_db;
    EXPECT_NEAR(r->edge_taper_e_db, edge, 1e-12) << label;
    EXPECT_NEAR(r->edge_taper_h_db, edge, 1e-12) << label;
    EXPECT_NEAR(r->edge_taper_45_db, edge, 1e-12) << label;
    // D = 2(n + 1).
    EXPECT_NEAR(r->pattern_directivity_dbi, 10.0 * std::log10(2.0 * (c.n + 1)), 1e-5) << label;
  }
}

// With FH = α FE the cross-polar XP = (1 − α)/(1 + α) CO at every angle: the
// polarisation efficiency is (1 + α)²/((1 + α)² + (1 − α)²) and nothing else moves.
TEST(Illumination, CrossPolarOfAConstantRatio) {
  const Pattern pattern(3.0, 12.0, 1.0);
  const Subtended rim = cone(40.0);
  const FieldFunction alone = [&](double theta) {
    const std::complex<double> e = pattern.field(theta);
    return PlaneFields{e, e};
  };
  const FeedIllumination reference = *illumination(alone, pattern.ka(), 2.0 * kPi, rim);
  for (const double alpha : {0.9, 0.5, -0.2}) {
    const FieldFunction mixed = [&](double theta) {
      const std::complex<double> e = pattern.field(theta);
      return PlaneFields{e, alpha * e};
    };
    const FeedIllumination r = *illumination(mixed, pattern.ka(), 2.0 * kPi, rim);
    const double co = (1.0 + alpha) * (1.0 + alpha);
    const double cross = (1.0 - alpha) * (1.0 - alpha);
    EXPECT_NEAR(r.efficiency.cross_polar, co / (co + cross), 1e-14) << alpha;
    EXPECT_NEAR(r.efficiency.spillover, reference.efficiency.spillover, 1e-14) << alpha;
    EXPECT_NEAR(r.efficiency.taper, reference.efficiency.taper, 1e-13) << alpha;
    EXPECT_NEAR(r.efficiency.phase, reference.efficiency.phase, 1e-12) << alpha;
    // The efficiency is flat at its peak: its place is found to about 1e-7 λ.
    EXPECT_NEAR(r.phase_centre, reference.phase_centre, 1e-6) << alpha;
  }
}

// Moving the source a distance d0 back multiplies its far field by e^{−jk d0 cos θ}:
// every phase centre moves back by d0 and no efficiency changes.
TEST(Illumination, PhaseCentresFollowTheSource) {
  const double wavenumber = 2.0 * kPi / 1.3;
  const Pattern pattern(2.0, 6.0, 1.3);  // S = 0.26: a phase error to correct
  const Subtended rim = *paraboloid(0.45);
  const FieldFunction at_origin = [&](double theta) {
    const std::complex<double> e = pattern.field(theta);
    return PlaneFields{e, 0.8 * e};
  };
  const FeedIllumination r0 = *illumination(at_origin, pattern.ka(), wavenumber, rim);
  EXPECT_LT(r0.efficiency.phase, 0.99);  // the quadratic phase costs something
  EXPECT_GT(r0.phase_centre, 0.0);       // and the best focus lies inside the horn
  for (const double d0 : {0.37, 2.5, -1.1}) {
    const FieldFunction moved = [&](double theta) {
      const std::complex<double> shift = std::polar(1.0, -wavenumber * d0 * std::cos(theta));
      const PlaneFields f = at_origin(theta);
      return PlaneFields{f.e_plane * shift, f.h_plane * shift};
    };
    const FeedIllumination r = *illumination(moved, pattern.ka(), wavenumber, rim);
    EXPECT_NEAR(r.phase_centre, r0.phase_centre + d0, 1e-6) << d0;
    EXPECT_NEAR(r.phase_centre_e, r0.phase_centre_e + d0, 1e-9) << d0;
    EXPECT_NEAR(r.phase_centre_h, r0.phase_centre_h + d0, 1e-9) << d0;
    EXPECT_NEAR(r.phase_centre_45, r0.phase_centre_45 + d0, 1e-9) << d0;
    EXPECT_NEAR(r.efficiency.phase, r0.efficiency.phase, 1e-12) << d0;
    EXPECT_NEAR(r.efficiency.aperture, r0.efficiency.aperture, 1e-12) << d0;
    EXPECT_NEAR(r.efficiency.taper, r0.efficiency.taper, 1e-13) << d0;
  }
}

// The aperture model's figures are those of welkap feed where both give them:
// the same edge taper, spillover and taper (feed's illumination efficiency is
// spillover times taper: it has no phase efficiency).
TEST(ApertureModel, AgreesWithTheFeedSizing) {
  struct Case {
    double a, r, f_ghz, f_over_d;
    Unit unit;
  };
  const Case kCases[] = {
      {2.927, 7.259, 10.0, 0.4, Unit::in},
      {2.927, 7.259, 12.2, 1.2, Unit::in},
      {13.386, 34.905, 11.68, 0.4, Unit::mm},
  };
  for (const Case& c : kCases) {
    const double wavelength = wavelength_in(c.unit, c.f_ghz);
    const ReflectorFigures feed = *feed_figures(c.a, c.r, wavelength, c.f_over_d).reflector;
    const Checked<FeedIllumination> r =
        aperture_model(c.a, c.r, c.unit, c.f_ghz, *paraboloid(c.f_over_d));
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR(r->subtended.half_angle_deg, feed.subtended_half_angle_deg, 1e-12);
    EXPECT_NEAR(r->edge_taper_e_db, feed.edge_taper_db, 1e-9);
    EXPECT_NEAR(r->edge_taper_h_db, feed.edge_taper_db, 1e-9);
    EXPECT_NEAR(r->edge_taper_45_db, feed.edge_taper_db, 1e-9);
    EXPECT_NEAR(r->efficiency.spillover, feed.spillover_efficiency, 1e-7);
    EXPECT_NEAR(r->efficiency.taper, feed.taper_efficiency, 1e-7);
    EXPECT_NEAR(r->efficiency.spillover * r->efficiency.taper, feed.illumination_efficiency, 1e-7);
    EXPECT_EQ(r->efficiency.cross_polar, 1.0);
    EXPECT_LT(r->quadrature_change, 1e-12);
  }
}

// A uniform guide carries TE11 alone to its aperture: the full-wave figures
// have no phase error (the field is real up to a constant), equal foci, and
// the H plane tapers less than the E plane at a wide rim.
TEST(FullWave, OpenGuide) {
  const std::vector<Section> guide = {{1.0, 2.0}};
  const modematch::Horn horn = *modematch::prepare(guide, Unit::cm, 20);
  const modematch::FrequencyResult result = *modematch::analyse(horn, 12.0);
  const Checked<FeedIllumination> r = full_wave(horn, result, cone(30.0));
  ASSERT_TRUE(r) << r.error();
  EXPECT_NEAR(r->efficiency.phase, 1.0, 1e-12);
  EXPECT_NEAR(r->phase_centre, 0.0, 1e-7);
  EXPECT_LT(r->edge_taper_e_db, r->edge_taper_h_db);
  EXPECT_LT(r->efficiency.cross_polar, 1.0);
  EXPECT_LT(r->quadrature_change, 1e-12);
}

TEST(Errors, EveryFailureSaysWhy) {
  EXPECT_FALSE(paraboloid(0.0));
  EXPECT_FALSE(paraboloid(-0.4));
  EXPECT_FALSE(paraboloid(NAN));
  EXPECT_FALSE(paraboloid(INFINITY));
  EXPECT_FALSE(half_angle(0.0));
  EXPECT_FALSE(half_angle(180.0));
  EXPECT_FALSE(half_angle(NAN));
  EXPECT_NE(paraboloid(0.0).error().find("focal ratio 0"), std::string::npos);
  EXPECT_NE(half_angle(180.0).error().find("half angle 180"), std::string::npos);
  EXPECT_NEAR(paraboloid(0.25)->half_angle_deg, 90.0, 1e-12);

  const FieldFunction dark = [](double) { return PlaneFields{0.0, 0.0}; };
  EXPECT_FALSE(illumination(dark, 10.0, 1.0, cone(45.0)));

  EXPECT_FALSE(aperture_model(-1.0, 7.0, Unit::cm, 10.0, cone(45.0)));
  EXPECT_FALSE(aperture_model(1.0, 0.0, Unit::cm, 10.0, cone(45.0)));
  EXPECT_FALSE(aperture_model(1.0, 7.0, Unit::cm, NAN, cone(45.0)));
  EXPECT_FALSE(aperture_model(1000.0, 7.0, Unit::cm, 10.0, cone(45.0)));  // ka beyond the model

  const std::vector<Section> guide = {{1.0, 2.0}};
  const modematch::Horn horn = *modematch::prepare(guide, Unit::cm, 20);
  modematch::FrequencyResult result = *modematch::analyse(horn, 12.0);
  std::swap(result.aperture[0], result.aperture[1]);
  EXPECT_FALSE(full_wave(horn, result, cone(45.0)));
  result.aperture.clear();
  EXPECT_FALSE(full_wave(horn, result, cone(45.0)));
}

}  // namespace
}  // namespace welkap::reflector
