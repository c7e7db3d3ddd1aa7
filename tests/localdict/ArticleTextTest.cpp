// Articles made readable: the markup of the Webster-based dictd sources and of XDXF as lines of
// text, wrapped paragraphs joined.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "localdict/ArticleText.h"

namespace vostra::localdict {
namespace {

std::vector<std::string> Utf8Lines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(ToUtf8(line));
  return out;
}

std::vector<std::string> Dictd(const std::string& article) {
  return Utf8Lines(RenderDictdArticle(FromUtf8(article)));
}

// An entry in the source's shape: head line with syllables, pronunciation letters, part of
// speech and an etymology wrapped over two lines; senses wrapped at the source's column; a
// quotation with its author; the sources' attribution lines.
TEST(ArticleText, AWebsterEntryIsRendered) {
  const std::string article =
      "Greetingly \\Greet\"ing*ly\\ (gr[=e]t\"[i^]ng*l[=y]), adv. [From {Greeting}; cf. {Greet},\n"
      "   v. t.]\n"
      "   1. In the manner of one who welcomes a friend at the door\n"
      "      of the house; cordially. See {Welcome}.\n"
      "      [1913 Webster]\n"
      "\n"
      "            \"She greetingly held out her hand.\"\n"
      "                                                  --Anon.\n"
      "      [1913 Webster +PJC]\n"
      "   (a) Briefly.\n"
      "\n"
      "   Note: Rare.\n";
  EXPECT_EQ(
      Dictd(article),
      (std::vector<std::string>{
          "Greetingly\u3000Greet′ing·ly\u3000(grēt′ĭng·lȳ)\u3000adv.",
          "词源：From Greeting; cf. Greet, v. t.",
          "1. In the manner of one who welcomes a friend at the door of the house; cordially. "
          "See Welcome.",
          "\u3000\u3000\"She greetingly held out her hand.\" —— Anon.",
          "\u3000(a) Briefly.",
          "Note: Rare.",
          "参见：Greeting，Greet，Welcome",
      }));
}

// Other dictd sources keep their lines and indentation where they were not wrapped: a short
// list stays a list.
TEST(ArticleText, OtherSourcesKeepTheirLines) {
  EXPECT_EQ(Dictd("hello /həˈləʊ/\n  hallo\n  servus\n"),
            (std::vector<std::string>{"hello /həˈləʊ/", "  hallo", "  servus"}));
  EXPECT_EQ(Dictd("word\n  a very long explanation that the source wrapped at its column\n"
                  "  and went on with here.\n"),
            (std::vector<std::string>{
                "word",
                "  a very long explanation that the source wrapped at its column and went on "
                "with here."}));
  EXPECT_TRUE(Dictd("\n \n").empty());
  // Brackets and braces that are not the source's markup, and a head without its closing mark.
  EXPECT_EQ(Dictd("x \\unclosed\n  [not a letter] {kept}\n"),
            (std::vector<std::string>{"x \\unclosed", "  [not a letter] {kept}"}));
}

// Articles of several words one after the other, as a lookup gives them.
TEST(ArticleText, EachArticleIsRenderedOnItsOwn) {
  EXPECT_EQ(Dictd("Lead \\Lead\\ (l[e^]d), n.\n   A metal.\n\n   Note: Soft.\n\n"
                  "Lead \\Lead\\ (l[=e]d), v. t.\n   To guide.\n"),
            (std::vector<std::string>{"Lead\u3000(lĕd)\u3000n.", "A metal.", "Note: Soft.", "",
                                      "Lead\u3000(lēd)\u3000v. t.", "To guide."}));
}

TEST(ArticleText, XdxfArticlesAreFormatted) {
  EXPECT_EQ(Utf8Lines(RenderXdxfArticle(
                "<k>cat</k><tr>kæt</tr> <abr>n.</abr><def>a small animal &amp; pet"
                "<ex>the cat sleeps</ex></def><def>see <kref>kitten</kref></def>")),
            (std::vector<std::string>{"cat", "[kæt] n.", "a small animal & pet",
                                      "例：the cat sleeps", "see →kitten"}));
}

}  // namespace
}  // namespace vostra::localdict
