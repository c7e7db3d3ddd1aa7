#include "WebTranslate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "plugin-runtime/web/HttpClient.h"
#include "plugin-runtime/web/ServiceConfig.h"

namespace vostra {
namespace {
// Static TLS: the library is loaded with dlopen, and a dynamically allocated TLS block would be
// made on each worker's first access, racing glibc's reuse of blocks of ended threads.
thread_local bool tInCallback __attribute__((tls_model("initial-exec"))) = false;
}

bool RunGate::InCallback() { return tInCallback; }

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

std::u16string TWebTranslate::FindCode(int32_t lang) const {
  for (const auto& row : Languages)
    if (row.Lang == lang) return row.Code;
  return {};
}

bool TWebTranslate::CheckDirection() const {
  return !Trim(SourceCode).empty() && !Trim(TargetCode).empty();
}

void TWebTranslate::StartWorker(RunRequest request, RunGate& gate) {
  const uint64_t ticket = ++lastTicket_;
  const uint64_t previous = activeTicket_.exchange(ticket);
  // A run still going on this object can never deliver now; end its transfer early.
  if (previous != 0) Stop();
  if (request.Board) request.Board->Started(EngineName, ticket);
  gate.Enter();
  try {
    std::thread([this, ticket, request = std::move(request), &gate] {
      try {
        RunEngineOnWorker(ticket, request, gate);
      } catch (...) {
      }
      gate.Leave();
    }).detach();
  } catch (...) {
    // No thread could be made: the run ends at once without a result.
    uint64_t expected = ticket;
    activeTicket_.compare_exchange_strong(expected, 0);
    if (request.Board) {
      RunOutcome outcome;
      outcome.kind = Outcome::Internal;
      outcome.detail = "no worker thread could be started";
      request.Board->Finished(EngineName, ticket, outcome);
    }
    gate.Leave();
  }
}

void TWebTranslate::CancelRun() {
  if (activeTicket_.exchange(0) != 0) Stop();
}

void TWebTranslate::Stop() {
  std::lock_guard lock(controlMutex_);
  if (control_) control_->Abort();
}

void TWebTranslate::SetCurrentControl(std::shared_ptr<RunControl> control) {
  std::lock_guard lock(controlMutex_);
  control_ = std::move(control);
}

void TWebTranslate::ReportOutcome(Outcome kind, std::string detail) {
  RunOutcome outcome;
  outcome.kind = kind;
  outcome.detail = std::move(detail);
  // "Not configured" is the reason that stays: nothing was asked.
  if (reported_ && reported_->kind == Outcome::NotConfigured) return;
  reported_ = std::move(outcome);
}

std::u16string TWebTranslate::ConfiguredBase(std::u16string_view section) {
  std::u16string base = web::ServiceConfig::BaseUrl(section, EngineName);
  if (base.empty()) ReportOutcome(Outcome::NotConfigured, "no service address in services.ini");
  return base;
}

int64_t TWebTranslate::SuspendedForMs() const {
  std::lock_guard lock(suspendMutex_);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      suspendedUntil_ - std::chrono::steady_clock::now());
  return std::max<int64_t>(0, left.count());
}

void TWebTranslate::UpdateSuspension(Outcome outcome) {
  std::lock_guard lock(suspendMutex_);
  if (outcome == Outcome::Answered) {
    consecutiveFailures_ = 0;
    suspensionMs_ = 0;
    suspendedUntil_ = {};
    return;
  }
  if (outcome == Outcome::CannotConnect || outcome == Outcome::TimedOut) {
    if (++consecutiveFailures_ < kFailuresBeforeSuspension) return;
    suspensionMs_ = suspensionMs_ == 0 ? kFirstSuspensionMs
                                       : std::min(suspensionMs_ * 2, kLongestSuspensionMs);
    suspendedUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(suspensionMs_);
    return;
  }
  // The service responded: the streak of failures is broken (a pause already begun runs on).
  if (ServiceResponded(outcome)) consecutiveFailures_ = 0;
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
  // Nothing was asked: the engine had no address or key, or its own rules refused the pair.
  if (reported_ && (reported_->kind == Outcome::NotConfigured ||
                    reported_->kind == Outcome::DirectionUnsupported))
    return *reported_;
  if (!StillRunning() || control.Aborted()) return with(Outcome::Cancelled, "");
  if (auto failed = OutcomeOfTransfers(control.Transfers())) {
    // What a service says in its error answer (a refused key, a used-up quota) tells more than
    // the status alone.
    if (reported_ && !reported_->detail.empty() &&
        (failed->kind == Outcome::HttpStatus || failed->kind == Outcome::TooManyRequests))
      failed->detail = reported_->detail;
    return *failed;
  }
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const web::HttpError& e) {
      return with(e.Failure() == TransferFailure::TimedOut ? Outcome::TimedOut
                                                           : Outcome::CannotConnect,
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
  if (reported_) return *reported_;
  if (std::string partial = control.PartialRead(); !partial.empty())
    return with(Outcome::Unreadable, std::move(partial));
  return with(Outcome::NotFound, "");
}

namespace {

bool DebugLogging() {
  static const bool on = [] {
    const char* level = std::getenv("VOSTRA_LOG");
    return level && std::string_view(level) == "debug";
  }();
  return on;
}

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
  std::string line = "vostra: kind=" + std::string(KindName(kind)) + " engine=" + ToUtf8(engine) +
                     " method=" + (last ? last->method : "-") +
                     " address=" + (last ? last->address : "-") +
                     " status=" + std::to_string(last ? last->status : 0) +
                     " bytes=" + std::to_string(bytes) + " ms=" + std::to_string(outcome.ms) +
                     " outcome=" + std::string(OutcomeCode(outcome.kind));
  if (!outcome.detail.empty()) line += " detail=\"" + outcome.detail + "\"";
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void TWebTranslate::RunEngineOnWorker(uint64_t ticket, const RunRequest& request,
                                      RunGate& gate) {
  std::lock_guard run(runMutex_);
  // The control is in place before the ticket is checked, so a Cancel that follows the check
  // reaches this run's transfers through Stop.
  const auto control = std::make_shared<RunControl>();
  SetCurrentControl(control);
  if (activeTicket_.load() != ticket) {  // cancelled or superseded before it began
    if (request.Board) {
      RunOutcome outcome;
      outcome.kind = Outcome::Cancelled;
      request.Board->Finished(EngineName, ticket, outcome);
    }
    SetCurrentControl(nullptr);
    return;
  }
  currentTicket_ = ticket;
  const auto started = std::chrono::steady_clock::now();
  reported_.reset();

  SourceText = request.Text;
  SourceLang = request.SourceLang;
  SourceCode = FindCode(request.SourceLang);
  TargetLang = request.TargetLang;
  TargetCode = FindCode(request.TargetLang);
  OnBegin = request.OnBegin;
  OnResult = request.OnResult;

  // Begin.
  Successed = false;
  bool prepared = false;
  try {
    OnBegin(EngineName);
    BeforeExecute();
    prepared = true;
  } catch (...) {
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

  RunOutcome outcome;
  try {
    outcome = Classify(prepared, directionOk, suspended, error, *control);
    outcome.transfers = control->Transfers();
  } catch (...) {
    outcome.kind = Outcome::Internal;
  }
  outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count();
  if (!suspended) UpdateSuspension(outcome.kind);
  lastOutcome_ = outcome;
  // Reported before the running mark clears, so that a caller that sees the job completed
  // finds every outcome in place.
  if (request.Board) request.Board->Finished(EngineName, ticket, outcome);
  if (DebugLogging()) LogRun(TsType, EngineName, outcome);

  // End: only the run that is still the active one delivers.
  {
    std::shared_lock delivery(gate.DeliveryLock());
    uint64_t expected = ticket;
    const bool deliver = activeTicket_.compare_exchange_strong(expected, 0);
    if (deliver && OnResult) {
      tInCallback = true;
      try {
        const std::u16string document = GetResultJson();
        OnResult(document);
      } catch (...) {
      }
      tInCallback = false;
    }
  }
  try {
    AfterExecute();
  } catch (...) {
  }
  SetCurrentControl(nullptr);
}

}  // namespace vostra
