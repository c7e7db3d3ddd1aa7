// A bounded set of worker threads that run the engine runs of a plug-in library. Threads are
// made when work waits and none is idle, up to the bound, and kept for the next query (an idle
// thread ends after a while); beyond the bound, work waits in order of submission.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vostra {

class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads,
                      std::chrono::milliseconds idleLife = std::chrono::seconds(30));
  // Waits (bounded) for the threads; see Shutdown.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; false, with nothing queued, when the pool is shut down or no thread could
  // be made while none runs. A task must not throw (what it throws is dropped).
  bool Submit(std::function<void()> task);

  // No new work is taken; queued tasks still run. Waits until every thread has ended; false
  // when the time ran out first (the threads then go on alone and end when their tasks do).
  bool Shutdown(int timeoutMs);

  // Threads alive now (tests and benchmarks).
  size_t Threads() const;

 private:
  void Work();

  const size_t maxThreads_;
  const std::chrono::milliseconds idleLife_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;   // work queued or shutting down
  std::condition_variable ended_;  // a thread ended
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vostra
