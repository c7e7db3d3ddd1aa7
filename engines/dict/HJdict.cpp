// 沪江小D: the dictionary application pages; the pair decides the page and its result block.
#include <stdexcept>

#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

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

class HJdictCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  // The pair's page; a pair without one asks nothing.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const PairPage& pair = PageOf(ctx);
    return PageAt(base, FormatTemplate(pair.path, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext& ctx, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlNode block = FindById(page, PageOf(ctx).resultElement);
    if (!block) return false;
    auto lines = TLexFetch::SplitLines(block.outerText());
    if (lines.empty()) return false;
    AddLines(entries, std::move(lines));
    return true;
  }

  static const PairPage& PageOf(RunContext& ctx) {
    for (const auto& pair : kPairPages)
      if (pair.idSum == ctx.SourceLang() + ctx.TargetLang()) return pair;
    ctx.Report(Outcome::DirectionUnsupported);
    throw std::runtime_error("翻译方向不支持！");
  }
};

}  // namespace

TtsEngineInfo HJdict() { return DictPageEntry<HJdictCard>(kName); }

}  // namespace vostra::dict
