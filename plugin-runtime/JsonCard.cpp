#include "plugin-runtime/JsonCard.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra {

std::u16string JsonCard::Base(RunContext& ctx, std::u16string_view section) const {
  return ctx.ConfiguredBase(section);
}

std::string JsonCard::Refusal(RunContext&, const nlohmann::json*, long) const { return {}; }

web::HttpRequest JsonPost(std::string url, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers) {
  web::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers = std::move(headers);
  request.headers.emplace_back("Content-Type", "application/json");
  return request;
}

web::HttpRequest FormPost(std::string url,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
  web::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  for (const auto& [name, value] : fields) {
    if (!request.body.empty()) request.body += '&';
    request.body += name + "=" + ToUtf8(EncodeUrlParam(FromUtf8(value)));
  }
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  return request;
}

bool IsChallengePage(const web::HttpResponse& answer) {
  const std::string_view head(answer.body.data(), std::min<size_t>(answer.body.size(), 64 << 10));
  const std::string start = Trim(head.substr(0, 64));
  if (!start.starts_with("<")) return false;  // JSON answers are the service speaking
  for (const std::string_view marker : {"unusual traffic", "captcha", "/sorry/"})
    if (ContainsIgnoreAsciiCase(head, marker)) return true;
  return false;
}

std::optional<std::string> RunJsonCard(const JsonCard& card, RunContext& ctx,
                                       std::u16string_view section) {
  ctx.SetSecretNames(card.SecretNames());
  if (!card.Accepts(ctx)) return std::nullopt;
  if (!ctx.HasKeys(card.RequiredKeys())) return std::nullopt;
  const std::u16string base = card.Base(ctx, section);
  if (base.empty()) return std::nullopt;
  const std::optional<web::HttpRequest> request = card.Request(ctx, ToUtf8(base));
  if (!request) return std::nullopt;

  web::HttpSession session(&ctx.Control());
  const web::HttpResponse answer = session.Perform(*request);
  const nlohmann::json json =
      nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  if (answer.status >= 400) {
    // The status decides the outcome; the service's own message, when it has one, says why.
    const std::string message =
        card.Refusal(ctx, json.is_discarded() ? nullptr : &json, answer.status);
    if (!message.empty()) ctx.Refused(Outcome::HttpStatus, message);
    return std::nullopt;
  }
  if (json.is_discarded()) {
    if (IsChallengePage(answer))
      return ctx.Refused(Outcome::TooManyRequests, "captcha instead of an answer");
    return ctx.Unreadable("the answer is not JSON");
  }
  return card.Read(ctx, json);
}

}  // namespace vostra
