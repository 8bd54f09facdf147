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

  // Standard normal truncated to [−3, 3]: Box–Muller pairs, each value outside
  // the interval drawn again.
  double truncated_normal();

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

// Stream kinds: the optimiser's random starts and the tolerance samples.
inline constexpr std::uint32_t kStartStream = 0x5354u;   // "ST"
inline constexpr std::uint32_t kSampleStream = 0x544Fu;  // "TO"

}  // namespace welkap::design_detail
