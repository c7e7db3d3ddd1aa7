// 文国词霸: the mini dictionary page of the foreign language of the pair (both languages for
// Chinese to Japanese); the lines of "worddict_0" up to its example sentences.
#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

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

// Fills: language code, word; the pair page: both codes, word.
constexpr std::u16string_view kPath = u"/mini/%s/w/%s";
constexpr std::u16string_view kPairPath = u"/mini/%s_%s/w/%s";
constexpr std::u16string_view kResultElement = u"worddict_0";

class VeduchinaCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  // The foreign language's page; Chinese to Japanese has a page of both.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const std::u16string word = EncodeUrlParam(ctx.Text());
    if (ctx.SourceLang() != kChinese)
      return PageAt(base, FormatTemplate(kPath, {ctx.SourceCode(), word}));
    if (ctx.TargetLang() == kJapanese)
      return PageAt(base, FormatTemplate(kPairPath, {ctx.SourceCode(), ctx.TargetCode(), word}));
    return PageAt(base, FormatTemplate(kPath, {ctx.TargetCode(), word}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlNode block = FindById(page, kResultElement);
    if (!block) return false;
    std::vector<std::u16string> lines;
    for (auto& line : TLexFetch::SplitLines(block.outerText())) {
      if (EqualsIgnoreAsciiCase(line, kExamplesHeading)) break;
      lines.push_back(std::move(line));
    }
    AddLines(entries, std::move(lines));
    return true;
  }
};

}  // namespace

TtsEngineInfo VeduchinaDict() { return DictPageEntry<VeduchinaCard>(kName); }

}  // namespace vostra::dict
