#include "text/fixed_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace welkap {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr int kMaxWidth = 28;
constexpr int kMaxDecimals = 9;

constexpr std::array<std::uint64_t, kMaxDecimals + 1> kPow10 = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

// 10^w for the asterisk test; a float of 10^w or more has more than w digits.
constexpr std::array<double, kMaxWidth + 1> kFieldLimit = [] {
  std::array<double, kMaxWidth + 1> limits{};
  double p = 1.0;
  for (double& limit : limits) {
    limit = p;
    p *= 10.0;
  }
  return limits;
}();

// |x| · 10^d rounded to the nearest integer, ties to even, from the exact value of
// x = m · 2^e; |x| < 10^28 so the result fits 128 bits. 1.25 with d = 1 -> 12.
Wide scaled_round(float magnitude, int d) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t exponent_field = bits >> 23;
  const std::uint64_t mantissa =
      exponent_field == 0 ? (bits & 0x7fffffu) : ((bits & 0x7fffffu) | 0x800000u);
  const int exponent = exponent_field == 0 ? -149 : static_cast<int>(exponent_field) - 150;
  const std::uint64_t scaled = mantissa * kPow10[static_cast<std::size_t>(d)];  // < 2^54
  if (exponent >= 0) return static_cast<Wide>(scaled) << exponent;
  const int shift = -exponent;
  if (shift >= 64) return 0;  // below 2^-10: nowhere near half a unit
  const std::uint64_t quotient = scaled >> shift;
  const std::uint64_t remainder = scaled - (quotient << shift);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool round_up = remainder > half || (remainder == half && (quotient & 1) != 0);
  return quotient + (round_up ? 1 : 0);
}

// Writes the decimal digits of v so that they end at end; returns their start.
char* put_digits(Wide v, char* end) {
  while (v > UINT64_MAX) {
    *--end = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  auto low = static_cast<std::uint64_t>(v);
  while (low != 0) {
    *--end = static_cast<char>('0' + static_cast<int>(low % 10));
    low /= 10;
  }
  return end;
}

void append_not_finite(std::string& out, float x, int w) {
  if (std::isnan(x)) {
    constexpr std::string_view kNaN = " NaN";
    out += kNaN;
    if (kNaN.size() < static_cast<std::size_t>(w)) {
      out.append(static_cast<std::size_t>(w) - kNaN.size(), ' ');
    }
  } else {
    out += std::signbit(x) ? " -Infinity" : " Infinity";
  }
}

}  // namespace

void append_fixed(std::string& out, float x, int w, int d) {
  assert(w > 0 && w <= kMaxWidth && d >= 0 && d <= kMaxDecimals);
  const auto width = static_cast<std::size_t>(w);
  if (!std::isfinite(x)) {
    append_not_finite(out, x, w);
    return;
  }
  const float magnitude = std::fabs(x);
  if (static_cast<double>(magnitude) >= kFieldLimit[width]) {
    out.append(width, '*');
    return;
  }
  // Digits first: the rounded value, its last d digits being the decimals.
  const Wide rounded = scaled_round(magnitude, d);
  std::array<char, 48> buffer;  // written from the end; only the digits are read
  char* const end = buffer.data() + buffer.size();
  char* first = put_digits(rounded, end);
  const auto decimals = static_cast<std::size_t>(d);
  while (static_cast<std::size_t>(end - first) < decimals) *--first = '0';  // 0.05 -> "050"
  const char* const point = end - decimals;
  const auto integer_digits = static_cast<std::size_t>(point - first);
  const bool negative = std::signbit(x) && rounded != 0;  // zero is written unsigned

  // Layout second: sign, optional leading zero, padding. -0.5 in F4.2 -> "-.50".
  const std::size_t needed = integer_digits + 1 + decimals + (negative ? 1 : 0);
  if (needed > width) {
    out.append(width, '*');
    return;
  }
  const bool leading_zero = integer_digits == 0 && needed < width;
  // The field is built from the right in one piece and appended once.
  std::array<char, kMaxWidth> field;
  char* p = field.data() + width;
  p = std::copy_backward(point, static_cast<const char*>(end), p);
  *--p = '.';
  p = std::copy_backward(static_cast<const char*>(first), point, p);
  if (leading_zero) *--p = '0';
  if (negative) *--p = '-';
  std::fill(field.data(), p, ' ');
  out.append(field.data(), width);
}

}  // namespace welkap
