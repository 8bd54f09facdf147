#include "exterior/exterior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "exterior/body.h"

namespace welkap::exterior {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(OpenTube, Smoke) {
  // a = 1 cm, ka = 3 at f = 3 c/(2π a)
  const double f = 3.0 * 29.9792458 / (2.0 * kPi);
  const modematch::Horn horn = *modematch::prepare(std::vector<Section>{{1.0, 6.0}}, Unit::cm, 20);
  for (const double spw : {8.0, 12.0, 16.0, 24.0}) {
    Discretisation d;
    d.segments_per_wavelength = spw;
    const Body body = *prepare(horn, Outside{}, d);
    const Checked<FrequencyResult> r = analyse(body, f);
    ASSERT_TRUE(r.ok()) << r.error();
    std::printf("spw %g: Γ = %.5f ∠ %.3f°, balance %.2e, unknowns %d modes %d D %.3f\n", spw,
                std::abs(r->aperture_reflection), std::arg(r->aperture_reflection) * 180 / kPi,
                r->power_balance, r->discretised.unknowns, r->discretised.exterior_modes,
                r->row.directivity_dbi);
  }
}

}  // namespace
}  // namespace welkap::exterior
