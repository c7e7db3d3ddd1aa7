// The StarDict file formats read by the local dictionaries: .ifo, article fields, markup.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "localdict/Markup.h"
#include "localdict/StarDict.h"
#include "LocalDictTestSupport.h"

namespace vostra::localdict {
namespace {

using test::Utf8Lines;
using namespace std::string_literals;

// Builds the four-byte big-endian form of v, highest byte first; each cast keeps only the low
// eight bits of the shifted value, so Be32(3) gives the bytes 0, 0, 0, 3, the size prefix the
// picture field below carries.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// One decoding case: the string passed as the sequence argument, the raw article bytes, and the
// UTF-8 lines expected back. An empty sequence means each field in data starts with its own type
// letter, as the typed cases show.
struct ArticleCase {
  const char* name;
  std::string sameTypeSequence;
  std::string data;
  std::vector<std::string> lines;
};

// In the typed picture case the uppercase P is followed by a Be32 size and that many bytes, while
// lowercase fields end at a NUL; markup types lose their tags and turn known entities into
// characters.
TEST(StarDictArticle, FieldsBecomeTextLinesByTheirType) {
  const std::vector<ArticleCase> cases = {
      {"plain text",
       "m",
       "line one\nline two\r\nline three",
       {"line one", "line two", "line three"}},
      {"phonetic then meaning", "tm", "fəˈnɛtɪk\0meaning"s, {"fəˈnɛtɪk", "meaning"}},
      {"pango markup",
       "g",
       "<b>bold</b> &amp; &lt;tag&gt; &#233;t&#xE9; <span foreground=\"red\">red</span>",
       {"bold & <tag> été red"}},
      {"unknown entity and lone bracket stay", "g", "a < b &unknown; &#;", {"a < b &unknown; &#;"}},
      {"xdxf: headword, transcription in brackets",
       "x",
       "<k>word</k>\n<tr>wɜːd</tr> <dtrn>a unit</dtrn>",
       {"word", "[wɜːd] a unit"}},
      {"html rendered",
       "h",
       "<div>first</div><div>second<br>third</div><script>hidden()</script>",
       {"first", "second", "third"}},
      {"binary last field of a sequence skipped", "mW", "meaning\0RIFF...."s, {"meaning"}},
      {"blank lines at the ends dropped", "m", "\n\n  \nbody\n\n", {"body"}},
      {"last text field keeps no terminator", "m", "text\0\0"s, {"text"}},
      {"typed fields with a picture between",
       "",
       "mtext\0"s + "P" + Be32(3) + "PNG" + "g<i>x</i>" + '\0',
       {"text", "x"}},
      {"unknown lowercase type skipped", "", "rimage.png\0mword"s, {"word"}},
      {"kingsoft and yinbiao are text", "ky", "k line\0y line"s, {"k line", "y line"}},
  };
  // EXPECT rather than ASSERT keeps every case running after a failure, and the case name with the
  // decoder's message tells which one broke.
  for (const auto& c : cases) {
    std::vector<std::u16string> lines;
    std::string error;
    EXPECT_TRUE(DecodeStarDictArticle(c.data, c.sameTypeSequence, lines, &error))
        << c.name << ": " << error;
    EXPECT_EQ(Utf8Lines(lines), c.lines) << c.name;
  }
}

// Each pair is a sequence and an article that must be refused: a size past the end, a size field
// shorter than four bytes, a middle field with no NUL, and a byte that is no type letter.
TEST(StarDictArticle, FieldsOverrunningTheDataAreDamage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", std::string("P") + Be32(100) + "short"},  // size beyond the data
      {"", "P\0\0"s},                                // size cut off
      {"tm", "phonetic without terminator"},         // a middle field must end in NUL
      {"", "\x01junk"s},                             // not a type letter
  };
  for (const auto& [sequence, data] : cases) {
    std::vector<std::u16string> lines;
    std::string error;
    EXPECT_FALSE(DecodeStarDictArticle(data, sequence, lines, &error)) << sequence << " " << data;
    // Only the word "damaged" is required, so the rest of the message can change.
    EXPECT_NE(error.find("damaged"), std::string::npos);
  }
}

// The first two cases must parse; the second adds three leading bytes and CRLF line ends. Each
// failing case names a word its error must contain; wordcount=0 and a non-numeric count both fail.
TEST(StarDictIfo, RequiredKeysAndVersions) {
  const std::string head = "StarDict's dict ifo file\n";
  struct Case {
    std::string text;
    bool ok;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {head + "version=2.4.2\nbookname=B\nwordcount=3\nidxfilesize=40\n", true, ""},
      {"\xEF\xBB\xBF" + head + "version=3.0.0\r\nbookname=B\r\nwordcount=3\r\nidxfilesize=40\r\n",
       true, ""},
      {head + "version=2.4.3\nbookname=B\nwordcount=3\nidxfilesize=40\n", false,
       "unsupported version"},
      {head + "version=2.4.2\nwordcount=3\nidxfilesize=40\n", false, "no bookname"},
      {head + "version=2.4.2\nbookname=B\nwordcount=0\nidxfilesize=40\n", false, "wordcount"},
      {head + "version=2.4.2\nbookname=B\nwordcount=x3\nidxfilesize=40\n", false, "wordcount"},
      {head + "version=2.4.2\nbookname=B\nwordcount=3\n", false, "idxfilesize"},
      {head + "version=3.0.0\nbookname=B\nwordcount=3\nidxfilesize=4\nidxoffsetbits=48\n", false,
       "idxoffsetbits"},
      {"StarDict's treedict ifo file\nversion=2.4.2\nbookname=B\nwordcount=3\nidxfilesize=40\n",
       false, "not a StarDict"},
      {"", false, "not a StarDict"},
  };
  for (const auto& c : cases) {
    StarDictIfo ifo;
    std::string error;
    // Error text is checked only for failures.
    EXPECT_EQ(ParseIfo(c.text, ifo, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
  }
}

// The same ifo is parsed twice, so the second call must set idxOffsetBits itself rather than keep
// 64: under version 2.4.2 the key is accepted yet the width stays 32.
TEST(StarDictIfo, SixtyFourBitOffsetsOnlyFromVersionThree) {
  const std::string head =
      "StarDict's dict ifo file\nbookname=B\nwordcount=1\nidxfilesize=9\nidxoffsetbits=64\n";
  StarDictIfo ifo;
  ASSERT_TRUE(ParseIfo(head + "version=3.0.0\n", ifo, nullptr));
  EXPECT_EQ(ifo.idxOffsetBits, 64);
  ASSERT_TRUE(ParseIfo(head + "version=2.4.2\n", ifo, nullptr));
  EXPECT_EQ(ifo.idxOffsetBits, 32);
}

TEST(StarDictOrder, AsciiCaseFoldedFirstThenBytes) {
  // Sorted as StarDict sorts them: the folded comparison decides, the bytes break ties, and
  // letters beyond ASCII are plain bytes.
  const std::vector<std::string> sorted = {"A",  "a",     "ab",  "Apple", "apple", "B",
                                           "b-", "Zebra", "zoo", "Ä",     "é"};
  // Every neighbouring pair is checked in both directions, so the order must be strict and
  // antisymmetric across the list.
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(StarDictCompare(sorted[i], sorted[i + 1]), 0) << sorted[i] << " " << sorted[i + 1];
    EXPECT_GT(StarDictCompare(sorted[i + 1], sorted[i]), 0);
  }
  // Only ASCII letters fold, so the UTF-8 forms of Ä and ä stay unequal.
  EXPECT_EQ(AsciiCaseCompare("APPLE", "apple"), 0);
  EXPECT_NE(AsciiCaseCompare("Ä", "ä"), 0);
}

}  // namespace
}  // namespace vostra::localdict
