// Long texts cut into parts at sentence ends, and the parts' translations joined back.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "engines/text/TextParts.h"

namespace vostra::text {
namespace {

std::vector<std::pair<std::u16string, std::u16string>> Split(std::u16string_view text,
                                                             size_t limit) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (const TextPart& part : SplitAtSentenceEnds(text, limit))
    out.emplace_back(part.text, part.gap);
  return out;
}

TEST(TextParts, CutsAtSentenceEndsWithinTheLimit) {
  struct Case {
    std::u16string text;
    size_t limit;
    std::vector<std::pair<std::u16string, std::u16string>> parts;  // text, gap
  };
  const std::vector<Case> cases = {
      // Within the limit the text is one part, exactly as given.
      {u"  One. Two.  ", 20, {{u"  One. Two.  ", u""}}},
      // As many whole sentences to a part as fit; the blanks between them travel as the gap.
      {u"One. Two. Three.", 10, {{u"One. Two.", u" "}, {u"Three.", u""}}},
      {u"Why? Because!  Fine.", 13, {{u"Why? Because!", u"  "}, {u"Fine.", u""}}},
      // Full-width ends need no blank after them.
      {u"你好。世界！再见？", 4, {{u"你好。", u""}, {u"世界！", u""}, {u"再见？", u""}}},
      // A closing quote belongs to its sentence.
      {u"He said \"Hi.\" Then he left.", 15, {{u"He said \"Hi.\"", u" "}, {u"Then he left.", u""}}},
      {u"他说：“好。”然后走了。", 7, {{u"他说：“好。”", u""}, {u"然后走了。", u""}}},
      // A point inside a number ends nothing.
      {u"Pi is 3.14 today. Yes.", 18, {{u"Pi is 3.14 today.", u" "}, {u"Yes.", u""}}},
      // A line break ends a sentence; the breaks are the gap.
      {u"Line one\n\nLine two", 10, {{u"Line one", u"\n\n"}, {u"Line two", u""}}},
      {u"Line one\r\nLine two", 10, {{u"Line one", u"\r\n"}, {u"Line two", u""}}},
      // A sentence longer than the limit is cut at its last blank within the limit...
      {u"aaaa bbbb cccc dddd", 10, {{u"aaaa bbbb", u" "}, {u"cccc dddd", u""}}},
      {u"aaaa bbbbb cc", 10, {{u"aaaa bbbbb", u" "}, {u"cc", u""}}},
      // ...else at the limit, never between the halves of a surrogate pair.
      {u"abcdefghijkl", 5, {{u"abcde", u""}, {u"fghij", u""}, {u"kl", u""}}},
      {u"😀😀😀😀", 3, {{u"😀", u""}, {u"😀", u""}, {u"😀", u""}, {u"😀", u""}}},
      // A long sentence after short ones starts a part of its own.
      {u"Hi. aaaa bbbb cccc dddd. Bye.",
       12,
       {{u"Hi.", u" "}, {u"aaaa bbbb", u" "}, {u"cccc dddd.", u" "}, {u"Bye.", u""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text) + " / " + std::to_string(c.limit));
    const auto parts = Split(c.text, c.limit);
    EXPECT_EQ(parts, c.parts);
    std::u16string rebuilt;
    for (const auto& [text, gap] : parts) {
      EXPECT_LE(text.size(), c.limit);
      rebuilt += text + gap;
    }
    EXPECT_EQ(rebuilt, c.text);  // nothing lost, nothing doubled
  }
}

TEST(TextParts, JoinsTranslationsAsThePartsWereLaidOut) {
  const std::vector<TextPart> parts = {
      {u"One.", u"  "}, {u"Two.", u"\n\n"}, {u"Three.", u" \r\n "}, {u"Four.", u""}};
  const std::vector<std::u16string> translations = {u"Un.", u"Deux.", u"Trois.", u"Quatre."};
  EXPECT_EQ(JoinParts(parts, translations, true), u"Un. Deux.\n\nTrois.\r\nQuatre.");
  EXPECT_EQ(JoinParts(parts, {u"一。", u"二。", u"三。", u"四。"}, false),
            u"一。二。\n\n三。\r\n四。");
  // A cut inside a word joins without anything between.
  EXPECT_EQ(JoinParts({{u"abc", u""}, {u"def", u""}}, {u"x", u"y"}, true), u"xy");
}

}  // namespace
}  // namespace vostra::text
