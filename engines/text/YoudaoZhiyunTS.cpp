// 有道智云: Youdao's text translation API with the user's application key and secret. One form
// POST to /api, signed (v3) with the SHA-256 of appKey + input + salt + curtime + secret; the
// answer lists the translation in translation[]. Refusals come with status 200 and an errorCode.
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/ServiceSigning.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"有道智云";
constexpr char kPath[] = "/api";
constexpr char kSignType[] = "v3";

// Locale ids map to the codes the service expects. Two ids share "es" and two share "pt", so one
// code can serve more than one locale id.
const TLangInfos kLanguages = {
    {2052, u"zh-CHS", u"中文（简体）"},
    {1028, u"zh-CHT", u"中文（繁体）"},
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
    {1055, u"tr", u"土耳其语"},
    {1066, u"vi", u"越南语"},
    {1054, u"th", u"泰语"},
};

// One row of kRefusals: the errorCode exactly as the answer spells it, the outcome it is reported
// as, and the text added to the report.
struct Refusal {
  const char* code;
  Outcome kind;
  const char* meaning;
};

// The errorCodes a user meets; any other is shown by its number.
constexpr Refusal kRefusals[] = {
    {"102", Outcome::DirectionUnsupported, "不支持的语言类型"},
    {"108", Outcome::NotConfigured, "应用ID无效"},
    {"110", Outcome::NotConfigured, "无相关服务的有效应用"},
    {"111", Outcome::NotConfigured, "开发者账号无效"},
    {"202", Outcome::NotConfigured, "签名检验失败"},
    {"206", Outcome::NotConfigured, "时间戳无效"},
    {"401", Outcome::NotConfigured, "账户已经欠费"},
    {"411", Outcome::TooManyRequests, "访问频率受限"},
    {"412", Outcome::TooManyRequests, "长请求过于频繁"},
};

class YoudaoZhiyunCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  // The run needs both keys, and both are also listed as secret names.
  std::vector<std::u16string> RequiredKeys() const override { return {u"appKey", u"secret"}; }
  std::vector<std::u16string> SecretNames() const override { return {u"appKey", u"secret"}; }

  // The form and the signature are built from the same q, salt and curtime strings, so the service
  // can recompute the sign. A new UUID salt is made for each request.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const std::string appKey = ctx.Key(u"appKey");
    // q is the run's text as UTF-8; these exact bytes are both sent and signed.
    const std::string q = ToUtf8(ctx.Text());
    const std::string salt = RandomUuid();
    const std::string curtime = std::to_string(UnixNow());
    return FormPost(base + kPath,
                    {{"q", q},
                     {"from", ToUtf8(ctx.SourceCode())},
                     {"to", ToUtf8(ctx.TargetCode())},
                     {"appKey", appKey},
                     {"salt", salt},
                     {"sign", YoudaoV3Sign(appKey, q, salt, curtime, ctx.Key(u"secret"))},
                     {"signType", kSignType},
                     {"curtime", curtime}});
  }

  // {"errorCode":"0","query":"hello","translation":["你好"],"l":"en2zh-CHS"}
  // {"errorCode":"202","l":"null2null"}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    // A missing or empty errorCode counts as unreadable, not as success, because only "0" marks a
    // translation.
    const std::string code = JsonText(JsonAt(answer, {"errorCode"}));
    if (code.empty()) return ctx.Unreadable("no errorCode");
    if (code != "0") {
      // This scans the nine known codes. For example, "411" is reported as TooManyRequests with
      // its meaning, while an unlisted code such as "999" falls through to Unreadable with only
      // its number.
      for (const auto& refusal : kRefusals)
        if (code == refusal.code)
          return ctx.Refused(refusal.kind, "errorCode " + code + " " + refusal.meaning);
      return ctx.Refused(Outcome::Unreadable, "errorCode " + code);
    }
    const nlohmann::json* lines = JsonAt(answer, {"translation"});
    // An empty list is refused just as a missing one is, so a successful read always has at least
    // one entry.
    if (!lines || !lines->is_array() || lines->empty())
      return ctx.Unreadable("no translation list");
    std::string translation;
    // Entries are joined with newlines, so ["a","b"] gives "a\nb". A single entry that is not a
    // string rejects the whole answer instead of being skipped.
    for (size_t i = 0; i < lines->size(); ++i) {
      if (!(*lines)[i].is_string()) return ctx.Unreadable("a translation entry that is not text");
      if (i > 0) translation += '\n';
      translation += (*lines)[i].get<std::string>();
    }
    return translation;
  }
};

}  // namespace

// Registers the card under the same name that the card itself reports.
TtsEngineInfo YoudaoZhiyunTS() { return TextCardEntry<YoudaoZhiyunCard>(kName); }

}  // namespace vostra::text
