// 海词: the web service answers with XML, which the page loader takes for a page; the definition
// is cut out of the body's markup between <DEF> and </DEF>.
#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"海词";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

// Fills: word.
constexpr std::u16string_view kPath = u"/ws.php?q=%s";

class DictcnCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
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
    AddLines(entries, {std::move(text)});
    return true;
  }
};

}  // namespace

TtsEngineInfo DictcnDict() { return DictPageEntry<DictcnCard>(kName); }

}  // namespace vostra::dict
