/*
 * Puts into words what a reader of a sweep should be wary of. sweep_warnings() passes over the
 * rows twice, first for failed rows and the limits of the model, then for the directivity bound
 * and convergence in the mode count, and ends with the narrow resonances. Rows and frequencies are
 * matched by index, so both must be in the same order. Findings are gathered over the sweep and
 * told once per kind, through helpers that shorten lists of frequencies. summarise_truncation()
 * reduces the same error estimates to numbers.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "horn/figures.h"
#include "horn/pattern.h"
#include "modematch/modematch.h"

namespace welkap::modematch {

namespace {

// Cutoff arguments x = k_c·a of TE11 and TM11: the zeros of J1′ and J1.
constexpr double kTe11 = 1.8411837813406593;
// TE11 in a round horn excites only modes of the same azimuthal order, and TM11 is the next of
// these to propagate; hence it marks where the input carries more than one mode.
constexpr double kTm11 = 3.8317059702075123;
// A directivity within this of the aperture's bound is the bound, rounded.
constexpr double kBoundRoundingDb = 1e-6;

std::string digits(const char* format, double value) {
  char buffer[48];
  // The format must consume exactly one double. snprintf cuts a longer result to the buffer rather
  // than overrunning it.
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// "8 GHz", "8 and 8.5 GHz", "4 frequencies from 8 to 9.5 GHz".
// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last separator is "and", the earlier ones commas; a single item stands alone and an
    // empty list gives an empty text.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// A frequency as a person wrote it: 12 significant digits, so that a sum of
// steps reads 8.24, not 8.239999999999998.
std::string frequency_text(double ghz) {
  return digits("%.12g", ghz);
}

// Frequencies in increasing order: "8 GHz", "8, 8.5 and 9 GHz", and beyond four
// "7 frequencies from 8 to 11 GHz".
std::string frequencies_text(const std::vector<double>& f) {
  // The ends of the vector are read as the lowest and highest frequency, which is why order
  // matters here. An empty vector would leave a bare " GHz", so callers test for that first.
  if (f.size() > 4) {
    return std::to_string(f.size()) + " frequencies from " + frequency_text(f.front()) + " to " +
           frequency_text(f.back()) + " GHz";
  }
  std::vector<std::string> texts;
  for (const double x : f) texts.push_back(frequency_text(x));
  return listed(texts) + " GHz";
}

// A width in MHz to two significant figures: 2.1, 0.35, 130.
std::string width_text(double width_ghz) {
  const double mhz = 1000.0 * width_ghz;
  // From 10 MHz up whole numbers are printed, because two significant digits would turn 130 into
  // 1.3e+02.
  return mhz >= 10.0 ? digits("%.0f", mhz) : digits("%.2g", mhz);
}

std::string guide_text(const char* which, double radius, Unit unit) {
  return std::string(which) + " guide (radius " + digits("%.6g", radius) + " " +
         std::string(unit_name(unit)) + ")";
}

// The TE11 cutoff of a guide of that radius, in GHz.
double te11_cutoff_ghz(double radius, Unit unit) {
  // Solves 2πf·r / c = x for f, the wavelength at 1 GHz standing for c. A 12 mm radius gives
  // 1.8412 · 299.79 / (2π · 12), about 7.32 GHz.
  return kTe11 * wavelength_in(unit, 1.0) / (2.0 * std::numbers::pi * radius);
}

// Runs of flagged rows in increasing frequency: "8.2 to 8.6 GHz", "8.2 to 8.6
// and 12.2 GHz"; beyond four runs "17 rows in 6 ranges from 8.2 to 12.2 GHz".
std::string ranges_text(const std::vector<std::pair<double, bool>>& rows) {
  // Rows that are not flagged must be passed in as well, since they are what ends a run. With 8.2,
  // 8.4 and 8.8 flagged and 8.6 not, the runs are 8.2 to 8.4 and 8.8 alone.
  std::vector<std::pair<double, double>> runs;
  int flagged = 0;
  bool open = false;
  for (const auto& [f, bad] : rows) {
    if (bad) {
      ++flagged;
      if (open) {
        runs.back().second = f;
      } else {
        runs.push_back({f, f});
      }
    }
    // Carries whether the previous row was flagged, so the next flagged row extends the run or
    // begins a new one.
    open = bad;
  }
  if (runs.size() > 4) {
    return std::to_string(flagged) + " rows in " + std::to_string(runs.size()) + " ranges from " +
           frequency_text(runs.front().first) + " to " + frequency_text(runs.back().second) +
           " GHz";
  }
  std::vector<std::string> texts;
  for (const auto& [a, b] : runs) {
    // Exact comparison is right here: a run of one row holds two copies of the same number.
    texts.push_back(a == b ? frequency_text(a) : frequency_text(a) + " to " + frequency_text(b));
  }
  return listed(texts) + " GHz";
}

// "1.44", "0.104", "25": a change in dB to three significant figures.
std::string db_text(double value) {
  // A change is infinite when a figure is missing or infinite at only one of the two truncations.
  if (!std::isfinite(value)) return "an unbounded amount";
  return digits(value >= 10.0 ? "%.0f" : "%.3g", value);
}

}  // namespace

// Shared with callers outside, so that a message elsewhere about the input cutoff can use the
// words and digits of the sweep's warning.
std::string input_cutoff_text(const Horn& horn) {
  const double radius = horn.sections().front().radius;
  return "the TE11 cutoff of the " + guide_text("input", radius, horn.unit()) + ", " +
         digits("%.4g", te11_cutoff_ghz(radius, horn.unit())) + " GHz";
}

// Estimates the mode count that would bring an error within tolerance, supposing that the error
// falls as 1/N. An error 2.3 times the tolerance at 40 modes asks for 92, rounded up to 100. An
// error already within tolerance, or NaN, returns the count unchanged, and kMaxModes + 1 says that
// no permitted count would do.
int modes_for_tolerance(int modes, double error_db) {
  if (!(error_db > kTruncationToleranceDb)) return modes;
  const double needed = std::ceil(modes * error_db / kTruncationToleranceDb / 10.0) * 10.0;
  // Compared as a double before the cast, because an infinite error makes needed infinite and
  // converting that to int is undefined.
  return needed > kMaxModes ? kMaxModes + 1 : static_cast<int>(needed);
}

// Keeps the largest change of each figure over the rows that have an estimate; failed rows and
// rows without one are not counted. Return loss and cross-polar enter only where they matter, so a
// large change in a negligible level does not dominate the summary.
TruncationSummary summarise_truncation(const SweepResult& sweep) {
  TruncationSummary s;
  for (const Checked<FrequencyResult>& row : sweep.rows) {
    if (!row || !row->truncation) continue;
    const TruncationError& e = *row->truncation;
    ++s.rows;
    s.coarse_modes = e.coarse_modes;
    if (e.return_loss_matters) s.return_loss_db = std::max(s.return_loss_db, e.return_loss_db);
    if (e.cross_polar_matters) s.cross_polar_db = std::max(s.cross_polar_db, e.cross_polar_db);
    s.directivity_db = std::max(s.directivity_db, e.directivity_db);
    // Counts rows, not figures: a row with two figures out of tolerance adds one.
    if (e.significant_db > kTruncationToleranceDb) ++s.above_tolerance;
  }
  return s;
}

// Returns the warnings in a fixed order, and an empty vector when there is nothing to say. The
// horn must be the one swept, as its radii, unit and mode count go into the cutoffs and the
// advice.
std::vector<std::string> sweep_warnings(const Horn& horn, std::span<const double> frequency_ghz,
                                        const SweepResult& sweep) {
  const std::string unit(unit_name(horn.unit()));
  const double c = wavelength_in(horn.unit(), 1.0);  // the speed of light, unit·GHz
  const double input_radius = horn.sections().front().radius;
  const double aperture_radius = horn.sections().back().radius;
  const double input_cutoff = kTe11 * c / (2.0 * std::numbers::pi * input_radius);
  const double aperture_cutoff = kTe11 * c / (2.0 * std::numbers::pi * aperture_radius);
  const double input_tm11_cutoff = kTm11 * c / (2.0 * std::numbers::pi * input_radius);
  const auto guide = [&](const char* which, double radius) {
    return guide_text(which, radius, horn.unit());
  };

  std::vector<double> below_input, below_aperture, other;
  std::string other_reason;
  bool multimode = false, small_aperture = false, no_3db = false, no_10db = false;
  // Stops at the shorter of the two lists, so a row without a frequency, or the reverse, is
  // ignored.
  for (std::size_t i = 0; i < sweep.rows.size() && i < frequency_ghz.size(); ++i) {
    const Checked<FrequencyResult>& row = sweep.rows[i];
    const double f = frequency_ghz[i];
    if (!row) {
      // The cause of a failed row is inferred from its frequency. The input cutoff is tried first,
      // as in the solve, so a row below both cutoffs is listed once, under the input guide.
      if (!(f > input_cutoff)) {
        below_input.push_back(f);
      } else if (!(f > aperture_cutoff)) {
        below_aperture.push_back(f);
      } else {
        // Only the first of the remaining reasons is kept; it speaks for all the frequencies in
        // that warning.
        if (other.empty()) other_reason = row.error();
        other.push_back(f);
      }
      continue;
    }
    multimode = multimode || f > input_tm11_cutoff;
    // c / f is the wavelength at this row. For a 30 mm aperture the flag is raised below about
    // 9.99 GHz.
    small_aperture = small_aperture || aperture_radius < c / f;
    for (const PlaneFigures* plane : {&row->e_plane, &row->h_plane}) {
      // One plane without the beamwidth, at one row, is enough to raise the flag for the sweep.
      no_3db = no_3db || !plane->beamwidth_3db_deg;
      no_10db = no_10db || !plane->beamwidth_10db_deg;
    }
  }

  std::vector<std::string> warnings;
  if (!below_input.empty()) {
    warnings.push_back("no figures at " + frequencies_text(below_input) + ": below " +
                       input_cutoff_text(horn));
  }
  if (!below_aperture.empty()) {
    warnings.push_back("no figures at " + frequencies_text(below_aperture) +
                       ": below the TE11 cutoff of the " + guide("aperture", aperture_radius) +
                       ", " + digits("%.4g", aperture_cutoff) + " GHz: nothing radiates");
  }
  if (!other.empty()) {
    warnings.push_back("no figures at " + frequencies_text(other) + ": " + other_reason);
  }
  if (multimode) {
    warnings.push_back("the " + guide("input", input_radius) + " carries more than TE11 above " +
                       digits("%.4g", input_tm11_cutoff) +
                       " GHz (its TM11 cutoff): the return loss is TE11's alone");
  }
  if (small_aperture) {
    warnings.push_back("aperture radius under one wavelength below " +
                       digits("%.4g", c / aperture_radius) +
                       " GHz: the aperture's own reflection, which the matched-aperture model "
                       "neglects, is no longer small");
  }
  if (no_3db) warnings.push_back(beamwidth_not_reached(3.0));
  if (no_10db) warnings.push_back(beamwidth_not_reached(10.0) + " or phase centre");

  // Directivities above the aperture's bound, and rows not converged in N.
  std::vector<double> unbounded;
  // Takes in each solved row with an estimate, whether within tolerance or not, because
  // ranges_text() needs the good rows to separate the bad.
  std::vector<std::pair<double, double>> converged;  // (frequency, significant error)
  double worst = 0.0, worst_frequency = 0.0;
  const char* worst_figure = "";
  int coarse_modes = 0;
  for (std::size_t i = 0; i < sweep.rows.size() && i < frequency_ghz.size(); ++i) {
    const Checked<FrequencyResult>& row = sweep.rows[i];
    if (!row) continue;
    if (row->directivity_dbi > row->aperture_bound_dbi + kBoundRoundingDb) {
      unbounded.push_back(frequency_ghz[i]);
    }
    if (!row->truncation) continue;
    const TruncationError& e = *row->truncation;
    coarse_modes = e.coarse_modes;
    converged.push_back({frequency_ghz[i], e.significant_db});
    // A figure that does not matter enters as zero and so can never become the worst. On a tie the
    // earlier row wins, and within a row the earlier entry.
    const std::pair<double, const char*> figures[] = {
        {e.return_loss_matters ? e.return_loss_db : 0.0, "return loss"},
        {e.cross_polar_matters ? e.cross_polar_db : 0.0, "cross-polar"},
        {e.directivity_db, "directivity"}};
    for (const auto& [value, name] : figures) {
      if (value > worst) {
        worst = value;
        worst_frequency = frequency_ghz[i];
        worst_figure = name;
      }
    }
  }
  if (!unbounded.empty()) {
    // Rows follow the order of the sweep, which need not be increasing, while frequencies_text()
    // takes first and last as the extremes.
    std::sort(unbounded.begin(), unbounded.end());
    warnings.push_back("directivity above 4πA/λ², the most any field of the aperture gives, at " +
                       frequencies_text(unbounded) +
                       ": no physical figure (a mode of the aperture guide near its cutoff, where "
                       "the matched-aperture model fails, or too few modes)");
  }
  // The worst value is the largest significant error of the rows, so passing this test means that
  // at least one row will be flagged below.
  if (worst > kTruncationToleranceDb) {
    std::stable_sort(converged.begin(), converged.end());
    // The mode count each row asks for; the rows no N accepted would settle.
    std::vector<std::pair<double, bool>> flagged, hopeless;
    // Ends as the largest count asked for by a row that a permitted N could settle. It stays zero
    // when the flagged rows all ask for more than kMaxModes, and the text then gives no count.
    int needed = 0;
    for (const auto& [f, error] : converged) {
      const bool bad = error > kTruncationToleranceDb;
      const int n = modes_for_tolerance(horn.modes(), error);
      flagged.push_back({f, bad});
      hopeless.push_back({f, bad && n > kMaxModes});
      if (bad && n <= kMaxModes) needed = std::max(needed, n);
    }
    const bool any_hopeless =
        std::any_of(hopeless.begin(), hopeless.end(), [](const auto& h) { return h.second; });
    std::string text =
        "not converged in the mode count: the figures change by more than " +
        db_text(kTruncationToleranceDb) + " dB from N = " + std::to_string(coarse_modes) + " to " +
        std::to_string(horn.modes()) + " at " + ranges_text(flagged) + " (up to " + db_text(worst) +
        " dB, the " + worst_figure + " at " + frequency_text(worst_frequency) + " GHz); ";
    // Where twice the modes are still permitted, the advice is to compare with that count;
    // otherwise there is no larger run worth suggesting and the text gives likely causes.
    const int doubled = 2 * horn.modes();
    const std::string no_n =
        doubled <= kMaxModes
            ? "the change is too large to read a mode count from: compare with N = " +
                  std::to_string(doubled) +
                  " (near a narrow resonance the figures follow its position, which moves with N)"
            : "no N up to " + std::to_string(kMaxModes) +
                  " would (a narrow resonance there, whose position moves with N, or a stack too "
                  "fine for the modes)";
    if (needed == 0) {
      text += no_n;
    } else {
      text += "about N = " + std::to_string(needed) + " would bring them within it";
      // Some rows can be settled and others cannot: the count is given for the former and the
      // latter are named by their own ranges.
      if (any_hopeless) text += ", but at " + ranges_text(hopeless) + " " + no_n;
    }
    warnings.push_back(std::move(text));
  }

  if (!sweep.resonances.empty()) {
    std::vector<std::string> named;
    std::vector<std::size_t> rows;
    for (const Resonance& r : sweep.resonances) {
      named.push_back(digits("%.4f", r.frequency_ghz) + " GHz (" + width_text(r.width_ghz) +
                      " MHz wide)");
      for (const std::size_t row : r.rows) {
        // A resonance refers to rows by index; one beyond the frequency list is dropped, since it
        // is used as a subscript below.
        if (row < frequency_ghz.size()) rows.push_back(row);
      }
    }
    // Two resonances can name the same row. Sorting comes first because unique() removes only
    // neighbouring duplicates.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const bool one = named.size() == 1;
    std::string text = std::string(one ? "a narrow resonance at " : "narrow resonances at ") +
                       listed(named) + ", narrower than the sweep's spacing";
    // A resonance may have disturbed no row at all; its position and width are then still
    // reported, without this clause.
    if (!rows.empty()) {
      std::vector<double> disturbed;
      for (const std::size_t row : rows) disturbed.push_back(frequency_ghz[row]);
      // Sorted again, now by frequency, because increasing row numbers do not ensure increasing
      // frequencies.
      std::sort(disturbed.begin(), disturbed.end());
      text += ": the rows near " + std::string(one ? "it" : "them") + " (" +
              frequencies_text(disturbed) + ") depart from a smooth trend";
    }
    text += "; sample finer there to follow " + std::string(one ? "it" : "them");
    warnings.push_back(std::move(text));
  }
  return warnings;
}

}  // namespace welkap::modematch
