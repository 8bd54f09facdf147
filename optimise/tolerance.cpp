/*
 * Estimates by random sampling how errors in a horn's radii and section lengths move its worst
 * return loss and cross-polar level over a band, and what share of the horns still meets the
 * goals. Options are checked first and turned into a study with a fixed frequency grid; numbered
 * samples are then perturbed and analysed in parallel, and their figures are reduced to a yield,
 * spreads and per-section correlations. Perturbations are not kept with the figures: the summary
 * draws them again from the seed and the sample's number. It therefore needs the same study, and
 * the figures in order from sample 0.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "numeric/beta.h"
#include "numeric/parallel.h"
#include "optimise/optimise.h"
#include "optimise/parallel.h"

namespace welkap {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without a format or precision, to_chars writes the fewest digits that read back to the same
// double, so a message shows 0.1 as "0.1". The longest such text has 24 characters, which fits the
// array.
std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// A length the study derived, for a message: four significant digits (0.5634).
std::string figure(double value) {
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4)
          .ptr;
  return std::string(text.data(), end);
}

DesignError fault(DesignField field, std::string value_text, std::string reason) {
  return {field, std::move(value_text), std::move(reason), std::nullopt};
}

// numpy's default ("linear") percentile of sorted values: the value at rank
// (n − 1)·q, interpolated between its neighbours.
double percentile(const std::vector<double>& sorted, double q) {
  // Must come first: with no values, size() - 1 below would wrap round to a huge index.
  if (sorted.empty()) return kNaN;
  // For five values and q = 0.95 the rank is 3.8: below is 3, above is 4, and the result lies 0.8
  // of the way from the fourth value to the fifth.
  const double rank = (static_cast<double>(sorted.size()) - 1.0) * q;
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // A single value has rank 0, and below + 1 would then point past the end.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  // Equal neighbours (two perfect matches, infinite) need no interpolation.
  if (sorted[above] == sorted[below] || fraction == 0.0) return sorted[below];
  return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

// Takes its own copy because it drops and reorders values, while the caller still needs its vector
// in sample order.
Spread spread(std::vector<double> values, double nominal) {
  // NaN has to go before the sort, since it breaks the ordering std::sort requires.
  std::erase_if(values, [](double v) { return std::isnan(v); });
  std::sort(values.begin(), values.end());
  if (values.empty()) return {nominal, kNaN, kNaN, kNaN, kNaN, kNaN};
  return {nominal,
          values.front(),
          percentile(values, 0.05),
          percentile(values, 0.50),
          percentile(values, 0.95),
          values.back()};
}

// Pearson's r from centred sums; NaN where either side does not vary. Rounding
// carries |r| a few ulps past 1 when the samples lie on a line (two samples do).
double correlation(double zy, double zz, double yy) {
  // Written as a negation so that a NaN sum also ends here. A sum centred by subtraction can also
  // round to slightly below zero, which would put a negative number under the root.
  if (!(zz > 0.0 && yy > 0.0)) return kNaN;
  return std::clamp(zy / std::sqrt(zz * yy), -1.0, 1.0);
}

// A return loss as the correlations read it: a perfect match (infinite) at
// the optimiser's ceiling, so that it ranks above every finite one.
constexpr double kMostReturnLossDb = 200.0;
double ranked_return_loss(double rl) {
  return std::min(rl, kMostReturnLossDb);
}

}  // namespace

// Returns the first fault found. The sections are checked before anything is derived from them:
// the cutoff test reads the first section, and the sigma limits use the narrowest radius and the
// shortest length.
std::variant<ToleranceStudy, DesignError> prepare_tolerance(const ToleranceOptions& options) {
  const ToleranceOptions& o = options;
  const std::string u(unit_name(o.nominal.unit));
  if (o.nominal.sections.empty())
    return fault(DesignField::sections, "(none)", "must hold a section");
  double narrowest = HUGE_VAL, shortest_length = HUGE_VAL;
  for (std::size_t i = 0; i < o.nominal.sections.size(); ++i) {
    const Section& s = o.nominal.sections[i];
    if (auto why = section_fault(s, o.nominal.unit)) {
      return fault(DesignField::sections, "section " + std::to_string(i + 1), *why);
    }
    narrowest = std::min(narrowest, s.radius);
    // Sections of zero length are never perturbed in length, so they set no limit on sigma_width.
    // If no section has a length, the value stays at HUGE_VAL and the width limit further down is
    // skipped.
    if (s.length > 0.0) shortest_length = std::min(shortest_length, s.length);
  }
  const auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
  const std::string band = shortest(o.band_min_ghz) + " to " + shortest(o.band_max_ghz) + " GHz";
  if (!positive(o.band_min_ghz) || !positive(o.band_max_ghz) || o.band_min_ghz > o.band_max_ghz) {
    return fault(DesignField::band, band, "must be two positive frequencies, the lower first");
  }
  const double k_min = 2.0 * std::numbers::pi / wavelength_in(o.nominal.unit, o.band_min_ghz);
  const double input_radius = o.nominal.sections.front().radius;
  // The wavenumber grows with frequency, so testing the lowest one covers the whole band. The
  // negated form also rejects NaN.
  if (!(k_min * input_radius > kTe11Cutoff)) {
    return fault(DesignField::band, band,
                 "starts below the TE11 cutoff of the input guide (radius " + figure(input_radius) +
                     " " + u + ")");
  }
  if (auto e = check_goals(o.return_loss_goal_db, o.cross_polar_goal_db)) return *std::move(e);
  if (!(o.frequencies >= 1 && o.frequencies <= 10000)) {
    return fault(DesignField::frequencies, std::to_string(o.frequencies),
                 "must be a whole number from 1 to 10000");
  }
  const std::pair<DesignField, double> sigmas[] = {{DesignField::sigma_radius, o.sigma_radius},
                                                   {DesignField::sigma_width, o.sigma_width}};
  for (const auto& [field, sigma] : sigmas) {
    if (!(std::isfinite(sigma) && sigma >= 0.0)) {
      return fault(field, shortest(sigma) + " " + u, "must be a finite number, 0 or more");
    }
  }
  // Keeps a radius above zero even when a draw falls three sigmas low. With a narrowest radius of
  // 2, a sigma of 0.5 passes (1.5 < 2) and 0.7 is refused (2.1).
  if (!(3.0 * o.sigma_radius < narrowest)) {
    return fault(DesignField::sigma_radius, shortest(o.sigma_radius) + " " + u,
                 "must keep 3σ below the narrowest radius, " + figure(narrowest) + " " + u);
  }
  if (shortest_length != HUGE_VAL && !(3.0 * o.sigma_width < shortest_length)) {
    return fault(
        DesignField::sigma_width, shortest(o.sigma_width) + " " + u,
        "must keep 3σ below the shortest section, " + figure(shortest_length) + " " + u + " long");
  }
  if (!(o.samples >= 1 && o.samples <= 100000000)) {
    return fault(DesignField::samples, std::to_string(o.samples),
                 "must be a whole number from 1 to 100000000");
  }
  if (!(o.modes >= 1 && o.modes <= 400)) {
    return fault(DesignField::modes, std::to_string(o.modes),
                 "must be a whole number from 1 to 400");
  }
  if (auto e = check_analysis(o.nominal, o.modes, o.band_max_ghz)) return *std::move(e);
  return ToleranceStudy{o, band_frequencies(o.band_min_ghz, o.band_max_ghz, o.frequencies)};
}

// Returns deviations in units of sigma. The stream is local and built from the seed and the sample
// number, so a sample gets the same numbers on whichever thread, and in whatever order, it is
// drawn. Changing the order of the draws changes the results for a given seed.
Perturbation sample_perturbation(const ToleranceStudy& study, std::uint64_t sample) {
  const std::vector<Section>& sections = study.options.nominal.sections;
  design_detail::SeededStream stream(study.options.seed, sample, design_detail::kSampleStream);
  Perturbation p;
  p.radius_z.resize(sections.size());
  p.length_z.resize(sections.size());
  for (std::size_t j = 0; j < sections.size(); ++j) {
    // Both drawn whatever the sigmas, so that a sample's numbers depend on its
    // index alone.
    p.radius_z[j] = stream.truncated_normal();
    const double length_z = stream.truncated_normal();
    // The draw for a zero-length section is made and then dropped, so later sections keep their
    // place in the stream. The zero keeps its length at exactly zero.
    p.length_z[j] = sections[j].length > 0.0 ? length_z : 0.0;
  }
  return p;
}

// Scales the deviations by the sigmas and adds them to a copy of the nominal horn: radius 10,
// sigma 0.02 and z = -1.5 give 9.97. A sigma of zero leaves that dimension nominal.
Geometry perturbed_geometry(const ToleranceStudy& study, const Perturbation& perturbation) {
  const ToleranceOptions& o = study.options;
  Geometry g = o.nominal;
  for (std::size_t j = 0; j < g.sections.size(); ++j) {
    g.sections[j].radius += o.sigma_radius * perturbation.radius_z[j];
    g.sections[j].length += o.sigma_width * perturbation.length_z[j];
  }
  return g;
}

// Slot i of the result holds sample first + i, so a run split into consecutive ranges gives the
// same samples as one call.
std::vector<SampleFigures> tolerance_samples(const ToleranceStudy& study, std::uint64_t first,
                                             std::size_t count, int threads) {
  const ToleranceOptions& o = study.options;
  // The worst figures start as NaN, so a slot that is never written later counts as unanalysed
  // rather than as a pass.
  std::vector<SampleFigures> out(count, SampleFigures{kNaN, kNaN});
  // Each sample in flight holds its horn and one frequency.
  const modematch::MemoryNeed need = modematch::memory_need(o.nominal.sections, o.modes);
  const int in_flight = samples_in_flight(need, count, threads);
  parallel_for(
      count, in_flight,
      [&](std::size_t i) {
        const Geometry g = perturbed_geometry(study, sample_perturbation(study, first + i));
        const auto horn = modematch::prepare(g, o.modes, o.walls);
        if (!horn) return;
        // One thread here, because the parallel work is already spread over the samples; the
        // nominal horn in the summary, analysed alone, gets o.threads instead.
        const BandFigures f = band_figures(*horn, study.frequency_ghz, o.return_loss_goal_db,
                                           o.cross_polar_goal_db, 1, true, o.stop);
        // Each call writes only its own slot, so no lock is needed.
        out[i] = {f.worst_return_loss_db, f.worst_cross_polar_db, f.return_loss_error_db,
                  f.cross_polar_error_db};
      },
      o.stop);
  return out;
}

// Return loss must be at least its goal and cross-polar at most its goal; equality passes. A NaN
// in either figure fails, as its comparison is false.
bool meets_goals(const ToleranceOptions& options, const SampleFigures& figures) {
  return figures.worst_return_loss_db >= options.return_loss_goal_db &&
         figures.worst_cross_polar_db <= options.cross_polar_goal_db;
}

// Works in two passes: the first counts verdicts and sums the figures, the second needs the
// resulting means to correlate the figures with the perturbations.
ToleranceSummary summarise_tolerance(const ToleranceStudy& study,
                                     std::span<const SampleFigures> samples) {
  const ToleranceOptions& o = study.options;
  ToleranceSummary s{};
  s.warnings = goal_warnings(o.return_loss_goal_db, o.cross_polar_goal_db);
  s.samples = static_cast<int>(samples.size());

  // If the nominal horn cannot be prepared, these NaN figures stand and nominal_passes comes out
  // false.
  BandFigures nominal{kNaN, kNaN, kNaN, {}};
  if (const auto horn = modematch::prepare(o.nominal, o.modes, o.walls)) {
    nominal = band_figures(*horn, study.frequency_ghz, o.return_loss_goal_db, o.cross_polar_goal_db,
                           o.threads, true, o.stop);
  }
  if (!nominal.error.empty()) s.warnings.push_back("the nominal horn: " + nominal.error);
  // A return loss is analysed unless NaN: infinite is a perfect match.
  const auto analysed_figures = [](double rl, double xp) {
    return !std::isnan(rl) && rl > -HUGE_VAL && std::isfinite(xp);
  };
  const auto meets = [&](double rl, double xp) { return meets_goals(o, {rl, xp}); };
  s.nominal_passes = meets(nominal.worst_return_loss_db, nominal.worst_cross_polar_db);
  // Rounds up, so 5 modes give 3 and 1 mode gives 1.
  s.coarse_modes = (o.modes + 1) / 2;
  s.nominal_return_loss_error_db = nominal.return_loss_error_db;
  s.nominal_cross_polar_error_db = nominal.cross_polar_error_db;
  s.nominal_insertion_loss_db = nominal.worst_insertion_loss_db;

  std::vector<double> rl, xp;
  double rl_sum = 0.0, xp_sum = 0.0;
  int analysed = 0, surely_passed = 0, surely_failed = 0;
  for (const SampleFigures& f : samples) {
    // Stored before the test below, even when NaN, so that rl[i] and xp[i] stay tied to sample i
    // for the second pass.
    rl.push_back(f.worst_return_loss_db);
    xp.push_back(f.worst_cross_polar_db);
    if (!analysed_figures(f.worst_return_loss_db, f.worst_cross_polar_db)) {
      ++s.unanalysed;
      // Counted as a sure failure, so an unanalysed sample is never among the undecided.
      ++surely_failed;
      continue;
    }
    ++analysed;
    // Capped because one infinite value would make the mean infinite and spoil the deviations
    // taken from it.
    rl_sum += ranked_return_loss(f.worst_return_loss_db);
    xp_sum += f.worst_cross_polar_db;
    const bool passes = meets(f.worst_return_loss_db, f.worst_cross_polar_db);
    if (passes) ++s.passed;
    // The verdict stands when the figures moved by their errors either way
    // keep it; without an estimate it counts as standing.
    const double e_rl = std::isnan(f.return_loss_error_db) ? 0.0 : f.return_loss_error_db;
    const double e_xp = std::isnan(f.cross_polar_error_db) ? 0.0 : f.cross_polar_error_db;
    // Tests the figures at the bad end of their error, the next line at the good end. With a goal
    // of 25 dB, a return loss of 25.3 and an error of 0.5, 24.8 fails and 25.8 passes, so if
    // cross-polar is well clear the sample enters neither count and is undecided.
    if (meets(f.worst_return_loss_db - e_rl, f.worst_cross_polar_db + e_xp)) ++surely_passed;
    if (!meets(f.worst_return_loss_db + e_rl, f.worst_cross_polar_db - e_xp)) ++surely_failed;
  }
  // Divides by all the samples, the unanalysed ones included.
  s.yield = s.samples > 0 ? static_cast<double>(s.passed) / s.samples : kNaN;
  std::tie(s.yield_low, s.yield_high) = wilson_interval(s.passed, s.samples);
  s.undecided = s.samples - surely_passed - surely_failed;
  // The bounds treat the undecided samples as all failing, then all passing. Of 100 samples with
  // 85 surely passed and 10 surely failed, 5 are undecided and the yield lies between 0.85 and
  // 0.90.
  s.yield_truncation_low = s.samples > 0 ? static_cast<double>(surely_passed) / s.samples : kNaN;
  s.yield_truncation_high =
      s.samples > 0 ? static_cast<double>(s.samples - surely_failed) / s.samples : kNaN;
  // The spreads take the uncapped figures, so a perfect match shows as infinite here although the
  // correlations read it as the ceiling.
  s.worst_return_loss_db = spread(rl, nominal.worst_return_loss_db);
  s.worst_cross_polar_db = spread(xp, nominal.worst_cross_polar_db);
  if (s.unanalysed > 0) {
    s.warnings.push_back(std::to_string(s.unanalysed) +
                         " samples could not be analysed and count as failing the goals");
  }
  // The yield stands when the samples the truncation leaves undecided cannot
  // carry it outside its own sampling interval.
  if (s.undecided > 0 &&
      (s.yield_truncation_low < s.yield_low || s.yield_truncation_high > s.yield_high)) {
    char range[96];
    std::snprintf(range, sizeof range, "%.3f to %.3f, beyond its 95 %% interval %.3f to %.3f",
                  s.yield_truncation_low, s.yield_truncation_high, s.yield_low, s.yield_high);
    s.warnings.push_back(std::to_string(s.undecided) + " of " + std::to_string(s.samples) +
                         (s.undecided == 1 ? " sample lies" : " samples lie") +
                         " within their truncation error (the change of their worst figures "
                         "from N = " +
                         std::to_string(s.coarse_modes) + " to " + std::to_string(o.modes) +
                         ") of the goals: on that account the yield could be anywhere from " +
                         range + "; more modes would settle them");
  }

  // Centred sums per section, the perturbations drawn again from their seeds.
  const std::size_t n_sections = o.nominal.sections.size();
  // The cross sums z_rl and z_xp use z as drawn, without removing its mean: the figure deviations
  // sum to zero, so a constant shift in z adds nothing. Only zz needs centring, and z is kept for
  // that.
  struct Sums {
    double z = 0, zz = 0, z_rl = 0, z_xp = 0;
  };
  std::vector<Sums> radius(n_sections), length(n_sections);
  const double rl_mean = analysed > 0 ? rl_sum / analysed : 0.0;
  const double xp_mean = analysed > 0 ? xp_sum / analysed : 0.0;
  double rl_rl = 0.0, xp_xp = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Must be the same test as in the first pass, since the means and the centring divide by the
    // analysed count.
    if (!analysed_figures(rl[i], xp[i])) continue;
    const double drl = ranked_return_loss(rl[i]) - rl_mean, dxp = xp[i] - xp_mean;
    rl_rl += drl * drl;
    xp_xp += dxp * dxp;
    // Uses the position i as the sample number; figures that began at another sample would be
    // paired with the wrong perturbations. Drawing again avoids storing two numbers per section
    // for every sample.
    const Perturbation p = sample_perturbation(study, i);
    for (std::size_t j = 0; j < n_sections; ++j) {
      for (auto [sums, z] : {std::pair{&radius[j], p.radius_z[j]}, {&length[j], p.length_z[j]}}) {
        sums->z += z;
        sums->zz += z * z;
        sums->z_rl += z * drl;
        sums->z_xp += z * dxp;
      }
    }
  }
  for (std::size_t j = 0; j < n_sections; ++j) {
    const Section& section = o.nominal.sections[j];
    SectionSensitivity row{
        static_cast<int>(j + 1), section.radius, section.length, kNaN, kNaN, kNaN, kNaN};
    // Sum of squares about the mean: z of 1, 2 and 3 gives 14 - 36 / 3 = 2.
    const auto centred = [&](const Sums& sums) {
      return analysed > 0 ? sums.zz - sums.z * sums.z / analysed : 0.0;
    };
    // With a sigma of zero the draws exist but never moved the horn, so a correlation with them
    // would be pure chance; the row keeps NaN.
    if (o.sigma_radius > 0.0) {
      const double zz = centred(radius[j]);
      row.radius_return_loss = correlation(radius[j].z_rl, zz, rl_rl);
      row.radius_cross_polar = correlation(radius[j].z_xp, zz, xp_xp);
    }
    if (o.sigma_width > 0.0 && section.length > 0.0) {
      const double zz = centred(length[j]);
      row.length_return_loss = correlation(length[j].z_rl, zz, rl_rl);
      row.length_cross_polar = correlation(length[j].z_xp, zz, xp_xp);
    }
    s.sensitivity.push_back(row);
    for (const double r : {row.radius_return_loss, row.radius_cross_polar, row.length_return_loss,
                           row.length_cross_polar}) {
      // NaN entries are not counted, so the threshold allows only for correlations that could be
      // computed.
      if (std::isfinite(r)) ++s.correlations;
    }
  }
  // The level is shared among the correlations, as many are looked at together and some would
  // stand out by chance. Ten sections with both dimensions varied give up to 40, each then held to
  // a fortieth of kCorrelationLevel.
  s.correlation_threshold =
      s.correlations > 0 ? correlation_threshold(analysed, kCorrelationLevel / s.correlations)
                         : kNaN;
  return s;
}

// Starts at sample 0, as the summary needs. The cast relies on prepare_tolerance having refused
// sample counts below 1; a negative one would become a huge size.
ToleranceResult tolerance_study(const ToleranceStudy& study) {
  ToleranceResult r;
  r.samples = tolerance_samples(study, 0, static_cast<std::size_t>(study.options.samples),
                                study.options.threads);
  r.summary = summarise_tolerance(study, r.samples);
  return r;
}

}  // namespace welkap
