// What each engine makes of its service's answer: pairs found, answers without pairs, answers the
// engine cannot read, and answers that break off in the middle (the pairs read so far are kept,
// without success).
#include <gtest/gtest.h>

#include "ExampleHarness.h"

namespace vostra::test {
namespace {

// One scripted answer for one engine and what its delivered document must show: the Successed flag
// and the Source/Target pairs in order. from and to default to English to Chinese, so only the
// cases in other directions list them, after the pairs.
struct ExtractionCase {
  std::string title;
  std::string engine;
  StubAnswer answer;
  int successed;
  Pairs pairs;
  int32_t from = kEn, to = kZh;
};

// Builds a StubAnswer from literal text instead of a fixture file; hold stays false, so the stub
// answers at once with the given status.
StubAnswer Inline(std::string body, std::string contentType, int status = 200) {
  return {std::move(body), std::move(contentType), status};
}

// The content types the answers are served with; the 海词 cases pass a bare "text/xml" instead, so
// the GBK case cannot take its encoding from the header.
const char* kXml = "text/xml; charset=utf-8";
const char* kHtml = "text/html; charset=utf-8";
const char* kJson = "application/json; charset=utf-8";

class ExtractionTest : public SampleFetchTest {
 protected:
  // Cases run in order inside one test and share one stub: each case scripts only its own engine,
  // and a later Set for the same engine replaces the earlier answer. RunOne waits for completion,
  // so one case's request has ended before the next case is scripted.
  void Check(const std::vector<ExtractionCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.engine + ": " + c.title);
      stub_.Set(c.engine, c.answer);
      const Outcome outcome = RunOne(c.engine, "hello", c.from, c.to);
      EXPECT_EQ(outcome.engine, c.engine);
      // A run that delivered nothing gives RunOne's empty Outcome, whose Successed is -1, so it
      // fails here as well as in RunOne.
      EXPECT_EQ(outcome.successed, c.successed);
      EXPECT_EQ(outcome.pairs, c.pairs);
    }
  }
};

// A reading that breaks off keeps the pairs read so far, with empty strings for the missing parts,
// but reports 0; a 500 status fails even with an XML body.
TEST_F(ExtractionTest, Youdao) {
  Check({
      {"the last example block decides",
       "有道",
       Fixture("youdao-two-blocks.xml", kXml),
       1,
       {{"Second block.", "第二组。"}}},
      {"no example block", "有道", Fixture("youdao-no-examples.xml", kXml), 0, {}},
      {"a root without children", "有道", Inline("<yodaodict/>", kXml), 0, {}},
      {"not XML", "有道", Inline("<html><body>busy<br></body></html>", kHtml), 0, {}},
      {"a pair without translation ends the reading",
       "有道",
       Fixture("youdao-broken-pair.xml", kXml),
       0,
       {{"A whole pair.", "完整的一对。"}, {"No translation follows.", ""}, {"", ""}}},
      {"an HTTP error", "有道", Inline("<error/>", kXml, 500), 0, {}},
  });
}

// Sources keep their leading space and a translation without a source still yields a pair with an
// empty Source; the Chinese-to-Japanese case reads the same fixture as the English run elsewhere.
TEST_F(ExtractionTest, Jukuu) {
  Check({
      {"the pending pair carries over rows",
       "句酷",
       Fixture("jukuu-pending.html", kHtml),
       1,
       {{"", "一个没有原句的译文。"},
        {" I see.", "我明白了。"},
        {" I see.", "我懂了。"},
        {"No point here", "这里没有句点"}}},
      {"Chinese to Japanese reads the same page shape",
       "句酷",
       Fixture("jukuu-hello.html", kHtml),
       1,
       {{" Hello, Mary.", "你好，玛丽。"}, {" Say \"hello\" to Dr. Smith.", "向史密斯博士问好。"}},
       kZh,
       kJa},
      {"no result table", "句酷", Fixture("jukuu-no-table.html", kHtml), 0, {}},
      {"a result table without pairs", "句酷", Fixture("jukuu-empty-table.html", kHtml), 0, {}},
      {"an HTTP error page",
       "句酷",
       Inline("<html><body>Not Found</body></html>", kHtml, 404),
       0,
       {}},
  });
}

// Only answers that yield no success are scripted here; a short block keeps the complete block
// before it.
TEST_F(ExtractionTest, Iciba) {
  Check({
      {"no example block", "爱词霸", Fixture("iciba-no-blocks.html", kHtml), 0, {}},
      {"no div at all", "爱词霸", Fixture("iciba-no-div.html", kHtml), 0, {}},
      {"a block with one inner div ends the reading",
       "爱词霸",
       Fixture("iciba-short-block.html", kHtml),
       0,
       {{"A complete block.", "完整的一块。"}}},
  });
}

// The same hjdict-jp.html fixture gives a pair for Chinese to Japanese but nothing for the default
// English to Chinese, so the box the engine looks for depends on the direction.
TEST_F(ExtractionTest, HJdict) {
  Check({
      {"Chinese to Japanese reads its own box",
       "沪江小D",
       Fixture("hjdict-jp.html", kHtml),
       1,
       {{"こんにちは、田中さん。", "你好，田中先生。"}},
       kZh,
       kJa},
      {"the English box is not looked for on a Japanese page",
       "沪江小D",
       Fixture("hjdict-jp.html", kHtml),
       0,
       {}},
      {"no result box", "沪江小D", Fixture("hjdict-no-box.html", kHtml), 0, {}},
      {"an empty result box", "沪江小D", Fixture("hjdict-empty-box.html", kHtml), 0, {}},
      {"an item without translation ends the reading",
       "沪江小D",
       Fixture("hjdict-short-item.html", kHtml),
       0,
       {{"A whole item.", "完整的一项。"}}},
  });
}

// A body of "{}" with status 500 fails with no pairs, as does a non-JSON page served with status
// 200.
TEST_F(ExtractionTest, Engkoo) {
  Check({
      {"a language other than en and cn", "英库", Fixture("engkoo-jp.json", kJson), 0, {}},
      {"no ROOT object", "英库", Fixture("engkoo-no-root.json", kJson), 0, {}},
      {"a sentence without its Chinese side ends the reading",
       "英库",
       Fixture("engkoo-no-cn.json", kJson),
       0,
       {{"Hello there.", "你好。"}}},
      {"not JSON", "英库", Inline("<html><body>Server Error</body></html>", kHtml), 0, {}},
      {"an HTTP error", "英库", Inline("{}", kJson, 500), 0, {}},
  });
}

// The GBK case runs Chinese to English, so the Chinese sentence is the Source; a body of only
// spaces and a line break fails like the HTML error page.
TEST_F(ExtractionTest, Dictcn) {
  Check({
      {"an answer in GBK",
       "海词",
       Fixture("dictcn-gbk.xml", "text/xml"),
       1,
       {{"你好，老朋友。", "Hello, old friend."}},
       kZh,
       kEn},
      {"a well-formed answer without sentences is no answer",
       "海词",
       Fixture("dictcn-no-sent.xml", "text/xml"),
       0,
       {}},
      {"a sentence with one part ends the reading",
       "海词",
       Fixture("dictcn-short-sent.xml", "text/xml"),
       0,
       {{"A whole pair.", "完整的一对。"}}},
      {"an error page that is not XML",
       "海词",
       Inline("<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1>"
              "<hr><p>nginx</p></body></html>",
              "text/html"),
       0,
       {}},
      {"an empty answer", "海词", Inline("  \r\n", "text/xml"), 0, {}},
  });
}

// Every QQ answer, JSON fixtures included, is served as text/html; unlike the other engines, an
// answer with an empty sentence list still reports 1, while one without a netsen array or one that
// stays unparseable after quote repair reports 0.
TEST_F(ExtractionTest, QQ) {
  Check({
      {"a valid answer is read as it stands",
       "QQ例句",
       Fixture("qq-valid.json", kHtml),
       1,
       {{"他说“你好”。", "He said \"hello\"."}}},
      {"no sentences still succeeds", "QQ例句", Fixture("qq-empty.json", kHtml), 1, {}},
      {"no netsen array", "QQ例句", Fixture("qq-no-netsen.json", kHtml), 0, {}},
      {"an empty page", "QQ例句", Inline("<html><body> </body></html>", kHtml), 0, {}},
      {"a page that is no JSON even after repair",
       "QQ例句",
       Inline("<html><body><p>系统繁忙</p></body></html>", kHtml),
       0,
       {}},
  });
}

}  // namespace
}  // namespace vostra::test
