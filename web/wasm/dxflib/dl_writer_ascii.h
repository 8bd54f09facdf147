// dxflib's DL_WriterA for a C++ library without files (the wasm32 libc++ has no
// <fstream>): the same class and interface with no file behind it. DL_Dxf writes
// through the four virtual group writers, which a subclass overrides (the DXF
// text writer of profile/dxf.cpp); the ones here write nothing.
#ifndef DL_WRITER_ASCII_H
#define DL_WRITER_ASCII_H

#include <string>

#include "dl_global.h"
#include "dl_writer.h"

class DXFLIB_EXPORT DL_WriterA : public DL_Writer {
 public:
  explicit DL_WriterA(const char* /*fname*/, DL_Codes::version version = DL_VERSION_2000)
      : DL_Writer(version) {}
  ~DL_WriterA() override = default;

  bool openFailed() const { return true; }
  void close() const {}
  void dxfReal(int, double) const override {}
  void dxfInt(int, int) const override {}
  void dxfHex(int, int) const override {}
  void dxfString(int, const char*) const override {}
  void dxfString(int, const std::string&) const override {}

  static void strReplace(char* str, char src, char dest) {
    for (; *str != '\0'; ++str) {
      if (*str == src) *str = dest;
    }
  }
};

#endif
