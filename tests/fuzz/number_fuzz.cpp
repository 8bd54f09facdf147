// Fuzzes the reports' number writers with every double a bit pattern makes: the
// first byte is the decimals asked for (-128 to 127, clamped to 0 to 20), each
// following 8 bytes a double. Checks: fixed decimals are the C library's %.*f of
// the value (an independent correctly rounded conversion), without the sign of
// a value that rounds to zero, and only a sign, digits and a point; trimmed
// decimals are those without the zeros that end them; the shortest
// text reads back to the same double; 7 significant digits are %.7g's of the
// float; json holds the double or null for what is not finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/report.h"

namespace {

[[noreturn]] void fail(const char* what, double value, int decimals, std::string_view text) {
  std::fprintf(stderr, "property violated: %s: %a with %d decimals: [%.*s]\n", what, value,
               decimals, static_cast<int>(text.size()), text.data());
  std::abort();
}

// %.*f with the sign dropped from a text of zeros; the array holds 309 integer
// digits, a sign, a point and 20 decimals.
std::string printf_fixed(double value, int decimals) {
  char text[340];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s(text);
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

void check(double value, int asked) {
  const int decimals = asked < 0 ? 0 : asked > 20 ? 20 : asked;
  const std::string fixed = welkap::cli::fixed_text(value, asked);
  if (!std::isfinite(value)) {
    const char* expected = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    if (fixed != expected) fail("not finite, not inf or nan", value, asked, fixed);
  } else {
    if (fixed != printf_fixed(value, decimals))
      fail("fixed digits other than %.*f's", value, asked, fixed);
    if (fixed.find_first_not_of("0123456789.-") != std::string::npos ||
        fixed.find('-', 1) != std::string::npos) {
      fail("fixed text of other characters", value, asked, fixed);
    }
    // trimmed: the fixed text without the zeros that end its decimals, nor a bare point
    std::string trimmed = fixed;
    if (trimmed.find('.') != std::string::npos) {
      trimmed.erase(trimmed.find_last_not_of('0') + 1);
      if (trimmed.back() == '.') trimmed.pop_back();
    }
    if (welkap::cli::trimmed_text(value, asked) != trimmed) {
      fail("trimmed text other than the fixed text without its last zeros", value, asked,
           welkap::cli::trimmed_text(value, asked));
    }
    const std::string shortest = welkap::cli::shortest_text(value);
    const double back = std::strtod(shortest.c_str(), nullptr);
    if (std::memcmp(&back, &value, sizeof back) != 0) {
      fail("shortest text reads back to another double", value, asked, shortest);
    }
    const nlohmann::ordered_json json = welkap::cli::double_json(value);
    if (json.get<double>() != value) fail("json holds another double", value, asked, json.dump());
  }
  const auto single = static_cast<float>(value);
  char expected[48];
  std::snprintf(expected, sizeof expected, "%.7g", static_cast<double>(single));
  const std::string seven = welkap::cli::single_text(single);
  if (std::isfinite(single) && seven != expected) {
    fail("7 digits other than %.7g's", value, asked, seven);
  }
  if (!std::isfinite(value) && !welkap::cli::double_json(value).is_null()) {
    fail("json of a value not finite is not null", value, asked, "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int decimals = static_cast<std::int8_t>(data[0]);
  for (std::size_t at = 1; at + sizeof(double) <= size; at += sizeof(double)) {
    double value;
    std::memcpy(&value, data + at, sizeof value);
    check(value, decimals);
  }
  return 0;
}
