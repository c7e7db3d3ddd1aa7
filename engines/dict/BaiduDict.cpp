// 百度: the dictionary search page; the "explain" block of "enc" alternates heads (span) and
// explanation lines (div).
#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"百度";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

// Fills: word.
constexpr std::u16string_view kPath = u"/s?wd=%s&tn=dict";

class BaiduCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  // The service takes the word as typed.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlMinimal(ctx.Text())}));
  }

  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlNode enc = FindById(page, u"enc");
    if (!enc) return false;
    const web::HtmlCollection parts = enc.children();
    if (parts.length() <= 1) return false;
    const web::HtmlNode explain = parts.item(1);
    if (!EqualsIgnoreAsciiCase(explain.className(), u"explain")) return false;

    // A head becomes an entry only once at least one line follows it.
    TDictInfo current;
    const web::HtmlCollection items = explain.children();
    for (size_t i = 0; i < items.length(); ++i) {
      const web::HtmlNode item = items.item(i);
      const std::u16string tag = item.tagName();
      if (EqualsIgnoreAsciiCase(tag, u"span")) {
        if (!current.Explain.empty()) {
          entries.push_back(current);
          current.Explain.clear();
        }
        current.Cixing = item.outerText();
      } else if (EqualsIgnoreAsciiCase(tag, u"div")) {
        current.Explain.push_back(TLexFetch::FirstLineOf(item.outerText()));
      }
    }
    if (!current.Explain.empty()) entries.push_back(std::move(current));
    return !entries.empty();
  }
};

}  // namespace

TtsEngineInfo BaiduDict() { return DictPageEntry<BaiduCard>(kName); }

}  // namespace vostra::dict
