// The card of an engine that asks its service once and reads a JSON answer: what it asks and how
// it reads the answer, nothing of any run. The runtime does the rest of every run once for all
// such engines: the keys and the address, the transfer, the error status, the challenge page,
// the JSON parsing. The card shapes of the kinds (text, dictionary, examples) differ only in
// what the reading gives: a translation, entries or sentence pairs.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin-runtime/RunContext.h"
#include "web/HttpClient.h"

namespace vostra {

// What every one-request card says before an answer exists: its rules, keys, address, request.
class CardRequest {
 public:
  virtual ~CardRequest() = default;

  // The engine's own rules for the run beyond its language table (checked first); false, with
  // the context told why, when it cannot serve the run.
  virtual bool Accepts(RunContext&) const { return true; }
  // The keys (keys.ini) without which the engine sends nothing; the run is then not configured.
  virtual std::vector<std::u16string> RequiredKeys() const { return {}; }
  // The keys whose values are secrets, kept out of every reported detail.
  virtual std::vector<std::u16string> SecretNames() const { return {}; }
  // The address the request goes to; empty, the run reported not configured, when there is
  // none. Default: the engine's base address in `section` of services.ini.
  virtual std::u16string Base(RunContext& ctx, std::u16string_view section) const;
  // The request of the run; nothing when none can be made (the context was told why).
  virtual std::optional<web::HttpRequest> Request(RunContext& ctx,
                                                  const std::string& base) const = 0;
  // Where the JSON of an answer is: its body (the default), or, for a page that carries its data
  // in a script element, that element's text; empty when the answer holds none.
  virtual std::string JsonOf(const web::HttpResponse& answer) const { return answer.body; }
};

// A card whose reading of the answer gives a `Result`. `Json` is the value type the answer is
// parsed into: nlohmann::ordered_json where the order of an object's members matters.
template <class Result, class Json = nlohmann::json>
class JsonCard : public CardRequest {
 public:
  using Answer = Json;

  // The result read from an answer with a status below 400; nothing (the context was told why)
  // when it holds none.
  virtual std::optional<Result> Read(RunContext& ctx, const Json& answer) const = 0;
  // An answer with an error status (`answer` null when it is not JSON): the service's message
  // for the outcome (the status decides it), empty when it has none.
  virtual std::string Refusal(RunContext&, const Json* /*answer*/, long /*status*/) const {
    return {};
  }
};

// A JSON POST of `body` to `url`.
web::HttpRequest JsonPost(std::string url, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers = {});
// An application/x-www-form-urlencoded POST of name=value pairs (values percent-encoded as
// UTF-8) in the given order.
web::HttpRequest FormPost(std::string url,
                          const std::vector<std::pair<std::string, std::string>>& fields);

// An HTML page where an answer was expected that says the client was taken for a robot
// ("unusual traffic", a captcha); services send some of these with status 200.
bool IsChallengePage(const web::HttpResponse& answer);

// The card's request sent, once the run passes the card's rules, keys and address; nothing (the
// context was told why) when it does not.
std::optional<web::HttpResponse> SendCardRequest(const CardRequest& card, RunContext& ctx,
                                                 std::u16string_view section);
// An answer without JSON: a challenge page means too many requests, anything else is unreadable.
std::nullopt_t NoJsonIn(RunContext& ctx, const web::HttpResponse& answer);

// One run of the card: nothing, with the outcome reported, when the service gave no result.
template <class Result, class Json>
std::optional<Result> RunJsonCard(const JsonCard<Result, Json>& card, RunContext& ctx,
                                  std::u16string_view section) {
  const std::optional<web::HttpResponse> answer = SendCardRequest(card, ctx, section);
  if (!answer) return std::nullopt;
  const Json json = Json::parse(card.JsonOf(*answer), nullptr, /*allow_exceptions=*/false);
  if (answer->status >= 400) {
    // The status decides the outcome; the service's own message, when it has one, says why.
    const std::string message =
        card.Refusal(ctx, json.is_discarded() ? nullptr : &json, answer->status);
    if (!message.empty()) ctx.Refused(Outcome::HttpStatus, message);
    return std::nullopt;
  }
  if (json.is_discarded()) return NoJsonIn(ctx, *answer);
  return card.Read(ctx, json);
}

}  // namespace vostra
