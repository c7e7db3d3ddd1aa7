// 句酷: the bilingual search pages; an "e" row holds a sentence, the "c" row after it its
// translation.
#include <stdexcept>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/LangIds.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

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

}  // namespace

void TJukuuExample::Init() { Setup(u"句酷", kPath, true, kLanguages); }

std::u16string TJukuuExample::BuildUrl() {
  std::u16string_view page;
  switch (SourceLang + TargetLang) {
    case kEnglishJapanese:
    case kChineseJapanese: page = kJapanesePage; break;
    case kChineseEnglish: page = kEnglishPage; break;
    default:
      ReportOutcome(Outcome::DirectionUnsupported);
      throw std::runtime_error(kUnsupportedDirection);
  }
  return ServiceBase() + FormatTemplate(UrlTemplate, {page, EncodeUrlParam(SourceText)});
}

bool TJukuuExample::ParseResult() {
  const web::HtmlNode table = Page().getElementById(u"Table1");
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
      Sentences.push_back(pending);
    }
  }
  return true;
}

}  // namespace vostra::examples
