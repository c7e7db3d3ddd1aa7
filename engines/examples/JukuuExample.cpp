// 句酷: the bilingual search pages; an "e" row holds a sentence, the "c" row after it its
// translation.
#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/LangIds.h"
#include "engines/examples/ExampleCard.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

constexpr std::u16string_view kName = u"句酷";

const TLangInfos kLanguages = {
    {2052, u"eng", u"中文"}, {1033, u"eng", u"英文"}, {1041, u"jap", u"日语"}};

// Fills: page name, word.
constexpr std::u16string_view kPath = u"/%s?q=%s";

// The page by the sum of the two language ids.
constexpr int32_t kEnglishJapanese = kLangEnglish + kLangJapanese;
constexpr int32_t kChineseJapanese = kLangChinese + kLangJapanese;
constexpr int32_t kChineseEnglish = kLangChinese + kLangEnglish;
constexpr std::u16string_view kJapanesePage = u"jsearch.php";
constexpr std::u16string_view kEnglishPage = u"search.php";

// The pair's search page; nothing for a pair the service has none for.
std::u16string_view PageOf(const RunContext& ctx) {
  switch (ctx.SourceLang() + ctx.TargetLang()) {
    case kEnglishJapanese:
    case kChineseJapanese: return kJapanesePage;
    case kChineseEnglish: return kEnglishPage;
    default: return {};
  }
}

class JukuuCard final : public ExamplePageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  bool Accepts(RunContext& ctx) const override {
    if (!PageOf(ctx).empty()) return true;
    ctx.Report(Outcome::DirectionUnsupported);
    return false;
  }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {PageOf(ctx), EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TSentenceList& pairs) const override {
    const web::HtmlNode table = page.getElementById(u"Table1");
    if (!table) return false;
    const web::HtmlCollection rows = table.all().tags(u"TR");
    // The pending pair carries over: a "c" row repeats the last sentence seen.
    TSentenceInfo pending;
    for (size_t i = 0; i < rows.length(); ++i) {
      const web::HtmlNode row = rows.item(i);
      const std::u16string rowClass = row.className();
      if (EqualsIgnoreAsciiCase(rowClass, u"e")) {
        // "1. I see." -> " I see.": the number and its point go.
        std::u16string text = row.outerText();
        const size_t point = text.find(u'.');
        if (point != std::u16string::npos) text.erase(0, point + 1);
        pending.Source = std::move(text);
      } else if (EqualsIgnoreAsciiCase(rowClass, u"c")) {
        pending.Target = row.outerText();
        pairs.push_back(pending);
      }
    }
    return true;
  }
};

}  // namespace

TtsEngineInfo JukuuExample() { return ExamplePageEntry<JukuuCard>(kName); }

}  // namespace vostra::examples
