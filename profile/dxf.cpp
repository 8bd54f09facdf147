// The DXF writer, apart from the rest of the drawing: it needs dxflib, which the
// WebAssembly build does not have.
#include <dl_dxf.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

#include "profile/drawing.h"

namespace welkap {

namespace {

// $INSUNITS codes, indexed by Unit: millimetres 4, centimetres 5, inches 1.
constexpr std::array<int, 3> kInsUnits = {4, 5, 1};

constexpr const char* kOutlineLayer = "HORN";
constexpr const char* kAxisLayer = "AXIS";
constexpr int kByLayer = 256;  // colour taken from the layer

// Whether a regular file ends with the DXF's last line. dxflib's writer keeps its
// stream's failures to itself, so a file cut short by a full disk or a size limit
// shows only here; a device or a pipe cannot be read back and is taken as written.
bool written_whole(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return true;
  constexpr std::string_view kLastLine = "\nEOF\n";
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size < static_cast<std::streamoff>(kLastLine.size())) return false;
  std::string tail(kLastLine.size(), '\0');
  in.seekg(size - static_cast<std::streamoff>(kLastLine.size()));
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  return in && tail == kLastLine;
}

}  // namespace

std::optional<std::string> write_half_section_dxf(const HalfSection& drawing,
                                                  const std::string& path) {
  DL_Dxf dxf;
  const DL_Codes::version version = DL_Codes::AC1015;
  const std::unique_ptr<DL_WriterA> writer(dxf.out(path.c_str(), version));
  if (!writer) return "cannot open " + path + " for writing";
  DL_WriterA& dw = *writer;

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
  dw.tableLayers(3);
  dxf.writeLayer(dw, DL_LayerData("0", 0),
                 DL_Attributes("", DL_Codes::black, 100, "CONTINUOUS", 1.0));
  dxf.writeLayer(dw, DL_LayerData(kOutlineLayer, 0),
                 DL_Attributes("", DL_Codes::white, 50, "CONTINUOUS", 1.0));
  dxf.writeLayer(dw, DL_LayerData(kAxisLayer, 0),
                 DL_Attributes("", DL_Codes::red, 25, "CONTINUOUS", 1.0));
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
  dxf.writeLine(dw, DL_LineData(0.0, 0.0, 0.0, drawing.length, 0.0, 0.0),
                DL_Attributes(kAxisLayer, kByLayer, -1, "BYLAYER", 1.0));
  dw.sectionEnd();

  dxf.writeObjects(dw);
  dxf.writeObjectsEnd(dw);
  dw.dxfEOF();
  dw.close();
  if (!written_whole(path)) {
    return "cannot write " + path + ": the file ends early (a full disk or a size limit)";
  }
  return std::nullopt;
}

}  // namespace welkap
