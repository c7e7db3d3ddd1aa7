// The text rules of single engines, on the engine code directly: 英库's highlight marks,
// QQ例句's quote repair and the filling of address templates.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "engines/examples/ExampleEngines.h"
#include "web/Json.h"

namespace vostra::examples {
namespace {

struct MarkCase {
  const char* text;
  long long wordCount;
  bool english;
  const char* expected;
};

TEST(EngkooMarks, RemovesTheMarksOfCountedWordsOnly) {
  const MarkCase cases[] = {
      {"{1#Hello$1} {2#world$2}", 2, true, "Hello world"},
      {"{1#Hello$1} {2#world$2}", 1, true, "Hello {2#world$2}"},
      // The general marks and the apostrophe go only when at least one word is counted.
      {"{#*big*$} {##*deal*$$} it%27s", 1, true, "big deal it's"},
      {"{#*big*$} {##*deal*$$} it%27s", 0, true, "{#*big*$} {##*deal*$$} it%27s"},
      {"{#*big*$} it%27s", -3, true, "{#*big*$} it%27s"},
      // The Chinese side keeps its escaped apostrophes.
      {"{1#你好$1}%27", 1, false, "你好%27"},
      // Case-sensitive, every occurrence.
      {"{1#a$1}{1#b$1}{#*c*$}{#*d*$}%27%27", 1, true, "abcd''"},
      // Word 10 is not word 1 followed by a zero.
      {"{10#ten$10} {1#one$1}", 1, true, "{10#ten$10} one"},
      {"{10#ten$10} {1#one$1}", 10, true, "ten one"},
      // Removing one mark can join the pieces of a later one: rounds keep their order.
      {"{#{##**", 1, true, "{#*"},
      {"{#{##**", 2, true, ""},
      {"{1{2#3#x", 13, true, "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToUtf8(TEngkooExample::RemoveMarks(U16(c.text), c.wordCount, c.english)), c.expected)
        << c.text << " / " << c.wordCount;
}

TEST(EngkooMarks, AHugeWordCountFromTheAnswerDoesNotHang) {
  EXPECT_EQ(TEngkooExample::RemoveMarks(u"{1#a$1} {#*b*$} {123456#c$123456}", 4000000000000000000LL,
                                        true),
            u"a b c");
}

TEST(QQRepairQuotes, EscapesQuotesInsideValuesOnly) {
  const std::u16string broken =
      u"{\"netsen\":[{\"cs\":\"他说\"好\"。\",\"es\":\"He said \"yes\".\",\"url\":\"http://x/\"}],"
      u"\"lang\": \"eng\" }";
  EXPECT_EQ(TQQExample::RepairQuotes(broken),
            u"{\"netsen\":[{\"cs\":\"他说\\\"好\\\"。\",\"es\":\"He said \\\"yes\\\".\",\"url\":"
            u"\"http://x/\"}],\"lang\": \"eng\" }");
  const auto parsed = web::JsonValue::Parse(TQQExample::RepairQuotes(broken));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->O("netsen").at(0).S("es"), u"He said \"yes\".");

  // A value that ends in a quote: its last quote belongs to the closing piece.
  EXPECT_EQ(TQQExample::RepairQuotes(u"{\"cs\":\"a\",\"es\":\"say \"hi\"\"}"),
            u"{\"cs\":\"a\",\"es\":\"say \\\"hi\\\"\"}");
  // Both forms of the language member survive; other members do not (their quotes are escaped).
  EXPECT_EQ(TQQExample::RepairQuotes(u"\"lang\": \"ch\" \"lang\": \"eng\" \"k\""),
            u"\"lang\": \"ch\" \"lang\": \"eng\" \\\"k\\\"");
  // A language member right before the closing brace is protected too.
  EXPECT_EQ(TQQExample::RepairQuotes(u"\"lang\": \"ch\"}"), u"\"lang\": \"ch\"}");

  // The service's own shape ends in `],"lang": "eng"}`: the repaired answer reads.
  const std::u16string served =
      u"{\"netsen\":[{\"cs\":\"他说\"好\"。\",\"es\":\"He said \"yes\".\",\"url\":\"http://x/\"},"
      u"{\"cs\":\"好的\",\"es\":\"OK\",\"url\":\"http://y/\"}],\"lang\": \"eng\"}";
  ASSERT_FALSE(web::JsonValue::Parse(served));
  const auto repaired = web::JsonValue::Parse(TQQExample::RepairQuotes(served));
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->O("netsen").length(), 2u);
  EXPECT_EQ(repaired->O("netsen").at(0).S("cs"), u"他说\"好\"。");
  EXPECT_EQ(repaired->S("lang"), u"eng");
  EXPECT_EQ(TQQExample::RepairQuotes(u"no quotes"), u"no quotes");
}

}  // namespace
}  // namespace vostra::examples
