// Translation services that want the user's own key, a language model behind the OpenAI chat
// interface, and a self-hosted LibreTranslate. Each checks the key or the signature the way the
// real service does and answers in the real service's shapes, its refusals included; the demo
// keys (keys.ini of the demo) are the keys they accept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/simulator/Markup.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {
namespace {

using httplib::Request;
using httplib::Response;
using Json = nlohmann::json;

// How far a signed request's time may be from the service's clock, in seconds.
constexpr long kTencentClockSkew = 300;
// Volcengine requests may be up to 900 seconds off. The 300-second bound above is applied to
// Tencent timestamps and also to Youdao's curtime.
constexpr long kVolcengineClockSkew = 900;

// keys.ini of the demo: the keys that these services accept. Written by scripts/demo as well.
const std::vector<DemoKey> kDemoKeys = {
    {"DeepL", "key", "d3m0a1b2-c3d4-4e5f-8a9b-0c1d2e3f4a5b:fx"},
    {"微软翻译", "key", "0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c"},
    {"微软翻译", "region", "eastasia"},
    {"谷歌云翻译", "key", "AIzaDemoVostraKey-0123456789abcdefghij"},
    {"百度翻译", "appid", "20240101000042424"},
    {"百度翻译", "key", "DemoBaiduKey42xyz"},
    {"有道智云", "appKey", "4f038db920647f9a"},
    {"有道智云", "secret", "DemoYoudaoSecret7Lq9wZ"},
    {"腾讯翻译君", "SecretId", "AKIDDemoVostraSecretId00000000000042"},
    {"腾讯翻译君", "SecretKey", "DemoVostraSecretKey0000000000042"},
    {"腾讯翻译君", "Region", "ap-beijing"},
    {"彩云小译", "token", "demo4caiyun4token42"},
    {"火山翻译", "AccessKeyId", "AKLTDemoVostraAccessKeyId42"},
    {"火山翻译", "SecretAccessKey", "DemoVostraSecretAccessKey42=="},
    {"火山翻译", "Region", "cn-north-1"},
    {"AI翻译", "model", "qwen2.5:7b"},
    {"AI翻译", "key", "sk-demo-vostra-model-key-42"},
    {"LibreTranslate", "key", "demo-libretranslate-key-42"},
};

// Linear search over the key table; the first engine/name match wins, and an unknown pair yields
// an empty string.
std::string DemoValue(std::string_view engine, std::string_view name) {
  for (const DemoKey& key : kDemoKeys)
    if (engine == key.engine && name == key.name) return key.value;
  return {};
}

// --- digests ---

std::string Hex(const unsigned char* bytes, size_t size) {
  // Lower-case hex, two characters per byte, high nibble first: byte 0x3A becomes "3a".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

// Works for any EVP digest; the length comes from the digest, so MD5 gives 32 hex characters and
// SHA-256 gives 64.
std::string DigestHex(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
  return Hex(out, length);
}

// Returns the raw HMAC-SHA256 bytes (32 of them) rather than hex, so the result can serve directly
// as the key of the next HMAC in the chained key derivations below.
std::string Hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

// Hex form of the HMAC, used for the final signature that clients send.
std::string HmacHex(std::string_view key, std::string_view data) {
  const std::string mac = Hmac(key, data);
  return Hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

// ASCII lower-casing; the unsigned char cast keeps UTF-8 bytes above 0x7F from reaching tolower as
// negative values.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces, tabs, CR and LF at both ends; text made only of these becomes empty.
std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The generator is thread_local, so concurrent handlers never share one. The 32 hex digits are
// grouped 8-4-4-4-12 like a UUID.
std::string RandomId() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kDigits[random() % 16];
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
         "-" + id.substr(20);
}

// "Credential=a/b, SignedHeaders=c;d, Signature=e" after the algorithm's name.
std::map<std::string, std::string> AuthorizationFields(std::string_view value,
                                                       std::string_view algorithm) {
  // Returns an empty map unless the value starts with the algorithm name followed by a space. This
  // also tells "TC3-HMAC-SHA256" apart from "HMAC-SHA256". Example: "TC3-HMAC-SHA256
  // Credential=a/b, SignedHeaders=c;d, Signature=e" gives Credential "a/b", SignedHeaders "c;d",
  // Signature "e".
  std::map<std::string, std::string> fields;
  if (!value.starts_with(algorithm) || value.size() <= algorithm.size() ||
      value[algorithm.size()] != ' ')
    return fields;
  std::string_view rest = value.substr(algorithm.size() + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string part = TrimBlanks(rest.substr(0, comma));
    const size_t eq = part.find('=');
    // The split is at the first '=' only, so values may contain '=' themselves. Parts without '='
    // are dropped, and a repeated name keeps its last value.
    if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return fields;
}

// Percent-encoding of everything outside RFC 3986's unreserved characters.
std::string UriEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    // Letters, digits and "-._~" pass through; every other byte becomes %XX with upper-case hex. A
    // space becomes %20, and each of the three UTF-8 bytes of a CJK character is encoded
    // separately.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

// Empty parts are kept: "a;;b" gives ["a", "", "b"] and "" gives [""]. So a missing Credential
// splits into one element and fails the callers' part-count checks.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    // When no separator remains, substr with npos takes the rest of the text.
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// "name:value\n" per signed header of the request (names lower case, in the listed order),
// with the values in lower case where the interface wants them so.
std::string CanonicalHeaders(const Request& req, const std::vector<std::string>& names,
                             bool lowerValues) {
  // Headers come in the order the client listed them, not sorted. A missing header still
  // contributes "name:\n" with an empty value, so the signature then fails rather than the request
  // being rejected earlier.
  std::string out;
  for (const std::string& name : names) {
    const std::string value = TrimBlanks(req.get_header_value(name));
    out += name + ":" + (lowerValues ? Lower(value) : value) + "\n";
  }
  return out;
}

// --- languages ---

// A service's code onto the vocabulary's language; nothing when the service does not know the
// code, "" for a language it serves that the vocabulary has no texts in.
std::optional<std::string> ServedLanguage(
    std::string_view code, const std::vector<std::pair<const char*, const char*>>& table) {
  // Codes are compared exactly and case-sensitively; for example DeepL's table knows "ZH" but not
  // "zh", which then yields nullopt.
  for (const auto& [known, language] : table)
    if (code == known) return std::string(language);
  return std::nullopt;
}

// The text comes back unchanged when either language is empty, when both are the same, or when the
// vocabulary has no translation. The lookup uses the trimmed text, but the echo returns the
// untrimmed original.
std::string TranslateOrEcho(const ServiceContext& context, const std::string& text,
                            const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return text;
  return context.vocabulary->Translate(TrimBlanks(text), from, to).value_or(text);
}

// Every line translated on its own; services keep the lines of a text.
std::vector<std::string> TranslateLines(const ServiceContext& context, const std::string& text,
                                        const std::string& from, const std::string& to) {
  // One output per input line, so the result always has as many elements as Split(text, '\n').
  // Text "a\nb" gives two entries, and the Baidu handler pairs them index by index.
  std::vector<std::string> lines;
  for (const std::string& line : Split(text, '\n'))
    lines.push_back(TranslateOrEcho(context, line, from, to));
  return lines;
}

// The inverse of the split above: ["x", "y"] becomes "x\ny" and a single line comes back as it
// was.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

// Falls back to "en" when the script gives no language, for example for digits only.
std::string Detected(std::string_view text) {
  const std::string script = ScriptLanguage(text);
  return script.empty() ? "en" : script;
}

// Parsing without exceptions: a malformed body yields a discarded value, which the handlers'
// is_object or is_array checks reject.
Json ParseBody(const Request& req) { return Json::parse(req.body, nullptr, false); }

// Empty when the JSON is not an object, lacks the member, or holds a non-string there; so the
// handlers treat a missing field and an empty field alike.
std::string StringMember(const Json& json, const char* name) {
  if (!json.is_object()) return {};
  const auto it = json.find(name);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void SendJson(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), kJson);
}

}  // namespace

// Exposes the same table that the services check against and that DemoKeysIni writes.
const std::vector<DemoKey>& DemoKeys() { return kDemoKeys; }

// A section header is written each time the engine changes, so the table keeps each engine's
// entries next to each other. The first entry produces "[DeepL]" followed by "key=…".
std::string DemoKeysIni() {
  std::string ini = "; Demo keys that vostra-simulator's services accept.\n";
  std::string section;
  for (const DemoKey& key : kDemoKeys) {
    if (section != key.engine) ini += "[" + (section = key.engine) + "]\n";
    ini += std::string(key.name) + "=" + key.value + "\n";
  }
  return ini;
}

// Mode 0600 at open applies only when the file is created, so fchmod also narrows an existing
// file. The file is truncated, written in a single call, and a short write counts as failure.
void WriteDemoKeys(const std::filesystem::path& path) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  ::fchmod(fd, 0600);
  const std::string ini = DemoKeysIni();
  const bool written = ::write(fd, ini.data(), ini.size()) == static_cast<ssize_t>(ini.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path.string());
}

// POST /v2/translate, Authorization: DeepL-Auth-Key KEY, JSON {"text":[…],"target_lang",…}
void AddDeepLApi(httplib::Server& server, const std::string& prefix,
                 const ServiceContext& context) {
  // Codes mapped to "" are accepted but yield the text unchanged, since TranslateOrEcho echoes
  // when a language is empty.
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"ZH", "zh"}, {"ZH-HANS", "zh"}, {"EN", "en"}, {"EN-US", "en"}, {"EN-GB", "en"},
      {"JA", "ja"}, {"KO", "ko"},      {"FR", "fr"}, {"DE", "de"},    {"RU", "ru"},
      {"IT", "it"}, {"ES", "es"},      {"PT", "pt"}, {"PT-PT", "pt"}, {"PT-BR", "pt"},
      {"NL", ""},   {"PL", ""},        {"SV", ""},   {"TR", ""},      {"UK", ""}};
  server.Post(prefix + "/v2/translate", [&context](const Request& req, Response& res) {
    // The key goes in the header only; the old auth_key parameter is refused.
    const std::string authorization = req.get_header_value("Authorization");
    // The whole header must match exactly; the key is never read from the body.
    if (authorization != "DeepL-Auth-Key " + DemoValue("DeepL", "key")) {
      SendJson(res, 403,
               {{"message", "Authorization failed. Please supply a valid auth_key parameter."}});
      return;
    }
    const Json body = ParseBody(req);
    const std::string targetCode = StringMember(body, "target_lang");
    const auto target = ServedLanguage(targetCode, languages);
    const std::string sourceCode = StringMember(body, "source_lang");
    // An absent source_lang becomes an engaged empty string, which means "detect", unlike an
    // unknown code, which gives nullopt.
    const auto source =
        sourceCode.empty() ? std::optional<std::string>("") : ServedLanguage(sourceCode, languages);
    // A missing or non-array "text" is reported before any language error.
    if (!body.is_object() || !body.contains("text") || !body["text"].is_array()) {
      SendJson(res, 400, {{"message", "Parameter 'text' not specified."}});
      return;
    }
    // The message names target_lang when the target is unknown, and source_lang only when the
    // target was fine. A target of "XX" reports target_lang even if the source is also bad.
    if (!target || !source) {
      SendJson(res, 400,
               {{"message", "Value for '" + std::string(target ? "source_lang" : "target_lang") +
                                "' not supported."}});
      return;
    }
    Json translations = Json::array();
    for (const Json& text : body["text"]) {
      // A non-string entry in "text" is translated as the empty string, so the reply keeps one
      // translation per input.
      const std::string original = text.is_string() ? text.get<std::string>() : "";
      // Detection runs per text, so a single request may mix source languages.
      const std::string from = sourceCode.empty() ? Detected(original) : *source;
      // The reported language is the caller's source_lang as given, or "EN" when none was given.
      translations.push_back({{"detected_source_language", sourceCode.empty() ? "EN" : sourceCode},
                              {"text", Joined(TranslateLines(context, original, from, *target))}});
    }
    SendJson(res, 200, {{"translations", translations}});
  });
}

// POST /translate?api-version=3.0&from=&to=, Ocp-Apim-Subscription-Key (+ Region), [{"Text":…}]
void AddMicrosoftTranslatorApi(httplib::Server& server, const std::string& prefix,
                               const ServiceContext& context) {
  // Case-sensitive codes; "zh-Hant" is accepted but yields the text unchanged.
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh-Hans", "zh"}, {"zh-Hant", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"}, {"fr", "fr"},
      {"de", "de"},      {"ru", "ru"},    {"it", "it"}, {"es", "es"}, {"pt", "pt"}, {"pt-pt", "pt"},
      {"nl", ""},        {"tr", ""},      {"vi", ""},   {"th", ""}};
  server.Post(prefix + "/translate", [&context](const Request& req, Response& res) {
    const auto error = [&res](int status, int code, const std::string& message) {
      SendJson(res, status, {{"error", {{"code", code}, {"message", message}}}});
    };
    // The API version is checked before the credentials, so a bad version gets 400 even with a
    // wrong key.
    if (Param(req, "api-version") != "3.0") {
      error(400, 400021, "The API version parameter is missing or invalid.");
      return;
    }
    // A regional resource's key is accepted only with its region.
    if (req.get_header_value("Ocp-Apim-Subscription-Key") != DemoValue("微软翻译", "key") ||
        req.get_header_value("Ocp-Apim-Subscription-Region") != DemoValue("微软翻译", "region")) {
      error(401, 401000,
            "The request is not authorized because credentials are missing or invalid.");
      return;
    }
    // The target is validated before the source, so when both are bad the target error is the one
    // reported.
    const auto to = ServedLanguage(Param(req, "to"), languages);
    const std::string fromCode = Param(req, "from");
    const auto from =
        fromCode.empty() ? std::optional<std::string>("") : ServedLanguage(fromCode, languages);
    if (!to) {
      error(400, 400036, "The target language is not valid.");
      return;
    }
    if (!from) {
      error(400, 400035, "The source language is not valid.");
      return;
    }
    const Json body = ParseBody(req);
    // An empty array is refused just like unparseable JSON.
    if (!body.is_array() || body.empty()) {
      error(400, 400074, "The body of the request is not valid JSON.");
      return;
    }
    Json answer = Json::array();
    for (const Json& item : body) {
      // An array element that is not an object, or lacks a string "Text", is treated as empty
      // text.
      const std::string text = StringMember(item, "Text");
      const std::string source = fromCode.empty() ? Detected(text) : *from;
      // "to" repeats the raw query parameter, not the vocabulary's language.
      answer.push_back({{"translations",
                         Json::array({{{"text", Joined(TranslateLines(context, text, source, *to))},
                                       {"to", Param(req, "to")}}})}});
    }
    SendJson(res, 200, answer);
  });
}

// POST /language/translate/v2?key=KEY, JSON {"q","source","target","format"}
void AddGoogleCloudTranslation(httplib::Server& server, const std::string& prefix,
                               const ServiceContext& context) {
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh-CN", "zh"}, {"zh", "zh"}, {"zh-TW", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"},
      {"fr", "fr"},    {"de", "de"}, {"ru", "ru"},  {"it", "it"}, {"es", "es"}, {"pt", "pt"},
      {"pt-PT", "pt"}, {"nl", ""},   {"tr", ""},    {"vi", ""},   {"th", ""}};
  server.Post(prefix + "/language/translate/v2", [&context](const Request& req, Response& res) {
    const auto error = [&res](int status, const std::string& message, const std::string& reason,
                              const std::string& state) {
      SendJson(res, status,
               {{"error",
                 {{"code", status},
                  {"message", message},
                  {"errors",
                   Json::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})},
                  {"status", state}}}});
    };
    // The key is read from the query string only.
    if (Param(req, "key") != DemoValue("谷歌云翻译", "key")) {
      error(400, "API key not valid. Please pass a valid API key.", "badRequest",
            "INVALID_ARGUMENT");
      return;
    }
    const Json body = ParseBody(req);
    const std::string q = StringMember(body, "q");
    // A missing target gives "", which no table entry matches, so it fails as "Invalid Value".
    const auto target = ServedLanguage(StringMember(body, "target"), languages);
    const std::string sourceCode = StringMember(body, "source");
    const auto source =
        sourceCode.empty() ? std::optional<std::string>("") : ServedLanguage(sourceCode, languages);
    if (!target || !source) {
      error(400, "Invalid Value", "invalid", "INVALID_ARGUMENT");
      return;
    }
    // Only one q string is read, so the translations array always has exactly one element.
    const std::string from = sourceCode.empty() ? Detected(q) : *source;
    SendJson(res, 200,
             {{"data",
               {{"translations",
                 Json::array({{{"translatedText",
                                Joined(TranslateLines(context, q, from, *target))}}})}}}});
  });
}

// POST (or GET) /api/trans/vip/translate, q from to appid salt sign=MD5(appid+q+salt+key)
void AddBaiduFanyiApi(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  // "auto" is accepted here as a source only; as a target it is refused below.
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh", "zh"}, {"cht", ""},  {"en", "en"}, {"jp", "ja"},  {"kor", "ko"}, {"fra", "fr"},
      {"de", "de"}, {"ru", "ru"}, {"it", "it"}, {"spa", "es"}, {"pt", "pt"},  {"nl", ""},
      {"tr", ""},   {"vie", ""},  {"th", ""},   {"auto", ""}};
  // Refusals go out with HTTP 200 and an error_code field, not with an HTTP error status.
  const auto handler = [&context](const Request& req, Response& res) {
    const auto refuse = [&res](const char* code, const char* message) {
      SendJson(res, 200, {{"error_code", code}, {"error_msg", message}});
    };
    const std::string q = Param(req, "q"), appid = Param(req, "appid"), salt = Param(req, "salt");
    const std::string fromCode = Param(req, "from"), toCode = Param(req, "to");
    // Checks run in a fixed order: empty fields, then appid, then signature, then languages. A
    // request with an empty q gets 54000 even with a bad appid.
    if (q.empty() || fromCode.empty() || toCode.empty()) {
      refuse("54000", "PARAM_FROM_TO_OR_Q_EMPTY");
      return;
    }
    if (appid != DemoValue("百度翻译", "appid")) {
      refuse("52003", "UNAUTHORIZED USER");
      return;
    }
    // The signature is the lower-case MD5 hex of appid + q + salt + key, using q as decoded. With
    // appid "1", q "hi", salt "5" and key "k" it is MD5("1hi5k").
    if (Param(req, "sign") !=
        DigestHex(EVP_md5(), appid + q + salt + DemoValue("百度翻译", "key"))) {
      refuse("54001", "Invalid Sign");
      return;
    }
    const auto from = ServedLanguage(fromCode, languages);
    const auto to = ServedLanguage(toCode, languages);
    if (!from || !to || toCode == "auto") {
      refuse("58001", "INVALID_TO_PARAM");
      return;
    }
    // With from=auto the reply's "from" is the detected vocabulary language (for example "en"),
    // not a service code.
    const std::string source = fromCode == "auto" ? Detected(q) : *from;
    Json lines = Json::array();
    const std::vector<std::string> originals = Split(q, '\n');
    // Both vectors come from splitting q on '\n', so their sizes match and indexing translated[i]
    // stays in range.
    const std::vector<std::string> translated = TranslateLines(context, q, source, *to);
    for (size_t i = 0; i < originals.size(); ++i)
      lines.push_back({{"src", originals[i]}, {"dst", translated[i]}});
    SendJson(res, 200,
             {{"from", fromCode == "auto" ? source : fromCode},
              {"to", toCode},
              {"trans_result", lines}});
  };
  server.Post(prefix + "/api/trans/vip/translate", handler);
  server.Get(prefix + "/api/trans/vip/translate", handler);
}

// POST /api, q from to appKey salt sign signType=v3 curtime
void AddYoudaoOpenApi(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh-CHS", "zh"}, {"zh-CHT", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"}, {"fr", "fr"},
      {"de", "de"},     {"ru", "ru"},   {"it", "it"}, {"es", "es"}, {"pt", "pt"}, {"nl", ""},
      {"tr", ""},       {"vi", ""},     {"th", ""},   {"auto", ""}};
  server.Post(prefix + "/api", [&context](const Request& req, Response& res) {
    // Every refusal is HTTP 200 with an errorCode and "l" set to "null2null".
    const auto refuse = [&res](const char* code) {
      SendJson(res, 200, {{"errorCode", code}, {"l", "null2null"}});
    };
    const std::string q = Param(req, "q"), appKey = Param(req, "appKey");
    const std::string salt = Param(req, "salt"), curtime = Param(req, "curtime");
    if (q.empty() || appKey.empty() || salt.empty() || Param(req, "sign").empty()) {
      refuse("101");
      return;
    }
    if (appKey != DemoValue("有道智云", "appKey")) {
      refuse("108");
      return;
    }
    if (Param(req, "signType") != "v3") {
      refuse("202");
      return;
    }
    // strtol turns an empty or non-numeric curtime into 0, which is far from now; the emptiness
    // check below also refuses an empty curtime on its own.
    const long skew = std::labs(std::strtol(curtime.c_str(), nullptr, 10) -
                                static_cast<long>(std::time(nullptr)));
    if (curtime.empty() || skew > kTencentClockSkew) {
      refuse("206");
      return;
    }
    // The input of the signature: q, or for more than 20 characters its first ten, its length
    // and its last ten.
    std::vector<size_t> starts;
    // Collects the byte offset of each UTF-8 character start (any byte not of the form 10xxxxxx),
    // so the rule below counts characters, not bytes.
    for (size_t i = 0; i < q.size(); ++i)
      if ((static_cast<unsigned char>(q[i]) & 0xC0) != 0x80) starts.push_back(i);
    // A 25-character ASCII q "abcdefghijklmnopqrstuvwxy" gives "abcdefghij" + "25" + "pqrstuvwxy",
    // the last ten starting at starts[15]. Twenty characters or fewer use q whole.
    const std::string input = starts.size() <= 20
                                  ? q
                                  : q.substr(0, starts[10]) + std::to_string(starts.size()) +
                                        q.substr(starts[starts.size() - 10]);
    // The signature is the lower-case SHA-256 hex of appKey + input + salt + curtime + secret.
    const std::string expected =
        DigestHex(EVP_sha256(), appKey + input + salt + curtime + DemoValue("有道智云", "secret"));
    // A wrong signature is refused with the same code as a wrong signType.
    if (Param(req, "sign") != expected) {
      refuse("202");
      return;
    }
    const auto from = ServedLanguage(Param(req, "from"), languages);
    const auto to = ServedLanguage(Param(req, "to"), languages);
    if (!from || !to) {
      refuse("102");
      return;
    }
    // "l" joins the raw from and to codes, for example "auto2en".
    const std::string source = Param(req, "from") == "auto" ? Detected(q) : *from;
    SendJson(res, 200,
             {{"errorCode", "0"},
              {"query", q},
              {"translation", Json::array({Joined(TranslateLines(context, q, source, *to))})},
              {"l", Param(req, "from") + "2" + Param(req, "to")},
              {"isWord", false}});
  });
}

// POST / (TextTranslate 2018-03-21), X-TC-* headers, Authorization TC3-HMAC-SHA256
void AddTencentTmtApi(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh", "zh"}, {"zh-TW", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"},
      {"fr", "fr"}, {"de", "de"},  {"ru", "ru"}, {"it", "it"}, {"es", "es"},
      {"pt", "pt"}, {"tr", ""},    {"vi", ""},   {"th", ""},   {"auto", ""}};
  server.Post(prefix + "/", [&context](const Request& req, Response& res) {
    // One id per request, shared by the refusal and the success reply.
    const std::string requestId = RandomId();
    const auto refuse = [&](const std::string& code, const std::string& message) {
      SendJson(res, 200,
               {{"Response",
                 {{"Error", {{"Code", code}, {"Message", message}}}, {"RequestId", requestId}}}});
    };
    // Action and version come from headers and are checked before any authentication.
    if (req.get_header_value("X-TC-Action") != "TextTranslate" ||
        req.get_header_value("X-TC-Version") != "2018-03-21") {
      refuse("InvalidAction", "The action or its version is not supported.");
      return;
    }
    auto fields = AuthorizationFields(req.get_header_value("Authorization"), "TC3-HMAC-SHA256");
    // The credential must split into exactly four parts, SecretId/date/tmt/tc3_request; a missing
    // field gives [""] and fails here.
    const std::vector<std::string> credential =
        Split(fields.count("Credential") ? fields.at("Credential") : "", '/');
    if (credential.size() != 4 || credential[2] != "tmt" || credential[3] != "tc3_request") {
      refuse("AuthFailure.InvalidAuthorization", "The Authorization header is malformed.");
      return;
    }
    if (credential[0] != DemoValue("腾讯翻译君", "SecretId")) {
      refuse("AuthFailure.SecretIdNotFound",
             "The SecretId is not found, please ensure that your SecretId is correct.");
      return;
    }
    // A non-numeric timestamp parses as 0 and is refused as expired; the raw header text, not the
    // parsed number, goes into the string to sign.
    const std::string timestampText = req.get_header_value("X-TC-Timestamp");
    const long timestamp = std::strtol(timestampText.c_str(), nullptr, 10);
    if (std::labs(timestamp - static_cast<long>(std::time(nullptr))) > kTencentClockSkew) {
      refuse("AuthFailure.SignatureExpire",
             "Signature expired, the timestamp is too far from the server time.");
      return;
    }
    const std::vector<std::string> signedNames =
        Split(fields.count("SignedHeaders") ? fields.at("SignedHeaders") : "", ';');
    // Both content-type and host must be among the signed headers, or the signature check fails.
    const bool hasBase =
        std::find(signedNames.begin(), signedNames.end(), "content-type") != signedNames.end() &&
        std::find(signedNames.begin(), signedNames.end(), "host") != signedNames.end();
    // The date of the scope is the UTC date of the timestamp.
    const std::time_t time = static_cast<std::time_t>(timestamp);
    std::tm utc{};
    // gmtime_r yields the UTC calendar date of the timestamp in YYYY-MM-DD form; credential[1]
    // must equal it.
    gmtime_r(&time, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    // The canonical request is fixed at POST and path "/" with an empty query, followed by the
    // lower-cased header lines, a blank line, the signed-header list and the body's SHA-256 hex.
    const std::string canonical = "POST\n/\n\n" + CanonicalHeaders(req, signedNames, true) + "\n" +
                                  fields["SignedHeaders"] + "\n" +
                                  DigestHex(EVP_sha256(), req.body);
    const std::string scope = std::string(date) + "/tmt/tc3_request";
    const std::string toSign = "TC3-HMAC-SHA256\n" + timestampText + "\n" + scope + "\n" +
                               DigestHex(EVP_sha256(), canonical);
    // The key is derived in three HMAC steps: "TC3" + secret keys the date, that result keys
    // "tmt", and that keys "tc3_request". Each step is kept as raw bytes, and only the final
    // signature is hex.
    const std::string key =
        Hmac(Hmac(Hmac("TC3" + DemoValue("腾讯翻译君", "SecretKey"), date), "tmt"), "tc3_request");
    // A wrong date, a wrong signature or unsigned base headers all get the same SignatureFailure.
    if (!hasBase || credential[1] != date || fields["Signature"] != HmacHex(key, toSign)) {
      refuse("AuthFailure.SignatureFailure",
             "The provided credentials could not be validated. Please check your signature is "
             "correct.");
      return;
    }
    // The body is parsed only after the signature is accepted.
    const Json body = ParseBody(req);
    const std::string text = StringMember(body, "SourceText");
    const auto from = ServedLanguage(StringMember(body, "Source"), languages);
    const auto to = ServedLanguage(StringMember(body, "Target"), languages);
    // ProjectId only has to be present; its value is never read.
    if (!body.is_object() || !body.contains("ProjectId")) {
      refuse("MissingParameter", "The request is missing a required parameter `ProjectId`.");
      return;
    }
    // "auto" is accepted as Source but refused as Target.
    if (!from || !to || StringMember(body, "Target") == "auto") {
      refuse("UnsupportedOperation.UnsupportedLanguage", "This language pair is not supported.");
      return;
    }
    const std::string source = StringMember(body, "Source") == "auto" ? Detected(text) : *from;
    // UsedAmount is the byte length of the text, so "中文" counts as 6.
    SendJson(res, 200,
             {{"Response",
               {{"TargetText", Joined(TranslateLines(context, text, source, *to))},
                {"Source", StringMember(body, "Source")},
                {"Target", StringMember(body, "Target")},
                {"UsedAmount", text.size()},
                {"RequestId", requestId}}}});
  });
}

// POST /v1/translator, x-authorization: token TOKEN, {"source":[…],"trans_type":"en2zh",…}
void AddCaiyunTranslator(httplib::Server& server, const std::string& prefix,
                         const ServiceContext& context) {
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh", "zh"}, {"zh-Hant", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"},
      {"fr", "fr"}, {"de", "de"},    {"ru", "ru"}, {"it", "it"}, {"es", "es"},
      {"pt", "pt"}, {"tr", ""},      {"vi", ""},   {"auto", ""}};
  server.Post(prefix + "/v1/translator", [&context](const Request& req, Response& res) {
    // The token must follow the word "token" and a single space exactly.
    if (req.get_header_value("x-authorization") != "token " + DemoValue("彩云小译", "token")) {
      SendJson(res, 401, {{"message", "Invalid token"}});
      return;
    }
    const Json body = ParseBody(req);
    const std::string type = StringMember(body, "trans_type");
    // trans_type splits at its first '2': "en2zh" gives en and zh, and "auto2zh" gives auto
    // (accepted, language "") and zh. A type with no '2' is unsupported.
    const size_t two = type.find('2');
    const auto from =
        two == std::string::npos ? std::nullopt : ServedLanguage(type.substr(0, two), languages);
    const auto to =
        two == std::string::npos ? std::nullopt : ServedLanguage(type.substr(two + 1), languages);
    // A target of "auto" is refused even though the table knows the code.
    if (!from || !to || type.substr(two + 1) == "auto") {
      SendJson(res, 400, {{"message", "Unsupported trans_type: " + type}});
      return;
    }
    std::vector<std::string> sources;
    // "source" may be an array, where non-string items become empty texts, or a single string;
    // anything else gets 400.
    if (body.contains("source") && body["source"].is_array()) {
      for (const Json& text : body["source"])
        sources.push_back(text.is_string() ? text.get<std::string>() : "");
    } else if (body.contains("source") && body["source"].is_string()) {
      sources.push_back(body["source"].get<std::string>());
    } else {
      SendJson(res, 400, {{"message", "source is required"}});
      return;
    }
    Json target = Json::array();
    for (const std::string& text : sources) {
      // Types starting with "auto" detect the language separately for each text.
      const std::string source = type.starts_with("auto") ? Detected(text) : *from;
      target.push_back(Joined(TranslateLines(context, text, source, *to)));
    }
    // Confidence and rc are fixed values, whatever was translated.
    SendJson(res, 200, {{"confidence", 0.8}, {"target", target}, {"rc", 0}});
  });
}

// POST /?Action=TranslateText&Version=2020-06-01, Authorization HMAC-SHA256 (X-Date, …)
void AddVolcengineTranslate(httplib::Server& server, const std::string& prefix,
                            const ServiceContext& context) {
  // There is no "auto" entry; an omitted SourceLanguage means "detect" instead.
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh", "zh"}, {"zh-Hant", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"},
      {"fr", "fr"}, {"de", "de"},    {"ru", "ru"}, {"it", "it"}, {"es", "es"},
      {"pt", "pt"}, {"tr", ""},      {"vi", ""},   {"th", ""}};
  server.Post(prefix + "/", [&context](const Request& req, Response& res) {
    // Action and Version come from the query string; they also enter the canonical query below.
    const std::string action = Param(req, "Action"), version = Param(req, "Version");
    // Builds ResponseMetadata with a new random RequestId on each call; Error is added only when
    // one is given.
    const auto metadata = [&](const Json* error) {
      Json meta = {{"RequestId", RandomId()},
                   {"Action", action},
                   {"Version", version},
                   {"Service", "translate"},
                   {"Region", "cn-north-1"}};
      if (error) meta["Error"] = *error;
      return meta;
    };
    // Unlike the language error further down, these refusals carry a real HTTP status besides
    // CodeN.
    const auto refuse = [&](int status, int codeN, const std::string& code,
                            const std::string& message) {
      const Json error = {{"CodeN", codeN}, {"Code", code}, {"Message", message}};
      SendJson(res, status, {{"ResponseMetadata", metadata(&error)}});
    };
    if (action != "TranslateText" || version != "2020-06-01") {
      refuse(404, 100008, "InvalidActionOrVersion", "Could not find operation " + action + ".");
      return;
    }
    auto fields = AuthorizationFields(req.get_header_value("Authorization"), "HMAC-SHA256");
    const std::vector<std::string> credential =
        Split(fields.count("Credential") ? fields.at("Credential") : "", '/');
    // The credential must have five parts: AccessKeyId/date/region/translate/request.
    if (credential.size() != 5 || credential[3] != "translate" || credential[4] != "request") {
      refuse(401, 100001, "MissingAuthenticationToken",
             "The request is missing a valid authorization.");
      return;
    }
    if (credential[0] != DemoValue("火山翻译", "AccessKeyId")) {
      refuse(401, 100009, "InvalidAccessKey",
             "The access key id " + credential[0] + " is invalid.");
      return;
    }
    const std::string xDate = req.get_header_value("X-Date");
    std::tm when{};
    // X-Date must look like 20200601T120000Z. If parsing fails, the skew is set to 2^30 seconds so
    // the request counts as expired.
    const char* parsed = strptime(xDate.c_str(), "%Y%m%dT%H%M%SZ", &when);
    // timegm reads the parsed fields as UTC, matching the trailing Z.
    const long skew =
        parsed ? std::labs(static_cast<long>(timegm(&when)) - static_cast<long>(std::time(nullptr)))
               : 1L << 30;
    if (!parsed || skew > kVolcengineClockSkew) {
      refuse(401, 100011, "SignatureExpired", "The request signature has expired.");
      return;
    }
    // The canonical query: every parameter, names sorted, values percent-encoded (RFC 3986).
    std::vector<std::pair<std::string, std::string>> params(req.params.begin(), req.params.end());
    // Pairs sort by name, then by value. Action=TranslateText and Version=2020-06-01 become
    // "Action=TranslateText&Version=2020-06-01".
    std::sort(params.begin(), params.end());
    std::string query;
    for (const auto& [name, value] : params)
      query += (query.empty() ? "" : "&") + UriEncode(name) + "=" + UriEncode(value);
    const std::vector<std::string> signedNames =
        Split(fields.count("SignedHeaders") ? fields.at("SignedHeaders") : "", ';');
    // Unlike the Tencent check, the path is the request's own, so it includes the prefix, and
    // header values keep their case.
    const std::string canonical =
        "POST\n" + req.path + "\n" + query + "\n" + CanonicalHeaders(req, signedNames, false) +
        "\n" + fields["SignedHeaders"] + "\n" + DigestHex(EVP_sha256(), req.body);
    // The scope reuses the credential's date and region, which the checks below compare with
    // X-Date and the configured region.
    const std::string scope = credential[1] + "/" + credential[2] + "/translate/request";
    const std::string toSign =
        "HMAC-SHA256\n" + xDate + "\n" + scope + "\n" + DigestHex(EVP_sha256(), canonical);
    // Four HMAC steps: the secret keys the date, then the region, then "translate", then
    // "request", with no added prefix on the secret.
    const std::string key = Hmac(
        Hmac(Hmac(Hmac(DemoValue("火山翻译", "SecretAccessKey"), credential[1]), credential[2]),
             "translate"),
        "request");
    // Both host and x-date must be signed headers.
    const bool signsHost =
        std::find(signedNames.begin(), signedNames.end(), "host") != signedNames.end() &&
        std::find(signedNames.begin(), signedNames.end(), "x-date") != signedNames.end();
    // The credential date must equal the first eight characters of X-Date. An X-Content-Sha256
    // header is optional, but if present it must equal the body's SHA-256 hex.
    if (!signsHost || credential[1] != xDate.substr(0, 8) ||
        credential[2] != DemoValue("火山翻译", "Region") ||
        fields["Signature"] != HmacHex(key, toSign) ||
        (req.has_header("X-Content-Sha256") &&
         req.get_header_value("X-Content-Sha256") != DigestHex(EVP_sha256(), req.body))) {
      refuse(401, 100010, "SignatureDoesNotMatch",
             "The request signature we calculated does not match the signature you provided.");
      return;
    }
    const Json body = ParseBody(req);
    if (!body.is_object() || !body.contains("TextList") || !body["TextList"].is_array()) {
      refuse(400, -400, "-400", "TextList is required");
      return;
    }
    const std::string sourceCode = StringMember(body, "SourceLanguage");
    const auto to = ServedLanguage(StringMember(body, "TargetLanguage"), languages);
    const auto from =
        sourceCode.empty() ? std::optional<std::string>("") : ServedLanguage(sourceCode, languages);
    // An unsupported language pair is answered with HTTP 200 and an Error inside the metadata, not
    // through refuse.
    if (!from || !to) {
      const Json error = {{"Code", "-415"}, {"Message", "unsupported language pair"}};
      SendJson(res, 200, {{"ResponseMetadata", metadata(&error)}});
      return;
    }
    Json list = Json::array();
    for (const Json& item : body["TextList"]) {
      const std::string text = item.is_string() ? item.get<std::string>() : "";
      const std::string source = sourceCode.empty() ? Detected(text) : *from;
      // DetectedSourceLanguage is set only when the caller gave no source; otherwise it is empty.
      list.push_back({{"Translation", Joined(TranslateLines(context, text, source, *to))},
                      {"DetectedSourceLanguage", sourceCode.empty() ? source : ""},
                      {"Extra", nullptr}});
    }
    SendJson(res, 200, {{"TranslationList", list}, {"ResponseMetadata", metadata(nullptr)}});
  });
}

// POST /chat/completions (OpenAI chat interface as a local Ollama serves it), streamed
// "data:" events when "stream" is true.
void AddChatCompletions(httplib::Server& server, const std::string& prefix,
                        const ServiceContext& context) {
  // Languages are matched by their English names as they appear in the prompt. "Traditional
  // Chinese" is known but yields the text unchanged.
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"Simplified Chinese", "zh"},
      {"Chinese", "zh"},
      {"Traditional Chinese", ""},
      {"English", "en"},
      {"Japanese", "ja"},
      {"Korean", "ko"},
      {"French", "fr"},
      {"German", "de"},
      {"Russian", "ru"},
      {"Italian", "it"},
      {"Spanish", "es"},
      {"Brazilian Portuguese", "pt"},
      {"European Portuguese", "pt"},
      {"Portuguese", "pt"}};
  server.Post(prefix + "/chat/completions", [&context](const Request& req, Response& res) {
    const auto error = [&res](int status, const std::string& message, const char* type,
                              const Json& code) {
      SendJson(
          res, status,
          {{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}});
    };
    const std::string authorization = req.get_header_value("Authorization");
    // A missing Authorization header is accepted; only a present but wrong key is refused.
    if (!authorization.empty() && authorization != "Bearer " + DemoValue("AI翻译", "key")) {
      error(401, "Incorrect API key provided.", "invalid_request_error", "invalid_api_key");
      return;
    }
    const Json body = ParseBody(req);
    const std::string model = StringMember(body, "model");
    // Any model other than the configured one gets a 404 with a "not found" message.
    if (model != DemoValue("AI翻译", "model")) {
      error(404, "model \"" + model + "\" not found, try pulling it first", "api_error", nullptr);
      return;
    }
    std::string prompt;
    // When several user messages are present, the last one becomes the prompt.
    if (body.contains("messages") && body["messages"].is_array())
      for (const Json& message : body["messages"])
        if (StringMember(message, "role") == "user") prompt = StringMember(message, "content");
    // "Translate into LANGUAGE:\n\"\"\"\nTEXT\n\"\"\""; anything else is echoed.
    std::string reply = prompt;
    constexpr std::string_view kLead = "Translate into ", kOpen = ":\n\"\"\"\n",
                               kClose = "\n\"\"\"";
    const size_t open = prompt.find(kOpen);
    // The length check keeps the opening and closing delimiters from overlapping. "Translate into
    // English:\n\"\"\"\n你好\n\"\"\"" gives the language "English" and the text "你好".
    if (prompt.starts_with(kLead) && open != std::string::npos && prompt.ends_with(kClose) &&
        open + kOpen.size() <= prompt.size() - kClose.size()) {
      const std::string language = prompt.substr(kLead.size(), open - kLead.size());
      const std::string text =
          prompt.substr(open + kOpen.size(), prompt.size() - kClose.size() - open - kOpen.size());
      const auto to = ServedLanguage(language, languages);
      // The source is always detected. An unknown language name gives an empty target, which
      // echoes the text unchanged.
      reply = Joined(TranslateLines(context, text, Detected(text), to.value_or("")));
    }
    const std::string id = "chatcmpl-" + RandomId().substr(0, 8);
    const long created = static_cast<long>(std::time(nullptr));
    // Without "stream" the whole reply is a single chat.completion object.
    if (!body.value("stream", false)) {
      SendJson(res, 200,
               {{"id", id},
                {"object", "chat.completion"},
                {"created", created},
                {"model", model},
                {"choices", Json::array({{{"index", 0},
                                          {"message", {{"role", "assistant"}, {"content", reply}}},
                                          {"finish_reason", "stop"}}})}});
      return;
    }
    // The reply in small pieces, as a model produces it: a few characters per event.
    std::vector<std::string> events;
    // Each event is one "data: JSON" line followed by a blank line, in the server-sent-events
    // format.
    const auto chunk = [&](const Json& delta, const Json& finish) {
      return "data: " +
             Json{{"id", id},
                  {"object", "chat.completion.chunk"},
                  {"created", created},
                  {"model", model},
                  {"system_fingerprint", "fp_ollama"},
                  {"choices",
                   Json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}}
                 .dump() +
             "\n\n";
    };
    // The stream opens with an empty-content delta and closes with an empty delta carrying "stop",
    // then the [DONE] marker.
    events.push_back(chunk({{"role", "assistant"}, {"content", ""}}, nullptr));
    // Pieces hold up to three UTF-8 characters, skipping continuation bytes so no character is
    // split: "Hello" gives "Hel" and "lo", "你好世界" gives "你好世" and "界". An empty reply gives no
    // content pieces.
    for (size_t at = 0; at < reply.size();) {
      size_t end = at, characters = 0;
      while (end < reply.size() && characters < 3) {
        ++end;
        while (end < reply.size() && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) ++end;
        ++characters;
      }
      events.push_back(
          chunk({{"role", "assistant"}, {"content", reply.substr(at, end - at)}}, nullptr));
      at = end;
    }
    events.push_back(chunk({{"role", "assistant"}, {"content", ""}}, "stop"));
    events.push_back("data: [DONE]\n\n");
    // The events move into shared ownership, because the content provider runs after the handler
    // has returned.
    auto shared = std::make_shared<std::vector<std::string>>(std::move(events));
    res.set_chunked_content_provider("text/event-stream",
                                     [shared](size_t, httplib::DataSink& sink) {
                                       // All events are written in one provider call, which stops
                                       // early and returns false if the sink refuses a write.
                                       for (const std::string& event : *shared)
                                         if (!sink.write(event.data(), event.size())) return false;
                                       sink.done();
                                       return true;
                                     });
  });
}

// POST /translate, {"q","source","target","format","api_key"} (JSON or form)
void AddLibreTranslate(httplib::Server& server, const std::string& prefix,
                       const ServiceContext& context) {
  static const std::vector<std::pair<const char*, const char*>> languages = {
      {"zh", "zh"}, {"zh-Hans", "zh"}, {"zt", ""},   {"en", "en"}, {"ja", "ja"}, {"ko", "ko"},
      {"fr", "fr"}, {"de", "de"},      {"ru", "ru"}, {"it", "it"}, {"es", "es"}, {"pt", "pt"},
      {"nl", ""},   {"pl", ""},        {"tr", ""},   {"uk", ""},   {"ar", "ar"}, {"auto", ""}};
  server.Post(prefix + "/translate", [&context](const Request& req, Response& res) {
    const Json body = ParseBody(req);
    // Fields come from the JSON body when it parses as an object, and otherwise from form or query
    // parameters.
    const auto field = [&](const char* name) {
      return body.is_object() ? StringMember(body, name) : Param(req, name);
    };
    // Keys are optional on this server, but one it does not know is refused.
    const std::string key = field("api_key");
    // No key is accepted; a key that is present must match the configured one.
    if (!key.empty() && key != DemoValue("LibreTranslate", "key")) {
      SendJson(res, 403, {{"error", "Invalid API key"}});
      return;
    }
    const std::string q = field("q");
    if (q.empty()) {
      SendJson(res, 400, {{"error", "Invalid request: missing q parameter"}});
      return;
    }
    const auto from = ServedLanguage(field("source"), languages);
    const auto to = ServedLanguage(field("target"), languages);
    // The source is checked before the target. A missing source is "", which matches nothing,
    // giving " is not supported".
    if (!from) {
      SendJson(res, 400, {{"error", field("source") + " is not supported"}});
      return;
    }
    // "auto" is a valid source but is refused as a target.
    if (!to || field("target") == "auto") {
      SendJson(res, 400, {{"error", field("target") + " is not supported"}});
      return;
    }
    const std::string source = field("source") == "auto" ? Detected(q) : *from;
    SendJson(res, 200, {{"translatedText", Joined(TranslateLines(context, q, source, *to))}});
  });
}

}  // namespace vostra::sim
