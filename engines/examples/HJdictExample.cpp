// 沪江小D: the dictionary application's sentence pages; a list of items, each a sentence box and
// a translation box.
#include "common/EncodeUrl.h"
#include "common/LangIds.h"
#include "engines/examples/ExampleCard.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

constexpr std::u16string_view kName = u"沪江小D";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"}, {1033, u"en", u"英文"}, {1041, u"ja", u"日语"}};

// Path (fills: word) and result box by the sum of the two language ids.
constexpr int32_t kChineseEnglish = kLangChinese + kLangEnglish;
constexpr int32_t kChineseJapanese = kLangChinese + kLangJapanese;
constexpr std::u16string_view kEnglishPath = u"/app/sent/%s";
constexpr std::u16string_view kEnglishBox = u"search_result_box_phrases";
constexpr std::u16string_view kJapanesePath = u"/app/jp/sent/%s";
constexpr std::u16string_view kJapaneseBox = u"search_result_box";

struct PairPage {
  std::u16string_view path;
  std::u16string_view box;
};

// The pair's page and box; nothing for a pair the service has no page of.
std::optional<PairPage> PageOf(const RunContext& ctx) {
  switch (ctx.SourceLang() + ctx.TargetLang()) {
    case kChineseEnglish: return PairPage{kEnglishPath, kEnglishBox};
    case kChineseJapanese: return PairPage{kJapanesePath, kJapaneseBox};
    default: return std::nullopt;
  }
}

class HJdictCard final : public ExamplePageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  bool Accepts(RunContext& ctx) const override {
    if (PageOf(ctx)) return true;
    ctx.Report(Outcome::DirectionUnsupported);
    return false;
  }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(PageOf(ctx)->path, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext& ctx, const web::HtmlDocument& page, TSentenceList& pairs) const override {
    const web::HtmlNode box = page.getElementById(PageOf(ctx)->box);
    if (!box) return false;
    const web::HtmlCollection boxChildren = box.children();
    if (boxChildren.length() == 0) return false;
    const web::HtmlCollection items = boxChildren.item(0).children();
    for (size_t i = 0; i < items.length(); ++i) {
      const web::HtmlCollection parts = items.item(i).children();
      TSentenceInfo pair;
      pair.Source = parts.item(0).children().item(0).outerText();
      pair.Target = parts.item(1).children().item(0).outerText();
      pairs.push_back(std::move(pair));
    }
    return true;
  }
};

}  // namespace

TtsEngineInfo HJdictExample() { return ExamplePageEntry<HJdictCard>(kName); }

}  // namespace vostra::examples
