#include "WebTranslate.h"

#include <chrono>
#include <thread>

#include "common/StrUtil.h"

namespace vostra {
namespace {
thread_local bool tInCallback = false;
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

void TWebTranslate::RunEngineOnWorker(uint64_t ticket, const RunRequest& request,
                                      RunGate& gate) {
  std::lock_guard run(runMutex_);
  // The control is in place before the ticket is checked, so a Cancel that follows the check
  // reaches this run's transfers through Stop.
  SetCurrentControl(std::make_shared<RunControl>());
  if (activeTicket_.load() != ticket) return;  // cancelled or superseded before it began
  currentTicket_ = ticket;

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

  // Direction check and the request itself.
  if (prepared && CheckDirection()) {
    try {
      Successed = Execute();
    } catch (...) {
      Successed = false;
    }
  }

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
