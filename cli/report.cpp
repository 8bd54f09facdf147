/*
 * Turns figures and words into text and lays them out in one of three result formats. The free
 * functions make the text of single values; ReportWriter adds the padding, separators and quotes
 * around them. Its constructor fixes the column widths and json keys and already writes everything
 * that comes before the first row, so the calls must run in order: constructor, row for each row,
 * then finish once. In json the object stays open between those calls and is complete only after
 * finish. The only member that row changes is first_row_.
 */
#include "cli/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "cli/options.h"

namespace welkap::cli {

namespace {

// Names as the --format option spells them, indexed by Format.
constexpr std::array<std::string_view, 3> kFormatNames = {"table", "csv", "json"};

// The narrowest table column: room for "-1234.567" without a wider head.
constexpr std::size_t kMinTableWidth = 9;

using Buffer = std::array<char, 64>;

// Json text that is text only, whatever a string holds (a file's name): a byte
// that is no UTF-8 as U+FFFD, and DEL and the C1 controls, which json may leave
// raw, as \u escapes (in json's output they stand only within strings).
std::string json_text(const nlohmann::ordered_json& value) {
  // Indent -1 keeps the value on one line, and false leaves UTF-8 unescaped. The replace handler
  // matters for a name in another encoding: the default handler throws on a bad byte.
  const std::string dumped =
      value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string text;
  text.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(dumped[i]);
    // At the end of the text 0 stands for the absent byte; it lies outside 0x80 to 0x9F, so the C1
    // test below fails there.
    const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    if (byte == 0x7F) {
      text += "\\u007f";
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      constexpr std::string_view kHex = "0123456789abcdef";
      text += "\\u00";
      text += kHex[next >> 4];
      text += kHex[next & 15];
      // Skips the second byte, which the escape already covers; copied alone it would be broken
      // UTF-8.
      ++i;
    } else {
      text += dumped[i];
    }
  }
  return text;
}

// 7 significant digits of a float: 18.877367 -> "18.87737", 20 -> "20".
std::string_view single_digits(double value, Buffer& buffer) {
  // The view points into the caller's buffer and holds only until that is reused or gone. Sign, 7
  // digits, point and exponent come to at most 14 characters (-1.234567e-308), so 64 suffice and
  // the error code is not read.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::general, 7)
                       .ptr;
  return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

// Without a precision, to_chars gives the fewest digits that read back to the same double: 0.1,
// not 0.10000000000000001. The view lies in the buffer, as with single_digits.
std::string_view shortest_digits(double value, Buffer& buffer) {
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

// The fixed writer's bounds: a double has at most 309 digits before the point.
constexpr int kMostFixedDecimals = 20;
// With the point and 20 decimals this makes an array of 330 characters, enough for the largest
// double at the most decimals.
constexpr std::size_t kMostIntegerDigits = 309;

// Digits first: |value| rounded to `decimals` places from its exact binary value,
// ties to even, as the C library's %.*f makes them: 1234.5678 with 2 -> "1234.57",
// 0.125 with 2 -> "0.12", 1e41 with 0 -> "100000000000000000620008645040778319495168".
std::string rounded_digits(double magnitude, int decimals) {
  std::array<char, kMostIntegerDigits + 1 + kMostFixedDecimals> digits;
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude,
                                          std::chars_format::fixed, decimals);
  if (error != std::errc()) return "?";  // not reached: the array holds every finite double
  return {digits.data(), end};
}

// Layout second: the sign, unless the digits are all zero (-0.004 with 2 -> "0.00":
// a value that rounds to zero has no sign worth reading).
std::string fixed_digits(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
  // The magnitude is rounded without its sign because only the finished digits tell whether it
  // became zero: with 2 decimals -0.004 gives 0.00 and stays bare, -0.006 gives 0.01 and gets its
  // minus. A count of decimals outside 0 to 20 is clamped.
  std::string digits =
      rounded_digits(std::fabs(value), std::clamp(decimals, 0, kMostFixedDecimals));
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  if (std::signbit(value) && !zero) digits.insert(digits.begin(), '-');
  return digits;
}

// Zero without its sign: a phase of -0 at boresight reads as 0.
double unsigned_zero(double value) {
  return value == 0.0 ? 0.0 : value;
}

}  // namespace

// The position of the name becomes the enum value, so kFormatNames must keep the order of Format.
// The match is exact, case included.
std::optional<Format> parse_format(std::string_view name) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
    if (kFormatNames[i] == name) return static_cast<Format>(i);
  }
  return std::nullopt;
}

// Goes through text: the float is written with 7 digits and read back as a double, since widening
// it directly would carry its binary error into the json.
nlohmann::ordered_json single_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  Buffer buffer;
  const std::string_view digits = single_digits(value, buffer);
  double rounded = 0.0;
  std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
  return rounded;
}

nlohmann::ordered_json double_json(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

std::string single_text(float value) {
  Buffer buffer;
  return std::string(single_digits(value, buffer));
}

std::string fixed_text(double value, int decimals) {
  return fixed_digits(value, decimals);
}

// A text without a point returns early, or 20 with 0 decimals would lose its zero and read 2.
// Otherwise 2.0004 with 3 goes from 2.000 to "2." and then, its point dropped, to 2.
std::string trimmed_text(double value, int decimals) {
  std::string text = fixed_digits(value, decimals);
  if (text.find('.') == std::string::npos || !std::isfinite(value)) return text;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 periods".
std::string counted(long long count, std::string_view noun, std::string_view plural) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text.append(noun);
  return plural.empty() ? text.append(noun).append("s") : text.append(plural);
}

std::string shortest_text(double value) {
  Buffer buffer;
  return std::string(shortest_digits(value, buffer));
}

// Keeps a reference to out, which must outlive the writer. The widths and the first table column
// are worked out before begin, which lays out the heads with them.
ReportWriter::ReportWriter(Format format, Output& out, std::vector<Column> columns,
                           std::vector<std::string> heading, nlohmann::ordered_json members,
                           bool one_row)
    : format_(format), out_(out), columns_(std::move(columns)), list_(one_row) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& column = columns_[i];
    // Fixed before any row is known, as rows are not held back to be measured; a longer cell just
    // pushes the rest of its line to the right.
    widths_.push_back(std::max(column.head.size(), kMinTableWidth));
    json_keys_.push_back(nlohmann::ordered_json(column.name).dump() + ":");
  }
  // Stops at the last column even if that is hidden, so the index stays in range; without columns
  // it stays 0.
  while (first_table_column_ + 1 < columns_.size() && !columns_[first_table_column_].in_table) {
    ++first_table_column_;
  }
  begin(heading, members);
}

void ReportWriter::begin(std::span<const std::string> heading,
                         const nlohmann::ordered_json& members) {
  switch (format_) {
    case Format::table:
      // A heading may name a file: what a terminal would act on is shown escaped.
      for (const std::string& line : heading) {
        out_.write(visible_text(line));
        out_.put('\n');
      }
      out_.put('\n');
      // A list has no line of heads: row prints each head beside its value.
      if (list_) break;
      {
        std::string line;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
          if (!columns_[i].in_table) continue;
          if (i > first_table_column_) line += "  ";
          aligned(line, columns_[i].head, i);
        }
        put_line(line);
      }
      break;
    case Format::csv:
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) out_.put(',');
        out_.write(columns_[i].name);
      }
      out_.put('\n');
      break;
    case Format::json:
      out_.write("{\n");
      for (const auto& [key, value] : members.items()) {
        out_.write("  ");
        out_.write(nlohmann::ordered_json(key).dump());
        out_.write(": ");
        out_.write(json_text(value));
        out_.write(",\n");
      }
      // The bracket is left open for row to fill; finish closes it.
      out_.write("  \"rows\": [");
      break;
  }
}

std::string ReportWriter::table_text(std::optional<double> value, const Column& column) const {
  if (!value || !std::isfinite(*value)) return "-";
  const double v = unsigned_zero(*value);
  if (column.table_decimals >= 0) return fixed_digits(v, column.table_decimals);
  Buffer buffer;
  return std::string(column.digits == Digits::single ? single_digits(v, buffer)
                                                     : shortest_digits(v, buffer));
}

// Writes the csv or json form only; for a table it writes nothing, and row uses table_text
// instead.
void ReportWriter::put_value(std::optional<double> value, const Column& column) {
  const bool missing = !value || !std::isfinite(*value);
  if (!missing) value = unsigned_zero(*value);
  Buffer buffer;
  switch (format_) {
    case Format::table:
      break;  // aligned by the caller
    case Format::csv:
      if (missing) return;
      out_.write(column.digits == Digits::single ? single_digits(*value, buffer)
                                                 : shortest_digits(*value, buffer));
      return;
    case Format::json:
      if (missing) {
        out_.write(nlohmann::ordered_json(nullptr).dump());
      } else if (column.digits == Digits::single) {
        out_.write(single_json(static_cast<float>(*value)).dump());
      } else if (column.digits == Digits::whole && std::floor(*value) == *value &&
                 std::fabs(*value) < 0x1p53) {
        // Below 2^53 a whole double converts to an integer exactly, so a count of 36 dumps as 36,
        // not 36.0. A fraction or a larger value takes the branch for doubles.
        out_.write(nlohmann::ordered_json(static_cast<std::int64_t>(*value)).dump());
      } else {
        out_.write(nlohmann::ordered_json(*value).dump());
      }
      return;
  }
}

void ReportWriter::aligned(std::string& line, std::string_view text, std::size_t column) const {
  // The comparison keeps the unsigned difference from wrapping when the text is wider than its
  // column. "20" in a column of 9 gets 7 blanks.
  const std::size_t padding = text.size() < widths_[column] ? widths_[column] - text.size() : 0;
  // Numbers to the right, words to the left.
  const bool left = columns_[column].digits == Digits::text;
  if (!left) line.append(padding, ' ');
  line.append(text);
  if (left) line.append(padding, ' ');
}

// A table line without the blanks that padding leaves at its end.
void ReportWriter::put_line(std::string& line) {
  // For a line of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole line
  // is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  line.push_back('\n');
  out_.write(line);
}

void ReportWriter::row(std::span<const std::optional<double>> values,
                       std::span<const std::string_view> words) {
  std::size_t next_word = 0;
  // Hands out the words in order, one per call, and an empty word once they run out. Values, by
  // contrast, are found by column index, so a text column needs a place in values too.
  const auto word = [&] {
    return next_word < words.size() ? words[next_word++] : std::string_view();
  };
  switch (format_) {
    case Format::table:
      if (list_) {
        // No head is longer than this width, so the subtraction below cannot wrap, and at least 2
        // blanks follow each head.
        const std::size_t width = *std::max_element(widths_.begin(), widths_.end());
        for (std::size_t i = 0; i < columns_.size(); ++i) {
          if (!columns_[i].in_table) continue;
          out_.write(columns_[i].head);
          out_.write(std::string(width + 2 - columns_[i].head.size(), ' '));
          if (columns_[i].digits == Digits::text) {
            out_.write(word());
          } else {
            out_.write(table_text(values[i], columns_[i]));
          }
          out_.put('\n');
        }
        break;
      }
      {
        std::string line;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
          if (!columns_[i].in_table) {
            // A hidden text column still uses up its word, or the next shown one would print it.
            if (columns_[i].digits == Digits::text) word();
            continue;
          }
          if (i > first_table_column_) line += "  ";
          aligned(line,
                  columns_[i].digits == Digits::text ? std::string(word())
                                                     : table_text(values[i], columns_[i]),
                  i);
        }
        put_line(line);
      }
      break;
    case Format::csv:
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) out_.put(',');
        if (columns_[i].digits == Digits::text) {
          put_csv_word(word());
        } else {
          put_value(values[i], columns_[i]);
        }
      }
      out_.put('\n');
      break;
    case Format::json:
      // The comma goes before a row, not after it, because no row knows whether it is the last.
      out_.write(first_row_ ? "\n    {" : ",\n    {");
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) out_.put(',');
        out_.write(json_keys_[i]);
        if (columns_[i].digits == Digits::text) {
          out_.write(json_text(std::string(word())));
        } else {
          put_value(values[i], columns_[i]);
        }
      }
      out_.put('}');
      break;
  }
  first_row_ = false;
}

// A word as a csv field: quoted, its quotes doubled, when it holds a comma, a
// quote or a line end.
void ReportWriter::put_csv_word(std::string_view text) {
  // Most work is for the quoted case: a"b,c is written as "a""b,c", its inner quote doubled by the
  // loop.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out_.write(text);
    return;
  }
  out_.put('"');
  for (const char c : text) {
    if (c == '"') out_.put('"');
    out_.put(c);
  }
  out_.put('"');
}

void ReportWriter::finish(std::span<const std::string> warnings) {
  if (format_ != Format::json) return;
  // Without rows the array closes at once as "rows": []; otherwise the bracket goes on a line of
  // its own.
  out_.write(first_row_ ? "],\n" : "\n  ],\n");
  out_.write("  \"warnings\": ");
  out_.write(json_text(std::vector<std::string>(warnings.begin(), warnings.end())));
  out_.write("\n}\n");
}

}  // namespace welkap::cli
