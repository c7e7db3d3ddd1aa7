// The page loader's cost per page: parsing and outerText of a ~100 KB dictionary result page, as
// the dictionary engines load one per query. Reports MB/s of markup.
#include <benchmark/benchmark.h>

#include <string>

#include "common/TextCodec.h"
#include "web/HtmlDocument.h"

using namespace vostra;
using namespace vostra::web;

namespace {

// A result page shaped like a dictionary site's: head with styles and scripts, navigation, then
// entries with phonetics, senses by part of speech, word forms in a table and example sentences.
std::string DictionaryPage(size_t targetBytes) {
  // The head, navigation and search form come once; entries are then appended until the page
  // reaches targetBytes, so it always ends somewhat past that size, by up to one entry plus the
  // footer.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<title>translate 是什么意思_translate的翻译_在线词典</title>\n"
      "<link rel=\"stylesheet\" href=\"/css/dict.css\">"
      "<style>.def{margin:0 0 4px 0}.pos{color:#888;font-style:italic}.ex li{line-height:1.6}"
      "</style>\n<script>var _hmt = _hmt || []; (function() { var hm = "
      "document.createElement(\"script\"); hm.src = \"/stat.js\"; })();</script></head>\n"
      "<body class=\"dict\">\n<div id=\"header\"><ul class=\"nav\"><li><a href=\"/\">首页</a></li>"
      "<li><a href=\"/fanyi\">翻译</a></li><li><a href=\"/liju\">例句</a></li></ul>"
      "<form action=\"/search\"><input name=\"q\" value=\"translate\"> <button>查询</button></form>"
      "</div>\n<div id=\"main\">\n";
  const char* words[] = {"translate", "translation", "translator",  "transmit",
                         "transfer",  "transform",   "transparent", "transport"};
  // The size is tested before each entry, so with 100 * 1024 the last entry pushes the page past
  // 102400 bytes.
  for (int n = 0; page.size() < targetBytes; ++n) {
    // Entry n uses words[n % 8], so the eight words repeat, but each entry's id still carries n
    // and stays distinct.
    const std::string w = words[n % 8];
    page +=
        "<div class=\"entry\" id=\"entry-" + std::to_string(n) + "\">\n  <h2 class=\"keyword\">" +
        w +
        "</h2>\n  <div class=\"phonetic\"><span>英 <bdo>[træns'leɪt]</bdo></span>\n"
        "    <span>美 <bdo>[træns'let]</bdo></span></div>\n  <ul class=\"base-list\">\n"
        "    <li><span class=\"pos\">vt.</span> <p "
        "class=\"def\">翻译；转化；解释；转变为；调动</p></li>\n"
        "    <li><span class=\"pos\">vi.</span> <p class=\"def\">翻译；能被译出；被翻译</p></li>\n"
        "  </ul>\n  <table class=\"forms\"><tr><th>第三人称单数</th><td>" +
        w + "s</td></tr>\n    <tr><th>现在分词</th><td>" + w +
        "ing</td></tr>\n"
        "    <tr><th>过去式</th><td>" +
        w +
        "d</td></tr></table>\n"
        "  <ol class=\"ex\">\n    <li><p class=\"en\">Can you <b>" +
        w +
        "</b> this letter into English for me?</p>\n        <p class=\"cn\">你能帮我把这封信"
        "译成英文吗？</p></li>\n    <li><p class=\"en\">His books have been <b>" +
        w +
        "d</b> into&nbsp;several languages.</p>\n        <p class=\"cn\">他的书已被译成好几种"
        "语言。</p></li>\n  </ol>\n  <div class=\"more\" hidden>更多释义</div>\n</div>\n";
  }
  page +=
      "</div>\n<div id=\"footer\">&copy; 在线词典 <a href=\"/about\">关于</a></div>\n"
      "<script>window.onload = function () { track('dict'); };</script></body></html>\n";
  return page;
}

const std::string& Page() {
  // Built once on first call and shared by both benchmarks, so building the page is never timed
  // and both measure the same markup.
  static const std::string page = DictionaryPage(100 * 1024);
  return page;
}

void BM_ParseAndOuterText(benchmark::State& state) {
  // The UTF-8 to UTF-16 conversion happens before the timing loop, so only parsing and outerText
  // are measured here.
  const std::u16string html = FromUtf8(Page());
  size_t chars = 0;
  for (auto _ : state) {
    const HtmlDocument doc = HtmlDocument::Parse(html);
    const std::u16string text = doc.body().outerText();
    // Summed so that text_chars below reports the average length of the rendered text per
    // iteration.
    chars += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // Throughput counts the UTF-8 bytes of the page, not the UTF-16 characters actually parsed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
  state.counters["page_KB"] = static_cast<double>(Page().size()) / 1024;
  state.counters["text_chars"] =
      static_cast<double>(chars) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseAndOuterText)->Unit(benchmark::kMillisecond);

// As the loader sees a fetched page: GBK bytes declared by <meta>, decoded, parsed, rendered.
void BM_DecodeParseAndOuterTextGbk(benchmark::State& state) {
  // Re-encoded once, outside the loop; find always succeeds because DictionaryPage's head writes
  // exactly this utf-8 tag, which is then swapped so the bytes declare gbk.
  std::string gbkPage = ToGb18030(FromUtf8(Page()));
  const std::string declared = "<meta charset=\"utf-8\">";
  gbkPage.replace(gbkPage.find(declared), declared.size(), "<meta charset=\"gbk\">");
  for (auto _ : state) {
    // Decoding sits inside the loop, so this figure includes the charset conversion the first
    // benchmark leaves out.
    const HtmlDocument doc = HtmlDocument::Parse(DecodeHtmlBytes(gbkPage, "text/html"));
    benchmark::DoNotOptimize(doc.body().outerText().data());
  }
  // These are the GB18030 bytes, a different count from the UTF-8 page, so the two MB/s figures
  // rest on different sizes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbkPage.size()));
}
BENCHMARK(BM_DecodeParseAndOuterTextGbk)->Unit(benchmark::kMillisecond);

}  // namespace
