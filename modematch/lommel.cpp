/*
 * Evaluates the Lommel integrals and the Bessel pairs they are built from. lommel picks its route
 * by the distance between x and y: the limit formula when they are equal, quadrature when they are
 * close, and otherwise the closed form fed by two bessel_pair calls.
 */
#include "modematch/lommel.h"

#include <cassert>
#include <cmath>

#include "numeric/bessel_double.h"
#include "numeric/bessel_j2.h"
#include "numeric/integration.h"

namespace welkap::modematch {

namespace {

double bessel_j(int order, double z) {
  switch (order) {
    case 0:
      return bessel_j0(z);
    case 1:
      return bessel_j1(z);
    default:
      return bessel_j2(z);
  }
}

}  // namespace

BesselPair bessel_pair(int order, double z) {
  assert(order >= 0 && order <= 2);
  const double j0 = bessel_j0(z);
  const double j1 = bessel_j1(z);
  switch (order) {
    case 0:  // J0′ = −J1
      return {j0, -z * j1};
    case 1:  // z J1′ = z J0 − J1
      return {j1, z * j0 - j1};
    default: {  // J2 = 2J1/z − J0 (series near 0), z J2′ = z J1 − 2 J2
      const double j2 = bessel_j2(z);
      return {j2, z * j1 - 2.0 * j2};
    }
  }
}

double lommel_by_quadrature(int order, double x, double y) {
  // The node count grows with the oscillation of the integrand: x = y = 3.8 gives 3 + 24 = 27.
  const int n = static_cast<int>(0.5 * (x + y)) + 24;
  const GaussRule& rule = gauss_legendre(n);
  double sum = 0.0;
  for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
    // Maps the rule's [−1, 1] to [0, 1]; the 0.5 on the sum is the matching Jacobian.
    const double s = 0.5 * (rule.nodes[i] + 1.0);
    sum += rule.weights[i] * bessel_j(order, x * s) * bessel_j(order, y * s) * s;
  }
  return 0.5 * sum;
}

double lommel(int order, double x, double y) {
  if (x == y) {
    const BesselPair p = bessel_pair(order, x);
    // Must precede the divisions by x. J0(0) = 1 leaves ∫ s ds = 1/2.
    if (x == 0.0) return order == 0 ? 0.5 : 0.0;
    const double d = p.zdj / x;
    return 0.5 * (d * d + (1.0 - order * order / (x * x)) * p.j * p.j);
  }
  if (std::fabs(x - y) < kLommelCloseArguments) return lommel_by_quadrature(order, x, y);
  return lommel_closed(bessel_pair(order, x), bessel_pair(order, y), x, y);
}

}  // namespace welkap::modematch
