// 微软翻译: Microsoft's Translator API (version 3.0) with the user's subscription key. One JSON
// POST to /translate with the directions in the query, the key (and the resource's region, when
// it has one) in headers; the answer lists the translation in [0].translations[0].text.
#include <string>

#include "common/EncodeUrl.h"
#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"微软翻译";
constexpr char kPath[] = "/translate?api-version=3.0";

const TLangInfos kLanguages = {
    {2052, u"zh-Hans", u"中文（简体）"}, {1028, u"zh-Hant", u"中文（繁体）"},
    {1033, u"en", u"英语"},              {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},              {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},              {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},          {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"}, {2070, u"pt-pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},  {1043, u"nl", u"荷兰语"},
    {1055, u"tr", u"土耳其语"},          {1066, u"vi", u"越南语"},
    {1054, u"th", u"泰语"},
};

class TMicrosoftTranslatorTS : public TKeyedProse {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    SecretNames = {u"key"};
  }

  bool Execute() override {
    if (!HasKeys({u"key"})) return false;
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Ocp-Apim-Subscription-Key", Key(u"key")}};
    // A global resource has no region; a regional one must name it.
    if (const std::string region = Key(u"region"); !region.empty())
      headers.emplace_back("Ocp-Apim-Subscription-Region", region);
    const nlohmann::json body = nlohmann::json::array({{{"Text", ToUtf8(SourceText)}}});
    const std::string url = ToUtf8(base) + kPath + "&from=" + ToUtf8(EncodeUrlParam(SourceCode)) +
                            "&to=" + ToUtf8(EncodeUrlParam(TargetCode));
    const web::HttpResponse answer = PostJson(url, body.dump(), std::move(headers));
    if (answer.status >= 400) return ReadError(answer);
    return ReadAnswer(answer);
  }

  // {"error":{"code":401000,"message":"The request is not authorized because credentials are
  // missing or invalid."}}
  bool ReadError(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json) return false;
    const std::string message = JsonText(JsonAt(*json, {"error", "message"}));
    if (!message.empty()) Refused(Outcome::HttpStatus, message);
    return false;
  }

  // [{"translations":[{"text":"你好","to":"zh-Hans"}]}]
  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json) return Unreadable("the answer is not JSON");
    const nlohmann::json* text = JsonAt(*json, {size_t{0}, "translations", size_t{0}, "text"});
    if (!text || !text->is_string()) return Unreadable("no [0].translations[0].text");
    return TakeTranslation(text->get<std::string>());
  }
};

}  // namespace

TtsEngineInfo MicrosoftTranslatorTS() { return TextEngineEntry<TMicrosoftTranslatorTS>(kName); }

}  // namespace vostra::text
