// 爱词霸: the word page; one entry per row of the "sentence_close" block, a head cell and a
// cell of explanations.
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"爱词霸";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

// Fills: word.
constexpr std::u16string_view kPath = u"/%s/";

class IcibaCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlNode block = FindById(page, u"sentence_close");
    if (!block) return false;
    const web::HtmlCollection rows = block.children();
    for (size_t i = 0; i < rows.length(); ++i) {
      const web::HtmlCollection cells = rows.item(i).children();
      TDictInfo entry;
      entry.Cixing = cells.item(0).outerText();
      const web::HtmlNode cell = cells.item(1);
      if (!entry.Cixing.empty()) {
        const web::HtmlCollection parts = cell.children();
        for (size_t k = 0; k < parts.length(); ++k)
          entry.Explain.push_back(parts.item(k).outerText());
      } else {
        // Without a head the cell is one text of ";"-separated meanings.
        entry.Explain = TLexFetch::SplitDelimited(cell.outerText(), u';');
      }
      entries.push_back(std::move(entry));
    }
    return true;
  }
};

}  // namespace

TtsEngineInfo IcibaDict() { return DictPageEntry<IcibaCard>(kName); }

}  // namespace vostra::dict
