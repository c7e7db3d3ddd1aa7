// 法语助手: the dictionary page; the text of "DicFCChild" without its closing part.
#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"法语助手";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1036, u"fr", u"法语"},
};

// The part the block ends with. Its markup closes with a line break before the end tag; that
// white space shows nothing and is not the part meant, so the last element stands for it.
web::HtmlNode ClosingPart(const web::HtmlNode& block) {
  const web::HtmlNode last = block.lastChild();
  if (!last || !last.IsText() || !Trim(last.outerText()).empty()) return last;
  const web::HtmlCollection parts = block.children();
  return parts.length() > 0 ? parts.item(parts.length() - 1) : web::HtmlNode();
}

// Fills: word.
constexpr std::u16string_view kPath = u"/dict/%s/";
constexpr std::u16string_view kResultElement = u"DicFCChild";

class FrdictCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlNode block = FindById(page, kResultElement);
    if (!block) return false;
    std::u16string text = block.outerText();
    // The block ends with a part that is no definition; its text goes.
    if (const web::HtmlNode last = ClosingPart(block)) {
      const std::u16string tail = last.outerText();
      const size_t at = tail.empty() ? std::u16string::npos : text.find(tail);
      if (at != std::u16string::npos) text.erase(at, tail.size());
    }
    auto lines = TLexFetch::SplitLines(text);
    if (lines.empty()) return false;
    AddLines(entries, std::move(lines));
    return true;
  }
};

}  // namespace

TtsEngineInfo Frdict() { return DictPageEntry<FrdictCard>(kName); }

}  // namespace vostra::dict
