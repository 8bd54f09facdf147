// Metal walls against independent references: the surface resistance by its
// closed form, the straight guide's TE11 and TM11 attenuation by the textbook
// perturbation formulas, a pillbox's TE111 Q by the closed form (checked against
// a direct integration of the cavity's fields, validation/loss/pillbox_q.py),
// the README horn's insertion loss by the values of an independent first-order
// integration of its fields, and the power balance by separate integrals of the
// solved fields over the walls and faces.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <variant>

#include "modematch/conductor.h"
#include "modematch/lossy.h"
#include "modematch/modematch.h"
#include "modematch/scattering.h"
#include "modematch/stack.h"
#include "modematch/tests/corrugated_horn.h"
#include "profile/profile.h"

namespace welkap::modematch {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kC = 29.9792458;  // cm GHz
constexpr double kCopper = 5.80e7;

double wavenumber(double ghz) {
  return 2.0 * kPi * ghz / kC;
}

Stack stack_of(const std::vector<Section>& sections, int modes) {
  PreparedStack p = prepare_stack(sections, modes);
  EXPECT_TRUE(p.stack.has_value()) << p.error;
  return std::move(*p.stack);
}

// The README's horn as the command line makes it (inches, no input guide).
std::vector<Section> readme_horn_cm() {
  ProfileOptions o;
  o.band_min_ghz = 8.2;
  o.band_max_ghz = 12.2;
  o.aperture_radius = 2.927;
  o.slant_length = 7.259;
  o.unit = Unit::in;
  auto generated = generate_profile(o);
  EXPECT_TRUE(std::holds_alternative<Profile>(generated));
  std::vector<Section> cm;
  for (const Section& s : std::get<Profile>(generated).geometry.sections) {
    cm.push_back({2.54 * s.radius, 2.54 * s.length});
  }
  return cm;
}

TEST(Conductor, SurfaceImpedanceAndTheTableOfMetals) {
  // R_s = √(π f μ0/σ): copper at 10 GHz 26.09 mΩ.
  const double mu0 = 4e-7 * kPi;
  EXPECT_NEAR(surface_resistance(kCopper, 10.0), std::sqrt(kPi * 1e10 * mu0 / kCopper), 1e-15);
  EXPECT_NEAR(surface_resistance(kCopper, 10.0), 0.026089, 1e-6);
  const std::complex<double> z = normalised_surface_impedance(kCopper, 10.0);
  EXPECT_DOUBLE_EQ(z.real(), z.imag());
  EXPECT_NEAR(z.real() * 376.730313, 0.026089, 1e-6);
  EXPECT_EQ(metal_conductivity("copper"), 5.80e7);
  EXPECT_EQ(metal_conductivity("aluminum"), metal_conductivity("aluminium"));
  EXPECT_FALSE(metal_conductivity("steel").has_value());
  ASSERT_TRUE(metal_walls("gold").ok());
  EXPECT_EQ(metal_walls("gold")->conductivity, 4.10e7);
  EXPECT_EQ(metal_walls("steel").error(),
            "unknown metal \"steel\" (known: silver, copper, gold, aluminium, brass)");
  EXPECT_EQ(conducting_walls(1e3).error(),
            "conductivity 1000 S/m outside 1e5..1e9 (a good conductor)");
  EXPECT_TRUE(conducting_walls(2.5e7).ok());
}

// Each mode's own wall terms give the textbook attenuation of a uniform guide,
// and the reactance an equal rise of the phase constant.
TEST(Conductor, EachModesLineIsTheTextbooksAttenuation) {
  const std::vector<Mode> modes = modes_by_cutoff(2);  // TE11, TM11
  const double a = 1.2;
  for (const double f : {9.0, 12.0, 16.0}) {
    const double k = wavenumber(f);
    const double rs = surface_resistance(kCopper, f);
    const std::complex<double> zs = normalised_surface_impedance(kCopper, f);
    for (const Mode& m : modes) {
      const ModeWave perfect = mode_wave(m, a, k);
      if (!perfect.propagating) continue;
      const double beta = perfect.beta.real();
      const double kc = m.x / a;
      const double alpha = m.kind == ModeKind::te ? rs / (a * k * 376.730313 * beta) *
                                                        (kc * kc + k * k / (m.x * m.x - 1.0))
                                                  : rs * k / (a * 376.730313 * beta);
      const LossyWave w = lossy_wave(m, a, k, perfect, zs);
      EXPECT_NEAR(-w.gamma.imag(), alpha, 1e-3 * alpha) << f;
      EXPECT_NEAR(w.gamma.real() - beta, alpha, 1e-3 * alpha) << f;
    }
  }
}

// A straight copper guide 30 cm long, radius 2 cm: the solve's wall (the
// distributed series and shunt sheets, not the per-mode formula) attenuates
// TE11 and TM11 as the textbook's closed form, at three frequencies.
TEST(Conductor, StraightGuideAttenuatesAsTheClosedForm) {
  const double a = 2.0;
  const double length = 30.0;
  const Stack stack = stack_of({{a, length}}, 8);
  const FaceFactors faces = face_factors(stack);
  for (const double f : {10.0, 13.0, 17.0}) {
    const double k = wavenumber(f);
    const double rs = surface_resistance(kCopper, f);
    const std::complex<double> zs = normalised_surface_impedance(kCopper, f);
    for (int incident : {0, 1}) {
      const Mode& m = stack.truncation.modes()[static_cast<std::size_t>(incident)];
      const double kc = m.x / a;
      const double beta = std::sqrt(k * k - kc * kc);
      const double alpha =
          incident == 0 ? rs / (a * k * 376.730313 * beta) * (kc * kc + k * k / (m.x * m.x - 1.0))
                        : rs * k / (a * 376.730313 * beta);
      LossyOptions options;
      options.incident = incident;
      const LossyResponse r = lossy_te11_response(stack, faces, k, zs, options);
      const double measured = -std::log(std::abs(r.aperture(incident))) / length;
      EXPECT_NEAR(measured, alpha, 0.01 * alpha) << f << " " << incident;
      // The same loss from the power balance and from the sheets.
      const double balance = 0.5 - r.reflected_power - r.aperture_power;
      EXPECT_NEAR(balance, r.wall_loss, 1e-9 * balance);
      EXPECT_EQ(r.face_loss, 0.0);
    }
  }
}

// A pillbox (radius 1.5 cm, 2 cm long) between two narrow irises (radius
// 0.25 cm) fed by guides that carry TE11: the Q of its TE111 resonance with
// copper walls. The engine's loaded Q is found from the half-power width of
// |S21|² in a local sweep; the irises' coupling, 1/Q_ext, is the same
// resonance's width on perfect walls; 1/Q_c = 1/Q_loaded − 1/Q_ext against
// the closed form (Pozar, Microwave Engineering, 4th ed., eq. 6.46).
TEST(Conductor, PillboxQIsTheClosedForm) {
  const double b = 1.5, d = 2.0, iris = 0.25, feed = 1.1;
  const Stack stack = stack_of({{feed, 1.0}, {iris, 0.1}, {b, d}, {iris, 0.1}, {feed, 1.0}}, 30);
  const FaceFactors faces = face_factors(stack);
  const double p = 1.8411837813406593;  // x′11
  const double beta = kPi / d;
  const double k0 = std::hypot(p / b, beta);
  const double f_closed = k0 * kC / (2.0 * kPi);

  // |S21|² of TE11 at f, with metal of conductivity sigma (0: perfect).
  const auto transmission = [&](double f, double sigma) {
    const std::complex<double> zs =
        sigma > 0.0 ? normalised_surface_impedance(sigma, f) : std::complex<double>();
    const LossyResponse r = lossy_te11_response(stack, faces, wavenumber(f), zs);
    return std::norm(r.aperture(0));
  };
  // The peak by golden section in [lo, hi], then the half-power points.
  const auto loaded_q = [&](double sigma, double lo, double hi) {
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = transmission(x1, sigma), f2 = transmission(x2, sigma);
    for (int i = 0; i < 80 && hi - lo > 1e-12 * hi; ++i) {
      if (f1 > f2) {
        hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = transmission(x1, sigma);
      } else {
        lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = transmission(x2, sigma);
      }
    }
    const double f0 = 0.5 * (lo + hi);
    const double half = 0.5 * transmission(f0, sigma);
    const auto edge = [&](double inside, double outside) {
      for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (inside + outside);
        (transmission(mid, sigma) > half ? inside : outside) = mid;
      }
      return 0.5 * (inside + outside);
    };
    // The width is far under 0.1 % of f0 for these Q.
    const double width = edge(f0, f0 * 1.002) - edge(f0, f0 * 0.998);
    return std::pair{f0, f0 / width};
  };
  const auto [f_perfect, q_ext] = loaded_q(0.0, 0.99 * f_closed, 1.01 * f_closed);
  const auto [f_copper, q_loaded] = loaded_q(kCopper, 0.99 * f_closed, 1.01 * f_closed);
  EXPECT_NEAR(f_perfect, f_closed, 5e-3 * f_closed);  // the irises pull it down a little
  const double q_engine = 1.0 / (1.0 / q_loaded - 1.0 / q_ext);

  const double rs = surface_resistance(kCopper, f_closed);
  const double ka = k0 * b;
  const double q_closed = ka * ka * ka * 376.730313 * b * d / (4.0 * p * p * rs) *
                          (1.0 - 1.0 / (p * p)) /
                          (0.5 * b * d * (1.0 + std::pow(beta * b / (p * p), 2.0)) +
                           std::pow(beta * b * b / p, 2.0) * (1.0 - 1.0 / (p * p)));
  EXPECT_NEAR(q_closed, 12804.3, 0.5);  // the cavity's fields integrated directly
  EXPECT_GT(q_ext, 3.0 * q_loaded);     // a weakly coupled cavity
  EXPECT_NEAR(q_engine, q_closed, 0.05 * q_closed) << q_loaded << " " << q_ext;
  // The reactance of the metal lowers the resonance by about f0/(2 Q_c).
  EXPECT_NEAR(f_copper - f_perfect, -f_closed / (2.0 * q_closed),
              0.2 * f_closed / (2.0 * q_closed));
}

// On perfect walls (z_s = 0) the lossy solve is the fast path's.
TEST(Conductor, NoLossIsThePerfectWallsResponse) {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const Stack stack = stack_of(built.sections, 30);
  const double k = wavenumber(10.3);
  const Response perfect = te11_response(stack, section_waves(stack, k));
  const LossyResponse none = lossy_te11_response(stack, face_factors(stack), k, 0.0);
  EXPECT_LT(std::abs(none.reflected(0) - perfect.reflected(0)), 1e-12);
  EXPECT_LT((none.aperture - perfect.aperture).norm(), 1e-12);
  EXPECT_EQ(none.wall_loss + none.face_loss, 0.0);
  EXPECT_LT(std::fabs(0.5 - none.reflected_power - none.aperture_power), 1e-13);
}

// The README horn, copper, 10 GHz: the power balance against separate integrals
// of the solved fields (each piece of each wall in closed form in z, each face
// by its own radial quadrature of |H_t|²), and the insertion loss against an
// independent first-order integration of the fields (0.001204 dB at N = 40,
// 0.001261 dB at N = 70), with the faces 72-76 % of the loss.
TEST(Conductor, ReadmeHornPowerBalanceAndInsertionLoss) {
  const std::vector<Section> horn = readme_horn_cm();
  for (const auto& [modes, reference_db] : {std::pair{40, 0.001204}, std::pair{70, 0.001261}}) {
    const Stack stack = stack_of(horn, modes);
    const double k = wavenumber(10.0);
    const std::complex<double> zs = normalised_surface_impedance(kCopper, 10.0);
    LossyOptions keep;
    keep.keep_pieces = true;
    const LossyResponse r = lossy_te11_response(stack, face_factors(stack), k, zs, keep);
    const double balance = 0.5 - r.reflected_power - r.aperture_power;
    double walls = 0.0, faces = 0.0;
    for (std::size_t m = 0; m < stack.sections.size(); ++m) {
      for (const LossyResponse::Piece& piece : r.pieces[m]) {
        walls += piece_wall_loss(stack.truncation.modes(), stack.sections[m].radius, k, piece, zs);
      }
    }
    const std::vector<SectionWaves> waves = section_waves(stack, k);
    for (std::size_t j = 0; j < stack.junctions.size(); ++j) {
      const Junction& jn = stack.junctions[j];
      const std::size_t wide = static_cast<std::size_t>(jn.widening ? jn.left + 1 : jn.left);
      const std::size_t narrow = static_cast<std::size_t>(jn.widening ? jn.left : jn.left + 1);
      faces += annulus_face_loss(stack.truncation.modes(), stack.sections[narrow].radius,
                                 stack.sections[wide].radius, r.face_currents[j],
                                 waves[wide].sqrt_y, zs);
    }
    EXPECT_NEAR(walls + faces, balance, 1e-6 * balance) << modes;
    EXPECT_NEAR(r.wall_loss + r.face_loss, balance, 1e-9 * balance) << modes;
    const double il = 10.0 * std::log10((r.aperture_power + balance) / r.aperture_power);
    EXPECT_NEAR(il, reference_db, 0.005 * reference_db) << modes;
    const double face_share = faces / (walls + faces);
    EXPECT_GT(face_share, 0.72);
    EXPECT_LT(face_share, 0.76);
  }
}

// Aluminium: the loss is small and smooth away from resonances (RL and XP
// move by under 0.01 dB), and the horn scaled by 1/10 to W band in copper loses
// √10 times what it does at X band at the same mode count (R_s ∝ √f, the fields
// the same in the scaled geometry).
TEST(Conductor, ReadmeHornInAluminiumAndScaledToWBand) {
  const std::vector<Section> horn = readme_horn_cm();
  const Checked<Horn> perfect = prepare(horn, Unit::cm, 40);
  const Checked<Horn> metal = prepare(horn, Unit::cm, 40, *metal_walls("aluminium"));
  ASSERT_TRUE(perfect.ok() && metal.ok());
  EXPECT_TRUE(assumptions(*metal).starts_with(
      "aluminium walls (3.5e+07 S/m, surface impedance on the walls and the faces of the steps), "
      "matched aperture"));
  EXPECT_EQ(assumptions(*perfect), kAssumptions);
  // Away from resonances the reflection moves by a few 1e-5 (0.01 dB at RL 30 dB,
  // more in decibels where RL is 40 dB), the cross-polar by under 0.01 dB where
  // it is above −33 dB.
  for (const double f : {9.6, 10.4, 10.8, 11.6, 12.0}) {
    const Checked<FrequencyResult> a = analyse(*perfect, f);
    const Checked<FrequencyResult> b = analyse(*metal, f);
    ASSERT_TRUE(a.ok() && b.ok() && b->loss.has_value());
    EXPECT_FALSE(a->loss.has_value());
    EXPECT_LT(std::abs(b->s11 - a->s11), 5e-5) << f;
    if (a->cross_polar_db > -33.0) {
      EXPECT_NEAR(b->cross_polar_db, a->cross_polar_db, 0.01) << f;
    }
    EXPECT_GT(b->loss->insertion_loss_db, 0.0012) << f;
    EXPECT_LT(b->loss->insertion_loss_db, 0.0025) << f;
    EXPECT_LT(b->loss->balance_error, 1e-9);
    EXPECT_NEAR(b->loss->wall_fraction + b->loss->face_fraction, 1.0, 1e-12);
  }
  std::vector<Section> small;
  for (const Section& s : horn) small.push_back({0.1 * s.radius, 0.1 * s.length});
  const Checked<Horn> w_band = prepare(small, Unit::cm, 40, *metal_walls("copper"));
  const Checked<Horn> x_band = prepare(horn, Unit::cm, 40, *metal_walls("copper"));
  const Checked<FrequencyResult> w = analyse(*w_band, 100.0);
  const Checked<FrequencyResult> x = analyse(*x_band, 10.0);
  ASSERT_TRUE(w.ok() && x.ok());
  EXPECT_NEAR(w->loss->insertion_loss_db / x->loss->insertion_loss_db / std::sqrt(10.0), 1.0, 1e-3);
}

// The two ways through a section agree: the line route (its sheets a rank-p
// update of the perfect wall's line transform) against the reflection route
// (Γ explicit, each sheet a rank-one update of it), on the README horn in
// copper, at a slot resonance, mid-band and at the band's top: to rounding
// (they agree to 2e-14 here).
TEST(Conductor, LineAndReflectionRoutesAgree) {
  const std::vector<Section> horn = readme_horn_cm();
  const Stack stack = stack_of(horn, 40);
  const FaceFactors faces = face_factors(stack);
  LossyOptions explicit_gamma;
  explicit_gamma.reflection_route = true;
  for (const double ghz : {9.1794, 10.0, 12.2}) {
    const double k = wavenumber(ghz);
    const std::complex<double> zs = normalised_surface_impedance(kCopper, ghz);
    const LossyResponse line = lossy_te11_response(stack, faces, k, zs);
    const LossyResponse gamma = lossy_te11_response(stack, faces, k, zs, explicit_gamma);
    EXPECT_LT((line.reflected - gamma.reflected).norm(), 1e-12 * gamma.reflected.norm()) << ghz;
    EXPECT_LT((line.aperture - gamma.aperture).norm(), 1e-12 * gamma.aperture.norm()) << ghz;
    const double loss = gamma.wall_loss + gamma.face_loss;
    EXPECT_NEAR(line.wall_loss, gamma.wall_loss, 1e-12 * loss) << ghz;
    EXPECT_NEAR(line.face_loss, gamma.face_loss, 1e-12 * loss) << ghz;
  }
}

// Threads change nothing with metal walls either, and the resonance search
// runs on the lossy solve.
TEST(Conductor, SweepIsTheSameOnAnyThreads) {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const Checked<Horn> horn = prepare(built.sections, Unit::cm, 20, *metal_walls("brass"));
  ASSERT_TRUE(horn.ok());
  const std::vector<double> f = {12.0, 9.5, 10.1, 11.3};
  const Checked<SweepResult> one = sweep(*horn, f, 1);
  const Checked<SweepResult> two = sweep(*horn, f, 2);
  ASSERT_TRUE(one.ok() && two.ok());
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(one->rows[i]->s11, two->rows[i]->s11);
    EXPECT_EQ(one->rows[i]->loss->insertion_loss_db, two->rows[i]->loss->insertion_loss_db);
    EXPECT_EQ(one->rows[i]->cross_polar_db, two->rows[i]->cross_polar_db);
  }
}

}  // namespace
}  // namespace welkap::modematch
