// 文国词霸: the mini dictionary page of the foreign language of the pair (both languages for
// Chinese to Japanese); the lines of "worddict_0" up to its example sentences.
#include "common/StrUtil.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"文国词霸";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},     {1033, u"en", u"英文"},      {1041, u"jp", u"日语"},
    {1042, u"kr", u"韩语"},     {1036, u"fr", u"法语"},      {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},     {1040, u"it", u"意大利语"},  {1034, u"es", u"西班牙语"},
    {2070, u"pt", u"葡萄牙语"}, {14337, u"ar", u"阿拉伯语"},
};

// Where the page's dictionary part ends and its example sentences begin.
constexpr std::u16string_view kExamplesHeading = u"参考例句";

class TVeduchinaDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    UrlTemplate = u"/mini/%s/w/%s";
    EncodeText = true;
    ResultElement = u"worddict_0";
    Languages = kLanguages;
  }

  std::u16string BuildUrl() override {
    const std::u16string word = UrlWord();
    if (SourceLang != kChinese) return FormatTemplate(UrlTemplate, {SourceCode, word});
    if (TargetLang == kJapanese)
      return FormatTemplate(u"/mini/%s_%s/w/%s", {SourceCode, TargetCode, word});
    return FormatTemplate(UrlTemplate, {TargetCode, word});
  }

  bool ParseResult(const web::HtmlDocument& page) override {
    const web::HtmlNode block = FindById(page, ResultElement);
    if (!block) return false;
    std::vector<std::u16string> lines;
    for (auto& line : SplitLines(block.outerText())) {
      if (EqualsIgnoreAsciiCase(line, kExamplesHeading)) break;
      lines.push_back(std::move(line));
    }
    AddLines(std::move(lines));
    return true;
  }
};

}  // namespace

TtsEngineInfo VeduchinaDict() { return DictEngineEntry<TVeduchinaDict>(kName); }

}  // namespace vostra::dict
