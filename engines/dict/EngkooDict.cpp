// 英库: the mobile page; the definition is the third block of the body.
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"英库";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

class TEngkooDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    UrlTemplate = u"/?view=wap&q=%s";
    EncodeText = true;
    Languages = kLanguages;
  }

  bool ParseResult(const web::HtmlDocument& page) override {
    const web::HtmlCollection blocks = Required(page.body(), "a body").children();
    if (blocks.length() < 3) return false;
    AddLines(SplitLines(blocks.item(2).outerText()));
    return true;
  }
};

}  // namespace

TtsEngineInfo EngkooDict() { return DictEngineEntry<TEngkooDict>(kName); }

}  // namespace vostra::dict
