// 彩云小译: Caiyun's LingoCloud translation API with the user's token. One JSON POST to
// /v1/translator, the token in the x-authorization header, the direction as trans_type
// ("en2zh"); the answer lists the translation in target[0].
#include <string>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"彩云小译";
constexpr char kPath[] = "/v1/translator";
constexpr char kRequestId[] = "vostra";

const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"}, {1028, u"zh-Hant", u"中文（繁体）"},
    {1033, u"en", u"英语"},         {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},         {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},         {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},     {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"}, {2070, u"pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"}, {1055, u"tr", u"土耳其语"},
    {1066, u"vi", u"越南语"},
};

class TCaiyunTS : public TKeyedProse {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    SecretNames = {u"token"};
  }

  bool Execute() override {
    if (!HasKeys({u"token"})) return false;
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    const nlohmann::ordered_json body = {
        {"source", nlohmann::ordered_json::array({ToUtf8(SourceText)})},
        {"trans_type", ToUtf8(SourceCode) + "2" + ToUtf8(TargetCode)},
        {"request_id", kRequestId},
        {"detect", true},
    };
    const web::HttpResponse answer = PostJson(ToUtf8(base) + kPath, body.dump(),
                                              {{"x-authorization", "token " + Key(u"token")}});
    if (answer.status >= 400) return ReadError(answer);
    return ReadAnswer(answer);
  }

  // {"message":"Invalid token"}
  bool ReadError(const web::HttpResponse& answer) {
    if (const auto json = ParseJson(answer.body)) {
      const std::string message = JsonText(JsonAt(*json, {"message"}));
      if (!message.empty()) Refused(Outcome::HttpStatus, message);
    }
    return false;
  }

  // {"target":["你好"],"rc":0,"confidence":0.8}
  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json || !json->is_object()) return Unreadable("the answer is not a JSON object");
    const nlohmann::json* text = JsonAt(*json, {"target", size_t{0}});
    if (!text || !text->is_string()) {
      // A refusal inside a successful status names itself in "message".
      if (const std::string message = JsonText(JsonAt(*json, {"message"})); !message.empty())
        return Refused(Outcome::Unreadable, message);
      return Unreadable("no target[0]");
    }
    return TakeTranslation(text->get<std::string>());
  }
};

}  // namespace

TtsEngineInfo CaiyunTS() { return TextEngineEntry<TCaiyunTS>(kName); }

}  // namespace vostra::text
