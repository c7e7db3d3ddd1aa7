#include "engines/text/ProseApiBase.h"

#include <algorithm>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::text {

bool TProseApi::TargetIsAutoDetect() {
  if (TargetLang != kLangAutoDetect) return false;
  ReportOutcome(Outcome::DirectionUnsupported, "the target language cannot be detected");
  return true;
}

std::string TProseApi::FormBody(
    const std::vector<std::pair<std::string, std::u16string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name + "=" + QueryValue(value);
  }
  return body;
}

std::string TProseApi::QueryValue(std::u16string_view value) {
  return ToUtf8(EncodeUrlParam(value));
}

std::optional<nlohmann::json> TProseApi::ParseJson(const std::string& body) {
  nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false,
                                               /*ignore_comments=*/true);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool TProseApi::IsChallengePage(const web::HttpResponse& answer) {
  const std::string_view head(answer.body.data(), std::min<size_t>(answer.body.size(), 64 << 10));
  const std::string start = Trim(head.substr(0, 64));
  if (!start.starts_with("<")) return false;  // JSON answers are the service speaking
  for (const std::string_view marker : {"unusual traffic", "captcha", "/sorry/"})
    if (ContainsIgnoreAsciiCase(head, marker)) return true;
  return false;
}

}  // namespace vostra::text
