// The engine base: one web service asked on the user's behalf, with the fixed sequence of one run
// (begin, direction check, Execute, delivery).
#pragma once
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "web/Outcome.h"
#include "vostra/PluginApi.h"
#include "plugin-runtime/RunContext.h"
#include "web/RunControl.h"

namespace vostra {

struct TLangInfo {
  int32_t Lang;         // Windows locale id; negative for rows that stand for no locale
  std::u16string Code;  // the service's code
  std::u16string Name;  // Chinese display name
};
using TLangInfos = std::vector<TLangInfo>;

// A callback with its context; a null function is never called.
struct TsCallback {
  TTsCallback Func = nullptr;
  void* Context = nullptr;
  void operator()(const std::u16string& text) const {
    if (Func) Func(Context, text.c_str());
  }
  explicit operator bool() const { return Func != nullptr; }
};

// What the job hands to a run.
struct RunRequest {
  std::u16string Text;
  int32_t SourceLang = 0;
  int32_t TargetLang = 0;
  TsCallback OnBegin;
  TsCallback OnResult;
  OutcomeBoard* Board = nullptr;  // where the run reports how it ended; may be null
  bool HonourSuspension = true;   // false: run even while the engine is suspended
  uint64_t BoardTicket = 0;       // the run's number on the board
};

// After this many connect failures or time-outs in a row an engine is suspended: a dead service
// must not cost every query its full time limit. The pause doubles with every further failure.
inline constexpr int kFailuresBeforeSuspension = 3;
inline constexpr int64_t kFirstSuspensionMs = 60'000;
inline constexpr int64_t kLongestSuspensionMs = 3'600'000;

// The health of one engine, shared by every object of it that a library runs at the same time.
class EngineHealth {
 public:
  // Milliseconds of suspension left, 0 when the engine is not suspended.
  int64_t SuspendedForMs() const;
  // A run that was not skipped ended so.
  void Update(Outcome outcome);

 private:
  mutable std::mutex mutex_;
  int consecutiveFailures_ = 0;
  int64_t suspensionMs_ = 0;  // the length of the current or last pause
  std::chrono::steady_clock::time_point suspendedUntil_{};
};

// One engine run as its owner sees it: the abort signal with the log of the run's transfers,
// and the running mark, set from the start until just before the result is delivered. Cancel
// (or a newer run that supersedes this one) clears the mark and aborts the transfers; a run
// without the mark never delivers.
class RunTicket {
 public:
  bool Active() const { return active_.load(std::memory_order_acquire); }
  void Cancel() {
    active_.store(false, std::memory_order_release);
    control_->Abort();
  }
  // The run's own end: true for the one caller that finds the mark still set.
  bool TakeForDelivery() {
    const bool take = active_.exchange(false, std::memory_order_acq_rel);
    if (take) delivered_.store(true, std::memory_order_release);
    return take;
  }
  // The run ended with its result delivered (or about to be).
  bool Delivered() const { return delivered_.load(std::memory_order_acquire); }
  RunControl& Control() const { return *control_; }

 private:
  std::atomic<bool> active_{true};
  std::atomic<bool> delivered_{false};
  std::shared_ptr<RunControl> control_ = std::make_shared<RunControl>();
};

class RunGate;

class TWebTranslate {
 public:
  virtual ~TWebTranslate() = default;

  // Called once by the job right after construction.
  virtual void Init() = 0;

  // One run on the calling thread, from its beginning to its delivery: begin, direction check,
  // suspension, Execute, outcome, and the result callback under the shared `deliveryLock` while
  // the ticket is still active. An object serves one run at a time; runs at the same time take
  // objects of their own. Returns the outcome (a run whose ticket was inactive before it began
  // does nothing and ends cancelled).
  RunOutcome Perform(RunTicket& ticket, const RunRequest& request, std::shared_mutex& deliveryLock);

  // Shares the health of the engine's other objects.
  void ShareHealth(std::shared_ptr<EngineHealth> health) { health_ = std::move(health); }

  const std::u16string& GetEngineName() const { return EngineName; }
  // The first row's code for the id; empty when the table has none.
  std::u16string FindCode(int32_t lang) const;
  // How the last run of this object ended (tests and diagnostics).
  const RunOutcome& LastOutcome() const { return lastOutcome_; }
  // Milliseconds of suspension left, 0 when the engine is not suspended.
  int64_t SuspendedForMs() const { return health_->SuspendedForMs(); }

  // --- one object run on its own, outside a job (tests and tools) ---
  // Starts a run on a thread of its own and returns at once; a run still going on this object
  // is superseded first (it never delivers), and the new one waits for it to end.
  void StartWorker(RunRequest request, RunGate& gate);
  // Cancels the run StartWorker started.
  void CancelRun();
  bool Running() const;
  // One run on this thread.
  void RunEngineOnWorker(uint64_t ticket, const RunRequest& request, RunGate& gate);

 protected:
  virtual void BeforeExecute() {}
  virtual bool Execute() = 0;
  virtual void AfterExecute() {}
  virtual std::u16string GetResultJson() { return {}; }

  // Both codes non-empty after trimming.
  bool CheckDirection() const;
  // Says how this run ended when it has no answer and the transfers alone cannot tell: the
  // service answered without an entry (NotFound), the answer could not be read (Unreadable), or
  // the engine lacks its address or key (NotConfigured, which no transfer failure overrides).
  // After an error status the transfer decides the outcome, and a detail reported here (the
  // service's own message) replaces its "HTTP N".
  void ReportOutcome(Outcome kind, std::string detail = {});
  // The engine's base address in `section` of services.ini; empty, with the run reported as not
  // configured, when there is none.
  std::u16string ConfiguredBase(std::u16string_view section);
  // True while this run has been neither cancelled nor superseded.
  bool StillRunning() const { return ticket_ && ticket_->Active(); }
  // The context of the current run.
  RunContext& Context() { return *context_; }
  // The abort signal of the current run, for its transfers and waits.
  RunControl* Control() const { return ticket_ ? &ticket_->Control() : nullptr; }

  const std::u16string& GetText() const { return SourceText; }

  std::u16string SourceText;
  int32_t SourceLang = 0;
  int32_t TargetLang = 0;
  TsCallback OnBegin;
  TsCallback OnResult;
  bool Successed = false;
  uint8_t TsType = 0;
  std::u16string SourceCode;
  std::u16string TargetCode;
  TLangInfos Languages;
  std::u16string EngineName;

 private:
  RunOutcome Classify(bool prepared, bool directionOk, bool suspended,
                      const std::exception_ptr& error, const RunControl& control) const;

  std::optional<RunContext> context_;  // the current run's
  RunOutcome lastOutcome_;
  std::shared_ptr<EngineHealth> health_ = std::make_shared<EngineHealth>();
  RunTicket* ticket_ = nullptr;  // the run executing now

  // The run of StartWorker and RunEngineOnWorker.
  mutable std::mutex aloneMutex_;
  std::shared_ptr<RunTicket> alone_;
  std::mutex runMutex_;  // held for a whole run of StartWorker or RunEngineOnWorker
};

// What the runs of StartWorker share with their caller: the count of live worker threads (so
// that a caller can wait for them) and the delivery lock. A worker delivers under the shared
// lock; a canceller takes it exclusively, so once it has, no result of a cancelled run is being
// delivered or ever will be.
class RunGate {
 public:
  void Enter();
  void Leave();
  // Waits until no worker is live; false when the time ran out first.
  bool WaitIdle(int timeoutMs);

  std::shared_mutex& DeliveryLock() { return delivery_; }
  // True on a worker thread while it calls a result callback.
  static bool InCallback();
  // Marks the calling thread as inside a callback while it lives.
  class CallbackScope {
   public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

   private:
    bool outer_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int live_ = 0;
  std::shared_mutex delivery_;
};

}  // namespace vostra
