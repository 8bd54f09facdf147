// Line layouts as item lists: quoted literals, nX blanks, Fw.d fixed-point
// fields, A4 labels, / line ends and a final $ that leaves the last line open as
// a prompt. write_layout turns a list into finished lines for one stream.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "text/fixed_field.h"

namespace welkap {

struct Item {
  enum class Kind : std::uint8_t { literal, blanks, fixed, label, line_end, open_end };
  Kind kind;
  std::string_view text = {};
  int width = 0;
  int decimals = 0;
  float value = 0.0f;
};

constexpr Item lit(std::string_view text) {
  return {Item::Kind::literal, text};
}
constexpr Item nx(int n) {
  return {Item::Kind::blanks, {}, n};
}
constexpr Item fw(int w, int d, float value) {
  return {Item::Kind::fixed, {}, w, d, value};
}
constexpr Item a4(std::string_view label) {
  return {Item::Kind::label, label.substr(0, 4)};
}
inline constexpr Item slash{Item::Kind::line_end};
inline constexpr Item dollar{Item::Kind::open_end};  // only as the last item

// Builds the lines of items in buffer and hands each to sink.line(text), or,
// after a final $, the last one to sink.prompt(text).
template <class Sink>
void write_layout(Sink& sink, std::span<const Item> items, std::string& buffer) {
  buffer.clear();
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::literal:
      case Item::Kind::label:
        buffer += item.text;
        break;
      case Item::Kind::blanks:
        buffer.append(static_cast<std::size_t>(item.width), ' ');
        break;
      case Item::Kind::fixed:
        append_fixed(buffer, item.value, item.width, item.decimals);
        break;
      case Item::Kind::line_end:
        sink.line(buffer);
        buffer.clear();
        break;
      case Item::Kind::open_end:
        sink.prompt(buffer);
        return;
    }
  }
  sink.line(buffer);
}

template <class Sink>
void write_layout(Sink& sink, std::initializer_list<Item> items, std::string& buffer) {
  write_layout(sink, std::span<const Item>(items.begin(), items.size()), buffer);
}

}  // namespace welkap
