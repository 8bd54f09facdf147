// Gauss-Legendre quadrature of orders 3 to 10, 12, 16 and 32 over a finite
// interval. The integrand takes a small record of reals whose first element is
// the integration variable, written by GLINT before every call; the further
// elements carry the integrand's own parameters and are never touched.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace welkap {

// The supported orders; the position of an order selects its table entries below.
inline constexpr std::array<int, 11> GLORD = {3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 32};

// Positive Legendre roots of every order in GLORD sequence, N/2 per order in
// increasing value (the zero node of an odd rule is not stored); single precision.
inline constexpr std::array<float, 54> GLNODE = {
    // N = 3
    0.7745966692f,
    // N = 4
    0.3399810436f, 0.8611363116f,
    // N = 5
    0.5384693101f, 0.9061798459f,
    // N = 6
    0.2386191861f, 0.6612093865f, 0.9324695142f,
    // N = 7
    0.4058451514f, 0.7415311856f, 0.9491079123f,
    // N = 8
    0.1834346425f, 0.5255324099f, 0.7966664774f, 0.9602898565f,
    // N = 9
    0.3242534234f, 0.6133714327f, 0.8360311073f, 0.9681602395f,
    // N = 10
    0.1488743390f, 0.4333953941f, 0.6794095683f, 0.8650633667f, 0.9739065285f,
    // N = 12
    0.1252334085f, 0.3678314990f, 0.5873179543f, 0.7699026742f, 0.9041172564f, 0.9815606342f,
    // N = 16
    0.0950125098f, 0.2816035508f, 0.4580167777f, 0.6178762444f, 0.7554044084f, 0.8656312024f,
    0.9445750231f, 0.9894009350f,
    // N = 32
    0.0483076657f, 0.1444719616f, 0.2392873623f, 0.3318686023f, 0.4213512761f, 0.5068999089f,
    0.5877157572f, 0.6630442669f, 0.7321821187f, 0.7944837960f, 0.8493676137f, 0.8963211558f,
    0.9349060759f, 0.9647622556f, 0.9856115115f, 0.9972638618f};

// Weights in GLORD sequence: for an odd order first the zero node's weight, then
// the weights of the positive nodes in GLNODE sequence; single precision.
inline constexpr std::array<float, 58> GLWGT = {
    // N = 3
    0.8888888889f, 0.5555555556f,
    // N = 4
    0.6521451549f, 0.3478548451f,
    // N = 5
    0.5688888889f, 0.4786286705f, 0.2369268851f,
    // N = 6
    0.4679139346f, 0.3607615730f, 0.1713244924f,
    // N = 7
    0.4179591837f, 0.3818300505f, 0.2797053915f, 0.1294849662f,
    // N = 8
    0.3626837834f, 0.3137066459f, 0.2223810345f, 0.1012285363f,
    // N = 9
    0.3302393550f, 0.3123470770f, 0.2606106964f, 0.1806481607f, 0.0812743884f,
    // N = 10
    0.2955242247f, 0.2692667193f, 0.2190863625f, 0.1494513492f, 0.0666713443f,
    // N = 12
    0.2491470458f, 0.2334925365f, 0.2031674267f, 0.1600783285f, 0.1069393260f, 0.0471753364f,
    // N = 16
    0.1894506105f, 0.1826034150f, 0.1691565194f, 0.1495959888f, 0.1246289713f, 0.0951585117f,
    0.0622535239f, 0.0271524594f,
    // N = 32
    0.0965400885f, 0.0956387201f, 0.0938443991f, 0.0911738787f, 0.0876520930f, 0.0833119242f,
    0.0781938958f, 0.0723457941f, 0.0658222228f, 0.0586840935f, 0.0509980593f, 0.0428358980f,
    0.0342738629f, 0.0253920653f, 0.0162743947f, 0.0070186100f};

// Position (counted from 1) of each order's first node in GLNODE and of its first
// weight in GLWGT, the zero-node weight for an odd order.
inline constexpr std::array<int, 11> GLNOFF = {1, 2, 4, 6, 9, 12, 16, 20, 25, 31, 39};
inline constexpr std::array<int, 11> GLWOFF = {1, 3, 5, 8, 11, 15, 19, 24, 29, 35, 43};

namespace detail {
constexpr bool offsets_add_up() {
  for (std::size_t k = 0; k + 1 < GLORD.size(); ++k) {
    const int n = GLORD[k];
    if (GLNOFF[k + 1] != GLNOFF[k] + n / 2) return false;
    if (GLWOFF[k + 1] != GLWOFF[k] + (n - n / 2)) return false;
  }
  const int last = GLORD.back();
  return GLNOFF.front() == 1 && GLWOFF.front() == 1 &&
         GLNOFF.back() - 1 + last / 2 == static_cast<int>(GLNODE.size()) &&
         GLWOFF.back() - 1 + (last - last / 2) == static_cast<int>(GLWGT.size());
}
}  // namespace detail
static_assert(GLNOFF.size() == GLORD.size() && GLWOFF.size() == GLORD.size());
static_assert(detail::offsets_add_up(), "node and weight offsets must follow the order counts");

// Integral of f over [a, b] with the n-point rule; 0 without any call of f when n
// is not in GLORD. f is called with the record itself, x[0] holding the abscissa:
// for each stored node from the smallest, the abscissa left of the midpoint, then
// the one right of it; for an odd order the midpoint last. The weighted values are
// summed in that order and scaled by the half-width once at the end.
template <class Integrand>
float GLINT(float a, float b, std::span<float> x, Integrand&& f, int n) {
  const auto found = std::find(GLORD.begin(), GLORD.end(), n);
  if (found == GLORD.end()) return 0.0f;
  const auto k = static_cast<std::size_t>(found - GLORD.begin());
  const int half_count = n / 2;
  const bool odd = n > 2 * half_count;
  const float h = (b - a) / 2.0f;
  const float mid = (b + a) / 2.0f;
  const float* node = &GLNODE[static_cast<std::size_t>(GLNOFF[k] - 1)];
  const float* zero_node_weight = &GLWGT[static_cast<std::size_t>(GLWOFF[k] - 1)];
  const float* weight = zero_node_weight + (odd ? 1 : 0);
  float r = 0.0f;
  for (int i = 0; i < half_count; ++i) {
    const double offset = static_cast<double>(h) * node[i];
    x[0] = static_cast<float>(mid - offset);
    r = static_cast<float>(r + static_cast<double>(weight[i]) * f(x));
    x[0] = static_cast<float>(mid + offset);
    r = static_cast<float>(r + static_cast<double>(weight[i]) * f(x));
  }
  if (odd) {
    x[0] = mid;
    return static_cast<float>((r + static_cast<double>(*zero_node_weight) * f(x)) * h);
  }
  return static_cast<float>(static_cast<double>(h) * r);
}

}  // namespace welkap
