// The parallel loop: every index once on any number of threads, a failure in
// any thread raised on the calling one, and a stop asked for between indices.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "numeric/parallel.h"

namespace welkap {
namespace {

TEST(ParallelFor, EveryIndexOnceOnAnyThreads) {
  for (const std::size_t count : {0, 1, 7, 200}) {
    for (const int threads : {0, 1, 2, 5}) {
      std::vector<std::atomic<int>> seen(count);
      parallel_for(count, threads, [&](std::size_t i) { seen[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(seen[i].load(), 1) << count << " on " << threads;
      }
    }
  }
}

// An allocation that fails in a worker would end the process from there: it
// reaches the caller, and the other threads stop taking indices.
TEST(ParallelFor, AFailureInAnyThreadReachesTheCaller) {
  for (const int threads : {1, 4}) {
    std::atomic<int> done{0};
    EXPECT_THROW(parallel_for(10000, threads,
                              [&](std::size_t i) {
                                if (i == 37) throw std::bad_alloc();
                                std::this_thread::sleep_for(std::chrono::microseconds(100));
                                done.fetch_add(1);
                              }),
                 std::bad_alloc)
        << threads;
    EXPECT_LT(done.load(), 10000) << threads;
  }
}

// The thread that makes the request polls it (here: a stop on the third poll,
// as a signal handler would answer); every thread then stops between indices.
TEST(ParallelFor, StopsBetweenIndicesWhenAsked) {
  for (const int threads : {1, 3}) {
    int polls = 0;
    const StopRequest stop([&] { return ++polls >= 3; });
    std::atomic<int> done{0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(parallel_for(
                     100000, threads,
                     [&](std::size_t) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       done.fetch_add(1);
                     },
                     &stop),
                 Interrupted)
        << threads;
    EXPECT_GE(polls, 3);
    EXPECT_TRUE(stop.requested());
    EXPECT_LT(done.load(), 100000);
    // Polled every 50 ms: stopped after about two intervals, far from the whole.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // A request never answered stops nothing.
  const StopRequest never([] { return false; });
  std::atomic<int> done{0};
  parallel_for(
      50, 2, [&](std::size_t) { done.fetch_add(1); }, &never);
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace welkap
