#include "sweep/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "geometry/sections.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::sweep {
namespace {

namespace mm = modematch;

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mm::Horn readme_horn() {
  const SectionsRead read = read_sections_csv(text_of(WELKAP_BAND_SWEEP_DATA "/readme_horn.csv"));
  return *mm::prepare(std::get<Geometry>(read), mm::kDefaultModes);
}

// The README horn against its reference of direct solves (make_reference.py):
// every resonance a 50 kHz sweep shows with more than 1 dB of dip is found,
// f0 within 10 kHz, its dip within 0.5 dB and its Q within 5 % of a pole
// fitted to direct solves around it; return loss, cross-polar and directivity
// at 2,001 frequencies within 0.01 dB of the direct solves away from the
// resonances (0.1 dB within them), and each row's estimated error covering
// its actual one up to 0.01 dB.
TEST(BandSweep, ReadmeHornAgainstDirectSolves) {
  const nlohmann::json reference =
      nlohmann::json::parse(text_of(WELKAP_BAND_SWEEP_DATA "/readme_horn.json"));
  const mm::Horn horn = readme_horn();
  const mm::Checked<Band> band = sweep_band(horn, 8.2, 12.2);
  ASSERT_TRUE(band) << band.error();
  EXPECT_TRUE(band->converged());
  EXPECT_LT(band->solved_ghz().size(), 200u);

  ASSERT_FALSE(reference["resonances"].empty());
  for (const auto& expected : reference["resonances"]) {
    const double f0 = expected["frequency_ghz"];
    const Resonance* found = nullptr;
    for (const Resonance& r : band->resonances()) {
      if (!found || std::fabs(r.frequency_ghz - f0) < std::fabs(found->frequency_ghz - f0))
        found = &r;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_NEAR(found->frequency_ghz, f0, 10e-6) << f0;
    EXPECT_NEAR(found->dip_db, expected["dip_db"].get<double>(), 0.5) << f0;
    EXPECT_NEAR(found->loaded_q / expected["loaded_q"].get<double>(), 1.0, 0.05) << f0;
  }

  const auto& rows = reference["rows"];
  const std::vector<double> f = rows["frequency_ghz"];
  const std::vector<Row> fitted = sweep::rows(*band, f);
  const std::vector<double> rl = rows["return_loss_db"], xp = rows["cross_polar_db"],
                            d = rows["directivity_dbi"];
  int flagged = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const mm::FrequencyResult& r = fitted[i].result;
    const double allowed = fitted[i].within_resonance ? 0.1 : 0.01;
    flagged += fitted[i].within_resonance;
    const double error =
        std::max({std::fabs(r.return_loss_db - rl[i]), std::fabs(r.cross_polar_db - xp[i]),
                  std::fabs(r.directivity_dbi - d[i])});
    EXPECT_LT(error, allowed) << f[i] << " GHz";
    EXPECT_LT(error, fitted[i].fit_error_db + 0.01) << f[i] << " GHz";
  }
  // Flags where resonances are (seventeen, 0.04 to 10 MHz wide), not everywhere.
  EXPECT_GT(flagged, 17);
  EXPECT_LT(flagged, 200);
}

// A smooth horn (a staircase cone from the input guide to the aperture, no
// slots): no resonance, and the fit against direct solves to 0.01 dB.
TEST(BandSweep, SmoothHornHasNoResonances) {
  std::vector<Section> sections = {{1.0, 2.0}};
  for (int i = 1; i <= 20; ++i) sections.push_back({1.0 + 0.1 * i, 0.4});
  const mm::Horn horn = *mm::prepare(sections, Unit::cm, 40);
  const mm::Checked<Band> band = sweep_band(horn, 9.0, 11.0);
  ASSERT_TRUE(band) << band.error();
  EXPECT_TRUE(band->converged());
  EXPECT_TRUE(band->resonances().empty());
  for (const double f : even_frequencies(9.0, 11.0, 41)) {
    const Row row = band->row(f);
    const mm::FrequencyResult direct = *mm::analyse(horn, f);
    EXPECT_NEAR(row.result.return_loss_db, direct.return_loss_db, 0.01) << f;
    EXPECT_NEAR(row.result.cross_polar_db, direct.cross_polar_db, 0.01) << f;
    EXPECT_NEAR(row.result.directivity_dbi, direct.directivity_dbi, 0.01) << f;
    EXPECT_FALSE(row.within_resonance);
  }
}

// A plain straight guide: matched, so S11 = 0 and no resonance; the cutoffs of
// its higher modes inside the band are the cut points between the pieces (a
// mode reaching cutoff is a branch point, not a resonance).
TEST(BandSweep, StraightGuideIsNoResonance) {
  const std::vector<Section> guide = {{1.5, 5.0}};  // TM11 cuts off at 12.19 GHz
  const mm::Horn horn = *mm::prepare(guide, Unit::cm, 10);
  const mm::Checked<Band> band = sweep_band(horn, 10.0, 16.0);
  ASSERT_TRUE(band) << band.error();
  EXPECT_TRUE(band->resonances().empty());
  std::vector<double> inside;
  for (const double c : mm::cutoff_frequencies(horn, 0)) {
    if (c > 10.0 && c < 16.0) inside.push_back(c);
  }
  ASSERT_FALSE(inside.empty());
  ASSERT_EQ(band->cut_points_ghz().size(), inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    EXPECT_NEAR(band->cut_points_ghz()[i], inside[i], 1e-12);
  }
  for (const double f : even_frequencies(10.0, 16.0, 13)) {
    EXPECT_LT(std::abs(band->at(f).s11), 1e-6) << f;
  }
}

// The same options on 1 and 7 threads give the same solves, the same
// resonances and the same rows, to the bit.
TEST(BandSweep, ThreadsDoNotChangeTheResult) {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const mm::Horn horn = *mm::prepare(built.sections, Unit::cm, 30);
  Options one, seven;
  one.threads = 1;
  seven.threads = 7;
  const mm::Checked<Band> a = sweep_band(horn, 9.0, 9.6, one);
  const mm::Checked<Band> b = sweep_band(horn, 9.0, 9.6, seven);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->solved_ghz().size(), b->solved_ghz().size());
  for (std::size_t i = 0; i < a->solved_ghz().size(); ++i) {
    EXPECT_EQ(a->solved_ghz()[i], b->solved_ghz()[i]);
  }
  ASSERT_EQ(a->resonances().size(), b->resonances().size());
  for (std::size_t i = 0; i < a->resonances().size(); ++i) {
    EXPECT_EQ(a->resonances()[i].pole_ghz, b->resonances()[i].pole_ghz);
  }
  EXPECT_EQ(a->at(9.3).s11, b->at(9.3).s11);
}

// What cannot be swept: an empty or reversed band, and a band reaching below
// the input guide's TE11 cutoff (the solve's own message).
TEST(BandSweep, RefusesWhatCannotBeSwept) {
  const std::vector<Section> guide = {{1.0, 5.0}, {1.5, 1.0}};
  const mm::Horn horn = *mm::prepare(guide, Unit::cm, 10);
  EXPECT_FALSE(sweep_band(horn, 10.0, 10.0));
  EXPECT_FALSE(sweep_band(horn, 11.0, 10.0));
  EXPECT_FALSE(sweep_band(horn, std::nan(""), 10.0));
  const mm::Checked<Band> low = sweep_band(horn, 5.0, 12.0);
  ASSERT_FALSE(low);
  EXPECT_NE(low.error().find("below the TE11 cutoff"), std::string::npos) << low.error();
}

}  // namespace
}  // namespace welkap::sweep
