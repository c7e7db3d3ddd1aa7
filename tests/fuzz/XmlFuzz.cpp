// libFuzzer target: XML answers through the document object, by bytes with their declared
// encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/XmlDocument.h"

using namespace vostra::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!doc.loadXMLBytes(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  const XmlNode root = doc.documentElement();
  (void)root.text();
  (void)root.nodeName();
  const XmlNodeList children = root.childNodes();
  for (size_t i = 0; i < children.length() && i < 64; ++i) {
    (void)children.item(i).text();
    (void)children.item(i).nodeName();
  }
  (void)root.selectSingleNode(u"translation");
  return 0;
}
