// 谷歌云翻译: Google Cloud Translation (basic, v2) with the user's API key. One JSON POST, the key
// in the query as the interface wants it (the address is shown and logged without it); the
// answer lists the translation in data.translations[0].translatedText.
#include <string>

#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"谷歌云翻译";
constexpr char kPath[] = "/language/translate/v2?key=";

const TLangInfos kLanguages = {
    {2052, u"zh-CN", u"中文（简体）"},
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
    {2070, u"pt-PT", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},
    {1043, u"nl", u"荷兰语"},
    {1055, u"tr", u"土耳其语"},
    {1066, u"vi", u"越南语"},
    {1054, u"th", u"泰语"},
};

class GoogleCloudCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  std::vector<std::u16string> RequiredKeys() const override { return {u"key"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"key"}; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const nlohmann::ordered_json body = {
        {"q", ToUtf8(ctx.Text())},
        {"source", ToUtf8(ctx.SourceCode())},
        {"target", ToUtf8(ctx.TargetCode())},
        {"format", "text"},
    };
    return JsonPost(base + kPath + ToUtf8(EncodeUrlParam(FromUtf8(ctx.Key(u"key")))), body.dump());
  }

  // {"error":{"code":400,"message":"API key not valid. Please pass a valid API key.",
  //  "status":"INVALID_ARGUMENT"}}
  std::string Refusal(RunContext&, const nlohmann::json* answer, long) const override {
    return answer ? JsonText(JsonAt(*answer, {"error", "message"})) : std::string();
  }

  // {"data":{"translations":[{"translatedText":"你好"}]}}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    const nlohmann::json* text =
        JsonAt(answer, {"data", "translations", size_t{0}, "translatedText"});
    if (!text || !text->is_string())
      return ctx.Unreadable("no data.translations[0].translatedText");
    return text->get<std::string>();
  }
};

}  // namespace

TtsEngineInfo GoogleCloudTS() { return TextCardEntry<GoogleCloudCard>(kName); }

}  // namespace vostra::text
