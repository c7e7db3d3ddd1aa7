// The engine base: one web service asked on the user's behalf, with the fixed sequence of one run
// (begin, direction check, Execute, delivery) carried by a worker thread of its own.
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

#include "plugin-runtime/Outcome.h"
#include "plugin-runtime/PluginApi.h"
#include "plugin-runtime/RunControl.h"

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
};

// After this many connect failures or time-outs in a row an engine is suspended: a dead service
// must not cost every query its full time limit. The pause doubles with every further failure.
inline constexpr int kFailuresBeforeSuspension = 3;
inline constexpr int64_t kFirstSuspensionMs = 60'000;
inline constexpr int64_t kLongestSuspensionMs = 3'600'000;

class RunGate;

class TWebTranslate {
 public:
  virtual ~TWebTranslate() = default;

  // Called once by the job right after construction.
  virtual void Init() = 0;

  // --- job side (caller's thread) ---
  // Marks the engine running and starts a worker for the request; returns at once.
  // One engine object serves one run at a time: a new run waits on the worker thread until the
  // previous run (already cancelled or superseded, so its transfer is aborted) has ended, and a
  // run that is superseded or cancelled before it begins does nothing at all.
  void StartWorker(RunRequest request, RunGate& gate);
  // Clears the running mark and calls Stop, when running.
  void CancelRun();
  // The running mark: set from the start of a run until just before its result is delivered.
  bool Running() const { return activeTicket_.load() != 0; }

  const std::u16string& GetEngineName() const { return EngineName; }
  // The first row's code for the id; empty when the table has none.
  std::u16string FindCode(int32_t lang) const;

  // The worker body, public for tests that drive a run synchronously.
  void RunEngineOnWorker(uint64_t ticket, const RunRequest& request, RunGate& gate);
  // How the last run of this engine ended (tests and diagnostics; worker-side state).
  const RunOutcome& LastOutcome() const { return lastOutcome_; }
  // Milliseconds of suspension left, 0 when the engine is not suspended.
  int64_t SuspendedForMs() const;

 protected:
  virtual void BeforeExecute() {}
  virtual bool Execute() = 0;
  virtual void AfterExecute() {}
  // Cancel hook, called on the caller's thread after the running mark was cleared. The default
  // aborts every transfer of the current run.
  virtual void Stop();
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
  bool StillRunning() const { return activeTicket_.load() == currentTicket_; }
  // The abort signal of the current run, for its transfers and waits.
  RunControl* Control() const { return control_.get(); }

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
  void SetCurrentControl(std::shared_ptr<RunControl> control);

  RunOutcome Classify(bool prepared, bool directionOk, bool suspended,
                      const std::exception_ptr& error, const RunControl& control) const;
  void UpdateSuspension(Outcome outcome);

  std::optional<RunOutcome> reported_;  // what the engine said of the current run
  RunOutcome lastOutcome_;
  // Suspension, touched only by the worker that holds runMutex_ (and read under suspendMutex_).
  mutable std::mutex suspendMutex_;
  int consecutiveFailures_ = 0;
  int64_t suspensionMs_ = 0;  // the length of the current or last pause
  std::chrono::steady_clock::time_point suspendedUntil_{};

  std::atomic<uint64_t> activeTicket_{0};  // the run that may deliver; 0 when none
  std::atomic<uint64_t> lastTicket_{0};
  uint64_t currentTicket_ = 0;  // the run executing now (worker only)
  std::mutex runMutex_;         // held by a worker for its whole run
  std::mutex controlMutex_;     // guards control_ against Stop from the caller's thread
  std::shared_ptr<RunControl> control_;
};

// What the job shares with its workers: the count of live worker threads (so that the job can
// wait for them before it is destroyed) and the delivery lock. A worker delivers under the shared
// lock; Cancel takes it exclusively, so once Cancel returns no result of a cancelled run is being
// delivered or ever will be.
class RunGate {
 public:
  void Enter();
  void Leave();
  // Waits until no worker is live; false when the time ran out first.
  bool WaitIdle(int timeoutMs);

  std::shared_mutex& DeliveryLock() { return delivery_; }
  // True on a worker thread while it calls the result callback.
  static bool InCallback();

 private:
  friend class TWebTranslate;
  std::mutex mutex_;
  std::condition_variable idle_;
  int live_ = 0;
  std::shared_mutex delivery_;
};

}  // namespace vostra
