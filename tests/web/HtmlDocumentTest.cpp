// The page loader and its DOM facade: look-ups, serialisation, decoding of fetched pages, bad
// input.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/TextCodec.h"
#include "web/GumboTree.h"
#include "web/HtmlDocument.h"
#include "tests/support/FixtureServer.h"

using namespace vostra;
using namespace vostra::web;
using vostra::test::FixtureServer;

namespace {

// Test page covering several cases: an unknown tag in two cases (def/DEF), a table written without
// tbody, entities, a single-quoted attribute containing double quotes, a script with raw < and &&,
// a comment, trailing text after the last element, and an empty div.
const char16_t* kPage =
    uR"(<!DOCTYPE html>
<html><head><title>t</title></head>
<body class="main page">
  <div id="result" class="box">
    <table id="grid"><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>
    <def>first</def><DEF lang="en">second</DEF>
    <p>text &amp; <b>bold</b> &lt;x&gt;&nbsp;end</p>
    <img src="a.png" alt='say "hi"'><br>
    <script>if (a < b && c) {}</script>
    <!-- note -->
    tail text
  </div>
  <div id="empty"></div>
</body></html>)";

}  // namespace

TEST(HtmlDocument, LooksUpElementsLikeTheBrowserDocument) {
  const HtmlDocument doc = HtmlDocument::Parse(kPage);
  ASSERT_FALSE(doc.IsEmpty());
  const HtmlNode body = doc.body();
  ASSERT_TRUE(body);
  // Tag names come back upper-cased, as in a browser's DOM.
  EXPECT_EQ(body.tagName(), u"BODY");
  EXPECT_EQ(body.className(), u"main page");
  EXPECT_EQ(doc.documentElement().tagName(), u"HTML");

  const HtmlNode result = doc.getElementById(u"result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result.tagName(), u"DIV");
  EXPECT_EQ(result.id(), u"result");
  // Attribute names match in any case; a missing attribute gives an empty string.
  EXPECT_EQ(result.getAttribute(u"CLASS"), u"box");
  EXPECT_EQ(result.getAttribute(u"missing"), u"");
  // Missing ids give nothing, not an error.
  EXPECT_TRUE(doc.getElementById(u"nope").IsNull());
  // Ids, unlike attribute names, match only in their exact case, and an empty id matches nothing.
  EXPECT_TRUE(doc.getElementById(u"RESULT").IsNull());
  EXPECT_TRUE(doc.getElementById(u"").IsNull());

  // children: elements only, in order.
  const HtmlCollection kids = result.children();
  std::u16string names;
  for (size_t i = 0; i < kids.length(); ++i) names += kids.item(i).tagName() + u" ";
  // The text nodes and the comment are skipped, leaving seven elements. BR counts as an element
  // though it has no end tag.
  EXPECT_EQ(names, u"TABLE DEF DEF P IMG BR SCRIPT ");
  // Reading past the end throws std::out_of_range rather than returning a null node.
  EXPECT_THROW(kids.item(kids.length()), std::out_of_range);

  // Tag look-ups in any case; unknown tags keep their name, upper-cased.
  EXPECT_EQ(doc.getElementsByTagName(u"def").length(), 2u);
  // Items come in document order, so item(1) is the upper-case DEF.
  EXPECT_EQ(doc.getElementsByTagName(u"DEF").item(1).outerText(), u"second");
  EXPECT_EQ(doc.getElementsByTagName(u"td").length(), 4u);
  // Searching from `result` finds only its own cells; index 3 is the last cell, "d".
  EXPECT_EQ(result.getElementsByTagName(u"Td").item(3).outerText(), u"d");
  EXPECT_EQ(doc.getElementsByTagName(u"nothing").length(), 0u);
  const HtmlCollection rows = doc.getElementById(u"grid").all().tags(u"TR");
  ASSERT_EQ(rows.length(), 2u);
  // A row's outerText joins its cells with a tab.
  EXPECT_EQ(rows.item(1).outerText(), u"c\td");
  EXPECT_EQ(doc.all().tags(u"tr").length(), 2u);
  // all() lists the elements in document order, starting with the root HTML element.
  EXPECT_EQ(doc.all().item(0).tagName(), u"HTML");
  EXPECT_GT(doc.all().length(), result.all().length());
  EXPECT_THROW(rows.item(2), std::out_of_range);

  // lastChild is any node (here the white space after the text); parentNode walks up.
  const HtmlNode last = result.lastChild();
  ASSERT_TRUE(last);
  EXPECT_TRUE(last.IsText());
  EXPECT_EQ(last.outerText(), u" tail text ");
  EXPECT_EQ(last.tagName(), u"");
  EXPECT_EQ(last.parentNode().id(), u"result");
  // The empty div has neither a last node nor child elements.
  EXPECT_TRUE(doc.getElementById(u"empty").lastChild().IsNull());
  EXPECT_EQ(doc.getElementById(u"empty").children().length(), 0u);
  // The root element's parent is null; no document node is reachable above it.
  EXPECT_TRUE(doc.documentElement().parentNode().IsNull());
}

TEST(HtmlDocument, SerialisesWithUpperCaseTagNames) {
  const HtmlDocument doc = HtmlDocument::Parse(kPage);
  const std::u16string html = doc.getElementById(u"result").outerHTML();
  EXPECT_NE(html.find(u"<DEF>first</DEF>"), std::u16string::npos) << ToUtf8(html);
  EXPECT_NE(html.find(u"<DEF lang=\"en\">second</DEF>"), std::u16string::npos);
  // The element's own tag opens the string, with the attributes in source order and double-quoted.
  EXPECT_EQ(html.rfind(u"<DIV id=\"result\" class=\"box\">", 0), 0u);
  // The TBODY the parser inserts into the table appears in the markup.
  EXPECT_NE(html.find(u"<TABLE id=\"grid\"><TBODY><TR><TD>a</TD>"), std::u16string::npos);
  // Text is escaped again on output, and the non-breaking space is written back as &nbsp;.
  EXPECT_NE(html.find(u"<P>text &amp; <B>bold</B> &lt;x&gt;&nbsp;end</P>"), std::u16string::npos);
  // A double quote inside an attribute value is written as &quot;. Void elements get no end tag
  // (see the </IMG> check below).
  EXPECT_NE(html.find(u"<IMG src=\"a.png\" alt=\"say &quot;hi&quot;\"><BR>"), std::u16string::npos);
  // Script contents are written raw, without escaping < or &.
  EXPECT_NE(html.find(u"<SCRIPT>if (a < b && c) {}</SCRIPT>"), std::u16string::npos);
  EXPECT_NE(html.find(u"<!-- note -->"), std::u16string::npos);
  EXPECT_EQ(html.substr(html.size() - 6), u"</DIV>");
  EXPECT_EQ(html.find(u"</IMG>"), std::u16string::npos);
  // innerHTML is the same markup without the element's own tags.
  EXPECT_EQ(doc.getElementsByTagName(u"p").item(0).innerHTML(),
            u"text &amp; <B>bold</B> &lt;x&gt;&nbsp;end");
  // The body's markup carries the literal an engine searches for.
  EXPECT_NE(doc.body().outerHTML().find(u"<DEF>"), std::u16string::npos);
}

TEST(HtmlDocument, OuterTextOfNodesAndHiddenElements) {
  const HtmlDocument doc = HtmlDocument::Parse(
      u"<body><div id=a> one <b>two</b>\n three </div><div id=h hidden> hidden <i>text</i></div>"
      u"<script id=s>var x;</script><ul id=l><li>x</li><li>y</li></ul></body>");
  // White space is collapsed and trimmed, so the newline inside the div becomes one blank.
  EXPECT_EQ(doc.getElementById(u"a").outerText(), u"one two three");
  // What is not rendered gives its plain text content.
  EXPECT_EQ(doc.getElementById(u"h").outerText(), u" hidden text");
  EXPECT_EQ(doc.getElementById(u"s").outerText(), u"var x;");
  EXPECT_EQ(doc.getElementById(u"l").outerText(), u"x\ny");
  // The body's text leaves out the hidden div and the script, and puts each block on a line of its
  // own.
  EXPECT_EQ(doc.body().outerText(), u"one two three\nx\ny");
  // A default-constructed node is null and gives an empty string.
  EXPECT_EQ(HtmlNode().outerText(), u"");
}

TEST(HtmlDocument, EmptyDocumentFindsNothing) {
  // A default-constructed document holds no tree, so every look-up returns a null node or an empty
  // collection.
  const HtmlDocument doc;
  EXPECT_TRUE(doc.IsEmpty());
  EXPECT_TRUE(doc.body().IsNull());
  EXPECT_TRUE(doc.documentElement().IsNull());
  EXPECT_TRUE(doc.getElementById(u"x").IsNull());
  EXPECT_EQ(doc.getElementsByTagName(u"div").length(), 0u);
  EXPECT_EQ(doc.all().length(), 0u);
  const HtmlNode none;
  EXPECT_EQ(none.tagName(), u"");
  EXPECT_EQ(none.outerHTML(), u"");
  EXPECT_EQ(none.children().length(), 0u);
  EXPECT_EQ(none.getElementsByTagName(u"a").length(), 0u);
  EXPECT_TRUE(none.lastChild().IsNull());
  // An empty text still makes a document with an empty body, as in a browser.
  const HtmlDocument blank = HtmlDocument::Parse(u"");
  ASSERT_TRUE(blank.body());
  EXPECT_EQ(blank.body().outerText(), u"");
}

TEST(HtmlDocument, BadMarkupNeverBreaksTheParser) {
  struct Case {
    const char* name;
    std::u16string html;
  };
  std::u16string deep;
  // 100000 unclosed divs test nesting depth.
  for (int i = 0; i < 100000; ++i) deep += u"<div>";
  deep += u"bottom";
  std::u16string wide = u"<table>";
  // 20000 rows, each with a second cell left open, test width.
  for (int i = 0; i < 20000; ++i) wide += u"<tr><td>" + FromUtf8(std::to_string(i)) + u"<td>x";
  const Case cases[] = {
      {"truncated", u"<html><body><div><p>cut off <b>in the mid"},
      {"truncated tag", u"<body><div class=\"x"},
      {"truncated comment", u"<body>before<!-- never closed"},
      {"nul", std::u16string(u"<body>a\0b<div\0>c</div>", 22)},
      {"broken surrogate", u"<body>\uFFFD" + std::u16string(1, char16_t(0xD800)) + u"x</body>"},
      {"deep nesting", deep},
      {"many rows", wide},
      {"stray end tags", u"</div></p></table></body></html>text"},
      {"form markers", u"<form><!-- </form> --><script></form></script></FORM><form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HtmlDocument doc = HtmlDocument::Parse(c.html);
    // Every input, however broken, gives a body.
    ASSERT_TRUE(doc.body());
    const std::u16string text = doc.body().outerText();
    const std::u16string html = doc.body().outerHTML();
    // Whatever the input, the serialised body never contains this literal.
    EXPECT_EQ(html.find(u"vostra:flush"), std::u16string::npos);
    // Called only to show that walking every element finishes on each of these trees.
    doc.all();
  }
  // Even with 100000 open divs, the body's text is the one word at the bottom.
  EXPECT_EQ(HtmlDocument::Parse(deep).body().outerText(), u"bottom");
  // Nesting as deep as real pages go is kept as it is.
  std::u16string nested;
  for (int i = 0; i < 400; ++i) nested += u"<div><span>";
  const HtmlDocument kept = HtmlDocument::Parse(nested + u"x");
  // With 400 levels of div and span, every element is kept, and the innermost span holds the text.
  EXPECT_EQ(kept.getElementsByTagName(u"div").length(), 400u);
  EXPECT_EQ(kept.getElementsByTagName(u"span").item(399).outerText(), u"x");
  // Elements left open by the truncated input still give their text.
  EXPECT_EQ(HtmlDocument::Parse(cases[0].html).body().outerText(), u"cut off in the mid");
}

// Formatting elements left open across blocks: the parser makes every one of them again for each
// later block's text. A thousand distinct <b>s then 20000 small blocks (250 KB) would be twenty
// million elements; the parse stops at its budget with the page so far, and says so.
std::u16string ReopeningBomb(std::u16string_view block, int formatting = 1000, int blocks = 20000) {
  // The <b> elements are opened inside a div and never closed, so the parser reopens all of them
  // for each later block. With the defaults that is 1000 × 20000 elements.
  std::u16string html = u"<div>";
  for (int i = 0; i < formatting; ++i) html += u"<b id=" + FromUtf8(std::to_string(i)) + u">";
  html += u"</div>";
  for (int i = 0; i < blocks; ++i) html += block;
  return html;
}

TEST(HtmlDocument, MarkupThatMultipliesElementsStopsAtTheBudget) {
  for (const std::u16string_view block : {u"<div>R</div>", u"<p>R", u"<li>R", u"<h1>R</h1>"}) {
    SCOPED_TRACE(ToUtf8(block));
    const HtmlDocument doc = HtmlDocument::Parse(ReopeningBomb(block));
    // CutShort names the reason the parse stopped.
    EXPECT_NE(doc.CutShort().find("formatting elements reopened"), std::string::npos)
        << doc.CutShort();
    const size_t made = doc.getElementsByTagName(u"b").length();
    // More than the 1000 written <b>s were made, so reopening did happen.
    EXPECT_GT(made, 1000u);
    // The bound allows one more pass of 1000 reopened elements beyond the budget, since the budget
    // is checked between passes at most that far apart.
    EXPECT_LE(made, 1000u + kMaxReopenedElements + 1000u);
    EXPECT_NE(doc.body().outerText().find(u"R"), std::u16string::npos);
  }
  // What real pages do (a few formatting elements carried across a few blocks) is parsed whole.
  const HtmlDocument page = HtmlDocument::Parse(ReopeningBomb(u"<div>R</div>", 3, 2000));
  EXPECT_EQ(page.CutShort(), "");
  // The outer div plus the 2000 block divs gives 2001.
  EXPECT_EQ(page.getElementsByTagName(u"div").length(), 2001u);
  // Table cells start afresh: the formatting elements before them are not made again inside.
  EXPECT_EQ(HtmlDocument::Parse(ReopeningBomb(u"<table><td>R</table>")).CutShort(), "");
  EXPECT_EQ(HtmlDocument::Parse(kPage).CutShort(), "");
}

TEST(HtmlDocument, AParseThatOutgrowsItsMemoryKeepsTheStartOfThePage) {
  std::string page = "<body><p id=first>first</p>";
  for (int i = 0; i < 20000; ++i) page += "<div class=row>row " + std::to_string(i) + "</div>";
  const auto whole = ParseHtmlTree(page);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->cutShort, "");
  // The second argument is a budget of 2 << 20 bytes (2 MiB); without it the same page parses
  // whole.
  const auto tree = ParseHtmlTree(page, 2 << 20);
  ASSERT_TRUE(tree);
  EXPECT_NE(tree->cutShort.find("more than 2 MiB"), std::string::npos) << tree->cutShort;
  // The partial tree can still be wrapped in a document and searched like a whole one.
  const HtmlDocument doc(tree);
  EXPECT_EQ(doc.getElementById(u"first").outerText(), u"first");
  const size_t rows = doc.getElementsByTagName(u"div").length();
  EXPECT_GT(rows, 100u);
  // Part of the rows are kept, but not all 20000.
  EXPECT_LT(rows, 20000u);
}

TEST(HtmlDocument, DecodesFetchedBytesByHeaderMetaBomOrGuess) {
  const std::u16string word = u"词典释义";
  // The same word as GB18030 bytes and as UTF-8 bytes, so each case can tell which decoding was
  // chosen.
  const std::string gbk = ToGb18030(word);
  const std::string utf8 = ToUtf8(word);
  struct Case {
    const char* name;
    std::string bytes;
    std::string contentType;
  };
  // The order the cases show: a BOM wins over the header, the header wins over a meta tag, and a
  // meta tag wins over guessing from the bytes.
  const Case cases[] = {
      {"utf-8 header", "<p>" + utf8, "text/html; charset=utf-8"},
      {"gbk header", "<p>" + gbk, "text/html; charset=GBK"},
      {"header beats meta", "<meta charset=utf-8><p>" + gbk, "text/html;charset=gb2312"},
      {"meta http-equiv",
       "<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
       "charset=gb2312\"></head><p>" +
           gbk,
       "text/html"},
      {"meta charset", "<head><meta charset='gbk' /></head><p>" + gbk, ""},
      {"meta utf-8", "<meta charset=\"UTF-8\"><p>" + utf8, "text/html"},
      {"utf-8 bom", "\xEF\xBB\xBF<p>" + utf8, ""},
      {"bom beats header", "\xEF\xBB\xBF<p>" + utf8, "text/html; charset=gbk"},
      {"nothing, utf-8", "<p>" + utf8, ""},
      {"nothing, gbk", "<p>" + gbk, "text/html"},
      {"unknown charset", "<p>" + gbk, "text/html; charset=x-unknown-thing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string text = DecodeHtmlBytes(c.bytes, c.contentType);
    EXPECT_NE(text.find(u"<p>" + word), std::u16string::npos) << ToUtf8(text);
  }
  // Latin-1 labels mean windows-1252 on the web.
  EXPECT_EQ(DecodeHtmlBytes("\x93q\x94", "text/html; charset=iso-8859-1"), u"\u201Cq\u201D");
  // Empty bytes with no content type give empty text.
  EXPECT_EQ(DecodeHtmlBytes("", ""), u"");
}

TEST(PageLoader, LoadsPagesInTheirCharset) {
  const std::u16string word = u"中文页面";
  const std::string gbk = ToGb18030(word);
  const std::string utf8 = ToUtf8(word);
  FixtureServer server;
  server.Serve("/utf8-header", "<div id=w>" + utf8 + "</div>", "text/html; charset=UTF-8");
  server.Serve("/gbk-header", "<div id=w>" + gbk + "</div>", "text/html; charset=gbk");
  server.Serve("/utf8-meta", "<meta charset=utf-8><div id=w>" + utf8 + "</div>", "text/html");
  server.Serve("/gbk-meta",
               "<meta http-equiv=Content-Type content=\"text/html; charset=gb2312\"><div id=w>" +
                   gbk + "</div>",
               "text/html");
  server.Serve("/utf8-none", "<div id=w>" + utf8 + "</div>", "text/html");
  server.Serve("/gbk-none", "<div id=w>" + gbk + "</div>", "text/html");
  // The redirect must be followed to /utf8-header, so the word is found there too.
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/utf8-header");
  });
  // A 404 error page has a body, yet LoadUrl must fail and leave it unparsed.
  server.Serve("/missing", "<div id=w>error page</div>", "text/html", 404);
  // The explicit length keeps the embedded NUL in the served bytes.
  server.Serve("/nul", std::string("<div id=w>a\0b\xFF\xFE</div>", 19), "text/html");
  server.Start();

  for (const char* path : {"/utf8-header", "/gbk-header", "/utf8-meta", "/gbk-meta", "/utf8-none",
                           "/gbk-none", "/moved"}) {
    SCOPED_TRACE(path);
    // A fresh loader for each path, so no earlier document can answer the look-up.
    TIEParserEx loader;
    ASSERT_TRUE(loader.LoadUrl(FromUtf8(server.Base() + path)));
    EXPECT_EQ(loader.Document().getElementById(u"w").outerText(), word);
  }
  // A failed load leaves an empty document: look-ups find nothing.
  TIEParserEx loader;
  EXPECT_FALSE(loader.LoadUrl(FromUtf8(server.Base() + "/missing")));
  EXPECT_TRUE(loader.Document().IsEmpty());
  EXPECT_TRUE(loader.Document().getElementById(u"w").IsNull());
  // Bytes that are not text at all still load.
  ASSERT_TRUE(loader.LoadUrl(FromUtf8(server.Base() + "/nul")));
  EXPECT_TRUE(loader.Document().getElementById(u"w"));
  // An empty address loads the markup held in Html; nothing is fetched.
  server.ClearRequests();
  // Markup set in Html is what LoadUrl parses when it is given an empty address.
  loader.Html = u"<p id=w>held <b>markup</b></p>";
  ASSERT_TRUE(loader.LoadUrl(u""));
  EXPECT_EQ(loader.Document().getElementById(u"w").outerText(), u"held markup");
  // The server sees no request for the empty address.
  EXPECT_TRUE(server.Requests().empty());
  // Reset clears both the parsed document and Html.
  loader.Reset();
  EXPECT_TRUE(loader.Document().IsEmpty());
  EXPECT_TRUE(loader.Html.empty());
}

TEST(PageLoader, APageReadOnlyInPartIsNotedInTheRun) {
  FixtureServer server;
  server.Serve("/bomb", ToUtf8(ReopeningBomb(u"<div>R</div>")), "text/html");
  server.Serve("/plain", "<p>plain</p>", "text/html");
  server.Start();
  RunControl plain;
  ASSERT_TRUE(TIEParserEx(&plain).LoadUrl(FromUtf8(server.Base() + "/plain")));
  // A page read whole leaves PartialRead empty.
  EXPECT_EQ(plain.PartialRead(), "");
  RunControl control;
  TIEParserEx loader(&control);
  ASSERT_TRUE(loader.LoadUrl(FromUtf8(server.Base() + "/bomb")));
  // The element budget stops the parse of /bomb; the load still succeeds, and the run records that
  // the page was only partly read.
  EXPECT_NE(control.PartialRead().find("read only in part"), std::string::npos)
      << control.PartialRead();
}

TEST(PageLoader, AnAbortedRunLoadsNothing) {
  FixtureServer server;
  std::atomic<bool> release{false};
  server.Get("/slow", [&release](const httplib::Request&, httplib::Response& res) {
    // The handler holds its answer for up to 1000 × 5 ms = 5 s unless released.
    for (int i = 0; i < 1000 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.set_content("<p>late</p>", "text/html");
  });
  server.Start();
  RunControl control;
  TIEParserEx loader(&control);
  std::thread aborter([&control] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Aborts the run 200 ms into the load, while the request is still waiting on the slow handler.
    control.Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loader.LoadUrl(FromUtf8(server.Base() + "/slow")));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The aborter is joined before the release. Setting `release` afterwards lets the handler finish
  // so the server can stop.
  aborter.join();
  release = true;
  // Returning in under 2 s, well before the handler's 5 s, shows the abort ended the transfer.
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  EXPECT_TRUE(loader.Document().IsEmpty());
}
