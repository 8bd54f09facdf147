// The regularized incomplete beta function I_x(a, b) in double precision, by its
// continued fraction (modified Lentz), and from it the tail of the sample
// correlation of independent normal pairs: the |r| that chance exceeds with a
// given probability (for telling a sensitivity from noise).
#pragma once

namespace welkap {

// I_x(a, b) for a, b > 0 and x in [0, 1], to about 1e-14; NaN outside.
double regularized_incomplete_beta(double a, double b, double x);

// The r >= 0 with P(|R| >= r) = probability, R the correlation of n independent
// pairs, one of them normal: I_{1−r²}((n − 2)/2, 1/2) = probability, exact for
// normal pairs. NaN for n < 3 or a probability outside (0, 1].
double correlation_threshold(int n, double probability);

}  // namespace welkap
