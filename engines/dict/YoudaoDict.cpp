// 有道: the search page; "le" names the foreign side of a Chinese pair, and the translation block
// has an id per pair, looked up in one direction first and then in the other.
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"有道";

// Chinese and English share "eng": the code names the foreign side of a Chinese pair.
const TLangInfos kLanguages = {
    {2052, u"eng", u"中文"}, {1033, u"eng", u"英文"}, {1041, u"jap", u"日语"},
    {1042, u"ko", u"韩语"},  {1036, u"fr", u"法语"},
};

struct PairElements {
  int32_t idSum;  // the two language ids added, the same in both directions
  std::u16string_view primary;
  std::u16string_view fallback;
};

constexpr PairElements kPairElements[] = {
    {2052 + 1033, u"ecTrans", u"ceTrans"},
    {2052 + 1036, u"cfTrans", u"fcTrans"},
    {2052 + 1041, u"cjTrans", u"jcTrans"},
    {2052 + 1042, u"ckTrans", u"kcTrans"},
};

class TYoudaoDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    UrlTemplate = u"/search?q=%s&le=%s&tab=chn&keyfrom=dict.top";
    EncodeText = true;
    Languages = kLanguages;
  }

  std::u16string BuildUrl() override {
    const std::u16string& le = SourceLang == kChinese ? TargetCode : SourceCode;
    // Another pair keeps the ids of the previous lookup.
    for (const auto& pair : kPairElements) {
      if (pair.idSum == SourceLang + TargetLang) {
        PrimaryElement = pair.primary;
        FallbackElement = pair.fallback;
      }
    }
    return FormatTemplate(UrlTemplate, {UrlWord(), le});
  }

  bool ParseResult(const web::HtmlDocument& page) override {
    web::HtmlNode block = FindById(page, PrimaryElement);
    if (!block) block = FindById(page, FallbackElement);
    if (!block) return false;
    AddLines(SplitLines(block.children().item(1).outerText()));
    return true;
  }

  std::u16string PrimaryElement;
  std::u16string FallbackElement;
};

}  // namespace

TtsEngineInfo YoudaoDict() { return DictEngineEntry<TYoudaoDict>(kName); }

}  // namespace vostra::dict
