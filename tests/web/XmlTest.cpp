/*
 * Checks XmlDocument and XmlNode navigation. loadXML parses text and loadXMLBytes parses raw
 * bytes; documentElement then gives the root, which is walked through childNodes, item,
 * selectSingleNode, getAttribute and text. A default-constructed or unmatched node is null, and
 * reading it gives empty results instead of throwing. Malformed input fails the load and leaves no
 * document. Bytes are decoded by their byte-order mark or declared encoding, otherwise as UTF-8.
 */
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "web/XmlDocument.h"

using vostra::web::XmlDocument;
using vostra::web::XmlNode;

TEST(Xml, NavigatesLikeTheDocumentObject) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.loadXML(uR"(<?xml version="1.0" encoding="gbk"?>
<youdao-fanyi>
  <errorCode>0</errorCode>
  <!-- note -->
  <translation><![CDATA[你好]]></translation>
  <basic lang="en">
    <explains><ex>one</ex>
      <ex>two &amp; three</ex></explains>
  </basic>
</youdao-fanyi>)"));
  const XmlNode root = doc.documentElement();
  EXPECT_EQ(root.nodeName(), u"youdao-fanyi");
  // Whitespace-only text between elements is not a node; the comment is.
  const auto nodes = root.childNodes();
  // The four children are errorCode, the comment, translation and basic; the whitespace between
  // them adds none.
  ASSERT_EQ(nodes.length(), 4u);
  EXPECT_EQ(nodes.item(0).nodeName(), u"errorCode");
  EXPECT_EQ(nodes.item(0).text(), u"0");
  EXPECT_EQ(nodes.item(1).nodeName(), u"#comment");
  EXPECT_EQ(nodes.item(2).text(), u"你好");
  // The CDATA section stays a node of its own under translation, while the element's text is still
  // its plain content.
  EXPECT_EQ(nodes.item(2).childNodes().item(0).nodeName(), u"#cdata-section");
  // Index 4 equals the length, so item throws std::out_of_range.
  EXPECT_THROW(nodes.item(4), std::out_of_range);
  const XmlNode basic = root.selectSingleNode(u"basic");
  EXPECT_EQ(basic.getAttribute(u"lang"), u"en");
  EXPECT_EQ(basic.getAttribute(u"none"), u"");
  // text: the concatenated text of the whole subtree, entities resolved.
  EXPECT_EQ(basic.text(), u"onetwo & three");
  EXPECT_EQ(
      basic.selectSingleNode(u"explains").childNodes().item(1).childNodes().item(0).nodeName(),
      u"#text");
  EXPECT_TRUE(root.selectSingleNode(u"missing").IsNull());
  // A malformed XPath expression yields a null node, the same as no match.
  EXPECT_TRUE(root.selectSingleNode(u"((bad xpath").IsNull());
  // Several ex elements lie on this path; the first in document order is returned.
  EXPECT_EQ(root.selectSingleNode(u"basic/explains/ex").text(), u"one");
  EXPECT_EQ(XmlNode().text(), u"");
  EXPECT_EQ(XmlNode().childNodes().length(), 0u);
}

TEST(Xml, MalformedTextLoadsNothing) {
  // Each text fails differently: empty, blank, mismatched or unclosed tags, no markup, two root
  // elements, a declaration without an element, and an unquoted attribute value.
  for (const std::u16string text :
       {u"", u"   ", u"<a><b></a>", u"<a>", u"not xml at all", u"<a></a><b></b>",
        u"<?xml version=\"1.0\"?>", u"<a x=1></a>"}) {
    SCOPED_TRACE(vostra::ToUtf8(text));
    XmlDocument doc;
    EXPECT_FALSE(doc.loadXML(text));
    EXPECT_TRUE(doc.documentElement().IsNull());
  }
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXML(u"<a>1</a>"));
  EXPECT_FALSE(doc.loadXML(u"<broken"));
  EXPECT_TRUE(doc.documentElement().IsNull());  // a failed load leaves no old document behind
}

TEST(Xml, BytesHonourTheDeclaredEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::u16string word = u"词典";
  const std::string gbk = vostra::ToGb18030(word);
  const std::string utf8 = vostra::ToUtf8(word);
  // The UTF-16LE input is built by hand: the FF FE byte-order mark, then each code unit as its low
  // byte followed by its high byte.
  std::string utf16le("\xFF\xFE", 2);
  for (char16_t c : u"<r>" + word + u"</r>") {
    utf16le += static_cast<char>(c & 0xFF);
    utf16le += static_cast<char>(c >> 8);
  }
  // Both GBK and gb2312 declarations decode the GB18030 bytes of the word; with no declaration or
  // byte-order mark the bytes are read as UTF-8.
  const Case cases[] = {
      {"gbk", "<?xml version=\"1.0\" encoding=\"GBK\"?><r>" + gbk + "</r>"},
      {"gb2312", "<?xml version='1.0' encoding='gb2312' ?><r>" + gbk + "</r>"},
      {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>" + utf8 + "</r>"},
      {"undeclared", "<r>" + utf8 + "</r>"},
      {"utf-8 bom", "\xEF\xBB\xBF<r>" + utf8 + "</r>"},
      {"utf-16le bom", utf16le},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlDocument doc;
    ASSERT_TRUE(doc.loadXMLBytes(c.bytes));
    EXPECT_EQ(doc.documentElement().text(), word);
  }
  XmlDocument doc;
  // An encoding name that cannot be resolved fails the load instead of falling back to another
  // encoding.
  EXPECT_FALSE(doc.loadXMLBytes("<?xml version=\"1.0\" encoding=\"no-such-charset\"?><r/>"));
  // The explicit length 7 keeps the NUL byte, and together with the unfinished end tag the bytes
  // are refused.
  EXPECT_FALSE(doc.loadXMLBytes(std::string("<r>\0</r", 7)));
  // Invalid UTF-8 is read with replacement characters rather than refused.
  ASSERT_TRUE(
      doc.loadXMLBytes("<r>a\xFF"
                       "b</r>"));
  EXPECT_EQ(doc.documentElement().text(), u"a\uFFFDb");
}

// Passes whether or not the 20000-level document loads, as long as loading returns without
// exhausting the stack. If it does load, the text at the bottom must still be found.
TEST(Xml, DeepNestingDoesNotExhaustTheStack) {
  std::u16string deep;
  for (int i = 0; i < 20000; ++i) deep += u"<a>";
  deep += u"x";
  for (int i = 0; i < 20000; ++i) deep += u"</a>";
  XmlDocument doc;
  if (doc.loadXML(deep)) {
    EXPECT_EQ(doc.documentElement().text(), u"x");
  }
}
