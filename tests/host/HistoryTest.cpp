// History files and the history order of the query tabs.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/core/History.h"

namespace vostra::host::test {
namespace {

std::string Utf16Le(const std::u16string& text, bool bom) {
  std::string bytes = bom ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST(HistoryFile, ReadsUtf16LeLinesInFileOrder) {
  HostFolder folder;
  const auto file = folder.Path() / "files/DictHis.dat";
  struct Case {
    std::string bytes;
    std::vector<std::u16string> entries;
  } cases[] = {
      {Utf16Le(u"hello\r\n你好\r\nWorld\r\n", true), {u"hello", u"你好", u"World"}},
      {Utf16Le(u"a\rb\nc", false), {u"a", u"b", u"c"}},       // CR, LF, no BOM, no final break
      {Utf16Le(u"a\r\n\r\nb\r\n", true), {u"a", u"", u"b"}},  // an empty line is an entry
      {Utf16Le(u"", true), {}},
      {Utf16Le(u"x", true) + "y", {u"x"}},  // a stray last byte is ignored
  };
  for (const auto& c : cases) {
    folder.WriteFile("files/DictHis.dat", c.bytes);
    const auto entries = LoadHistoryFile(file);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, c.entries);
  }
  EXPECT_FALSE(LoadHistoryFile(folder.Path() / "files/none.dat").has_value());
}

TEST(HistoryOrder, PutOnTopMovesTheStoredSpelling) {
  std::vector<std::u16string> history = {u"one", u"two", u"apple", u"Ärger"};
  EXPECT_EQ(PutOnTop(history, u"Apple"), 2);  // found third, without regard to case
  EXPECT_EQ(history, (std::vector<std::u16string>{u"apple", u"one", u"two", u"Ärger"}));
  EXPECT_EQ(PutOnTop(history, u"APPLE"), 0);  // already on top: unchanged
  EXPECT_EQ(history, (std::vector<std::u16string>{u"apple", u"one", u"two", u"Ärger"}));
  EXPECT_EQ(PutOnTop(history, u"ärger"), 3);
  EXPECT_EQ(history.front(), u"Ärger");
  EXPECT_EQ(PutOnTop(history, u"new words"), -1);
  EXPECT_EQ(history.front(), u"new words");
  EXPECT_EQ(history.size(), 5u);
}

TEST(HistoryOrder, QueryTextIsTrimmedOfBlanksAndControls) {
  EXPECT_EQ(QueryTrim(u" \t hello world\r\n"), u"hello world");
  EXPECT_EQ(QueryTrim(u"\x01\x20"), u"");
  EXPECT_EQ(QueryTrim(u"\u3000全角\u3000"), u"\u3000全角\u3000");  // only up to U+0020
}

}  // namespace
}  // namespace vostra::host::test
