// 谷歌: the AJAX language interface; the page is a JSON object with the translation inside.
#include "common/EncodeUrl.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"
#include "web/Json.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"谷歌";
// The three %s are filled in order with the URL-encoded text, the source code and the target code.
// Only the text is encoded, and langpair joins the two codes with "|": English to Simplified
// Chinese gives langpair=en|zh-CN.
constexpr char16_t kUrlTemplate[] = u"/ajax/services/language/translate?v=1.0&q=%s&langpair=%s|%s";
// Compared with the responseStatus field inside the JSON body, not with the HTTP status of the
// transfer.
constexpr long long kStatusOk = 200;

// Languages the service names, with the locales that map onto them. Rows with id -2 stand for
// no locale and never match; the last row is the "unknown" entry.
const TLangInfos kLanguages = {
    {1078, u"af", u"南非荷兰语"},
    {1052, u"sq", u"阿尔巴尼亚语"},
    {-2, u"am", u""},
    {14337, u"ar", u"阿拉伯语 - 阿拉伯联合酋长国"},
    {15361, u"ar", u"阿拉伯语 - 巴林"},
    {5121, u"ar", u"阿拉伯语 - 阿尔及利亚"},
    {3073, u"ar", u"阿拉伯语 - 埃及"},
    {2049, u"ar", u"阿拉伯语 - 伊拉克"},
    {11265, u"ar", u"阿拉伯语 - 约旦"},
    {13313, u"ar", u"阿拉伯语 - 科威特"},
    {12289, u"ar", u"阿拉伯语 - 黎巴嫩"},
    {4097, u"ar", u"阿拉伯语 - 利比亚"},
    {6145, u"ar", u"阿拉伯语 - 摩洛哥"},
    {8193, u"ar", u"阿拉伯语 - 阿曼"},
    {16385, u"ar", u"阿拉伯语 - 卡塔尔"},
    {1025, u"ar", u"阿拉伯语 - 沙特阿拉伯"},
    {10241, u"ar", u"阿拉伯语 - 叙利亚"},
    {7169, u"ar", u"阿拉伯语 - 突尼斯"},
    {9217, u"ar", u"阿拉伯语 - 也门"},
    {-2, u"hy", u""},
    {-2, u"az", u""},
    {1069, u"eu", u"巴斯克语"},
    {-2, u"be", u""},
    {-2, u"bn", u""},
    {-2, u"bh", u""},
    {1026, u"bg", u"保加利亚语"},
    {-2, u"my", u""},
    {1027, u"ca", u"加泰罗尼亚语"},
    {-2, u"chr", u""},
    {-2, u"zh", u""},
    {2052, u"zh-CN", u"中文 - 中华人民共和国"},
    {1028, u"zh-TW", u"中文 - 台湾地区"},
    {1050, u"hr", u"克罗地亚语"},
    {1029, u"cs", u"捷克语"},
    {1030, u"da", u"丹麦语"},
    {-2, u"dv", u""},
    {1043, u"nl", u"荷兰语 - 荷兰"},
    {1033, u"en", u"英语 - 美国"},
    {-2, u"eo", u""},
    {1061, u"et", u"爱沙尼亚语"},
    {-2, u"tl", u""},
    {1035, u"fi", u"芬兰语"},
    {1036, u"fr", u"法语 - 法国"},
    {-2, u"gl", u""},
    {-2, u"ka", u""},
    {1031, u"de", u"德语 - 德国"},
    {1032, u"el", u"希腊语"},
    {-2, u"gn", u""},
    {-2, u"gu", u""},
    {-2, u"iw", u""},
    {1081, u"hi", u"印地语"},
    {1038, u"hu", u"匈牙利语"},
    {1039, u"is", u"冰岛语"},
    {1057, u"id", u"印度尼西亚语"},
    {-2, u"iu", u""},
    {1040, u"it", u"意大利语 - 意大利"},
    {1041, u"ja", u"日语"},
    {-2, u"kn", u""},
    {-2, u"kk", u""},
    {-2, u"km", u""},
    {1042, u"ko", u"朝鲜语"},
    {-2, u"ku", u""},
    {-2, u"ky", u""},
    {-2, u"lo", u""},
    {1062, u"lv", u"拉脱维亚语"},
    {1063, u"lt", u"立陶宛语"},
    {1071, u"mk", u"马其顿语"},
    {1086, u"ms", u"马来语 - 马来西亚"},
    {-2, u"ml", u""},
    {1082, u"mt", u"马耳他语"},
    {-2, u"mr", u""},
    {-2, u"mn", u""},
    {-2, u"ne", u""},
    {1044, u"no", u"挪威语(伯克梅尔)"},
    {-2, u"or", u""},
    {-2, u"ps", u""},
    {-2, u"fa", u""},
    {1045, u"pl", u"波兰语"},
    {2070, u"pt-PT", u"葡萄牙语 - 葡萄牙"},
    {-2, u"pa", u""},
    {-2, u"ro", u""},
    {1049, u"ru", u"俄语"},
    {-2, u"sa", u""},
    {3098, u"sr", u"塞尔维亚语(西里尔文)"},
    {-2, u"sd", u""},
    {-2, u"si", u""},
    {1051, u"sk", u"斯洛伐克语"},
    {1060, u"sl", u"斯洛文尼亚语"},
    {1034, u"es", u"西班牙语 - 传统排序"},
    {-2, u"sw", u""},
    {1053, u"sv", u"瑞典语"},
    {-2, u"tg", u""},
    {-2, u"ta", u""},
    {-2, u"tl", u""},
    {-2, u"te", u""},
    {1054, u"th", u"泰语"},
    {-2, u"bo", u""},
    {1055, u"tr", u"土耳其语"},
    {1058, u"uk", u"乌克兰语"},
    {1056, u"ur", u"乌尔都语"},
    {-2, u"uz", u""},
    {-2, u"ug", u""},
    {1066, u"vi", u"越南语"},
    {-1, u"", u"未知语言"},
};

// Read gets the answer as a parsed HTML page, so the JSON has to be taken back out of the page's
// text.
class GoogleTextCard final : public TextPageCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    // PageAt joins the service base with the filled-in path and query.
    return PageAt(base, FormatTemplate(kUrlTemplate, {EncodeUrlParam(ctx.Text()), ctx.SourceCode(),
                                                      ctx.TargetCode()}));
  }

  // {"responseData": {"translatedText": "..."}, "responseDetails": null, "responseStatus": 200}
  // A blank translatedText still counts as the service's answer.
  bool Read(RunContext& ctx, const web::HtmlDocument& page,
            std::u16string& translation) const override {
    // Without a body element there is no text to parse, and false is returned without a report.
    const web::HtmlNode body = page.body();
    if (!body) return false;
    // The body's text is taken as the JSON source. A parse failure or a non-object value both fall
    // into the next branch.
    const auto answer = web::JsonValue::Parse(body.outerText());
    if (!answer || !answer->IsObject()) {
      ctx.Report(Outcome::Unreadable, "the answer is not a JSON object");
      return false;
    }
    // Any value other than 200 is reported as NotFound, with the value in the message. For
    // example, a responseStatus of 400 gives "responseStatus 400". responseData is not read in
    // that case.
    if (answer->I("responseStatus") != kStatusOk) {
      ctx.Report(Outcome::NotFound,
                 "responseStatus " + std::to_string(answer->I("responseStatus")));
      return false;
    }
    // O takes a dotted path, so this reaches translatedText inside responseData. A missing member
    // or a non-string such as null fails the check below.
    const web::JsonValue translated = answer->O("responseData.translatedText");
    if (!translated.IsString()) {
      ctx.Report(Outcome::Unreadable, "no responseData.translatedText");
      return false;
    }
    // On this path no outcome is reported. The translation is handed back as the text the JSON
    // held.
    translation = translated.AsString();
    return true;
  }
};

}  // namespace

// Registered through TextPageEntry, as a page card whose answer is parsed as HTML before Read sees
// it.
TtsEngineInfo GoogleTextTS() { return TextPageEntry<GoogleTextCard>(kName); }

}  // namespace vostra::text
