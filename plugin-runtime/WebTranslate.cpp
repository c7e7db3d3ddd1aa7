#include "WebTranslate.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "common/Log.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/HttpClient.h"
#include "web/ServiceConfig.h"

namespace vostra {
namespace {
// Static TLS: the library is loaded with dlopen, and a dynamically allocated TLS block would be
// made on each worker's first access, racing glibc's reuse of blocks of ended threads.
thread_local bool tInCallback __attribute__((tls_model("initial-exec"))) = false;
}

bool RunGate::InCallback() { return tInCallback; }

RunGate::CallbackScope::CallbackScope() : outer_(tInCallback) { tInCallback = true; }
RunGate::CallbackScope::~CallbackScope() { tInCallback = outer_; }

void RunGate::Enter() {
  std::lock_guard lock(mutex_);
  ++live_;
}

void RunGate::Leave() {
  std::lock_guard lock(mutex_);
  if (--live_ == 0) idle_.notify_all();
}

bool RunGate::WaitIdle(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return live_ == 0; });
}

int64_t EngineHealth::SuspendedForMs() const {
  std::lock_guard lock(mutex_);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      suspendedUntil_ - std::chrono::steady_clock::now());
  return std::max<int64_t>(0, left.count());
}

void EngineHealth::Update(Outcome outcome) {
  std::lock_guard lock(mutex_);
  if (outcome == Outcome::Answered) {
    consecutiveFailures_ = 0;
    suspensionMs_ = 0;
    suspendedUntil_ = {};
    return;
  }
  if (outcome == Outcome::CannotConnect || outcome == Outcome::TimedOut) {
    if (++consecutiveFailures_ < kFailuresBeforeSuspension) return;
    suspensionMs_ =
        suspensionMs_ == 0 ? kFirstSuspensionMs : std::min(suspensionMs_ * 2, kLongestSuspensionMs);
    suspendedUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(suspensionMs_);
    return;
  }
  // The service responded: the streak of failures is broken (a pause already begun runs on).
  if (ServiceResponded(outcome)) consecutiveFailures_ = 0;
}

std::u16string TWebTranslate::FindCode(int32_t lang) const {
  for (const auto& row : Languages)
    if (row.Lang == lang) return row.Code;
  return {};
}

bool TWebTranslate::CheckDirection() const {
  return !Trim(SourceCode).empty() && !Trim(TargetCode).empty();
}

void TWebTranslate::StartWorker(RunRequest request, RunGate& gate) {
  auto ticket = std::make_shared<RunTicket>();
  {
    std::lock_guard lock(aloneMutex_);
    // A run still going on this object can never deliver now; end its transfer early.
    if (alone_) alone_->Cancel();
    alone_ = ticket;
  }
  gate.Enter();
  try {
    std::thread([this, ticket, request = std::move(request), &gate] {
      try {
        std::lock_guard run(runMutex_);
        Perform(*ticket, request, gate.DeliveryLock());
      } catch (...) {
        logging::Caught("runtime", "running an engine");
      }
      gate.Leave();
    }).detach();
  } catch (...) {
    // No thread, no run: it ends as cancelled.
    logging::Caught("runtime", "starting an engine's thread");
    ticket->Cancel();
    gate.Leave();
  }
}

void TWebTranslate::CancelRun() {
  std::lock_guard lock(aloneMutex_);
  if (alone_) alone_->Cancel();
}

bool TWebTranslate::Running() const {
  std::lock_guard lock(aloneMutex_);
  return alone_ && alone_->Active();
}

void TWebTranslate::RunEngineOnWorker(uint64_t, const RunRequest& request, RunGate& gate) {
  auto ticket = std::make_shared<RunTicket>();
  {
    std::lock_guard lock(aloneMutex_);
    alone_ = ticket;
  }
  std::lock_guard run(runMutex_);
  Perform(*ticket, request, gate.DeliveryLock());
}

void TWebTranslate::ReportOutcome(Outcome kind, std::string detail) {
  if (context_) context_->Report(kind, std::move(detail));
}

std::u16string TWebTranslate::ConfiguredBase(std::u16string_view section) {
  return context_ ? context_->ConfiguredBase(section) : std::u16string();
}

RunOutcome TWebTranslate::Classify(bool prepared, bool directionOk, bool suspended,
                                   const std::exception_ptr& error,
                                   const RunControl& control) const {
  RunOutcome outcome;
  const auto with = [&outcome](Outcome kind, std::string detail) {
    outcome.kind = kind;
    outcome.detail = std::move(detail);
    return outcome;
  };
  if (!prepared) return with(Outcome::Internal, "the run could not be prepared");
  if (!directionOk) return with(Outcome::DirectionUnsupported, "");
  if (suspended) {
    const int64_t left = SuspendedForMs();
    return with(Outcome::Suspended, "for " + std::to_string((left + 999) / 1000) + " s");
  }
  if (Successed) return with(Outcome::Answered, "");
  const std::optional<RunOutcome>& reported = context_->Reported();
  // Nothing was asked: the engine had no address or key, or its own rules refused the pair.
  if (reported &&
      (reported->kind == Outcome::NotConfigured || reported->kind == Outcome::DirectionUnsupported))
    return *reported;
  if (!StillRunning() || control.Aborted()) return with(Outcome::Cancelled, "");
  if (auto failed = OutcomeOfTransfers(control.Transfers())) {
    // What a service says in its error answer (a refused key, a used-up quota) tells more than
    // the status alone.
    if (reported && !reported->detail.empty() &&
        (failed->kind == Outcome::HttpStatus || failed->kind == Outcome::TooManyRequests))
      failed->detail = reported->detail;
    return *failed;
  }
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const web::HttpError& e) {
      return with(
          e.Failure() == TransferFailure::TimedOut ? Outcome::TimedOut : Outcome::CannotConnect,
          e.what());
    } catch (const std::bad_alloc&) {
      return with(Outcome::Internal, "out of memory");
    } catch (const std::exception& e) {
      // Extraction met an answer it could not read.
      return with(Outcome::Unreadable, e.what());
    } catch (...) {
      return with(Outcome::Internal, "unknown error");
    }
  }
  if (reported) return *reported;
  if (std::string partial = control.PartialRead(); !partial.empty())
    return with(Outcome::Unreadable, std::move(partial));
  return with(Outcome::NotFound, "");
}

namespace {

std::string_view KindName(uint8_t kind) {
  switch (kind) {
    case 0: return "text";
    case 1: return "dict";
    case 2: return "examples";
    default: return "other";
  }
}

// One line per engine run on stderr: what was asked, what came back, how the run ended.
void LogRun(uint8_t kind, const std::u16string& engine, const RunOutcome& outcome) {
  size_t bytes = 0;
  for (const auto& t : outcome.transfers) bytes += t.bytes;
  const TransferRecord* last = outcome.transfers.empty() ? nullptr : &outcome.transfers.back();
  std::string line =
      "kind=" + std::string(KindName(kind)) + " engine=" + ToUtf8(engine) +
      " method=" + (last ? last->method : "-") + " address=" + (last ? last->address : "-") +
      " status=" + std::to_string(last ? last->status : 0) + " bytes=" + std::to_string(bytes) +
      " ms=" + std::to_string(outcome.ms) + " outcome=" + std::string(OutcomeCode(outcome.kind));
  if (!outcome.detail.empty()) line += " detail=\"" + outcome.detail + "\"";
  logging::Detail("", line);
}

}  // namespace

RunOutcome TWebTranslate::Perform(RunTicket& ticket, const RunRequest& request,
                                  std::shared_mutex& deliveryLock) {
  RunOutcome outcome;
  // Begin, under the delivery lock as every callback: once a canceller holds the lock, a run
  // that has not begun never does.
  bool begun = false;
  {
    std::shared_lock delivery(deliveryLock);
    if (ticket.Active()) {
      begun = true;
      RunGate::CallbackScope inCallback;
      try {
        request.OnBegin(EngineName);
      } catch (...) {
        logging::Caught("runtime", "telling that an engine began");
      }
    }
  }
  if (!begun) {  // cancelled or superseded before it began
    outcome.kind = Outcome::Cancelled;
    lastOutcome_ = outcome;
    if (request.Board) request.Board->Finished(EngineName, request.BoardTicket, outcome);
    return outcome;
  }
  ticket_ = &ticket;
  RunControl& control = ticket.Control();
  const auto started = std::chrono::steady_clock::now();

  SourceText = request.Text;
  SourceLang = request.SourceLang;
  SourceCode = FindCode(request.SourceLang);
  TargetLang = request.TargetLang;
  TargetCode = FindCode(request.TargetLang);
  context_.emplace(EngineName, SourceText, SourceLang, TargetLang, SourceCode, TargetCode, control);
  OnBegin = request.OnBegin;
  OnResult = request.OnResult;

  Successed = false;
  bool prepared = false;
  try {
    BeforeExecute();
    prepared = true;
  } catch (...) {
    // The outcome says "the run could not be prepared"; the log says why.
    logging::Caught("runtime", "preparing an engine's run");
  }

  // Direction check, suspension and the request itself.
  const bool directionOk = prepared && CheckDirection();
  const bool suspended = directionOk && request.HonourSuspension && SuspendedForMs() > 0;
  std::exception_ptr error;
  if (directionOk && !suspended) {
    try {
      Successed = Execute();
    } catch (...) {
      Successed = false;
      error = std::current_exception();
    }
  }

  try {
    outcome = Classify(prepared, directionOk, suspended, error, control);
    outcome.transfers = control.Transfers();
  } catch (...) {
    logging::Caught("runtime", "classifying an engine's run");
    outcome.kind = Outcome::Internal;
  }
  outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count();
  if (!suspended) health_->Update(outcome.kind);
  lastOutcome_ = outcome;
  // Reported before the running mark clears, so that a caller that sees the job completed
  // finds every outcome in place.
  if (request.Board) request.Board->Finished(EngineName, request.BoardTicket, outcome);
  if (logging::Debug()) LogRun(TsType, EngineName, outcome);

  // End: only the run that is still active delivers.
  {
    std::shared_lock delivery(deliveryLock);
    if (ticket.TakeForDelivery() && OnResult) {
      RunGate::CallbackScope inCallback;
      try {
        const std::u16string document = GetResultJson();
        OnResult(document);
      } catch (...) {
        logging::Caught("runtime", "delivering an engine's answer");
      }
    }
  }
  try {
    AfterExecute();
  } catch (...) {
    logging::Caught("runtime", "ending an engine's run");
  }
  ticket_ = nullptr;
  context_.reset();
  return outcome;
}

}  // namespace vostra
