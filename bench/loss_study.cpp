// The conductor-loss study of the README's horn (made by the profile rules as
// `welkap profile --aperture 2.927 --slant 7.259 --band 8.2:12.2 --units in`):
//   convergence  insertion loss, copper, 10 GHz, against N, with the split;
//   band         aluminium across 8.2-12.2 GHz: insertion loss, RL and XP with
//                and without loss;
//   resonance    the slot resonance near 9.1794 GHz on perfect, copper and
//                aluminium walls: a pole B + R/(f − p) fitted by least squares
//                to a fine local sweep of S11, its f0, loaded Q = f0/(2|Im p|),
//                and the deepest RL dip sampled;
//   wband        the horn scaled by 1/10, copper, 82-122 GHz, against X band;
//   pillbox      the tests' pillbox: its TE111 Q against the closed form.
// Prints Markdown; validation/loss/study.md holds the output.
// Usage: welkap_loss_study [convergence|band|resonance|wband|pillbox|all] [threads]
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "modematch/eigen.h"

#include "modematch/modematch.h"
#include "numeric/parallel.h"
#include "profile/profile.h"

using namespace welkap;
using namespace welkap::modematch;

namespace {

std::vector<Section> readme_horn() {
  ProfileOptions o;
  o.band_min_ghz = 8.2;
  o.band_max_ghz = 12.2;
  o.aperture_radius = 2.927;
  o.slant_length = 7.259;
  o.unit = Unit::in;
  return std::get<Profile>(generate_profile(o)).geometry.sections;
}

Horn horn_of(const std::vector<Section>& s, int modes, const Walls& walls, Unit unit = Unit::in) {
  return *prepare(s, unit, modes, walls);
}

void convergence() {
  const std::vector<Section> s = readme_horn();
  std::printf("## Convergence: copper, 10 GHz\n\n");
  std::printf("| N | insertion loss dB | absorbed | faces | walls | RL dB | balance error |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const int n : {40, 70, 140, 200, 280}) {
    const FrequencyResult r = *analyse(horn_of(s, n, *metal_walls("copper")), 10.0);
    std::printf("| %d | %.6f | %.4e | %.3f | %.3f | %.3f | %.1e |\n", n, r.loss->insertion_loss_db,
                r.loss->absorbed, r.loss->face_fraction, r.loss->wall_fraction, r.return_loss_db,
                r.loss->balance_error);
  }
  std::printf("\n");
}

void band(int threads) {
  const std::vector<Section> s = readme_horn();
  const Horn perfect = horn_of(s, kDefaultModes, {});
  const Horn metal = horn_of(s, kDefaultModes, *metal_walls("aluminium"));
  std::vector<double> f;
  for (int i = 0; i <= 40; ++i) f.push_back(8.2 + 0.1 * i);
  std::vector<Checked<FrequencyResult>> a(f.size(), Checked<FrequencyResult>::failure("")),
      b(f.size(), Checked<FrequencyResult>::failure(""));
  parallel_for(f.size(), threads, [&](std::size_t i) {
    a[i] = analyse(perfect, f[i]);
    b[i] = analyse(metal, f[i]);
  });
  std::printf("## Aluminium across the band, N = %d\n\n", kDefaultModes);
  std::printf(
      "| GHz | IL dB | faces | RL perfect | RL metal | ΔRL | XP perfect | XP metal | ΔXP |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < f.size(); ++i) {
    std::printf("| %.1f | %.5f | %.3f | %.3f | %.3f | %+.4f | %.2f | %.2f | %+.4f |\n", f[i],
                b[i]->loss->insertion_loss_db, b[i]->loss->face_fraction, a[i]->return_loss_db,
                b[i]->return_loss_db, b[i]->return_loss_db - a[i]->return_loss_db,
                a[i]->cross_polar_db, b[i]->cross_polar_db,
                b[i]->cross_polar_db - a[i]->cross_polar_db);
  }
  std::printf("\n");
}

struct Pole {
  double f0, q, dip_db, dip_ghz, fit_rms;
};

// S11 on a grid around centre (half width span), then the pole fitted by linear
// least squares: S f = S p + B f + C (C = R − B p), unknowns p, B, C.
Pole fit_pole(const Horn& horn, double centre, double span, int points, int threads) {
  std::vector<double> f(static_cast<std::size_t>(points));
  std::vector<std::complex<double>> s(f.size());
  std::vector<double> rl(f.size());
  for (int i = 0; i < points; ++i)
    f[static_cast<std::size_t>(i)] = centre - span + 2.0 * span * i / (points - 1);
  parallel_for(f.size(), threads, [&](std::size_t i) {
    const FrequencyResult r = *analyse(horn, f[i]);
    s[i] = r.s11;
    rl[i] = r.return_loss_db;
  });
  Eigen::MatrixXcd a(points, 3);
  Eigen::VectorXcd y(points);
  for (int i = 0; i < points; ++i) {
    const double x = f[static_cast<std::size_t>(i)] - centre;
    a(i, 0) = s[static_cast<std::size_t>(i)];
    a(i, 1) = x;
    a(i, 2) = 1.0;
    y(i) = s[static_cast<std::size_t>(i)] * x;
  }
  const Eigen::VectorXcd c = a.colPivHouseholderQr().solve(y);
  const std::complex<double> p = c(0) + centre;
  const double rms = (a * c - y).norm() / std::sqrt(points);
  const auto worst = std::min_element(rl.begin(), rl.end());
  return {p.real(), p.real() / (2.0 * std::fabs(p.imag())), *worst,
          f[static_cast<std::size_t>(worst - rl.begin())], rms};
}

void resonance(int threads) {
  const std::vector<Section> s = readme_horn();
  std::printf("## The resonance near 9.1794 GHz, N = %d\n\n", kDefaultModes);
  std::printf("| walls | f0 GHz | loaded Q | shift MHz | deepest RL dB (at GHz) | fit rms |\n");
  std::printf("|---|---|---|---|---|---|\n");
  const Pole perfect = fit_pole(horn_of(s, kDefaultModes, {}), 9.17943, 0.0002, 81, threads);
  std::printf("| perfect | %.6f | %.0f | | %.2f (%.6f) | %.1e |\n", perfect.f0, perfect.q,
              perfect.dip_db, perfect.dip_ghz, perfect.fit_rms);
  for (const char* metal : {"copper", "aluminium"}) {
    const Horn h = horn_of(s, kDefaultModes, *metal_walls(metal));
    Pole p = fit_pole(h, perfect.f0 - 0.0014, 0.006, 61, threads);
    p = fit_pole(h, p.f0, 1.5 * p.f0 / p.q, 61, threads);  // again, over ±3/4 of its width
    std::printf("| %s | %.6f | %.0f | %+.3f | %.2f (%.6f) | %.1e |\n", metal, p.f0, p.q,
                1e3 * (p.f0 - perfect.f0), p.dip_db, p.dip_ghz, p.fit_rms);
  }
  std::printf("\n");
}

void wband() {
  const std::vector<Section> s = readme_horn();
  std::vector<Section> small;
  for (const Section& x : s) small.push_back({0.1 * x.radius, 0.1 * x.length});
  std::printf("## W band: the horn scaled by 1/10, copper, N = 140\n\n");
  std::printf("| X GHz | IL X dB | W GHz | IL W dB | ratio / √10 |\n|---|---|---|---|---|\n");
  const Horn x = horn_of(s, kDefaultModes, *metal_walls("copper"));
  const Horn w = horn_of(small, kDefaultModes, *metal_walls("copper"));
  for (const double f : {8.6, 10.0, 12.2}) {
    const double ilx = analyse(x, f)->loss->insertion_loss_db;
    const double ilw = analyse(w, 10.0 * f)->loss->insertion_loss_db;
    std::printf("| %.1f | %.6f | %.0f | %.6f | %.5f |\n", f, ilx, 10.0 * f, ilw,
                ilw / ilx / std::sqrt(10.0));
  }
  std::printf("\n");
}

// The test's pillbox (modematch/tests/conductor_test.cpp): Q from the width of
// |S21|², perfect and copper walls, against the closed form.
void pillbox(int threads) {
  const double b = 1.5, d = 2.0, iris = 0.25, feed = 1.1;
  const std::vector<Section> s = {{feed, 1.0}, {iris, 0.1}, {b, d}, {iris, 0.1}, {feed, 1.0}};
  const double p = 1.8411837813406593, beta = std::numbers::pi / d;
  const double k0 = std::hypot(p / b, beta);
  const double f_closed = k0 * 29.9792458 / (2.0 * std::numbers::pi);
  std::printf("## Pillbox TE111 (radius 1.5 cm, 2 cm, irises 0.25 cm), N = 30\n\n");
  std::printf("| walls | f0 GHz | loaded Q |\n|---|---|---|\n");
  double q_ext = 0.0, q_loaded = 0.0, f_perfect = 0.0, f_metal = 0.0;
  for (const bool metal : {false, true}) {
    const Horn h = horn_of(s, 30, metal ? *metal_walls("copper") : Walls{}, Unit::cm);
    Pole pole = fit_pole(h, f_closed * 0.997, 0.004, 41, threads);
    pole = fit_pole(h, pole.f0, 1.5 * pole.f0 / pole.q, 41, threads);
    std::printf("| %s | %.6f | %.0f |\n", metal ? "copper" : "perfect", pole.f0, pole.q);
    (metal ? q_loaded : q_ext) = pole.q;
    (metal ? f_metal : f_perfect) = pole.f0;
  }
  const double rs = std::sqrt(std::numbers::pi * f_closed * 1e9 * 4e-7 * std::numbers::pi / 5.8e7);
  const double ka = k0 * b;
  const double q_closed = ka * ka * ka * 376.730313 * b * d / (4.0 * p * p * rs) *
                          (1.0 - 1.0 / (p * p)) /
                          (0.5 * b * d * (1.0 + std::pow(beta * b / (p * p), 2.0)) +
                           std::pow(beta * b * b / p, 2.0) * (1.0 - 1.0 / (p * p)));
  std::printf(
      "\nQ_c = 1/(1/Q_loaded − 1/Q_ext) = %.0f; closed form %.0f (%.2f %%); shift %.3f MHz "
      "(−f0/(2Q_c) = %.3f)\n\n",
      1.0 / (1.0 / q_loaded - 1.0 / q_ext), q_closed,
      100.0 * (1.0 / (1.0 / q_loaded - 1.0 / q_ext) / q_closed - 1.0), 1e3 * (f_metal - f_perfect),
      -1e3 * f_closed / (2.0 * q_closed));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "convergence" || what == "all") convergence();
  if (what == "band" || what == "all") band(threads);
  if (what == "resonance" || what == "all") resonance(threads);
  if (what == "wband" || what == "all") wband();
  if (what == "pillbox" || what == "all") pillbox(threads);
  return 0;
}
