// The engine against an independent full-wave solver: the TE11 reflection of a
// single step and of a 4-slot corrugated stack between matched guides, computed
// by FDTD (Meep, cylindrical, m = 1) at three resolutions and extrapolated to
// zero cell size (validation/meep/, made by its meep_s11.py; Meep is not needed
// here). The step must agree within 0.1 dB and 2°, the stack within 0.3 dB and
// 5°, at the default mode count; the residual of every point is printed, with the
// engine's own change when N doubles beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "modematch/modematch.h"

namespace welkap::modematch {
namespace {

struct Reference {
  std::vector<Section> sections;  // cm
  struct Point {
    double frequency_ghz;
    std::complex<double> s11;
  };
  std::vector<Point> extrapolated;
};

// A csv of validation/meep: '#' lines, one of which holds the sections as
// "# sections (radius_cm, length_cm), ...: [[r, l], ...]", then a header and one
// row per frequency and resolution; the rows "extrapolated" are the reference.
Reference read_reference(const std::string& name) {
  Reference reference;
  std::ifstream in(std::string(WELKAP_MEEP_DATA) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.starts_with("# sections")) {
      const nlohmann::json sections = nlohmann::json::parse(line.substr(line.find("[[")));
      for (const auto& s : sections) {
        reference.sections.push_back({s[0].get<double>(), s[1].get<double>()});
      }
      continue;
    }
    if (line.empty() || line.starts_with("#")) continue;
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (header.empty()) {
      header = fields;
      continue;
    }
    const auto column = [&](const std::string& title) {
      const auto at = std::find(header.begin(), header.end(), title);
      EXPECT_NE(at, header.end()) << title;
      return fields.at(static_cast<std::size_t>(at - header.begin()));
    };
    if (column("resolution") != "extrapolated") continue;
    reference.extrapolated.push_back({std::stod(column("frequency_ghz")),
                                      {std::stod(column("s11_re")), std::stod(column("s11_im"))}});
  }
  return reference;
}

double db(std::complex<double> s) {
  return 20.0 * std::log10(std::abs(s));
}

// Phase of a over b in degrees, in (−180, 180].
double phase_difference_deg(std::complex<double> a, std::complex<double> b) {
  return std::arg(a / b) * (180.0 / std::numbers::pi);
}

void compare(const std::string& name, double tolerance_db, double tolerance_deg) {
  const Reference reference = read_reference(name);
  ASSERT_FALSE(reference.sections.empty()) << name;
  ASSERT_GE(reference.extrapolated.size(), 4u) << name;
  const Checked<Horn> horn = prepare(reference.sections, Unit::cm, kDefaultModes);
  const Checked<Horn> doubled = prepare(reference.sections, Unit::cm, 2 * kDefaultModes);
  ASSERT_TRUE(horn.ok() && doubled.ok());
  std::printf("%s: engine at N = %d against Meep extrapolated (and the change at N = %d)\n",
              name.c_str(), kDefaultModes, 2 * kDefaultModes);
  for (const Reference::Point& p : reference.extrapolated) {
    const Checked<FrequencyResult> r = analyse(*horn, p.frequency_ghz);
    const Checked<FrequencyResult> r2 = analyse(*doubled, p.frequency_ghz);
    ASSERT_TRUE(r.ok() && r2.ok()) << r.error();
    const double residual_db = db(r->s11) - db(p.s11);
    const double residual_deg = phase_difference_deg(r->s11, p.s11);
    std::printf(
        "  %6.2f GHz  Meep %8.3f dB %8.2f deg  engine %8.3f dB %8.2f deg  residual %+.3f dB "
        "%+.2f deg  (doubling N: %+.3f dB %+.2f deg)\n",
        p.frequency_ghz, db(p.s11), std::arg(p.s11) * 180.0 / std::numbers::pi, db(r->s11),
        r->s11_phase_deg, residual_db, residual_deg, db(r2->s11) - db(r->s11),
        phase_difference_deg(r2->s11, r->s11));
    char key[64];
    std::snprintf(key, sizeof key, "%s_%.2f_GHz", name.c_str(), p.frequency_ghz);
    char value[64];
    std::snprintf(value, sizeof value, "%+.3f dB %+.2f deg", residual_db, residual_deg);
    testing::Test::RecordProperty(key, value);
    EXPECT_LT(std::abs(residual_db), tolerance_db) << name << " at " << p.frequency_ghz;
    EXPECT_LT(std::abs(residual_deg), tolerance_deg) << name << " at " << p.frequency_ghz;
  }
}

TEST(AgainstMeep, SingleStep) {
  compare("step.csv", 0.1, 2.0);
}

TEST(AgainstMeep, CorrugatedStack) {
  compare("stack.csv", 0.3, 5.0);
}

// The convention check of the data itself: a guide shorted 0.3 cm beyond port 1
// reflects −exp(−2jβL) exactly; the extrapolated FDTD values must show it, or
// the comparisons above compare different conventions.
TEST(AgainstMeep, TheDataFollowOurConventions) {
  const Reference reference = read_reference("short.csv");
  ASSERT_GE(reference.extrapolated.size(), 4u);
  for (const Reference::Point& p : reference.extrapolated) {
    const double k = 2.0 * std::numbers::pi * p.frequency_ghz / 29.9792458;
    const double beta = std::sqrt(k * k - std::pow(1.8411837813406593 / 1.0, 2));
    const std::complex<double> exact = -std::exp(std::complex<double>(0.0, -2.0 * beta * 0.3));
    EXPECT_LT(std::abs(p.s11 - exact), 2e-3) << p.frequency_ghz;
  }
}

}  // namespace
}  // namespace welkap::modematch
