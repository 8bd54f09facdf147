#include "exterior/ring.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "numeric/integration.h"

namespace welkap::exterior {

namespace {

constexpr double kPi = std::numbers::pi;

// Taylor coefficients of sin r (odd powers 3..15) and cos r (even powers
// 2..16), (−1)^k/(2k+1)! and (−1)^k/(2k)!: on [−π/4, π/4] the next terms are
// under 5e-17 and 2e-18.
constexpr std::array<double, 7> kSin = {
    -1.0 / 6.0,        1.0 / 120.0,        -1.0 / 5040.0,         1.0 / 362880.0,
    -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0};
constexpr std::array<double, 8> kCos = {
    -1.0 / 2.0,       1.0 / 24.0,        -1.0 / 720.0,         1.0 / 40320.0,
    -1.0 / 3628800.0, 1.0 / 479001600.0, -1.0 / 87178291200.0, 1.0 / 20922789888000.0};

// π/2 in three parts, the first two with trailing zero bits so that n·part is
// exact for n below 2^20.
constexpr double kHalfPi1 = 1.5707963267341256;
constexpr double kHalfPi2 = 6.077100506506192e-11;
constexpr double kHalfPi3 = 2.0222662487959506e-21;

}  // namespace

void sin_cos(const double* x, double* s, double* c, int n) {
  for (int i = 0; i < n; ++i) {
    const double q = std::floor(x[i] * (2.0 / kPi) + 0.5);
    const double r = ((x[i] - q * kHalfPi1) - q * kHalfPi2) - q * kHalfPi3;
    const double r2 = r * r;
    double ps = kSin[6];
    for (int k = 5; k >= 0; --k) ps = ps * r2 + kSin[static_cast<std::size_t>(k)];
    double pc = kCos[7];
    for (int k = 6; k >= 0; --k) pc = pc * r2 + kCos[static_cast<std::size_t>(k)];
    const double sr = r + r * (r2 * ps);
    const double cr = 1.0 + r2 * pc;
    // Quadrant q mod 4 and the signs and swap it makes, in arithmetic (each
    // product by 0, 1 or ±1 exact), so that the loop has no branch.
    const double quadrant = q - 4.0 * std::floor(0.25 * q);
    const double odd = quadrant - 2.0 * std::floor(0.5 * quadrant);
    const double sine_sign = 1.0 - 2.0 * std::floor(0.5 * quadrant);
    const double h = std::floor(0.5 * (quadrant + 1.0));
    const double cosine_sign = 1.0 - 2.0 * (h - 2.0 * std::floor(0.5 * h));
    s[i] = sine_sign * (odd * cr + (1.0 - odd) * sr);
    c[i] = cosine_sign * (odd * sr + (1.0 - odd) * cr);
  }
}

namespace {

constexpr double kNearDelta = 0.2;
constexpr int kSinhPoints = 14;
constexpr double kSinhWidth = 4.0;
constexpr int kSinhPiecePoints = 10;
constexpr int kMaxNodes = 1024;  // with room for the padding

// e^x for 0 <= x <= 700 to within 2 ulp: x = n ln 2 + r, |r| <= ln 2 / 2, the
// Taylor polynomial of degree 13 for e^r, and 2^n put into the exponent bits;
// branch-free, so that a loop over it vectorises.
inline double exp_positive(double x) {
  constexpr double kLn2Hi = 0.6931471805598903;  // ln 2 with trailing zero bits
  constexpr double kLn2Lo = 5.497923018708371e-14;
  const double n = std::floor(x * 1.4426950408889634 + 0.5);
  const double r = (x - n * kLn2Hi) - n * kLn2Lo;
  double p = 1.0 / 6227020800.0;  // 1/13!
  constexpr std::array<double, 13> kInverseFactorial = {1.0 / 479001600.0,
                                                        1.0 / 39916800.0,
                                                        1.0 / 3628800.0,
                                                        1.0 / 362880.0,
                                                        1.0 / 40320.0,
                                                        1.0 / 5040.0,
                                                        1.0 / 720.0,
                                                        1.0 / 120.0,
                                                        1.0 / 24.0,
                                                        1.0 / 6.0,
                                                        0.5,
                                                        1.0,
                                                        1.0};
  for (const double c : kInverseFactorial) p = p * r + c;
  const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(n) + 1023) << 52;
  return p * std::bit_cast<double>(bits);
}

// A rule on [0, π] for an even integrand, weights doubled for the full period,
// with cos ψ, sin ψ and 1 − cos ψ = 2 sin²(ψ/2) at each node.
struct Rule {
  int n = 0;
  alignas(32) std::array<double, kMaxNodes> psi, w, cos, sin, omc;
};

// Four nodes at a time: a vector of four doubles (two SSE registers, one AVX
// register, or four scalars where there are no vectors: the same arithmetic).
constexpr int kLanes = 4;
typedef double Lanes __attribute__((vector_size(32)));

// cos ψ, sin ψ and 1 − cos ψ of every node from sin and cos of ψ/2; the rule
// padded to a multiple of kLanes with nodes of no weight at ψ = π.
void trigonometry(Rule& rule) {
  for (; rule.n % kLanes != 0; ++rule.n) {
    rule.psi[static_cast<std::size_t>(rule.n)] = kPi;
    rule.w[static_cast<std::size_t>(rule.n)] = 0.0;
  }
  // ψ/2 held in omc, its sine and cosine in sin and cos, then each turned over.
  for (int i = 0; i < rule.n; ++i) {
    rule.omc[static_cast<std::size_t>(i)] = 0.5 * rule.psi[static_cast<std::size_t>(i)];
  }
  sin_cos(rule.omc.data(), rule.sin.data(), rule.cos.data(), rule.n);
  for (int i = 0; i < rule.n; ++i) {
    const auto j = static_cast<std::size_t>(i);
    const double s = rule.sin[j], c = rule.cos[j];
    rule.omc[j] = 2.0 * s * s;
    rule.cos[j] = 1.0 - rule.omc[j];
    rule.sin[j] = 2.0 * s * c;
  }
}

// The trapezoidal rules by their interval count, each built on first use and
// then shared by every thread (a thread that loses the race to publish one
// discards its own copy).
const Rule& trapezoid(int intervals) {
  static std::array<std::atomic<const Rule*>, kMaxNodes> rules{};
  std::atomic<const Rule*>& slot = rules[static_cast<std::size_t>(intervals)];
  if (const Rule* r = slot.load(std::memory_order_acquire)) return *r;
  auto* built = new Rule();
  const double h = kPi / intervals;
  built->n = intervals + 1;
  for (int l = 0; l <= intervals; ++l) {
    built->psi[static_cast<std::size_t>(l)] = l * h;
    built->w[static_cast<std::size_t>(l)] = 2.0 * ((l == 0 || l == intervals) ? 0.5 * h : h);
  }
  trigonometry(*built);
  const Rule* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
    delete built;
    return *expected;
  }
  return *built;
}

void near_rule(Rule& rule, double delta, double ks) {
  int n = 0;
  // In u the kernel 1/R is flat and 1/R³ falls as 1/cosh²u: pieces of at most
  // kSinhWidth in u keep both to the rule's accuracy however small δ is.
  const double psi1 = std::min(kPi, std::max(4.0 * delta, 1.0 / (ks + 1.0)));
  const double u_end = std::asinh(psi1 / delta);
  const int pieces = static_cast<int>(std::ceil(u_end / kSinhWidth));
  const GaussRule& g = gauss_legendre(pieces == 1 ? kSinhPoints : kSinhPiecePoints);
  const int per = static_cast<int>(g.nodes.size());
  for (int piece = 0; piece < pieces; ++piece) {
    const double u0 = u_end * piece / pieces, u1 = u_end * (piece + 1) / pieces;
    for (int i = 0; i < per; ++i) {
      const auto j = static_cast<std::size_t>(n + i);
      rule.psi[j] =
          u0 + 0.5 * (u1 - u0) * (g.nodes[static_cast<std::size_t>(i)] + 1.0);  // u for now
      rule.w[j] = (u1 - u0) * g.weights[static_cast<std::size_t>(i)] * delta;   // 2 × ½ × δ
    }
    n += per;
  }
  for (int i = 0; i < n; ++i) {  // ψ = δ sinh u, dψ = δ cosh u du
    const auto j = static_cast<std::size_t>(i);
    const double e = exp_positive(rule.psi[j]);
    const double inverse = 1.0 / e;
    rule.psi[j] = 0.5 * delta * (e - inverse);
    rule.w[j] *= 0.5 * (e + inverse);
  }
  for (double a = psi1; a < kPi;) {
    const double b = std::min(kPi, 4.0 * a);
    const int count = 5 + static_cast<int>(std::ceil(0.5 * ks * (b - a)));
    const GaussRule& p = gauss_legendre(count);
    for (std::size_t i = 0; i < p.nodes.size() && n < kMaxNodes; ++i, ++n) {
      rule.psi[static_cast<std::size_t>(n)] = a + 0.5 * (b - a) * (p.nodes[i] + 1.0);
      rule.w[static_cast<std::size_t>(n)] = (b - a) * p.weights[i];
    }
    a = b;
  }
  rule.n = n;
  trigonometry(rule);
}

}  // namespace

struct RingWorkspace::Storage {
  Rule near;
  alignas(32) std::array<double, kMaxNodes> r, kr, sn, cs;
};

RingWorkspace::RingWorkspace() : storage_(std::make_unique<Storage>()) {}
RingWorkspace::~RingWorkspace() = default;

void ring_kernels(const RingPoint& o, const RingPoint& s, double k, RingKernels& os,
                  RingKernels& so, RingWorkspace& workspace) {
  RingWorkspace::Storage& ws = *workspace.storage_;
  const double drho = o.rho - s.rho;
  const double dz = o.z - s.z;
  const double d2 = drho * drho + dz * dz;
  const double b = 2.0 * o.rho * s.rho;
  const double ks = k * std::sqrt(0.5 * b);
  const Rule* rule;
  const double delta = std::sqrt(2.0 * d2 / b);
  if (delta >= kNearDelta) {
    const double sigma = std::acosh(1.0 + d2 / b);
    const double spread = std::sqrt(d2 + 2.0 * b) - std::sqrt(d2);  // R_max − R_min
    const int m = static_cast<int>(std::ceil(0.45 * k * spread + 4.5 / sigma + 3.0));
    rule = &trapezoid(std::min(m, kMaxNodes - 2 * kLanes));
  } else {
    near_rule(ws.near, delta, ks);
    rule = &ws.near;
  }
  const int n = rule->n;  // a multiple of kLanes
  // R and e^{−jkR} at every node (vectorised loops), then in blocks of four
  // nodes G and F with the rule's weight,
  //   G = e^{−jkR}/(4πR),  F = −(1 + jkR) e^{−jkR}/(4πR³),
  // and the seven moments' terms summed in four lanes, the lanes added in a
  // fixed order at the end (the same bits whatever the vectors' width).
  for (int l = 0; l < n; ++l) {
    const auto i = static_cast<std::size_t>(l);
    ws.r[i] = std::sqrt(d2 + b * rule->omc[i]);
    ws.kr[i] = k * ws.r[i];
  }
  sin_cos(ws.kr.data(), ws.sn.data(), ws.cs.data(), n);
  using V = Lanes;
  constexpr double kQuarterPi = 0.25 / kPi;
  const double o_rho = o.rho, o_rho_t = o.rho_t, o_z_t = o.z_t;
  const double s_rho = s.rho, s_rho_t = s.rho_t, s_z_t = s.z_t;
  V sum[14] = {};
  for (int l = 0; l < n; l += kLanes) {
    const auto i = static_cast<std::size_t>(l);
    // Four nodes into vectors by copying (no vector crosses a call, whatever the ABI).
    V r, kr, sn, cs, w, c, sp, omc;
    std::memcpy(&r, &ws.r[i], sizeof r);
    std::memcpy(&kr, &ws.kr[i], sizeof kr);
    std::memcpy(&sn, &ws.sn[i], sizeof sn);
    std::memcpy(&cs, &ws.cs[i], sizeof cs);
    std::memcpy(&w, &rule->w[i], sizeof w);
    std::memcpy(&c, &rule->cos[i], sizeof c);
    std::memcpy(&sp, &rule->sin[i], sizeof sp);
    std::memcpy(&omc, &rule->omc[i], sizeof omc);
    const V inv = 1.0 / r;
    const V gw = kQuarterPi * inv * w;
    const V fw = gw * inv * inv;
    const V g_re = cs * gw, g_im = -sn * gw;
    const V f_re = -(cs + kr * sn) * fw;
    const V f_im = -(kr * cs - sn) * fw;
    const V c2 = 2.0 * c * c - 1.0;
    // D = r − r′ with o at φ = ψ and s at φ′ = 0, its x part written through
    // 1 − cos ψ so that nearby points keep their digits.
    const V dx = drho * c - s_rho * omc;
    const V dy = o_rho * sp;
    const V tt = (o_rho_t * c * dy * s_z_t + o_rho_t * sp * (dz * s_rho_t - dx * s_z_t) -
                  o_z_t * dy * s_rho_t) *
                 sp;
    const V tp = (-o_rho_t * c * dz + o_z_t * dx) * c;
    const V pt = (-sp * dy * s_z_t + c * (dz * s_rho_t - dx * s_z_t)) * c;
    const V pp = sp * dz * sp;
    sum[0] += g_re;
    sum[1] += g_im;
    sum[2] += g_re * c;
    sum[3] += g_im * c;
    sum[4] += g_re * c2;
    sum[5] += g_im * c2;
    sum[6] += f_re * tt;
    sum[7] += f_im * tt;
    sum[8] += f_re * tp;
    sum[9] += f_im * tp;
    sum[10] += f_re * pt;
    sum[11] += f_im * pt;
    sum[12] += f_re * pp;
    sum[13] += f_im * pp;
  }
  double total[14];
  for (int v = 0; v < 14; ++v) total[v] = (sum[v][0] + sum[v][1]) + (sum[v][2] + sum[v][3]);
  using C = std::complex<double>;
  os = {C(total[0], total[1]),  C(total[2], total[3]), C(total[4], total[5]),
        C(total[6], total[7]),  C(total[8], total[9]), C(total[10], total[11]),
        C(total[12], total[13])};
  // With the roles exchanged, T_ab(ψ) becomes T_ba(−ψ) (a rotation by −ψ and
  // the triple product's antisymmetry), and T_tt, T_φφ are odd, T_tφ, T_φt even.
  so = {os.i0, os.i1, os.i2, -os.tt, os.phit, os.tphi, -os.phiphi};
}

}  // namespace welkap::exterior
