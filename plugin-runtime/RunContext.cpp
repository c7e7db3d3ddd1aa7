/*
 * Holds the run's reported outcome and turns service text into a short detail. Report keeps the
 * last outcome, except that a not-configured report is never replaced. ConfiguredBase and HasKeys
 * report not configured when services.ini or keys.ini lack a value. Refused routes messages
 * through ServiceMessage, which masks the values of the names given to SetSecretNames.
 */
#include "plugin-runtime/RunContext.h"

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/ServiceKeys.h"
#include "web/ServiceConfig.h"

namespace vostra {
namespace {

constexpr size_t kMessageBytes = 200;

// The longest prefix of at most `limit` bytes that does not cut a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

void RunContext::Report(Outcome kind, std::string detail) {
  // "Not configured" is the reason that stays: nothing was asked.
  if (reported_ && reported_->kind == Outcome::NotConfigured) return;
  RunOutcome outcome;
  outcome.kind = kind;
  outcome.detail = std::move(detail);
  reported_ = std::move(outcome);
}

std::u16string RunContext::ConfiguredBase(std::u16string_view section) {
  std::u16string base = web::ServiceConfig::BaseUrl(section, engine_);
  if (base.empty()) Report(Outcome::NotConfigured, "no service address in services.ini");
  return base;
}

std::string RunContext::Key(std::u16string_view name) const {
  return ToUtf8(ServiceKeys::Get(engine_, name));
}

bool RunContext::HasKeys(const std::vector<std::u16string>& names) {
  for (const std::u16string& name : names) {
    if (Key(name).empty()) {
      Report(Outcome::NotConfigured, "no key in keys.ini");
      return false;
    }
  }
  return true;
}

std::string RunContext::ServiceMessage(std::string_view text) const {
  std::string message(text);
  for (const std::u16string& name : secretNames_) {
    const std::string secret = Key(name);
    if (secret.empty()) continue;
    // The search resumes just past the inserted ***, so it does not rescan the mask it has just
    // written.
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3))
      message.replace(at, secret.size(), "***");
  }
  for (char& c : message)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Trimming comes before the 200-byte cut, so surrounding blanks do not use up the limit.
  return std::string(Utf8Prefix(Trim(message), kMessageBytes));
}

std::nullopt_t RunContext::Refused(Outcome kind, std::string_view message) {
  Report(kind, ServiceMessage(message));
  return std::nullopt;
}

std::nullopt_t RunContext::Unreadable(std::string_view what) {
  Report(Outcome::Unreadable, std::string(what));
  return std::nullopt;
}

}  // namespace vostra
