/*
 * Checks the exchange text and the numbers in it. The text writers are compared with whole literal
 * outputs made from hand-written data. The functions that produce cuts and networks are compared
 * with closed forms: a pattern given by two simple plane functions, and a uniform guide that acts
 * as a plain line. Refused input is checked through the false state of the returned value.
 */
#include "exchange/exchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "horn/figures.h"
#include "modematch/modematch.h"

namespace welkap::exchange {
namespace {

constexpr double kPi = std::numbers::pi;
using C = std::complex<double>;
using namespace std::complex_literals;

TEST(GraspCut, TextOfTwoCuts) {
  // The first cut has three samples and the second only one, so the sample count in the header is
  // tested apart from the angles. The -0.0 must come out as a plain 0.
  const std::vector<PolarCut> cuts = {
      {"first cut", 0.0, -1.0, 1.0, {C(1.0, -0.5), C(2.0, 0.0), C(-0.0, 0.25)}, {0.0, 0.0, 0.0}},
      {"second", 45.0, -90.0, 0.5, {C(0.1, 1e-20)}, {C(-3.5, 7.0)}},
  };
  // A header line starts with the first angle, the step, the number of samples and φ. A sample
  // line holds co and then cross, each as real and imaginary part.
  EXPECT_EQ(grasp_cut_text(cuts),
            "first cut\n"
            "-1 1 3 0 3 1 2\n"
            "1 -0.5 0 0\n"
            "2 0 0 0\n"
            "0 0.25 0 0\n"
            "second\n"
            "-90 0.5 1 45 3 1 2\n"
            "0.1 1e-20 -3.5 7\n");
}

// FE = 1 + θ (rad), FH = 2 − θ: the cuts follow co = FE cos²φ + FH sin²φ and
// cross = (FE − FH) sin φ cos φ, the same at −θ as at θ.
TEST(GraspCut, CutsOfAnM1Pattern) {
  // The two planes differ, so the 45° cut has a cross-polar part. At θ = 0 there, FE = 1 and FH =
  // 2 give co = 1.5 and cross = -0.5 before the scale is applied.
  const reflector::FieldFunction field = [](double theta) {
    return reflector::PlaneFields{1.0 + theta, 2.0 - theta};
  };
  // The imaginary scale 2i turns the phase of each sample, so a scale applied by magnitude alone
  // would fail the comparison below.
  const auto cuts = polar_cuts(field, C(0.0, 2.0), 10.5, 30.0, 180.0, "model");
  ASSERT_TRUE(cuts) << cuts.error();
  ASSERT_EQ(cuts->size(), 3u);
  for (const PolarCut& cut : *cuts) {
    // A limit of 180° in steps of 30° gives 2 · 180 / 30 + 1 = 13 samples, with θ = 0 at index 6.
    EXPECT_EQ(cut.theta_first_deg, -180.0);
    EXPECT_EQ(cut.theta_step_deg, 30.0);
    ASSERT_EQ(cut.co.size(), 13u);
    EXPECT_NE(cut.text.find("10.5 GHz"), std::string::npos) << cut.text;
    EXPECT_EQ(cut.text.find("left out"), std::string::npos) << cut.text;
    // The title must stay on one line, because a newline in it would push the numeric header out
    // of its place.
    EXPECT_EQ(cut.text.substr(cut.text.size() - 5), "model");
    EXPECT_EQ(cut.text.find('\n'), std::string::npos);
    for (std::size_t i = 0; i < 13; ++i) {
      // The field is a function of |θ|: index 3 stands for -90° and is computed here with θ = π/2.
      const double theta = std::fabs(-kPi + static_cast<double>(i) * kPi / 6.0);
      const double phi = cut.phi_deg * kPi / 180.0;
      const C co = 2.0i * ((1.0 + theta) * std::pow(std::cos(phi), 2) +
                           (2.0 - theta) * std::pow(std::sin(phi), 2));
      const C cross = 2.0i * ((2.0 * theta - 1.0) * std::sin(phi) * std::cos(phi));
      EXPECT_NEAR(std::abs(cut.co[i] - co), 0.0, 1e-14) << cut.phi_deg << " " << i;
      EXPECT_NEAR(std::abs(cut.cross[i] - cross), 0.0, 1e-14) << cut.phi_deg << " " << i;
      // Indices i and 12 - i are the angles -θ and θ, and the two samples must be equal without
      // any tolerance.
      EXPECT_EQ(cut.co[i], cut.co[12 - i]);
    }
  }
  EXPECT_EQ((*cuts)[0].phi_deg, 0.0);
  EXPECT_EQ((*cuts)[1].phi_deg, 45.0);
  EXPECT_EQ((*cuts)[2].phi_deg, 90.0);
  EXPECT_EQ((*cuts)[0].cross[3], C(0.0, 0.0));  // exactly: no cross-polar in the main planes
  // cos(π/2) in doubles is about 6e-17 and not 0, so the plain product sin φ cos φ would leave a
  // small residue in this plane and fail the exact comparison.
  EXPECT_EQ((*cuts)[2].cross[3], C(0.0, 0.0));

  // 90° in steps of 0.5° gives 2 · 90 / 0.5 + 1 = 361 samples. A cut that stops short of 180° must
  // say in its title what it leaves out.
  const auto part = polar_cuts(field, 1.0, 10.0, 0.5, 90.0, "model");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->front().co.size(), 361u);
  EXPECT_EQ(part->front().theta_first_deg, -90.0);
  EXPECT_NE(part->front().text.find("beyond +-90 deg is not modelled and left out"),
            std::string::npos);

  EXPECT_FALSE(polar_cuts(field, 1.0, 10.0, 0.7, 180.0, "model"));  // 180/0.7 is not whole
  // A zero step, a zero limit and a limit beyond 180° must be refused as well.
  EXPECT_FALSE(polar_cuts(field, 1.0, 10.0, 0.0, 180.0, "model"));
  EXPECT_FALSE(polar_cuts(field, 1.0, 10.0, 1.0, 0.0, "model"));
  EXPECT_FALSE(polar_cuts(field, 1.0, 10.0, 1.0, 181.0, "model"));
}

// A horn's cuts are scaled so that |co(0)|² is its directivity.
TEST(GraspCut, HornCutsCarryTheDirectivity) {
  const std::vector<Section> guide = {{1.0, 2.0}};
  const modematch::Horn horn = *modematch::prepare(guide, Unit::cm, 20);
  const modematch::FrequencyResult result = *modematch::analyse(horn, 12.0);
  const auto cuts = horn_cuts(horn, result, 1.0);
  ASSERT_TRUE(cuts) << cuts.error();
  for (const PolarCut& cut : *cuts) {
    // With steps of 1° from -180°, index 180 is θ = 0. std::norm gives |co|², a power, hence the
    // factor 10 and not 20.
    EXPECT_NEAR(10.0 * std::log10(std::norm(cut.co[180])), result.directivity_dbi, 1e-12);
    EXPECT_NE(cut.text.find(modematch::kAssumptions), std::string::npos);
  }
  EXPECT_FALSE(horn_cuts(horn, result, 0.7));
}

TEST(Touchstone, TextOfOneAndOfFivePorts) {
  const std::vector<NetworkPoint> one = {{8.0, {C(0.5, -0.25)}}, {9.5, {C(-0.125, 0.0)}}};
  const std::vector<std::string> name = {"input"};
  const std::vector<std::string> comments = {"a comment"};
  const auto text = touchstone_text(1, one, name, comments);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "! a comment\n"
            "[Version] 2.0\n"
            "# GHz S RI R 1\n"
            "[Number of Ports] 1\n"
            "[Number of Frequencies] 2\n"
            "[Reference]\n"
            "1\n"
            "! Port[1] = input\n"
            "[Network Data]\n"
            "8 0.5 -0.25\n"
            "9.5 -0.125 0\n"
            "[End]\n");

  // Five ports: each row from a new line, four pairs a line at most.
  std::vector<C> s(25);
  // Entry i has the value i - ji, so the text shows its row-major index directly: the second row
  // must start with entry 5, written as 5 -5.
  for (int i = 0; i < 25; ++i) s[static_cast<std::size_t>(i)] = C(i, -i);
  const std::vector<NetworkPoint> five = {{10.0, s}};
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const auto wide = touchstone_text(5, five, names, {});
  ASSERT_TRUE(wide) << wide.error();
  // 15 is the length of the keyword line with its newline, so the comparison starts at the first
  // data row.
  const std::string data = wide->substr(wide->find("[Network Data]\n") + 15);
  EXPECT_EQ(data,
            "10 0 0 1 -1 2 -2 3 -3\n"
            "  4 -4\n"
            "  5 -5 6 -6 7 -7 8 -8\n"
            "  9 -9\n"
            "  10 -10 11 -11 12 -12 13 -13\n"
            "  14 -14\n"
            "  15 -15 16 -16 17 -17 18 -18\n"
            "  19 -19\n"
            "  20 -20 21 -21 22 -22 23 -23\n"
            "  24 -24\n"
            "[End]\n");
  EXPECT_NE(wide->find("[Reference]\n1 1 1 1 1\n"), std::string::npos);
  EXPECT_NE(wide->find("! Port[5] = e\n"), std::string::npos);

  // Only a two-port file states the order of its transmission terms, and it must name the
  // row-by-row order in which the data are written.
  const std::vector<NetworkPoint> two = {{1.0, {0.0, 1.0, 1.0, 0.0}}};
  const std::vector<std::string> pair = {"a", "b"};
  EXPECT_NE(touchstone_text(2, two, pair, {})->find("[Two-Port Data Order] 12_21\n"),
            std::string::npos);

  // One port, one name and 1 × 1 matrices are all in order here, so the falling frequency is the
  // only ground for refusal.
  const std::vector<NetworkPoint> falling = {{9.0, {0.0}}, {8.0, {0.0}}};
  EXPECT_FALSE(touchstone_text(1, falling, name, {}));
  EXPECT_FALSE(touchstone_text(2, one, pair, {}));  // 1 × 1 matrices for two ports
  EXPECT_FALSE(touchstone_text(1, one, pair, {}));  // a name too many
  EXPECT_FALSE(touchstone_text(1, {}, name, {}));
}

// A uniform guide is a line: between its ports, for each mode that propagates,
// S = [[0, e^{−jβL}], [e^{−jβL}, 0]]; the .s1p of its sweep holds S11 in
// increasing frequency and says which rows it left out.
TEST(Touchstone, UniformGuide) {
  const double radius = 1.0, length = 3.0;
  const std::vector<Section> guide = {{radius, length}};
  const modematch::Horn horn = *modematch::prepare(guide, Unit::cm, 20);
  const std::vector<double> f = {10.0, 11.0};  // TE11 alone (cutoff 8.79 GHz, TM11 18.3)
  const auto network = modal_network(horn, f, 1);
  ASSERT_TRUE(network) << network.error();
  ASSERT_EQ(network->port_names.size(), 2u);
  EXPECT_EQ(network->port_names[0], "TE11 of the input guide");
  EXPECT_EQ(network->port_names[1], "TE11 of the aperture guide");
  for (const NetworkPoint& p : network->points) {
    // The expected phase constant is β = sqrt(k² - kc²), where kc is the TE11 cutoff wavenumber of
    // this radius. At both frequencies k exceeds kc, so the root is real and |S21| = 1.
    const double k = 2.0 * kPi / wavelength_in(Unit::cm, p.frequency_ghz);
    const double kc = 1.8411837813406593 / radius;
    const C line = std::polar(1.0, -std::sqrt(k * k - kc * kc) * length);
    // The matrix is stored row by row with the input port first: s[0] is S11, s[1] S12, s[2] S21
    // and s[3] S22.
    EXPECT_NEAR(std::abs(p.s[0]), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(p.s[3]), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(p.s[1] - line), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(p.s[2] - line), 0.0, 1e-12);
  }
  const auto text = modal_touchstone(horn, *network);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"), std::string::npos);
  EXPECT_FALSE(modal_network(horn, std::vector<double>{11.0, 10.0}));
  EXPECT_FALSE(modal_network(horn, std::vector<double>{8.0}));  // below the TE11 cutoff

  std::vector<modematch::Checked<modematch::FrequencyResult>> rows;
  // The rows come out of order and 8 GHz has no result, being below the cutoff. The writer must
  // drop that row, count it and sort the other two.
  for (const double at : {11.0, 8.0, 10.0}) rows.push_back(modematch::analyse(horn, at));
  const auto s1p = te11_touchstone(horn, rows);
  ASSERT_TRUE(s1p) << s1p.error();
  EXPECT_NE(s1p->find("[Number of Frequencies] 2\n"), std::string::npos);
  EXPECT_NE(
      s1p->find(
          "! frequencies of the sweep left out for want of a result (below a guide's cutoff): 1\n"),
      std::string::npos);
  // The newline before and the space after each number tie the search to the start of a data row.
  EXPECT_LT(s1p->find("\n10 "), s1p->find("\n11 "));
  rows.push_back(modematch::analyse(horn, 10.0));
  EXPECT_FALSE(te11_touchstone(horn, rows));  // 10 GHz twice
  // rows[1] is the failed 8 GHz row. A sweep without any result must give a failure and not a file
  // without data.
  const std::vector<modematch::Checked<modematch::FrequencyResult>> none = {rows[1]};
  EXPECT_FALSE(te11_touchstone(horn, none));
}

}  // namespace
}  // namespace welkap::exchange
