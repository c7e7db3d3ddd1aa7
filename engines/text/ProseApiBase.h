// The base of the text engines that call a translation service's own interface (JSON over HTTP)
// instead of loading a page: no page loader, requests made by the engine itself.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engines/text/ProseFetchBase.h"
#include "web/HttpClient.h"

namespace vostra::text {

// The language id a caller passes for "recognise the source language". Locale id 0 is the
// language-neutral id, never a language of its own; engines whose service detects the source
// list it in their tables with the service's code for detection, and only as a source.
inline constexpr int32_t kLangAutoDetect = 0;

class TProseApi : public TProseFetch {
 protected:
  // A run of these engines needs no page loader; the last translation is cleared.
  void BeforeExecute() override { ResultText.clear(); }
  void AfterExecute() override {}

  // True, with the run reported as a refused direction, when the target is "detect": a
  // translation needs a language to go to.
  bool TargetIsAutoDetect();

  // name=value pairs as an application/x-www-form-urlencoded body, values percent-encoded as
  // UTF-8 in the given order.
  static std::string FormBody(const std::vector<std::pair<std::string, std::u16string>>& fields);
  // A value as it goes into a query: UTF-8, percent-encoded.
  static std::string QueryValue(std::u16string_view value);
  // The answer as JSON; nothing when it is not one complete JSON value.
  static std::optional<nlohmann::json> ParseJson(const std::string& body);
  // An HTML page where a JSON answer was expected that says the client was taken for a robot
  // ("unusual traffic", a captcha); services send some of these with status 200.
  static bool IsChallengePage(const web::HttpResponse& answer);
};

}  // namespace vostra::text
