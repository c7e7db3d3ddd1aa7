// How an engine run ended, as the plug-in reports it beside the result documents: answered, or
// why not, with the run's duration and its transfers.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/RunControl.h"

namespace vostra {

enum class Outcome : uint8_t {
  Answered,
  NotFound,              // the service answered without an entry
  DirectionUnsupported,  // the engine's table has no code for a side
  NotConfigured,         // no service address (or key)
  CannotConnect,
  TimedOut,
  HttpStatus,       // an error status other than 429
  TooManyRequests,  // 429, captcha or challenge page
  Unreadable,       // the answer could not be read
  Cancelled,        // cancelled or superseded
  Internal,
  Suspended,  // skipped: the service failed too often just now
};

// The code of an outcome in the report ("answered", "not-found", ...).
std::string_view OutcomeCode(Outcome outcome);
std::optional<Outcome> OutcomeFromCode(std::string_view code);
// True for the outcomes in which the service itself gave an answer of some kind.
bool ServiceResponded(Outcome outcome);

struct RunOutcome {
  Outcome kind = Outcome::Internal;
  long httpStatus = 0;  // for HttpStatus and TooManyRequests when a status arrived
  std::string detail;   // short, for failures; never holds a secret
  int64_t ms = 0;       // the whole run
  std::vector<TransferRecord> transfers;
};

// What a run that gave no answer failed of, judged from its transfers: the last one that failed
// or got an error status decides. Nothing when every transfer was answered normally.
std::optional<RunOutcome> OutcomeOfTransfers(const std::vector<TransferRecord>& transfers);

// An address fit to be shown or logged: user and password removed, and the values of query
// parameters that carry credentials or signatures replaced by "***".
std::string RedactAddress(std::string_view url);

}  // namespace vostra

namespace vostra {

// The outcomes of the engine runs of the current query, as the host reads them: an entry per
// engine started, "running" until its run reports. A run that is no longer the engine's latest
// one cannot change the entry.
class OutcomeBoard {
 public:
  // A new query of all switched-on engines: earlier entries go.
  void Clear();
  // The engine's run `ticket` has been started; replaces the engine's entry.
  void Started(std::u16string_view engine, uint64_t ticket);
  // The run's own report; an entry already marked cancelled keeps that.
  void Finished(std::u16string_view engine, uint64_t ticket, const RunOutcome& outcome);
  // Cancel: every engine still running is cancelled now, so that a caller that finds the job
  // completed right after Cancel also finds no entry still running.
  void CancelRunning();
  // The entries as a JSON array, in the order the engines were started:
  // [{"EngineName":"…","Outcome":"timed-out","Status":0,"Detail":"…","Ms":2003,
  //   "Requests":[{"Method":"GET","Address":"…","Status":0,"Bytes":0,"Ms":2003}]}, …]
  // A running engine has "Outcome":"running".
  std::u16string Json() const;
  // The engine's entry alone, one JSON object; "{}" when it has none.
  std::u16string EntryJson(std::u16string_view engine) const;

 private:
  struct Entry {
    std::u16string engine;
    uint64_t ticket = 0;
    bool finished = false;
    RunOutcome outcome;
    std::chrono::steady_clock::time_point started;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace vostra
