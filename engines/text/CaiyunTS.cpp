// 彩云小译: Caiyun's LingoCloud translation API with the user's token. One JSON POST to
// /v1/translator, the token in the x-authorization header, the direction as trans_type
// ("en2zh"); the answer lists the translation in target[0].
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

// The engine's display name, also passed to TextCardEntry when the card is registered.
constexpr char16_t kName[] = u"彩云小译";
constexpr char kPath[] = "/v1/translator";
// A fixed request_id, so every request carries the same value.
constexpr char kRequestId[] = "vostra";

// The codes become the two halves of trans_type. Several locales share a code: 1034 and 3082 both
// give "es", and 2070 and 1046 both give "pt".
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
};

class CaiyunCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  std::vector<std::u16string> RequiredKeys() const override { return {u"token"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"token"}; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    // ordered_json keeps the keys in the order written here when the body is dumped. The text goes
    // as a one-member array. Example: English to Simplified Chinese gives "en" + "2" + "zh" =
    // "en2zh".
    const nlohmann::ordered_json body = {
        {"source", nlohmann::ordered_json::array({ToUtf8(ctx.Text())})},
        {"trans_type", ToUtf8(ctx.SourceCode()) + "2" + ToUtf8(ctx.TargetCode())},
        {"request_id", kRequestId},
        {"detect", true},
    };
    // The header value is the word "token", a space and the key: the key abc gives "token abc".
    return JsonPost(base + kPath, body.dump(), {{"x-authorization", "token " + ctx.Key(u"token")}});
  }

  // {"message":"Invalid token"}
  std::string Refusal(RunContext&, const nlohmann::json* answer, long) const override {
    // With no parsed answer the refusal text is empty; otherwise it is the top-level "message".
    return answer ? JsonText(JsonAt(*answer, {"message"})) : std::string();
  }

  // {"target":["你好"],"rc":0,"confidence":0.8}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    // A JSON array or scalar cannot hold target, so it is reported as unreadable before any
    // lookup.
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    const nlohmann::json* text = JsonAt(answer, {"target", size_t{0}});
    // JsonAt gives null when target or its first member is missing.
    if (!text || !text->is_string()) {
      // A refusal inside a successful status names itself in "message".
      if (const std::string message = JsonText(JsonAt(answer, {"message"})); !message.empty())
        return ctx.Refused(Outcome::Unreadable, message);
      return ctx.Unreadable("no target[0]");
    }
    // The first member is taken as it stands; any further members of target are not read.
    return text->get<std::string>();
  }
};

}  // namespace

TtsEngineInfo CaiyunTS() { return TextCardEntry<CaiyunCard>(kName); }

}  // namespace vostra::text
