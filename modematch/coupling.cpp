#include "modematch/coupling.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "modematch/lommel.h"

namespace welkap::modematch {

Eigen::MatrixXd coupling_matrix(std::span<const Mode> modes, double a, double b, int na, int nb) {
  const double ratio = a / b;
  // The wide guide's modes at ρ = a: y = x_k a/b, with J1(y) and y J1′(y).
  std::vector<double> y(static_cast<std::size_t>(nb));
  std::vector<BesselPair> at_y(y.size());
  for (std::size_t k = 0; k < y.size(); ++k) {
    y[k] = modes[k].x * ratio;
    at_y[k] = bessel_pair(1, y[k]);
  }
  constexpr double pi = std::numbers::pi;
  Eigen::MatrixXd coupling(na, nb);
  for (int i = 0; i < na; ++i) {
    const Mode& narrow = modes[static_cast<std::size_t>(i)];
    const double x = narrow.x;
    // At a zero of J1′ (TE) x J1′(x) = 0 exactly; at a zero of J1 (TM) J1(x) = 0
    // and x J1′(x) = x J0(x). Writing those zeros exactly leaves one term of the
    // closed form, which cancels only where y is close to x.
    const BesselPair at_x =
        narrow.kind == ModeKind::te ? BesselPair{narrow.j1, 0.0} : BesselPair{0.0, x * narrow.j0};
    for (int k = 0; k < nb; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const Mode& wide = modes[kk];
      const double scale = pi / (narrow.norm * wide.norm);
      if (narrow.kind != wide.kind) {  // TE–TM π J1(x) J1(y); TM–TE 0
        coupling(i, k) = narrow.kind == ModeKind::te ? scale * narrow.j1 * at_y[kk].j : 0.0;
        continue;
      }
      const double yk = y[kk];
      const double l1 = x == yk || std::fabs(x - yk) < kLommelCloseArguments
                            ? lommel(1, x, yk)
                            : lommel_closed(at_x, at_y[kk], x, yk);
      coupling(i, k) = scale * (narrow.kind == ModeKind::te ? x * x : yk * yk) * l1;
    }
  }
  return coupling;
}

}  // namespace welkap::modematch
