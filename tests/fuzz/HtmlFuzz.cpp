// libFuzzer target: fetched page bytes through the page loader's decoding, parsing and DOM, then
// every way the engines read a document. The first line of the input is taken as the
// Content-Type header, the rest as the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/HtmlDocument.h"

using namespace vostra::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string_view contentType =
      lf == std::string_view::npos ? std::string_view() : input.substr(0, lf);
  const std::string_view body = lf == std::string_view::npos ? input : input.substr(lf + 1);

  const HtmlDocument doc = HtmlDocument::Parse(DecodeHtmlBytes(body, contentType));
  const HtmlNode bodyNode = doc.body();
  (void)bodyNode.outerText();
  (void)bodyNode.outerHTML();
  (void)doc.getElementById(u"result");
  const HtmlCollection all = doc.all();
  // Every element's text and markup, as extraction rules walk a page; bounded for speed.
  for (size_t i = 0; i < all.length() && i < 64; ++i) {
    const HtmlNode node = all.item(i);
    (void)node.outerText();
    (void)node.innerHTML();
    (void)node.className();
    (void)node.children().length();
    (void)node.lastChild().outerText();
  }
  (void)all.tags(u"TR").length();
  (void)doc.getElementsByTagName(u"div").length();
  return 0;
}
