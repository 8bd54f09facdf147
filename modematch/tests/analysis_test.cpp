#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "horn/feed.h"
#include "horn/pattern.h"
#include "modematch/modematch.h"
#include "modematch/resonance.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::modematch {
namespace {

constexpr double kPi = std::numbers::pi;

Horn prepared(const std::vector<Section>& sections, int modes, Unit unit = Unit::cm) {
  Checked<Horn> h = prepare(sections, unit, modes);
  EXPECT_TRUE(h.ok()) << h.error();
  return *h;
}

// The README's horn made by the profile rules, analysed at its design
// frequency with the default mode count: well matched, low cross-polar, and
// the directivity of the aperture model's gain for the same aperture and slant.
TEST(CorrugatedHorn, AtItsDesignFrequency) {
  const testing_horn::HornDesign design = testing_horn::readme_horn();
  const testing_horn::BuiltHorn built = testing_horn::build(design);
  EXPECT_EQ(built.periods, 36);
  const Horn horn = prepared(built.sections, kDefaultModes);
  const Checked<FrequencyResult> r = analyse(horn, built.design_ghz);
  ASSERT_TRUE(r.ok()) << r.error();
  const double wavelength = testing_horn::kSpeedOfLight / built.design_ghz;
  const double gain = Pattern(design.aperture_radius, design.slant_radius, wavelength).gain_dbi();
  EXPECT_GT(r->return_loss_db, 20.0);
  EXPECT_LT(r->cross_polar_db, -30.0);
  EXPECT_NEAR(r->directivity_dbi, gain, 0.3);
  EXPECT_EQ(r->input_propagating, 1);
  RecordProperty("return_loss_db", testing::PrintToString(r->return_loss_db));
  RecordProperty("cross_polar_db", testing::PrintToString(r->cross_polar_db));
  RecordProperty("directivity_minus_aperture_gain_db",
                 testing::PrintToString(r->directivity_dbi - gain));
  // The E- and H-plane beams of a balanced horn nearly agree, and agree with the
  // aperture model's beam and phase centre (fitted the same way over the
  // −10 dB beam).
  const Pattern aperture_model(design.aperture_radius, design.slant_radius, wavelength);
  const FeedFigures feed = feed_figures(design.aperture_radius, design.slant_radius, wavelength);
  for (const PlaneFigures* plane : {&r->e_plane, &r->h_plane}) {
    ASSERT_TRUE(plane->beamwidth_10db_deg && plane->phase_centre);
    EXPECT_NEAR(*plane->beamwidth_10db_deg, *aperture_model.beamwidth_deg(10.0),
                0.05 * *aperture_model.beamwidth_deg(10.0));
    EXPECT_NEAR(*plane->phase_centre, *feed.phase_centre_10db, 0.1 * *feed.phase_centre_10db);
  }
}

// The same stack in millimetres gives the same answers as in centimetres.
TEST(CorrugatedHorn, UnitsOnlyScale) {
  std::vector<Section> cm = {{1.4, 1.0}, {2.6, 0.3}, {1.9, 0.08}, {2.9, 0.3}, {2.3, 0.08}};
  std::vector<Section> mm = cm;
  for (Section& s : mm) s = {10.0 * s.radius, 10.0 * s.length};
  const Checked<FrequencyResult> a = analyse(prepared(cm, 30), 9.3);
  const Checked<FrequencyResult> b = analyse(prepared(mm, 30, Unit::mm), 9.3);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NEAR(std::abs(a->s11 - b->s11), 0.0, 1e-12);
  EXPECT_NEAR(a->directivity_dbi, b->directivity_dbi, 1e-9);
  EXPECT_NEAR(10.0 * *a->e_plane.phase_centre, *b->e_plane.phase_centre, 1e-6);
}

struct BadStack {
  std::vector<Section> sections;
  int modes;
  std::string message;
};

TEST(Prepare, RefusesWhatCannotBeAnalysed) {
  const double nan = std::nan("");
  const BadStack cases[] = {
      {{}, 10, "no sections: the stack needs at least the input guide"},
      {{{1.0, 1.0}, {0.0, 1.0}}, 10, "section 2: radius 0 is not a positive finite number"},
      {{{1.0, 1.0}, {-2.0, 1.0}}, 10, "section 2: radius -2 is not a positive finite number"},
      {{{nan, 1.0}}, 10, "section 1: radius nan is not a positive finite number"},
      {{{1.0, 1.0}, {1.5, -0.1}}, 10, "section 2: length -0.1 is not a finite number >= 0"},
      {{{1.0, INFINITY}}, 10, "section 1: length inf is not a finite number >= 0"},
      {{{1.0, 1.0}}, 0, "mode count 0 outside 1..400"},
      {{{1.0, 1.0}}, 401, "mode count 401 outside 1..400"},
  };
  for (const BadStack& c : cases) {
    const Checked<Horn> h = prepare(c.sections, Unit::cm, c.modes);
    EXPECT_FALSE(h.ok());
    EXPECT_EQ(h.error(), c.message);
  }
}

TEST(Analyse, RefusesFrequenciesItCannotAnalyse) {
  const Horn horn = prepared({{1.0, 1.0}, {1.6, 2.0}}, 20);
  // TE11 cutoff of a 1 cm guide: 1.8411838 c / (2π cm) = 8.78491 GHz.
  const Checked<FrequencyResult> below = analyse(horn, 8.0);
  EXPECT_EQ(below.error(),
            "at 8 GHz the input guide (radius 1 cm) is below the TE11 cutoff, 8.78492 GHz");
  EXPECT_EQ(analyse(horn, 0.0).error(), "frequency 0 GHz is not a positive finite number");
  EXPECT_EQ(analyse(horn, std::nan("")).error(),
            "frequency nan GHz is not a positive finite number");
  const Horn narrowing = prepared({{2.0, 1.0}, {0.5, 1.0}}, 20);
  EXPECT_EQ(analyse(narrowing, 8.0).error(), "at 8 GHz no mode propagates in the aperture guide");

  const std::vector<double> all_below = {6.0, 7.0, 8.0};
  EXPECT_EQ(sweep(horn, all_below).error(),
            "at 6 GHz the input guide (radius 1 cm) is below the TE11 cutoff, 8.78492 GHz");
  const std::vector<double> some_below = {8.0, 9.0, 10.0};
  const Checked<SweepResult> partly = sweep(horn, some_below);
  ASSERT_TRUE(partly.ok());
  EXPECT_FALSE(partly->rows[0].ok());
  EXPECT_TRUE(partly->rows[1].ok() && partly->rows[2].ok());
}

// The cuts are normalised to the co-polar boresight and agree with the
// beamwidths and cross-polar peak of the same analysis.
TEST(Cuts, AgreeWithTheFigures) {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const Horn horn = prepared(built.sections, 30);
  const Checked<FrequencyResult> r = analyse(horn, 11.0);
  ASSERT_TRUE(r.ok());
  const std::vector<double> theta = {0.0, 0.5 * *r->e_plane.beamwidth_3db_deg,
                                     0.5 * *r->h_plane.beamwidth_10db_deg, r->cross_polar_theta_deg,
                                     120.0};
  const Checked<std::vector<CutPoint>> c = cuts(horn, 11.0, theta);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(std::abs((*c)[0].e_plane - 1.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs((*c)[0].h_plane - 1.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs((*c)[0].cross_45), 0.0, 1e-14);
  EXPECT_NEAR(20.0 * std::log10(std::abs((*c)[1].e_plane)), -3.0, 1e-9);
  EXPECT_NEAR(20.0 * std::log10(std::abs((*c)[2].h_plane)), -10.0, 1e-9);
  EXPECT_NEAR(20.0 * std::log10(std::abs((*c)[3].cross_45)), r->cross_polar_db, 1e-9);
  for (const CutPoint& p : *c) {
    EXPECT_NEAR(std::abs(p.co_45 - 0.5 * (p.e_plane + p.h_plane)), 0.0, 1e-15);
  }
  const std::vector<double> bad = {10.0, 181.0};
  EXPECT_EQ(cuts(horn, 11.0, bad).error(), "angle 181 degrees outside 0..180");
}

// Threads change nothing: the same rows, bit for bit, in the order given.
TEST(Sweep, ThreadsGiveTheSameRows) {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const Horn horn = prepared(built.sections, 20);
  const std::vector<double> f = {12.0, 9.5, 10.1, 11.3, 9.9};
  const Checked<SweepResult> one = sweep(horn, f, 1);
  const Checked<SweepResult> two = sweep(horn, f, 2);
  ASSERT_TRUE(one.ok() && two.ok());
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(one->rows[i]->frequency_ghz, f[i]);
    EXPECT_EQ(one->rows[i]->s11, two->rows[i]->s11);
    EXPECT_EQ(one->rows[i]->directivity_dbi, two->rows[i]->directivity_dbi);
    EXPECT_EQ(one->rows[i]->cross_polar_db, two->rows[i]->cross_polar_db);
  }
}

// A synthetic response: a smooth background (the horn's slow ripple and the
// transfer's phase running with its length) plus, optionally, one pole of
// half width γ at f0 between two samples of a 40 MHz grid.
struct Synthetic {
  double f0, gamma;
  bool resonant;
  Probe operator()(double f) const {
    std::complex<double> s11 = 0.05 * std::polar(1.0, 2.0 * kPi * f / 1.1);
    std::complex<double> t = 8.0 * std::polar(1.0, -2.85 * f);
    if (resonant) {
      const std::complex<double> pole = gamma / std::complex<double>(f - f0, -gamma);
      s11 += 0.3 * pole;
      t *= 1.0 - 0.02 * pole;
    }
    return {f, s11, t, true};
  }
};

std::vector<Resonance> search(const Synthetic& response, const std::vector<double>& grid) {
  std::vector<Probe> samples;
  for (const double f : grid) samples.push_back(response(f));
  const ProbeBatch batch = [&](std::span<const double> f) {
    std::vector<Probe> out;
    for (const double x : f) out.push_back(response(x));
    return out;
  };
  return find_resonances(samples, batch);
}

TEST(Resonances, FindsAPoleBetweenSamplesAndNothingOnASmoothResponse) {
  std::vector<double> grid;
  for (int i = 0; i <= 100; ++i) grid.push_back(8.2 + 0.04 * i);
  EXPECT_TRUE(search({0.0, 0.0, false}, grid).empty());
  for (const double f0 : {9.0213, 10.6, 11.777}) {
    for (const double gamma : {0.0005, 0.004}) {
      const std::vector<Resonance> found = search({f0, gamma, true}, grid);
      ASSERT_EQ(found.size(), 1u) << f0 << " " << gamma;
      EXPECT_NEAR(found[0].frequency_ghz, f0, 0.2 * gamma) << f0 << " " << gamma;
      // |dS/df| of a pole has its half maximum at f0 ± γ.
      EXPECT_NEAR(found[0].width_ghz, 2.0 * gamma, 0.3 * gamma) << f0 << " " << gamma;
      ASSERT_FALSE(found[0].rows.empty());
      for (const std::size_t row : found[0].rows) EXPECT_NEAR(grid[row], f0, 0.125);
    }
  }
}

// A cavity between two thin irises in a smooth guide resonates just below the
// closed cavity's TE111 frequency, c/(2π) √((x′11/a)² + (π/L)²). A small hole
// (Bethe) shifts it by an amount that scales as the cube of the iris radius
// and couples it out at a rate (width) that scales as the sixth power: a
// sweep on a 20 MHz grid finds both resonances, each a few MHz wide.
TEST(Resonances, FindsACavityBetweenIrises) {
  const double a = 1.2, length = 2.0;
  const double closed =
      testing_horn::kSpeedOfLight / (2.0 * kPi) * std::hypot(1.8411837813406593 / a, kPi / length);
  std::vector<double> grid;
  for (int i = 0; i <= 36; ++i) grid.push_back(9.9 + 0.02 * i);
  std::vector<double> shift, width;
  for (const double iris : {0.35, 0.3}) {
    const Horn horn = prepared({{a, 1.0}, {iris, 0.05}, {a, length}, {iris, 0.05}, {a, 1.0}}, 30);
    const Checked<SweepResult> s = sweep(horn, grid, 2);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s->resonances.size(), 1u) << iris;
    const Resonance& r = s->resonances[0];
    EXPECT_LT(r.frequency_ghz, closed);
    shift.push_back(closed - r.frequency_ghz);
    width.push_back(r.width_ghz);
    RecordProperty("iris_" + std::to_string(iris), testing::PrintToString(r.frequency_ghz) +
                                                       " GHz, width " +
                                                       testing::PrintToString(r.width_ghz));
  }
  const double ratio = 0.35 / 0.3;
  EXPECT_LT(shift[1], 0.01 * closed);
  EXPECT_NEAR(shift[0] / shift[1], std::pow(ratio, 3.0), 0.1 * std::pow(ratio, 3.0));
  EXPECT_NEAR(width[0] / width[1], std::pow(ratio, 6.0), 0.25 * std::pow(ratio, 6.0));
}

}  // namespace
}  // namespace welkap::modematch
