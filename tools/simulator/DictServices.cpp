// Dictionary services, each with the page structure its engine reads: the element ids, the
// children and the lines of the real pages, XML for the 海词 web service and JSON for QQ. The
// 海词, QQ and Hujiang services answer example-sentence requests too. Today's interfaces follow:
// Youdao's web client JSON (sentence pairs included), Bing's dictionary words, iCIBA's page data.
#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "tools/simulator/Markup.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {
namespace {

using httplib::Request;
using httplib::Response;

// The no-result page shared by most HTML services: the title plus a "noresult" div quoting the
// escaped query.
std::string NotFoundPage(std::string_view title, std::string_view word) {
  return HtmlPage(title, "<div class=\"noresult\">抱歉，没有找到与“" + HtmlEscape(word) +
                             "”相关的结果。</div>");
}

// Each line becomes its own escaped <div>, in order. An empty list yields "".
std::string Divs(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "<div>" + HtmlEscape(line) + "</div>";
  return out;
}

// An entry without a reading gives "", not "[]", so the pages show no empty brackets.
std::string Reading(const Entry& entry) {
  return entry.reading.empty() ? std::string() : "[" + entry.reading + "]";
}

// The one letter by which Youdao names a language in its element ids.
char YoudaoLetter(std::string_view lang) {
  // Languages other than the four listed all map to 'x'.
  return lang == "en" ? 'e' : lang == "ja" ? 'j' : lang == "ko" ? 'k' : lang == "fr" ? 'f' : 'x';
}

}  // namespace

// GET /WORD/ — rows of part of speech and meanings in the element "sentence_close".
void AddIcibaWordPages(httplib::Server& server, const std::string& prefix,
                       const ServiceContext& context) {
  // context is captured by reference here and in every handler below, so it must outlive the
  // server's routes.
  server.Get(prefix + "/(.+)/", [&context](const Request& req, Response& res) {
    const std::string word = Capture(req, 1);
    const std::string title = word + "是什么意思_爱词霸在线词典";
    // Both the iCIBA word page and the ws.php XML service look the query up with FindWithChinese
    // and no language argument.
    const Entry* entry = context.vocabulary->FindWithChinese(word);
    if (!entry) return res.set_content(NotFoundPage(title, word), kHtml);
    std::string rows;
    for (const Sense& sense : entry->senses) {
      rows += "<div class=\"row\"><span class=\"pos\">" + HtmlEscape(sense.pos) +
              "</span><div class=\"def\">";
      // A sense without a part of speech goes out as one escaped text. Senses with a part of
      // speech get one <span> per meaning instead.
      if (sense.pos.empty()) {
        rows += HtmlEscape(sense.meanings);  // read as one text, split at ";"
      } else {
        for (std::string_view rest = sense.meanings; !rest.empty();) {
          // "；" is three bytes in UTF-8, so step keeps the separator with its meaning. "好；善"
          // yields the spans "好；" and "善". The last piece, which has no separator, takes the rest.
          size_t end = rest.find("；");
          const size_t step = end == std::string_view::npos ? rest.size() : end + 3;
          rows += "<span>" + HtmlEscape(rest.substr(0, step)) + "</span>";
          rest.remove_prefix(step);
        }
      }
      rows += "</div></div>\n";
    }
    res.set_content(HtmlPage(title,
                             "<div class=\"top\">爱词霸 iCIBA</div>\n"
                             "<div class=\"word_main\"><h1 class=\"keyword\">" +
                                 HtmlEscape(entry->word) + "</h1><div class=\"prons\">" +
                                 HtmlEscape(Reading(*entry)) +
                                 "</div>\n<div id=\"sentence_close\">\n" + rows + "</div></div>"),
                    kHtml);
  });
}

// GET /ws.php?q=WORD — XML: the definition in <def>, example pairs in <sent><orig><trans>.
void AddDictcnWebService(httplib::Server& server, const std::string& prefix,
                         const ServiceContext& context) {
  server.Get(prefix + "/ws.php", [&context](const Request& req, Response& res) {
    const std::string word = Param(req, "q");
    const Entry* entry = context.vocabulary->FindWithChinese(word);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<dict><key>" + CData(word) +
                      "</key><lang>" + (ScriptLanguage(word) == "zh" ? "ce" : "ec") + "</lang>";
    if (entry) {
      xml += "<pron>" + CData(entry->reading) + "</pron><def>";
      const auto lines = entry->SenseLines();
      // Sense lines are separated by newlines inside <def>, with no newline after the last one.
      for (size_t i = 0; i < lines.size(); ++i) xml += (i ? "\n" : "") + HtmlEscape(lines[i]);
      xml += "</def>";
      for (const ExamplePair& pair : entry->examples)
        xml += "<sent><orig>" + HtmlEscape(pair.source) + "</orig><trans>" +
               HtmlEscape(pair.target) + "</trans></sent>";
    } else {
      // A missing word still gets a well-formed <dict> with the key and lang, plus a fixed
      // suggestion.
      xml += "<sugg>" + CData("hello") + "</sugg>";
    }
    xml += "</dict>\n";
    res.set_content(xml, kXml);
  });
}

// GET /s?wd=WORD&tn=dict — element "enc": a head, then the "explain" block of span (part of
// speech) and div (meanings) children.
void AddBaiduDict(httplib::Server& server, const std::string& prefix,
                  const ServiceContext& context) {
  server.Get(prefix + "/s", [&context](const Request& req, Response& res) {
    const std::string word = Param(req, "wd");
    const std::string title = "百度词典搜索_" + word;
    // Without tn=dict, even a known word gets the not-found page.
    const Entry* entry =
        Param(req, "tn") == "dict" ? context.vocabulary->FindWithChinese(word) : nullptr;
    if (!entry) return res.set_content(NotFoundPage(title, word), kHtml);
    std::string explain;
    for (const Sense& sense : entry->senses)
      explain +=
          "<span>" + HtmlEscape(sense.pos) + "</span><div>" + HtmlEscape(sense.meanings) + "</div>";
    res.set_content(HtmlPage(title,
                             "<div id=\"header\">百度词典</div>\n<div id=\"enc\">"
                             "<div class=\"word\"><b>" +
                                 HtmlEscape(entry->word) + "</b> " + HtmlEscape(Reading(*entry)) +
                                 "</div><div class=\"explain\">" + explain + "</div></div>"),
                    kHtml);
  });
}

// GET /search?q=WORD&le=LANG&tab=chn&keyfrom=dict.top — element "ecTrans" (English-Chinese),
// "ceTrans" (Chinese-English), "jcTrans", "cjTrans", ...: a heading, then the list of meanings.
void AddYoudaoDictSearch(httplib::Server& server, const std::string& prefix,
                         const ServiceContext& context) {
  server.Get(prefix + "/search", [&context](const Request& req, Response& res) {
    const std::string word = Param(req, "q");
    const std::string foreign = LanguageOfCode(Param(req, "le"));
    const std::string title = word + " - 有道词典";
    // Youdao needs a foreign language in le. A missing or unknown code, or one naming Chinese,
    // always gives the error page.
    const Entry* entry = foreign.empty() || foreign == "zh"
                             ? nullptr
                             : context.vocabulary->FindWithChinese(word, foreign);
    if (!entry)
      return res.set_content(
          HtmlPage(title, "<div id=\"results\"><div class=\"error-wrapper\">抱歉，没有找到“" +
                              HtmlEscape(word) + "”的释义。</div></div>"),
          kHtml);
    // A Chinese entry gets "c" plus the letter of its target, so target "ja" gives "cjTrans". A
    // foreign entry gets its letter plus "c", so English gives "ecTrans".
    std::string id;
    if (entry->lang == "zh") {
      id = std::string("c") + YoudaoLetter(entry->target) + "Trans";
    } else {
      id = std::string(1, YoudaoLetter(entry->lang)) + "cTrans";
    }
    std::string items;
    for (const std::string& line : entry->SenseLines())
      items += "<li>" + HtmlEscape(line) + "</li>";
    res.set_content(
        HtmlPage(title, "<div id=\"results\"><div id=\"" + id + "\" class=\"trans-wrapper\"><h3>" +
                            HtmlEscape(entry->word) + " " + HtmlEscape(Reading(*entry)) +
                            "</h3><div class=\"trans-container\"><ul>" + items +
                            "</ul></div></div></div>"),
        kHtml);
  });
}

// GET /mini/LANG/w/WORD or /mini/cn_jp/w/WORD — element "worddict_0": head, meanings, then the
// "参考例句" section.
void AddVeduchinaMini(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  server.Get(prefix + "/mini/([A-Za-z_]+)/w/(.+)", [&context](const Request& req, Response& res) {
    const std::string code = Capture(req, 1);
    const std::string word = Capture(req, 2);
    const std::string title = word + " - 文国词霸";
    // The code "cn_jp" is mapped to Japanese before LanguageOfCode is consulted. A code that
    // resolves to Chinese is looked up as English, and an unknown code yields no entry.
    std::string lang = code == "cn_jp" ? "ja" : LanguageOfCode(code);
    if (lang == "zh") lang = "en";
    const Entry* entry = lang.empty() ? nullptr : context.vocabulary->FindWithChinese(word, lang);
    if (!entry) return res.set_content(NotFoundPage(title, word), kHtml);
    std::string examples;
    for (const ExamplePair& pair : entry->examples)
      examples +=
          "<div>" + HtmlEscape(pair.source) + "</div><div>" + HtmlEscape(pair.target) + "</div>";
    res.set_content(HtmlPage(title,
                             "<div id=\"worddict_0\" class=\"worddict\"><div "
                             "class=\"wordhead\">" +
                                 HtmlEscape(entry->word) + " " + HtmlEscape(Reading(*entry)) +
                                 "</div>" + Divs(entry->SenseLines()) +
                                 "<div class=\"title\">参考例句</div>" + examples + "</div>"),
                    kHtml);
  });
}

// GET /?view=wap&q=WORD — the body's third child holds the entry.
void AddEngkooWap(httplib::Server& server, const std::string& prefix,
                  const ServiceContext& context) {
  server.Get(prefix + "/", [&context](const Request& req, Response& res) {
    const std::string word = Param(req, "q");
    const Entry* entry =
        Param(req, "view") == "wap" ? context.vocabulary->FindWithChinese(word) : nullptr;
    std::string body = "<div class=\"header\">Engkoo 英库</div>\n";
    if (!entry) {
      body += "<div class=\"noresult\">没有找到“" + HtmlEscape(word) + "”的结果。</div>";
    } else {
      body += "<form class=\"search\" action=\"./\"><input name=\"q\" value=\"" + HtmlEscape(word) +
              "\"><input type=\"hidden\" name=\"view\" value=\"wap\"></form>\n"
              "<div class=\"result\"><div class=\"hw\">" +
              HtmlEscape(entry->word) + "</div><div class=\"pron\">" + HtmlEscape(Reading(*entry)) +
              "</div>" + Divs(entry->SenseLines()) + "</div>\n" +
              "<div class=\"footer\">© Microsoft</div>";
    }
    res.set_content(HtmlPage("英库词典", body), kHtml);
  });
}

// GET /dict?q=WORD&f=web — JSON: "local" entries with "des" meanings; with q=lj:WORD the
// "netsen" example pairs ("cs" Chinese, "es" English).
void AddQQDict(httplib::Server& server, const std::string& prefix, const ServiceContext& context) {
  // prefix is captured by value because it is a reference parameter that does not outlive this
  // call. The handler needs it later to build the sentence URLs.
  server.Get(prefix + "/dict", [&context, prefix](const Request& req, Response& res) {
    std::string word = Param(req, "q");
    const bool examples = word.starts_with("lj:");
    // "lj:apple" asks for the example sentences of "apple". Without the prefix, the dictionary
    // JSON is sent instead.
    if (examples) word.erase(0, 3);
    const Entry* entry = context.vocabulary->FindWithChinese(word);
    std::string json;
    if (examples) {
      json = "{\"netsen\":[";
      if (entry) {
        // "cs" always carries the Chinese side. For a Chinese entry that is the source sentence,
        // otherwise the target. Each url is numbered from 1 in list order.
        const bool chineseFirst = entry->lang == "zh";
        for (size_t i = 0; i < entry->examples.size(); ++i) {
          const ExamplePair& pair = entry->examples[i];
          json += std::string(i ? "," : "") +
                  "{\"cs\":" + JsonString(chineseFirst ? pair.source : pair.target) +
                  ",\"es\":" + JsonString(chineseFirst ? pair.target : pair.source) + ",\"url\":" +
                  JsonString(context.root + prefix + "/sentence/" + std::to_string(i + 1)) + "}";
        }
      }
      // An unknown word in example mode still gets an empty "netsen" list, with "lang" "eng".
      json += "], \"lang\": \"" + std::string(entry && entry->lang == "zh" ? "ch" : "eng") + "\"}";
    } else if (!entry) {
      json = "{\"err\":\"no result\"}";
    } else if (entry->lang == "zh") {
      json = "{\"netdes\":[],\"lang\":\"ch\",\"local\":[{\"word\":" + JsonString(entry->word) +
             ",\"pho\":[" + JsonString(entry->reading) + "],\"des\":[";
      for (size_t i = 0; i < entry->senses.size(); ++i)
        json += (i ? "," : "") + JsonString(entry->senses[i].meanings);
      json += "]}]}";
    } else {
      json = "{\"netdes\":[{\"word\":" + JsonString(entry->word) +
             ",\"des\":[{\"d\":" + JsonString(entry->FirstMeaning()) +
             "}]}],\"lang\":\"eng\",\"local\":[{\"word\":" + JsonString(entry->word) +
             ",\"pho\":[" + JsonString(entry->reading) + "],\"des\":[";
      for (size_t i = 0; i < entry->senses.size(); ++i)
        json += std::string(i ? "," : "") + "{\"p\":" + JsonString(entry->senses[i].pos) +
                ",\"d\":" + JsonString(entry->senses[i].meanings) + "}";
      json += "]}]}";
    }
    res.set_content(json, kJson);
  });
}

// The Hujiang application pages: dictionary (/app/w/WORD Chinese-English in "panel_comment",
// /app/jp/w/WORD Japanese in "jp_comment") and example sentences (/app/sent/WORD in
// "search_result_box_phrases", /app/jp/sent/WORD in "search_result_box": a list whose items
// hold the sentence and its translation, each in a first child).
void AddHujiangApp(httplib::Server& server, const std::string& prefix,
                   const ServiceContext& context) {
  // The Chinese-English pages look the word up as English. The Japanese pages choose by script: a
  // Japanese-script word is looked up as Japanese, and a Chinese-script word as a Chinese entry
  // with a Japanese target. Any other script finds nothing.
  const auto lookup = [&context](const std::string& word, bool japanese) -> const Entry* {
    if (!japanese) return context.vocabulary->FindWithChinese(word, "en");
    const std::string script = ScriptLanguage(word);
    if (script == "ja") return context.vocabulary->Find(word, "ja");
    return script == "zh" ? context.vocabulary->Find(word, "zh", "ja") : nullptr;
  };
  // Each factory returns a handler that holds its own copy of lookup and of the flag. One handler
  // body thus serves both the English and the Japanese route.
  const auto dictionary = [lookup](bool japanese) {
    return [lookup, japanese](const Request& req, Response& res) {
      const std::string word = Capture(req, 1);
      const std::string title = word + "是什么意思_沪江小D";
      const Entry* entry = lookup(word, japanese);
      if (!entry) return res.set_content(NotFoundPage(title, word), kHtml);
      res.set_content(
          HtmlPage(title, "<div id=\"" + std::string(japanese ? "jp_comment" : "panel_comment") +
                              "\" class=\"comment\"><div class=\"word\">" +
                              HtmlEscape(entry->word) + "</div><div class=\"pron\">" +
                              HtmlEscape(Reading(*entry)) + "</div>" + Divs(entry->SenseLines()) +
                              "</div>"),
          kHtml);
    };
  };
  const auto sentences = [lookup](bool japanese) {
    return [lookup, japanese](const Request& req, Response& res) {
      const std::string word = Capture(req, 1);
      const std::string title = word + "的例句_沪江小D";
      const Entry* entry = lookup(word, japanese);
      // A known word without example pairs gets the not-found page, just like an unknown word.
      if (!entry || entry->examples.empty())
        return res.set_content(NotFoundPage(title, word), kHtml);
      std::string items;
      for (const ExamplePair& pair : entry->examples)
        items += "<li><div class=\"sent_src\"><span>" + HtmlEscape(pair.source) +
                 "</span><a class=\"play\">▶</a></div><div class=\"sent_trans\"><span>" +
                 HtmlEscape(pair.target) + "</span></div></li>";
      res.set_content(HtmlPage(title, "<div id=\"" +
                                          std::string(japanese ? "search_result_box"
                                                               : "search_result_box_phrases") +
                                          "\"><ul class=\"sent_list\">" + items + "</ul></div>"),
                      kHtml);
    };
  };
  server.Get(prefix + "/app/w/(.+)", dictionary(false));
  server.Get(prefix + "/app/jp/w/(.+)", dictionary(true));
  server.Get(prefix + "/app/sent/(.+)", sentences(false));
  server.Get(prefix + "/app/jp/sent/(.+)", sentences(true));
}

// GET /dict/WORD/ — French only: element "DicFCChild", whose last child is a "more" link.
void AddFrdic(httplib::Server& server, const std::string& prefix, const ServiceContext& context) {
  server.Get(prefix + "/dict/(.+)/", [&context](const Request& req, Response& res) {
    const std::string word = Capture(req, 1);
    const std::string title = word + " - 法语助手";
    const Entry* entry = context.vocabulary->FindWithChinese(word, "fr");
    if (!entry) return res.set_content(NotFoundPage(title, word), kHtml);
    res.set_content(
        HtmlPage(title, "<div id=\"DicFCChild\"><div class=\"word\">" + HtmlEscape(entry->word) +
                            " " + HtmlEscape(Reading(*entry)) + "</div>" +
                            Divs(entry->SenseLines()) +
                            "<div class=\"more\">更多释义 »</div></div>"),
        kHtml);
  });
}

// GET /onlinebox.cgi?uris=&rt=ol&tid=pop&uil=FROM&cid=QX7305+&term=WORD&tl=TO&x=18&y=7 —
// element "results-col" with a "Download this dictionary" link.
void AddBabylonOnlinebox(httplib::Server& server, const std::string& prefix,
                         const ServiceContext& context) {
  server.Get(prefix + "/onlinebox.cgi", [&context](const Request& req, Response& res) {
    // The client id's "+" arrives as a blank once the query is decoded.
    const std::string clientId = Param(req, "cid");
    // Any other client id gets 403 before the term is even read.
    if (clientId != "QX7305 " && clientId != kBabylonClientId) {
      res.status = 403;
      return res.set_content(HtmlPage("Babylon", "<p>Unknown client.</p>"), kHtml);
    }
    const std::string word = Param(req, "term");
    const std::string from = LanguageOfCode(Param(req, "uil"));
    const std::string to = LanguageOfCode(Param(req, "tl"));
    // Both uil and tl must name known languages. The lookup then asks for that exact source and
    // target pair, with no fallback.
    const Entry* entry =
        from.empty() || to.empty() ? nullptr : context.vocabulary->Find(word, from, to);
    if (!entry)
      return res.set_content(HtmlPage("Babylon", "<div id=\"no-results\">No results found for " +
                                                     HtmlEscape(word) + "</div>"),
                             kHtml);
    res.set_content(
        HtmlPage("Babylon", "<div id=\"results-col\"><div class=\"term\">" +
                                HtmlEscape(entry->word) +
                                "</div><div class=\"dict-title\">Babylon Dictionary</div>" +
                                Divs(entry->SenseLines()) +
                                "<div class=\"download\"><a href=\"#\">Download this "
                                "dictionary</a></div></div>"),
        kHtml);
  });
}

}  // namespace vostra::sim

// --- Today's dictionary interfaces ---

namespace vostra::sim {
namespace {

using Json = nlohmann::ordered_json;

// Lowercase hex of the MD5 digest, high nibble first. A byte 0xA3 becomes "a3", and MD5's 16-byte
// digest gives 32 characters.
std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// The meanings of a sense one by one (the vocabulary separates them with "；" or ";").
std::vector<std::string> MeaningsOf(const Sense& sense) {
  // "a；b;c" yields "a", "b", "c". Pieces that are blank, such as the one after a trailing
  // separator, are dropped. The nearer of the two separators ends each piece, and the prefix
  // removed is three bytes for "；" and one for ";".
  std::vector<std::string> meanings;
  std::string_view rest = sense.meanings;
  while (!rest.empty()) {
    const size_t wide = rest.find("；"), narrow = rest.find(';');
    const size_t end = std::min(wide, narrow);
    const std::string_view meaning = rest.substr(0, end);
    if (!IsBlank(meaning)) meanings.emplace_back(meaning);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + (end == wide ? 3 : 1));
  }
  return meanings;
}

// Youdao's web client signs q with t = (UTF-16 length of q + 7) mod 10 and
// sign = md5(client + q + t + key + md5(q + keyfrom)).
bool YoudaoSignatureHolds(const Request& req) {
  const std::string q = Param(req, "q");
  // For q = "hello" the length is 5, so t = (5 + 7) % 10 = 2. The request must then send t=2 and a
  // sign built from "web", q, "2", the key and the inner MD5.
  const std::string t = std::to_string((FromUtf8(q).size() + 7) % 10);
  return Param(req, "client") == "web" && Param(req, "keyfrom") == "webdict" &&
         Param(req, "t") == t &&
         Param(req, "sign") == Md5Hex("web" + q + t + kYoudaoWebKey + Md5Hex(q + "webdict"));
}

// The first occurrence of the word in the sentence in <b> marks, as the service highlights it.
std::string Bold(const std::string& sentence, const std::string& word) {
  // The sentence is escaped before the <b> marks are added, so only the marks are raw HTML.
  return Highlight(HtmlEscape(sentence), word, "<b>", "</b>");
}

}  // namespace

// POST /jsonapi_s?doctype=json&jsonversion=4 with the form q, le, client=web, keyfrom=webdict,
// t, sign — one JSON object: "ec" (an English word's phonetics and meanings), "web_trans",
// "blng_sents_part" (sentence pairs, the foreign sentence in "sentence-eng") and "meta"; a word
// the service lacks gets "meta" and "typos" only; a request with a wrong signature
// {"code":1,"msg":"request error"}.
void AddYoudaoJsonApi(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  server.Post(prefix + "/jsonapi_s", [&context](const Request& req, Response& res) {
    // The doctype, the version and the signature are all checked before any lookup. A failure in
    // any of them gives the same error object.
    if (Param(req, "doctype") != "json" || Param(req, "jsonversion") != "4" ||
        !YoudaoSignatureHolds(req))
      return res.set_content(R"({"code":1,"msg":"request error"})", kJson);
    const std::string word = Param(req, "q"), le = Param(req, "le");
    const std::string foreign = LanguageOfCode(le);
    const Entry* entry = foreign.empty() || foreign == "zh"
                             ? nullptr
                             : context.vocabulary->FindWithChinese(word, foreign);
    // The "lang" and "meta" fields call English "eng" and pass other language codes through
    // unchanged. An unknown le gives "".
    const std::string lang = foreign == "en" ? "eng" : foreign;
    Json answer;
    Json dicts = Json::array();
    if (!entry) {
      // A word the service lacks gets a fixed "typos" suggestion. "dicts" then names only "typos".
      answer["typos"] = {{"typo", Json::array({{{"word", "hello"}, {"trans", "int. 喂；哈罗"}}})}};
      dicts.push_back("typos");
    } else {
      const bool chinese = entry->lang == "zh";
      // "ec" is the English-Chinese dictionary; other languages have their web translations.
      if (!chinese && foreign == "en") {
        Json trs = Json::array();
        for (const Sense& sense : entry->senses) {
          Json tr = {{"tran", sense.meanings}};
          if (!sense.pos.empty()) tr["pos"] = sense.pos;
          trs.push_back(tr);
        }
        // Both phonetics repeat the single reading. The speech fields are the word followed by a
        // type parameter: 1 for UK and 2 for US.
        Json ecWord = {{"usphone", entry->reading},
                       {"ukphone", entry->reading},
                       {"ukspeech", entry->word + "&type=1"},
                       {"usspeech", entry->word + "&type=2"},
                       {"trs", trs},
                       {"return-phrase", entry->word}};
        answer["ec"] = {{"exam_type", Json::array({"初中", "高中", "CET4"})},
                        {"source", {{"name", "新东方英汉词典"}, {"url", "http://www.youdao.com"}}},
                        {"word", ecWord}};
        dicts.push_back("ec");
      }
      // Every meaning of every sense becomes one web translation with support 100. Empty senses
      // thus yield an empty "trans" list.
      Json values = Json::array();
      for (const Sense& sense : entry->senses)
        for (const std::string& meaning : MeaningsOf(sense))
          values.push_back({{"value", meaning}, {"support", 100}});
      answer["web_trans"] = {
          {"web-translation",
           Json::array({{{"@same", "true"}, {"key", entry->word}, {"trans", values}}})}};
      dicts.push_back("web_trans");
      if (!entry->examples.empty()) {
        Json pairs = Json::array();
        for (const ExamplePair& pair : entry->examples) {
          // The pair's source is the Chinese sentence for a Chinese entry and the foreign one
          // otherwise. The two sides are swapped here so that "sentence" always holds the foreign
          // text.
          const std::string& foreignSentence = chinese ? pair.target : pair.source;
          const std::string& chineseSentence = chinese ? pair.source : pair.target;
          pairs.push_back({{"sentence", foreignSentence},
                           {"sentence-eng", chinese ? HtmlEscape(foreignSentence)
                                                    : Bold(foreignSentence, entry->word)},
                           {"sentence-translation", chineseSentence},
                           {"sentence-speech", foreignSentence},
                           {"source", "youdao.com"}});
        }
        // sentence-count equals the number of pairs sent. This section is omitted entirely when
        // the entry has no examples.
        answer["blng_sents_part"] = {{"sentence-count", pairs.size()},
                                     {"sentence-pair", pairs},
                                     {"more", "l.m.sentence-pair"}};
        dicts.push_back("blng_sents_part");
      }
    }
    answer["input"] = word;
    // guessLanguage is "zh" only for a Chinese entry. Otherwise it is the lang code, which for an
    // unknown word reflects le alone.
    answer["meta"] = {{"input", word},
                      {"guessLanguage", entry && entry->lang == "zh" ? "zh" : lang},
                      {"isHasSimpleDict", entry ? "1" : "0"},
                      {"le", le},
                      {"lang", lang},
                      {"dicts", dicts}};
    answer["le"] = le;
    answer["lang"] = lang;
    res.set_content(answer.dump(), kJson);
  });
}

// GET /api/v6/dictionarywords/search?q=WORD&appid=ID&mkt=zh-cn&pname=bingdict — {"value":[word]}
// whose meaning groups are described 发音 (named US and UK), 快速释义 (named by part of speech,
// a fragment per meaning) and 例句; a word the service lacks has no meaning groups. Another
// application id: 403 with an ErrorResponse.
void AddBingDictionaryWords(httplib::Server& server, const std::string& prefix,
                            const ServiceContext& context) {
  server.Get(prefix + "/api/v6/dictionarywords/search", [&context, prefix](const Request& req,
                                                                           Response& res) {
    // The app id is checked first, so a wrong id gets 403 with no lookup.
    if (Param(req, "appid") != kBingDictAppId) {
      res.status = 403;
      return res.set_content(R"({"_type":"ErrorResponse","errors":[{"code":"InvalidAuthorization",)"
                             R"("subCode":"AuthorizationDisabled","message":"Disabled"}]})",
                             kJson);
    }
    const std::string word = Param(req, "q");
    // A market other than zh-cn is treated like an unknown word, which yields a value with no
    // meaning groups.
    const Entry* entry =
        Param(req, "mkt") == "zh-cn" ? context.vocabulary->FindWithChinese(word) : nullptr;
    // Every group holds exactly one part of speech and one meaning, whose richDefinitions are the
    // given definitions.
    const auto group = [](const std::string& name, const std::string& description,
                          Json definitions) {
      return Json{{"partsOfSpeech", Json::array({{{"name", name}, {"description", description}}})},
                  {"meanings", Json::array({{{"richDefinitions", definitions}}})}};
    };
    const auto fragments = [](const std::vector<std::string>& texts) {
      Json list = Json::array();
      for (const std::string& text : texts) list.push_back({{"text", text}});
      return Json::array({{{"fragments", list}}});
    };
    Json groups = Json::array();
    if (entry) {
      // Pronunciation groups appear only for non-Chinese entries with a reading. They come as two
      // identical groups, US then UK.
      if (entry->lang != "zh" && !entry->reading.empty()) {
        groups.push_back(group("US", "发音", fragments({"[" + entry->reading + "]"})));
        groups.push_back(group("UK", "发音", fragments({"[" + entry->reading + "]"})));
      }
      // A sense without a part of speech is named "网络". Its fragments are the meanings split by
      // MeaningsOf, so a sense made only of separators gives an empty fragment list.
      for (const Sense& sense : entry->senses)
        groups.push_back(group(sense.pos.empty() ? "网络" : sense.pos, "快速释义",
                               fragments(MeaningsOf(sense))));
      Json examples = Json::array();
      for (const ExamplePair& pair : entry->examples)
        examples.push_back({{"examples", Json::array({pair.target, pair.source})}});
      if (!examples.empty()) groups.push_back(group("例句", "例句", examples));
    }
    // An unknown word still returns one value, named after the query. Its audio URL is built from
    // the query too.
    Json found = {{"name", entry ? entry->word : word}};
    if (entry && !entry->reading.empty()) found["pronunciation"] = entry->reading;
    found["pronunciationAudio"] = {
        {"contentUrl", context.root + prefix + "/audio/" + (entry ? entry->word : word) + ".mp3"}};
    found["meaningGroups"] = groups;
    res.set_content(Json{{"_type", "DictionaryWords"}, {"value", Json::array({found})}}.dump(),
                    kJson);
  });
}

// GET /word?w=WORD — a whole page whose script "__NEXT_DATA__" carries the entry at
// props.pageProps.initialReduxState.word.wordInfo.baesInfo: an English word's symbols (ph_en,
// ph_am, parts of part and means) and exchange, a Chinese word's symbols (word_symbol, parts of
// part_name and means of word_mean); a word the dictionary lacks has a translate_result only.
void AddIcibaWordData(httplib::Server& server, const std::string& prefix,
                      const ServiceContext& context) {
  server.Get(prefix + "/word", [&context](const Request& req, Response& res) {
    const std::string word = Param(req, "w");
    // The three branches below give an unknown word, a Chinese word and a foreign word. Each
    // branch fills both the JSON data and the visible markup.
    const Entry* entry = context.vocabulary->FindWithChinese(word);
    Json info;
    std::string visible;
    // With no entry, the data holds only the machine-translation fields, echoing the query as its
    // own translation.
    if (!entry) {
      info = {{"word_name", word},
              {"translate_type", 2},
              {"translate_result", word},
              {"translate_msg", "您要查找的是不是："}};
      visible = "<p class=\"Mean_trans\">" + HtmlEscape(word) + "</p>";
    } else if (entry->lang == "zh") {
      Json parts = Json::array();
      for (const Sense& sense : entry->senses) {
        Json means = Json::array();
        for (const std::string& meaning : MeaningsOf(sense))
          means.push_back({{"word_mean", meaning}, {"has_mean", "1"}, {"split", 1}});
        parts.push_back({{"part_name", sense.pos}, {"means", means}});
      }
      info = {
          {"word_name", entry->word},
          {"symbols",
           Json::array({{{"word_symbol", entry->reading}, {"symbol_mp3", ""}, {"parts", parts}}})}};
      visible = "<h1 class=\"Mean_word\">" + HtmlEscape(entry->word) + "</h1>";
    } else {
      Json parts = Json::array();
      for (const Sense& sense : entry->senses)
        parts.push_back({{"part", sense.pos}, {"means", MeaningsOf(sense)}});
      info = {{"word_name", entry->word},
              {"exchange",
               {{"word_third", Json::array()},
                {"word_done", ""},
                {"word_pl", Json::array()},
                {"word_est", ""},
                {"word_ing", ""},
                {"word_er", ""},
                {"word_past", ""}}},
              {"symbols", Json::array({{{"ph_en", entry->reading},
                                        {"ph_am", entry->reading},
                                        {"ph_other", ""},
                                        {"ph_en_mp3", ""},
                                        {"ph_am_mp3", ""},
                                        {"parts", parts}}})}};
      visible =
          "<h1 class=\"Mean_word\">" + HtmlEscape(entry->word) + "</h1><ul class=\"Mean_part\">";
      for (const Sense& sense : entry->senses)
        visible += "<li><i>" + HtmlEscape(sense.pos) + "</i><div>" + HtmlEscape(sense.meanings) +
                   "</div></li>";
      visible += "</ul>";
    }
    // The entry sits at props.pageProps.initialReduxState.word.wordInfo.baesInfo, beside the page,
    // query and build fields that the page script carries.
    const Json data = {
        {"props",
         {{"pageProps",
           {{"initialReduxState", {{"word", {{"wordInfo", {{"baesInfo", info}}}}}}}}}}},
        {"page", "/word"},
        {"query", {{"w", word}}},
        {"buildId", "Bq3T3dF0S2wD2k4jZl0VX"},
        {"isFallback", false},
        {"gssp", true}};
    // As the page's framework writes it: "<" escaped, so no text can end the script early.
    std::string script = data.dump();
    for (size_t at = 0; (at = script.find('<', at)) != std::string::npos;)
      script.replace(at, 1, "\\u003c");
    res.set_content(
        HtmlPage(word + "是什么意思_" + word + "的翻译_音标_读音_用法_例句_爱词霸在线词典",
                 "<div id=\"__next\"><header class=\"Header\">爱词霸</header><main>" + visible +
                     "</main></div>\n<script id=\"__NEXT_DATA__\" type=\"application/json\">" +
                     script + "</script>"),
        kHtml);
  });
}

}  // namespace vostra::sim
