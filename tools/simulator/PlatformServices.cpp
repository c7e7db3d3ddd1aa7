// The maker's platform: the web site with the client's pages (welcome pages, help, login
// advertisement) and the update description, and the account server with the login request and
// the registration page.
#include <random>

#include "tools/simulator/Markup.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {
namespace {

using httplib::Request;
using httplib::Response;

// One page the client.php route can serve: `active` must equal the request's active value exactly,
// `title` goes into both the page title and the heading, and `text` becomes the first paragraph.
struct ClientPage {
  std::string_view active;
  std::string_view title;
  std::string_view text;
};

// Searched front to back by the client.php route, which serves the first entry whose active value
// matches. A value not listed here, including an empty or missing one, gets the 404 page.
const ClientPage kClientPages[] = {
    {"DictWelcome", "词典", "输入单词，按“查词典”，已开启的词典引擎同时为您查询。"},
    {"ExamWelcome", "句库", "输入单词，按“查例句”，已开启的例句引擎为您找出双语例句。"},
    {"TranWelcome", "翻译", "输入一段文字，按“自动翻译”，已开启的翻译引擎的译文并排比较。"},
    {"PassWelcome", "Quillo", "Quillo 在线翻译平台：人工翻译、术语库与翻译记忆。"},
    {"expert", "高级", "专业译员为您人工翻译，登录后即可提交稿件。"},
    {"help", "在线帮助", "使用帮助：选择查询方向，输入文字，从左侧列表选择引擎查看结果。"},
    {"loginad", "欢迎", "登录 Quillo 平台账号，或选择“离线使用”。"},
};

// Each thread keeps its own generator, seeded once from random_device, so handlers on different
// worker threads never share generator state. Each digit is random() % 16 indexed into the table;
// for example, 32 digits give a 32-character lowercase hex session id.
std::string RandomHex(size_t digits) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digits; ++i) out += kHex[random() % 16];
  return out;
}

}  // namespace

// GET /vostratranslate/client.php?active=PAGE&user=&pwd=&ver=, /vostratranslate/update.ini and
// the home page.
void AddSite(httplib::Server& server, const std::string& prefix, const ServiceContext& context) {
  // The pattern is a regular expression, so the dot is escaped. The prefix is prepended, so the
  // site answers only below it, e.g. "/site/vostratranslate/client.php".
  server.Get(prefix + "/vostratranslate/client\\.php", [](const Request& req, Response& res) {
    const std::string active = Param(req, "active");
    const std::string user = Param(req, "user");
    for (const ClientPage& page : kClientPages) {
      if (page.active != active) continue;
      // The password the address carries is never shown back. The login dialog's page opens
      // before the user has logged in or chosen to work offline: it claims neither.
      const std::string greeting = active == "loginad" ? ""
                                   : user.empty()      ? "您尚未登录（离线使用）。"
                                                       : "欢迎您，" + user + "！";
      // Returning here ends the handler at the first matching page. The title, text, greeting and
      // the echoed ver value are all HTML-escaped, so request text cannot add markup.
      return res.set_content(
          HtmlPage(std::string("Vostra翻译一站通 - ") + std::string(page.title),
                   "<h2>" + HtmlEscape(page.title) + "</h2><p>" + HtmlEscape(page.text) +
                       "</p><p class=\"user\">" + HtmlEscape(greeting) +
                       "</p><p class=\"ver\">版本 " + HtmlEscape(Param(req, "ver")) + "</p>"),
          kHtml);
    }
    // Reached only when no table entry matched the active value.
    res.status = 404;
    res.set_content(HtmlPage("404", "<p>页面不存在。</p>"), kHtml);
  });
  // The context is captured by reference and read at request time, so the root that Bind sets
  // after the routes are added is the one served; the context must outlive the server.
  server.Get(prefix + "/vostratranslate/update\\.ini",
             [&context, prefix](const Request&, Response& res) {
               res.set_content("[update]\r\nversion=" + context.updateVersion +
                                   "\r\nupdateurl=" + context.root + prefix +
                                   "/vostratranslate/update.exe\r\n"
                                   "updatedate=2024-05-01\r\nupdatesize=2.1MB\r\nbixushengji=0\r\n"
                                   "beizhu=offline simulator\r\n",
                               kPlain);
             });
  // The "/?" regex makes the home page answer both "/site" and "/site/".
  server.Get(prefix + "/?", [](const Request&, Response& res) {
    res.set_content(HtmlPage("Vostra翻译一站通",
                             "<h1>Vostra翻译一站通</h1><p>词典、例句、翻译，"
                             "一站查询。</p>"),
                    kHtml);
  });
}

// POST /?do=vostra_kehu_logina&user_name=&user_pw= answers "SessionName=...:SessionId=..." for a
// known account; GET /?do=vostra_kehu_register&return_url= is the registration page.
void AddOrderServer(httplib::Server& server, const std::string& prefix,
                    const ServiceContext& context) {
  server.Post(prefix + "/", [&context](const Request& req, Response& res) {
    // Param reads query or form values, so `do` may come in the address while the credentials come
    // in the body.
    if (Param(req, "do") != "vostra_kehu_logina") {
      res.status = 404;
      return res.set_content("", kPlain);
    }
    const std::string name = Param(req, "user_name");
    const std::string password = Param(req, "user_pw");
    // Exact, case-sensitive comparison of both fields; the first matching account wins. With the
    // default options, demo/demo gets a fresh session id on every login.
    for (const Account& account : context.accounts)
      if (account.name == name && account.password == password)
        return res.set_content("SessionName=VOSTRASESSID:SessionId=" + RandomHex(32), kPlain);
    // A failed login still has status 200; the error is carried only in the body text.
    res.set_content("ErrorCode=1:ErrorMsg=用户名或密码错误", kPlain);
  });
  // This GET route and the POST above share a path but are separate routes, matched by method.
  server.Get(prefix + "/", [](const Request& req, Response& res) {
    if (Param(req, "do") != "vostra_kehu_register") {
      res.status = 404;
      return res.set_content(HtmlPage("404", "<p>页面不存在。</p>"), kHtml);
    }
    res.set_content(HtmlPage("注册 Quillo 账号",
                             "<h2>注册新用户</h2><form method=\"post\"><p>用户名：<input "
                             "name=\"user_name\"></p><p>密码：<input type=\"password\" "
                             "name=\"user_pw\"></p><p><input type=\"submit\" "
                             "value=\"注册\"></p></form><p>离线模拟环境不保存新账号。</p>"),
                    kHtml);
  });
}

}  // namespace vostra::sim
