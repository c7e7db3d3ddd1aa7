// 必应: the translator's HTTP interface; the answer's whole text is the translation.
#include "common/EncodeUrl.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"
#include "web/ServiceConfig.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"必应";
// The application id the service issued; services.ini [keys] BingAppId may replace it.
constexpr char16_t kAppIdKey[] = u"BingAppId";
constexpr char16_t kDefaultAppId[] = u"3C71D0E5A2B84F96C0D7E1A53B29F804C6E7D15A";
constexpr char16_t kPath[] = u"/v2/Http.svc/Translate?appId=";
constexpr char16_t kQuery[] = u"&text=%s&from=%s&to=%s";

const TLangInfos kLanguages = {
    {2052, u"zh-CHS", u"中文"}, {1033, u"en", u"英文"},      {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},     {1036, u"fr", u"法语"},      {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},     {1040, u"it", u"意大利语"},  {1034, u"es", u"西班牙语"},
    {2070, u"pt", u"葡萄牙语"}, {14337, u"ar", u"阿拉伯语"},
};

class BingTextCard final : public TextPageCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }

  // The id is read for every run, so a changed services.ini counts from the next query.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const std::u16string appId = web::ServiceConfig::Key(kAppIdKey, kDefaultAppId);
    return PageAt(base, kPath + EncodeUrlParam(appId) +
                            FormatTemplate(kQuery, {EncodeUrlParam(ctx.Text()), ctx.SourceCode(),
                                                    ctx.TargetCode()}));
  }

  // Whatever the service answered with success is the translation, also an empty text.
  bool Read(RunContext&, const web::HtmlDocument& page,
            std::u16string& translation) const override {
    const web::HtmlNode body = page.body();
    if (!body) return false;
    translation = body.outerText();
    return true;
  }
};

}  // namespace

TtsEngineInfo BingTextTS() { return TextPageEntry<BingTextCard>(kName); }

}  // namespace vostra::text
