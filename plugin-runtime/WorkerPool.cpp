#include "plugin-runtime/WorkerPool.h"

#include <pthread.h>

#include <thread>

#include "common/Log.h"

namespace vostra {

WorkerPool::WorkerPool(size_t maxThreads, std::chrono::milliseconds idleLife)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleLife_(idleLife) {}

WorkerPool::~WorkerPool() { Shutdown(10000); }

bool WorkerPool::Submit(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // Every idle thread is already spoken for by a task queued before this one.
  if (idle_ >= queue_.size() || threads_ >= maxThreads_) {
    wake_.notify_one();
    return true;
  }
  ++threads_;
  try {
    // Detached: the pool counts its threads and waits for them itself, with a bound, so that a
    // run that hangs cannot hold up the end of the process for ever.
    std::thread([this] { Work(); }).detach();
  } catch (...) {
    logging::Caught("runtime", "starting a worker thread");
    --threads_;
    if (threads_ == 0) {
      queue_.pop_back();
      return false;
    }
    // The threads there are will take it.
    wake_.notify_one();
  }
  return true;
}

void WorkerPool::Work() {
  // Named, so that a look at the process tells the engine workers apart.
  pthread_setname_np(pthread_self(), "vostra-worker");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A run delivers a failed engine's document (Successed 0) itself; what escapes a task
        // is logged, and the worker goes on.
        logging::Caught("runtime", "running a task on a worker");
      }
      task = nullptr;  // what the task holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idleLife_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) break;  // idle too long
  }
  --threads_;
  // Notified under the lock: once Shutdown sees no thread left, none touches the pool again.
  ended_.notify_all();
}

bool WorkerPool::Shutdown(int timeoutMs) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  return ended_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return threads_ == 0; });
}

size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

}  // namespace vostra
