// LibreTranslate: a LibreTranslate server the user runs or chooses (services.ini names it; none
// is set out of the box). One JSON POST to /translate, with the user's API key when the server
// wants one; the answer carries the translation in translatedText, a refusal in "error".
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"LibreTranslate";
constexpr char kPath[] = "/translate";

const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"},
    {1028, u"zt", u"中文（繁体）"},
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
    {1043, u"nl", u"荷兰语"},
    {1045, u"pl", u"波兰语"},
    {1055, u"tr", u"土耳其语"},
    {1058, u"uk", u"乌克兰语"},
    {1025, u"ar", u"阿拉伯语"},
};

class LibreTranslateCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  std::vector<std::u16string> SecretNames() const override { return {u"key"}; }

  // The server is the user's own: without its address the engine is not configured.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    nlohmann::ordered_json body = {
        {"q", ToUtf8(ctx.Text())},
        {"source", ToUtf8(ctx.SourceCode())},
        {"target", ToUtf8(ctx.TargetCode())},
        {"format", "text"},
    };
    if (const std::string key = ctx.Key(u"key"); !key.empty()) body["api_key"] = key;
    return JsonPost(base + kPath, body.dump());
  }

  // {"error":"Invalid API key"}
  std::string Refusal(RunContext&, const nlohmann::json* answer, long) const override {
    return answer ? JsonText(JsonAt(*answer, {"error"})) : std::string();
  }

  // {"translatedText":"你好"}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    const nlohmann::json* text = JsonAt(answer, {"translatedText"});
    if (!text || !text->is_string()) return ctx.Unreadable("no translatedText");
    return text->get<std::string>();
  }
};

}  // namespace

TtsEngineInfo LibreTranslateTS() { return TextCardEntry<LibreTranslateCard>(kName); }

}  // namespace vostra::text
