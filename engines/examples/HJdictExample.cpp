// 沪江小D: the dictionary application's sentence pages; a list of items, each a sentence box and
// a translation box.
#include <stdexcept>

#include "common/EncodeUrl.h"
#include "common/LangIds.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"}, {1033, u"en", u"英文"}, {1041, u"ja", u"日语"}};

// Path (fills: word) and result box by the sum of the two language ids.
constexpr int32_t kChineseEnglish = kLangChinese + kLangEnglish;
constexpr int32_t kChineseJapanese = kLangChinese + kLangJapanese;
constexpr std::u16string_view kEnglishPath = u"/app/sent/%s";
constexpr std::u16string_view kEnglishBox = u"search_result_box_phrases";
constexpr std::u16string_view kJapanesePath = u"/app/jp/sent/%s";
constexpr std::u16string_view kJapaneseBox = u"search_result_box";

}  // namespace

void THJdictExample::Init() { Setup(u"沪江小D", u"", true, kLanguages); }

std::u16string THJdictExample::BuildUrl() {
  std::u16string_view path;
  switch (SourceLang + TargetLang) {
    case kChineseEnglish:
      path = kEnglishPath;
      ResultElement = kEnglishBox;
      break;
    case kChineseJapanese:
      path = kJapanesePath;
      ResultElement = kJapaneseBox;
      break;
    default:
      ReportOutcome(Outcome::DirectionUnsupported);
      throw std::runtime_error(kUnsupportedDirection);
  }
  return ServiceBase() + FormatTemplate(path, {EncodeUrlParam(SourceText)});
}

bool THJdictExample::ParseResult() {
  const web::HtmlNode box = Page().getElementById(ResultElement);
  if (!box) return false;
  const web::HtmlCollection boxChildren = box.children();
  if (boxChildren.length() == 0) return false;
  const web::HtmlCollection items = boxChildren.item(0).children();
  for (size_t i = 0; i < items.length(); ++i) {
    const web::HtmlCollection parts = items.item(i).children();
    TSentenceInfo pair;
    pair.Source = parts.item(0).children().item(0).outerText();
    pair.Target = parts.item(1).children().item(0).outerText();
    Sentences.push_back(std::move(pair));
  }
  return true;
}

}  // namespace vostra::examples
