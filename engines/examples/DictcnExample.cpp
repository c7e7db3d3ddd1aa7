// 海词: the web-service answer, XML with one "sent" node per pair. The answer's own text is taken
// (no browser on this platform shows it first); it is trimmed and loses every "-" before it is
// read as XML, as the service's text was always treated.
#include <stdexcept>

#include "common/StrUtil.h"
#include "engines/examples/ExampleEngines.h"
#include "web/XmlDocument.h"

namespace vostra::examples {
namespace {

const TLangInfos kLanguages = {{2052, u"cn", u"中文"}, {1033, u"en", u"英文"}};

// Fills: word.
constexpr std::u16string_view kPath = u"/ws.php?q=%s";

}  // namespace

void TDictcnExample::Init() { Setup(u"海词", kPath, true, kLanguages); }

bool TDictcnExample::Execute() {
  // The request is bounded by the network time limit and ends at once when the run is cancelled.
  XmlRequest->open(u"GET", BuildUrl(), false);
  XmlRequest->send();
  PageText = ReplaceAll(Trim(XmlRequest->responseText()), u"-", u"");
  // An answer without a single pair is no answer, whatever the extraction says.
  return StillRunning() && ParseResult() && !Sentences.empty();
}

bool TDictcnExample::ParseResult() {
  web::XmlDocument document;
  const web::XmlNode root =
      document.loadXML(PageText) ? document.documentElement() : web::XmlNode();
  if (!root) {
    ReportOutcome(Outcome::Unreadable, "the answer is not XML");
    return false;
  }
  const web::XmlNodeList children = root.childNodes();
  for (size_t i = 0; i < children.length(); ++i) {
    const web::XmlNode node = children.item(i);
    if (!EqualsIgnoreAsciiCase(node.nodeName(), u"sent")) continue;
    const web::XmlNodeList parts = node.childNodes();
    TSentenceInfo pair;
    pair.Source = parts.item(0).text();
    pair.Target = parts.item(1).text();
    Sentences.push_back(std::move(pair));
  }
  return true;
}

}  // namespace vostra::examples
