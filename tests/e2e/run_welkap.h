// Runs the built welkap in a folder with a scripted keyboard and captures its
// console, diagnostics and exit status; options set up the fault conditions.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace welkap_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct RunOptions {
  fs::path folder = {};
  std::string input = {};
  std::vector<std::string> arguments = {};
  std::optional<fs::path> console_to = {};  // instead of a captured file
  bool console_to_closed_pipe = false;
  std::optional<rlim_t> max_open_files = {};     // set once the first prompt is shown
  std::optional<rlim_t> max_file_size = {};      // SIGXFSZ is ignored so writes fail instead
  std::optional<rlim_t> max_cpu_seconds = {};    // then SIGXCPU: a run that works too long
  std::optional<rlim_t> max_address_space = {};  // ulimit -v, in bytes
  bool as_nobody = false;                        // drop root's right to write anything
  std::optional<std::chrono::microseconds> kill_after = {};
};

struct Outcome {
  std::string console;
  std::string diagnostics;
  int status = -1;  // exit status, or 128 + signal
  long peak_rss_kib = 0;
};

// A private temporary folder, removed with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("welkap-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline Outcome run_welkap(const RunOptions& options) {
  const fs::path input = options.folder / ".keyboard";
  const fs::path out = options.console_to.value_or(options.folder / ".console");
  const fs::path err = options.folder / ".stderr";
  write_file(input, options.input);
  int pipe_fds[2] = {-1, -1};
  if (options.console_to_closed_pipe && pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  // With a descriptor limit the keyboard is a pipe, fed once the limit is set.
  int keyboard_pipe[2] = {-1, -1};
  if (options.max_open_files && pipe(keyboard_pipe) != 0) throw std::runtime_error("pipe");
  if (options.as_nobody) {
    fs::permissions(options.folder, fs::perms::all, fs::perm_options::add);
    fs::permissions(input, fs::perms::all, fs::perm_options::add);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(options.folder.c_str()) != 0) _exit(127);
    const int in_fd = options.max_open_files ? keyboard_pipe[0] : open(input.c_str(), O_RDONLY);
    const int out_fd = options.console_to_closed_pipe
                           ? pipe_fds[1]
                           : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    if (options.console_to_closed_pipe) close(pipe_fds[0]);
    if (options.max_open_files) {
      close(keyboard_pipe[1]);
      // A sanitized build's leak check at exit needs descriptors of its own.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (const int fd : {in_fd, out_fd, err_fd}) {
      if (fd > 2) close(fd);
    }
    if (options.max_file_size) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*options.max_file_size, *options.max_file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.max_cpu_seconds) {
      const rlimit limit{*options.max_cpu_seconds, *options.max_cpu_seconds};
      setrlimit(RLIMIT_CPU, &limit);
    }
    if (options.max_address_space) {
      const rlimit limit{*options.max_address_space, *options.max_address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.as_nobody && getuid() == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(WELKAP_BINARY));
    for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(WELKAP_BINARY, argv.data());
    _exit(127);
  }
  if (options.console_to_closed_pipe) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }
  if (options.max_open_files) {
    // The program loads its libraries, shows the title and waits for the name.
    close(keyboard_pipe[0]);
    while (read_file(out).find("Enter output file") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const rlimit limit{*options.max_open_files, *options.max_open_files};
    prlimit(pid, RLIMIT_NOFILE, &limit, nullptr);
    const ssize_t written = write(keyboard_pipe[1], options.input.data(), options.input.size());
    static_cast<void>(written);
    close(keyboard_pipe[1]);
  }
  if (options.kill_after) {
    std::this_thread::sleep_for(*options.kill_after);
    kill(pid, SIGKILL);
  }
  int wait_status = 0;
  rusage usage{};
  while (wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.peak_rss_kib = usage.ru_maxrss;
  if (!options.console_to && !options.console_to_closed_pipe) outcome.console = read_file(out);
  outcome.diagnostics = read_file(err);
  std::error_code ignored;
  fs::remove(input, ignored);
  fs::remove(err, ignored);
  if (!options.console_to) fs::remove(out, ignored);
  return outcome;
}

}  // namespace welkap_test
