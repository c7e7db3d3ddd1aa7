// 百度翻译: Baidu's general translation API with the user's APP ID and key. One form POST, signed
// with the MD5 of appid + q + salt + key; the answer lists the translation line by line in
// trans_result[].dst. Refusals come with status 200 as error_code and error_msg.
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/ServiceSigning.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"百度翻译";
constexpr char kPath[] = "/api/trans/vip/translate";
constexpr size_t kSaltDigits = 10;

const TLangInfos kLanguages = {
    {2052, u"zh", u"中文（简体）"},
    {1028, u"cht", u"中文（繁体）"},
    {1033, u"en", u"英语"},
    {1041, u"jp", u"日语"},
    {1042, u"kor", u"韩语"},
    {1036, u"fra", u"法语"},
    {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},
    {1034, u"spa", u"西班牙语"},
    {3082, u"spa", u"西班牙语（现代排序）"},
    {2070, u"pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},
    {1043, u"nl", u"荷兰语"},
    {1055, u"tr", u"土耳其语"},
    {1066, u"vie", u"越南语"},
    {1054, u"th", u"泰语"},
};

// How a refusal ends the run, by error_code.
Outcome RefusalKind(const std::string& code) {
  // 54003 access frequency limited, 54005 long texts sent too often.
  if (code == "54003" || code == "54005") return Outcome::TooManyRequests;
  // Unauthorised user, wrong signature, no balance, address not allowed, service closed,
  // account not verified: the user's settings or account.
  for (const char* account : {"52003", "54001", "54004", "58000", "58002", "90107"})
    if (code == account) return Outcome::NotConfigured;
  if (code == "58001") return Outcome::DirectionUnsupported;
  return Outcome::Unreadable;
}

class BaiduFanyiCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  std::vector<std::u16string> RequiredKeys() const override { return {u"appid", u"key"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"appid", u"key"}; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const std::string appid = ctx.Key(u"appid");
    const std::string q = ToUtf8(ctx.Text());
    const std::string salt = RandomNumberText(kSaltDigits);
    return FormPost(base + kPath, {{"q", q},
                                   {"from", ToUtf8(ctx.SourceCode())},
                                   {"to", ToUtf8(ctx.TargetCode())},
                                   {"appid", appid},
                                   {"salt", salt},
                                   {"sign", BaiduFanyiSign(appid, q, salt, ctx.Key(u"key"))}});
  }

  // {"from":"en","to":"zh","trans_result":[{"src":"apple","dst":"苹果"}]}
  // {"error_code":"54001","error_msg":"Invalid Sign"}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    const std::string code = JsonText(JsonAt(answer, {"error_code"}));
    if (!code.empty() && code != "52000") {
      const std::string message = JsonText(JsonAt(answer, {"error_msg"}));
      return ctx.Refused(RefusalKind(code), code + (message.empty() ? "" : " " + message));
    }
    const nlohmann::json* lines = JsonAt(answer, {"trans_result"});
    if (!lines || !lines->is_array() || lines->empty()) return ctx.Unreadable("no trans_result");
    std::string translation;
    for (size_t i = 0; i < lines->size(); ++i) {
      const nlohmann::json* dst = JsonAt(*lines, {i, "dst"});
      if (!dst || !dst->is_string()) return ctx.Unreadable("a trans_result entry without dst");
      if (i > 0) translation += '\n';
      translation += dst->get<std::string>();
    }
    return translation;
  }
};

}  // namespace

TtsEngineInfo BaiduFanyiTS() { return TextCardEntry<BaiduFanyiCard>(kName); }

}  // namespace vostra::text
