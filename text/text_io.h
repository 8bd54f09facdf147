// The program's three text streams and how a run ends. The keyboard gives lines;
// the console shows each written line without its first (line-control) character
// and ends it with CR LF, leaving a prompt open after its last character; the
// report keeps every character, writes each finished line through to the file at
// once and cuts an existing file after the first line. Every failure is thrown
// as FatalError and ends the run with a diagnostic and a non-zero exit status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/freeform.h"
#include "text/layout.h"

namespace welkap {

// The diagnostics of a fatal end of run. The run exits with the number modulo 256.
enum class Diagnostic : std::uint8_t {
  end_of_file,
  syntax_error,
  conversion_error,
  write_error,
  file_not_found,
  access_not_allowed,
  file_name_error,
  too_many_open_files,
  no_such_device,
  open_failure,
};

struct DiagnosticText {
  int number;
  std::string_view text;
  bool names_stream;  // followed by ", unit %d, file %s"
};

// Indexed by Diagnostic.
inline constexpr DiagnosticText kDiagnostics[] = {
    {24, "end-of-file during read", true},
    {59, "syntax error in free-form input", true},
    {64, "input conversion error", true},
    {38, "error during write", true},
    {602, "file not found", false},
    {600, "access not allowed", false},
    {43, "file name specification error", true},
    {603, "too many open files", false},
    {42, "no such device", true},
    {30, "open failure", true},
};
static_assert(std::size(kDiagnostics) == static_cast<std::size_t>(Diagnostic::open_failure) + 1);

// The streams a diagnostic names: 5 the keyboard, 6 the console, 66 the report.
inline constexpr int kKeyboardUnit = 5;
inline constexpr int kConsoleUnit = 6;
inline constexpr int kReportUnit = 66;

// A fatal end of run: the diagnostic and the stream it names.
struct FatalError {
  Diagnostic diagnostic;
  int unit = 0;
  std::string file = {};

  const DiagnosticText& entry() const { return kDiagnostics[static_cast<std::size_t>(diagnostic)]; }
  int number() const { return entry().number; }
  std::string message() const;  // the text, with ", unit %d, file %s" where it names a stream
  int exit_status() const { return number() % 256; }
};

// Lines of a file descriptor: LF ends a line, a CR just before it is dropped,
// a last line without LF still counts.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string_view> next_line();

 private:
  int fd_;
  std::string buffer_;
  std::size_t begin_ = 0;  // start of the unread bytes in buffer_
  std::string line_;
  bool at_end_ = false;
};

class Console {
 public:
  explicit Console(int fd) : fd_(fd) {}
  void line(std::string_view text);    // a finished line
  void prompt(std::string_view text);  // an open prompt line
  void show(std::string_view text);    // written with every character, left open
  void keyboard_line_read() { state_ = State::clear; }
  void flush();  // throws FatalError (error during write) on failure
  void complete_line();
  void finish_quietly() noexcept;  // at a fatal end: complete and flush, errors ignored

 private:
  enum class State { clear, line_done, prompt_open };
  void start_new_line();
  void flush_if_full();
  int fd_;
  std::string out_;
  State state_ = State::clear;
};

class Report {
 public:
  Report() = default;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report();
  void open(const std::string& name);  // throws FatalError on failure
  void line(std::string_view text);
  void prompt(std::string_view text) { line(text); }
  void close() noexcept;

 private:
  [[noreturn]] void write_failed() const;
  int fd_ = -1;
  std::string name_;
  std::string buffer_;
  off_t size_ = 0;  // bytes of this run's lines in the file
  bool regular_file_ = false;
  bool first_line_written_ = false;
};

// report_then_console: the lines go to the report, then the same lines to the console.
enum class Stream { console, report, report_then_console };

class TextIO final : public LineSource {
 public:
  TextIO(int keyboard_fd, int console_fd, int error_fd, std::vector<std::string> arguments);

  // Keyboard lines; the console reaches the screen before each read and a line
  // consisting of Ctrl-Z alone is end of input.
  std::optional<std::string_view> next_line() override;

  void read_integer(std::int32_t& value);
  void read_reals(std::span<float> values);
  std::string read_text_line();  // 70 characters, padded with blanks or cut

  void open_report(std::string_view typed_name);
  void write(Stream stream, std::span<const Item> items);
  void write(Stream stream, std::initializer_list<Item> items) {
    write(stream, std::span<const Item>(items.begin(), items.size()));
  }

  void normal_end();                                // "Stop - Program terminated."
  int fatal_end(const FatalError& error) noexcept;  // diagnostic; returns the exit status
  int math_end(const std::string& message) noexcept;

 private:
  void check(ReadStatus status) const;
  LineReader keyboard_;
  Console console_;
  Report report_;
  int error_fd_;
  std::vector<std::string> arguments_;
  std::size_t next_argument_ = 0;
  std::string layout_buffer_;
  std::string lines_;                   // lines formatted once for both streams
  std::vector<std::size_t> line_ends_;  // end of each line in lines_
};

}  // namespace welkap
