/*
 * Checks the helpers that build a plug-in's result document. JsonQuote escapes a UTF-16 string one
 * code unit at a time. ResultDocument wraps an element list from TextElements, DictElements or
 * ExampleElements in the tsType, Successed, EngineName and result object. The expected strings are
 * compared exactly, so any change to spacing or escaping fails these tests.
 */
#include "plugin-runtime/ResultJson.h"

#include <gtest/gtest.h>

namespace vostra {
namespace {

TEST(JsonQuote, EscapesByCodeUnit) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u"\"\""},
      {u"a/b", u"\"a\\/b\""},
      {u"\"\\", u"\"\\\"\\\\\""},
      {u"\b\t\n\f\r", u"\"\\b\\t\\n\\f\\r\""},
      {u"\x0b\x01\x1f", u"\"\\u000b\\u0001\\u001f\""},
      {u"\x7f~", u"\"\x7f~\""},
      {u"é", u"\"\\u00e9\""},
      {u"必应", u"\"\\u5fc5\\u5e94\""},
      {u"Excite翻译", u"\"Excite\\u7ffb\\u8bd1\""},
      {u"😀", u"\"\\ud83d\\ude00\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out);
}

// The bool is written as Successed 1 or 0, and empty text still gives one empty-string element.
TEST(ResultDocument, TextKind) {
  EXPECT_EQ(
      ResultDocument(0, true, u"必应", TextElements(u"a/b")),
      u"{\"tsType\":0,\"Successed\":1,\"EngineName\":\"\\u5fc5\\u5e94\",\"result\":[\"a\\/b\"]}");
  EXPECT_EQ(ResultDocument(0, false, u"x", TextElements(u"")),
            u"{\"tsType\":0,\"Successed\":0,\"EngineName\":\"x\",\"result\":[\"\"]}");
  // TextElements gives the bare quoted element without brackets; CR LF stays inside the one string
  // as escapes.
  EXPECT_EQ(TextElements(u"l1\r\nl2"), u"\"l1\\r\\nl2\"");
}

// Dictionary entries are joined by a bare comma, an empty explanation list gives [], and no
// entries give an empty string.
TEST(ResultDocument, DictionaryKindHasNoBlanks) {
  const std::vector<DictEntry> entries = {{u"n.", {u"one", u"two"}}, {u"v.", {}}};
  EXPECT_EQ(
      ResultDocument(1, true, u"d", DictElements(entries)),
      u"{\"tsType\":1,\"Successed\":1,\"EngineName\":\"d\",\"result\":["
      u"{\"Cixing\":\"n.\",\"Explain\":[\"one\",\"two\"]},{\"Cixing\":\"v.\",\"Explain\":[]}]}");
  EXPECT_EQ(DictElements({}), u"");
}

// Example pairs are the only kind joined by a comma and a blank.
TEST(ResultDocument, ExampleKindSeparatesPairsWithCommaBlank) {
  EXPECT_EQ(ExampleElements({{u"a", u"b"}}), u"{\"Source\":\"a\",\"Target\":\"b\"}");
  EXPECT_EQ(ResultDocument(2, true, u"e", ExampleElements({{u"a", u"b"}, {u"c", u"d"}})),
            u"{\"tsType\":2,\"Successed\":1,\"EngineName\":\"e\",\"result\":["
            u"{\"Source\":\"a\",\"Target\":\"b\"}, {\"Source\":\"c\",\"Target\":\"d\"}]}");
}

}  // namespace
}  // namespace vostra
