// 火山翻译: Volcengine's machine translation (TranslateText, 2020-06-01) with the user's access
// key pair. One JSON POST with the action in the query, signed with HMAC-SHA256 (service
// "translate") over content-type, host, X-Content-Sha256 and X-Date; the answer lists the
// translation in TranslationList[].Translation, a refusal in ResponseMetadata.Error.
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/ServiceSigning.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"火山翻译";
constexpr char kQuery[] = "Action=TranslateText&Version=2020-06-01";  // canonical: sorted
constexpr char kService[] = "translate";
constexpr char kDefaultRegion[] = "cn-north-1";
constexpr char kContentType[] = "application/json";

// Traditional Chinese goes out as zh-Hant; 1034 and 3082 share "es", and 2070 and 1046 share "pt".
const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"},
    {1028, u"zh-Hant", u"中文（繁体）"},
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

// How a refusal ends the run, by ResponseMetadata.Error.Code.
Outcome RefusalKind(const std::string& code) {
  // The two numeric codes are matched exactly and first. Any other code containing one of the
  // listed words counts as a key or account problem, for example a code with "AccessKey" anywhere
  // in it; every remaining code is unreadable.
  if (code == "-429") return Outcome::TooManyRequests;
  if (code == "-415") return Outcome::DirectionUnsupported;
  for (const char* account :
       {"Signature", "AccessKey", "Credential", "Authentication", "AccessDenied", "Unauthorized"})
    if (code.find(account) != std::string::npos) return Outcome::NotConfigured;
  return Outcome::Unreadable;
}

class VolcengineCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  // Region is optional and falls back to kDefaultRegion in Request.
  std::vector<std::u16string> RequiredKeys() const override {
    return {u"AccessKeyId", u"SecretAccessKey"};
  }
  std::vector<std::u16string> SecretNames() const override {
    return {u"AccessKeyId", u"SecretAccessKey"};
  }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    std::string region = ctx.Key(u"Region");
    if (region.empty()) region = kDefaultRegion;
    const nlohmann::ordered_json body = {
        {"SourceLanguage", ToUtf8(ctx.SourceCode())},
        {"TargetLanguage", ToUtf8(ctx.TargetCode())},
        {"TextList", nlohmann::ordered_json::array({ToUtf8(ctx.Text())})},
    };
    const std::string payload = body.dump();
    // The action and version ride in the query. kQuery is also given to the signer as the query,
    // so the signed query and the sent query are the same text.
    const std::string url = base + "/?" + kQuery;
    const std::string host = HostOfAddress(url);
    // One UnixNow() reading feeds both the X-Date header and the signer, so they cannot disagree.
    const std::string xDate = UtcCompactTime(UnixNow());
    // The body's hash is sent in X-Content-Sha256 and, being among the signed headers, is covered
    // by the signature.
    const std::string payloadHash = Sha256Hex(payload);

    SignedRequest signedRequest;
    signedRequest.path = PathOfAddress(url);
    signedRequest.query = kQuery;
    signedRequest.headers = {{"Content-Type", kContentType},
                             {"Host", host},
                             {"X-Content-Sha256", payloadHash},
                             {"X-Date", xDate}};
    signedRequest.payload = payload;
    // The region is passed into the signature computation, so a different Region gives a different
    // Authorization value.
    const std::string authorization =
        VolcengineAuthorization(signedRequest, ctx.Key(u"AccessKeyId"), ctx.Key(u"SecretAccessKey"),
                                region, kService, xDate);

    web::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = payload;
    // The sent headers are a copy of the signed ones, so each signed header goes out with the
    // value that was signed. Authorization is appended only after signing, since it is computed
    // from them.
    request.headers = signedRequest.headers;
    request.headers.emplace_back("Authorization", authorization);
    return request;
  }

  // A refusal: "ResponseMetadata":{…,"Error":{"Code":"-429","Message":"…"}}, also with an error
  // status (then the status decides the outcome and the message says why).
  static std::string ErrorText(const nlohmann::json* error) {
    // Example: Code "-429" with Message "m" gives "-429: m"; an empty message leaves "-429".
    const std::string code = JsonText(JsonAt(*error, {"Code"}));
    const std::string message = JsonText(JsonAt(*error, {"Message"}));
    return code + (message.empty() ? "" : ": " + message);
  }
  // An Error member that is JSON null counts as no error, so such an answer is read as a
  // translation.
  static const nlohmann::json* ErrorOf(const nlohmann::json& answer) {
    const nlohmann::json* error = JsonAt(answer, {"ResponseMetadata", "Error"});
    return error && !error->is_null() ? error : nullptr;
  }

  // The status is ignored here; without a JSON object answer, or without an error in it, the text
  // is empty.
  std::string Refusal(RunContext&, const nlohmann::json* answer, long) const override {
    if (!answer || !answer->is_object()) return {};
    const nlohmann::json* error = ErrorOf(*answer);
    return error ? ErrorText(error) : std::string();
  }

  // {"TranslationList":[{"Translation":"你好","DetectedSourceLanguage":""}],
  //  "ResponseMetadata":{"RequestId":"…","Action":"TranslateText","Version":"2020-06-01",
  //  "Service":"translate","Region":"cn-north-1"}}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    // The error is checked before TranslationList, so a refusal that comes with a good status
    // still ends the run through RefusalKind.
    if (const nlohmann::json* error = ErrorOf(answer))
      return ctx.Refused(RefusalKind(JsonText(JsonAt(*error, {"Code"}))), ErrorText(error));
    const nlohmann::json* list = JsonAt(answer, {"TranslationList"});
    if (!list || !list->is_array() || list->empty()) return ctx.Unreadable("no TranslationList");
    std::string translation;
    // Entries are joined in order with a line break between them: entries "a" and "b" give "a", a
    // line break, then "b". A single entry that is not a string fails the whole answer.
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json* text = JsonAt(*list, {i, "Translation"});
      if (!text || !text->is_string()) return ctx.Unreadable("an entry without Translation");
      if (i > 0) translation += '\n';
      translation += text->get<std::string>();
    }
    return translation;
  }
};

}  // namespace

// Registers the card under kName through TextCardEntry.
TtsEngineInfo VolcengineTS() { return TextCardEntry<VolcengineCard>(kName); }

}  // namespace vostra::text
