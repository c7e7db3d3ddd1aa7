/*
 * Shared helpers for engines that call a service's JSON interface directly: a check that refuses a
 * detect target, form and query encoding, lenient JSON parsing, and challenge-page detection
 * passed on to the runtime.
 */
#include "engines/text/ProseApiBase.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "plugin-runtime/JsonCard.h"

namespace vostra::text {

bool TProseApi::TargetIsAutoDetect() {
  // Only the target is checked; auto-detect as the source passes through.
  if (TargetLang != kLangAutoDetect) return false;
  ReportOutcome(Outcome::DirectionUnsupported, "the target language cannot be detected");
  return true;
}

std::string TProseApi::FormBody(const std::vector<std::pair<std::string, std::u16string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // Values are encoded through QueryValue, while names are inserted raw; no fields give an empty
    // body.
    body += name + "=" + QueryValue(value);
  }
  return body;
}

std::string TProseApi::QueryValue(std::u16string_view value) {
  return ToUtf8(EncodeUrlParam(value));
}

std::optional<nlohmann::json> TProseApi::ParseJson(const std::string& body) {
  // Comments in the answer are tolerated; a bad or incomplete value gives nullopt instead of
  // throwing.
  nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false,
                                               /*ignore_comments=*/true);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool TProseApi::IsChallengePage(const web::HttpResponse& answer) {
  return vostra::IsChallengePage(answer);
}

}  // namespace vostra::text
