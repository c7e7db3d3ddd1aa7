// LibreTranslate: a LibreTranslate server the user runs or chooses (services.ini names it; none
// is set out of the box). One JSON POST to /translate, with the user's API key when the server
// wants one; the answer carries the translation in translatedText, a refusal in "error".
#include <string>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"LibreTranslate";
constexpr char kPath[] = "/translate";

const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"}, {1028, u"zt", u"中文（繁体）"},
    {1033, u"en", u"英语"},         {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},         {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},         {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},     {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"}, {2070, u"pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"}, {1043, u"nl", u"荷兰语"},
    {1045, u"pl", u"波兰语"},       {1055, u"tr", u"土耳其语"},
    {1058, u"uk", u"乌克兰语"},     {1025, u"ar", u"阿拉伯语"},
};

class TLibreTranslateTS : public TKeyedProse {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    SecretNames = {u"key"};
  }

  bool Execute() override {
    // The server is the user's own: without its address the engine is not configured.
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    nlohmann::ordered_json body = {
        {"q", ToUtf8(SourceText)},
        {"source", ToUtf8(SourceCode)},
        {"target", ToUtf8(TargetCode)},
        {"format", "text"},
    };
    if (const std::string key = Key(u"key"); !key.empty()) body["api_key"] = key;
    const web::HttpResponse answer = PostJson(ToUtf8(base) + kPath, body.dump());
    if (answer.status >= 400) return ReadError(answer);
    return ReadAnswer(answer);
  }

  // {"error":"Invalid API key"}
  bool ReadError(const web::HttpResponse& answer) {
    if (const auto json = ParseJson(answer.body))
      if (const std::string message = JsonText(JsonAt(*json, {"error"})); !message.empty())
        Refused(Outcome::HttpStatus, message);
    return false;
  }

  // {"translatedText":"你好"}
  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json || !json->is_object()) return Unreadable("the answer is not a JSON object");
    const nlohmann::json* text = JsonAt(*json, {"translatedText"});
    if (!text || !text->is_string()) return Unreadable("no translatedText");
    return TakeTranslation(text->get<std::string>());
  }
};

}  // namespace

TtsEngineInfo LibreTranslateTS() { return TextEngineEntry<TLibreTranslateTS>(kName); }

}  // namespace vostra::text
