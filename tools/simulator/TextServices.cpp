// Machine translation services, each answering as the real one: an XML string (Microsoft
// Translator), JSON (Google AJAX language API), an XML response (Youdao), HTML pages (Excite,
// Icooc) and a form plus a script that writes a text area (Worldlingo).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "tools/simulator/Markup.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {
namespace {

using httplib::Request;
using httplib::Response;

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
  server.Get(prefix + "/v2/Http.svc/Translate", [&context](const Request& req, Response& res) {
    if (Param(req, "appId") != kBingAppId) {
      res.status = 400;
      res.set_content(HtmlPage("Argument Exception",
                               "<p>Method: Translate()</p><p>Message: Invalid appId</p>"),
                      kHtml);
      return;
    }
    const std::string text = Param(req, "text");
    if (LanguageOfCode(Param(req, "from")).empty() || LanguageOfCode(Param(req, "to")).empty()) {
      res.status = 400;
      res.set_content(HtmlPage("Argument Exception",
                               "<p>Message: 'from' or 'to' must be a valid language</p>"),
                      kHtml);
      return;
    }
    // Text it cannot translate comes back unchanged, as this service does.
    const std::string translation =
        TranslateCodes(context, text, Param(req, "from"), Param(req, "to")).value_or(text);
    res.set_content(
        "<string xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">" +
            HtmlEscape(translation) + "</string>",
        "application/xml; charset=utf-8");
  });
}

// GET /ajax/services/language/translate?v=1.0&q=&langpair=FROM|TO
void AddGoogleAjaxLanguage(httplib::Server& server, const std::string& prefix,
                           const ServiceContext& context) {
  server.Get(prefix + "/ajax/services/language/translate",
             [&context](const Request& req, Response& res) {
               const std::string pair = Param(req, "langpair");
               const size_t bar = pair.find('|');
               std::string answer;
               if (bar == std::string::npos || LanguageOfCode(pair.substr(0, bar)).empty() ||
                   LanguageOfCode(pair.substr(bar + 1)).empty()) {
                 answer = R"({"responseData": null, "responseDetails": "invalid translation language pair", "responseStatus": 400})";
               } else if (auto translation = TranslateCodes(context, Param(req, "q"),
                                                            pair.substr(0, bar),
                                                            pair.substr(bar + 1))) {
                 answer = R"({"responseData": {"translatedText":)" + JsonString(*translation) +
                          R"(}, "responseDetails": null, "responseStatus": 200})";
               } else {
                 answer = R"({"responseData": null, "responseDetails": "could not translate the text", "responseStatus": 404})";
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
    if (pair.size() == 4)
      after = TranslateCodes(context, before, pair.substr(0, 2), pair.substr(2)).value_or("");
    res.set_content(
        HtmlPage("エキサイト翻訳 - 中国語翻訳",
                 "<div id=\"header\"><a href=\"/\">excite.</a> 翻訳</div>\n"
                 "<form id=\"formTrans\" method=\"get\" action=\"/world/jiantizi/\">\n"
                 "<div class=\"lang\">" + HtmlEscape(pair) + "</div>\n"
                 "<textarea id=\"before\" name=\"before\">" + HtmlEscape(before) + "</textarea>\n"
                 "<div id=\"after\" class=\"translated\">" + HtmlEscape(after) + "</div>\n"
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
  struct Sessions {
    std::mutex mutex;
    std::map<unsigned long, std::string> translations;  // by session number
    unsigned long next = 1;
  };
  auto sessions = std::make_shared<Sessions>();
  constexpr char kCookie[] = "WLSESSID=";
  const auto sessionOf = [kCookie](const Request& req) -> unsigned long {
    const std::string cookies = req.get_header_value("Cookie");
    const size_t at = cookies.find(kCookie);
    return at == std::string::npos ? 0 : std::strtoul(cookies.c_str() + at + 9, nullptr, 10);
  };
  const std::string tokenPath = prefix + "/" + kWorldlingoToken + "/";

  server.Get(prefix + kWorldlingoPagePath, [](const Request&, Response& res) {
    res.set_content(HtmlPage("WorldLingo 电脑翻译",
                             "<h1>WorldLingo</h1><form method=\"post\"><textarea "
                             "name=\"wl_text\"></textarea><input type=\"submit\" name=\"Submit\" "
                             "value=\"翻译\"></form>"),
                    kHtml);
  });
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
        "readonly=\\\"readonly\\\" >" + ScriptString(translation) + "<\\/textarea>\");\n"
        "document.write(\"<\\/form>\");\n",
        "application/x-javascript; charset=utf-8");
  });
  server.Post(tokenPath + "([^/]+)", [sessions, sessionOf, &context](const Request& req,
                                                                    Response& res) {
    const std::string text = Param(req, "wl_text");
    const std::string translation =
        TranslateCodes(context, text, Param(req, "wl_srclang"), Param(req, "wl_trglang"))
            .value_or("");
    unsigned long session = sessionOf(req);
    {
      std::lock_guard lock(sessions->mutex);
      if (session == 0 || !sessions->translations.count(session)) session = sessions->next++;
      sessions->translations[session] = translation;
      // Old sessions go; a client asks for its translation right after posting.
      while (sessions->translations.size() > 1000)
        sessions->translations.erase(sessions->translations.begin());
    }
    res.set_header("Set-Cookie", "WLSESSID=" + std::to_string(session) + "; path=/");
    res.set_content(HtmlPage("WorldLingo 翻译", "<p>" + HtmlEscape(text) + "</p>"
                                                "<script src=\"object\"></script>"),
                    kHtml);
  });
}

}  // namespace vostra::sim
