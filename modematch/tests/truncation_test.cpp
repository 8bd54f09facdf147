// What an analysis says of its own convergence, and what it refuses: the
// truncation error against a solve at many more modes, exactly zero where the
// truncation changes nothing, the mode count that cannot represent the field,
// the aperture's bound on the directivity, the memory a horn takes, and the
// warnings of a short sweep and of a multimode input guide.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "modematch/modematch.h"
#include "modematch/tests/corrugated_horn.h"
#include "numeric/memory.h"

namespace welkap::modematch {
namespace {

constexpr double kPi = std::numbers::pi;

Horn prepared(const std::vector<Section>& sections, int modes) {
  Checked<Horn> h = prepare(sections, Unit::cm, modes);
  EXPECT_TRUE(h.ok()) << h.error();
  return with_error_estimate(*h);
}

bool has_warning(const std::vector<std::string>& warnings, const std::string& start) {
  for (const std::string& w : warnings) {
    if (w.starts_with(start)) return true;
  }
  return false;
}

// The README's horn at the default N, at frequencies of the upper band away
// from its resonances, against N = 320: the estimate (the change from 70 to
// 140) is at least the error wherever that error matters (above the
// tolerance), and within a few hundredths of a decibel of it elsewhere. The
// levels that matter are those the warnings count.
TEST(TruncationError, CoversTheErrorAgainstManyMoreModes) {
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const std::vector<double> f = {10.4, 11.0, 11.6, 12.2};
  const Checked<SweepResult> at_default = sweep(prepared(built.sections, kDefaultModes), f, 2);
  const Checked<Horn> many = prepare(built.sections, Unit::cm, 320);
  ASSERT_TRUE(at_default.ok() && many.ok());
  for (std::size_t i = 0; i < f.size(); ++i) {
    const FrequencyResult& r = *at_default->rows[i];
    const Checked<FrequencyResult> reference = analyse(*many, f[i]);
    ASSERT_TRUE(reference.ok() && r.truncation);
    const TruncationError& e = *r.truncation;
    EXPECT_EQ(e.coarse_modes, kDefaultModes / 2);
    struct Figure {
      const char* name;
      double value, converged, estimate;
      bool matters;
    };
    const Figure figures[] = {
        {"RL", r.return_loss_db, reference->return_loss_db, e.return_loss_db,
         e.return_loss_matters},
        {"XP", r.cross_polar_db, reference->cross_polar_db, e.cross_polar_db,
         e.cross_polar_matters},
        {"D", r.directivity_dbi, reference->directivity_dbi, e.directivity_db, true}};
    for (const Figure& x : figures) {
      if (!x.matters) continue;
      const double error = std::fabs(x.value - x.converged);
      EXPECT_LE(error, x.estimate + 0.05) << x.name << " at " << f[i] << " GHz";
      if (error > kTruncationToleranceDb) {
        EXPECT_GT(x.estimate, kTruncationToleranceDb) << x.name << " at " << f[i] << " GHz";
      }
      RecordProperty(std::string(x.name) + "_" + std::to_string(f[i]),
                     "error " + testing::PrintToString(error) + ", estimate " +
                         testing::PrintToString(x.estimate));
    }
  }
}

// A uniform guide couples no modes: every truncation gives the same figures,
// and its infinite return loss (no reflection) changes by nothing. With N = 1
// the estimate's count is N itself.
TEST(TruncationError, NothingWhereTheTruncationChangesNothing) {
  for (const int modes : {1, 40}) {
    const Horn guide = prepared({{1.3, 4.0}}, modes);
    const Checked<FrequencyResult> r = analyse(guide, 10.0);
    ASSERT_TRUE(r.ok() && r->truncation) << r.error();
    EXPECT_EQ(r->return_loss_db, HUGE_VAL);
    EXPECT_EQ(r->truncation->coarse_modes, (modes + 1) / 2);
    EXPECT_EQ(r->truncation->return_loss_db, 0.0);
    EXPECT_EQ(r->truncation->cross_polar_db, 0.0);
    EXPECT_EQ(r->truncation->directivity_db, 0.0);
    EXPECT_EQ(r->truncation->significant_db, 0.0);
  }
}

// K_max must reach k: above it the widest section carries propagating modes
// the truncation leaves out. highest_frequency_ghz is where k = K_max, and
// least_modes_for the least N whose K_max reaches a frequency.
TEST(ModeCount, RefusesWhatCannotRepresentTheField) {
  const std::vector<Section> step = {{1.0, 2.0}, {1.5, 2.0}};
  const Horn horn = prepared(step, 15);
  const double highest = horn.highest_frequency_ghz();
  EXPECT_DOUBLE_EQ(highest, horn.k_max() * testing_horn::kSpeedOfLight / (2.0 * kPi));
  EXPECT_DOUBLE_EQ(highest, highest_frequency_ghz(step, Unit::cm, 15));
  EXPECT_TRUE(analyse(horn, 0.999 * highest).ok());
  const Checked<FrequencyResult> above = analyse(horn, 1.001 * highest);
  ASSERT_FALSE(above.ok());
  EXPECT_NE(above.error().find("more than the N = 15 kept"), std::string::npos) << above.error();
  // Far above, refused at once (not a pattern scan of 10^8 angles).
  EXPECT_FALSE(analyse(horn, 2147483648.0).ok());

  for (const double f : {12.0, 40.0, 90.0}) {
    const int least = least_modes_for(step, Unit::cm, f);
    ASSERT_LE(least, kMaxModes);
    EXPECT_GE(highest_frequency_ghz(step, Unit::cm, least), f);
    EXPECT_LT(highest_frequency_ghz(step, Unit::cm, least - 1), f);
  }
  EXPECT_EQ(least_modes_for(step, Unit::cm, 1e7), kMaxModes + 1);
}

// A guide just above its TE11 cutoff radiates a field whose admittance
// vanishes: the Huygens directivity of the matched-aperture model grows past
// (ka)², which no aperture field reaches, and the warnings say so. Well above
// cutoff the open guide's directivity stays under the bound (0.837 of it for
// large ka).
TEST(ApertureBound, DirectivityAboveItIsWarnedOf) {
  const double radius = 1.0;
  const double cutoff = 1.8411837813406593 * testing_horn::kSpeedOfLight / (2.0 * kPi * radius);
  const Horn guide = prepared({{radius, 2.0}}, 10);
  const std::vector<double> near_cutoff = {cutoff * 1.0001};
  const Checked<SweepResult> near = sweep(guide, near_cutoff, 1);
  ASSERT_TRUE(near.ok() && near->rows[0].ok());
  EXPECT_GT(near->rows[0]->directivity_dbi, near->rows[0]->aperture_bound_dbi);
  EXPECT_TRUE(has_warning(sweep_warnings(guide, near_cutoff, *near), "directivity above 4πA/λ²"));

  const std::vector<double> well_above = {2.0 * cutoff};
  const Checked<SweepResult> above = sweep(guide, well_above, 1);
  ASSERT_TRUE(above.ok() && above->rows[0].ok());
  EXPECT_LT(above->rows[0]->directivity_dbi, above->rows[0]->aperture_bound_dbi);
  EXPECT_FALSE(has_warning(sweep_warnings(guide, well_above, *above), "directivity above"));
}

// The input guide's second mode is told from its radius, not from the modes
// kept: the warning is the same at every N.
TEST(Warnings, MultimodeInputWhateverTheModeCount) {
  // TM11 of a 1.5 cm guide: 3.8317 c / (2π 1.5 cm) = 12.19 GHz.
  const std::vector<Section> stack = {{1.5, 1.0}, {1.8, 1.0}};
  const std::vector<double> f = {13.0};
  std::vector<std::string> first;
  for (const int modes : {4, 20, 80}) {
    const Horn horn = prepared(stack, modes);
    const Checked<SweepResult> s = sweep(horn, f, 1);
    ASSERT_TRUE(s.ok());
    std::vector<std::string> multimode;
    for (const std::string& w : sweep_warnings(horn, f, *s)) {
      if (w.find("carries more than TE11") != std::string::npos) multimode.push_back(w);
    }
    ASSERT_EQ(multimode.size(), 1u) << modes;
    if (first.empty()) first = multimode;
    EXPECT_EQ(multimode, first) << modes;
  }
}

// A cavity between two irises (the resonance test's) resonates near 10.45 GHz,
// a few MHz wide: sweeps of two and three rows straddling it find it on a
// grid of their own, and a lone row 0.5 % away from it is told of it.
TEST(Sweep, ShortSweepsSearchForResonances) {
  const Horn horn = prepared({{1.2, 1.0}, {0.35, 0.05}, {1.2, 2.0}, {0.35, 0.05}, {1.2, 1.0}}, 30);
  std::vector<double> grid;
  for (int i = 0; i <= 36; ++i) grid.push_back(9.9 + 0.02 * i);
  const Checked<SweepResult> fine = sweep(horn, grid, 2);
  ASSERT_TRUE(fine.ok());
  ASSERT_EQ(fine->resonances.size(), 1u);
  const double f0 = fine->resonances[0].frequency_ghz;
  for (const std::vector<double>& rows :
       {std::vector<double>{f0 - 0.3, f0 + 0.2}, std::vector<double>{f0 - 0.3, f0 - 0.01, f0 + 0.3},
        std::vector<double>{f0 * 1.005}}) {
    const Checked<SweepResult> s = sweep(horn, rows, 2);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s->resonances.size(), 1u) << rows.size() << " rows";
    EXPECT_NEAR(s->resonances[0].frequency_ghz, f0, fine->resonances[0].width_ghz);
    EXPECT_TRUE(has_warning(sweep_warnings(horn, rows, *s), "a narrow resonance at"));
    for (const std::size_t row : s->resonances[0].rows) EXPECT_LT(row, rows.size());
  }
}

// The memory estimate grows with the stack and as N², the horn's part with the
// distinct steps only; what fits is decided against the room this process has.
TEST(Memory, NeedGrowsWithTheStackAndTheModes) {
  const auto alternating = [](int n) {
    std::vector<Section> stack;
    for (int i = 0; i < n; ++i) stack.push_back({i % 2 ? 1.3 : 1.0, 0.1});
    return stack;
  };
  const MemoryNeed two = memory_need(alternating(2), 140);
  const MemoryNeed thousand = memory_need(alternating(1000), 140);
  const MemoryNeed more = memory_need(alternating(2000), 140);
  // Each section adds the same to a frequency; the horn's couplings are the
  // same two distinct steps.
  const double per_section = (more.frequency_bytes - thousand.frequency_bytes) / 1000.0;
  EXPECT_NEAR((thousand.frequency_bytes - two.frequency_bytes) / 998.0, per_section,
              1e-9 * per_section);
  EXPECT_NEAR(thousand.horn_bytes, two.horn_bytes, 1e-3 * two.horn_bytes + 2e5);
  // Twice the modes, four times the matrices.
  const MemoryNeed doubled = memory_need(alternating(1000), 280);
  EXPECT_NEAR(doubled.frequency_bytes / thousand.frequency_bytes, 4.0, 0.2);
  // One frequency of the README's horn at N = 140 holds tens of megabytes.
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  const MemoryNeed readme = memory_need(built.sections, kDefaultModes);
  EXPECT_GT(readme.frequency_bytes, 20e6);
  EXPECT_LT(readme.frequency_bytes, 200e6);
  EXPECT_TRUE(fits_in_memory(readme));
  EXPECT_FALSE(fits_in_memory({1e18, 1e18}));
  const std::string refusal = memory_refusal("N = 140", {2e9, 10.5e9}, 60);
  EXPECT_TRUE(
      refusal.starts_with("N = 140 needs 12.5 GB for this stack (2 GB for the horn, "
                          "10.5 GB for each frequency at once), more than the "))
      << refusal;
  EXPECT_TRUE(refusal.ends_with(" of memory available: at most 60 modes fit")) << refusal;
  EXPECT_TRUE(memory_refusal("N = 1", {1e18, 1e18}, 0).ends_with("(a shorter stack would)"));
  const std::pair<double, const char*> amounts[] = {
      {0.0, "0 bytes"},    {999.0, "999 bytes"}, {1500.0, "1.5 kB"}, {640e6, "640 MB"},
      {1.25e9, "1.25 GB"}, {12.5e9, "12.5 GB"},  {999.6e9, "1 TB"}};
  for (const auto& [bytes, text] : amounts) EXPECT_EQ(memory_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace welkap::modematch
