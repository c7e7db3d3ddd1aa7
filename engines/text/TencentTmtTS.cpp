// 腾讯翻译君: Tencent Cloud's machine translation (TextTranslate, API 3.0) with the user's
// SecretId and SecretKey. One JSON POST to the service's root, signed with TC3-HMAC-SHA256 over
// content-type and host; the answer carries the translation in Response.TargetText, a refusal
// in Response.Error {Code, Message} (with status 200).
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/ServiceSigning.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"腾讯翻译君";
constexpr char kService[] = "tmt";
constexpr char kAction[] = "TextTranslate";
constexpr char kVersion[] = "2018-03-21";
constexpr char kDefaultRegion[] = "ap-beijing";
constexpr char kContentType[] = "application/json; charset=utf-8";

// Several locale ids share one service code: 1034 and 3082 both send "es", and 2070 and 1046 both
// send "pt". The table has no automatic-detection entry.
const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"},
    {1028, u"zh-TW", u"中文（繁体）"},
    {1033, u"en", u"英语"},
    {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},
    {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},
    {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"},
    {2070, u"pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},
    {1055, u"tr", u"土耳其语"},
    {1066, u"vi", u"越南语"},
    {1054, u"th", u"泰语"},
};

// How a refusal ends the run, by Response.Error.Code.
Outcome RefusalKind(const std::string& code) {
  // The tests run in order and the first match decides. The prefix test takes every sub-code after
  // RequestLimitExceeded. A code that no test matches ends the run as unreadable.
  if (code.starts_with("RequestLimitExceeded")) return Outcome::TooManyRequests;
  // Keys, signature, an account without the service or without credit.
  if (code.starts_with("AuthFailure") || code == "FailedOperation.NoFreeAmount" ||
      code == "FailedOperation.ServiceIsolate" || code == "FailedOperation.UserNotRegistered" ||
      code == "UnauthorizedOperation.ActionNotFound")
    return Outcome::NotConfigured;
  if (code.starts_with("UnsupportedOperation.Unsupported")) return Outcome::DirectionUnsupported;
  return Outcome::Unreadable;
}

class TencentTmtCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  // Region is read in Request but is in neither list: when it is empty, the request uses
  // kDefaultRegion.
  std::vector<std::u16string> RequiredKeys() const override { return {u"SecretId", u"SecretKey"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"SecretId", u"SecretKey"}; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    std::string region = ctx.Key(u"Region");
    if (region.empty()) region = kDefaultRegion;
    // ordered_json writes the members in the order listed here. payload is the single string that
    // is both signed and sent as the body, so the bytes the signature covers are exactly the bytes
    // posted.
    const nlohmann::ordered_json body = {
        {"SourceText", ToUtf8(ctx.Text())},
        {"Source", ToUtf8(ctx.SourceCode())},
        {"Target", ToUtf8(ctx.TargetCode())},
        {"ProjectId", 0},
    };
    const std::string payload = body.dump();
    const std::string url = base + "/";
    const std::string host = HostOfAddress(url);
    // One timestamp feeds both the signature and the X-TC-Timestamp header, so the two agree.
    const int64_t timestamp = UnixNow();
    // The interface's canonical path is "/" whatever prefix a redirected address has.
    SignedRequest signedRequest;
    // Only Content-Type and Host are signed, with the same values the request sends. The X-TC-*
    // headers go out beside them without being part of the signed headers.
    signedRequest.headers = {{"Content-Type", kContentType}, {"Host", host}};
    signedRequest.payload = payload;
    const std::string authorization = Tc3Authorization(signedRequest, ctx.Key(u"SecretId"),
                                                       ctx.Key(u"SecretKey"), kService, timestamp);

    web::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = payload;
    request.headers = {
        {"Content-Type", kContentType},  {"Host", host},
        {"X-TC-Action", kAction},        {"X-TC-Version", kVersion},
        {"X-TC-Region", region},         {"X-TC-Timestamp", std::to_string(timestamp)},
        {"Authorization", authorization}};
    return request;
  }

  // Only Response.Error.Message is returned and the status is ignored; without a parsed JSON
  // answer the text is empty.
  std::string Refusal(RunContext&, const nlohmann::json* answer, long) const override {
    return answer ? JsonText(JsonAt(*answer, {"Response", "Error", "Message"})) : std::string();
  }

  // {"Response":{"TargetText":"你好","Source":"en","Target":"zh","RequestId":"…"}}
  // {"Response":{"Error":{"Code":"AuthFailure.SignatureFailure","Message":"…"},"RequestId":"…"}}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    // The error is checked before TargetText because a refusal arrives with status 200. Example:
    // Code "AuthFailure.SignatureFailure" with Message "m" gives "AuthFailure.SignatureFailure: m"
    // and NotConfigured; an empty message leaves the code alone.
    if (const nlohmann::json* error = JsonAt(answer, {"Response", "Error"})) {
      const std::string code = JsonText(JsonAt(*error, {"Code"}));
      const std::string message = JsonText(JsonAt(*error, {"Message"}));
      return ctx.Refused(RefusalKind(code), code + (message.empty() ? "" : ": " + message));
    }
    const nlohmann::json* text = JsonAt(answer, {"Response", "TargetText"});
    // An empty string passes here; TTextCardEngine::Execute turns a blank translation into
    // NotFound.
    if (!text || !text->is_string()) return ctx.Unreadable("no Response.TargetText");
    return text->get<std::string>();
  }
};

}  // namespace

// Registers the card under kName through TextCardEntry.
TtsEngineInfo TencentTmtTS() { return TextCardEntry<TencentTmtCard>(kName); }

}  // namespace vostra::text
