#include "numeric/memory.h"

#include "numeric/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

#if !defined(__wasm__)
#include <sys/resource.h>

#include <unistd.h>
#include <fstream>
#endif

namespace welkap {

namespace {

#if !defined(__wasm__)
constexpr double kUnbounded = std::numeric_limits<double>::max();

// The first number in a file, or nothing (no file, or "max").
double number_in(const char* path) {
  std::ifstream in(path);
  double value = 0.0;
  if (!(in >> value)) return -1.0;
  return value;
}

// MemAvailable of /proc/meminfo, in bytes.
double machine_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kilobytes = 0.0;
  std::string unit;
  while (in >> key >> kilobytes) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return 1024.0 * kilobytes;
  }
  return kUnbounded;
}

// The room under a control group's limit (version 2, else version 1).
double group_room() {
  const double limit2 = number_in("/sys/fs/cgroup/memory.max");
  if (limit2 > 0.0)
    return std::max(0.0, limit2 - std::max(0.0, number_in("/sys/fs/cgroup/memory.current")));
  const double limit1 = number_in("/sys/fs/cgroup/memory/memory.limit_in_bytes");
  // Version 1 writes "no limit" as a number near 2^63.
  if (limit1 > 0.0 && limit1 < 0x1p62) {
    return std::max(
        0.0, limit1 - std::max(0.0, number_in("/sys/fs/cgroup/memory/memory.usage_in_bytes")));
  }
  return kUnbounded;
}

// The room under the address-space limit: the limit less the mapped size.
double address_room() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
  std::ifstream in("/proc/self/statm");
  double pages = 0.0;
  if (!(in >> pages)) return kUnbounded;
  const double mapped = pages * static_cast<double>(sysconf(_SC_PAGESIZE));
  return std::max(0.0, static_cast<double>(limit.rlim_cur) - mapped);
}
#endif

}  // namespace

MemoryRoom memory_room() {
#if defined(__wasm__)
  // A page's module grows to 2 GB in every browser; the stack and data come first.
  constexpr double kPageMemory = 2.0 * 1024 * 1024 * 1024;
  const double used = 65536.0 * static_cast<double>(__builtin_wasm_memory_size(0));
  return {std::max(0.0, kPageMemory - used), 0.0};
#else
  // A thread's stack is touched only as deep as it runs; under an address-space
  // limit it counts whole, and glibc's malloc reserves an arena of 64 MB per
  // thread that allocates (up to eight per core).
  constexpr double kStackTouched = 1 << 20;
  constexpr double kStackAndArena = (8 << 20) + (64 << 20);
  const double address = address_room();
  const double memory = std::min(machine_available(), group_room());
  if (address < memory) return {address, kStackAndArena};
  return {memory, kStackTouched};
#endif
}

int items_in_flight(double bytes_each, std::size_t count, int threads) {
  const std::size_t wanted = loop_threads(count, threads);
  const MemoryRoom room = memory_room();
  // The calling thread is one of them and costs no thread of its own.
  const double each = std::max(bytes_each, 1.0) + room.per_thread;
  const double fit = std::floor((room.bytes + room.per_thread) / each);
  return static_cast<int>(std::clamp<double>(fit, 1.0, static_cast<double>(wanted)));
}

std::string memory_text(double bytes) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
  std::size_t unit = 0;
  double value = std::max(0.0, bytes);
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.3g %s", value, kUnits[unit]);
  return text;
}

}  // namespace welkap
