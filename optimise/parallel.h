// The optimiser's and the tolerance study's seeded streams, which make a start
// or a sample depend on (seed, index) alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace welkap::design_detail {

// A stream of uniform and truncated-normal numbers fixed by (seed, index, kind):
// the 64-bit Mersenne Twister seeded through std::seed_seq, both specified to
// the bit by the standard, and conversions written here (the library's
// distributions differ between implementations).
class SeededStream {
 public:
  SeededStream(std::uint64_t seed, std::uint64_t index, std::uint32_t kind) {
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                           static_cast<std::uint32_t>(index),
                           static_cast<std::uint32_t>(index >> 32), kind};
    engine_.seed(sequence);
  }

  // Uniform in (0, 1): 53 random bits, centred in their interval.
  double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53; }

  // Standard normal truncated to [−3, 3]: pairs by Marsaglia's polar method,
  // each value outside the interval drawn again. Only +, −, ×, ÷, √ and
  // natural_log below: the maths library's logarithm and sines may differ in
  // the last bit from one processor to another (its variants for FMA).
  double truncated_normal();

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

// ln x for finite x > 0 in +, −, ×, ÷ alone, within a few ulps: x = m·2^e with
// m in [√½, √2), ln m = 2 atanh t = 2(t + t³/3 + t⁵/5 + ...), t = (m − 1)/(m + 1),
// |t| < 0.172, summed to t²⁵ (the rest is below 1e-20 of the sum).
double natural_log(double x);

// Stream kinds: the optimiser's random starts and the tolerance samples.
inline constexpr std::uint32_t kStartStream = 0x5354u;   // "ST"
inline constexpr std::uint32_t kSampleStream = 0x544Fu;  // "TO"

}  // namespace welkap::design_detail
