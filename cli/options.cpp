/*
 * Turns the text typed for an option into a checked number, range, horn radius or section stack,
 * and stops with a one-line message when the text is bad. The number and range readers share one
 * path: parse, test against a domain or length bound, and on failure call bad_value, which throws
 * BadOption with the text echoed through shown. HornTyped works in two steps: add_options binds
 * its texts before parsing, and the radius methods read them afterwards. read_sections_option
 * checks a file's name, kind and size before opening it, and reports a fault in its contents as a
 * UsageError with the line.
 */
#include "cli/options.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <variant>

namespace welkap::cli {

namespace {

// How much of a text a message shows: all of it up to 80 bytes, else its first
// 60 (not cutting a UTF-8 character).
std::size_t shown_size(std::string_view text) {
  constexpr std::size_t kLongestShown = 80, kShownOfLonger = 60;
  if (text.size() <= kLongestShown) return text.size();
  // text[end] is the first byte left out. While it is a continuation byte the cut would fall
  // inside a character, so the end moves back to that character's lead: a three-byte character
  // starting at byte 59 gives 59, not 60.
  std::size_t end = kShownOfLonger;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// The length of the UTF-8 character at the start of text, or 0 where its bytes
// are no UTF-8 (a stray continuation, an overlong form, a surrogate, a cut end).
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs a text that is not empty, since byte 0 is read unchecked; visible calls it only while
  // text remains.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // 0xC0 and 0xC1 are left out because they could only start an overlong form of a one-byte
  // character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would spell a code point under 0x800, which fits in two
    // bytes; after 0xED one above 0x9F would spell a surrogate.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same for four bytes: the lower limit after 0xF0 shuts out code points under 0x10000, the
    // upper one after 0xF4 those beyond 0x10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The size is tested first, so a character cut off by the end of the text is refused before its
  // missing bytes are read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// visible_text, or quoted: also the quote and the backslash escaped, and \b \f
// \n \r \t as json writes them.
std::string visible(std::string_view text, bool quoted) {
  std::string out;
  out.reserve(text.size() + 2);
  if (quoted) out += '"';
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    // Only one byte is dropped, so reading resumes at the very next one: 0xE2 0x82 'A' gives two
    // replacement characters and then the A.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    const unsigned code = length == 1   ? static_cast<unsigned char>(text[0])
                          : length == 2 ? ((static_cast<unsigned char>(text[0]) & 0x1Fu) << 6) |
                                              (static_cast<unsigned char>(text[1]) & 0x3Fu)
                                        : 0x100;  // beyond the controls
    const char* short_escape = nullptr;
    if (quoted) {
      switch (code) {
        case '"':
          short_escape = "\\\"";
          break;
        case '\\':
          short_escape = "\\\\";
          break;
        case '\b':
          short_escape = "\\b";
          break;
        case '\f':
          short_escape = "\\f";
          break;
        case '\n':
          short_escape = "\\n";
          break;
        case '\r':
          short_escape = "\\r";
          break;
        case '\t':
          short_escape = "\\t";
          break;
        default:
          break;
      }
    }
    if (short_escape != nullptr) {
      out += short_escape;
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      // Codes here are at most 0x9F, so the escape is six characters and a terminating null, which
      // fits.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  if (quoted) out += '"';
  return out;
}

}  // namespace

std::string visible_text(std::string_view text) {
  return visible(text, false);
}

std::string clipped_name(std::string_view name) {
  // The limit counts bytes before escaping, so a name full of control characters can come out
  // longer than 60.
  const std::size_t end = shown_size(name);
  return visible(name.substr(0, end), false) + (end == name.size() ? "" : "…");
}

std::string shown(std::string_view text) {
  const std::size_t end = shown_size(text);
  // The ellipsis is added before quoting so that it stands inside the quotes; the size that
  // follows counts the whole text, not the part shown.
  const std::string quoted =
      visible(std::string(text.substr(0, end)) + (end < text.size() ? "…" : ""), true);
  if (end == text.size()) return quoted;
  return quoted + " (" + std::to_string(text.size()) + " bytes)";
}

void bad_value(std::string_view option, std::string_view message, std::string_view text) {
  throw BadOption(std::string(option) + " " + std::string(message) + ", got " + shown(text));
}

Number read_number(std::string_view option, const std::string& text, Domain domain) {
  const std::optional<double> value = parse_number(text);
  // An unparsable text is caught first, so the value is only dereferenced when there is one.
  if (!value || !in_domain(*value, domain)) bad_value(option, domain_message(domain), text);
  return {text, *value};
}

Number read_length(std::string_view option, const std::string& text, Unit unit,
                   LengthBounds bounds) {
  const Number length = read_number(
      option, text, bounds == LengthBounds::upper ? Domain::non_negative : Domain::positive);
  // The domain has been checked by now, so this test sees a number that is at least not negative.
  if (auto reason = length_bound_fault(length.value, unit, bounds)) {
    bad_value(option, *reason, text);
  }
  return length;
}

void check_single(std::string_view option, const std::string& text, double value, Domain domain) {
  const auto single = static_cast<float>(value);
  // The float is tested against the domain again because rounding can carry a value across a
  // limit. A typed 0 is not taken for an underflow; the domain decides on it.
  if (!std::isfinite(single) || (value != 0.0 && single == 0.0) || !in_domain(single, domain)) {
    bad_value(option, std::string(domain_message(domain)) + " in single precision", text);
  }
}

Number read_one_frequency(const std::string& text, std::string_view sweeps) {
  if (text.find(':') != std::string::npos) {
    bad_value("--frequency", "must be one frequency (" + std::string(sweeps) + ")", text);
  }
  return read_number("--frequency", text, Domain::positive);
}

Range read_range(std::string_view option, const std::string& text, Domain single_domain,
                 Domain sweep_domain) {
  auto parsed = parse_range(text, single_domain, sweep_domain);
  // bad_value does not return, so the range is taken out below only when no message came back.
  if (auto* message = std::get_if<std::string>(&parsed)) bad_value(option, *message, text);
  return std::get<Range>(parsed);
}

void require(const CLI::Option* option) {
  if (option->count() == 0) throw BadOption(option->get_name() + " is required");
}

CLI::Option* add(CLI::App& sub, const std::string& name, std::string& target,
                 const std::string& type, const std::string& help) {
  // The parser keeps a reference to target and fills it while parsing, so target must stay in
  // place until then.
  return sub.add_option(name, target, help)->type_name(type);
}

void HornTyped::add_options(CLI::App& sub, const std::string& needed) {
  // Sets the two pointers that require_both dereferences, so it has to run first.
  aperture = add(sub, "--aperture", aperture_text, "A", "Aperture radius in --units" + needed);
  slant = add(sub, "--slant", slant_text, "R",
              "Slant radius (apex to aperture rim) in --units" + needed);
}

void HornTyped::require_both() const {
  require(aperture);
  require(slant);
}

Number HornTyped::aperture_radius(Unit unit) const {
  return read_length("--aperture", aperture_text, unit);
}

Number HornTyped::slant_radius(Unit unit) const {
  // With LengthBounds::lower, read_length still asks for a positive number, so a slant radius of 0
  // is refused before anything divides by it.
  return read_length("--slant", slant_text, unit, LengthBounds::lower);
}

Geometry read_sections_option(const std::string& path) {
  if (path.empty()) bad_value("--sections", "must name a file", path);
  const std::optional<SectionsFormat> format = sections_format_for(path);
  if (!format) bad_value("--sections", "must end in .csv or .json (the file's format)", path);
  std::error_code ignored;
  // The overload with an error code does not throw. A missing file passes the kind tests below and
  // fails at the open, where the system's reason is reported.
  const std::filesystem::file_status status = std::filesystem::status(path, ignored);
  if (std::filesystem::is_directory(status)) {
    bad_value("--sections", std::string("cannot be read (") + std::strerror(EISDIR) + ")", path);
  }
  // A device never ends (/dev/zero, a terminal): read a regular file or a pipe.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_fifo(status)) {
    bad_value("--sections", "must be a regular file or a pipe, not a device or a socket", path);
  }
  const std::string too_large = "must hold at most " + std::string(kLargestSectionsTextName) +
                                " of text, the most a sections file may";
  if (std::filesystem::is_regular_file(status) &&
      std::filesystem::file_size(path, ignored) > kLargestSectionsText) {
    bad_value("--sections", too_large, path);
  }
  // Cleared so that a reason left over from an earlier call is not reported when the open fails
  // without setting one.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    bad_value("--sections",
              errno != 0 ? std::string("cannot be read (") + std::strerror(errno) + ")"
                         : std::string("cannot be read"),
              path);
  }
  // At most the limit and one byte more, which says there is more.
  std::string content;
  // The last read usually comes up short and marks the stream failed, so the loop goes by gcount
  // and still keeps that partial chunk. The content can pass the limit by up to one chunk before
  // the loop stops.
  std::array<char, 1 << 16> chunk{};
  while (content.size() <= kLargestSectionsText &&
         in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0) {
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets the fail and end flags but not bad, so this catches real read errors
  // only.
  if (in.bad()) bad_value("--sections", "cannot be read", path);
  // A pipe has no size to test beforehand, and a regular file may have grown since its size was
  // taken.
  if (content.size() > kLargestSectionsText) bad_value("--sections", too_large, path);
  SectionsRead read = read_sections(content, *format);
  if (const auto* fault = std::get_if<SectionsFault>(&read)) {
    throw UsageError(clipped_name(path) + ":" + std::to_string(fault->line) + ": " + fault->fault);
  }
  return std::get<Geometry>(std::move(read));
}

}  // namespace welkap::cli
