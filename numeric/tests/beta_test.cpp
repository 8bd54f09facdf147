// The regularized incomplete beta function against its closed forms and scipy's
// betainc, and the correlation threshold against the critical values of
// Pearson's r in the statistics tables (two-sided 5 %: df 8 0.632, df 18 0.444,
// df 98 0.197) and scipy's Student t for a Bonferroni level.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numeric/beta.h"

namespace {

using welkap::correlation_threshold;
using welkap::regularized_incomplete_beta;

TEST(IncompleteBeta, ClosedFormsAndReferenceValues) {
  for (const double x : {0.0, 1e-6, 0.05, 0.3, 0.5, 0.7, 0.95, 1.0}) {
    EXPECT_NEAR(regularized_incomplete_beta(1.0, 1.0, x), x, 1e-14) << x;
    EXPECT_NEAR(regularized_incomplete_beta(3.0, 1.0, x), x * x * x, 1e-14) << x;
    EXPECT_NEAR(regularized_incomplete_beta(1.0, 2.5, x), 1.0 - std::pow(1.0 - x, 2.5), 1e-14) << x;
    EXPECT_NEAR(regularized_incomplete_beta(0.5, 0.5, x),
                2.0 / std::numbers::pi * std::asin(std::sqrt(x)), 1e-14)
        << x;
  }
  // scipy.special.betainc(a, b, x), scipy 1.10.
  EXPECT_NEAR(regularized_incomplete_beta(2.5, 0.5, 0.3), 0.01892712407194565, 1e-15);
  EXPECT_NEAR(regularized_incomplete_beta(99.0, 0.5, 0.9), 5.073782358758357e-06, 1e-17);
  EXPECT_TRUE(std::isnan(regularized_incomplete_beta(0.0, 1.0, 0.5)));
  EXPECT_TRUE(std::isnan(regularized_incomplete_beta(1.0, 1.0, 1.5)));
}

TEST(CorrelationThreshold, CriticalValuesOfPearsonsR) {
  // Tables: n = df + 2 pairs, two-sided 5 %.
  EXPECT_NEAR(correlation_threshold(10, 0.05), 0.632, 5e-4);
  EXPECT_NEAR(correlation_threshold(20, 0.05), 0.444, 5e-4);
  EXPECT_NEAR(correlation_threshold(100, 0.05), 0.197, 5e-4);
  // t/√(n − 2 + t²), t = scipy.stats.t.ppf(1 − 0.05/(2m), n − 2): 200 samples and 292
  // correlations, and 20 samples.
  EXPECT_NEAR(correlation_threshold(200, 0.05 / 292), 0.26269940496191513, 1e-10);
  EXPECT_NEAR(correlation_threshold(20, 0.05 / 292), 0.7436329025451272, 1e-10);
  EXPECT_NEAR(correlation_threshold(1000, 1.0), 0.0, 1e-15);
  EXPECT_TRUE(std::isnan(correlation_threshold(2, 0.05)));
  EXPECT_TRUE(std::isnan(correlation_threshold(100, 0.0)));
}

}  // namespace
