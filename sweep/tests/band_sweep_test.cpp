#include "sweep/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A horn of validation/band-sweep from its reference's sections, modes and walls.
mm::Horn reference_horn(const nlohmann::json& reference) {
  const SectionsRead read = read_sections_csv(
      text_of(WELKAP_BAND_SWEEP_DATA "/" + reference["sections"].get<std::string>()));
  mm::Walls walls;
  if (reference.contains("metal")) walls = *mm::metal_walls(reference["metal"].get<std::string>());
  return *mm::prepare(std::get<Geometry>(read), reference["modes"].get<int>(), walls);
}

struct Reference {
  const char* name;          // validation/band-sweep/NAME.json
  std::size_t most_solves;   // a ceiling on the sweep's solves
  std::size_t most_flagged;  // and on the rows flagged within a resonance
};

void PrintTo(const Reference& r, std::ostream* out) {
  *out << r.name;
}

class AgainstDirectSolves : public testing::TestWithParam<Reference> {};

// A horn against its reference of direct solves (make_reference.py): every
// resonance a 50 kHz sweep shows with more than 1 dB of dip is found, f0
// within 10 kHz, its dip within 0.5 dB and its Q within 5 % of a pole fitted to
// direct solves around it, and every resonance the sweep reports with a dip of
// 3 dB or more is one of them; return loss, cross-polar and directivity at
// 2,001 frequencies within 0.01 dB of the direct solves away from the
// resonances (0.1 dB within them), each row's estimated error covering its
// actual one up to 0.01 dB, and the rows within 2.5 widths of a reference
// resonance flagged, not many more.
TEST_P(AgainstDirectSolves, ResonancesAndRows) {
  const nlohmann::json reference = nlohmann::json::parse(
      text_of(WELKAP_BAND_SWEEP_DATA "/" + std::string(GetParam().name) + ".json"));
  const mm::Horn horn = reference_horn(reference);
  const double lo = reference["band_ghz"][0], hi = reference["band_ghz"][1];
  const mm::Checked<Band> band = sweep_band(horn, lo, hi);
  ASSERT_TRUE(band) << band.error();
  EXPECT_TRUE(band->converged());
  EXPECT_LE(band->solved_ghz().size(), GetParam().most_solves);

  const auto& expected_list = reference["resonances"];
  for (const auto& expected : expected_list) {
    const double f0 = expected["frequency_ghz"];
    const Resonance* found = nullptr;
    for (const Resonance& r : band->resonances()) {
      if (!found || std::fabs(r.frequency_ghz - f0) < std::fabs(found->frequency_ghz - f0))
        found = &r;
    }
    ASSERT_NE(found, nullptr) << f0;
    EXPECT_NEAR(found->frequency_ghz, f0, 10e-6) << f0;
    EXPECT_NEAR(found->dip_db, expected["dip_db"].get<double>(), 0.5) << f0;
    EXPECT_NEAR(found->loaded_q / expected["loaded_q"].get<double>(), 1.0, 0.05) << f0;
  }
  for (const Resonance& r : band->resonances()) {
    if (r.dip_db < 3.0) continue;
    const bool listed = std::any_of(expected_list.begin(), expected_list.end(), [&](const auto& e) {
      return std::fabs(e["frequency_ghz"].template get<double>() - r.frequency_ghz) < 10e-6;
    });
    EXPECT_TRUE(listed) << "a resonance at " << r.frequency_ghz << " GHz, dip " << r.dip_db;
  }

  const auto& rows = reference["rows"];
  const std::vector<double> f = rows["frequency_ghz"];
  const std::vector<Row> fitted = sweep::rows(*band, f);
  const std::vector<double> rl = rows["return_loss_db"], xp = rows["cross_polar_db"],
                            d = rows["directivity_dbi"];
  std::size_t flagged = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const mm::FrequencyResult& r = fitted[i].result;
    const double allowed = fitted[i].within_resonance ? 0.1 : 0.01;
    flagged += fitted[i].within_resonance;
    const double error =
        std::max({std::fabs(r.return_loss_db - rl[i]), std::fabs(r.cross_polar_db - xp[i]),
                  std::fabs(r.directivity_dbi - d[i])});
    EXPECT_LT(error, allowed) << f[i] << " GHz";
    EXPECT_LT(error, fitted[i].fit_error_db + 0.01) << f[i] << " GHz";
    for (const auto& e : expected_list) {
      if (std::fabs(f[i] - e["frequency_ghz"].get<double>()) < 2.5 * e["width_ghz"].get<double>()) {
        EXPECT_TRUE(fitted[i].within_resonance) << f[i] << " GHz";
      }
    }
  }
  EXPECT_LE(flagged, GetParam().most_flagged);
}

// The README horn: seventeen resonances above 1 dB of dip, Q 820 to 208,000,
// between its first two branch points and below the first. The same horn with
// tangent ridge tips: thirteen, Q 340 to 25,800, most of them broad and
// overlapping, one at the band's lower edge, one 35 MHz above a branch point.
// A Ku-band horn with one branch point in the band and a resonance of Q 10^5
// beside the band's lower edge.
INSTANTIATE_TEST_SUITE_P(BandSweep, AgainstDirectSolves,
                         testing::Values(Reference{"readme_horn", 140, 200},
                                         Reference{"tangent_horn", 140, 600},
                                         Reference{"ku_horn", 60, 10}),
                         [](const testing::TestParamInfo<Reference>& info) {
                           return std::string(info.param.name);
                         });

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

// The same horn over a band that starts at a cutoff of the aperture guide's
// modes: that end is a branch point and its piece is fitted in the variable
// that makes it regular; rows next to it against direct solves to 0.01 dB.
TEST(BandSweep, BandStartingAtACutoff) {
  std::vector<Section> sections = {{1.0, 2.0}};
  for (int i = 1; i <= 20; ++i) sections.push_back({1.0 + 0.1 * i, 0.4});
  const mm::Horn horn = *mm::prepare(sections, Unit::cm, 40);
  double start = 0.0;
  for (const double c : mm::cutoff_frequencies(horn, horn.sections().size() - 1)) {
    if (c > 9.0) {
      start = c;
      break;
    }
  }
  ASSERT_GT(start, 9.0);
  const mm::Checked<Band> band = sweep_band(horn, start, start + 1.5);
  ASSERT_TRUE(band) << band.error();
  EXPECT_TRUE(band->converged());
  EXPECT_TRUE(band->resonances().empty());
  for (const double offset : {1e-5, 1e-4, 1e-3, 1e-2, 0.1, 0.7}) {
    const double f = start + offset;
    const Row row = band->row(f);
    const mm::FrequencyResult direct = *mm::analyse(horn, f);
    EXPECT_NEAR(row.result.return_loss_db, direct.return_loss_db, 0.01) << f;
    EXPECT_NEAR(row.result.cross_polar_db, direct.cross_polar_db, 0.01) << f;
    EXPECT_NEAR(row.result.directivity_dbi, direct.directivity_dbi, 0.01) << f;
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
