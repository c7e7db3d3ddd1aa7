// The abort signal of one engine run. Cancel raises it from the caller's thread; the run's
// transfers and waits watch it and end promptly.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace vostra {

class RunControl {
 public:
  bool Aborted() const { return aborted_.load(std::memory_order_acquire); }

  // Raises the signal and wakes every registered listener (e.g. a transfer's poll loop).
  void Abort() {
    // Listeners run under the lock so that RemoveListener, once it returns, guarantees that no
    // call into the listener's owner is still in progress.
    std::lock_guard lock(mutex_);
    aborted_.store(true, std::memory_order_release);
    for (auto& entry : listeners_) entry.second();
  }

  // A listener is called once from the aborting thread; it must be quick and thread-safe.
  int AddListener(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(++lastId_, std::move(fn));
    return lastId_;
  }
  void RemoveListener(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  int lastId_ = 0;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
};

}  // namespace vostra
