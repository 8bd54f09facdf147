#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace welkap::cli {

namespace {

// The temporary file of the run, for the signal handler: an interrupted run
// leaves neither a partial result nor a stray temporary file behind.
std::array<char, 4096> pending_temporary{};

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (pending_temporary[0] != '\0') unlink(pending_temporary.data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void watch_temporary(const std::string& path) {
  if (path.size() >= pending_temporary.size()) return;
  std::memcpy(pending_temporary.data(), path.c_str(), path.size() + 1);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_pending_and_reraise);
}

void forget_temporary() {
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  pending_temporary[0] = '\0';
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Output::Output(std::string path)
    : path_(path == "-" ? std::string() : std::move(path)),
      display_name_(path_.empty() ? "standard output" : path_) {
  if (path_.empty()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  // A link is followed: the file it names is replaced, the link stays.
  struct stat status {};
  if (lstat(path_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path_, error);
    if (!error) path_ = resolved.string();
  }
  if (stat(path_.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      // A device, a pipe or a folder cannot be replaced by renaming: written
      // directly, or refused by open (a folder).
      const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) fail(errno);
      fd_ = fd;
      direct_ = true;
      return;
    }
    mode_ = status.st_mode & 07777;  // the replaced file keeps its permissions
  }
  open_temporary();  // an output that cannot be written fails before any work
}

Output::~Output() {
  if (direct_ && fd_ >= 0) close(fd_);
  if (!temporary_.empty()) {
    close(fd_);
    unlink(temporary_.c_str());
    forget_temporary();
  }
}

void Output::fail(int error) const {
  throw WriteError("cannot write " + display_name_ + ": " + std::strerror(error));
}

void Output::open_temporary() {
  const std::filesystem::path target(path_);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string name(".");
  name.append(target.filename().string()).append(".XXXXXX");
  std::string pattern = (folder / name).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) fail(errno);
  fd_ = fd;
  temporary_ = std::move(pattern);
  watch_temporary(temporary_);
}

void Output::flush() {
  const char* data = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  buffer_.clear();
}

void Output::commit() {
  flush();
  if (path_.empty()) return;
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
    return;
  }
  if (fchmod(fd_, mode_.value_or(new_file_mode())) != 0 || fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) fail(errno);
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  temporary_.clear();
  forget_temporary();
}

}  // namespace welkap::cli
