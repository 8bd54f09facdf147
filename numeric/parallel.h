// A loop spread over threads: body(i) for i in 0..count−1, each index once, on
// up to `threads` threads (0: every core). The indices are taken in turn, so
// uneven bodies balance; the WebAssembly build has no threads and runs the
// loop in one.
#pragma once

#include <algorithm>
#include <cstddef>

#if !defined(__wasm__)
#include <atomic>
#include <thread>
#include <vector>
#endif

namespace welkap {

template <class Body>
void parallel_for(std::size_t count, int threads, Body&& body) {
#if defined(__wasm__)
  (void)threads;
  for (std::size_t i = 0; i < count; ++i) body(i);
#else
  std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads)
                                    : std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
  };
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
#endif
}

}  // namespace welkap
