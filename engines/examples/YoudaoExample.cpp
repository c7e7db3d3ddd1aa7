// 有道: example sentences from the dictionary search endpoint, as an XML answer.
#include <stdexcept>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "common/LangIds.h"
#include "engines/examples/ExampleEngines.h"
#include "web/ServiceConfig.h"
#include "web/XmlDocument.h"

namespace vostra::examples {
namespace {

const TLangInfos kLanguages = {
    {2052, u"eng", u"中文"}, {1033, u"eng", u"英文"}, {1041, u"jap", u"日语"},
    {1042, u"ko", u"韩语"},  {1036, u"fr", u"法语"},
};

// The desktop client's identity; a service-issued constant, so services.ini [keys] may replace it.
constexpr std::u16string_view kClientIdKey = u"YoudaoClientId";
constexpr std::u16string_view kClientId = u"a17f3e52c9b04d68";

// Fills: word, client id, le.
constexpr std::u16string_view kPath =
    u"/search?client=deskdict&keyfrom=deskdict.main&q=lj:%s&xmlDetail=true&doctype=xml"
    u"&xmlVersion=5.1&dogVersion=1.0&id=%s&vendor=youdao.fanyiindex"
    u"&in=YoudaoDict_youdao.fanyiindex_1_&appVer=3.1.17.9555&le=%s&xslVer=3.0&LTH=78";

web::XmlNode RequiredChild(const web::XmlNode& node, std::u16string_view name) {
  web::XmlNode child = node.selectSingleNode(name);
  if (!child) throw std::runtime_error("example sentence without " + ToUtf8(name));
  return child;
}

}  // namespace

void TYoudaoExample::Init() { Setup(u"有道", kPath, true, kLanguages); }

std::u16string TYoudaoExample::BuildUrl() {
  // The address names the foreign side of the pair.
  const std::u16string& le = SourceLang == kLangChinese ? TargetCode : SourceCode;
  const std::u16string clientId = web::ServiceConfig::Key(kClientIdKey, kClientId);
  return ServiceBase() +
         FormatTemplate(UrlTemplate, {EncodeUrlParam(SourceText), EncodeUrlParam(clientId), le});
}

bool TYoudaoExample::ParseResult() {
  const web::XmlNode root = XmlRequest->responseXML().documentElement();
  if (!root) throw std::runtime_error("answer is not XML");
  const web::XmlNodeList children = root.childNodes();
  if (children.length() == 0) return false;
  for (size_t i = 0; i < children.length(); ++i) {
    const web::XmlNode block = children.item(i);
    if (!EqualsIgnoreAsciiCase(block.nodeName(), u"example-sentences")) continue;
    // A later block replaces the pairs of an earlier one.
    const web::XmlNodeList items = block.childNodes();
    Sentences.resize(items.length());
    for (size_t k = 0; k < items.length(); ++k) {
      const web::XmlNode item = items.item(k);
      Sentences[k].Source = HtmlToText(RequiredChild(item, u"sentence").text());
      Sentences[k].Target = HtmlToText(RequiredChild(item, u"sentence-translation").text());
    }
  }
  return true;
}

}  // namespace vostra::examples
