// The workers of a plug-in library: bounded, reused, and ended when idle or shut down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugin-runtime/WorkerPool.h"

namespace vostra::test {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, RunsEveryTaskOnNoMoreThreadsThanItsBound) {
  WorkerPool pool(3);
  std::atomic<int> running{0}, most{0}, done{0};
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(pool.Submit([&] {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(2ms);
      --running;
      ++done;
    }));
  }
  EXPECT_LE(pool.Threads(), 3u);
  EXPECT_TRUE(pool.Shutdown(10000));  // queued work still runs
  EXPECT_EQ(done.load(), 40);
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(pool.Threads(), 0u);
  EXPECT_FALSE(pool.Submit([] {}));
}

TEST(WorkerPool, ReusesIdleThreadsAndEndsThemAfterTheirIdleLife) {
  WorkerPool pool(8, 100ms);
  std::atomic<int> done{0};
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(pool.Submit([&] { ++done; }));
    while (done.load() <= round) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);  // the thread is back waiting
  }
  EXPECT_EQ(pool.Threads(), 1u);  // one task at a time needs one thread
  for (int i = 0; i < 200 && pool.Threads() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.Threads(), 0u);
  // A pool whose threads have gone makes new ones.
  ASSERT_TRUE(pool.Submit([&] { ++done; }));
  EXPECT_TRUE(pool.Shutdown(10000));
  EXPECT_EQ(done.load(), 6);
}

TEST(WorkerPool, ATaskThatThrowsLeavesItsThreadWorking) {
  WorkerPool pool(1);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.Submit([] { throw std::runtime_error("engine failed"); }));
  ASSERT_TRUE(pool.Submit([&] { ran = true; }));
  EXPECT_TRUE(pool.Shutdown(10000));
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace vostra::test
