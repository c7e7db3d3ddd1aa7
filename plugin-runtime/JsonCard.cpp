/*
 * Sends a card's single request and provides the request and answer helpers that cards share.
 * SendCardRequest checks the card's rules, then its keys, then its address, builds the request
 * against that base and performs it in a session tied to the run's control. Each step that fails
 * returns nothing, and the reason is already reported on the context.
 */
#include "plugin-runtime/JsonCard.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra {

// The default takes the configured base, which also reports the run not configured when
// services.ini has none.
std::u16string CardRequest::Base(RunContext& ctx, std::u16string_view section) const {
  return ctx.ConfiguredBase(section);
}

web::HttpRequest JsonPost(std::string url, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers) {
  web::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers = std::move(headers);
  // This is appended after the caller's headers, so every request carries the JSON content type
  // whatever headers were passed.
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
    // Pairs are joined by '&' in the given order. Only values are percent-encoded; names go in as
    // given.
    request.body += name + "=" + ToUtf8(EncodeUrlParam(FromUtf8(value)));
  }
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  return request;
}

bool IsChallengePage(const web::HttpResponse& answer) {
  // Only the first 64 KiB are searched for markers. Only the first 64 bytes, trimmed, decide
  // whether the answer is HTML at all.
  const std::string_view head(answer.body.data(), std::min<size_t>(answer.body.size(), 64 << 10));
  const std::string start = Trim(head.substr(0, 64));
  if (!start.starts_with("<")) return false;  // JSON answers are the service speaking
  for (const std::string_view marker : {"unusual traffic", "captcha", "/sorry/"})
    if (ContainsIgnoreAsciiCase(head, marker)) return true;
  return false;
}

std::optional<web::HttpResponse> SendCardRequest(const CardRequest& card, RunContext& ctx,
                                                 std::u16string_view section) {
  // The secret names are set before any check, so refusals reported by the card's checks or
  // request building already have their secrets masked.
  ctx.SetSecretNames(card.SecretNames());
  if (!card.Accepts(ctx)) return std::nullopt;
  if (!ctx.HasKeys(card.RequiredKeys())) return std::nullopt;
  const std::u16string base = card.Base(ctx, section);
  if (base.empty()) return std::nullopt;
  const std::optional<web::HttpRequest> request = card.Request(ctx, ToUtf8(base));
  if (!request) return std::nullopt;
  web::HttpSession session(&ctx.Control());
  return session.Perform(*request);
}

std::nullopt_t NoJsonIn(RunContext& ctx, const web::HttpResponse& answer) {
  if (IsChallengePage(answer))
    return ctx.Refused(Outcome::TooManyRequests, "captcha instead of an answer");
  return ctx.Unreadable("the answer holds no JSON");
}

}  // namespace vostra
