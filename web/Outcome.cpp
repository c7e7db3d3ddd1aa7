/*
 * Maps outcomes to the codes used in reports, works out a failed run's outcome from its transfers,
 * and strips credentials from addresses. It also implements OutcomeBoard, a list of per-engine
 * entries guarded by one mutex. Clear starts a query, Started adds an entry for each engine run,
 * and Finished or CancelRunning settles it. Json and EntryJson take a snapshot under the lock and
 * serialize it with nlohmann/json.
 */
#include "web/Outcome.h"

#include "common/StrUtil.h"

#include <array>
#include <utility>

namespace vostra {
namespace {

// Both lookups below scan this table, which lists all twelve enumerators. "running" is not in it,
// so OutcomeFromCode("running") gives nothing.
constexpr std::array<std::pair<Outcome, std::string_view>, 12> kCodes = {{
    {Outcome::Answered, "answered"},
    {Outcome::NotFound, "not-found"},
    {Outcome::DirectionUnsupported, "direction-unsupported"},
    {Outcome::NotConfigured, "not-configured"},
    {Outcome::CannotConnect, "cannot-connect"},
    {Outcome::TimedOut, "timed-out"},
    {Outcome::HttpStatus, "http-status"},
    {Outcome::TooManyRequests, "too-many-requests"},
    {Outcome::Unreadable, "unreadable"},
    {Outcome::Cancelled, "cancelled"},
    {Outcome::Internal, "internal"},
    {Outcome::Suspended, "suspended"},
}};

// Query parameters whose values are credentials or signatures, compared without case.
constexpr std::string_view kSecretParams[] = {
    "key",           "appkey",
    "apikey",        "api_key",
    "appid",         "app_id",
    "secret",        "secretkey",
    "token",         "sign",
    "signature",     "salt",
    "password",      "pwd",
    "pass",          "user_pw",
    "auth",          "access_token",
    "client_secret", "ucid",
    "accesskeyid",   "x-amz-signature",
};

// Matches the whole name without regard to ASCII case, so "API_KEY" matches but "my_key" does not.
bool IsSecretParam(std::string_view name) {
  for (const auto secret : kSecretParams)
    if (EqualsIgnoreAsciiCase(name, secret)) return true;
  return false;
}

}  // namespace

// A value outside the table reports as "internal".
std::string_view OutcomeCode(Outcome outcome) {
  for (const auto& [kind, code] : kCodes)
    if (kind == outcome) return code;
  return "internal";
}

std::optional<Outcome> OutcomeFromCode(std::string_view code) {
  for (const auto& [kind, known] : kCodes)
    if (known == code) return kind;
  return std::nullopt;
}

bool ServiceResponded(Outcome outcome) {
  switch (outcome) {
    case Outcome::Answered:
    case Outcome::NotFound:
    case Outcome::HttpStatus:
    case Outcome::TooManyRequests:
    case Outcome::Unreadable: return true;
    default: return false;
  }
}

// Walks the transfers newest first, and the first one that shows a problem decides. A problem is a
// challenge or 429, a transport failure, or a status of 400 or more. For transfers [503, 200], the
// 200 is passed over and the 503 gives HttpStatus "HTTP 503". An empty list gives nothing.
std::optional<RunOutcome> OutcomeOfTransfers(const std::vector<TransferRecord>& transfers) {
  for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
    const TransferRecord& t = *it;
    RunOutcome outcome;
    outcome.httpStatus = t.status;
    outcome.detail = t.detail;
    // Checked before the failure switch, so a 429 transfer that also failed still reports
    // TooManyRequests.
    if (t.challenge || t.status == 429) {
      outcome.kind = Outcome::TooManyRequests;
      if (outcome.detail.empty())
        outcome.detail = t.status == 429 ? "HTTP 429" : "captcha or challenge page";
      return outcome;
    }
    switch (t.failure) {
      case TransferFailure::CannotConnect: outcome.kind = Outcome::CannotConnect; return outcome;
      case TransferFailure::TimedOut: outcome.kind = Outcome::TimedOut; return outcome;
      case TransferFailure::TooLarge: outcome.kind = Outcome::Unreadable; return outcome;
      case TransferFailure::Aborted: outcome.kind = Outcome::Cancelled; return outcome;
      case TransferFailure::Other: outcome.kind = Outcome::Internal; return outcome;
      case TransferFailure::None: break;
    }
    if (t.status >= 400) {
      outcome.kind = Outcome::HttpStatus;
      // Replaces the transfer's own detail, while the other branches keep it.
      outcome.detail = "HTTP " + std::to_string(t.status);
      return outcome;
    }
  }
  return std::nullopt;
}

std::string RedactAddress(std::string_view url) {
  std::string out(url);
  // user:password@ in the authority.
  const size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const size_t authority = scheme + 3;
    const size_t end = out.find_first_of("/?#", authority);
    // Searches back from the end of the authority, so an '@' in the path or query is never taken
    // as the end of user:password. The guard rejects an '@' found before the authority.
    const size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at != std::string::npos && at >= authority) out.erase(authority, at + 1 - authority);
  }
  const size_t query = out.find('?');
  if (query == std::string::npos) return out;
  const size_t fragment = out.find('#', query);
  const size_t queryEnd = fragment == std::string::npos ? out.size() : fragment;
  std::string rebuilt = out.substr(0, query + 1);
  size_t pos = query + 1;
  // Uses "<=" so an empty last pair, as in "?a=1&", is still visited and the trailing '&'
  // survives. A pair without '=' is copied unchanged.
  while (pos <= queryEnd) {
    size_t amp = out.find('&', pos);
    if (amp == std::string::npos || amp > queryEnd) amp = queryEnd;
    const std::string_view pair(out.data() + pos, amp - pos);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretParam(pair.substr(0, eq)))
      rebuilt.append(pair.substr(0, eq + 1)).append("***");
    else
      rebuilt.append(pair);
    if (amp < queryEnd) rebuilt += '&';
    pos = amp + 1;
  }
  rebuilt += out.substr(queryEnd);
  return rebuilt;
}

}  // namespace vostra

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra {

void OutcomeBoard::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void OutcomeBoard::Started(std::u16string_view engine, uint64_t ticket) {
  std::lock_guard lock(mutex_);
  // Keeps at most one entry per engine and moves a restarted engine to the end. Finished calls
  // that carry the old ticket then match nothing.
  std::erase_if(entries_, [&](const Entry& e) { return e.engine == engine; });
  entries_.push_back({std::u16string(engine), ticket, false, {}, std::chrono::steady_clock::now()});
}

void OutcomeBoard::CancelRunning() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Settled entries are left alone. Each cancelled entry gets its elapsed time and no transfers,
  // and because finished is now set, a late Finished for it is ignored.
  for (auto& e : entries_) {
    if (e.finished) continue;
    e.finished = true;
    e.outcome = RunOutcome{};
    e.outcome.kind = Outcome::Cancelled;
    e.outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - e.started).count();
  }
}

void OutcomeBoard::Finished(std::u16string_view engine, uint64_t ticket,
                            const RunOutcome& outcome) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    // Needs the same engine and ticket and an unsettled entry. The run's ms is taken from the
    // outcome as given.
    if (e.engine == engine && e.ticket == ticket && !e.finished) {
      e.finished = true;
      e.outcome = outcome;
    }
  }
}

namespace {

nlohmann::json EntryObject(std::u16string_view engine, bool finished, const RunOutcome& outcome) {
  nlohmann::json requests = nlohmann::json::array();
  for (const auto& t : outcome.transfers)
    requests.push_back({{"Method", t.method},
                        {"Address", t.address},
                        {"Status", t.status},
                        {"Bytes", t.bytes},
                        {"Ms", t.ms}});
  return {{"EngineName", ToUtf8(engine)},
          {"Outcome", finished ? std::string(OutcomeCode(outcome.kind)) : "running"},
          {"Status", outcome.httpStatus},
          {"Detail", outcome.detail},
          {"Ms", outcome.ms},
          {"Requests", std::move(requests)}};
}

// Details come from services and libraries: invalid UTF-8 is replaced, never thrown on.
std::u16string Text(const nlohmann::json& json) {
  // -1 gives compact output. The replace handler substitutes U+FFFD for invalid UTF-8 instead of
  // throwing.
  return FromUtf8(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::u16string OutcomeBoard::Json() const {
  nlohmann::json list = nlohmann::json::array();
  {
    std::lock_guard lock(mutex_);
    // Only building the JSON happens under the lock; dumping it happens after the lock is
    // released.
    for (const auto& e : entries_) list.push_back(EntryObject(e.engine, e.finished, e.outcome));
  }
  return Text(list);
}

std::u16string OutcomeBoard::EntryJson(std::u16string_view engine) const {
  nlohmann::json entry = nlohmann::json::object();
  {
    std::lock_guard lock(mutex_);
    // Started keeps one entry per engine, so at most one entry matches. With none, the empty
    // object dumps as "{}".
    for (const auto& e : entries_)
      if (e.engine == engine) entry = EntryObject(e.engine, e.finished, e.outcome);
  }
  return Text(entry);
}

}  // namespace vostra
