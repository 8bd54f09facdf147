#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "cli/options.h"

namespace welkap::cli {

namespace {

// The temporary files of the run, for the signal handler: an interrupted run
// leaves neither a partial result nor a stray temporary file behind. A slot is
// filled before it is marked used, so the handler never reads half a name.
struct WatchedFile {
  volatile std::sig_atomic_t used;
  std::array<char, 4096> path;
};
std::array<WatchedFile, 32> watched_files{};
int watched_count = 0;

extern "C" void remove_watched_and_reraise(int signal_number) {
  for (const WatchedFile& file : watched_files) {
    if (file.used != 0) unlink(file.path.data());
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The slot of the file, or -1 when none is free (the file is then only removed
// by a run that ends normally).
int watch(const std::string& path) {
  for (std::size_t i = 0; i < watched_files.size(); ++i) {
    WatchedFile& file = watched_files[i];
    if (file.used != 0 || path.size() >= file.path.size()) continue;
    std::memcpy(file.path.data(), path.c_str(), path.size() + 1);
    file.used = 1;
    if (watched_count++ == 0) {
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_watched_and_reraise);
    }
    return static_cast<int>(i);
  }
  return -1;
}

void unwatch(int& slot) {
  if (slot < 0) return;
  watched_files[static_cast<std::size_t>(slot)].used = 0;
  slot = -1;
  if (--watched_count == 0) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  }
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file systems of the kernel's state, where no file can be made.
bool kernel_file_system(const std::string& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return false;
  constexpr long kProc = 0x9fa0, kSysfs = 0x62656572, kDevpts = 0x1cd1, kCgroup2 = 0x63677270;
  const auto type = static_cast<long>(info.f_type);
  return type == kProc || type == kSysfs || type == kDevpts || type == kCgroup2;
}

// "a, b and c".
std::string listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

Output::Output(std::string path)
    : path_(path == "-" ? std::string() : std::move(path)),
      display_name_(path_.empty() ? "standard output" : clipped_name(path_)) {
  if (path_.empty()) {
    fd_ = STDOUT_FILENO;
    direct_ = true;
    flush_size_ = kHeldInMemory;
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
    if (S_ISDIR(status.st_mode)) fail(EISDIR);
    if (!S_ISREG(status.st_mode)) {
      // A device or a pipe cannot be replaced by renaming: opened now, written at the end.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) fail(errno);
      fd_ = fd;
      direct_ = true;
      flush_size_ = kHeldInMemory;
      return;
    }
    mode_ = status.st_mode & 07777;  // the replaced file keeps its permissions
  }
  open_temporary();  // an output that cannot be written fails before any work
}

Output::~Output() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
  if (held_fd_ >= 0) close(held_fd_);
  for (const std::string* file : {&temporary_, &held_path_}) {
    if (!file->empty()) unlink(file->c_str());
  }
  unwatch(watch_slot_);
  unwatch(held_watch_slot_);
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
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    // A folder that is not there, or not a folder, is the system's own words;
    // a folder that takes no new file is named with its reason.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) fail(error);
    const std::string where = clipped_name(folder.string());
    throw WriteError("cannot write " + display_name_ + ": " +
                     (kernel_file_system(folder.string())
                          ? where + " is a file system of the kernel's, where no file can be made"
                          : "no file can be made in " + where + " (" + std::strerror(error) + ")"));
  }
  fd_ = fd;
  temporary_ = std::move(pattern);
  watch_slot_ = watch(temporary_);
}

const std::string& Output::file_to_write() {
  if (!direct_) return temporary_;
  if (held_fd_ < 0) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/welkap-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      throw WriteError("cannot write " + display_name_ + ": no temporary file for it in " +
                       pattern.substr(0, pattern.rfind('/')) + " (" + std::strerror(errno) + ")");
    }
    held_fd_ = fd;
    held_path_ = std::move(pattern);
    held_watch_slot_ = watch(held_path_);
  }
  return held_path_;
}

void Output::write_all(int fd, const char* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE && direct_) {
        throw ClosedOutput(display_name_ + " was closed by its reader");
      }
      fail(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void Output::flush() {
  if (direct_) {
    // Held until the end: beyond memory's share, in a temporary file when one
    // can be made, else in memory still.
    if (held_fd_ < 0) {
      try {
        file_to_write();
      } catch (const WriteError&) {
        flush_size_ = std::numeric_limits<std::size_t>::max();
        return;
      }
    }
    const int fd = held_fd_;
    while (!buffer_.empty()) {
      const ssize_t written = ::write(fd, buffer_.data(), buffer_.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        throw WriteError("cannot write " + display_name_ + ": its temporary file " + held_path_ +
                         ": " + std::strerror(written < 0 ? errno : ENOSPC));
      }
      buffer_.erase(0, static_cast<std::size_t>(written));
    }
    return;
  }
  write_all(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

void Output::finish_file() {
  if (direct_) return;
  flush();
  if (fchmod(fd_, mode_.value_or(new_file_mode())) != 0 || fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) fail(errno);
}

void Output::deliver() {
  if (!direct_) return;
  if (held_fd_ >= 0) {
    if (!buffer_.empty()) flush();
    if (lseek(held_fd_, 0, SEEK_SET) != 0) fail(errno);
    std::array<char, 1 << 16> chunk;
    for (;;) {
      const ssize_t got = ::read(held_fd_, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(errno);
      if (got == 0) break;
      write_all(fd_, chunk.data(), static_cast<std::size_t>(got));
    }
  }
  write_all(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (fd_ != STDOUT_FILENO) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
  }
}

void Output::install() {
  if (direct_) return;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  temporary_.clear();
  unwatch(watch_slot_);
}

void Output::commit() {
  finish_file();
  deliver();
  install();
}

Output& Outputs::add(std::string_view option, const std::string& path) {
  std::string identity;
  if (!path.empty() && path != "-") {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
      // A character device (/dev/null) may take more than one output.
      if (!S_ISCHR(status.st_mode)) {
        identity = "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
      }
    } else {
      std::error_code error;
      const auto absolute =
          std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
      identity = "name " + (error ? path : absolute.string());
    }
  }
  for (const Entry& e : entries_) {
    if (!identity.empty() && e.identity == identity) {
      throw BadOption(std::string(option) + " names the file that " + e.option +
                      " writes; give each output a file of its own, got " + shown(path));
    }
  }
  entries_.push_back({std::string(option), std::make_unique<Output>(path), identity});
  return *entries_.back().output;
}

void Outputs::commit() {
  std::vector<std::string_view> untouched;  // the files, none renamed before the end
  for (const Entry& e : entries_) {
    if (!e.output->direct()) untouched.push_back(e.output->name());
  }
  const auto failed = [&](const WriteError& error, const Output& output) {
    std::vector<std::string_view> others;
    for (const std::string_view name : untouched) {
      if (name != output.name()) others.push_back(name);
    }
    if (others.empty() || dynamic_cast<const ClosedOutput*>(&error) != nullptr) throw;
    throw WriteError(std::string(error.what()) + "; not written either: " + listed(others));
  };
  // Files complete on disk; then the devices, standard output last; then the names.
  for (const Entry& e : entries_) {
    try {
      e.output->finish_file();
    } catch (const WriteError& error) {
      failed(error, *e.output);
    }
  }
  for (const bool last : {false, true}) {
    for (const Entry& e : entries_) {
      if (e.output->standard_output() != last) continue;
      try {
        e.output->deliver();
      } catch (const WriteError& error) {
        failed(error, *e.output);
      }
    }
  }
  for (const Entry& e : entries_) e.output->install();
}

}  // namespace welkap::cli
