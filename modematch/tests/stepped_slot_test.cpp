// The stepped (L-shaped) converter slot as the engine analyses it. The horn whose
// first slots are stepped is a stack like any other: reciprocal and lossless. One
// slot in a smooth guide reflects TE11 totally near the frequency where its
// surface reactance is infinite; a stepped slot (a leg to the full depth, a shelf
// at part of it) presents another reactance than a plain slot of the same depth:
// a radial line that narrows at the step, so electrically shorter, resonating
// higher. The radial-line model (E_z ∝ J1(kr)Y1(kb) − Y1(kr)J1(kb) in the leg,
// short at b; at the step the voltage E_z·w and the current H_φ carry on; the pole
// where H_φ(a) = 0) gives the plain depth d_eq that resonates as the stepped slot
// does; the engine's stepped slot resonates where its plain slot of depth d_eq does,
// within a fraction of the shift, and the ratio of the two resonances tends to the
// model's as the slot narrows (the model leaves out the mouth's fringing field).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "modematch/scattering.h"
#include "modematch/stack.h"
#include "profile/profile.h"

namespace welkap::modematch {
namespace {

constexpr double kSpeedOfLight = 29.9792458;  // cm·GHz

double wavenumber(double ghz) {
  return 2.0 * std::numbers::pi * ghz / kSpeedOfLight;
}

Stack stack_of(const std::vector<Section>& sections, int modes) {
  PreparedStack p = prepare_stack(sections, modes);
  EXPECT_TRUE(p.stack.has_value()) << p.error;
  return std::move(*p.stack);
}

// The worked horn with its first three converter slots stepped: S = Sᵀ and the
// propagating block unitary, at N = 30 (both hold at any N: they are properties of
// the truncated cascade).
TEST(SteppedSlots, HornStackIsReciprocalAndLossless) {
  ProfileOptions options;
  options.band_min_ghz = 8.2;
  options.band_max_ghz = 12.2;
  options.aperture_radius = 2.927 * 2.54;
  options.slant_length = 7.259 * 2.54;
  options.stepped_slots = 3;
  options.step_width = 0.4;
  options.step_depth = 0.6;
  const auto generated = generate_profile(options);
  ASSERT_TRUE(std::holds_alternative<Profile>(generated));
  const Stack stack = stack_of(std::get<Profile>(generated).geometry.sections, 30);
  for (const double ghz : {8.2, 10.0, 12.2}) {
    const std::vector<SectionWaves> waves = section_waves(stack, wavenumber(ghz));
    const Gsm s = cascade(stack, waves);
    const double scale = std::max({s.s11.cwiseAbs().maxCoeff(), s.s12.cwiseAbs().maxCoeff(), 1.0});
    EXPECT_LT((s.s11 - s.s11.transpose()).cwiseAbs().maxCoeff(), 1e-11 * scale) << ghz;
    EXPECT_LT((s.s22 - s.s22.transpose()).cwiseAbs().maxCoeff(), 1e-11 * scale) << ghz;
    EXPECT_LT((s.s12 - s.s21.transpose()).cwiseAbs().maxCoeff(), 1e-11 * scale) << ghz;
    const int p1 = waves.front().propagating, p2 = waves.back().propagating;
    Eigen::MatrixXcd propagating(p1 + p2, p1 + p2);
    propagating << s.s11.topLeftCorner(p1, p1), s.s12.topLeftCorner(p1, p2),
        s.s21.topLeftCorner(p2, p1), s.s22.topLeftCorner(p2, p2);
    const Eigen::MatrixXcd gram = propagating.adjoint() * propagating;
    EXPECT_LT((gram - Eigen::MatrixXcd::Identity(p1 + p2, p1 + p2)).cwiseAbs().maxCoeff(), 1e-11)
        << ghz << " GHz";
    const Response r = te11_response(stack, waves);
    EXPECT_LT(std::abs(r.reflected(0) - s.s11(0, 0)), 1e-12) << ghz;
  }
}

// ---- One slot in a smooth guide ----

// The radial-line model of a slot of ridge-tip radius a, bottom b, at frequency f:
// the test's own Bessel functions; 0 at the pole (infinite surface reactance). With
// a step at radius c where the width falls to `narrowing` of the mouth's, the
// leg's field carried through the step.
double radial_line(double ghz, double a, double b, double c = 0.0, double narrowing = 1.0) {
  const auto j = [](double x) { return std::cyl_bessel_j(1.0, x); };
  const auto y = [](double x) { return std::cyl_neumann(1.0, x); };
  const auto jp = [](double x) {
    return 0.5 * (std::cyl_bessel_j(0.0, x) - std::cyl_bessel_j(2.0, x));
  };
  const auto yp = [](double x) {
    return 0.5 * (std::cyl_neumann(0.0, x) - std::cyl_neumann(2.0, x));
  };
  const double k = wavenumber(ghz);
  if (c == 0.0) return jp(k * a) * y(k * b) - yp(k * a) * j(k * b);
  const double x = k * c;
  const double u = j(x) * y(k * b) - y(x) * j(k * b);     // E_z in the leg at the step
  const double up = jp(x) * y(k * b) - yp(x) * j(k * b);  // ∝ H_φ
  // Above the step E_z = P J1 + Q Y1 with E_z = narrowing·u and H_φ ∝ up there
  // (the Wronskian J1 Y1′ − J1′ Y1 = 2/(πx)).
  const double wronskian = 2.0 / (std::numbers::pi * x);
  const double p = (narrowing * u * yp(x) - up * y(x)) / wronskian;
  const double q = (up * j(x) - narrowing * u * jp(x)) / wronskian;
  return p * jp(k * a) + q * yp(k * a);
}

// The first root of f between lo and hi: a scan in steps of 0.01, then bisection.
template <class F>
double first_root(F f, double lo, double hi) {
  double x0 = lo, f0 = f(lo);
  for (double x1 = lo + 0.01; x1 <= hi; x1 += 0.01) {
    const double f1 = f(x1);
    if ((f0 < 0) != (f1 < 0)) {
      for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (x0 + x1);
        const double fm = f(mid);
        ((f0 < 0) != (fm < 0) ? x1 : x0) = mid;
        if ((f0 < 0) == (fm < 0)) f0 = fm;
      }
      return 0.5 * (x0 + x1);
    }
    x0 = x1;
    f0 = f1;
  }
  return NAN;
}

// The frequency of the largest |S11| of TE11 over 6.5 to 12.4 GHz (the guide of
// radius 1.5 cm carries TE11 alone from 5.86 to 12.2 GHz; above, TM11 at the slot's
// far side), to 0.001 GHz: a scan in steps of 0.02, then golden sections.
double resonance(const std::vector<Section>& sections, int modes) {
  const Stack stack = stack_of(sections, modes);
  const auto reflection = [&](double ghz) {
    return std::abs(te11_response(stack, section_waves(stack, wavenumber(ghz))).reflected(0));
  };
  double best = 6.5, largest = 0.0;
  for (double f = 6.5; f <= 12.2; f += 0.02) {
    const double r = reflection(f);
    if (r > largest) largest = r, best = f;
  }
  double lo = best - 0.02, hi = best + 0.02;
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  while (hi - lo > 1e-3) {
    const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    if (reflection(m1) < reflection(m2)) {
      lo = m1;
    } else {
      hi = m2;
    }
  }
  const double at = 0.5 * (lo + hi);
  EXPECT_GT(reflection(at), 0.99) << at;  // a total reflection
  return at;
}

constexpr double kGuide = 1.5, kDepth = 0.8;  // cm

std::vector<Section> plain_slot(double depth, double width) {
  return {{kGuide, 2.0}, {kGuide + depth, width}, {kGuide, 2.0}};
}
// The leg first, then the shelf of `shelf` of the width at `shelf_depth` of the depth.
std::vector<Section> stepped_slot(double width, double shelf, double shelf_depth) {
  return {{kGuide, 2.0},
          {kGuide + kDepth, (1.0 - shelf) * width},
          {kGuide + shelf_depth * kDepth, shelf * width},
          {kGuide, 2.0}};
}

TEST(SteppedSlots, ResonateAsThePlainSlotOfTheRadialLinesEquivalentDepth) {
  struct Case {
    double shelf, shelf_depth;
  };
  constexpr Case kCases[] = {{0.5, 0.5}, {0.3, 0.5}, {0.7, 0.5}, {0.5, 0.3}};
  constexpr double kWidth = 0.3;
  constexpr int kModes = 60;
  const double plain = resonance(plain_slot(kDepth, kWidth), kModes);
  // N = 120 moves the resonance by under 0.05 GHz.
  EXPECT_NEAR(resonance(plain_slot(kDepth, kWidth), 2 * kModes), plain, 0.05);
  for (const Case& c : kCases) {
    const double step = resonance(stepped_slot(kWidth, c.shelf, c.shelf_depth), kModes);
    // The model's stepped pole, and the plain depth with its pole there.
    const double pole = first_root(
        [&](double f) {
          return radial_line(f, kGuide, kGuide + kDepth, kGuide + c.shelf_depth * kDepth,
                             1.0 - c.shelf);
        },
        6.0, 16.0);
    const double equivalent =
        first_root([&](double d) { return radial_line(pole, kGuide, kGuide + d); }, 0.3, kDepth);
    const double as_equivalent = resonance(plain_slot(equivalent, kWidth), kModes);
    std::printf(
        "shelf %.1f of the width at %.1f of the depth: resonance %.3f GHz against %.3f for the "
        "plain slot; radial line d_eq %.4f cm, whose plain slot resonates at %.3f GHz\n",
        c.shelf, c.shelf_depth, step, plain, equivalent, as_equivalent);
    EXPECT_GT(step, plain + 0.5);  // another reactance: electrically shorter
    EXPECT_LT(std::fabs(step - as_equivalent), 0.35 * (step - plain))
        << "shelf " << c.shelf << ", at " << c.shelf_depth;
    EXPECT_GE(step, as_equivalent - 0.02);  // the narrowed foot's own fringing adds to it
  }
}

TEST(SteppedSlots, RatioToThePlainSlotTendsToTheRadialLinesAsTheSlotNarrows) {
  const double model =
      first_root(
          [](double f) { return radial_line(f, kGuide, kGuide + kDepth, kGuide + 0.4, 0.5); }, 6.0,
          16.0) /
      first_root([](double f) { return radial_line(f, kGuide, kGuide + kDepth); }, 6.0, 16.0);
  double previous_gap = INFINITY, widest_gap = 0.0;
  for (const double width : {0.3, 0.1, 0.05}) {
    const double ratio =
        resonance(stepped_slot(width, 0.5, 0.5), 60) / resonance(plain_slot(kDepth, width), 60);
    const double gap = model - ratio;
    std::printf("width %.2f cm: resonances in the ratio %.4f, the radial line's %.4f\n", width,
                ratio, model);
    EXPECT_GT(gap, 0.0) << width;
    EXPECT_LT(gap, previous_gap) << width;
    if (width == 0.3) widest_gap = gap;
    previous_gap = gap;
  }
  EXPECT_LT(previous_gap, 0.6 * widest_gap);  // the ratio closes on the model's as w shrinks
}

}  // namespace
}  // namespace welkap::modematch
