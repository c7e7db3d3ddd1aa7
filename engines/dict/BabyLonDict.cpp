// BabyLon: the online box service; the lines of "results-col" without blank lines and download
// offers.
#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"BabyLon";

const TLangInfos kLanguages = {
    {2052, u"CN", u"中文"},     {1033, u"EN", u"英文"},      {1041, u"JA", u"日语"},
    {1042, u"KO", u"韩语"},     {1036, u"FR", u"法语"},      {1031, u"DE", u"德语"},
    {1049, u"RU", u"俄语"},     {1040, u"IT", u"意大利语"},  {1034, u"ES", u"西班牙语"},
    {2070, u"PT", u"葡萄牙语"}, {14337, u"AR", u"阿拉伯语"},
};

// The client id travels in the template exactly as the service issued it.
constexpr std::u16string_view kTemplate =
    u"/onlinebox.cgi?uris=&rt=ol&tid=pop&uil=%s&cid=QX7305+&term=%s&tl=%s&x=18&y=7";

// The id of the page element whose text holds the result.
constexpr std::u16string_view kResultElement = u"results-col";

class BabyLonCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  // FormatTemplate fills the three "%s" in order, into uil, term and tl; only the looked-up text
  // is URL-encoded.
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kTemplate, {ctx.SourceCode(), EncodeUrlParam(ctx.Text()),
                                                   ctx.TargetCode()}));
  }

  // False when the result element is absent, so the page counts as unread. Trimming is used only
  // for the tests: kept lines keep their original spacing, while blank lines and the download
  // offer, matched without regard to ASCII case, are dropped.
  bool Read(RunContext&, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const web::HtmlNode block = FindById(page, kResultElement);
    if (!block) return false;
    std::vector<std::u16string> lines;
    for (auto& line : TLexFetch::SplitLines(block.outerText())) {
      const std::u16string trimmed = Trim(line);
      if (trimmed.empty() || EqualsIgnoreAsciiCase(trimmed, u"Download this dictionary")) continue;
      lines.push_back(std::move(line));
    }
    AddLines(entries, std::move(lines));
    return true;
  }
};

}  // namespace

// Exposes the card under kName, the same name Name() reports.
TtsEngineInfo BabyLonDict() { return DictPageEntry<BabyLonCard>(kName); }

}  // namespace vostra::dict
