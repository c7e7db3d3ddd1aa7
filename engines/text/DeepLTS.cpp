// DeepL: DeepL's API with the user's authentication key. One JSON POST to /v2/translate, the key
// in the Authorization header (the service no longer takes it in the body or the query); the
// answer lists the translation in translations[0].text. Keys ending ":fx" belong to the free
// API and its own host.
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"
#include "web/ServiceConfig.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"DeepL";
constexpr char kPath[] = "/v2/translate";
constexpr char kFreeBase[] = "https://api-free.deepl.com";
constexpr char kProBase[] = "https://api.deepl.com";
constexpr char kFreeKeySuffix[] = ":fx";
// "Quota exceeded": the characters of the account's period are used up.
constexpr long kQuotaExceeded = 456;

const TLangInfos kLanguages = {
    {2052, u"ZH", u"中文"},
    {1033, u"EN", u"英语"},
    {2057, u"EN", u"英语（英国）"},
    {1041, u"JA", u"日语"},
    {1042, u"KO", u"韩语"},
    {1036, u"FR", u"法语"},
    {1031, u"DE", u"德语"},
    {1049, u"RU", u"俄语"},
    {1040, u"IT", u"意大利语"},
    {1034, u"ES", u"西班牙语"},
    {3082, u"ES", u"西班牙语（现代排序）"},
    {2070, u"PT", u"葡萄牙语（葡萄牙）"},
    {1046, u"PT", u"葡萄牙语（巴西）"},
    {1043, u"NL", u"荷兰语"},
    {1045, u"PL", u"波兰语"},
    {1053, u"SV", u"瑞典语"},
    {1055, u"TR", u"土耳其语"},
    {1058, u"UK", u"乌克兰语"},
};

class DeepLCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  std::vector<std::u16string> RequiredKeys() const override { return {u"key"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"key"}; }

  // services.ini may name the host; otherwise the key says which API it belongs to.
  std::u16string Base(RunContext& ctx, std::u16string_view section) const override {
    const std::u16string configured = web::ServiceConfig::BaseUrl(section, ctx.Engine());
    if (!configured.empty()) return configured;
    return FromUtf8(ctx.Key(u"key").ends_with(kFreeKeySuffix) ? kFreeBase : kProBase);
  }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const nlohmann::ordered_json body = {
        {"text", nlohmann::ordered_json::array({ToUtf8(ctx.Text())})},
        {"target_lang", ToUtf8(ctx.TargetCode())},
        {"source_lang", ToUtf8(ctx.SourceCode())},
    };
    return JsonPost(base + kPath, body.dump(),
                    {{"Authorization", "DeepL-Auth-Key " + ctx.Key(u"key")}});
  }

  // {"message":"Wrong endpoint. Use https://api.deepl.com"}
  std::string Refusal(RunContext&, const nlohmann::json* answer, long status) const override {
    std::string message = answer ? JsonText(JsonAt(*answer, {"message"})) : std::string();
    if (status == kQuotaExceeded)
      message = "quota used up" + (message.empty() ? "" : ": " + message);
    return message;
  }

  // {"translations":[{"detected_source_language":"EN","text":"你好"}]}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    const nlohmann::json* text = JsonAt(answer, {"translations", size_t{0}, "text"});
    if (!text || !text->is_string()) return ctx.Unreadable("no translations[0].text");
    return text->get<std::string>();
  }
};

}  // namespace

TtsEngineInfo DeepLTS() { return TextCardEntry<DeepLCard>(kName); }

}  // namespace vostra::text
