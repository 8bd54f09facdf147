#include "numeric/integration.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <numbers>

namespace welkap {

namespace {

// P_n(x) and P_n'(x) by the three-term recurrence, |x| < 1.
struct Legendre {
  double p, dp;
};
Legendre legendre(int n, double x) {
  double p0 = 1.0;
  double p1 = x;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return {p1, n * (x * p1 - p0) / (x * x - 1.0)};
}

// Roots of P_n by Newton's iteration from Tricomi's first approximation, one
// step more after the step falls under 1e-15; weights 2 / ((1 − x²) P_n'(x)²).
GaussRule build_rule(int n) {
  GaussRule rule;
  rule.nodes.assign(static_cast<std::size_t>(n), 0.0);
  rule.weights.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i <= (n + 1) / 2; ++i) {
    double x = std::cos(std::numbers::pi * (i - 0.25) / (n + 0.5));
    Legendre l = legendre(n, x);
    for (int iteration = 0; iteration < 100; ++iteration) {
      const double step = l.p / l.dp;
      x -= step;
      l = legendre(n, x);
      if (std::fabs(step) < 1e-15) break;
    }
    if (2 * i - 1 == n) x = 0.0;  // the centre node of an odd rule, exactly
    l = legendre(n, x);
    const double w = 2.0 / ((1.0 - x * x) * l.dp * l.dp);
    const auto high = static_cast<std::size_t>(n - i);
    const auto low = static_cast<std::size_t>(i - 1);
    rule.nodes[high] = x;
    rule.nodes[low] = -x;
    rule.weights[high] = w;
    rule.weights[low] = w;
  }
  return rule;
}

// Rules built so far. A thread that finds no rule builds one and publishes it
// with one compare-exchange; a loser of that race drops its copy. Lock-free, so
// it needs no mutex (which a single-threaded WebAssembly build lacks). Orders
// beyond the table go on a list with the same publishing.
constexpr int kTableOrders = 1024;

struct ListedRule {
  int n;
  GaussRule rule;
  const ListedRule* next;
};

const GaussRule& publish(std::atomic<const GaussRule*>& slot, int n) {
  const GaussRule* found = slot.load(std::memory_order_acquire);
  if (found != nullptr) return *found;
  const auto* built = new GaussRule(build_rule(n));
  if (slot.compare_exchange_strong(found, built, std::memory_order_acq_rel)) return *built;
  delete built;
  return *found;
}

const GaussRule& listed_rule(int n) {
  static std::atomic<const ListedRule*> head{nullptr};
  const ListedRule* first = head.load(std::memory_order_acquire);
  for (;;) {
    for (const ListedRule* item = first; item != nullptr; item = item->next) {
      if (item->n == n) return item->rule;
    }
    auto* built = new ListedRule{n, build_rule(n), first};
    const ListedRule* expected = first;
    if (head.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
      return built->rule;
    }
    delete built;  // another rule went in first: look again
    first = expected;
  }
}

}  // namespace

const GaussRule& gauss_legendre(int n) {
  assert(n >= 1);
  static std::array<std::atomic<const GaussRule*>, kTableOrders + 1> table{};
  if (n <= kTableOrders) return publish(table[static_cast<std::size_t>(n)], n);
  return listed_rule(n);
}

}  // namespace welkap
