// The dictionary base's own text rules.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {
namespace {

std::vector<std::u16string> U16Lines(std::initializer_list<const char*> lines) {
  std::vector<std::u16string> out;
  for (const char* line : lines) out.push_back(U16(line));
  return out;
}

struct SplitCase {
  std::u16string text;
  std::vector<std::u16string> lines;
};

TEST(DictBaseTest, SplitLinesKeepsEmptyLinesAndStopsAtNul) {
  const SplitCase cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\n", {u"a"}},  // a final break adds no line
      {u"\n", {u""}},
      {u"a\n\r b", {u"a", u"", u" b"}},                  // LF then CR are two breaks
      {std::u16string(u"a\nb\0c\nd", 8), {u"a", u"b"}},  // NUL ends the text
  };
  for (const auto& c : cases) EXPECT_EQ(TLexFetch::SplitLines(c.text), c.lines) << ToUtf8(c.text);
  EXPECT_EQ(TLexFetch::FirstLineOf(u"one\ntwo"), u"one");
  EXPECT_EQ(TLexFetch::FirstLineOf(u""), u"");
}

TEST(DictBaseTest, SplitDelimitedByOnlyTheDelimiterWithQuotedItems) {
  const SplitCase cases[] = {
      {u"", {}},
      {u"a;b;", {u"a", u"b", u""}},  // a final delimiter adds an empty item
      {u"a b; c", {u"a b", u" c"}},  // blanks belong to the items
      {u"a;;b", {u"a", u"", u"b"}},
      {u";", {u"", u""}},
      {u"\"x;y\";z", {u"x;y", u"z"}},
      {u"\"say \"\"hi\"\"\";", {u"say \"hi\"", u""}},
      {u"\"a\"b;c", {u"a", u"b", u"c"}},  // text after a closing quote is an item of its own
      {u"\"open;end", {u"open;end"}},     // an unclosed quote runs to the end
      {std::u16string(u"a;b\0;c", 6), {u"a", u"b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TLexFetch::SplitDelimited(c.text, u';'), c.lines) << ToUtf8(c.text);
  EXPECT_EQ(TLexFetch::SplitDelimited(U16("打招呼;问候;\"hello; hi\";"), u';'),
            U16Lines({"打招呼", "问候", "hello; hi", ""}));
}

TEST(DictBaseTest, FormatTemplateFillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatTemplate(u"/mini/%s/w/%s", {u"en", u"hello", u"cn"}), u"/mini/en/w/hello");
  EXPECT_EQ(FormatTemplate(u"/%s/", {u"a%sb", u"en"}), u"/a%sb/");  // values are not re-read
  EXPECT_EQ(FormatTemplate(u"/a?%s&%s", {u"x"}), u"/a?x&");
  EXPECT_EQ(FormatTemplate(u"100%", {u"x"}), u"100%");
}

}  // namespace
}  // namespace vostra::dict
