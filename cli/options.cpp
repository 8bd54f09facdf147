#include "cli/options.h"

#include <array>
#include <cerrno>
#include <cmath>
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
  std::size_t end = kShownOfLonger;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string clipped_name(std::string_view name) {
  const std::size_t end = shown_size(name);
  return end == name.size() ? std::string(name) : std::string(name.substr(0, end)) + "…";
}

std::string shown(std::string_view text) {
  const std::size_t end = shown_size(text);
  const std::string quoted =
      nlohmann::json(std::string(text.substr(0, end)) + (end < text.size() ? "…" : ""))
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (end == text.size()) return quoted;
  return quoted + " (" + std::to_string(text.size()) + " bytes)";
}

void bad_value(std::string_view option, std::string_view message, std::string_view text) {
  throw BadOption(std::string(option) + " " + std::string(message) + ", got " + shown(text));
}

Number read_number(std::string_view option, const std::string& text, Domain domain) {
  const std::optional<double> value = parse_number(text);
  if (!value || !in_domain(*value, domain)) bad_value(option, domain_message(domain), text);
  return {text, *value};
}

Number read_length(std::string_view option, const std::string& text, Unit unit,
                   LengthBounds bounds) {
  const Number length = read_number(
      option, text, bounds == LengthBounds::upper ? Domain::non_negative : Domain::positive);
  if (auto reason = length_bound_fault(length.value, unit, bounds)) {
    bad_value(option, *reason, text);
  }
  return length;
}

void check_single(std::string_view option, const std::string& text, double value, Domain domain) {
  const auto single = static_cast<float>(value);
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
  if (auto* message = std::get_if<std::string>(&parsed)) bad_value(option, *message, text);
  return std::get<Range>(parsed);
}

void require(const CLI::Option* option) {
  if (option->count() == 0) throw BadOption(option->get_name() + " is required");
}

CLI::Option* add(CLI::App& sub, const std::string& name, std::string& target,
                 const std::string& type, const std::string& help) {
  return sub.add_option(name, target, help)->type_name(type);
}

void HornTyped::add_options(CLI::App& sub, const std::string& needed) {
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
  return read_length("--slant", slant_text, unit, LengthBounds::lower);
}

Geometry read_sections_option(const std::string& path) {
  if (path.empty()) bad_value("--sections", "must name a file", path);
  const std::optional<SectionsFormat> format = sections_format_for(path);
  if (!format) bad_value("--sections", "must end in .csv or .json (the file's format)", path);
  std::error_code ignored;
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
  std::array<char, 1 << 16> chunk{};
  while (content.size() <= kLargestSectionsText &&
         in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0) {
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) bad_value("--sections", "cannot be read", path);
  if (content.size() > kLargestSectionsText) bad_value("--sections", too_large, path);
  SectionsRead read = read_sections(content, *format);
  if (const auto* fault = std::get_if<SectionsFault>(&read)) {
    throw UsageError(clipped_name(path) + ":" + std::to_string(fault->line) + ": " + fault->fault);
  }
  return std::get<Geometry>(std::move(read));
}

}  // namespace welkap::cli
