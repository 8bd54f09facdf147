// The DXF writer, apart from the rest of the drawing because it needs dxflib. The
// text is made in memory by dxflib's own writing code (the same in the program and
// in the WebAssembly page, which builds dxflib from its sources), then written.
#include <dl_dxf.h>
#include <dl_writer_ascii.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/drawing.h"

namespace welkap {

namespace {

// $INSUNITS codes, indexed by Unit: millimetres 4, centimetres 5, inches 1.
constexpr std::array<int, 3> kInsUnits = {4, 5, 1};

constexpr const char* kOutlineLayer = "HORN";
constexpr const char* kAxisLayer = "AXIS";
constexpr const char* kNotesLayer = "NOTES";
constexpr int kByLayer = 256;  // colour taken from the layer

// dxflib's ASCII writer with its output kept in a string: DL_Dxf writes every
// group through these four virtual functions, which here append the group code
// (right-aligned in three columns) and the value, each on its own line, in
// dxflib's own forms. The file stream of the base is given no name and never
// written.
class DxfText final : public DL_WriterA {
 public:
  explicit DxfText(DL_Codes::version version) : DL_WriterA("", version) {}

  // %.16f, then trailing zeros dropped down to one decimal: 2.5 -> "2.5", 4 -> "4.0".
  void dxfReal(int gc, double value) const override {
    std::array<char, 352> text{};  // %.16f of the largest double takes 326
    const int n = std::snprintf(text.data(), text.size(), "%.16f", value);
    std::string digits(text.data(), static_cast<std::size_t>(std::max(n, 0)));
    std::replace(digits.begin(), digits.end(), ',', '.');
    const std::size_t point = digits.find('.');
    if (point != std::string::npos) {
      const std::size_t last = digits.find_last_not_of('0');
      digits.resize(std::max(last + 1, point + 2));
    }
    dxfString(gc, digits);
  }
  void dxfInt(int gc, int value) const override { dxfString(gc, std::to_string(value)); }
  void dxfHex(int gc, int value) const override {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%X", static_cast<unsigned>(value));
    dxfString(gc, text.data());
  }
  void dxfString(int gc, const char* value) const override {
    code(gc);
    text_ += value;
    text_ += '\n';
  }
  void dxfString(int gc, const std::string& value) const override {
    code(gc);
    text_ += value;
    text_ += '\n';
  }

  std::string take() { return std::move(text_); }
  std::size_t size() const { return text_.size(); }

 private:
  void code(int gc) const {
    if (gc < 10) {
      text_ += "  ";
    } else if (gc < 100) {
      text_ += ' ';
    }
    text_ += std::to_string(gc);
    text_ += '\n';
  }

  mutable std::string text_;
};

// dxflib writes the objects without their owners: each object's handle (group 5)
// is followed here by its owner (group 330), the dictionary that lists it (by
// group 350 or 360), 0 for the root dictionary, the first object.
std::string with_owners(std::string_view objects) {
  struct Group {
    std::string_view line;  // the code as written, right-aligned
    std::string_view code;  // without its blanks
    std::string_view value;
  };
  std::vector<Group> groups;
  for (std::size_t at = 0; at < objects.size();) {
    const std::size_t code_end = objects.find('\n', at);
    const std::size_t value_end =
        code_end == std::string_view::npos ? code_end : objects.find('\n', code_end + 1);
    if (value_end == std::string_view::npos) break;
    const std::string_view line = objects.substr(at, code_end - at);
    groups.push_back({line, line.substr(std::min(line.find_first_not_of(' '), line.size())),
                      objects.substr(code_end + 1, value_end - code_end - 1)});
    at = value_end + 1;
  }
  std::map<std::string_view, std::string_view> owner;  // handle -> its dictionary's
  std::string_view type, handle;
  for (const Group& g : groups) {
    if (g.code == "0") type = g.value, handle = {};
    if (g.code == "5") handle = g.value;
    const bool dictionary = type == "DICTIONARY" || type == "ACDBDICTIONARYWDFLT";
    if (dictionary && (g.code == "350" || g.code == "360")) owner.emplace(g.value, handle);
  }
  std::string out;
  out.reserve(objects.size() + 16 * owner.size() + 16);
  bool root = true;
  for (const Group& g : groups) {
    out.append(g.line).append("\n").append(g.value).append("\n");
    if (g.code != "5") continue;
    const auto found = owner.find(g.value);
    if (found != owner.end() || root) {
      out.append("330\n").append(found != owner.end() ? found->second : "0").append("\n");
    }
    root = false;
  }
  return out;
}

}  // namespace

std::string half_section_dxf(const HalfSection& drawing) {
  DL_Dxf dxf;  // writes AutoCAD 2000 (AC1015), as dw below
  DxfText dw(DL_Codes::AC1015);

  dxf.writeHeader(dw);
  dw.dxfString(9, "$INSUNITS");
  dw.dxfInt(70, kInsUnits[static_cast<std::size_t>(drawing.unit)]);
  dw.sectionEnd();

  dw.sectionTables();
  dxf.writeVPort(dw);
  dw.tableLinetypes(3);
  dxf.writeLinetype(dw, DL_LinetypeData("BYBLOCK", "", 0, 0, 0.0));
  dxf.writeLinetype(dw, DL_LinetypeData("BYLAYER", "", 0, 0, 0.0));
  dxf.writeLinetype(dw, DL_LinetypeData("CONTINUOUS", "Solid line", 0, 0, 0.0));
  dw.tableEnd();
  dw.tableLayers(4);
  dxf.writeLayer(dw, DL_LayerData("0", 0),
                 DL_Attributes("", DL_Codes::black, 100, "CONTINUOUS", 1.0));
  dxf.writeLayer(dw, DL_LayerData(kOutlineLayer, 0),
                 DL_Attributes("", DL_Codes::white, 50, "CONTINUOUS", 1.0));
  dxf.writeLayer(dw, DL_LayerData(kAxisLayer, 0),
                 DL_Attributes("", DL_Codes::red, 25, "CONTINUOUS", 1.0));
  dxf.writeLayer(dw, DL_LayerData(kNotesLayer, 0),
                 DL_Attributes("", DL_Codes::green, 25, "CONTINUOUS", 1.0));
  dw.tableEnd();
  dw.tableStyle(1);
  dxf.writeStyle(dw, DL_StyleData("Standard", 0, 0.0, 1.0, 0.0, 0, 2.5, "txt", ""));
  dw.tableEnd();
  dxf.writeView(dw);
  dxf.writeUcs(dw);
  dw.tableAppid(1);
  dxf.writeAppid(dw, "ACAD");
  dw.tableEnd();
  dxf.writeDimStyle(dw, 1.0, 1.0, 1.0, 1.0, 1.0);
  dxf.writeBlockRecord(dw);
  dw.tableEnd();
  dw.sectionEnd();

  dw.sectionBlocks();
  dxf.writeBlock(dw, DL_BlockData("*Model_Space", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(dw, "*Model_Space");
  dxf.writeBlock(dw, DL_BlockData("*Paper_Space", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(dw, "*Paper_Space");
  dxf.writeBlock(dw, DL_BlockData("*Paper_Space0", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(dw, "*Paper_Space0");
  dw.sectionEnd();

  dw.sectionEntities();
  const DL_Attributes outline_attributes(kOutlineLayer, kByLayer, -1, "BYLAYER", 1.0);
  dxf.writePolyline(
      dw, DL_PolylineData(static_cast<int>(drawing.outline.size()), 0, 0, DL_CLOSED_PLINE),
      outline_attributes);
  for (const DrawingPoint& point : drawing.outline) {
    dxf.writeVertex(dw, DL_VertexData(point.z, point.r, 0.0, 0.0));
  }
  dxf.writePolylineEnd(dw);
  dxf.writeLine(dw, DL_LineData(drawing.input_face, 0.0, 0.0, drawing.length, 0.0, 0.0),
                DL_Attributes(kAxisLayer, kByLayer, -1, "BYLAYER", 1.0));
  // The note on what the input face mates with, under the axis at the face.
  const double height = 0.02 * std::max(drawing.length - drawing.input_face, drawing.outer_radius);
  std::string note = input_face_note(drawing);
  note[0] = 'T';
  dxf.writeText(dw,
                DL_TextData(drawing.input_face, -2.0 * height, 0.0, 0.0, 0.0, 0.0, height, 1.0, 0,
                            0, 0, note, "Standard", 0.0),
                DL_Attributes(kNotesLayer, kByLayer, -1, "BYLAYER", 1.0));
  dw.sectionEnd();

  const std::size_t objects = dw.size();
  dxf.writeObjects(dw);
  dxf.writeObjectsEnd(dw);
  dw.dxfEOF();
  std::string text = dw.take();
  return text.substr(0, objects) + with_owners(std::string_view(text).substr(objects));
}

std::optional<std::string> write_half_section_dxf(const HalfSection& drawing,
                                                  const std::string& path) {
  const std::string text = half_section_dxf(drawing);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot open " + path + " for writing";
  const bool whole = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !whole) {
    return "cannot write " + path + ": the file ends early (a full disk or a size limit)";
  }
  return std::nullopt;
}

}  // namespace welkap
