/*
 * Turns the text of a section stack into a Geometry and back, and ties a fault to the line it
 * stands on. Both readers check the form first and then pass the numbers to section_fault, so csv
 * and json accept the same sections; they stop at the first fault and return no partial Geometry.
 * The csv reader counts lines as it goes, while the json reader parses the whole document and, on
 * a fault, walks the raw text again with JsonLocator to find the line. The writers check nothing
 * and put their numbers out through append_number, in a layout the readers take back.
 */
#include "geometry/sections.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace welkap {

namespace {

// 0.1 -> "0.1", 1e21 -> "1e+21": the shortest text that reads back to the same double.
void append_number(std::string& out, double value) {
  // The longest shortest-form double has 24 characters (-2.2250738585072014e-308), so 32 can't run
  // out and the error code of to_chars needn't be looked at.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  out.append(text.data(), end);
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

// The longest text a message echoes whole, and how much of a longer one it shows.
constexpr std::size_t kLongestShown = 80;
// Must stay below kLongestShown: clipped and quoted look at the byte at this offset in texts
// longer than that limit, so it has to exist.
constexpr std::size_t kShownOfLonger = 60;

// A text's first bytes for a message: whole when short, else its first bytes
// (not cutting a UTF-8 character), an ellipsis and its size.
std::string clipped(std::string_view text, std::size_t longest = kLongestShown,
                    std::size_t shown = kShownOfLonger) {
  if (text.size() <= longest) return std::string(text);
  // The cut moves back while the byte after it is a UTF-8 continuation byte (10xxxxxx). With a
  // two-byte character at 59 and 60, byte 60 is a continuation, so the end drops to 59 and the
  // character is left out whole.
  std::size_t end = shown;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "… (" + std::to_string(text.size()) + " bytes)";
}

// A text from the file in quotes: control bytes written as \xNN (a NUL would end
// the message where it is read as a C string), a long text clipped.
std::string quoted(std::string_view text) {
  // The limit applies to the bytes of the source, before escaping, so a text full of control bytes
  // can come out longer than 80. A short text is taken to its end, and the loop below then never
  // reads text[end].
  const bool long_text = text.size() > kLongestShown;
  std::size_t end = long_text ? kShownOfLonger : text.size();
  while (long_text && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out = "\"";
  for (const char c : text.substr(0, end)) {
    // char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative, fall below
    // 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\x";
      // High half first: 0x1b gives 1 and 11, written as \x1b.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += long_text ? "…\" (" + std::to_string(text.size()) + " bytes)" : "\"";
  return out;
}

std::string_view trimmed(std::string_view text) {
  // No newline in the set, as the csv reader has already split at it; the carriage return is there
  // so CR LF files read like LF ones.
  constexpr std::string_view kBlank = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlank);
  // An all-blank text must leave here, because substr throws when asked to start at npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::optional<std::string> value_fault(std::string_view name, double value, bool zero_allowed) {
  const std::string n(name);
  // Finiteness comes first: a NaN compares false with everything and would pass both tests below,
  // and minus infinity would be called negative.
  if (!std::isfinite(value)) return n + " is not finite: " + number_text(value);
  if (value < 0.0) return n + " is negative: " + number_text(value);
  if (value == 0.0 && !zero_allowed) return n + " is zero: a section needs a radius above 0";
  return std::nullopt;
}

// ---- csv ----

constexpr std::string_view kCsvHeaderHint = "radius_<u>,length_<u> with u = mm, cm or in";

// One csv line split at commas.
std::vector<std::string_view> fields_of(std::string_view line) {
  // The result has at least one field, an empty line included, and "1," gives "1" and "". Quotes
  // have no meaning here. The fields are views into the caller's text and last no longer than it
  // does.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    // At the last field comma is npos, which makes the length huge; substr clamps it to the end of
    // the line.
    fields.push_back(trimmed(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// "radius_cm" with prefix "radius_" -> cm.
std::optional<Unit> header_unit(std::string_view field, std::string_view prefix) {
  if (field.substr(0, prefix.size()) != prefix) return std::nullopt;
  return parse_unit(field.substr(prefix.size()));
}

// The header's unit, or the fault of a line meant to be one.
std::variant<Unit, std::string> read_header(std::string_view line) {
  const std::vector<std::string_view> fields = fields_of(line);
  // Checks the prefixes alone, so "radius_m,length_m" counts as a header and gets the more exact
  // fault about its unit instead of "no header".
  const bool named =
      fields.size() == 2 && fields[0].starts_with("radius_") && fields[1].starts_with("length_");
  if (!named)
    return "no header: expected " + std::string(kCsvHeaderHint) + ", found " + quoted(line);
  const std::optional<Unit> radius_unit = header_unit(fields[0], "radius_");
  const std::optional<Unit> length_unit = header_unit(fields[1], "length_");
  if (!radius_unit || !length_unit) {
    return "unknown unit in the header " + quoted(line) + ": expected " +
           std::string(kCsvHeaderHint);
  }
  if (*radius_unit != *length_unit) {
    return "mixed units: radius in " + std::string(unit_name(*radius_unit)) + ", length in " +
           std::string(unit_name(*length_unit));
  }
  return *radius_unit;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number and nothing else: [-] (digits [. digits] | . digits) [e [+-] digits].
bool is_decimal(std::string_view text) {
  // One cursor shared with the digits lambda, which moves it past a run of digits and returns how
  // many there were. For "-1.5e-3" it ends at 7, the size of the text, so the text is accepted.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // Digits on both sides of the point are added up, so "5." and ".5" pass while "." has none and
  // fails.
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over refuses the text: "2mm" and "0x10" both stop at 1.
  return i == text.size();
}

// "inf", "-Infinity", "nan": words strtod would take for numbers.
bool is_non_finite_word(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  std::string word(text);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word == "inf" || word == "infinity" || word == "nan";
}

// The syntax checked here, the digits read by strtod (correctly rounded in glibc and
// in wasi-libc, and in the C numeric locale every program starts in): the
// WebAssembly C++ library has no std::from_chars for double.
std::variant<double, std::string> read_number(std::string_view name, std::string_view field) {
  // These words would also fail is_decimal, but with a vaguer message. They are echoed without
  // quotes or clipping, since a match is a short known word.
  if (is_non_finite_word(field)) return std::string(name) + " is not finite: " + std::string(field);
  if (!is_decimal(field)) return std::string(name) + " is not a number: " + quoted(field);
  // strtod needs a terminating NUL, and field is a view into the middle of the file, so the digits
  // are copied first.
  const std::string digits(field);
  const double value = std::strtod(digits.c_str(), nullptr);
  // An overflow such as 1e400 comes back as infinity and is reported with the digits as written.
  // An underflow isn't caught here: 1e-400 reads as 0, fine for a length and refused later for a
  // radius.
  if (std::isinf(value)) return std::string(name) + " is out of range: " + quoted(field);
  return value + 0.0;  // -0 reads as 0
}

// ---- json ----

// Where values start in a text already known to be valid json, to give the line
// of a fault found in the parsed document.
class JsonLocator {
 public:
  // Keeps a view and no copy, so the text must outlive the locator.
  explicit JsonLocator(std::string_view text) : text_(text) {}

  std::size_t root() const { return skip_blank(0); }

  // The start of the value of the last member named key of the object at offset;
  // the object's own offset when there is none.
  std::size_t member(std::size_t object, std::string_view key) const {
    // Goes on to the end of the object instead of stopping at the first match: the json parser
    // keeps the last of duplicate keys, and the line must belong to the value it kept.
    std::size_t found = object;
    std::size_t at = skip_blank(object + 1);
    while (at < text_.size() && text_[at] == '"') {
      const std::size_t key_end = skip_string(at);
      // Compares the raw bytes between the quotes: in {"units": 1} at is 1 and key_end 8, so the
      // length is 8 - 1 - 2 = 5. A key written with escapes doesn't match, and the fault then gets
      // the object's line.
      const bool match = text_.substr(at + 1, key_end - at - 2) == key;
      const std::size_t value = skip_blank(skip_blank(key_end) + 1);  // past ':'
      if (match) found = value;
      at = skip_blank(skip_value(value));
      if (at < text_.size() && text_[at] == ',') at = skip_blank(at + 1);
    }
    return found;
  }

  // The start of element index (from 0) of the array at offset.
  std::size_t element(std::size_t array, std::size_t index) const {
    // The index must be within the array, as no end is checked. For element 1 of [[1, 2], [3, 4]]:
    // the first value spans 1 to 6, the comma is at 7, and the blank after it is skipped to reach
    // 9.
    std::size_t at = skip_blank(array + 1);
    for (std::size_t i = 0; i < index; ++i) at = skip_blank(skip_blank(skip_value(at)) + 1);
    return at;
  }

  int line_of(std::size_t offset) const {
    const std::size_t end = std::min(offset, text_.size());
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + end, '\n'));
  }

 private:
  std::size_t skip_blank(std::size_t at) const {
    while (at < text_.size() &&
           (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r')) {
      ++at;
    }
    return at;
  }

  // Past the closing quote of the string starting at offset.
  std::size_t skip_string(std::size_t at) const {
    for (++at; at < text_.size() && text_[at] != '"'; ++at) {
      // A backslash takes the next byte with it, so an escaped quote doesn't end the string.
      if (text_[at] == '\\') ++at;
    }
    return at + 1;
  }

  std::size_t skip_value(std::size_t at) const {
    if (at >= text_.size()) return at;
    if (text_[at] == '"') return skip_string(at);
    if (text_[at] == '{' || text_[at] == '[') {
      // One counter serves both kinds of bracket, because in valid json they close in the right
      // order. The opening bracket makes it 1 before the first test for 0.
      int depth = 0;
      while (at < text_.size()) {
        const char c = text_[at];
        // Strings inside are skipped whole; otherwise a note such as "[{" would upset the depth.
        if (c == '"') {
          at = skip_string(at);
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++at;
        if (depth == 0) return at;
      }
      return at;
    }
    // A number, true, false or null has no closing mark, so it runs to the next comma, bracket or
    // blank.
    while (at < text_.size() &&
           std::string_view(",]} \t\r\n").find(text_[at]) == std::string_view::npos) {
      ++at;
    }
    return at;
  }

  std::string_view text_;
};

// Records where a json text stops being json.
class SyntaxFault final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Returning false would stop the parse, so the value callbacks return true and drop what they
  // are given; parse_error does the recording.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    position_ = position;
    // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error
    // while parsing value - ..." -> from "syntax error"; "[json.exception.out_of_range.406]
    // number overflow parsing '1e400'" -> from "number".
    std::string_view what = error.what();
    const std::size_t bracket = what.find("] ");
    if (what.starts_with("[") && bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
    // The text up to the colon is dropped just for messages with the position prefix, so a colon
    // in some other message doesn't cost it its beginning.
    const std::size_t colon = what.find(": ");
    if (what.starts_with("parse error at line ") && colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
    // Copied into a string, because what points into the exception's own text.
    detail_ = what;
    return false;
  }

  std::size_t position() const { return position_; }
  const std::string& detail() const { return detail_; }

 private:
  std::size_t position_ = 0;
  std::string detail_;
};

constexpr std::string_view kJsonShape =
    "expected {\"units\": \"mm\" | \"cm\" | \"in\", \"sections\": [[radius, length], ...]}";

}  // namespace

std::optional<std::string> section_fault(const Section& section, Unit unit) {
  // Sign and finiteness are settled before the bounds, so length_bound_fault gets finite numbers
  // that aren't negative.
  if (auto fault = value_fault("radius", section.radius, false)) return fault;
  if (auto fault = value_fault("length", section.length, true)) return fault;
  const std::string u(unit_name(unit));
  if (auto reason = length_bound_fault(section.radius, unit)) {
    return "radius " + number_text(section.radius) + " " + u + " " + *reason;
  }
  // Checked against the upper bound alone: a length may be 0 or as small as 1e-300, while the same
  // number as a radius is refused.
  if (auto reason = length_bound_fault(section.length, unit, LengthBounds::upper)) {
    return "length " + number_text(section.length) + " " + u + " " + *reason;
  }
  return std::nullopt;
}

Geometry merge_equal_radii(const Geometry& geometry) {
  Geometry merged{geometry.unit, {}};
  merged.sections.reserve(geometry.sections.size());
  for (const Section& section : geometry.sections) {
    // Compares exactly, and with the last merged section alone: radii 1, 1, 3, 2, 3 become 1, 3,
    // 2, 3, the second 3 staying apart because the 2 lies between.
    if (!merged.sections.empty() && merged.sections.back().radius == section.radius) {
      merged.sections.back().length += section.length;
    } else {
      merged.sections.push_back(section);
    }
  }
  return merged;
}

std::optional<SectionsFormat> sections_format_for(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  // A slash after the last dot means the dot belongs to a directory: "dir.csv/horn" names no
  // format, "dir.v2/horn.JSON" is json.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string extension(path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "csv") return SectionsFormat::csv;
  if (extension == "json") return SectionsFormat::json;
  return std::nullopt;
}

SectionsRead read_sections(std::string_view text, SectionsFormat format) {
  return format == SectionsFormat::csv ? read_sections_csv(text) : read_sections_json(text);
}

SectionsRead read_sections_csv(std::string_view text) {
  Geometry geometry;
  bool have_header = false;
  int line_number = 0;
  std::size_t start = 0;
  // A final newline starts no further line: a text of just a header line and its newline counts 1.
  // A last line without a newline is taken up to the end of the text.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank lines are skipped, so the number matches what an editor shows.
    ++line_number;
    if (line.empty()) continue;

    if (!have_header) {
      auto header = read_header(line);
      if (auto* fault = std::get_if<std::string>(&header))
        return SectionsFault{line_number, *fault};
      geometry.unit = std::get<Unit>(header);
      have_header = true;
      continue;
    }
    if (line.starts_with("radius_")) {  // a second header: files joined together
      auto header = read_header(line);
      // The units are compared when the second header is itself valid; a malformed one, or one of
      // the same unit, falls through to the plain fault.
      if (auto* unit = std::get_if<Unit>(&header); unit && *unit != geometry.unit) {
        return SectionsFault{line_number, "mixed units: this header says " +
                                              std::string(unit_name(*unit)) + ", the first " +
                                              std::string(unit_name(geometry.unit))};
      }
      return SectionsFault{line_number, "a second header: " + quoted(line)};
    }
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() != 2) {
      return SectionsFault{line_number, "expected 2 fields (radius, length), found " +
                                            std::to_string(fields.size())};
    }
    // Radius is read and reported before length, so a row with two bad fields names the radius.
    auto radius = read_number("radius", fields[0]);
    if (auto* fault = std::get_if<std::string>(&radius)) return SectionsFault{line_number, *fault};
    auto length = read_number("length", fields[1]);
    if (auto* fault = std::get_if<std::string>(&length)) return SectionsFault{line_number, *fault};
    const Section section{std::get<double>(radius), std::get<double>(length)};
    if (auto fault = section_fault(section, geometry.unit)) {
      return SectionsFault{line_number, *fault};
    }
    geometry.sections.push_back(section);
  }
  if (!have_header) {
    // An empty text has counted 0 lines, but faults number from 1.
    return SectionsFault{std::max(line_number, 1),
                         "no header: expected " + std::string(kCsvHeaderHint) + ", found nothing"};
  }
  if (geometry.sections.empty()) {
    return SectionsFault{line_number + 1, "no sections: at least one row is needed"};
  }
  return geometry;
}

SectionsRead read_sections_json(std::string_view text) {
  using nlohmann::json;
  // The false turns exceptions off, so bad text comes back as a discarded value.
  const json document = json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) {
    // Parses again just to get the position and message, so a valid file is parsed once. The
    // locator is used here for line_of alone, since its other methods need valid json.
    SyntaxFault syntax;
    json::sax_parse(text.begin(), text.end(), &syntax);
    return SectionsFault{
        JsonLocator(text).line_of(syntax.position() == 0 ? 0 : syntax.position() - 1),
        "not valid json: " + clipped(syntax.detail(), 200, 160)};
  }
  // From here the text is known to be valid json, as the locator requires.
  const JsonLocator locate(text);
  const std::size_t root = locate.root();
  if (!document.is_object()) return SectionsFault{locate.line_of(root), std::string(kJsonShape)};

  Geometry geometry;
  const auto units = document.find("units");
  if (units == document.end()) {
    return SectionsFault{locate.line_of(root), "missing \"units\": " + std::string(kJsonShape)};
  }
  // The type is tested first because get_ref throws when the value isn't a string.
  const std::optional<Unit> unit =
      units->is_string() ? parse_unit(units->get_ref<const std::string&>()) : std::nullopt;
  if (!unit) {
    return SectionsFault{locate.line_of(locate.member(root, "units")),
                         "\"units\" must be \"mm\", \"cm\" or \"in\", found " +
                             clipped(units->dump(-1, ' ', false, json::error_handler_t::replace))};
  }
  geometry.unit = *unit;

  const auto sections = document.find("sections");
  if (sections == document.end()) {
    return SectionsFault{locate.line_of(root), "missing \"sections\": " + std::string(kJsonShape)};
  }
  // Found before the type checks, as all the faults below are placed from it.
  const std::size_t array = locate.member(root, "sections");
  if (!sections->is_array()) {
    return SectionsFault{locate.line_of(array),
                         "\"sections\" must be an array of [radius, length] pairs"};
  }
  if (sections->empty()) {
    return SectionsFault{locate.line_of(array),
                         "no sections: at least one [radius, length] is needed"};
  }
  geometry.sections.reserve(sections->size());
  for (std::size_t i = 0; i < sections->size(); ++i) {
    const json& entry = (*sections)[i];
    const std::string which = "section " + std::to_string(i + 1) + ": ";
    // The order matters: the size is known to be 2 before the two elements are looked at. A number
    // in quotes is refused.
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number() || !entry[1].is_number()) {
      return SectionsFault{locate.line_of(locate.element(array, i)),
                           which + "expected [radius, length], two numbers"};
    }
    // Adding 0.0 turns -0 into 0, as read_number does, so both formats give the same value.
    const Section section{entry[0].get<double>() + 0.0, entry[1].get<double>() + 0.0};
    if (auto fault = section_fault(section, geometry.unit)) {
      return SectionsFault{locate.line_of(locate.element(array, i)), which + *fault};
    }
    geometry.sections.push_back(section);
  }
  return geometry;
}

std::string write_sections(const Geometry& geometry, SectionsFormat format) {
  return format == SectionsFormat::csv ? sections_csv(geometry) : sections_json(geometry);
}

std::string sections_csv(const Geometry& geometry) {
  const std::string u(unit_name(geometry.unit));
  std::string out = "radius_" + u + ",length_" + u + "\n";
  // 48 is two positive numbers of up to 23 characters, a comma and a newline. It saves
  // reallocation; the string still grows if needed.
  out.reserve(out.size() + 48 * geometry.sections.size());
  for (const Section& section : geometry.sections) {
    append_number(out, section.radius);
    out += ',';
    append_number(out, section.length);
    out += '\n';
  }
  return out;
}

std::string sections_json(const Geometry& geometry) {
  std::string out =
      "{\n  \"units\": \"" + std::string(unit_name(geometry.unit)) + "\",\n  \"sections\": [";
  out.reserve(out.size() + 52 * geometry.sections.size() + 8);
  for (std::size_t i = 0; i < geometry.sections.size(); ++i) {
    // The comma goes before a row and not after it, since json allows none after the last. With
    // one section to a line, section i (from 1) stands on line i + 3.
    out += i == 0 ? "\n    [" : ",\n    [";
    append_number(out, geometry.sections[i].radius);
    out += ", ";
    append_number(out, geometry.sections[i].length);
    out += ']';
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace welkap
