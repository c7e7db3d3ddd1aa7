// 爱词霸: the word page; one entry per row of the "sentence_close" block, a head cell and a
// cell of explanations.
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"爱词霸";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

class TIcibaDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    UrlTemplate = u"/%s/";
    EncodeText = true;
    Languages = kLanguages;
  }

  bool ParseResult(const web::HtmlDocument& page) override {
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
        entry.Explain = SplitDelimited(cell.outerText(), u';');
      }
      Entries.push_back(std::move(entry));
    }
    return true;
  }
};

}  // namespace

TtsEngineInfo IcibaDict() { return DictEngineEntry<TIcibaDict>(kName); }

}  // namespace vostra::dict
