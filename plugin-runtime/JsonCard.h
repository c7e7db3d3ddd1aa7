// The card of an engine that asks its service once and reads a JSON answer: what it asks and how
// it reads the answer, nothing of any run. The runtime does the rest of every run once for all
// such engines: the keys and the address, the transfer, the error status, the challenge page,
// the JSON parsing.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plugin-runtime/RunContext.h"
#include "web/HttpClient.h"

namespace vostra {

class JsonCard {
 public:
  virtual ~JsonCard() = default;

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
  // The text read from an answer with a status below 400; nothing (the context was told why)
  // when it holds none.
  virtual std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const = 0;
  // An answer with an error status (`answer` null when it is not JSON): the service's message
  // for the outcome (the status decides it), empty when it has none.
  virtual std::string Refusal(RunContext& ctx, const nlohmann::json* answer, long status) const;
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

// One run of the card: nothing, with the outcome reported, when the service gave no text.
std::optional<std::string> RunJsonCard(const JsonCard& card, RunContext& ctx,
                                       std::u16string_view section);

}  // namespace vostra
