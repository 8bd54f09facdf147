// Where a command's result goes: standard output, or a file that appears only
// when the whole result is written (a temporary file in the same folder,
// flushed to disk and renamed over the name, keeping the old file's
// permissions; a link is followed; a device or pipe is written in place). Writes are buffered; a
// failed write throws WriteError with the path and the system's reason.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace welkap::cli {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Output {
 public:
  // Standard output when path is empty or "-", else the file at path, written
  // through a temporary file created here (so an unwritable path fails at once).
  explicit Output(std::string path);
  ~Output();  // removes the temporary file of an output never committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushSize) flush();
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushSize) flush();
  }
  // Writes what is buffered; for a file also syncs it and renames it over the
  // name, so the result is complete or absent.
  void commit();

  std::string_view name() const { return display_name_; }

  // For a writer that opens its file by name (a library): the path it writes,
  // the temporary file or the device itself, renamed by commit like the rest;
  // empty for standard output.
  const std::string& file_to_write() const { return direct_ ? path_ : temporary_; }

 private:
  static constexpr std::size_t kFlushSize = 1 << 16;
  void open_temporary();
  void flush();
  [[noreturn]] void fail(int error) const;

  std::string path_;  // empty for standard output
  std::string display_name_;
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;         // a device or pipe, written in place
  std::optional<mode_t> mode_;  // of the file replaced

  std::string buffer_;
};

}  // namespace welkap::cli
