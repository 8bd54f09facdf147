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
constexpr double kTm11 = 3.8317059702075123;

std::string digits(const char* format, double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// "8 GHz", "8 and 8.5 GHz", "4 frequencies from 8 to 9.5 GHz".
// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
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
  return mhz >= 10.0 ? digits("%.0f", mhz) : digits("%.2g", mhz);
}

std::string guide_text(const char* which, double radius, Unit unit) {
  return std::string(which) + " guide (radius " + digits("%.6g", radius) + " " +
         std::string(unit_name(unit)) + ")";
}

// The TE11 cutoff of a guide of that radius, in GHz.
double te11_cutoff_ghz(double radius, Unit unit) {
  return kTe11 * wavelength_in(unit, 1.0) / (2.0 * std::numbers::pi * radius);
}

}  // namespace

std::string input_cutoff_text(const Horn& horn) {
  const double radius = horn.sections().front().radius;
  return "the TE11 cutoff of the " + guide_text("input", radius, horn.unit()) + ", " +
         digits("%.4g", te11_cutoff_ghz(radius, horn.unit())) + " GHz";
}

std::vector<std::string> sweep_warnings(const Horn& horn, std::span<const double> frequency_ghz,
                                        const SweepResult& sweep) {
  const std::string unit(unit_name(horn.unit()));
  const double c = wavelength_in(horn.unit(), 1.0);  // the speed of light, unit·GHz
  const double input_radius = horn.sections().front().radius;
  const double aperture_radius = horn.sections().back().radius;
  const double input_cutoff = kTe11 * c / (2.0 * std::numbers::pi * input_radius);
  const double aperture_cutoff = kTe11 * c / (2.0 * std::numbers::pi * aperture_radius);
  const auto guide = [&](const char* which, double radius) {
    return guide_text(which, radius, horn.unit());
  };

  std::vector<double> below_input, below_aperture, other;
  std::string other_reason;
  bool multimode = false, small_aperture = false, no_3db = false, no_10db = false;
  for (std::size_t i = 0; i < sweep.rows.size() && i < frequency_ghz.size(); ++i) {
    const Checked<FrequencyResult>& row = sweep.rows[i];
    const double f = frequency_ghz[i];
    if (!row) {
      if (!(f > input_cutoff)) {
        below_input.push_back(f);
      } else if (!(f > aperture_cutoff)) {
        below_aperture.push_back(f);
      } else {
        if (other.empty()) other_reason = row.error();
        other.push_back(f);
      }
      continue;
    }
    multimode = multimode || row->input_propagating > 1;
    small_aperture = small_aperture || aperture_radius < c / f;
    for (const PlaneFigures* plane : {&row->e_plane, &row->h_plane}) {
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
                       digits("%.4g", kTm11 * c / (2.0 * std::numbers::pi * input_radius)) +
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

  if (!sweep.resonances.empty()) {
    std::vector<std::string> named;
    std::vector<std::size_t> rows;
    for (const Resonance& r : sweep.resonances) {
      named.push_back(digits("%.4f", r.frequency_ghz) + " GHz (" + width_text(r.width_ghz) +
                      " MHz wide)");
      for (const std::size_t row : r.rows) {
        if (row < frequency_ghz.size()) rows.push_back(row);
      }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const bool one = named.size() == 1;
    std::string text = std::string(one ? "a narrow resonance at " : "narrow resonances at ") +
                       listed(named) + ", narrower than the sweep's spacing";
    if (!rows.empty()) {
      std::vector<double> disturbed;
      for (const std::size_t row : rows) disturbed.push_back(frequency_ghz[row]);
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
