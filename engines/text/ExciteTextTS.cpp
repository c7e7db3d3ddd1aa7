// Excite翻译: the simplified-Chinese translation page of Excite's Japanese site; the translation
// is the text of the element with the id "after".
#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"Excite翻译";
// wb_lp is the two codes written together: ENCH, CHKO, ...
constexpr char16_t kUrlTemplate[] = u"/world/jiantizi/?before=%s&wb_lp=%s%s&big5=no";
constexpr char16_t kResultElement[] = u"after";

const TLangInfos kLanguages = {
    {1033, u"EN", u"英文"},
    {2052, u"CH", u"中文"},
    {1041, u"JA", u"日语"},
    {1042, u"KO", u"韩语"},
};

class ExciteCard final : public TextPageCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kUrlTemplate, {EncodeUrlParam(ctx.Text()), ctx.SourceCode(),
                                                      ctx.TargetCode()}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page,
            std::u16string& translation) const override {
    const web::HtmlNode element = page.getElementById(kResultElement);
    if (!element) return false;
    translation = element.outerText();
    return !Trim(translation).empty();
  }
};

}  // namespace

TtsEngineInfo ExciteTextTS() { return TextPageEntry<ExciteCard>(kName); }

}  // namespace vostra::text
