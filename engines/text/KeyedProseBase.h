// The base of the text engines that call a service with the user's own key (keys.ini) or a
// language model: no page loader; the engine sends its request and reads a JSON answer.
// An engine whose keys are missing sends nothing and reports the run not configured.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engines/text/ProseFetchBase.h"
#include "web/HttpClient.h"

namespace vostra::text {

class TKeyedProse : public TProseFetch {
 protected:
  // A run of these engines needs no page loader; the last translation is cleared.
  void BeforeExecute() override { ResultText.clear(); }
  void AfterExecute() override {}

  // The value of `name` in this engine's section of keys.ini (UTF-8, trimmed); empty when unset.
  std::string Key(std::u16string_view name) const;
  // True when every named key has a value; otherwise the run is reported not configured and
  // the engine must send nothing.
  bool HasKeys(std::initializer_list<std::u16string_view> names);

  // One request through the run's transfer control (logged, aborted by Cancel). Error statuses
  // are returned, not thrown.
  web::HttpResponse Send(const web::HttpRequest& request);
  // A JSON POST.
  web::HttpResponse PostJson(std::string url, std::string body,
                             std::vector<std::pair<std::string, std::string>> headers = {});

  // An application/x-www-form-urlencoded POST of name=value pairs (UTF-8, values percent-encoded)
  // in the given order.
  web::HttpResponse PostForm(std::string url,
                             const std::vector<std::pair<std::string, std::string>>& fields);
  static std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

  // A message of the service fit for the run's outcome: one line, at most 200 bytes, none of
  // this engine's secrets in it (SecretNames).
  std::string ServiceMessage(std::string_view text) const;
  // Reports the run as `kind` with the service's message; returns false for Execute.
  bool Refused(Outcome kind, std::string_view message);
  // The answer was not in the expected shape; returns false.
  bool Unreadable(std::string_view what);
  // Takes the translation (UTF-8); a blank one is no answer. Returns whether there is one.
  bool TakeTranslation(std::string_view translation);

  // The names in keys.ini whose values are secrets: kept out of every reported detail.
  std::vector<std::u16string> SecretNames;
};

// An answer as JSON; nothing when it is not one complete JSON value.
std::optional<nlohmann::json> ParseJson(std::string_view body);
// The member at a path of object keys and array indexes; null when any step is missing.
const nlohmann::json* JsonAt(const nlohmann::json& value,
                             std::initializer_list<std::variant<const char*, size_t>> path);
// A string or number member as text; empty for anything else.
std::string JsonText(const nlohmann::json* value);

// The host part of an address as an HTTP client sends it in Host: "host" or "host:port"
// (the scheme's default port left out); empty when the address has none.
std::string HostOfAddress(std::string_view address);
// The path of an address ("/" when it has none), without query or fragment.
std::string PathOfAddress(std::string_view address);

}  // namespace vostra::text
