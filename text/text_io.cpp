/*
 * Carries the program's text in and out: keyboard lines are read in chunks, console output is
 * buffered, report lines go straight to a file. TextIO ties these together and is itself the
 * LineSource of the free-form reader, so a numeric read comes back to its next_line, which flushes
 * the console before waiting for input. Failures are thrown as FatalError; fatal_end and math_end
 * finish the console, write a message to the error stream, close the report and return an exit
 * status.
 */
#include "text/text_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace welkap {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kConsoleBufferLimit = 64 * 1024;
constexpr std::size_t kTextLength = 70;
constexpr char kCtrlZ = '\x1a';

// Writes data until done or a write fails; returns the bytes written.
std::size_t write_out(int fd, std::string_view data) {
  // A write may take only part of the data, so the loop goes on from where it stopped. The count
  // returned lets Report::line see whether a failed line left bytes behind.
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

bool write_all(int fd, std::string_view data) {
  return write_out(fd, data) == data.size();
}

// Text of blanks only gives an empty string, which open_report takes as no name; tabs are kept.
std::string trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

FatalError keyboard_error(Diagnostic diagnostic) {
  return {diagnostic, kKeyboardUnit, "CONIN$"};
}

FatalError open_failure(int error, const std::string& name) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return {Diagnostic::file_not_found};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return {Diagnostic::access_not_allowed};
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return {Diagnostic::file_name_error, kReportUnit, name};
    case EMFILE:
    case ENFILE:
      return {Diagnostic::too_many_open_files};
    case ENXIO:
    case ENODEV:
      return {Diagnostic::no_such_device, kReportUnit, name};
    default:
      return {Diagnostic::open_failure, kReportUnit, name};
  }
}

}  // namespace

std::string FatalError::message() const {
  std::string text(entry().text);
  if (entry().names_stream) text += ", unit " + std::to_string(unit) + ", file " + file;
  return text;
}

// A line inside the buffer is returned as a view into it; one that spans several reads is gathered
// in line_ first. The view lasts only until the next call, which clears line_ and may refill the
// buffer.
std::optional<std::string_view> LineReader::next_line() {
  line_.clear();
  for (;;) {
    const std::size_t line_feed = buffer_.find('\n', begin_);
    if (line_feed != std::string::npos) {
      std::string_view text(buffer_.data() + begin_, line_feed - begin_);
      begin_ = line_feed + 1;
      if (!line_.empty()) {
        line_ += text;
        text = line_;
      }
      // Done after joining, so a CR LF pair split between two reads is still removed whole.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      return text;
    }
    line_.append(buffer_, begin_);
    buffer_.clear();
    begin_ = 0;
    if (at_end_) return std::nullopt;
    buffer_.resize(kReadChunk);
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n <= 0) {  // end of input; a read error ends it as well
      at_end_ = true;
      if (!line_.empty()) return std::string_view(line_);  // last line without a line feed
      return std::nullopt;
    }
  }
}

void Console::start_new_line() {
  if (state_ == State::prompt_open) out_ += "\r\n";
}

void Console::line(std::string_view text) {
  start_new_line();
  if (!text.empty()) out_.append(text.substr(1));  // the line-control character is not shown
  out_ += "\r\n";
  state_ = State::line_done;
  flush_if_full();
}

// Nothing is flushed here: the text shows at the latest when TextIO::next_line flushes before
// reading.
void Console::prompt(std::string_view text) {
  start_new_line();
  if (!text.empty()) out_.append(text.substr(1));
  state_ = State::prompt_open;
}

// Unlike line and prompt, shows the text whole, without dropping a first character.
void Console::show(std::string_view text) {
  start_new_line();
  out_ += text;
  state_ = State::prompt_open;
}

void Console::flush_if_full() {
  if (out_.size() >= kConsoleBufferLimit) flush();
}

void Console::flush() {
  const bool written = write_all(fd_, out_);
  // Cleared before the throw, so finish_quietly does not write the same text again while the error
  // is being reported.
  out_.clear();
  if (!written) throw FatalError{Diagnostic::write_error, kConsoleUnit, "CONOUT$"};
}

void Console::complete_line() {
  if (state_ == State::prompt_open) out_ += "\r\n";
  state_ = State::clear;
}

void Console::finish_quietly() noexcept {
  complete_line();
  write_all(fd_, out_);
  out_.clear();
}

Report::~Report() {
  close();
}

void Report::open(const std::string& name) {
  // c_str() would end the name at the NUL and open a different file.
  if (name.find('\0') != std::string::npos) throw open_failure(EINVAL, name);
  // Opened without O_TRUNC: an existing file keeps its content until line() writes to it.
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw open_failure(errno, name);
  struct stat status {};
  regular_file_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  name_ = name;
}

void Report::write_failed() const {
  throw FatalError{Diagnostic::write_error, kReportUnit, name_};
}

void Report::line(std::string_view text) {
  buffer_.assign(text);
  buffer_ += "\r\n";
  const std::size_t written = write_out(fd_, buffer_);
  if (written != buffer_.size()) {
    // A line written in part is taken back, so the file holds whole lines only.
    if (written > 0 && regular_file_) static_cast<void>(::ftruncate(fd_, size_));
    write_failed();
  }
  // Counts whole lines only and so is the length to cut back to. With 100 bytes in and 7 of a
  // 20-byte line written, the file returns to 100.
  size_ += static_cast<off_t>(buffer_.size());
  if (!first_line_written_) {
    // The old content of an existing file goes once this run's first line is in.
    first_line_written_ = true;
    // A first line of 20 bytes over an old file of 500 leaves the old bytes 20 to 499, which are
    // cut off here.
    if (regular_file_ && ::ftruncate(fd_, size_) != 0) write_failed();
  }
}

void Report::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // Marks the file closed, so the destructor does not close the descriptor a second time after an
  // explicit close.
  fd_ = -1;
}

TextIO::TextIO(int keyboard_fd, int console_fd, int error_fd, std::vector<std::string> arguments)
    : keyboard_(keyboard_fd),
      console_(console_fd),
      error_fd_(error_fd),
      arguments_(std::move(arguments)) {}

std::optional<std::string_view> TextIO::next_line() {
  console_.flush();
  const auto line = keyboard_.next_line();
  if (!line) return std::nullopt;
  console_.keyboard_line_read();
  // A line of just Ctrl-Z ends the input; with other characters beside it, it is ordinary text.
  if (line->size() == 1 && line->front() == kCtrlZ) return std::nullopt;
  return line;
}

void TextIO::check(ReadStatus status) const {
  switch (status) {
    case ReadStatus::ok:
      return;
    case ReadStatus::end_of_input:
      throw keyboard_error(Diagnostic::end_of_file);
    case ReadStatus::syntax_error:
      throw keyboard_error(Diagnostic::syntax_error);
    case ReadStatus::conversion_error:
      throw keyboard_error(Diagnostic::conversion_error);
  }
}

void TextIO::read_integer(std::int32_t& value) {
  // The qualifier picks the free function; unqualified, the name would find this member.
  check(welkap::read_integer(*this, value));
}

void TextIO::read_reals(std::span<float> values) {
  check(welkap::read_reals(*this, values));
}

std::string TextIO::read_text_line() {
  const auto line = next_line();
  if (!line) check(ReadStatus::end_of_input);
  std::string text(line->substr(0, kTextLength));
  text.resize(kTextLength, ' ');
  return text;
}

// Tries the typed name, then the next unused argument, then asks until a name is not blank. An
// argument is used up even when blank, so a later call moves on to the one after it.
void TextIO::open_report(std::string_view typed_name) {
  std::string name = trim_blanks(typed_name);
  if (name.empty() && next_argument_ < arguments_.size()) {
    name = trim_blanks(arguments_[next_argument_++]);
  }
  while (name.empty()) {
    console_.show("File name missing or blank - please enter file name\r\nUNIT 66? ");
    const auto line = next_line();
    if (!line) check(ReadStatus::end_of_input);
    name = trim_blanks(*line);
  }
  report_.open(name);
}

namespace {
// Keeps finished lines one after another, for writing them to two streams.
struct LineCollector {
  std::string& lines;
  // End offsets, not views, because the text may move in memory as it grows. For the lines ab and
  // cde they are 2 and 5.
  std::vector<std::size_t>& ends;
  void line(std::string_view text) {
    lines += text;
    ends.push_back(lines.size());
  }
  // A final $ becomes a normal line, since the replay sends each piece to line().
  void prompt(std::string_view text) { line(text); }
};
}  // namespace

void TextIO::write(Stream stream, std::span<const Item> items) {
  switch (stream) {
    case Stream::console:
      write_layout(console_, items, layout_buffer_);
      return;
    case Stream::report:
      write_layout(report_, items, layout_buffer_);
      return;
    case Stream::report_then_console: {
      lines_.clear();
      line_ends_.clear();
      LineCollector collector{lines_, line_ends_};
      write_layout(collector, items, layout_buffer_);
      const auto replay = [this](auto& sink) {
        const std::string_view all = lines_;
        std::size_t start = 0;
        for (const std::size_t end : line_ends_) {
          sink.line(all.substr(start, end - start));
          start = end;
        }
      };
      // The report comes first; if it fails, the exception leaves before the console gets any of
      // these lines.
      replay(report_);
      replay(console_);
      return;
    }
  }
}

void TextIO::normal_end() {
  write(Stream::console, {lit(" Stop - Program terminated.")});
  console_.complete_line();
  console_.flush();
  report_.close();
}

int TextIO::fatal_end(const FatalError& error) noexcept {
  console_.finish_quietly();  // the diagnostic stands on a line of its own
  write_all(error_fd_,
            "welkap: severe (" + std::to_string(error.number()) + "): " + error.message() + "\n");
  report_.close();
  return error.exit_status();
}

// The message goes out as given, without the prefix and number that fatal_end adds, and the exit
// status is fixed.
int TextIO::math_end(const std::string& message) noexcept {
  console_.finish_quietly();
  write_all(error_fd_, message + "\n");
  report_.close();
  return 3;
}

}  // namespace welkap
