// 火山翻译: Volcengine's machine translation (TranslateText, 2020-06-01) with the user's access
// key pair. One JSON POST with the action in the query, signed with HMAC-SHA256 (service
// "translate") over content-type, host, X-Content-Sha256 and X-Date; the answer lists the
// translation in TranslationList[].Translation, a refusal in ResponseMetadata.Error.
#include <string>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/ServiceSigning.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"火山翻译";
constexpr char kQuery[] = "Action=TranslateText&Version=2020-06-01";  // canonical: sorted
constexpr char kService[] = "translate";
constexpr char kDefaultRegion[] = "cn-north-1";
constexpr char kContentType[] = "application/json";

const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"}, {1028, u"zh-Hant", u"中文（繁体）"},
    {1033, u"en", u"英语"},         {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},         {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},         {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},     {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"}, {2070, u"pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"}, {1055, u"tr", u"土耳其语"},
    {1066, u"vi", u"越南语"},       {1054, u"th", u"泰语"},
};

// How a refusal ends the run, by ResponseMetadata.Error.Code.
Outcome RefusalKind(const std::string& code) {
  if (code == "-429") return Outcome::TooManyRequests;
  if (code == "-415") return Outcome::DirectionUnsupported;
  for (const char* account : {"Signature", "AccessKey", "Credential", "Authentication",
                              "AccessDenied", "Unauthorized"})
    if (code.find(account) != std::string::npos) return Outcome::NotConfigured;
  return Outcome::Unreadable;
}

class TVolcengineTS : public TKeyedProse {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    SecretNames = {u"AccessKeyId", u"SecretAccessKey"};
  }

  bool Execute() override {
    if (!HasKeys({u"AccessKeyId", u"SecretAccessKey"})) return false;
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    std::string region = Key(u"Region");
    if (region.empty()) region = kDefaultRegion;
    const nlohmann::ordered_json body = {
        {"SourceLanguage", ToUtf8(SourceCode)},
        {"TargetLanguage", ToUtf8(TargetCode)},
        {"TextList", nlohmann::ordered_json::array({ToUtf8(SourceText)})},
    };
    const std::string payload = body.dump();
    const std::string url = ToUtf8(base) + "/?" + kQuery;
    const std::string host = HostOfAddress(url);
    const std::string xDate = UtcCompactTime(UnixNow());
    const std::string payloadHash = Sha256Hex(payload);

    SignedRequest signedRequest;
    signedRequest.path = PathOfAddress(url);
    signedRequest.query = kQuery;
    signedRequest.headers = {{"Content-Type", kContentType},
                             {"Host", host},
                             {"X-Content-Sha256", payloadHash},
                             {"X-Date", xDate}};
    signedRequest.payload = payload;
    const std::string authorization = VolcengineAuthorization(
        signedRequest, Key(u"AccessKeyId"), Key(u"SecretAccessKey"), region, kService, xDate);

    web::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = payload;
    request.headers = signedRequest.headers;
    request.headers.emplace_back("Authorization", authorization);
    const web::HttpResponse answer = Send(request);
    return ReadAnswer(answer);
  }

  // {"TranslationList":[{"Translation":"你好","DetectedSourceLanguage":""}],
  //  "ResponseMetadata":{"RequestId":"…","Action":"TranslateText","Version":"2020-06-01",
  //  "Service":"translate","Region":"cn-north-1"}}
  // A refusal: "ResponseMetadata":{…,"Error":{"Code":"-429","Message":"…"}}, also with an
  // error status (then the status decides the outcome and the message says why).
  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json || !json->is_object()) {
      return answer.status >= 400 ? false : Unreadable("the answer is not a JSON object");
    }
    const nlohmann::json* error = JsonAt(*json, {"ResponseMetadata", "Error"});
    if (error && !error->is_null()) {
      const std::string code = JsonText(JsonAt(*error, {"Code"}));
      const std::string message = JsonText(JsonAt(*error, {"Message"}));
      return Refused(answer.status >= 400 ? Outcome::HttpStatus : RefusalKind(code),
                     code + (message.empty() ? "" : ": " + message));
    }
    if (answer.status >= 400) return false;
    const nlohmann::json* list = JsonAt(*json, {"TranslationList"});
    if (!list || !list->is_array() || list->empty()) return Unreadable("no TranslationList");
    std::string translation;
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json* text = JsonAt(*list, {i, "Translation"});
      if (!text || !text->is_string()) return Unreadable("an entry without Translation");
      if (i > 0) translation += '\n';
      translation += text->get<std::string>();
    }
    return TakeTranslation(translation);
  }
};

}  // namespace

TtsEngineInfo VolcengineTS() { return TextEngineEntry<TVolcengineTS>(kName); }

}  // namespace vostra::text
