// The body model's checks that need no outside reference: the inputs it
// refuses, the generating curve and its mesh, the power balance (the inside is
// lossless, so what the far field carries must be what enters the outside),
// the combined-field equation's immunity to the closed body's resonances,
// the admittance's reciprocity as the mesh refines, and the far field's
// series against its radiation integrals. The open guide and the flange are
// checked against independent references in check_open_guide.py.
#include "exterior/exterior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "exterior/body.h"
#include "exterior/far_field.h"
#include "exterior/moment.h"
#include "modematch/stack.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::exterior {
namespace {

constexpr double kPi = std::numbers::pi;

modematch::Horn straight(double radius, double length, int modes = 20) {
  return *modematch::prepare(std::vector<Section>{{radius, length}}, Unit::cm, modes);
}

const modematch::Horn& readme_horn() {
  static const modematch::Horn horn =
      *modematch::prepare(testing_horn::build(testing_horn::readme_horn()).sections, Unit::cm, 60);
  return horn;
}

TEST(Outside, RefusalsNameWhatIsWrong) {
  const modematch::Horn horn =
      *modematch::prepare(std::vector<Section>{{1.0, 2.0}, {1.5, 1.0}, {1.2, 3.0}}, Unit::cm, 20);
  const auto profile = [](std::vector<OuterPoint> p) {
    Outside o;
    o.outer_profile = std::move(p);
    return o;
  };
  const auto flange = [](double radius, double thickness) {
    Outside o;
    o.wall = 0.2;
    o.flange = {FlangeKind::finite, radius, thickness};
    return o;
  };
  struct Case {
    Outside outside;
    Discretisation discretisation;
    std::string says;
  };
  const Discretisation d;
  Discretisation coarse, fine, modes, half, combination;
  coarse.segments_per_wavelength = 3.0;
  fine.segments_per_wavelength = 250.0;
  modes.aperture_modes = 99;
  half.half_space_modes = -1;
  combination.combination = 0.0;
  const std::vector<Case> cases = {
      {Outside{-0.1, {}, {}}, d, "wall -0.1 is not a finite thickness"},
      {Outside{std::nan(""), {}, {}}, d, "is not a finite thickness"},
      {profile({{0.0, 2.0}}), d, "at least two points"},
      {profile({{0.0, 2.0}, {4.0, 2.0}, {3.0, 2.0}, {6.0, 2.0}}), d, "point 3 lies behind"},
      {profile({{0.0, 2.0}, {5.0, 2.0}}), d, "from z = 0 to the aperture plane, z = 6"},
      {profile({{0.0, 2.0}, {2.5, 1.4}, {6.0, 2.0}}), d, "cuts into section 2 (radius 1.5)"},
      {profile({{0.0, 2.0}, {6.0, -1.0}}), d, "radius > 0"},
      {Outside{0.2, {{0.0, 2.0}, {6.0, 2.0}}, {}}, d, "not both"},
      {flange(1.7, 0.1), d, "flange radius 1.7 does not reach beyond the outer wall (radius 1.7"},
      {flange(3.0, 0.0), d, "flange thickness 0 is not between 0 and the horn's length 6"},
      {flange(3.0, 6.0), d, "flange thickness 6"},
      {Outside{}, coarse, "segments per wavelength 3 outside 4..200"},
      {Outside{}, fine, "segments per wavelength 250"},
      {Outside{}, modes, "exterior aperture modes 99 outside 0.."},
      {Outside{}, half, "half-space aperture modes -1"},
      {Outside{}, combination, "field combination 0 outside (0, 1]"},
  };
  for (const Case& c : cases) {
    const Checked<Body> body = prepare(horn, c.outside, c.discretisation);
    ASSERT_FALSE(body.ok()) << c.says;
    EXPECT_NE(body.error().find(c.says), std::string::npos) << body.error();
  }
  // What may touch: an outer profile on the inner wall (no metal between).
  EXPECT_TRUE(prepare(horn, profile({{0.0, 1.5}, {6.0, 1.5}})).ok());
  EXPECT_TRUE(prepare(horn, flange(3.0, 0.5)).ok());
}

TEST(Curve, CornersOfEachOutside) {
  using P = std::vector<std::pair<double, double>>;
  const auto corners = [](const modematch::Horn& horn, const Outside& o) {
    P out;
    for (const CurvePoint& p : body_curve(horn.sections(), o).corners) out.emplace_back(p.rho, p.z);
    return out;
  };
  const modematch::Horn tube = straight(1.0, 4.0);
  EXPECT_EQ(corners(tube, Outside{}), (P{{0, 0}, {1, 0}, {1, -4}, {0, -4}}));
  const modematch::Horn horn =
      *modematch::prepare(std::vector<Section>{{1.0, 2.0}, {1.5, 1.0}, {1.2, 3.0}}, Unit::cm, 20);
  EXPECT_EQ(corners(horn, Outside{0.5, {}, {}}), (P{{0, 0}, {1.2, 0}, {2, 0}, {2, -6}, {0, -6}}));
  EXPECT_EQ(corners(horn, Outside{0.5, {}, {FlangeKind::finite, 3.0, 0.25}}),
            (P{{0, 0}, {1.2, 0}, {3, 0}, {3, -0.25}, {2, -0.25}, {2, -6}, {0, -6}}));
  // A profile from port 1 to the aperture, drawn back from the rim; a point in
  // line with its neighbours is no corner.
  Outside o;
  o.outer_profile = {{0.0, 1.2}, {2.0, 1.6}, {4.0, 2.0}, {6.0, 2.0}};
  EXPECT_EQ(corners(horn, o), (P{{0, 0}, {1.2, 0}, {2, 0}, {2, -2}, {1.2, -6}, {0, -6}}));
}

TEST(Mesh, SegmentsFollowTheRules) {
  const modematch::Horn horn =
      *modematch::prepare(std::vector<Section>{{1.0, 2.0}, {1.5, 1.0}, {1.2, 3.0}}, Unit::cm, 20);
  const Curve curve = body_curve(horn.sections(), Outside{0.5, {}, {}});
  const double wavelength = 2.0, spw = 8.0, zero = 12.0;
  const Mesh mesh = mesh_curve(curve, wavelength, spw, zero);
  // The pieces are covered end to end, in order, each by at least two segments.
  std::size_t at = 0;
  for (std::size_t piece = 0; piece + 1 < curve.corners.size(); ++piece) {
    const CurvePoint a = curve.corners[piece], b = curve.corners[piece + 1];
    double along = 0.0;
    std::size_t count = 0;
    const double size = piece == 0
                            ? std::min(wavelength / spw, curve.aperture_radius / (0.8 * zero))
                            : wavelength / spw;
    while (at < mesh.segments.size()) {
      const Segment& s = mesh.segments[at];
      if (std::hypot(s.start.rho - a.rho, s.start.z - a.z) > along + 1e-12 * size) break;
      EXPECT_NEAR(std::hypot(s.start.rho - a.rho, s.start.z - a.z), along, 1e-12);
      EXPECT_LE(s.length, size * (1.0 + 1e-12)) << at;
      EXPECT_EQ(s.on_aperture, piece == 0);
      along += s.length;
      ++count;
      ++at;
      if (std::fabs(along - std::hypot(b.rho - a.rho, b.z - a.z)) < 1e-12) break;
    }
    EXPECT_NEAR(along, std::hypot(b.rho - a.rho, b.z - a.z), 1e-12) << piece;
    EXPECT_GE(count, 2u);
  }
  EXPECT_EQ(at, mesh.segments.size());
  EXPECT_EQ(mesh.unknowns(), 2 * (static_cast<int>(mesh.segments.size()) - 1));
  // Towards each corner of the metal the last two segments are a quarter and
  // a half of the others; the two ends on the axis are not graded.
  const double h = wavelength / spw;
  const std::size_t disk = mesh.aperture_segments;
  EXPECT_NEAR(mesh.segments[disk - 1].length,
              0.25 * curve.aperture_radius / (0.8 * zero) / (curve.aperture_radius / (0.8 * zero)) *
                  std::min(h, curve.aperture_radius / (0.8 * zero)),
              1e-9);
  EXPECT_GT(mesh.segments.front().length, 0.5 * mesh.segments[1].length);
  EXPECT_NEAR(mesh.segments[disk].length / mesh.segments[disk + 1].length, 0.5, 1e-12);
  EXPECT_GT(mesh.segments.back().length, 0.3 * h);
  // The outer wall's uniform segments form one run, numbered along it.
  std::vector<int> run;
  for (std::size_t i = 0; i < mesh.segments.size(); ++i) {
    if (mesh.run[i] >= 0) run.push_back(mesh.run_index[i]);
  }
  ASSERT_GT(run.size(), 10u);
  for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(run[i], static_cast<int>(i));
}

// The inside is lossless: what TE11 brings in and is not reflected enters the
// outside (to round-off), and the far field integrated over the sphere must
// carry it; the residual measures the moment method's discretisation.
TEST(BodyModel, RadiatedPowerBalancesOnTheReadmeHorn) {
  Outside outside;
  outside.wall = 1.0;
  const Body body = *prepare(readme_horn(), outside);
  for (const double ghz : {8.25, 10.0, 12.2}) {
    const Checked<FrequencyResult> r = analyse(body, ghz);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR(r->row.aperture_power, 0.5 - r->reflected_power, 1e-9) << ghz;
    EXPECT_LT(std::fabs(r->power_balance), 1e-3) << ghz;
    EXPECT_NEAR(r->radiated_power, r->row.aperture_power, 1e-3) << ghz;
    // The figures are read from the same field: the directivity from the
    // radiated power, |boresight|² = 2 D P_rad as the aperture model states it.
    EXPECT_NEAR(std::norm(r->row.boresight_field),
                2.0 * std::pow(10.0, 0.1 * r->row.directivity_dbi) * r->radiated_power, 1e-9);
    EXPECT_GT(r->row.return_loss_db, 20.0);
    EXPECT_LT(r->row.cross_polar_db, -15.0);
    EXPECT_LT(r->back_lobe_db, -35.0);
    EXPECT_GT(r->discretised.half_space_modes, r->discretised.exterior_modes);
  }
  const Checked<FrequencyResult> below = analyse(body, 5.0);
  ASSERT_FALSE(below.ok());
  EXPECT_NE(below.error().find("below the TE11 cutoff"), std::string::npos);
  EXPECT_FALSE(analyse(body, -1.0).ok());
}

// The cuts over the whole sphere: both planes 1 on the axis, and on the back
// axis the E- and H-plane values opposite (one field seen from both planes).
TEST(BodyModel, CutsCoverTheSphere) {
  Outside outside;
  outside.wall = 0.5;
  const Body body = *prepare(straight(1.2, 3.0), outside);
  std::vector<double> theta;
  for (int t = 0; t <= 180; t += 15) theta.push_back(t);
  const Checked<std::vector<modematch::CutPoint>> c = cuts(body, 11.0, theta);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_NEAR(std::abs(c->front().e_plane - 1.0), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(c->front().h_plane - 1.0), 0.0, 1e-9);
  EXPECT_NEAR(std::abs(c->back().e_plane + c->back().h_plane), 0.0, 1e-6);
  EXPECT_GT(std::abs(c->back().e_plane), 1e-3);
  const std::vector<double> outside_range = {181.0};
  EXPECT_FALSE(cuts(body, 11.0, outside_range).ok());
  // The back lobe reported is the largest of the cuts from 150 to 180 degrees.
  const Checked<FrequencyResult> r = analyse(body, 11.0);
  double largest = -400.0;
  std::vector<double> back;
  for (int i = 0; i <= 120; ++i) back.push_back(150.0 + 0.25 * i);
  const Checked<std::vector<modematch::CutPoint>> behind = cuts(body, 11.0, back);
  for (const modematch::CutPoint& p : *behind) {
    largest = std::max(
        {largest, 20.0 * std::log10(std::abs(p.e_plane)), 20.0 * std::log10(std::abs(p.h_plane))});
  }
  EXPECT_NEAR(r->back_lobe_db, largest, 1e-9);
}

// The electric field equation alone has a null space at the interior
// resonances of the closed surface (here the TE111 cavity of the closed tube):
// its admittance jumps there, the combined field equation's does not, and
// away from it the two agree.
TEST(MomentMethod, CombinedFieldEquationHasNoInteriorResonance) {
  const double length = 3.0;
  const double k_res = std::hypot(1.841184, kPi / length);
  const modematch::Horn horn = straight(1.0, length);
  const std::span<const modematch::Mode> modes = horn.stack().truncation.modes().first(6);
  const Curve curve = body_curve(horn.sections(), Outside{});
  const auto y11 = [&](double k, double alpha) {
    const Mesh mesh = mesh_curve(curve, 2.0 * kPi / k, 12.0, modes.back().x);
    return solve_exterior(mesh, modes, 1.0, k, alpha).admittance(0, 0);
  };
  const std::complex<double> smooth = 0.5 * (y11(k_res - 0.005, 0.5) + y11(k_res + 0.005, 0.5));
  EXPECT_LT(std::abs(y11(k_res, 0.5) - smooth), 1e-3);
  EXPECT_GT(std::abs(y11(k_res, 1.0) - smooth), 2e-2);
  EXPECT_LT(std::abs(y11(k_res + 0.02, 1.0) - y11(k_res + 0.02, 0.5)), 2e-3);
}

// The exact admittance is symmetric (reciprocity); the moment method's is to
// within its discretisation, which shrinks as the mesh refines.
TEST(MomentMethod, AdmittanceBecomesReciprocal) {
  const modematch::Horn horn = straight(1.0, 1.0, 30);
  Outside outside;
  outside.wall = 0.2;
  outside.flange = {FlangeKind::finite, 4.0, 0.2};
  const Curve curve = body_curve(horn.sections(), outside);
  const std::span<const modematch::Mode> modes = horn.stack().truncation.modes().first(4);
  const double k = 3.0;
  std::vector<double> asymmetry;
  for (const double spw : {8.0, 16.0, 32.0}) {
    const Mesh mesh = mesh_curve(curve, 2.0 * kPi / k, spw, modes.back().x);
    const Eigen::MatrixXcd y = solve_exterior(mesh, modes, 1.0, k, 0.5).admittance;
    asymmetry.push_back((y - y.transpose()).cwiseAbs().maxCoeff() / y.cwiseAbs().maxCoeff());
  }
  EXPECT_LT(asymmetry[1], 0.7 * asymmetry[0]);
  EXPECT_LT(asymmetry[2], 0.5 * asymmetry[1]);
  EXPECT_LT(asymmetry[2], 1e-3);
}

// The Chebyshev series of the far field against its radiation integrals at
// angles off its sample points, and the half-space part of an infinite
// flange: nothing behind the plane, its power that of the aperture.
TEST(FarField, SeriesAndHalfSpaceAreTheFieldsTheyStandFor) {
  const modematch::Horn horn = straight(1.1, 2.5, 30);
  Outside outside;
  outside.wall = 0.3;
  const Curve curve = body_curve(horn.sections(), outside);
  const std::span<const modematch::Mode> modes = horn.stack().truncation.modes().first(8);
  const double k = 4.2;
  const Mesh mesh = mesh_curve(curve, 2.0 * kPi / k, 8.0, modes.back().x);
  const ExteriorSolution e = solve_exterior(mesh, modes, 1.1, k, 0.5);
  Eigen::VectorXcd v(8);
  for (Eigen::Index n = 0; n < 8; ++n) v(n) = std::polar(1.0 / (1.0 + n), 0.7 * n);
  const Eigen::VectorXcd current = e.currents * v;
  const std::span<const std::complex<double>> volts(v.data(), 8);
  const BodyField field(mesh, current, {modes, volts}, {}, 1.1, k);
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> angle(0.0, kPi);
  double worst = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double t = angle(random);
    const modematch::FarField::Fields a = field.at(t), b = field.direct(t);
    worst = std::max(worst, std::abs(a.e_plane - b.e_plane) + std::abs(a.h_plane - b.h_plane));
  }
  EXPECT_LT(worst, 1e-9 * std::abs(field.boresight()));

  Outside infinite;
  infinite.flange.kind = FlangeKind::infinite;
  const Checked<FrequencyResult> r = analyse(*prepare(horn, infinite), 29.9792458 * k / (2 * kPi));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->discretised.unknowns, 0);
  EXPECT_LT(std::fabs(r->power_balance), 1e-5);
  EXPECT_LT(r->back_lobe_db, -300.0);
}

}  // namespace
}  // namespace welkap::exterior
