#include "horn/feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "horn/pattern.h"

namespace welkap {
namespace {

constexpr double kPi = std::numbers::pi;

double degrees(double radians) {
  return radians * (180.0 / kPi);
}
double radians(double degrees) {
  return degrees * (kPi / 180.0);
}

TEST(GaussianBeam, WaistAgainstHandValues) {
  struct Case {
    double a, r, lambda;
    double waist_radius, waist_offset;  // w = 0.6435 a, c = πw²/(λR): w/√(1+c²), R/(1+1/c²)
  };
  constexpr Case kCases[] = {
      {3.0, 20.0, 2.5, 1.879654510214, 1.039645807488},
      {1.2, 8.0, 0.8, 0.741104902700, 0.631318842523},
      {10.0, 50.0, 1.0, 2.308623810728, 43.564545219740},
      {5.0, 1e12, 1.0, 3.2175, 0.0},  // a flat front: the waist is the aperture
  };
  for (const auto& c : kCases) {
    const FeedFigures f = feed_figures(c.a, c.r, c.lambda);
    EXPECT_NEAR(f.waist_radius, c.waist_radius, 1e-11 * c.a) << "a = " << c.a << " R = " << c.r;
    EXPECT_NEAR(f.waist_offset, c.waist_offset, 1e-11 * c.r + 1e-9)
        << "a = " << c.a << " R = " << c.r;
    EXPECT_DOUBLE_EQ(f.s, c.a * c.a / (2.0 * c.lambda * c.r));
  }
}

// A Gaussian beam leaving a waist w0 has, a distance z on, the radius
// w0 √(1 + (z/zR)²) and the front curvature z (1 + (zR/z)²), zR = πw0²/λ: traced
// from the waist to the aperture, it must give back w = 0.6435 a and R.
TEST(GaussianBeam, WaistPropagatesBackToTheAperture) {
  struct Case {
    double a, r, lambda;
  };
  constexpr Case kCases[] = {{3.0, 20.0, 2.5}, {2.0, 200.0, 1.0}, {8.0, 12.0, 0.3}};
  for (const auto& c : kCases) {
    const FeedFigures f = feed_figures(c.a, c.r, c.lambda);
    const double rayleigh = kPi * f.waist_radius * f.waist_radius / c.lambda;
    const double z = f.waist_offset;
    EXPECT_NEAR(f.waist_radius * std::sqrt(1.0 + (z / rayleigh) * (z / rayleigh)),
                kGaussianBeamRatio * c.a, 1e-12 * c.a);
    EXPECT_NEAR(z * (1.0 + (rayleigh / z) * (rayleigh / z)), c.r, 1e-11 * c.r);
  }
}

// The overlap of aperture field and Gaussian written out as in the definition,
// both with the front's phase e^(−jπρ²/(λR)), by composite Simpson in long double
// with the standard library's Bessel function: the aperture over ρ ≤ a, the
// Gaussian to 8 w where its power has fallen to e^(−128).
double coupling_by_simpson(double beam_ratio, double a, double r, double lambda) {
  using cld = std::complex<long double>;
  const long double w = beam_ratio * a;
  const long double x0 = 2.404825557695772768621631879326455L;
  const auto front = [&](long double rho) {
    return std::polar(1.0L, -std::numbers::pi_v<long double> * rho * rho / (lambda * r));
  };
  const auto aperture = [&](long double rho) {
    return std::cyl_bessel_j(0.0L, x0 * rho / a) * front(rho);
  };
  const auto gaussian = [&](long double rho) {
    return std::exp(-rho * rho / (w * w)) * front(rho);
  };
  const auto simpson = [](auto f, long double lo, long double hi, int n) {
    const long double h = (hi - lo) / n;
    auto sum = f(lo) + f(hi);
    for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0L : 2.0L) * f(lo + i * h);
    return sum * (h / 3.0L);
  };
  const cld overlap = simpson(
      [&](long double p) { return aperture(p) * std::conj(gaussian(p)) * p; }, 0.0L, a, 4000);
  const long double aperture_power =
      simpson([&](long double p) { return std::norm(aperture(p)) * p; }, 0.0L, a, 4000);
  const long double gaussian_power =
      simpson([&](long double p) { return std::norm(gaussian(p)) * p; }, 0.0L, 8.0L * w, 20000);
  return static_cast<double>(std::norm(overlap) / (aperture_power * gaussian_power));
}

TEST(GaussianBeam, CouplingAgainstIndependentQuadrature) {
  const double reference = coupling_by_simpson(kGaussianBeamRatio, 1.0, 1e12, 1.0);
  EXPECT_NEAR(reference, 0.98, 0.002);  // the fit's well-known 98 %
  struct Case {
    double beam_ratio;
  };
  constexpr Case kCases[] = {{0.4}, {0.55}, {kGaussianBeamRatio}, {0.75}, {1.0}};
  for (const auto& c : kCases) {
    EXPECT_NEAR(fundamental_gaussian_coupling(c.beam_ratio),
                coupling_by_simpson(c.beam_ratio, 1.0, 1e12, 1.0), 1e-10)
        << "w/a = " << c.beam_ratio;
  }
  // The common curvature cancels: any horn, flat or flared, couples the same.
  struct Horn {
    double a, r, lambda;
  };
  constexpr Horn kHorns[] = {{3.0, 1e9, 2.5}, {3.0, 20.0, 2.5}, {6.0, 15.0, 1.0}};
  for (const auto& h : kHorns) {
    EXPECT_NEAR(feed_figures(h.a, h.r, h.lambda).gaussian_coupling,
                coupling_by_simpson(kGaussianBeamRatio, h.a, h.r, h.lambda), 1e-10)
        << "a = " << h.a << " R = " << h.r;
  }
}

TEST(GaussianBeam, CouplingPeaksNearTheFittedBeamRatio) {
  const double best = fundamental_gaussian_coupling(kGaussianBeamRatio);
  EXPECT_GT(best, fundamental_gaussian_coupling(kGaussianBeamRatio - 0.005));
  EXPECT_GT(best, fundamental_gaussian_coupling(kGaussianBeamRatio + 0.005));
}

// A far field that is exactly a spherical wave from d behind the aperture, with
// a tapered amplitude and an arbitrary constant phase; the phase wraps many times
// for the larger d.
TEST(PhaseCentreFit, RecoversTheCentreOfASphericalWave) {
  struct Case {
    double d, k, theta_max_deg, phi0;
  };
  constexpr Case kCases[] = {
      {0.0, 2.0 * kPi, 20.0, 0.3},  {0.37, 2.0 * kPi, 20.0, -2.0}, {-1.5, 2.0 * kPi, 35.0, 3.0},
      {40.0, 2.0 * kPi, 30.0, 1.0}, {250.0, 2.0 * kPi, 12.0, 0.0}, {3.0, 20.0, 60.0, -3.1},
  };
  for (const auto& c : kCases) {
    const double theta_max = radians(c.theta_max_deg);
    std::vector<std::complex<double>> field(kPhaseCentreIntervals + 1);
    for (int i = 0; i <= kPhaseCentreIntervals; ++i) {
      const double theta = theta_max * i / kPhaseCentreIntervals;
      field[i] = std::polar(std::cos(theta), c.phi0 + c.k * c.d * (1.0 - std::cos(theta)));
    }
    EXPECT_NEAR(phase_centre_fit(field, theta_max, c.k), c.d, 1e-9 * (1.0 + std::fabs(c.d)))
        << "d = " << c.d << " up to " << c.theta_max_deg << "°";
  }
}

// The plain least-squares fit over uniform grids far finer than the library's, of
// N and 2N intervals: its dependence on the grid falls as 1/N (the end samples
// weigh as much as the others), so 2 d(2N) − d(N) is the limit to about 1e-9.
double phase_centre_on_fine_grids(const Pattern& pattern, double level_db, double k) {
  constexpr int kIntervals = 20000;
  const double theta_max = radians(0.5 * *pattern.beamwidth_deg(level_db));
  struct Sums {
    double n = 0.0, x = 0.0, p = 0.0, xx = 0.0, xp = 0.0;
    void add(double x_i, double p_i) {
      n += 1.0;
      x += x_i;
      p += p_i;
      xx += x_i * x_i;
      xp += x_i * p_i;
    }
    double slope() const { return (xp - x * p / n) / (xx - x * x / n); }
  } fine, coarse;
  double previous = 0.0;
  for (int i = 0; i <= kIntervals; ++i) {
    const double theta = theta_max * i / kIntervals;
    double phase = std::arg(pattern.field(theta));
    while (phase - previous > kPi) phase -= 2.0 * kPi;
    while (phase - previous < -kPi) phase += 2.0 * kPi;
    previous = phase;
    const double x = k * (1.0 - std::cos(theta));
    fine.add(x, phase);
    if (i % 2 == 0) coarse.add(x, phase);
  }
  return 2.0 * fine.slope() - coarse.slope();
}

TEST(PhaseCentre, NoLongerDependsOnTheGrid) {
  struct Case {
    double a, s;
  };
  constexpr Case kCases[] = {{3.0, 0.01}, {3.0, 0.5}, {6.0, 0.25}};
  const double lambda = 1.0;
  for (const auto& c : kCases) {
    const double r = c.a * c.a / (2.0 * lambda * c.s);
    const Pattern pattern(c.a, r, lambda);
    const FeedFigures f = feed_figures(c.a, r, lambda);
    const double k = 2.0 * kPi / lambda;
    EXPECT_NEAR(*f.phase_centre_3db, phase_centre_on_fine_grids(pattern, 3.0, k),
                1e-7 * *f.phase_centre_3db)
        << "a = " << c.a << " S = " << c.s;
    EXPECT_NEAR(*f.phase_centre_10db, phase_centre_on_fine_grids(pattern, 10.0, k),
                1e-7 * *f.phase_centre_10db)
        << "a = " << c.a << " S = " << c.s;
  }
}

// A flat front radiates from the aperture; the flare moves the phase centre into
// the horn, towards the apex R behind the aperture, the further the larger S.
TEST(PhaseCentre, AtTheApertureForAFlatFrontAndInsideTheHornAsSGrows) {
  const double a = 3.0, lambda = 1.0;
  const auto horn = [&](double s) { return feed_figures(a, a * a / (2.0 * lambda * s), lambda); };
  for (double s : {1e-4, 1e-3}) {
    const FeedFigures f = horn(s);
    EXPECT_LT(std::fabs(*f.phase_centre_3db), 20.0 * s * lambda) << "S = " << s;
    EXPECT_LT(std::fabs(*f.phase_centre_10db), 20.0 * s * lambda) << "S = " << s;
  }
  double last_3db = 0.0, last_10db = 0.0;
  for (double s : {0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5}) {
    const double r = a * a / (2.0 * lambda * s);
    const FeedFigures f = horn(s);
    EXPECT_GT(*f.phase_centre_3db, last_3db) << "S = " << s;
    EXPECT_GT(*f.phase_centre_10db, last_10db) << "S = " << s;
    EXPECT_LT(*f.phase_centre_3db, r) << "S = " << s;
    EXPECT_LT(*f.phase_centre_10db, r) << "S = " << s;
    last_3db = *f.phase_centre_3db;
    last_10db = *f.phase_centre_10db;
  }
}

TEST(PhaseCentre, NothingWhenTheBeamNeverFallsThatLow) {
  // An aperture a tenth of a wavelength across: barely below −3 dB at 90°.
  const FeedFigures f = feed_figures(0.05, 1e6, 1.0);
  EXPECT_FALSE(f.phase_centre_10db.has_value());
}

// The power pattern cos²θ, zero beyond 90°, in closed form: ∫₀^θ0 cos²θ sinθ dθ =
// (1 − cos³θ0)/3, D0 = 6, and ∫₀^θ0 cosθ tan(θ/2) dθ = 1 − cosθ0 + ln((1 + cosθ0)/2)
// (θ0 ≤ 90°; at larger θ0 the pattern stops at 90°).
TEST(ReflectorFigures, CosineSquaredFeedInClosedForm) {
  const auto cos_squared = [](double theta) {
    return theta < 0.5 * kPi ? std::cos(theta) * std::cos(theta) : 0.0;
  };
  struct Case {
    double f_over_d;
  };
  constexpr Case kCases[] = {{0.2}, {0.3}, {0.4}, {0.5}, {0.75}, {1.2}};
  for (const auto& c : kCases) {
    const double theta0 = 2.0 * std::atan(0.25 / c.f_over_d);
    const double edge = std::cos(std::fmin(theta0, 0.5 * kPi));
    const double spillover = 1.0 - edge * edge * edge;
    const double rim = 1.0 - edge + std::log((1.0 + edge) / 2.0);
    const double illumination = 6.0 * rim * rim / std::pow(std::tan(0.5 * theta0), 2);
    const ReflectorFigures r = reflector_figures(cos_squared, c.f_over_d);
    EXPECT_NEAR(r.subtended_half_angle_deg, degrees(theta0), 1e-12) << "f/D = " << c.f_over_d;
    EXPECT_NEAR(r.spillover_efficiency, spillover, 1e-8 * spillover) << "f/D = " << c.f_over_d;
    EXPECT_NEAR(r.illumination_efficiency, illumination, 1e-8 * illumination)
        << "f/D = " << c.f_over_d;
    EXPECT_NEAR(r.taper_efficiency, illumination / spillover, 2e-8 * illumination / spillover)
        << "f/D = " << c.f_over_d;
    if (theta0 < 0.5 * kPi) {
      EXPECT_NEAR(r.edge_taper_db, 20.0 * std::log10(edge * (1.0 + edge) / 2.0), 1e-12)
          << "f/D = " << c.f_over_d;
    }
  }
  const ReflectorFigures textbook = reflector_figures(cos_squared, 0.5);
  EXPECT_NEAR(textbook.spillover_efficiency, 0.784, 5e-4);
  EXPECT_NEAR(textbook.illumination_efficiency, 0.751, 5e-4);
}

// A horn's reflector figures with integrals done here by a 4000-interval
// composite Simpson rule in θ over the pattern's own field.
TEST(ReflectorFigures, HornAgainstCompositeSimpson) {
  const double a = 0.8, lambda = 1.0, s = 0.3, f_over_d = 0.4;  // θ0 in the main lobe
  const double r = a * a / (2.0 * lambda * s);
  const Pattern pattern(a, r, lambda);
  const auto simpson = [](auto f, double lo, double hi) {
    constexpr int n = 4000;
    const double h = (hi - lo) / n;
    double sum = f(lo) + f(hi);
    for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * f(lo + i * h);
    return sum * h / 3.0;
  };
  const double theta0 = 2.0 * std::atan(0.25 / f_over_d);
  const auto radiated = [&](double t) { return std::norm(pattern.field(t)) * std::sin(t); };
  const double inside = simpson(radiated, 0.0, theta0);
  const double total = inside + simpson(radiated, theta0, kPi);
  const double rim =
      simpson([&](double t) { return std::abs(pattern.field(t)) * std::tan(t / 2); }, 0.0, theta0);
  const double illumination = 2.0 / total * rim * rim / std::pow(std::tan(theta0 / 2), 2);

  const ReflectorFigures got = *feed_figures(a, r, lambda, f_over_d).reflector;
  EXPECT_NEAR(got.spillover_efficiency, inside / total, 1e-9);
  EXPECT_NEAR(got.illumination_efficiency, illumination, 1e-9);
  EXPECT_NEAR(got.edge_taper_db,
              pattern.power_db(theta0) + 20.0 * std::log10((1.0 + std::cos(theta0)) / 2.0), 1e-12);
}

TEST(SizeForEdgeTaper, GivesBackTheTaperItWasSizedFor) {
  struct Case {
    double taper_db, f_over_d, lambda, s;
  };
  constexpr Case kCases[] = {
      {-11.0, 0.4, 2.49827048, 0.5}, {-10.0, 0.3, 1.0, 0.1}, {-12.0, 0.6, 3.0, 0.25},
      {-15.0, 1.0, 1.0, 0.05},       {-8.0, 0.35, 0.5, 0.8}, {-20.0, 0.5, 1.0, 0.02},
  };
  for (const auto& c : kCases) {
    const std::optional<SizedFeed> sized =
        size_for_edge_taper(c.taper_db, c.f_over_d, c.lambda, c.s);
    ASSERT_TRUE(sized.has_value()) << "taper " << c.taper_db << " dB, S = " << c.s;
    const FeedFigures f =
        feed_figures(sized->aperture_radius, sized->slant_radius, c.lambda, c.f_over_d);
    EXPECT_NEAR(f.s, c.s, 1e-12 * c.s);
    EXPECT_NEAR(f.reflector->edge_taper_db, c.taper_db, 1e-6) << "S = " << c.s;
    EXPECT_NEAR(sized->figures.reflector->edge_taper_db, c.taper_db, 1e-6) << "S = " << c.s;

    // The first crossing: the pattern of that horn falls to its level at the rim
    // for the first time at θ0.
    const Pattern pattern(sized->aperture_radius, sized->slant_radius, c.lambda);
    const double theta0 = 2.0 * std::atan(0.25 / c.f_over_d);
    const double level = -pattern.power_db(theta0);
    EXPECT_NEAR(0.5 * *pattern.beamwidth_deg(level), degrees(theta0), 1e-7) << "S = " << c.s;
  }
}

TEST(SizeForEdgeTaper, NothingBeyondReach) {
  struct Case {
    double taper_db, f_over_d, s;
  };
  constexpr Case kCases[] = {
      {-60.0, 0.4, 0.1},  // below the first minimum, which the flare fills to −27 dB
      {-50.0, 0.4, 0.5},
      {-6.0, 0.25, 0.3},  // the spreading to the rim alone is −12 dB
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(size_for_edge_taper(c.taper_db, c.f_over_d, 1.0, c.s).has_value())
        << "taper " << c.taper_db << " dB, S = " << c.s;
  }
}

// The sized horn's lengths go as 1/f and its a/λ not at all: at 1e300 GHz they are
// some 1e-300 cm, positive and finite (no square underflows), and the limits of a
// horn given name the input to change, with the bound.
TEST(SizeForEdgeTaper, LimitsOfAHornGivenBeforeTheFigures) {
  const auto sized = [](double f_over_d, double frequency_ghz, double s) {
    return *size_horn_for_edge_taper(-11.0, f_over_d, wavelength_in(Unit::cm, frequency_ghz), s);
  };
  const FeedSize at_12 = sized(0.4, 12.0, 0.2);
  const FeedSize far_up = sized(0.4, 1e300, 0.2);
  EXPECT_GT(far_up.aperture_radius, 0.0);
  EXPECT_GT(far_up.slant_radius, 0.0);
  EXPECT_NEAR(far_up.aperture_radius * 1e300, at_12.aperture_radius * 12.0, 1e-12);
  EXPECT_NEAR(far_up.slant_radius * 1e300, at_12.slant_radius * 12.0, 1e-12);
  EXPECT_EQ(sized_horn_fault(at_12, 12.0, Unit::cm).has_value(), false);
  const std::optional<SizedFeed> whole =
      size_for_edge_taper(-11.0, 0.4, wavelength_in(Unit::cm, 12.0), 0.2);
  EXPECT_EQ(whole->aperture_radius, at_12.aperture_radius);
  EXPECT_EQ(whole->slant_radius, at_12.slant_radius);

  const struct {
    double f_over_d, frequency_ghz, s;
    Unit unit;
    SizingInput input;
    const char* reason;
  } kCases[] = {
      {0.4, 1e300, 0.2, Unit::cm, SizingInput::frequency,
       "must be at most 1.464e+05 GHz at that edge taper, f/D and S: above it the horn sized is "
       "smaller than 1 µm (0.0001 cm)"},
      {0.4, 1e-6, 0.2, Unit::in, SizingInput::frequency,
       "must be at least 0.001464 GHz at that edge taper, f/D and S: below it the horn sized is "
       "longer than 100 m (3937.01 in)"},
      {1000.0, 12.0, 0.2, Unit::mm, SizingInput::f_over_d,
       "must size a horn of at most 159.2 wavelengths in radius, the largest the pattern is "
       "computed for (it sizes one of 1234)"},
      {0.4, 12.0, 1e-300, Unit::cm, SizingInput::s,
       "must size a slant radius of at most 100 m (10000 cm) at that edge taper, f/D and "
       "frequency (it sizes 2.868e+299 cm; a larger S shortens it)"},
  };
  for (const auto& c : kCases) {
    const FeedSize horn =
        *size_horn_for_edge_taper(-11.0, c.f_over_d, wavelength_in(c.unit, c.frequency_ghz), c.s);
    const std::optional<SizingFault> fault = sized_horn_fault(horn, c.frequency_ghz, c.unit);
    ASSERT_TRUE(fault.has_value()) << c.reason;
    EXPECT_EQ(fault->input, c.input) << c.reason;
    EXPECT_EQ(fault->reason, c.reason);
  }
}

}  // namespace
}  // namespace welkap
