// The README's horn (aperture radius 2.927 in, slant radius 7.259 in) as the
// profile generator makes it for 8.2-12.2 GHz, analysed by mode matching at its
// design frequency with the default mode count: its directivity within 0.3 dB of
// the aperture model's gain for the same aperture and slant radius (an
// independent model: the J0 aperture field with its spherical phase), its peak
// cross-polar below -30 dB and its return loss above 20 dB. The band edges are
// printed for the README.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

#include "horn/figures.h"
#include "horn/pattern.h"
#include "modematch/modematch.h"
#include "profile/profile.h"

namespace welkap::modematch {
namespace {

TEST(ProfiledHorn, AtItsDesignFrequencyAgreesWithTheApertureModel) {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927;
  options.slant_length = 7.259;
  options.unit = Unit::in;
  const auto generated = generate_profile(options);
  ASSERT_TRUE(std::holds_alternative<Profile>(generated));
  const Profile& profile = std::get<Profile>(generated);
  const Checked<Horn> horn = prepare(profile.geometry);
  ASSERT_TRUE(horn.ok()) << horn.error();
  EXPECT_EQ(horn->modes(), kDefaultModes);

  const double design = *profile.settings.design_frequency_ghz;
  const Checked<FrequencyResult> r = analyse(*horn, design);
  ASSERT_TRUE(r.ok()) << r.error();
  const double gain = Pattern(2.927, 7.259, wavelength_in(Unit::in, design)).gain_dbi();
  EXPECT_NEAR(r->directivity_dbi, gain, 0.3);
  EXPECT_LT(r->cross_polar_db, -30.0);
  EXPECT_GT(r->return_loss_db, 20.0);
  std::printf(
      "%.4f GHz: directivity %.3f dBi, aperture model %.3f dBi; cross-polar %.2f dB; "
      "return loss %.2f dB\n",
      design, r->directivity_dbi, gain, r->cross_polar_db, r->return_loss_db);
  RecordProperty("directivity_minus_aperture_gain_db",
                 testing::PrintToString(r->directivity_dbi - gain));
  RecordProperty("cross_polar_db", testing::PrintToString(r->cross_polar_db));

  for (const double edge : {options.band_min_ghz, options.band_max_ghz}) {
    const Checked<FrequencyResult> e = analyse(*horn, edge);
    ASSERT_TRUE(e.ok()) << e.error();
    const double edge_gain = Pattern(2.927, 7.259, wavelength_in(Unit::in, edge)).gain_dbi();
    std::printf(
        "%.1f GHz: directivity %.3f dBi, aperture model %.3f dBi; cross-polar %.2f dB; "
        "return loss %.2f dB\n",
        edge, e->directivity_dbi, edge_gain, e->cross_polar_db, e->return_loss_db);
    RecordProperty("cross_polar_db_at_" + testing::PrintToString(edge) + "_ghz",
                   testing::PrintToString(e->cross_polar_db));
  }
}

// The same horn as another machine analyses it: every radius a few ulps
// larger moves the analysis's last bits as another instruction set does. The
// sweep's resonances stay where they are: at the band's lower edge the first
// zoom meets the samples at frequencies reached by two roundings (8.2 +
// 0.08·4/8 against 8.2 + 0.04·2), and a gap of 2e-15 GHz between two probes
// once made the rounding a rate of change and a resonance 30 MHz wide at 8.23
// GHz on some of these horns. A converter found by the optimiser, at the
// search's N = 60, 11 frequencies of the band's bottom.
TEST(ProfiledHorn, ResonancesDoNotHingeOnTheLastBits) {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927;
  options.slant_length = 7.259;
  options.unit = Unit::in;
  options.converter_depths = {0.395, 0.401, 0.378, 0.307, 0.335};
  const auto generated = generate_profile(options);
  ASSERT_TRUE(std::holds_alternative<Profile>(generated));
  // As the command line reads 8.2:8.6:0.04.
  const std::vector<double> f = {8.2, 8.24, 8.28, 8.32, 8.36, 8.4, 8.44, 8.48, 8.52, 8.56, 8.6};
  std::vector<Resonance> first;
  for (int ulps = 0; ulps <= 6; ++ulps) {
    Geometry g = std::get<Profile>(generated).geometry;
    for (Section& s : g.sections) {
      for (int k = 0; k < ulps; ++k) s.radius = std::nextafter(s.radius, HUGE_VAL);
    }
    const Checked<Horn> horn = prepare(g, 60);
    ASSERT_TRUE(horn.ok()) << horn.error();
    const Checked<SweepResult> swept = sweep(*horn, f, 2);
    ASSERT_TRUE(swept.ok());
    if (ulps == 0) {
      first = swept->resonances;
      ASSERT_FALSE(first.empty());
      continue;
    }
    ASSERT_EQ(swept->resonances.size(), first.size()) << ulps << " ulps";
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_NEAR(swept->resonances[i].frequency_ghz, first[i].frequency_ghz, 1e-9) << ulps;
      EXPECT_NEAR(swept->resonances[i].width_ghz, first[i].width_ghz, 1e-9) << ulps;
      EXPECT_EQ(swept->resonances[i].rows, first[i].rows) << ulps;
    }
  }
}

}  // namespace
}  // namespace welkap::modematch
