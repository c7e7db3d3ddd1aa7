// 爱词霸: the example-sentence client page; each "mContentLi" block holds one pair.
#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/examples/ExampleCard.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

constexpr std::u16string_view kName = u"爱词霸";

// English first.
const TLangInfos kLanguages = {{1033, u"EN", u"英文"}, {2052, u"ZH_CN", u"中文"}};

// Fills: word (the language codes are not part of the address).
constexpr std::u16string_view kPath = u"/v5client/djsearchV5.php/s/%s/num/10";

class IcibaCard final : public ExamplePageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TSentenceList& pairs) const override {
    const web::HtmlCollection divs = page.getElementsByTagName(u"div");
    if (divs.length() == 0) return false;
    for (size_t i = 0; i < divs.length(); ++i) {
      const web::HtmlNode block = divs.item(i);
      if (!EqualsIgnoreAsciiCase(block.className(), u"mContentLi")) continue;
      // The first inner div carries the sentence as its second child, the second the
      // translation.
      const web::HtmlCollection inner = block.all().tags(u"DIV");
      TSentenceInfo pair;
      pair.Source = inner.item(0).children().item(1).outerText();
      pair.Target = inner.item(1).outerText();
      pairs.push_back(std::move(pair));
    }
    return true;
  }
};

}  // namespace

TtsEngineInfo IcibaExample() { return ExamplePageEntry<IcibaCard>(kName); }

}  // namespace vostra::examples
