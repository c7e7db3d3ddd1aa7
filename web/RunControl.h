// The abort signal of one engine run and the log of its transfers. Cancel raises the signal from
// the caller's thread; the run's transfers and waits watch it and end promptly, and each transfer
// notes here what it asked and what came of it, so that the run can tell why it has no answer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vostra {

// How a transfer ended when it brought no usable answer.
enum class TransferFailure : uint8_t {
  None,           // the service answered (look at the status)
  CannotConnect,  // name not resolved, connection refused or reset, TLS
  TimedOut,       // no connection or no (complete) answer within the time limit
  TooLarge,       // the answer exceeded the size limit
  Aborted,        // the run was cancelled
  Other,          // anything else the transfer layer reports
};

struct TransferRecord {
  std::string method;
  std::string address;  // secrets removed (RedactAddress)
  long status = 0;      // HTTP status, 0 when none arrived
  size_t bytes = 0;     // size of the answer body
  int64_t ms = 0;
  TransferFailure failure = TransferFailure::None;
  bool challenge = false;  // the answer is a captcha or "too many requests" page
  std::string detail;      // what the transfer layer said, for failures
};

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

  void RecordTransfer(TransferRecord record) {
    std::lock_guard lock(logMutex_);
    transfers_.push_back(std::move(record));
  }
  std::vector<TransferRecord> Transfers() const {
    std::lock_guard lock(logMutex_);
    return transfers_;
  }

  // An answer that was read only in part (a page past the parse budget): why. A run that then
  // finds nothing says so instead of "not found".
  void NotePartialRead(std::string why) {
    std::lock_guard lock(logMutex_);
    partialRead_ = std::move(why);
  }
  std::string PartialRead() const {
    std::lock_guard lock(logMutex_);
    return partialRead_;
  }

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  int lastId_ = 0;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  mutable std::mutex logMutex_;
  std::vector<TransferRecord> transfers_;
  std::string partialRead_;
};

}  // namespace vostra
