// 法语助手: the dictionary page; the text of "DicFCChild" without its closing part.
#include "common/StrUtil.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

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

class TFrdict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    UrlTemplate = u"/dict/%s/";
    EncodeText = true;
    ResultElement = u"DicFCChild";
    Languages = kLanguages;
  }

  bool ParseResult(const web::HtmlDocument& page) override {
    const web::HtmlNode block = FindById(page, ResultElement);
    if (!block) return false;
    std::u16string text = block.outerText();
    // The block ends with a part that is no definition; its text goes.
    if (const web::HtmlNode last = ClosingPart(block)) {
      const std::u16string tail = last.outerText();
      const size_t at = tail.empty() ? std::u16string::npos : text.find(tail);
      if (at != std::u16string::npos) text.erase(at, tail.size());
    }
    auto lines = SplitLines(text);
    if (lines.empty()) return false;
    AddLines(std::move(lines));
    return true;
  }
};

}  // namespace

TtsEngineInfo Frdict() { return DictEngineEntry<TFrdict>(kName); }

}  // namespace vostra::dict
