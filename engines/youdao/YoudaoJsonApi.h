// Youdao's web dictionary interface, as its web client calls it: one signed form POST to
// "/jsonapi_s?doctype=json&jsonversion=4", answered with one JSON object that carries every
// dictionary of the word ("ec" English-Chinese entries, "web_trans" web translations,
// "blng_sents_part" bilingual sentences, ...). 有道词典 and 有道双语例句 both ask it.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-runtime/RunContext.h"
#include "web/HttpClient.h"

namespace vostra::youdao {

// The web client's constant in the signature, a [keys] value of services.ini.
inline constexpr std::u16string_view kWebKeyName = u"YoudaoWebKey";
inline constexpr std::u16string_view kDefaultWebKey = u"Mk6hqtUp33DGGtoS63tTJbMUYjRrG1Lu";

inline constexpr std::string_view kWebDictPath = "/jsonapi_s?doctype=json&jsonversion=4";

// Lower-case hexadecimal MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

struct WebSignature {
  std::string t;     // one decimal digit
  std::string sign;  // 32 lower-case hexadecimal digits
};

// t = (length of q + length of "webdict") mod 10, the length counted as the web client's script
// counts it (UTF-16 code units); sign = MD5hex("web" + q + t + key + MD5hex(q + "webdict")),
// every text as UTF-8.
WebSignature SignWebQuery(std::u16string_view q, std::u16string_view key);

// The foreign side of a pair with exactly one Chinese side ("le"); nothing for any other pair.
std::optional<std::u16string> ForeignSide(int32_t sourceLang, const std::u16string& sourceCode,
                                          int32_t targetLang, const std::u16string& targetCode);
// The foreign side of the run's pair; nothing, the run reported as a refused direction, when the
// pair has not exactly one Chinese side.
std::optional<std::u16string> ForeignSide(RunContext& ctx);

// The request for q: form q, le, client, keyfrom, t, sign, signed with the key of services.ini.
web::HttpRequest WebDictRequest(std::u16string_view base, std::u16string_view q,
                                std::u16string_view le);

// The request of a run for its text: nothing, the run reported as a refused direction, when its
// pair has not exactly one Chinese side.
std::optional<web::HttpRequest> WebDictRequest(RunContext& ctx, const std::string& base);

// True for an answer of the interface, whether it found the word or not; false, the run reported
// unreadable, for a value that is not an object, for the service's error object
// ({"code":1,"msg":"request error"}) and for an object without any of the interface's members.
bool IsWebDictAnswer(RunContext& ctx, const nlohmann::ordered_json& answer);

}  // namespace vostra::youdao
