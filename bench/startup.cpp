// Start-up time: from spawning the program to reading its first prompt
// ("Enter output file ") on the console pipe; median of many runs. For
// comparison, the same for spawning /bin/true until it has exited.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Times child processes from just before posix_spawn until a marker text shows on their standard
// output, or until they exit when no marker is given. main runs each of two programs 200 times,
// one child after another and each reaped before the next, and prints the two medians on one line.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double spawn_until(const char* path, const std::string& wait_for) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(path), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, path, &actions, nullptr, argv, environ) != 0) return -1;
  // The parent drops its copies of the child's pipe ends, so that read returns 0 once the child
  // has gone instead of blocking.
  close(in[0]);
  close(out[1]);
  std::string seen;
  char buffer[256];
  // The marker can arrive split over several reads, so the search covers everything seen so far.
  // An empty marker skips the loop.
  while (wait_for.empty() || seen.find(wait_for) == std::string::npos) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  if (wait_for.empty()) waitpid(pid, nullptr, 0);
  const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(in[1]);  // end of input: the program ends at its prompt
  close(out[0]);
  waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

double median_of(const char* path, const std::string& wait_for, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(spawn_until(path, wait_for));
  std::sort(times.begin(), times.end());
  // With 200 runs this is element 100 of the sorted times, the upper of the two middle ones.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : "build/welkap";
  const int runs = 200;
  const double to_prompt = median_of(program, "Enter output file ", runs);
  const double true_exit = median_of("/bin/true", "", runs);
  std::printf("start-up to the first prompt: %.3f ms (median of %d); /bin/true to its exit: %.3f ms\n",
              to_prompt, runs, true_exit);
  return 0;
}
