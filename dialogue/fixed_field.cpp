#include "dialogue/fixed_field.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace welkap {

namespace {

__extension__ using Wide = unsigned __int128;

[[maybe_unused]] constexpr int kMaxWidth = 28;
constexpr int kMaxDecimals = 9;

constexpr std::array<std::uint64_t, kMaxDecimals + 1> kPow10 = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

// |x| · 10^d rounded to the nearest integer, ties to even, from the exact value of
// x = m · 2^e; 0 <= x < 10^28 so the result fits 128 bits. 1.25 with d = 1 -> 12.
Wide scaled_round(float magnitude, int d) {
  int exponent = 0;
  const float fraction = std::frexp(magnitude, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  exponent -= 24;
  const Wide scaled = static_cast<Wide>(mantissa) * kPow10[static_cast<std::size_t>(d)];
  if (exponent >= 0) return scaled << exponent;
  const int shift = -exponent;
  if (shift >= 128) return 0;  // below 2^-70: nowhere near half a unit
  const Wide quotient = scaled >> shift;
  const Wide remainder = scaled - (quotient << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  const bool round_up = remainder > half || (remainder == half && (quotient & 1) != 0);
  return quotient + (round_up ? 1 : 0);
}

// Decimal digits of v, most significant first; "" for 0.
std::string digits_of(Wide v) {
  std::array<char, 40> buffer{};
  std::size_t start = buffer.size();
  while (v != 0) {
    buffer[--start] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return {buffer.data() + start, buffer.size() - start};
}

void append_not_finite(std::string& out, float x, int w) {
  if (std::isnan(x)) {
    const std::size_t start = out.size();
    out += " NaN";
    const std::size_t written = out.size() - start;
    if (written < static_cast<std::size_t>(w))
      out.append(static_cast<std::size_t>(w) - written, ' ');
  } else {
    out += std::signbit(x) ? " -Infinity" : " Infinity";
  }
}

}  // namespace

void append_fixed(std::string& out, float x, int w, int d) {
  assert(w > 0 && w <= kMaxWidth && d >= 0 && d <= kMaxDecimals);
  if (!std::isfinite(x)) {
    append_not_finite(out, x, w);
    return;
  }
  const float magnitude = std::fabs(x);
  // At 10^w or more the integer digits alone fill more than w columns.
  if (static_cast<double>(magnitude) >= std::pow(10.0, w)) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  // Digits first: the rounded value as integer and fraction digits.
  const Wide rounded = scaled_round(magnitude, d);
  const Wide unit = kPow10[static_cast<std::size_t>(d)];
  const std::string integer_digits = digits_of(rounded / unit);
  std::string fraction_digits = digits_of(rounded % unit);
  fraction_digits.insert(0, static_cast<std::size_t>(d) - fraction_digits.size(), '0');
  const bool negative = std::signbit(x) && rounded != 0;  // zero is written unsigned

  // Layout second: sign, optional leading zero, padding. -0.5 in F4.2 -> "-.50".
  const std::size_t needed =
      integer_digits.size() + 1 + fraction_digits.size() + (negative ? 1 : 0);
  const auto width = static_cast<std::size_t>(w);
  if (needed > width) {
    out.append(width, '*');
    return;
  }
  const bool leading_zero = integer_digits.empty() && needed < width;
  out.append(width - needed - (leading_zero ? 1 : 0), ' ');
  if (negative) out += '-';
  if (leading_zero) out += '0';
  out += integer_digits;
  out += '.';
  out += fraction_digits;
}

}  // namespace welkap
