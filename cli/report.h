// One command's result in the three formats: table (for people: heading lines,
// aligned columns with units in the heads), csv (one header row, one row per
// line) and json (one object: inputs and summary figures, then "rows" and
// "warnings"). Rows are written as they come, so a long sweep needs no memory.
// A missing or non-finite value is "-" in the table, empty in csv, null in json.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/output.h"

namespace welkap::cli {

enum class Format : std::uint8_t { table, csv, json };
std::optional<Format> parse_format(std::string_view name);

// How csv and json print a figure: the model's single-precision figures with 7
// significant digits; double-precision ones with the shortest text that reads
// back to the same double; a count as a whole number (in json too). A text
// column holds a word instead (a role, a name): as it is in the table and csv,
// a string in json.
enum class Digits : std::uint8_t { single, shortest, whole, text };

struct Column {
  std::string name;  // csv and json, with the unit: "aperture_radius_cm"
  std::string head;  // table: "aperture radius (cm)"
  Digits digits;
  int table_decimals;    // fixed decimals in the table; -1 for the csv text
  bool in_table = true;  // false: csv and json only (the table's heading sums it up)
};

// A single-precision figure as json holds it: the double nearest to its
// 7-significant-digit decimal, so that it dumps as 7.4349, not 7.434899806976318.
nlohmann::ordered_json single_json(float value);
// A double-precision figure, or null when missing or not finite.
nlohmann::ordered_json double_json(std::optional<double> value);
// 7 significant digits, for table headings: 18.877367 -> "18.87737".
std::string single_text(float value);
// Fixed decimals (0 to 20) for table headings, the digits of any finite double
// correctly rounded, ties to even; "-" only before a value that does not round
// to zero; "inf", "-inf" or "nan" for the rest: 1e41 with 1 ->
// "100000000000000000620008645040778319495168.0", -0.004 with 2 -> "0.00".
std::string fixed_text(double value, int decimals);
// Fixed decimals without the zeros that end them, for a figure given or derived
// to that resolution: 0.39484579 with 3 -> "0.395", 0.5 -> "0.5", 2.0004 -> "2".
std::string trimmed_text(double value, int decimals);
// The shortest text that reads back to the same double.
std::string shortest_text(double value);
// A count with its noun: "1 period", "36 periods", "2 frequencies" (the plural
// given when it is not the noun and an s).
std::string counted(long long count, std::string_view noun, std::string_view plural = {});

class ReportWriter {
 public:
  // heading: table lines before the column heads; members: json members
  // before "rows" (the inputs, and a pattern's summary figures). A result of
  // one row with many columns reads better as a list: one line per column.
  ReportWriter(Format format, Output& out, std::vector<Column> columns,
               std::vector<std::string> heading, nlohmann::ordered_json members,
               bool one_row = false);

  // One value per column; a text column takes the next of words instead (its
  // value is not read), so a row with a role reads row(values, {role}).
  void row(std::span<const std::optional<double>> values,
           std::span<const std::string_view> words = {});
  // Ends the result; json lists the warnings (standard error gets them from the
  // caller in every format).
  void finish(std::span<const std::string> warnings);

 private:
  void begin(std::span<const std::string> heading, const nlohmann::ordered_json& members);
  void put_value(std::optional<double> value, const Column& column);
  void put_csv_word(std::string_view text);
  // A table cell padded to its column's width, appended to the line.
  void aligned(std::string& line, std::string_view text, std::size_t column) const;
  void put_line(std::string& line);
  std::string table_text(std::optional<double> value, const Column& column) const;

  Format format_;
  Output& out_;
  std::vector<Column> columns_;
  std::vector<std::size_t> widths_;                             // table columns
  std::vector<std::string> json_keys_;                          // "name":
  std::size_t first_table_column_ = 0;  // the first shown in the table
  bool list_ = false;                                           // the table as one line per column
  bool first_row_ = true;
};

}  // namespace welkap::cli
