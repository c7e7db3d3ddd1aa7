// Machine translation services, each answering as the real one: an XML string (Microsoft
// Translator), JSON (Google AJAX language API), an XML response (Youdao), HTML pages (Excite,
// Icooc) and a form plus a script that writes a text area (Worldlingo); and today's interfaces:
// Google's web client's JSON array, Bing's translator page with its token and the translation
// POST, Yandex's mobile client's JSON and Tencent's interactive translation JSON.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"

#include "tools/simulator/Markup.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {
namespace {

using httplib::Request;
using httplib::Response;

// Both codes go through LanguageOfCode first, so an unknown code gives nullopt without asking the
// vocabulary; otherwise the result is whatever Translate returns, which may itself be nullopt.
std::optional<std::string> TranslateCodes(const ServiceContext& context, std::string_view text,
                                          std::string_view fromCode, std::string_view toCode) {
  const std::string from = LanguageOfCode(fromCode);
  const std::string to = LanguageOfCode(toCode);
  if (from.empty() || to.empty()) return std::nullopt;
  return context.vocabulary->Translate(text, from, to);
}

}  // namespace

// GET /v2/Http.svc/Translate?appId=&text=&from=&to=
void AddBingTranslator(httplib::Server& server, const std::string& prefix,
                       const ServiceContext& context) {
  // The handler keeps a reference to context, so context must outlive the server.
  server.Get(prefix + "/v2/Http.svc/Translate", [&context](const Request& req, Response& res) {
    // The appId is checked before the languages, so a wrong appId gives a 400 page even when the
    // languages are valid.
    if (Param(req, "appId") != kBingAppId) {
      res.status = 400;
      res.set_content(
          HtmlPage("Argument Exception", "<p>Method: Translate()</p><p>Message: Invalid appId</p>"),
          kHtml);
      return;
    }
    const std::string text = Param(req, "text");
    // Invalid language codes give 400; valid codes with text the vocabulary lacks give 200 and
    // echo the text.
    if (LanguageOfCode(Param(req, "from")).empty() || LanguageOfCode(Param(req, "to")).empty()) {
      res.status = 400;
      res.set_content(
          HtmlPage("Argument Exception", "<p>Message: 'from' or 'to' must be a valid language</p>"),
          kHtml);
      return;
    }
    // Text it cannot translate comes back unchanged, as this service does.
    const std::string translation =
        TranslateCodes(context, text, Param(req, "from"), Param(req, "to")).value_or(text);
    res.set_content("<string xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">" +
                        HtmlEscape(translation) + "</string>",
                    "application/xml; charset=utf-8");
  });
}

// GET /ajax/services/language/translate?v=1.0&q=&langpair=FROM|TO
void AddGoogleAjaxLanguage(httplib::Server& server, const std::string& prefix,
                           const ServiceContext& context) {
  server.Get(prefix + "/ajax/services/language/translate", [&context](const Request& req,
                                                                      Response& res) {
    // The pair is split at its first '|', so "en|zh-CN" gives "en" and "zh-CN". Errors appear only
    // as responseStatus in the JSON; the HTTP status stays 200.
    const std::string pair = Param(req, "langpair");
    const size_t bar = pair.find('|');
    std::string answer;
    if (bar == std::string::npos || LanguageOfCode(pair.substr(0, bar)).empty() ||
        LanguageOfCode(pair.substr(bar + 1)).empty()) {
      answer =
          R"({"responseData": null, "responseDetails": "invalid translation language pair", "responseStatus": 400})";
    } else if (auto translation = TranslateCodes(context, Param(req, "q"), pair.substr(0, bar),
                                                 pair.substr(bar + 1))) {
      answer = R"({"responseData": {"translatedText":)" + JsonString(*translation) +
               R"(}, "responseDetails": null, "responseStatus": 200})";
    } else {
      // Valid languages but text the vocabulary lacks give 404 in the body.
      answer =
          R"({"responseData": null, "responseDetails": "could not translate the text", "responseStatus": 404})";
    }
    res.set_content(answer, "text/javascript; charset=utf-8");
  });
}

// GET /translate?i=&type=FROM2TO&ue=UTF-8&doctype=xml — the document element's second child holds
// the translation; an answer without one has a single child.
void AddYoudaoTranslate(httplib::Server& server, const std::string& prefix,
                        const ServiceContext& context) {
  server.Get(prefix + "/translate", [&context](const Request& req, Response& res) {
    const std::string text = Param(req, "i");
    const std::string type = Param(req, "type");
    // type is split at its first '2', so "EN2ZH_CN" gives "EN" and "ZH_CN". A type without a '2',
    // or a doctype other than xml, gives an errorCode child; a failed translation leaves inputText
    // as the only child.
    const size_t two = type.find('2');
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>";
    if (two == std::string::npos || Param(req, "doctype") != "xml") {
      xml += "<errorCode>30</errorCode>";
    } else {
      xml += "<inputText>" + CData(text) + "</inputText>";
      if (auto translation =
              TranslateCodes(context, text, type.substr(0, two), type.substr(two + 1)))
        xml += "<outputText>" + CData(*translation) + "</outputText>";
    }
    xml += "</response>\n";
    res.set_content(xml, kXml);
  });
}

// GET /world/jiantizi/?before=&wb_lp=FROMTO&big5=no — the translation in the element "after".
void AddExciteJiantizi(httplib::Server& server, const std::string& prefix,
                       const ServiceContext& context) {
  server.Get(prefix + "/world/jiantizi/", [&context](const Request& req, Response& res) {
    const std::string before = Param(req, "before");
    const std::string pair = Param(req, "wb_lp");
    std::string after;
    // wb_lp must be exactly four characters, two for each language, so "enzh" gives "en" and "zh".
    // Any other length, or text the vocabulary lacks, leaves "after" empty, and the page still
    // answers 200.
    if (pair.size() == 4)
      after = TranslateCodes(context, before, pair.substr(0, 2), pair.substr(2)).value_or("");
    res.set_content(HtmlPage("エキサイト翻訳 - 中国語翻訳",
                             "<div id=\"header\"><a href=\"/\">excite.</a> 翻訳</div>\n"
                             "<form id=\"formTrans\" method=\"get\" action=\"/world/jiantizi/\">\n"
                             "<div class=\"lang\">" +
                                 HtmlEscape(pair) +
                                 "</div>\n"
                                 "<textarea id=\"before\" name=\"before\">" +
                                 HtmlEscape(before) +
                                 "</textarea>\n"
                                 "<div id=\"after\" class=\"translated\">" +
                                 HtmlEscape(after) +
                                 "</div>\n"
                                 "</form>\n<div id=\"footer\">Excite Japan</div>"),
                    kHtml);
  });
}

// POST /service/trans/fanyi/ with the form o1 (from), f1 (to), text — the translation in the
// div of class "results".
void AddIcoocFanyi(httplib::Server& server, const std::string& prefix,
                   const ServiceContext& context) {
  server.Post(prefix + "/service/trans/fanyi/", [&context](const Request& req, Response& res) {
    const std::string text = Param(req, "text");
    // A failed translation puts an error div where the results div would be, so a client finds no
    // results.
    const auto translation = TranslateCodes(context, text, Param(req, "o1"), Param(req, "f1"));
    std::string body = "<div class=\"header\">爱上翻译网 在线翻译</div>\n<div class=\"source\">" +
                       HtmlEscape(text) + "</div>\n";
    body += translation ? "<div class=\"results\">" + HtmlEscape(*translation) + "</div>\n"
                        : std::string("<div class=\"error\">翻译失败，请稍后再试。</div>\n");
    res.set_content(HtmlPage("爱上翻译网 - 在线翻译", body), kHtml);
  });
}

// POST /TOKEN/FORM with the form wl_text, wl_srclang, wl_trglang, ... keeps the translation in
// the session (a cookie); GET /TOKEN/object then answers with a script that writes it into a
// read-only text area.
void AddWorldlingo(httplib::Server& server, const std::string& prefix,
                   const ServiceContext& context) {
  // Shared through a shared_ptr that both handlers copy, so the sessions live as long as the
  // handlers, not as long as this function.
  struct Sessions {
    std::mutex mutex;
    std::map<unsigned long, std::string> translations;  // by session number
    unsigned long next = 1;
  };
  auto sessions = std::make_shared<Sessions>();
  constexpr char kCookie[] = "WLSESSID=";
  // strtoul reads the digits after "WLSESSID=", whose nine characters give the +9. A missing
  // cookie, or one without digits there, gives 0, which no session uses because next starts at 1.
  const auto sessionOf = [kCookie](const Request& req) -> unsigned long {
    const std::string cookies = req.get_header_value("Cookie");
    const size_t at = cookies.find(kCookie);
    return at == std::string::npos ? 0 : std::strtoul(cookies.c_str() + at + 9, nullptr, 10);
  };
  // The form POST and the script GET both live under this path, so the page's relative script src
  // "object" resolves to tokenPath + "object".
  const std::string tokenPath = prefix + "/" + kWorldlingoToken + "/";

  server.Get(prefix + kWorldlingoPagePath, [](const Request&, Response& res) {
    res.set_content(HtmlPage("WorldLingo 电脑翻译",
                             "<h1>WorldLingo</h1><form method=\"post\"><textarea "
                             "name=\"wl_text\"></textarea><input type=\"submit\" name=\"Submit\" "
                             "value=\"翻译\"></form>"),
                    kHtml);
  });
  // A missing cookie or an unknown or evicted session gets an empty text area, not an error.
  server.Get(tokenPath + "object", [sessions, sessionOf](const Request& req, Response& res) {
    std::string translation;
    {
      std::lock_guard lock(sessions->mutex);
      auto it = sessions->translations.find(sessionOf(req));
      if (it != sessions->translations.end()) translation = it->second;
    }
    res.set_content(
        "document.write(\"<form name=\\\"wl_form\\\">\");\n"
        "document.write(\"<textarea name=\\\"wl_result\\\" rows=\\\"8\\\" cols=\\\"40\\\" "
        "readonly=\\\"readonly\\\" >" +
            ScriptString(translation) +
            "<\\/textarea>\");\n"
            "document.write(\"<\\/form>\");\n",
        "application/x-javascript; charset=utf-8");
  });
  // The pattern takes any one path segment under tokenPath as the form name; "object" matches too,
  // but that route is only for GET.
  server.Post(
      tokenPath + "([^/]+)", [sessions, sessionOf, &context](const Request& req, Response& res) {
        const std::string text = Param(req, "wl_text");
        const std::string translation =
            TranslateCodes(context, text, Param(req, "wl_srclang"), Param(req, "wl_trglang"))
                .value_or("");
        unsigned long session = sessionOf(req);
        {
          std::lock_guard lock(sessions->mutex);
          // A new or evicted session gets a fresh number; a known one has its translation
          // replaced.
          if (session == 0 || !sessions->translations.count(session)) session = sessions->next++;
          sessions->translations[session] = translation;
          // Old sessions go; a client asks for its translation right after posting.
          while (sessions->translations.size() > 1000)
            sessions->translations.erase(sessions->translations.begin());
        }
        // The cookie is sent every time, even for a session the client already had.
        res.set_header("Set-Cookie", "WLSESSID=" + std::to_string(session) + "; path=/");
        res.set_content(HtmlPage("WorldLingo 翻译", "<p>" + HtmlEscape(text) +
                                                        "</p>"
                                                        "<script src=\"object\"></script>"),
                        kHtml);
      });
}

}  // namespace vostra::sim

// --- Today's interfaces ---

namespace vostra::sim {
namespace {

using Json = nlohmann::json;

// Only A to Z change; adding 32 moves an ASCII capital to its small letter, and UTF-8 bytes are
// left as they are.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

// The languages a service serves, by its codes; `vocabulary` is the short name the built-in
// vocabulary uses, empty where it has no entries (such texts come back unchanged).
struct ServedLanguage {
  std::string_view code;
  std::string_view vocabulary;
};

// Codes match without regard to case, so "ZH-cn" finds "zh-CN" and gives "zh". A served code with
// an empty vocabulary name gives "" (not nullopt), so the request is accepted and its text is
// echoed; an unserved code gives nullopt.
std::optional<std::string> VocabularyLanguage(const std::vector<ServedLanguage>& served,
                                              std::string_view code) {
  for (const auto& language : served)
    if (LowerAscii(language.code) == LowerAscii(code)) return std::string(language.vocabulary);
  return std::nullopt;
}

// Europe's languages as most services name them, none of them in the vocabulary.
std::vector<ServedLanguage> WithEuropean(std::vector<ServedLanguage> served) {
  // Appends nineteen codes; only the six in known map to a vocabulary name, the same as their
  // code, and the rest map to "".
  for (const std::string_view code : {"fr", "de", "ru", "it", "es", "pt", "nl", "pl", "sv", "da",
                                      "fi", "no", "cs", "el", "hu", "ro", "bg", "uk", "tr"}) {
    const bool known = code == "fr" || code == "de" || code == "ru" || code == "it" ||
                       code == "es" || code == "pt";
    served.push_back({code, known ? code : std::string_view()});
  }
  return served;
}

// The language of a text for a service that detects it: by its script, Latin letters English.
std::string DetectedLanguage(std::string_view text) {
  const std::string script = ScriptLanguage(text);
  return script.empty() ? "en" : script;
}

// A text the vocabulary knows translated; anything else comes back unchanged, as today's
// machine translation services do.
std::string TranslateOrEcho(const ServiceContext& context, const std::string& text,
                            const std::string& from, const std::string& to) {
  // An empty or equal pair echoes the text without asking the vocabulary, and so does text the
  // vocabulary lacks.
  if (from.empty() || to.empty() || from == to) return text;
  return context.vocabulary->Translate(text, from, to).value_or(text);
}

// Sentences with the blanks after them, for answers that list a translation by sentence.
std::vector<std::string> Sentences(const std::string& text) {
  std::vector<std::string> sentences;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ascii = c == '.' || c == '!' || c == '?';
    // 。！？ in UTF-8.
    const bool wide = i + 2 < text.size() && (text.compare(i, 3, "\xE3\x80\x82") == 0 ||
                                              text.compare(i, 3, "\xEF\xBC\x81") == 0 ||
                                              text.compare(i, 3, "\xEF\xBC\x9F") == 0);
    if (!ascii && !wide) continue;
    size_t end = i + (wide ? 3 : 1);
    if (ascii && end < text.size() && text[end] != ' ' && text[end] != '\n') continue;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\n')) ++end;
    sentences.push_back(text.substr(start, end - start));
    start = end;
    // end is always past i, so after the loop's ++i the scan goes on at end, the first character
    // of the next sentence.
    i = end - 1;
  }
  if (start < text.size()) sentences.push_back(text.substr(start));
  return sentences;
}

std::string RandomHex(size_t digits, bool upper) {
  // One generator, seeded once and locked, since the server's handlers can run on several threads
  // at once.
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::lock_guard lock(mutex);
  std::string out;
  for (size_t i = 0; i < digits; ++i) out += hex[random() & 0xF];
  return out;
}

std::string RandomToken(size_t length) {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::string out;
  // The alphabet has 64 characters without the terminating zero, so every character is equally
  // likely.
  for (size_t i = 0; i < length; ++i) out += kChars[random() % (sizeof kChars - 1)];
  return out;
}

// Wall-clock milliseconds since the epoch; the web translator uses this both as a token's key and
// as the base of its expiry.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr char kBingIid[] = "translator.5028";

std::string GoogleErrorPage(int status, std::string_view message) {
  return "<!DOCTYPE html>\n<html lang=en>\n  <meta charset=utf-8>\n  <title>Error " +
         std::to_string(status) + " (" + std::string(message) +
         ")!!1</title>\n  <a href=//www.google.com/><span id=logo aria-label=Google></span></a>\n"
         "  <p><b>" +
         std::to_string(status) +
         ".</b> <ins>That’s an error.</ins>\n"
         "  <p>Your client has issued a malformed or illegal request.  <ins>That’s all we "
         "know.</ins>\n";
}

}  // namespace

// GET /translate_a/single?client=gtx&ie=UTF-8&oe=UTF-8&sl=&tl=&dt=t&q= — a JSON array: the
// translated segments first, the detected source language third.
void AddGoogleTranslateSingle(httplib::Server& server, const std::string& prefix,
                              const ServiceContext& context) {
  // Built once, on the first call, and shared by every server this adds the route to.
  static const std::vector<ServedLanguage> served = WithEuropean(
      {{"zh-CN", "zh"}, {"zh-TW", ""}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"}, {"pt-PT", "pt"}});
  server.Get(prefix + "/translate_a/single", [&context](const Request& req, Response& res) {
    const std::string sl = Param(req, "sl"), tl = Param(req, "tl"), q = Param(req, "q");
    const auto to = VocabularyLanguage(served, tl);
    // With sl "auto" the language comes from the text's script, and the detected field reports
    // that short name; otherwise it repeats sl as sent.
    const auto from = sl == "auto" ? std::optional<std::string>(DetectedLanguage(q))
                                   : VocabularyLanguage(served, sl);
    // A client other than gtx, a missing dt, or an unserved language gives 400 with an HTML error
    // page instead of JSON.
    if (Param(req, "client") != "gtx" || !req.has_param("dt") || !from || !to) {
      res.status = 400;
      res.set_content(GoogleErrorPage(400, "Bad Request"), kHtml);
      return;
    }
    const std::string detected = sl == "auto" ? *from : sl;
    Json answer = Json::array();
    if (IsBlank(q)) {
      answer = Json::array({nullptr, nullptr, detected});
    } else {
      const std::vector<std::string> source = Sentences(q);
      const std::vector<std::string> target = Sentences(TranslateOrEcho(context, q, *from, *to));
      Json segments = Json::array();
      // When the source and the translation split into the same number of sentences, each pairs
      // with its own source; otherwise the first pairs with the whole of q and the rest with "".
      // Echoed "Hi. Bye!" gives two segments, each with its own source.
      for (size_t i = 0; i < target.size(); ++i)
        segments.push_back(
            Json::array({target[i], source.size() == target.size() ? source[i] : (i == 0 ? q : ""),
                         nullptr, nullptr, 10}));
      answer =
          Json::array({segments, nullptr, detected, nullptr, nullptr, nullptr, 1, Json::array(),
                       Json::array({Json::array({detected}), nullptr, Json::array({1}),
                                    Json::array({detected})})});
    }
    res.set_content(answer.dump(), kJson);
  });
}

// GET /translator: the page whose scripts carry IG, data-iid and
// params_AbusePreventionHelper = [key,"token",lifetimeMs]. POST
// /ttranslatev3?isVertical=1&IG=&IID= with the form fromLang, to, text, token, key: a list with
// the translation; a token the service did not issue (or no longer takes) gets an empty body, an
// invalid request {"statusCode":400,"errorMessage":""}.
void AddBingTranslatorWeb(httplib::Server& server, const std::string& prefix,
                          const ServiceContext& context) {
  // A token is valid for 3,600,000 ms, one hour, from the moment the page is served.
  constexpr int64_t kLifetimeMs = 3'600'000;
  constexpr size_t kMaxChars = 1000;
  static const std::vector<ServedLanguage> served = WithEuropean({{"zh-Hans", "zh"},
                                                                  {"zh-Hant", ""},
                                                                  {"en", "en"},
                                                                  {"ja", "ja"},
                                                                  {"ko", "ko"},
                                                                  {"pt-pt", "pt"},
                                                                  {"nb", ""}});
  struct Issued {
    std::mutex mutex;
    // A token maps to its key and its expiry, both derived from NowMs at issue.
    std::map<std::string, std::pair<std::string, int64_t>> tokens;  // token -> key, expiry
    std::set<std::string> igs;
  };
  auto issued = std::make_shared<Issued>();

  server.Get(prefix + "/translator", [issued](const Request&, Response& res) {
    const std::string ig = RandomHex(32, true), token = RandomToken(32);
    const int64_t key = NowMs();
    {
      std::lock_guard lock(issued->mutex);
      // Beyond 1000 tokens, the one that sorts first goes; tokens are random, so that is not the
      // oldest.
      issued->tokens[token] = {std::to_string(key), key + kLifetimeMs};
      issued->igs.insert(ig);
      while (issued->tokens.size() > 1000) issued->tokens.erase(issued->tokens.begin());
    }
    res.set_content(
        "<!DOCTYPE html><html lang=\"zh\"><head><meta charset=\"utf-8\"/>"
        "<title>必应翻译</title>"
        "<script type=\"text/javascript\">//<![CDATA[\n_G={Region:\"CN\",Lang:\"zh-CN\","
        "Mkt:\"zh-CN\",RevIpCC:\"cn\",RTL:false,Ver:\"22\",IG:\"" +
            ig + "\",EventID:\"" + RandomHex(32, true) +
            "\",V:\"web\",P:\"TPC\",DA:\"HKBE01\"};\n//]]></script></head><body>"
            "<div id=\"rich_tta\" data-iid=\"" +
            kBingIid +
            "\" class=\"tta_outer\"><textarea id=\"tta_input_ta\"></textarea>"
            "<textarea id=\"tta_output_ta\" readonly></textarea></div>"
            "<script type=\"text/javascript\">//<![CDATA[\n"
            "var params_AbusePreventionHelper = [" +
            std::to_string(key) + ",\"" + token + "\"," + std::to_string(kLifetimeMs) +
            "];\nvar params_RichTranslate = [5000,\"tta_input_ta\",\"tta_output_ta\"];\n"
            "//]]></script></body></html>",
        kHtml);
  });
  // A bad token, key or expiry gives an empty body, checked before IG, IID and isVertical (the 400
  // JSON) and before the languages and text.
  server.Post(prefix + "/ttranslatev3", [issued, &context](const Request& req, Response& res) {
    constexpr char kInvalid[] = R"({"statusCode":400,"errorMessage":""})";
    {
      std::lock_guard lock(issued->mutex);
      const auto token = issued->tokens.find(Param(req, "token"));
      // The key must equal the decimal issue time the page gave out with this token.
      if (token == issued->tokens.end() || token->second.first != Param(req, "key") ||
          token->second.second < NowMs()) {
        res.set_content("", kJson);
        return;
      }
      if (!issued->igs.count(Param(req, "IG")) || Param(req, "IID") != kBingIid ||
          Param(req, "isVertical") != "1") {
        res.set_content(kInvalid, kJson);
        return;
      }
    }
    const std::string fromLang = Param(req, "fromLang"), toCode = Param(req, "to");
    const std::string text = Param(req, "text");
    const auto to = VocabularyLanguage(served, toCode);
    const auto from = fromLang == "auto-detect" ? std::optional<std::string>(DetectedLanguage(text))
                                                : VocabularyLanguage(served, fromLang);
    // Length is counted in UTF-16 units after FromUtf8; blank text, or more than 1000 units, is
    // invalid.
    if (!from || !to || IsBlank(text) || FromUtf8(text).size() > kMaxChars) {
      res.set_content(kInvalid, kJson);
      return;
    }
    const std::string translation = TranslateOrEcho(context, text, *from, *to);
    // The whole text counts as a single sentence, so each length list holds one number in UTF-16
    // units.
    Json entry = {
        {"translations",
         Json::array({{{"text", translation},
                       {"to", toCode},
                       {"sentLen",
                        {{"srcSentLen", Json::array({FromUtf8(text).size()})},
                         {"transSentLen", Json::array({FromUtf8(translation).size()})}}}}})}};
    // Only auto-detect adds detectedLanguage, naming the vocabulary's short name with a score of
    // 1.
    if (fromLang == "auto-detect")
      entry["detectedLanguage"] = {{"language", *from}, {"score", 1.0}};
    res.set_content(Json::array({entry}).dump(), kJson);
  });
}

// POST /api/v1/tr.json/translate?ucid=&srv=android&format=text with the form text and
// lang=FROM-TO (or TO alone: detect) — {"code":200,"lang":"en-zh","text":["…"]}; errors come
// with their HTTP status and {"code":N,"message":"…"}.
void AddYandexTranslateApi(httplib::Server& server, const std::string& prefix,
                           const ServiceContext& context) {
  static const std::vector<ServedLanguage> served =
      WithEuropean({{"zh", "zh"}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"}});
  server.Post(prefix + "/api/v1/tr.json/translate", [&context](const Request& req, Response& res) {
    // The HTTP status and the JSON code can differ: a bad key is HTTP 403 with code 401.
    const auto fail = [&res](int status, int code, const std::string& message) {
      res.status = status;
      res.set_content(Json{{"code", code}, {"message", message}}.dump(), kJson);
    };
    const std::string ucid = Param(req, "ucid");
    // ucid must be exactly 32 lowercase hexadecimal digits and srv must be android; both are
    // checked before the text.
    if (ucid.size() != 32 || ucid.find_first_not_of("0123456789abcdef") != std::string::npos ||
        Param(req, "srv") != "android")
      return fail(403, 401, "API key is invalid");
    if (!req.has_param("text")) return fail(400, 502, "Invalid parameter: text");
    const std::string text = Param(req, "text"), lang = Param(req, "lang");
    // Over 10000 UTF-16 units gives 413.
    if (FromUtf8(text).size() > 10000) return fail(413, 413, "Text size exceeds the maximum");
    // "en-zh" splits at its first dash into en and zh; "zh" alone means detect the source, and the
    // reply's lang then starts with the detected short name.
    const size_t dash = lang.find('-');
    const std::string toCode = dash == std::string::npos ? lang : lang.substr(dash + 1);
    const auto to = VocabularyLanguage(served, toCode);
    const auto from = dash == std::string::npos ? std::optional<std::string>(DetectedLanguage(text))
                                                : VocabularyLanguage(served, lang.substr(0, dash));
    if (!from || !to) return fail(400, 501, "The specified translation direction is not supported");
    const std::string fromCode = dash == std::string::npos ? *from : lang.substr(0, dash);
    res.set_content(Json{{"code", 200},
                         {"lang", fromCode + "-" + toCode},
                         {"text", Json::array({TranslateOrEcho(context, text, *from, *to)})}}
                        .dump(),
                    kJson);
  });
}

// POST /api/imt with {"header":{"fn":"auto_translation"},"type":"plain","source":{"lang":,
// "text_list":[…]},"target":{"lang":}} — {"header":{"type":"auto_translation","ret_code":"succ",
// …},"auto_translation":[…],"src_lang":,"tgt_lang":}; a request it cannot serve has another
// ret_code and no translation.
void AddTransmartImt(httplib::Server& server, const std::string& prefix,
                     const ServiceContext& context) {
  // This list is not extended with WithEuropean; "tr" is served but has no vocabulary, so its
  // texts are echoed.
  static const std::vector<ServedLanguage> served = {
      {"zh", "zh"}, {"en", "en"}, {"ja", "ja"}, {"ko", "ko"}, {"fr", "fr"}, {"de", "de"},
      {"ru", "ru"}, {"it", "it"}, {"es", "es"}, {"pt", "pt"}, {"tr", ""}};
  server.Post(prefix + "/api/imt", [&context](const Request& req, Response& res) {
    const auto header = [](const std::string& code) {
      return Json{{"type", "auto_translation"},
                  {"ret_code", code},
                  {"time_cost", 42.0},
                  {"request_id", RandomHex(32, false)}};
    };
    // With exceptions off, invalid JSON parses to a discarded value; is_object is false for it, so
    // every member lookup gives null and the reply is bad_request.
    const Json request = Json::parse(req.body, nullptr, false);
    const auto member = [&request](const char* object) -> const Json* {
      if (!request.is_object()) return nullptr;
      const auto it = request.find(object);
      return it != request.end() && it->is_object() ? &*it : nullptr;
    };
    // An object, member or string that is missing or of another type gives "", and "" is no served
    // code, so that side's language fails.
    const auto field = [&member](const char* object, const char* name) -> std::string {
      const Json* parent = member(object);
      if (!parent) return {};
      const auto it = parent->find(name);
      return it != parent->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const Json* source = member("source");
    const Json* texts = nullptr;
    if (source && source->contains("text_list") && source->at("text_list").is_array())
      texts = &source->at("text_list");
    const auto from = VocabularyLanguage(served, field("source", "lang"));
    const auto to = VocabularyLanguage(served, field("target", "lang"));
    // A missing fn or text_list gives bad_request; a well-formed request whose languages are not
    // served gives lang_not_supported.
    const bool wellFormed = field("header", "fn") == "auto_translation" && texts;
    if (!wellFormed || !from || !to) {
      res.set_content(
          Json{{"header", header(wellFormed ? "lang_not_supported" : "bad_request")}}.dump(),
          kJson);
      return;
    }
    Json translations = Json::array();
    // Each item gets one translation in order, a non-string item treated as empty text, so answers
    // line up with text_list.
    for (const Json& text : *texts)
      translations.push_back(
          TranslateOrEcho(context, text.is_string() ? text.get<std::string>() : "", *from, *to));
    // src_lang and tgt_lang repeat the codes as sent, not the vocabulary's names.
    res.set_content(Json{{"header", header("succ")},
                         {"auto_translation", translations},
                         {"src_lang", field("source", "lang")},
                         {"tgt_lang", field("target", "lang")}}
                        .dump(),
                    kJson);
  });
}

}  // namespace vostra::sim
