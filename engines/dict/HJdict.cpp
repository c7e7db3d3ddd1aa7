// 沪江小D: the dictionary application pages; the pair decides the page and its result block.
#include <stdexcept>

#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"沪江小D";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
    {1041, u"ja", u"日语"},
};

struct PairPage {
  int32_t idSum;  // the two language ids added, the same in both directions
  std::u16string_view path;
  std::u16string_view resultElement;
};

constexpr PairPage kPairPages[] = {
    {1033 + 1041, u"/app/jp/w/%s", u"jp_comment"},
    {2052 + 1041, u"/app/jp/w/%s", u"jp_comment"},
    {2052 + 1033, u"/app/w/%s", u"panel_comment"},
};

class THJdict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    EncodeText = true;
    Languages = kLanguages;
  }

  std::u16string BuildUrl() override {
    for (const auto& pair : kPairPages) {
      if (pair.idSum == SourceLang + TargetLang) {
        ResultElement = pair.resultElement;  // this run's block
        return FormatTemplate(pair.path, {UrlWord()});
      }
    }
    ReportOutcome(Outcome::DirectionUnsupported);
    throw std::runtime_error("翻译方向不支持！");
  }

  bool ParseResult(const web::HtmlDocument& page) override {
    const web::HtmlNode block = FindById(page, ResultElement);
    if (!block) return false;
    auto lines = SplitLines(block.outerText());
    if (lines.empty()) return false;
    AddLines(std::move(lines));
    return true;
  }
};

}  // namespace

TtsEngineInfo HJdict() { return DictEngineEntry<THJdict>(kName); }

}  // namespace vostra::dict
