// A loop spread over threads: body(i) for i in 0..count−1, each index once, on
// up to `threads` threads (0: every core). The indices are taken in turn, so
// uneven bodies balance; the WebAssembly build has no threads and runs the
// loop in one. A failure in any body (an allocation that fails) stops the
// others taking indices and is raised on the calling thread; so is a stop
// asked for between indices (an interrupt from the user).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <utility>

#if !defined(__wasm__)
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace welkap {

// Raised where long work stops because a stop was asked for.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// A request to stop long work between its items (frequencies, samples,
// evaluations). The thread that makes it asks poll() whether to stop (a front
// end's check for a pending signal), at most once per interval; once poll()
// has said so, every thread sees requested().
class StopRequest {
 public:
  static constexpr std::chrono::milliseconds kInterval{50};

  explicit StopRequest(std::function<bool()> poll) : poll_(std::move(poll)) {
#if !defined(__wasm__)
    owner_ = std::this_thread::get_id();
#endif
  }
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool requested() const {
    if (stopped_.load(std::memory_order_relaxed)) return true;
#if !defined(__wasm__)
    if (std::this_thread::get_id() != owner_) return false;
#endif
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return false;
    last_ = now;
    if (poll_ && poll_()) stopped_.store(true, std::memory_order_relaxed);
    return stopped_.load(std::memory_order_relaxed);
  }

 private:
  std::function<bool()> poll_;
#if !defined(__wasm__)
  std::thread::id owner_;
#endif
  mutable std::atomic<bool> stopped_{false};
  mutable std::chrono::steady_clock::time_point last_{};
};

// Throws Interrupted when a stop has been asked for (none: never). The
// WebAssembly build has no exceptions, and no one there to ask.
inline void stop_point(const StopRequest* stop) {
#if defined(__wasm__)
  (void)stop;
#else
  if (stop != nullptr && stop->requested()) throw Interrupted();
#endif
}

// The threads a loop of count items runs on: `threads` (0: every core), at
// most count, at least one.
inline std::size_t loop_threads(std::size_t count, int threads) {
#if defined(__wasm__)
  (void)count;
  (void)threads;
  return 1;
#else
  const std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads)
                                          : std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(workers, count));
#endif
}

template <class Body>
void parallel_for(std::size_t count, int threads, Body&& body, const StopRequest* stop = nullptr) {
  const std::size_t workers = loop_threads(count, threads);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      stop_point(stop);
      body(i);
    }
    return;
  }
#if !defined(__wasm__)
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto work = [&] {
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed) || (stop != nullptr && stop->requested())) {
          return;
        }
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        body(i);
      }
    } catch (...) {
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  {
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones started share the work
      }
    }
    work();
    for (std::thread& t : pool) t.join();
  }
  if (failure) std::rethrow_exception(failure);
  if (next.load() < count) throw Interrupted();
#endif
}

}  // namespace welkap
