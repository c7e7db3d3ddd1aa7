/*
 * Runs one blocking GET per run against the Youdao endpoint and reads the translation out of its
 * XML answer. BeforeExecute clears the last result and makes a new request object, Execute builds
 * the URL, sends and parses, and AfterExecute drops the request, so each request object serves
 * exactly one run.
 */
#include "engines/text/YoudaoEndpoint.h"

#include "common/StrUtil.h"
#include "web/XmlDocument.h"

namespace vostra::text {

void TYoudaoEndpointTS::Setup(const char16_t* name, const TLangInfos& languages) {
  EngineName = name;
  Languages = languages;
  EncodeText = true;
  UrlTemplate = kUrlTemplate;
  ResultElement = u"outputText";  // the element of the service's own page; the XML has none
}

void TYoudaoEndpointTS::BeforeExecute() {
  ResultText.clear();
  Request = std::make_unique<web::XmlHttpRequest>(Control());
}

bool TYoudaoEndpointTS::Execute() {
  const std::u16string url = BuildUrl();
  // An empty URL ends the run before any request is made.
  if (url.empty()) return false;
  Request->open(u"GET", url, false);
  Request->send(u"");
  return StillRunning() && ParseResult();
}

void TYoudaoEndpointTS::AfterExecute() { Request.reset(); }

bool TYoudaoEndpointTS::ParseResult() {
  const web::XmlDocument answer = Request->responseXML();
  const web::XmlNode root = answer.documentElement();
  if (!root) {
    ReportOutcome(Outcome::Unreadable, "the answer is not XML");
    return false;
  }
  const web::XmlNodeList children = root.childNodes();
  // Fewer than two children fails the run without a report; only a root element that is missing is
  // reported.
  if (children.length() < 2) return false;
  ResultText = children.item(1).text();
  return !Trim(ResultText).empty();
}

}  // namespace vostra::text
