// Where a run's results go, all of them or none: standard output and the files
// the options name. A file is written to a temporary file in its folder (made
// when the output is opened, so that a name that cannot be written fails before
// any work), flushed to disk and renamed over the name at the end, keeping the
// old file's permissions; a link is followed. A device, a pipe or standard
// output cannot be replaced by renaming: what goes there is held (in memory,
// beyond a few megabytes in a temporary file) and written once every file of
// the run is complete, standard output last, before the files are renamed. A
// failed write throws WriteError with the path and the reason; a reader that
// has closed standard output (`welkap ... | head`) throws ClosedOutput.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace welkap::cli {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output's reader has gone: the run ends quietly, nothing committed.
class ClosedOutput : public WriteError {
 public:
  using WriteError::WriteError;
};

class Output {
 public:
  // Standard output when path is empty or "-", else the file at path.
  explicit Output(std::string path);
  ~Output();  // removes the temporary files of an output never committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= flush_size_) flush();
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= flush_size_) flush();
  }
  // The output alone, whole or not at all: Outputs::commit for one.
  void commit();

  std::string_view name() const { return display_name_; }
  bool standard_output() const { return path_.empty(); }
  // Written in place at the end (a device, a pipe, standard output), not renamed.
  bool direct() const { return direct_; }

  // For a writer that opens its file by name (a library): a temporary file that
  // the commit renames over the name or copies to the device. Used instead of
  // write, not beside it.
  const std::string& file_to_write();

 private:
  friend class Outputs;
  static constexpr std::size_t kFileFlush = 1 << 16;
  static constexpr std::size_t kHeldInMemory = 8 << 20;  // then a temporary file

  void open_temporary();
  void flush();
  void write_all(int fd, const char* data, std::size_t size) const;
  // The three steps of a commit: a file complete on disk; the held text of a
  // device written to it; the file renamed over its name.
  void finish_file();
  void deliver();
  void install();
  [[noreturn]] void fail(int error) const;

  std::string path_;  // empty for standard output
  std::string display_name_;
  int fd_ = -1;                 // the temporary file, or the device
  bool direct_ = false;         // a device, a pipe or standard output
  std::optional<mode_t> mode_;  // of the file replaced
  std::string temporary_;       // a file's, renamed over path_
  std::size_t flush_size_ = kFileFlush;
  // What a device is given, beyond memory: a temporary file of its own.
  std::string held_path_;
  int held_fd_ = -1;
  int watch_slot_ = -1, held_watch_slot_ = -1;
  std::string buffer_;
};

// The outputs of one run, committed together.
class Outputs {
 public:
  // Opens the output that option names (the report's: empty or "-" for standard
  // output). Two options naming one file (a character device apart) are refused
  // as a bad option.
  Output& add(std::string_view option, const std::string& path);
  // Every file complete on disk, then every device and standard output written,
  // then every file renamed over its name; the first failure throws WriteError
  // naming that output and what was left as it was, and nothing is renamed.
  void commit();

 private:
  struct Entry {
    std::string option;
    std::unique_ptr<Output> output;
    std::string identity;  // the file's device and inode, or its absolute name
  };
  std::vector<Entry> entries_;
};

}  // namespace welkap::cli
