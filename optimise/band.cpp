/*
 * Turns the design's enumerators into text and back, samples a band, reduces its analyses to worst
 * figures, and supplies the checks and statistics beside them. A band's path runs from
 * band_frequencies to band_figures, which analyses the frequencies in parallel and then compares
 * the rows in one thread, rounded by resolved. check_analysis comes before any analysis, since it
 * refuses a mode count that the horn or the memory cannot take. The name functions rest on tables
 * indexed by enumerator value. The normal draws keep half of a pair in the stream, so the order of
 * calls decides the sequence.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "numeric/memory.h"
#include "numeric/parallel.h"
#include "optimise/optimise.h"
#include "optimise/parallel.h"

namespace welkap {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without a precision, to_chars writes the shortest text that reads back as the same double: 24
// characters at most, so the 32 suffice. It adds no terminator, hence the string built from two
// pointers.
std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// Indexed by DesignField.
constexpr std::array<std::string_view, kDesignFieldCount> kDesignFieldNames = {"band",
                                                                               "return loss goal",
                                                                               "cross-polar goal",
                                                                               "frequencies",
                                                                               "vary",
                                                                               "max length",
                                                                               "starts",
                                                                               "max evaluations",
                                                                               "finish evaluations",
                                                                               "search modes",
                                                                               "modes",
                                                                               "check frequencies",
                                                                               "sections",
                                                                               "sigma radius",
                                                                               "sigma width",
                                                                               "samples",
                                                                               "beam goals",
                                                                               "time limit"};

// Indexed by Tunable.
constexpr std::array<std::string_view, kTunableCount> kTunableNames = {
    "converter", "first-depth", "mix", "power", "input-radius", "pitch"};

// Indexed by SearchMethod.
constexpr std::array<std::string_view, 2> kSearchMethodNames = {"cobyla", "gradient"};

}  // namespace

// The index found is cast to the enumerator, so the table must keep the enum's order: "gradient"
// at 1 gives the enumerator of value 1. The match is exact, case included, and an unknown name
// gives nullopt.
std::optional<SearchMethod> parse_search_method(std::string_view name) {
  for (std::size_t i = 0; i < kSearchMethodNames.size(); ++i) {
    if (kSearchMethodNames[i] == name) return static_cast<SearchMethod>(i);
  }
  return std::nullopt;
}

std::string_view search_method_name(SearchMethod method) {
  return kSearchMethodNames[static_cast<std::size_t>(method)];
}

std::string_view design_field_name(DesignField field) {
  return kDesignFieldNames[static_cast<std::size_t>(field)];
}

// A profile's error speaks alone, and the other members may then be empty, as prepare_optimisation
// leaves them. Otherwise the three parts are joined by spaces, so a reason is worded to follow its
// value: "return loss goal -3 dB must be at least 0 dB...".
std::string DesignError::message() const {
  if (profile) return profile->message();
  return std::string(design_field_name(field)) + " " + value_text + " " + reason;
}

std::optional<Tunable> parse_tunable(std::string_view name) {
  for (std::size_t i = 0; i < kTunableNames.size(); ++i) {
    if (kTunableNames[i] == name) return static_cast<Tunable>(i);
  }
  return std::nullopt;
}

std::string_view tunable_name(Tunable tunable) {
  return kTunableNames[static_cast<std::size_t>(tunable)];
}

// Rounds to a multiple of 1/steps, halves away from zero: 25.00004 at 10000 steps becomes
// 250000.4, then 250000, then 25. Infinities and NaN pass through unchanged, so callers must still
// test for them. steps must not be zero.
double resolved(double x, double steps) {
  if (!std::isfinite(x)) return x;
  return std::round(x * steps) / steps;
}

std::vector<double> band_frequencies(double band_min_ghz, double band_max_ghz, int count) {
  // A count of 1 would divide by zero below, and a negative one would become a huge size. Both,
  // and 0, give the middle of the band, so the result is never empty.
  if (count <= 1) return {0.5 * (band_min_ghz + band_max_ghz)};
  std::vector<double> f(static_cast<std::size_t>(count));
  // Both edges are samples: 5 points from 10 to 12 GHz lie 0.5 apart, at 10, 10.5, 11, 11.5 and
  // 12.
  const double step = (band_max_ghz - band_min_ghz) / (count - 1);
  for (int i = 0; i < count; ++i) f[static_cast<std::size_t>(i)] = band_min_ghz + i * step;
  f.back() = band_max_ghz;  // exactly, whatever the rounding of the steps
  return f;
}

// One failed frequency makes the three worst figures NaN and passes on its error; with several,
// the first in frequency order is reported, whichever thread failed first. A stop asked for leaves
// through parallel_for as Interrupted, with no figures.
BandFigures band_figures(const modematch::Horn& given, std::span<const double> frequency_ghz,
                         double return_loss_goal_db, double cross_polar_goal_db, int threads,
                         bool estimate, const StopRequest* stop) {
  const modematch::Horn horn = estimate ? modematch::with_error_estimate(given) : given;
  std::vector<modematch::Checked<modematch::FrequencyResult>> rows(
      frequency_ghz.size(), modematch::Checked<modematch::FrequencyResult>::failure(""));
  // The rows are sized beforehand and index i writes rows[i] alone, so the threads need no lock
  // and the reduction below does not depend on which finished first.
  parallel_for(
      frequency_ghz.size(), modematch::frequencies_in_flight(horn, frequency_ghz.size(), threads),
      [&](std::size_t i) { rows[i] = modematch::analyse(horn, frequency_ghz[i]); }, stop);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Starting values that a finite figure replaces. With no frequencies they remain, and the margin
  // comes out infinite.
  BandFigures figures{kInf, -kInf, kInf, {}};
  const auto margin = [&](double rl, double xp) {
    return std::min(rl - return_loss_goal_db, cross_polar_goal_db - xp);
  };
  // The rows that set the worst figures, as rounded (every machine picks the same).
  const modematch::FrequencyResult *lowest_rl = nullptr, *highest_xp = nullptr, *least = nullptr;
  double least_margin = kInf;
  for (const auto& row : rows) {
    if (!row) {
      figures = {kNaN, kNaN, kNaN, row.error()};
      return figures;
    }
    const double rl = resolved(row->return_loss_db, kDecibelSteps);
    const double xp = resolved(row->cross_polar_db, kDecibelSteps);
    // The null test takes the first row even when its return loss is infinite, which is not below
    // the starting infinity. The pointer is therefore set once a row has been read, and ties stay
    // with the earlier row.
    if (!lowest_rl || rl < figures.worst_return_loss_db) {
      figures.worst_return_loss_db = rl;
      lowest_rl = &*row;
    }
    if (!highest_xp || xp > figures.worst_cross_polar_db) {
      figures.worst_cross_polar_db = xp;
      highest_xp = &*row;
    }
    // The row of least margin need not set both figures. With goals of 25 and -30 dB, rows of
    // 26/-40 and 30/-30.5 have margins 1 and 0.5: the first sets the return loss, the second the
    // cross-polar and the margin.
    if (!least || margin(rl, xp) < least_margin) {
      least_margin = margin(rl, xp);
      least = &*row;
    }
    if (row->loss) {
      const double il = resolved(row->loss->insertion_loss_db, kInsertionLossSteps);
      // Negated so that it also holds against NaN: a NaN in the figure gives way to the next loss,
      // where il > NaN would keep it for good.
      if (!(il <= figures.worst_insertion_loss_db)) figures.worst_insertion_loss_db = il;
    }
  }
  figures.worst_margin_db =
      resolved(margin(figures.worst_return_loss_db, figures.worst_cross_polar_db), kDecibelSteps);
  // Each worst figure's truncation error is that of the row that sets it: the
  // worst at N/2 may lie elsewhere, on a narrow resonance that has moved with N,
  // which says nothing of the figure at N.
  if (least && lowest_rl->truncation && highest_xp->truncation && least->truncation) {
    // least is tested first because it is null when there were no rows; the first row sets all
    // three pointers together.
    figures.return_loss_error_db = resolved(lowest_rl->truncation->return_loss_db, kDecibelSteps);
    figures.cross_polar_error_db = resolved(highest_xp->truncation->cross_polar_db, kDecibelSteps);
    const modematch::TruncationError& e = *least->truncation;
    // The margins are compared, not the figures, as the goal that limits may change between the
    // mode counts. With goals of 25 and -30 dB, 26/-32 gives 1 and a coarse 28/-30.5 gives 0.5: an
    // error of 0.5 dB, though the return loss moved by 2.
    const double fine = margin(least->return_loss_db, least->cross_polar_db);
    const double coarse = margin(e.coarse_return_loss_db, e.coarse_cross_polar_db);
    // Equality comes first, since two equal infinities would subtract to NaN. A coarse margin that
    // is NaN counts as an infinite error, so it cannot pass for a small one.
    figures.margin_error_db = resolved(fine == coarse       ? 0.0
                                       : std::isnan(coarse) ? kInf
                                                            : std::fabs(fine - coarse),
                                       kDecibelSteps);
  }
  return figures;
}

// Returns the first refusal, the mode count's reach before the memory, or nullopt when both pass.
// field names the option at fault, so the same check serves the search's modes and the final ones.
// A frequency equal to the reach is accepted.
std::optional<DesignError> check_analysis(const Geometry& geometry, int modes, double highest_ghz,
                                          DesignField field) {
  const double reach = modematch::highest_frequency_ghz(geometry.sections, geometry.unit, modes);
  if (highest_ghz > reach) {
    const int least = modematch::least_modes_for(geometry.sections, geometry.unit, highest_ghz);
    char above[32];
    std::snprintf(above, sizeof above, "%.4f", reach);
    std::string reason = "keeps too few modes for this horn at " + shortest(highest_ghz) +
                         " GHz: above " + above +
                         " GHz the widest section carries propagating modes that it leaves out, "
                         "and the field cannot be represented; ";
    reason += least <= modematch::kMaxModes
                  ? "it needs " + std::to_string(least) + " or more"
                  : "no mode count up to " + std::to_string(modematch::kMaxModes) + " reaches it";
    return DesignError{field, std::to_string(modes), std::move(reason), std::nullopt};
  }
  const modematch::MemoryNeed need = modematch::memory_need(geometry.sections, modes);
  if (!modematch::fits_in_memory(need)) {
    std::string text =
        modematch::memory_refusal("", need, modematch::most_modes_in_memory(geometry.sections));
    // message() puts its own space before the reason, so the text's first character is dropped.
    // substr(1) throws on an empty text: memory_refusal must return at least one character.
    return DesignError{field, std::to_string(modes), text.substr(1), std::nullopt};
  }
  return std::nullopt;
}

// Counts an item as one horn and one frequency's memory. That holds while an item analyses its
// frequencies one at a time, as run_start does by giving its evaluator one thread.
int samples_in_flight(const modematch::MemoryNeed& need, std::size_t count, int threads) {
  return items_in_flight(need.horn_bytes + need.frequency_bytes, count, threads);
}

// The 95 % Wilson interval for a pass rate: 95 of 100 gives about 0.888 to 0.978, and 10 of 10
// about 0.722 to 1. No samples give the whole range 0 to 1. passed must lie from 0 to samples, or
// the root may be taken of a negative number.
std::pair<double, double> wilson_interval(int passed, int samples) {
  if (samples <= 0) return {0.0, 1.0};
  constexpr double z = 1.959963984540054;  // the standard normal's 97.5 % point
  const double n = samples;
  const double p = passed / n;
  const double scale = 1.0 + z * z / n;
  const double centre = (p + z * z / (2.0 * n)) / scale;
  const double half = z * std::sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n)) / scale;
  // At 0 or n passed one end is exactly 0 or 1; the formula leaves a rounding there.
  const double low = passed == 0 ? 0.0 : std::max(0.0, centre - half);
  const double high = passed == samples ? 1.0 : std::min(1.0, centre + half);
  return {low, high};
}

namespace design_detail {

// Needs a positive finite x. Uses frexp and plain arithmetic, so the result does not hang on the
// library's log, whose last digits may differ between platforms. For x = 8, frexp gives 0.5 and 4,
// the doubling makes them 1 and 3, the series vanishes and 3 ln 2 remains.
double natural_log(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // in [0.5, 1)
  if (m < 0.5 * std::numbers::sqrt2) {
    m *= 2.0;
    --exponent;
  }
  // ln m = 2 atanh(t). With m brought between √½ and √2, |t| stays below 0.172, so the terms past
  // t^25 are too small to show in a double.
  const double t = (m - 1.0) / (m + 1.0);
  const double t2 = t * t;
  double series = 0.0;
  // Horner's rule from the highest term down: 1 + t²/3 + t⁴/5 and so on to t²⁴/25.
  for (int k = 25; k >= 1; k -= 2) series = series * t2 + 1.0 / k;
  return 2.0 * t * series + exponent * std::numbers::ln2;
}

// Normal draws by the polar method, those beyond 3 in size thrown away and drawn again. A pair of
// uniforms yields two normals, and the second waits in the stream for the next call.
double SeededStream::truncated_normal() {
  for (;;) {
    double z;
    if (has_spare_) {
      z = spare_;
      // Cleared before the range test, so a spare beyond 3 is dropped and the loop goes on to a
      // new pair.
      has_spare_ = false;
    } else {
      double u = 0.0, v = 0.0, s = 0.0;
      do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
      } while (s >= 1.0 || s == 0.0);
      // For u = 0.6 and v = -0.3, s is 0.45 and the scale about 1.884: 1.130 is returned and
      // -0.565 kept.
      const double scale = std::sqrt(-2.0 * natural_log(s) / s);
      z = u * scale;
      spare_ = v * scale;
      has_spare_ = true;
    }
    if (std::fabs(z) <= 3.0) return z;
  }
}

}  // namespace design_detail

}  // namespace welkap
