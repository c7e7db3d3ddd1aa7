// 英库: the mobile page; the definition is the third block of the body.
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

namespace vostra::dict {
namespace {

// Requests the word's mobile view and turns the text of the body's third child element into one
// entry without a head, with one line per text line.
constexpr std::u16string_view kName = u"英库";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

// Fills: word.
constexpr std::u16string_view kPath = u"/?view=wap&q=%s";

class EngkooCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlCollection blocks = Required(page.body(), "a body").children();
    // With fewer than three children the page holds no definition block, so nothing is appended.
    if (blocks.length() < 3) return false;
    AddLines(entries, TLexFetch::SplitLines(blocks.item(2).outerText()));
    // This is true even when the block splits into no lines, because AddLines appends the entry
    // regardless.
    return true;
  }
};

}  // namespace

TtsEngineInfo EngkooDict() { return DictPageEntry<EngkooCard>(kName); }

}  // namespace vostra::dict
