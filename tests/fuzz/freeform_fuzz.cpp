// Fuzzes free-form reading: arbitrary bytes as keyboard lines for one integer,
// then two reals, then three reals. Checks that each read yields values or ends
// with end of input, a syntax error or a conversion error; that every value read
// is what strtof (or integer conversion) makes of a number token of the lines the
// read took; and that nothing carries over from one answer to the next.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/string_lines.h"
#include "text/freeform.h"

namespace {

using welkap::ReadStatus;

// The lines from first on, counting from the start of all lines.
class Lines {
 public:
  Lines(const std::vector<std::string>& lines, std::size_t first)
      : source_({lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()}), first_(first) {}
  welkap_test::StringLines& source() { return source_; }
  std::size_t next() const { return first_ + source_.taken(); }

 private:
  welkap_test::StringLines source_;
  std::size_t first_;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// The value separators of the answer syntax: blank, tab, comma, slash, closing
// parenthesis and the repeat star.
bool separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')' || c == '*';
}

// A number as the answer syntax states it: optional sign, digits with at most one
// point (at least one digit), optionally E, D or Q with an optionally signed integer.
const std::regex kNumber(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDdQq][+-]?[0-9]+)?)");
const std::regex kExponentLetter("[DdQq]");

// Tokens between separators that are numbers, written as C numbers.
std::vector<std::string> number_tokens(const std::vector<std::string>& lines, std::size_t from,
                                       std::size_t to) {
  std::vector<std::string> tokens;
  for (std::size_t l = from; l < to; ++l) {
    const std::string& line = lines[l];
    std::size_t i = 0;
    while (i < line.size()) {
      if (separator(line[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < line.size() && !separator(line[end])) ++end;
      const std::string token = line.substr(i, end - i);
      if (std::regex_match(token, kNumber)) {
        tokens.push_back(std::regex_replace(token, kExponentLetter, "e"));
      }
      i = end;
    }
  }
  return tokens;
}

bool allowed(ReadStatus s) {
  return s == ReadStatus::ok || s == ReadStatus::end_of_input || s == ReadStatus::syntax_error ||
         s == ReadStatus::conversion_error;
}

std::uint32_t bits(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Reads count reals from line first on; checks the values against the tokens.
ReadStatus check_reals(const std::vector<std::string>& lines, std::size_t first, int count,
                       std::size_t& next) {
  const float untouched = std::nanf("0x5eed");
  std::vector<float> values(static_cast<std::size_t>(count), untouched);
  Lines source(lines, first);
  const ReadStatus status = welkap::read_reals(source.source(), values);
  if (!allowed(status)) fail("unknown status");
  next = source.next();
  std::set<std::uint32_t> possible;
  for (const auto& token : number_tokens(lines, first, next)) {
    possible.insert(bits(std::strtof(token.c_str(), nullptr)));
  }
  for (const float v : values) {
    if (bits(v) == bits(untouched)) continue;
    if (!std::isfinite(v)) fail("a real that is not finite");
    if (possible.count(bits(v)) == 0) fail("a real that no token of its lines gives");
  }
  // The same lines read afresh give the same answer: nothing is carried over.
  std::vector<float> again(static_cast<std::size_t>(count), untouched);
  Lines fresh(lines, first);
  if (welkap::read_reals(fresh.source(), again) != status || fresh.next() != next)
    fail("not repeatable");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (bits(values[i]) != bits(again[i])) fail("not repeatable");
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) lines.push_back(current);

  // One integer.
  std::int32_t units = 12345;
  Lines source(lines, 0);
  const ReadStatus status = welkap::read_integer(source.source(), units);
  if (!allowed(status)) fail("unknown status");
  if (status == ReadStatus::ok && units != 12345) {
    bool found = false;
    for (const auto& token : number_tokens(lines, 0, source.next())) {
      const bool integer_form = token.find_first_of(".eE") == std::string::npos;
      const double v = integer_form ? std::strtod(token.c_str(), nullptr)
                                    : std::trunc(std::strtod(token.c_str(), nullptr));
      if (v == units) found = true;
    }
    if (!found) fail("an integer that no token of its lines gives");
  }
  if (status != ReadStatus::ok) return 0;

  // Then two reals, then three, each from the line after the last one taken.
  std::size_t next = 0;
  if (check_reals(lines, source.next(), 2, next) != ReadStatus::ok) return 0;
  check_reals(lines, next, 3, next);
  return 0;
}
