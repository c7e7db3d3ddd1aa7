// 谷歌云翻译: Google Cloud Translation (basic, v2) with the user's API key. One JSON POST, the key
// in the query as the interface wants it (the address is shown and logged without it); the
// answer lists the translation in data.translations[0].translatedText.
#include <string>

#include "common/EncodeUrl.h"
#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"谷歌云翻译";
constexpr char kPath[] = "/language/translate/v2?key=";

const TLangInfos kLanguages = {
    {2052, u"zh-CN", u"中文（简体）"}, {1028, u"zh-TW", u"中文（繁体）"},
    {1033, u"en", u"英语"},            {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},            {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},            {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},        {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"}, {2070, u"pt-PT", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"}, {1043, u"nl", u"荷兰语"},
    {1055, u"tr", u"土耳其语"},        {1066, u"vi", u"越南语"},
    {1054, u"th", u"泰语"},
};

class TGoogleCloudTS : public TKeyedProse {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    SecretNames = {u"key"};
  }

  bool Execute() override {
    if (!HasKeys({u"key"})) return false;
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    const nlohmann::ordered_json body = {
        {"q", ToUtf8(SourceText)},
        {"source", ToUtf8(SourceCode)},
        {"target", ToUtf8(TargetCode)},
        {"format", "text"},
    };
    const web::HttpResponse answer =
        PostJson(ToUtf8(base) + kPath + ToUtf8(EncodeUrlParam(FromUtf8(Key(u"key")))), body.dump());
    if (answer.status >= 400) return ReadError(answer);
    return ReadAnswer(answer);
  }

  // {"error":{"code":400,"message":"API key not valid. Please pass a valid API key.",
  //  "status":"INVALID_ARGUMENT"}}
  bool ReadError(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json) return false;
    const std::string message = JsonText(JsonAt(*json, {"error", "message"}));
    if (!message.empty()) Refused(Outcome::HttpStatus, message);
    return false;
  }

  // {"data":{"translations":[{"translatedText":"你好"}]}}
  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json) return Unreadable("the answer is not JSON");
    const nlohmann::json* text =
        JsonAt(*json, {"data", "translations", size_t{0}, "translatedText"});
    if (!text || !text->is_string()) return Unreadable("no data.translations[0].translatedText");
    return TakeTranslation(text->get<std::string>());
  }
};

}  // namespace

TtsEngineInfo GoogleCloudTS() { return TextEngineEntry<TGoogleCloudTS>(kName); }

}  // namespace vostra::text
