// Result pages byte for byte: bodies, template assembly, the two alternating files, escaping.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "common/StrUtil.h"
#include "host/core/ResultPage.h"

namespace vostra::host::test {
namespace {

// A template with LF and CR LF mixed and every placeholder, "$SOURCE$" twice.
const std::u16string kModel = NormaliseLines(
    u"<html><title>$SOURCE$</title>\n"
    u"<ul>$TABBUTTON$</ul>\r\n"
    u"<div>$TABBODY$</div>\n"
    u"<script>$TABSCRIPT$</script>\n"
    u"<p>$SOURCE$</p>");

class ResultPageTest : public ::testing::Test {
 protected:
  std::string Page(const std::filesystem::path& file) { return ReadBytes(file); }
  HostFolder folder_;
  ResultPages pages_{folder_.Path() / "result0.html", folder_.Path() / "result1.html"};
};

TEST_F(ResultPageTest, EnginePageReplacesSourceAndBodyOnce) {
  TDictResult dict{u"金山词霸", {{u"n.", {u"greeting", u"<b>hi</b> & bye"}}, {u"v.", {}}}};
  const auto file = pages_.ShowBody(kModel, u"rock & <roll>", DictBody(dict));
  EXPECT_EQ(file, folder_.Path() / "result0.html");
  EXPECT_EQ(Page(file),
            "\xEF\xBB\xBF"
            "<html><title>rock &amp; &lt;roll&gt;</title>\r\n"
            "<ul>$TABBUTTON$</ul>\r\n"
            "<div>      &nbsp;greeting<br>\r\n"
            "      &nbsp;&lt;b&gt;hi&lt;/b&gt; &amp; bye<br>\r\n"
            "</div>\r\n"
            "<script>$TABSCRIPT$</script>\r\n"
            "<p>$SOURCE$</p>\r\n");
}

TEST_F(ResultPageTest, NoResultPageFillsAllFourPlaceholders) {
  const auto file = pages_.ShowNoResult(kModel, u"word");
  EXPECT_EQ(
      Page(file),
      "\xEF\xBB\xBF"
      "<html><title>word</title>\r\n"
      "<ul><li class=\"fl font_blue tab_current font_black\" id=\"btn0\">Sorry!</li></ul>\r\n"
      "<div><div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\"><div "
      "class=\"tab_content\"><b class=\"wdEnenWord\">未找到相关翻译结果！</b></div></div></div>\r\n"
      "<script>tab.addTab($('btn0'), $('body0'));</script>\r\n"
      "<p>$SOURCE$</p>\r\n");
}

// Engines that could not be asked are no "not found": the page names the causes, counted.
TEST_F(ResultPageTest, NoResultPageNamesTheRealCause) {
  const auto outcome = [](const char16_t* name, const char* code, long status = 0) {
    TEngineOutcome o;
    o.EngineName = name;
    o.Outcome = code;
    o.Status = status;
    return o;
  };
  struct Case {
    std::vector<TEngineOutcome> unanswered;
    const char* button;
    const char* message;
  } cases[] = {
      {{}, "Sorry!", "未找到相关翻译结果！"},
      {{outcome(u"A", "not-found"), outcome(u"B", "not-found")}, "Sorry!", "未找到相关翻译结果！"},
      {{outcome(u"A", "not-configured"), outcome(u"B", "cannot-connect"),
        outcome(u"C", "cannot-connect"), outcome(u"D", "not-found")},
       "无结果",
       "没有引擎给出结果：无法连接 2，未配置 1，未找到 1"},
      {{outcome(u"A", "http-status", 503), outcome(u"B", "http-status", 503),
        outcome(u"C", "http-status", 404)},
       "无结果",
       "没有引擎给出结果：HTTP 503 2，HTTP 404 1"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(ToUtf8(NoResultButtons(c.unanswered)).find(std::string(">") + c.button + "<"),
              std::string::npos)
        << c.message;
    const std::string body = ToUtf8(NoResultBody(c.unanswered));
    EXPECT_NE(body.find(std::string("\"wdEnenWord\">") + c.message + "</b>"), std::string::npos)
        << body;
  }
  EXPECT_EQ(NoAnswerSummary({}), u"没有引擎给出结果");
}

TEST_F(ResultPageTest, FilesAlternateWhateverTheTab) {
  const auto a = pages_.ShowBody(kModel, u"a", u"");
  const auto b = pages_.ShowNoResult(kModel, u"b");
  const auto c = pages_.ShowBody(kModel, u"c", u"");
  EXPECT_EQ(a, folder_.Path() / "result0.html");
  EXPECT_EQ(b, folder_.Path() / "result1.html");
  EXPECT_EQ(c, folder_.Path() / "result0.html");
  EXPECT_EQ(pages_.ResultFile(), c);
  EXPECT_NE(Page(b).find("<title>b</title>"), std::string::npos);
}

TEST_F(ResultPageTest, QueryTextCannotTakeAnotherPlaceholdersPlace) {
  const auto file = pages_.ShowBody(kModel, u"$TABBODY$", u"BODY\r\n");
  const std::string page = Page(file);
  EXPECT_NE(page.find("<div>BODY\r\n</div>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<title>BODY"), std::string::npos) << page;
}

TEST_F(ResultPageTest, UnwritableFileThrows) {
  ResultPages pages(folder_.Path() / "missing/result0.html",
                    folder_.Path() / "missing/result1.html");
  EXPECT_THROW(pages.ShowBody(kModel, u"a", u""), std::runtime_error);
}

// The window tells the user which file could not be written and why.
TEST_F(ResultPageTest, UnwritableFileNamesTheFileAndTheReason) {
  std::filesystem::create_directory(folder_.Path() / "taken.html");
  const struct {
    std::filesystem::path file;
    std::string reason;
  } cases[] = {
      {folder_.Path() / "missing/result0.html", "No such file or directory"},
      {folder_.Path() / "taken.html", "Is a directory"},
      {"/dev/full", "No space left on device"},  // only a write or close can see a full disk
  };
  for (const auto& c : cases) {
    ResultPages pages(c.file, c.file);
    try {
      pages.ShowBody(kModel, u"a", u"");
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const ResultFileError& e) {
      EXPECT_EQ(e.File(), c.file);
      EXPECT_EQ(e.Reason(), c.reason);
    }
  }
}

TEST(PageBodies, ExamplesAreNumberedPairs) {
  TSentenceResult exam{u"句酷", {{u"I <3 it", u"我爱它"}, {u"b", u"乙"}, {u"c", u"丙"}}};
  EXPECT_EQ(ExamBody(exam),
            u"      1.&nbsp;I &lt;3 it<br>\r\n      &nbsp;我爱它<br><br>\r\n"
            u"      2.&nbsp;b<br>\r\n      &nbsp;乙<br><br>\r\n"
            u"      3.&nbsp;c<br>\r\n      &nbsp;丙<br><br>\r\n");
}

TEST(PageBodies, DictionaryShowsExplanationsWithoutPartOfSpeech) {
  TDictResult dict{u"e", {{u"n.", {u"a", u"b"}}, {u"v.", {u"c", u"d", u"e"}}}};
  const std::u16string body = DictBody(dict);
  EXPECT_EQ(SplitLines(body).size(), 5u);
  EXPECT_EQ(body.find(u"n."), std::u16string::npos);
}

TEST(PageBodies, TranslationLinesEndWithCrLf) {
  EXPECT_EQ(TextBody({u"e", u"line1\nline2\rline3\r\nx<y"}),
            u"line1\r\nline2\r\nline3\r\nx&lt;y\r\n");
  EXPECT_EQ(QueryHeading(u"<i>x</i>"), u"<BR><h4>&nbsp;&nbsp;&lt;i&gt;x&lt;/i&gt;</h4>");
  EXPECT_EQ(HtmlEscape(u"a\"b'c"), u"a&quot;b&#39;c");
}

TEST(ModelText, EncodingFromTheByteOrderMark) {
  HostFolder folder;
  const auto file = folder.Path() / "files/model.html";
  const std::u16string expected = u"<p>中文</p>\r\n$TABBODY$\r\n";
  folder.WriteFile("files/model.html", "\xEF\xBB\xBF<p>中文</p>\n$TABBODY$");
  EXPECT_EQ(ReadModelText(file), expected);
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t c : std::u16string(u"<p>中文</p>\r$TABBODY$\r\n")) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  folder.WriteFile("files/model.html", le);
  EXPECT_EQ(ReadModelText(file), expected);
  folder.WriteFile("files/model.html", be);
  EXPECT_EQ(ReadModelText(file), expected);
  folder.WriteFile("files/model.html", ToGb18030(u"<p>中文</p>\r\n$TABBODY$"));  // no mark
  EXPECT_EQ(ReadModelText(file), expected);
  folder.WriteFile("files/model.html", "<p>中文</p>\n$TABBODY$");  // UTF-8, no mark
  EXPECT_EQ(ReadModelText(file), expected);
  EXPECT_THROW(ReadModelText(folder.Path() / "files/none.html"), std::runtime_error);
}

}  // namespace
}  // namespace vostra::host::test
