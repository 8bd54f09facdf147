// Fuzzes the section-stack files and what the analysis makes of them: arbitrary
// bytes read as csv and as json. Checks: an accepted stack has at least one
// section, every radius finite and positive, every length finite and not
// negative; it writes and reads back to the same doubles in both formats; a
// rejected text names a line within the text (or just after it) and a fault. A small accepted
// stack is prepared for the mode matching (few modes) and analysed at one
// frequency above its input guide's cutoff: it may decline, but must not fail
// on a stack the reader accepted, nor crash. Every accepted radius and length
// is written as the reports' tables write it (fixed decimals) and must read
// back to within half a unit of the last decimal. The same bytes also choose a
// stack of extreme numbers (the largest and smallest doubles, 1e300, 1e41,
// subnormals, zeros, signs, inf, nan), read in both formats: the extremes are
// reached in every run, not only when the mutations find them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <variant>

#include "cli/report.h"
#include "geometry/sections.h"
#include "modematch/modematch.h"

namespace {

using welkap::Geometry;
using welkap::SectionsFault;
using welkap::SectionsFormat;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "property violated: %s: [%.*s]\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

bool same(const Geometry& a, const Geometry& b) {
  if (a.unit != b.unit || a.sections.size() != b.sections.size()) return false;
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    if (std::memcmp(&a.sections[i], &b.sections[i], sizeof a.sections[i]) != 0) return false;
  }
  return true;
}

// A length as the tables print it: fixed decimals that read back within half a
// unit of the last one (and a relative rounding of the decimal's own double).
void check_table_text(double value, std::string_view text) {
  for (const int decimals : {3, 4}) {
    const std::string shown = welkap::cli::fixed_text(value, decimals);
    if (shown.find_first_not_of("0123456789.-") != std::string::npos) {
      fail("a table text of other characters", text);
    }
    const double back = std::strtod(shown.c_str(), nullptr);
    const double unit = std::pow(10.0, -decimals);
    if (!(std::fabs(back - value) <= 0.5 * unit + 1e-15 * std::fabs(value))) {
      fail("a table text that reads back to another value", text);
    }
  }
}

void check_accepted(const Geometry& g, std::string_view text) {
  if (g.sections.empty()) fail("accepted a stack of no section", text);
  for (const welkap::Section& s : g.sections) {
    check_table_text(s.radius, text);
    check_table_text(s.length, text);
  }
  for (const welkap::Section& s : g.sections) {
    if (!(std::isfinite(s.radius) && s.radius > 0.0)) fail("accepted a bad radius", text);
    if (!(std::isfinite(s.length) && s.length >= 0.0)) fail("accepted a bad length", text);
  }
  for (const SectionsFormat format : {SectionsFormat::csv, SectionsFormat::json}) {
    const welkap::SectionsRead again =
        welkap::read_sections(welkap::write_sections(g, format), format);
    const Geometry* back = std::get_if<Geometry>(&again);
    if (back == nullptr || !same(*back, g)) fail("written stack does not read back", text);
  }
  // Few sections of tame sizes: the analysis's cost stays small.
  if (g.sections.size() > 24) return;
  double smallest = g.sections.front().radius, largest = smallest;
  for (const welkap::Section& s : g.sections) {
    smallest = std::fmin(smallest, s.radius);
    largest = std::fmax(largest, s.radius);
  }
  if (!(smallest > 1e-6 && largest < 1e6)) return;
  const auto horn = welkap::modematch::prepare(g, 4);
  if (!horn) fail("the analysis refused a stack the reader accepted", text);
  // TE11 propagates in the input guide at 1.5 times its cutoff.
  const double cutoff_wavenumber = 1.8411837813406593 / g.sections.front().radius;
  const double frequency_ghz =
      1.5 * cutoff_wavenumber / (2.0 * std::numbers::pi) * welkap::wavelength_in(g.unit, 1.0);
  if (std::isfinite(frequency_ghz) && frequency_ghz > 0.0) {
    static_cast<void>(welkap::modematch::analyse(*horn, frequency_ghz));
  }
}

void check(std::string_view text, SectionsFormat format) {
  const welkap::SectionsRead read = welkap::read_sections(text, format);
  if (const Geometry* g = std::get_if<Geometry>(&read)) {
    check_accepted(*g, text);
    return;
  }
  const SectionsFault& fault = std::get<SectionsFault>(read);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  // A fault at the end of the text (a missing section) may name the line after it.
  if (fault.line < 1 || static_cast<std::size_t>(fault.line) > lines + 1) {
    fail("fault outside the text's lines", text);
  }
  if (fault.fault.empty()) fail("fault without a text", text);
}

// Numbers at the edges of a double and of the reader, as a file may hold them.
constexpr const char* kExtremes[] = {"1.7976931348623157e308",
                                     "-1.7976931348623157e308",
                                     "1e308",
                                     "1e300",
                                     "1e100",
                                     "1e41",
                                     "1e16",
                                     "4503599627370497",
                                     "2.2250738585072014e-308",
                                     "4.9406564584124654e-324",
                                     "1e-300",
                                     "1e-6",
                                     "0",
                                     "-0",
                                     "-5e-324",
                                     "1e309",
                                     "inf",
                                     "nan",
                                     "-1",
                                     "0x1p3",
                                     "1",
                                     "0.24"};
constexpr std::size_t kExtremeCount = sizeof kExtremes / sizeof kExtremes[0];

// A stack of up to 8 sections, each byte choosing its radius and length.
void check_extremes(const std::uint8_t* data, std::size_t size) {
  std::string csv = "radius_cm,length_cm\n";
  std::string json = "{\"units\": \"cm\", \"sections\": [";
  for (std::size_t i = 0; i < size && i < 8; ++i) {
    const char* radius = kExtremes[data[i] % kExtremeCount];
    const char* length = kExtremes[(data[i] / kExtremeCount) % kExtremeCount];
    csv += std::string(radius) + "," + length + "\n";
    json += std::string(i == 0 ? "" : ", ") + "[" + radius + ", " + length + "]";
  }
  json += "]}";
  check(csv, SectionsFormat::csv);
  check(json, SectionsFormat::json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, SectionsFormat::csv);
  check(text, SectionsFormat::json);
  check_extremes(data, size);
  return 0;
}
