// 爱词霸: the example-sentence client page; each "mContentLi" block holds one pair.
#include "common/StrUtil.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

// English first.
const TLangInfos kLanguages = {{1033, u"EN", u"英文"}, {2052, u"ZH_CN", u"中文"}};

// Fills: word (the language codes are not part of the address).
constexpr std::u16string_view kPath = u"/v5client/djsearchV5.php/s/%s/num/10";

}  // namespace

void TIcibaExample::Init() { Setup(u"爱词霸", kPath, true, kLanguages); }

bool TIcibaExample::ParseResult() {
  const web::HtmlCollection divs = Page().getElementsByTagName(u"div");
  if (divs.length() == 0) return false;
  for (size_t i = 0; i < divs.length(); ++i) {
    const web::HtmlNode block = divs.item(i);
    if (!EqualsIgnoreAsciiCase(block.className(), u"mContentLi")) continue;
    // The first inner div carries the sentence as its second child, the second the translation.
    const web::HtmlCollection inner = block.all().tags(u"DIV");
    TSentenceInfo pair;
    pair.Source = inner.item(0).children().item(1).outerText();
    pair.Target = inner.item(1).outerText();
    Sentences.push_back(std::move(pair));
  }
  return true;
}

}  // namespace vostra::examples
