/*
 * Tests a root finder that works on a bracket with a change of sign, and a maximum finder that
 * works on an interval. Both run over tables of functions with known answers, and the root
 * finder's number of evaluations is limited as well.
 */
#include "numeric/roots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace welkap {
namespace {

struct RootCase {
  const char* name;
  double (*f)(double);
  double lo, hi;
  double root;
};

// The "step" row never takes the value zero, so the answer is the place where the sign jumps.
const RootCase kRoots[] = {
    {"cos x = x", [](double x) { return std::cos(x) - x; }, 0.0, 1.0, 0.73908513321516064},
    {"cube root of 2", [](double x) { return x * x * x - 2.0; }, 0.0, 2.0, std::cbrt(2.0)},
    {"decreasing", [](double x) { return 1.0 - x * x; }, 0.0, 3.0, 1.0},
    {"bracket given high to low", [](double x) { return std::sin(x); }, 4.0, 2.0, std::numbers::pi},
    {"step", [](double x) { return x < 0.3 ? -1.0 : 1.0; }, 0.0, 1.0, 0.3},
    {"root at the end", [](double x) { return x - 2.0; }, 0.0, 2.0, 2.0},
    {"flat root", [](double x) { return std::pow(x - 0.5, 5.0); }, 0.0, 1.7, 0.5},
};

TEST(FindRoot, WithinTheTolerance) {
  for (const double tol : {1e-6, 1e-12}) {
    for (const RootCase& c : kRoots) {
      // The tolerance applies to x and not to the function value: 1e-6 away from the flat root the
      // function is only 1e-30.
      EXPECT_NEAR(find_root(c.f, c.lo, c.hi, tol), c.root, tol) << c.name << " to " << tol;
    }
  }
}

TEST(FindRoot, FewEvaluationsOnASmoothFunction) {
  int calls = 0;
  find_root(
      [&calls](double x) {
        ++calls;
        return std::exp(x) - 3.0;
      },
      0.0, 5.0, 1e-13);
  // Plain bisection would need about 46 halvings to bring a width of 5 down to 1e-13.
  EXPECT_LE(calls, 15);
}

struct MaximumCase {
  const char* name;
  double (*f)(double);
  double lo, hi;
  double at;
};

const MaximumCase kMaxima[] = {
    {"sin", [](double x) { return std::sin(x); }, 0.0, 3.0, std::numbers::pi / 2.0},
    {"x e^-x", [](double x) { return x * std::exp(-x); }, 0.0, 5.0, 1.0},
    {"Gaussian", [](double x) { return std::exp(-(x - 2.5) * (x - 2.5)); }, 0.0, 10.0, 2.5},
    {"narrow lobe", [](double x) { return 1.0 / (1.0 + 1e6 * (x - 0.123) * (x - 0.123)); }, 0.0,
     1.0, 0.123},
    {"at the upper end", [](double x) { return x; }, 0.0, 1.0, 1.0},
};

// To the tolerance asked, or to the √ε·|x| limit of locating a smooth maximum.
TEST(FindMaximum, WithinTheTolerance) {
  for (const MaximumCase& c : kMaxima) {
    const double tol = 1e-9;
    // For the Gaussian at 2.5 the second term is 7.5e-8 and outweighs the 1e-9 asked for.
    EXPECT_NEAR(find_maximum(c.f, c.lo, c.hi, tol), c.at, tol + 3e-8 * std::fabs(c.at)) << c.name;
  }
}

}  // namespace
}  // namespace welkap
