// 微软翻译: Microsoft's Translator API (version 3.0) with the user's subscription key. One JSON
// POST to /translate with the directions in the query, the key (and the resource's region, when
// it has one) in headers; the answer lists the translation in [0].translations[0].text.
#include <string>

#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"微软翻译";
constexpr char kPath[] = "/translate?api-version=3.0";

const TLangInfos kLanguages = {
    {2052, u"zh-Hans", u"中文（简体）"},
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
    {2070, u"pt-pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},
    {1043, u"nl", u"荷兰语"},
    {1055, u"tr", u"土耳其语"},
    {1066, u"vi", u"越南语"},
    {1054, u"th", u"泰语"},
};

class MicrosoftTranslatorCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  std::vector<std::u16string> RequiredKeys() const override { return {u"key"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"key"}; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Ocp-Apim-Subscription-Key", ctx.Key(u"key")}};
    // A global resource has no region; a regional one must name it.
    if (const std::string region = ctx.Key(u"region"); !region.empty())
      headers.emplace_back("Ocp-Apim-Subscription-Region", region);
    const nlohmann::json body = nlohmann::json::array({{{"Text", ToUtf8(ctx.Text())}}});
    const std::string url = base + kPath + "&from=" + ToUtf8(EncodeUrlParam(ctx.SourceCode())) +
                            "&to=" + ToUtf8(EncodeUrlParam(ctx.TargetCode()));
    return JsonPost(url, body.dump(), std::move(headers));
  }

  // {"error":{"code":401000,"message":"The request is not authorized because credentials are
  // missing or invalid."}}
  std::string Refusal(RunContext&, const nlohmann::json* answer, long) const override {
    return answer ? JsonText(JsonAt(*answer, {"error", "message"})) : std::string();
  }

  // [{"translations":[{"text":"你好","to":"zh-Hans"}]}]
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    const nlohmann::json* text = JsonAt(answer, {size_t{0}, "translations", size_t{0}, "text"});
    if (!text || !text->is_string()) return ctx.Unreadable("no [0].translations[0].text");
    return text->get<std::string>();
  }
};

}  // namespace

TtsEngineInfo MicrosoftTranslatorTS() { return TextCardEntry<MicrosoftTranslatorCard>(kName); }

}  // namespace vostra::text
