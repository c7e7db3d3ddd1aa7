// 谷歌翻译: the translate interface of Google's web clients. One GET; the answer is a JSON array
// whose first member lists the translated segments.
#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"谷歌翻译";
// sl, tl and q in this order; dt=t asks for the translation only.
constexpr char16_t kQuery[] =
    u"/translate_a/single?client=gtx&ie=UTF-8&oe=UTF-8&sl=%s&tl=%s&dt=t&q=%s";

const TLangInfos kLanguages = {
    {kLangAutoDetect, u"auto", u"自动检测"},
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
    {1045, u"pl", u"波兰语"},
    {1053, u"sv", u"瑞典语"},
    {1030, u"da", u"丹麦语"},
    {1035, u"fi", u"芬兰语"},
    {1044, u"no", u"挪威语"},
    {1029, u"cs", u"捷克语"},
    {1032, u"el", u"希腊语"},
    {1038, u"hu", u"匈牙利语"},
    {1048, u"ro", u"罗马尼亚语"},
    {1026, u"bg", u"保加利亚语"},
    {1058, u"uk", u"乌克兰语"},
    {1055, u"tr", u"土耳其语"},
};

class GoogleTranslateCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }

  bool Accepts(RunContext& ctx) const override { return AcceptsTarget(ctx); }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    web::HttpRequest request;
    request.url = base + ToUtf8(FormatTemplate(kQuery, {EncodeUrlParam(ctx.SourceCode()),
                                                        EncodeUrlParam(ctx.TargetCode()),
                                                        EncodeUrlParam(ctx.Text())}));
    return request;  // 429 and the "sorry" page are told by the transfer
  }

  // [[["你好","hello",null,null,10],["世界","world",null,null,10]],null,"en",...]
  // The translation is the concatenation of the segments' first members. Nothing to translate
  // comes back as [null,null,"en",...].
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_array() || answer.empty())
      return ctx.Unreadable("the answer is not a JSON array");
    const nlohmann::json& segments = answer[0];
    if (segments.is_null()) {
      ctx.Report(Outcome::NotFound, "no translated segments");
      return std::nullopt;
    }
    if (!segments.is_array() || segments.empty())
      return ctx.Unreadable("no list of segments at [0]");
    std::string translation;
    bool anySegment = false;
    for (const nlohmann::json& segment : segments) {
      if (!segment.is_array() || segment.empty() || !segment[0].is_string()) continue;
      translation += segment[0].get<std::string>();
      anySegment = true;
    }
    if (!anySegment) return ctx.Unreadable("no segment holds a translation");
    return translation;
  }
};

}  // namespace

TtsEngineInfo GoogleTranslateTS() { return TextCardEntry<GoogleTranslateCard>(kName); }

}  // namespace vostra::text
