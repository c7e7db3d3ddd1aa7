// Example-sentence services: Youdao's desktop-client XML, the Jukuu and iCIBA result pages,
// Engkoo's JSON with its word marks and Tatoeba's search JSON. (海词, QQ, Hujiang and Youdao's web
// client answer from their dictionary services.)
#include <nlohmann/json.hpp>

#include "tools/simulator/Markup.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {
namespace {

using httplib::Request;
using httplib::Response;

// Returns the vocabulary's entry for the word only when it has at least one example pair, so
// callers handle "no entry" and "no examples" with a single null check. The other language
// defaults to "en".
const Entry* LookupSentences(const ServiceContext& context, const std::string& word,
                             std::string_view foreign = "en") {
  const Entry* entry = context.vocabulary->FindWithChinese(word, foreign);
  return entry && !entry->examples.empty() ? entry : nullptr;
}

// The query word of a sentence: the headword in a sentence of its own language, otherwise the
// first meaning.
std::string_view MarkedWord(const Entry& entry, bool inSource, const std::string& meaning) {
  // The view points into either entry.word or the caller's meaning string, so that string must
  // outlive the returned view. The Engkoo handler keeps its meaning alive for the whole loop.
  return inSource ? std::string_view(entry.word) : std::string_view(meaning);
}

}  // namespace

// POST (or GET) /search?client=deskdict&keyfrom=deskdict.main&q=lj:WORD&...&id=CLIENT&le=LANG
// — XML with one "example-sentences" block of sentence pairs (markup inside the sentences).
void AddYoudaoDeskdict(httplib::Server& server, const std::string& prefix,
                       const ServiceContext& context) {
  // One handler serves both POST and GET. It holds context by reference, so the ServiceContext
  // must outlive the server.
  const auto handler = [&context](const Request& req, Response& res) {
    // The client is checked before anything else; a wrong client or id gets a 403 with an XML
    // error body and no lookup.
    if (Param(req, "client") != "deskdict" || Param(req, "id") != kYoudaoClientId) {
      res.status = 403;
      return res.set_content("<error>unknown client</error>", kXml);
    }
    std::string word = Param(req, "q");
    // Removes the "lj:" prefix, so q=lj:apple looks up "apple". A query without the prefix is used
    // unchanged.
    if (word.starts_with("lj:")) word.erase(0, 3);
    // An "le" code that LanguageOfCode does not know gives an empty language. That skips the
    // lookup, and the reply is still a valid document with only the return-phrase.
    const std::string foreign = LanguageOfCode(Param(req, "le"));
    const Entry* entry = foreign.empty() ? nullptr : LookupSentences(context, word, foreign);
    // The return-phrase echoes the query after the prefix is removed, inside CData.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<yodaodict><return-phrase>" +
                      CData(word) + "</return-phrase>";
    if (entry) {
      xml += "<example-sentences>";
      // Only the source sentence gets the headword wrapped in <b>…</b>. CData keeps those tags as
      // text, and the translation is left unmarked.
      for (const ExamplePair& pair : entry->examples)
        xml += "<sentence-pair><sentence>" +
               CData(Highlight(pair.source, entry->word, "<b>", "</b>")) +
               "</sentence><sentence-translation>" + CData(pair.target) +
               "</sentence-translation></sentence-pair>";
      xml += "</example-sentences>";
    }
    xml += "</yodaodict>\n";
    res.set_content(xml, kXml);
  };
  // Both methods share the same handler and the same path.
  server.Post(prefix + "/search", handler);
  server.Get(prefix + "/search", handler);
}

// GET /search.php?q=WORD (Chinese-English) or /jsearch.php?q=WORD (Japanese) — table "Table1"
// of rows: class "e" numbered sentence, class "c" translation, class "s" source.
void AddJukuuSearch(httplib::Server& server, const std::string& prefix,
                    const ServiceContext& context) {
  // A factory that returns one handler per flavour; the japanese flag is captured by value, so
  // each handler keeps its own.
  const auto page = [&context](bool japanese) {
    return [&context, japanese](const Request& req, Response& res) {
      const std::string word = Param(req, "q");
      const std::string title = word + " - 句酷 例句搜索";
      // The Japanese path calls FindWithChinese directly, without LookupSentences' empty-examples
      // filter, so the check below tests examples again.
      const Entry* entry = japanese ? context.vocabulary->FindWithChinese(word, "ja")
                                    : LookupSentences(context, word);
      // No entry, or an entry without examples, gives the no-result page with the query
      // HTML-escaped.
      if (!entry || entry->examples.empty())
        return res.set_content(HtmlPage(title, "<div class=\"noresult\">没有找到“" +
                                                   HtmlEscape(word) + "”的例句。</div>"),
                               kHtml);
      std::string rows;
      // Each example becomes three rows (sentence, translation, source label), numbered from 1.
      // With three examples the sentences read "1.", "2." and "3.".
      for (size_t i = 0; i < entry->examples.size(); ++i) {
        const ExamplePair& pair = entry->examples[i];
        // The source is escaped before highlighting, so the inserted <b> tags are not escaped
        // themselves. The headword is matched against the escaped text.
        rows += "<tr class=\"e\"><td>" + std::to_string(i + 1) + ". " +
                Highlight(HtmlEscape(pair.source), entry->word, "<b>", "</b>") +
                "</td></tr>\n<tr class=\"c\"><td>" + HtmlEscape(pair.target) +
                "</td></tr>\n<tr class=\"s\"><td>jukuu.com</td></tr>\n";
      }
      res.set_content(HtmlPage(title,
                               "<div class=\"top\">句酷 Jukuu</div>\n"
                               "<table id=\"Table1\" class=\"ex\">\n" +
                                   rows + "</table>"),
                      kHtml);
    };
  };
  // Paths are regular expressions, so the dot is escaped to match only a literal "."; page(false)
  // serves Chinese-English and page(true) serves Japanese.
  server.Get(prefix + "/search\\.php", page(false));
  server.Get(prefix + "/jsearch\\.php", page(true));
}

// GET /v5client/djsearchV5.php/s/WORD/num/10 — blocks of class "mContentLi": a div with the
// number and the sentence, then a div with the translation.
void AddIcibaClientSentences(httplib::Server& server, const std::string& prefix,
                             const ServiceContext& context) {
  // Capture 1 is the word and capture 2 is the requested number of sentences.
  server.Get(prefix + "/v5client/djsearchV5\\.php/s/(.+)/num/([0-9]+)",
             [&context](const Request& req, Response& res) {
               const std::string word = Capture(req, 1);
               // The added "0" does not change the value: num/10 parses "010" as 10.
               const size_t limit = std::stoul("0" + Capture(req, 2));
               const Entry* entry = LookupSentences(context, word);
               std::string body = "<div class=\"mTop\">爱词霸 双语例句</div>\n";
               // When no entry has sentences the page carries only the no-result block.
               if (!entry) {
                 body += "<div class=\"mNoResult\">暂无例句</div>";
               } else {
                 // The limit caps the blocks: num/2 with five examples gives two blocks. num/0
                 // gives the header with no blocks and no no-result message.
                 for (size_t i = 0; i < entry->examples.size() && i < limit; ++i) {
                   const ExamplePair& pair = entry->examples[i];
                   body +=
                       "<div class=\"mContentLi\"><div class=\"mSentence\"><span "
                       "class=\"mNum\">" +
                       std::to_string(i + 1) + ".</span><span class=\"mEn\">" +
                       HtmlEscape(pair.source) + "</span></div><div class=\"mTrans\">" +
                       HtmlEscape(pair.target) + "</div></div>\n";
                 }
               }
               res.set_content(HtmlPage("爱词霸 例句", body), kHtml);
             });
}

// POST /io.aspx with the form q=WORD&t=dict&ut=default — JSON: ROOT.$LANG and ROOT.SENTS.SEN,
// each sentence with "$WA" marked words ({1#word$1}) and apostrophes written as %27.
void AddEngkooIo(httplib::Server& server, const std::string& prefix,
                 const ServiceContext& context) {
  // Only POST is registered; the word comes from the q form field.
  server.Post(prefix + "/io\\.aspx", [&context](const Request& req, Response& res) {
    const std::string word = Param(req, "q");
    // The script of the query decides both $LANG and which side of each pair is English. A Chinese
    // query means the pair's source side is Chinese.
    const bool chinese = ScriptLanguage(word) == "zh";
    // Any t other than "dict" gets an empty SEN array rather than an error.
    const Entry* entry = Param(req, "t") == "dict" ? LookupSentences(context, word) : nullptr;
    std::string sentences;
    if (entry) {
      // The first meaning is computed once per request; MarkedWord returns views into this local
      // for every sentence.
      const std::string meaning = entry->FirstMeaning();
      for (size_t i = 0; i < entry->examples.size(); ++i) {
        const ExamplePair& pair = entry->examples[i];
        // The English and the Chinese sentence, whichever side the headword is on.
        const std::string& english = chinese ? pair.target : pair.source;
        const std::string& cn = chinese ? pair.source : pair.target;
        // The headword is marked on the side in its own language and the first meaning on the
        // other. For the English query "apple" with meaning "苹果", "apple" is wrapped as
        // {1#apple$1} in EN and "苹果" in CN.
        std::string en = Highlight(english, MarkedWord(*entry, !chinese, meaning), "{1#", "$1}");
        std::string zh = Highlight(cn, MarkedWord(*entry, chinese, meaning), "{1#", "$1}");
        // $WA is 1 when either side was changed by highlighting. The comparison is made before
        // apostrophes are rewritten, so a bare apostrophe does not count as a mark.
        const bool marked = en != english || zh != cn;
        // Only the English side has apostrophes rewritten, so "don't" becomes "don%27t". The
        // search restarts from the beginning each time, which ends because "%27" contains no
        // apostrophe.
        for (size_t at; (at = en.find('\'')) != std::string::npos;) en.replace(at, 1, "%27");
        // A comma goes before every sentence object except the first, so the array stays valid
        // JSON.
        sentences += std::string(i ? "," : "") + "{\"$WA\":" + (marked ? "1" : "0") +
                     ",\"EN\":{\"D\":{\"$\":" + JsonString(en) +
                     "}},\"CN\":{\"D\":{\"$\":" + JsonString(zh) + "}}}";
      }
    }
    // The reply always has the same shape; with no sentences SEN is an empty array.
    res.set_content("{\"ROOT\":{\"$LANG\":\"" + std::string(chinese ? "cn" : "en") +
                        "\",\"SENTS\":{\"SEN\":[" + sentences + "]}}}",
                    kJson);
  });
}

}  // namespace vostra::sim

// --- Today's example-sentence interfaces ---

namespace vostra::sim {
namespace {

// Tatoeba's language codes and the vocabulary's names for them.
std::string TatoebaLanguage(std::string_view code) {
  // Six codes are known; any other code maps to an empty string, which the handler treats as
  // invalid.
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"cmn", "zh"}, {"eng", "en"}, {"jpn", "ja"}, {"kor", "ko"}, {"fra", "fr"}, {"deu", "de"}};
  for (const auto& [tatoeba, lang] : kCodes)
    if (code == tatoeba) return std::string(lang);
  return {};
}

}  // namespace

// GET /en/api_v0/search?from=eng&to=cmn&query=WORD&orphans=no&unapproved=no — {"paging":…,
// "results":[…]}: each result a sentence of the source language with its translations in groups
// (direct, then indirect), each translation with its language; an unknown language code: 400.
void AddTatoebaSearch(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  // prefix is captured by value because the error body repeats the endpoint's full path.
  server.Get(prefix + "/en/api_v0/search", [&context, prefix](const Request& req, Response& res) {
    using Json = nlohmann::ordered_json;
    const std::string fromCode = Param(req, "from"), toCode = Param(req, "to");
    const std::string from = TatoebaLanguage(fromCode), to = TatoebaLanguage(toCode);
    // "from" must be a known code. "to" may be omitted, but if given it must be known:
    // from=eng&to=xyz gets 400, while from=eng alone passes with to empty.
    if (from.empty() || (!toCode.empty() && to.empty())) {
      res.status = 400;
      return res.set_content(Json{{"message", "Invalid language code"},
                                  {"url", prefix + "/en/api_v0/search"},
                                  {"code", 400}}
                                 .dump(),
                             kJson);
    }
    // The query is looked up with both vocabulary languages; an empty "to" is passed through as it
    // is.
    const Entry* entry = context.vocabulary->Find(Param(req, "query"), from, to);
    Json results = Json::array();
    // An entry whose language differs from "from" gives an empty results array, not an error.
    if (entry && entry->lang == from) {
      // Ids count up from 1000. Each translation is built before its sentence, so the first pair
      // gives translation 1001 and sentence 1002, the next 1003 and 1004.
      int id = 1000;
      for (const ExamplePair& pair : entry->examples) {
        const Json translation = {{"id", ++id},
                                  {"text", pair.target},
                                  {"lang", toCode},
                                  {"correctness", 0},
                                  {"script", nullptr},
                                  {"transcriptions", Json::array()},
                                  {"audios", Json::array()},
                                  {"isDirect", true}};
        // The translations field holds two groups: the first holds this pair's single direct
        // translation and the second, indirect, group is empty.
        results.push_back(
            {{"id", ++id},
             {"text", pair.source},
             {"lang", fromCode},
             {"correctness", 0},
             {"script", nullptr},
             {"license", "CC BY 2.0 FR"},
             {"translations", Json::array({Json::array({translation}), Json::array()})},
             {"transcriptions", Json::array()},
             {"audios", Json::array()},
             {"user", {{"username", "sim"}}}});
      }
    }
    // Everything is reported as one page: three results give current 3, count 3, start 1, end 3.
    // No results give start 0 and end 0. perPage stays 10 whatever the count.
    const size_t count = results.size();
    res.set_content(Json{{"paging",
                          {{"Sentences",
                            {{"finder", "all"},
                             {"page", 1},
                             {"current", count},
                             {"count", count},
                             {"perPage", 10},
                             {"start", count ? 1 : 0},
                             {"end", count},
                             {"prevPage", false},
                             {"nextPage", false},
                             {"pageCount", 1}}}}},
                         {"results", results}}
                        .dump(),
                    kJson);
  });
}

}  // namespace vostra::sim
