/*
 * Helpers for the engines that call a keyed service: they read this engine's keys, build and send
 * POST requests, parse and walk JSON answers, and record the run's outcome. An engine calls
 * HasKeys before sending anything. It then sends through PostJson or PostForm, both of which go
 * through Send. It ends with TakeTranslation on success, or with Refused or Unreadable, which
 * report the outcome and return false. Every message passed to Refused goes through
 * ServiceMessage, so secrets are masked before anything is reported.
 */
#include "engines/text/KeyedProseBase.h"

#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/ServiceKeys.h"

namespace vostra::text {
namespace {

// Cap on the bytes of a reported service message, applied by ServiceMessage after trimming.
constexpr size_t kMessageBytes = 200;

// The longest prefix of at most `limit` bytes that does not cut a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // Backs up over UTF-8 continuation bytes (10xxxxxx) from the cut point. Example: with limit 200
  // and a 3-byte character starting at byte 199, byte 200 is a continuation, so end becomes 199
  // and the whole character is left out.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string TKeyedProse::Key(std::u16string_view name) const {
  // The value is looked up in the section named by EngineName and converted to UTF-8.
  return ToUtf8(ServiceKeys::Get(EngineName, name));
}

bool TKeyedProse::HasKeys(std::initializer_list<std::u16string_view> names) {
  // Stops at the first empty key and reports only once; an empty list of names passes.
  for (const std::u16string_view name : names) {
    if (Key(name).empty()) {
      ReportOutcome(Outcome::NotConfigured, "no key in keys.ini");
      return false;
    }
  }
  return true;
}

web::HttpResponse TKeyedProse::Send(const web::HttpRequest& request) {
  // Each request gets its own session built from the run's transfer control.
  web::HttpSession session(Control());
  return session.Perform(request);
}

web::HttpResponse TKeyedProse::PostJson(std::string url, std::string body,
                                        std::vector<std::pair<std::string, std::string>> headers) {
  web::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers = std::move(headers);
  // Content-Type is appended after the caller's headers.
  request.headers.emplace_back("Content-Type", "application/json");
  return Send(request);
}

web::HttpResponse TKeyedProse::PostForm(
    std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  web::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = FormBody(fields);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  return Send(request);
}

std::string TKeyedProse::FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // Names go in as given; only values are percent-encoded, through a UTF-16 round trip. No
    // fields give an empty body.
    body += name + "=" + ToUtf8(EncodeUrlParam(FromUtf8(value)));
  }
  return body;
}

std::optional<nlohmann::json> ParseJson(std::string_view body) {
  // Parsing never throws: an empty body, trailing text or malformed JSON all end up discarded,
  // giving nullopt. Unlike TProseApi::ParseJson, comments are not accepted.
  nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

const nlohmann::json* JsonAt(const nlohmann::json& value,
                             std::initializer_list<std::variant<const char*, size_t>> path) {
  const nlohmann::json* at = &value;
  for (const auto& step : path) {
    // A key step needs an object and an index step needs an array with the index in range; any
    // other step ends the walk with null.
    if (const auto* name = std::get_if<const char*>(&step)) {
      if (!at->is_object()) return nullptr;
      const auto found = at->find(*name);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else {
      const size_t index = std::get<size_t>(step);
      if (!at->is_array() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    }
  }
  return at;
}

std::string JsonText(const nlohmann::json* value) {
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  // Numbers come out through dump, so a code of 401000 becomes "401000". Booleans, null, objects
  // and arrays give an empty string.
  if (value->is_number()) return value->dump();
  return {};
}

std::string TKeyedProse::ServiceMessage(std::string_view text) const {
  std::string message(text);
  for (const std::u16string& name : SecretNames) {
    const std::string secret = Key(name);
    if (secret.empty()) continue;
    // Secrets are masked before whitespace is replaced and the message cut, so the cut can never
    // leave part of a secret unmatched. The search resumes after the inserted "***".
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3))
      message.replace(at, secret.size(), "***");
  }
  for (char& c : message)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return std::string(Utf8Prefix(Trim(message), kMessageBytes));
}

bool TKeyedProse::Refused(Outcome kind, std::string_view message) {
  ReportOutcome(kind, ServiceMessage(message));
  return false;
}

bool TKeyedProse::Unreadable(std::string_view what) {
  ReportOutcome(Outcome::Unreadable, std::string(what));
  return false;
}

bool TKeyedProse::TakeTranslation(std::string_view translation) {
  ResultText = FromUtf8(translation);
  // A translation of only whitespace counts as blank; it is cleared so no stale text is returned.
  if (!Trim(ResultText).empty()) return true;
  ResultText.clear();
  ReportOutcome(Outcome::NotFound, "blank translation");
  return false;
}

std::string HostOfAddress(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::string_view name = address.substr(0, scheme);
  std::string_view authority = address.substr(scheme + 3);
  // The authority ends at the first '/', '?' or '#'; any user part before the last '@' is dropped.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  // The scheme is compared case-insensitively. Only ":443" after HTTPS and ":80" after HTTP are
  // removed; any other port stays in the host.
  std::string host = ToUpperAscii(name) == "HTTPS" && authority.ends_with(":443")
                         ? std::string(authority.substr(0, authority.size() - 4))
                     : ToUpperAscii(name) == "HTTP" && authority.ends_with(":80")
                         ? std::string(authority.substr(0, authority.size() - 3))
                         : std::string(authority);
  return host;
}

std::string PathOfAddress(std::string_view address) {
  const size_t scheme = address.find("://");
  // Without "://" the whole address is taken as host plus path.
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  const size_t slash = rest.find_first_of("/?#");
  // When the first delimiter is '?' or '#', or there is none, the address has no path, so "/" is
  // returned.
  if (slash == std::string_view::npos || rest[slash] != '/') return "/";
  rest = rest.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace vostra::text
