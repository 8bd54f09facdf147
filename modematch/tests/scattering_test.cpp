#include "modematch/scattering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "modematch/coupling.h"
#include "modematch/modematch.h"
#include "modematch/stack.h"
#include "modematch/tests/corrugated_horn.h"

namespace welkap::modematch {
namespace {

using Eigen::MatrixXcd;
using Eigen::VectorXcd;

constexpr double kPi = std::numbers::pi;

double wavenumber(double ghz) {
  return 2.0 * kPi * ghz / testing_horn::kSpeedOfLight;
}

Stack stack_of(const std::vector<Section>& sections, int modes) {
  PreparedStack p = prepare_stack(sections, modes);
  EXPECT_TRUE(p.stack.has_value()) << p.error;
  return std::move(*p.stack);
}

struct Guide {
  VectorXcd sqrt_y, beta;
};
Guide guide(const Truncation& t, double radius, double k) {
  const int n = t.count(radius);
  Guide g{VectorXcd(n), VectorXcd(n)};
  for (int i = 0; i < n; ++i) {
    const ModeWave w = mode_wave(t.modes()[static_cast<std::size_t>(i)], radius, k);
    g.sqrt_y(i) = w.sqrt_y;
    g.beta(i) = w.beta;
  }
  return g;
}

// A step of zero height couples each mode to itself alone: S11 = 0, S12 = I.
TEST(Junction, ZeroHeightStepIsTheIdentity) {
  const Truncation t(50, 2.0);
  const double k = wavenumber(11.0);
  const Guide g = guide(t, 2.0, k);
  const int n = static_cast<int>(g.sqrt_y.size());
  const Gsm s = junction_gsm(coupling_matrix(t.modes(), 2.0, 2.0, n, n), g.sqrt_y, g.sqrt_y);
  EXPECT_LT(s.s11.cwiseAbs().maxCoeff(), 1e-13);
  EXPECT_LT(s.s22.cwiseAbs().maxCoeff(), 1e-13);
  EXPECT_LT((s.s12 - MatrixXcd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-13);
}

// Up from a to b and down again: the wide guide's modes that the narrow one
// cannot hold see a short on both sides, so at zero length the cascade is
// singular in them; it tends to the identity as the length between goes to 0
// (linearly), and the engine drops such a reference plane (a stack with it is
// the plain guide).
TEST(Junction, UpThenDownTendsToTheIdentity) {
  const Truncation t(30, 1.5);
  const double k = wavenumber(10.0);
  const Guide a = guide(t, 1.0, k);
  const Guide b = guide(t, 1.5, k);
  const int na = static_cast<int>(a.sqrt_y.size());
  const Gsm up =
      junction_gsm(coupling_matrix(t.modes(), 1.0, 1.5, na, t.count(1.5)), a.sqrt_y, b.sqrt_y);
  double previous = 1.0;
  for (const double length : {1e-3, 1e-4, 1e-5, 1e-6}) {
    const VectorXcd d = (std::complex<double>(0.0, -1.0) * length * b.beta).array().exp();
    const Gsm s = star(star(up, line_gsm(d)), swap_ports(up));
    const double deviation = std::max(s.s11.cwiseAbs().maxCoeff(),
                                      (s.s12 - MatrixXcd::Identity(na, na)).cwiseAbs().maxCoeff());
    EXPECT_LT(deviation, 50.0 * length) << length;
    EXPECT_LT(deviation, 0.2 * previous) << length;
    previous = deviation;
  }

  const Stack with_plane = stack_of({{1.0, 0.7}, {1.5, 0.0}, {1.0, 0.4}}, 30);
  ASSERT_EQ(with_plane.sections.size(), 1u);
  EXPECT_DOUBLE_EQ(with_plane.sections[0].length, 1.1);
  const Response r = te11_response(with_plane, section_waves(with_plane, k));
  EXPECT_EQ(std::abs(r.reflected(0)), 0.0);
  EXPECT_NEAR(std::abs(r.aperture(0) - std::exp(std::complex<double>(0.0, -1.1) * a.beta(0))), 0.0,
              1e-15);
}

TEST(Stack, MergesAndDropsReferencePlanes) {
  const std::vector<Section> in = {{1.0, 0.5}, {1.0, 0.5}, {2.0, 0.0}, {1.5, 0.3},
                                   {0.8, 0.0}, {1.7, 0.2}, {1.7, 0.1}, {1.9, 0.0}};
  const std::vector<Section> out = simplify_sections(in);
  // (1.0, 1.0) merged; 2.0 of zero length between 1.0 and 1.5 dropped; the
  // zero-length 0.8 is an iris (narrower than both neighbours) and stays;
  // the 1.7 pair merges; the last section stays even at zero length.
  const std::vector<Section> expected = {
      {1.0, 1.0}, {1.5, 0.3}, {0.8, 0.0}, {1.7, 0.3}, {1.9, 0.0}};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].radius, expected[i].radius) << i;
    EXPECT_NEAR(out[i].length, expected[i].length, 1e-15) << i;
  }
}

// Stacks that take every route of the fast recursion: the corrugated horn
// (line transforms between alternating steps), a monotone staircase (the
// reflection route), quarter-wave sections (line transform unsafe), an iris
// of zero length, and a multimode input guide.
std::vector<std::vector<Section>> route_stacks() {
  std::vector<Section> staircase;
  for (int i = 0; i < 12; ++i) staircase.push_back({1.2 + 0.15 * i, 0.21});
  return {testing_horn::build(testing_horn::readme_horn()).sections,
          staircase,
          {{1.0, 0.3}, {1.6, 0.9}, {1.1, 1.0}, {1.8, 0.85}, {1.3, 0.5}},
          {{1.4, 0.6}, {1.7, 0.4}, {0.9, 0.0}, {1.6, 0.5}, {2.2, 0.7}},
          {{2.3, 0.4}, {3.0, 0.2}, {2.6, 0.05}, {3.1, 0.3}, {2.9, 0.6}}};
}

// Reciprocity S = Sᵀ and the power carried by the propagating modes (lossless
// walls), over the whole GSM of each stack, then the fast path against its
// first column.
TEST(Cascade, ReciprocalLosslessAndTheFastPathAgrees) {
  for (const std::vector<Section>& sections : route_stacks()) {
    const Stack stack = stack_of(sections, 30);
    for (const double ghz : {8.7, 10.0, 11.9}) {
      const std::vector<SectionWaves> waves = section_waves(stack, wavenumber(ghz));
      const Gsm s = cascade(stack, waves);
      const double scale = std::max({s.s11.cwiseAbs().maxCoeff(), s.s12.cwiseAbs().maxCoeff(),
                                     s.s22.cwiseAbs().maxCoeff(), 1.0});
      EXPECT_LT((s.s11 - s.s11.transpose()).cwiseAbs().maxCoeff(), 1e-12 * scale);
      EXPECT_LT((s.s22 - s.s22.transpose()).cwiseAbs().maxCoeff(), 1e-12 * scale);
      EXPECT_LT((s.s12 - s.s21.transpose()).cwiseAbs().maxCoeff(), 1e-12 * scale);

      const int p1 = waves.front().propagating;
      const int p2 = waves.back().propagating;
      const MatrixXcd by_port1 =
          (MatrixXcd(p1 + p2, p1) << s.s11.topLeftCorner(p1, p1), s.s21.topLeftCorner(p2, p1))
              .finished();
      const MatrixXcd by_port2 =
          (MatrixXcd(p1 + p2, p2) << s.s12.topLeftCorner(p1, p2), s.s22.topLeftCorner(p2, p2))
              .finished();
      MatrixXcd propagating(p1 + p2, p1 + p2);
      propagating << by_port1, by_port2;
      // Lossless: the propagating block is unitary (every column carries all
      // its power, and different incident modes do not interfere).
      const MatrixXcd gram = propagating.adjoint() * propagating;
      EXPECT_LT((gram - MatrixXcd::Identity(p1 + p2, p1 + p2)).cwiseAbs().maxCoeff(), 1e-12)
          << sections.size() << " sections at " << ghz << " GHz";

      const Response r = te11_response(stack, waves);
      EXPECT_LT((r.reflected - s.s11.col(0)).cwiseAbs().maxCoeff(), 1e-12);
      EXPECT_LT((r.aperture - s.s21.col(0)).cwiseAbs().maxCoeff(), 1e-12);
    }
  }
}

// A load at the aperture (an admittance matrix, as the outside of the horn
// presents one) joined by the recursion, against the whole GSM terminated by
// the load's reflection Γ_L = (I + Ŷ)⁻¹(I − Ŷ):
//   S11 + S12 Γ_L (I − S22 Γ_L)⁻¹ S21,  c⁺ = (I − S22 Γ_L)⁻¹ S21,  c⁻ = Γ_L c⁺;
// the identity is the matched aperture. Stacks ending in a widening and in a
// narrowing step, and a single section (the open guide).
TEST(Cascade, LoadedApertureAgreesWithTheTerminatedGsm) {
  std::vector<std::vector<Section>> stacks = route_stacks();
  stacks.push_back({{1.3, 0.7}});
  for (const std::vector<Section>& sections : stacks) {
    const Stack stack = stack_of(sections, 30);
    const Eigen::Index n = stack.counts.back();
    MatrixXcd load = MatrixXcd::Identity(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
      for (Eigen::Index j = 0; j <= i; ++j) {
        const double t = 0.7 * static_cast<double>(i + 2 * j + 1);
        load(i, j) += std::complex<double>(0.2 * std::cos(t), 0.3 * std::sin(1.3 * t)) /
                      static_cast<double>(1 + i + j);
        load(j, i) = load(i, j);
      }
    }
    for (const double ghz : {8.7, 11.9}) {
      const std::vector<SectionWaves> waves = section_waves(stack, wavenumber(ghz));
      Workspace workspace;
      const Response matched = te11_response(stack, waves);
      const Response unit = te11_response(stack, waves, MatrixXcd::Identity(n, n), workspace);
      EXPECT_LT((unit.reflected - matched.reflected).cwiseAbs().maxCoeff(), 1e-13);
      EXPECT_LT((unit.aperture - matched.aperture).cwiseAbs().maxCoeff(), 1e-13);
      EXPECT_LT(unit.aperture_backward.cwiseAbs().maxCoeff(), 1e-13);

      const Gsm s = cascade(stack, waves);
      const MatrixXcd i_plus = MatrixXcd::Identity(n, n) + load;
      const MatrixXcd gamma = i_plus.partialPivLu().solve(MatrixXcd::Identity(n, n) - load);
      const MatrixXcd through = MatrixXcd::Identity(n, n) - s.s22 * gamma;
      const VectorXcd forward = through.partialPivLu().solve(VectorXcd(s.s21.col(0)));
      const VectorXcd reflected = s.s11.col(0) + s.s12 * (gamma * forward);
      const Response r = te11_response(stack, waves, load, workspace);
      EXPECT_LT((r.reflected - reflected).cwiseAbs().maxCoeff(), 1e-11) << sections.size();
      EXPECT_LT((r.aperture - forward).cwiseAbs().maxCoeff(), 1e-11) << sections.size();
      EXPECT_LT((r.aperture_backward - gamma * forward).cwiseAbs().maxCoeff(), 1e-11);
    }
  }
  const Stack stack = stack_of({{1.3, 0.7}, {1.6, 0.4}}, 20);
  Workspace workspace;
  const Response wrong = te11_response(stack, section_waves(stack, wavenumber(10.0)),
                                       MatrixXcd::Identity(3, 3), workspace);
  EXPECT_EQ(wrong.reflected.size(), 0);
  EXPECT_EQ(wrong.aperture.size(), 0);
}

// S11 of one step and of a slot-ridge-slot stack as K_max grows: the change
// from N to 2N shrinks, and by N = 160 it is under 1e-4 in |S11| and 0.1° in
// phase (the phase settles more slowly: the field at the rim's edge is singular).
TEST(Cascade, S11ConvergesAsKmaxGrows) {
  const std::vector<std::vector<Section>> cases = {
      {{1.0, 2.0}, {1.5, 2.0}}, {{1.0, 2.0}, {1.5, 0.3}, {1.2, 0.0757}, {1.5, 0.3}, {1.0, 2.0}}};
  for (const std::vector<Section>& sections : cases) {
    std::vector<std::complex<double>> s11;
    for (const int n : {10, 20, 40, 80, 160, 320}) {
      const Stack stack = stack_of(sections, n);
      s11.push_back(te11_response(stack, section_waves(stack, wavenumber(10.0))).reflected(0));
    }
    const auto change = [&](std::size_t i) { return std::abs(s11[i + 1] - s11[i]); };
    EXPECT_LT(change(4), 0.05 * change(0)) << sections.size();
    EXPECT_LT(std::fabs(std::abs(s11[5]) - std::abs(s11[4])), 1e-4) << sections.size();
    EXPECT_LT(std::fabs(std::arg(s11[5] / s11[4])) * 180.0 / kPi, 0.1) << sections.size();
    EXPECT_LT(change(4), change(1));
  }
}

}  // namespace
}  // namespace welkap::modematch
