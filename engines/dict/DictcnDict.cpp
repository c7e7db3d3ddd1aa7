// 海词: the web service answers with XML, which the page loader takes for a page; the definition
// is cut out of the body's markup between <DEF> and </DEF>.
#include "common/StrUtil.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"海词";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

class TDictcnDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    UrlTemplate = u"/ws.php?q=%s";
    EncodeText = true;
    Languages = kLanguages;
  }

  bool ParseResult(const web::HtmlDocument& page) override {
    constexpr std::u16string_view kOpen = u"<DEF>", kClose = u"</DEF>";
    const std::u16string markup = Required(page.body(), "a body").outerHTML();
    // The serialised markup writes tag names in upper case.
    const size_t open = markup.find(kOpen);
    // Without the literal opening tag (e.g. <DEF type="...">) a cut from an assumed position
    // would hand out raw markup as the definition: that is no answer.
    if (open == std::u16string::npos) return false;
    const size_t start = open + kOpen.size();
    const size_t close = markup.find(kClose, start);
    if (close == std::u16string::npos) return false;
    std::u16string text = markup.substr(start, close - start);
    if (Trim(text).empty()) return false;
    AddLines({std::move(text)});
    return true;
  }
};

}  // namespace

TtsEngineInfo DictcnDict() { return DictEngineEntry<TDictcnDict>(kName); }

}  // namespace vostra::dict
