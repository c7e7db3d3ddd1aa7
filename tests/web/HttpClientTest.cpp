// The HTTP client against local servers: the three faces, their failures, time limit and abort.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "common/TextCodec.h"
#include "web/HttpClient.h"
#include "web/ServiceConfig.h"
#include "web/XmlDocument.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/PluginHarness.h"

using namespace vostra;
using namespace vostra::web;
using namespace std::chrono;
using vostra::test::FixtureServer;

namespace {

// A program folder whose services.ini sets the network limits; the limits are re-read at once.
class LimitsScope {
 public:
  explicit LimitsScope(int timeoutSec, int connectTimeoutSec = 5)
      : folder_(std::make_unique<test::TempProgramFolder>()) {
    folder_->WriteFile("files/services.ini",
                       "[network]\nTimeout=" + std::to_string(timeoutSec) +
                           "\nConnectTimeout=" + std::to_string(connectTimeoutSec) + "\n");
    ServiceConfig::Reload();
  }
  ~LimitsScope() {
    folder_.reset();
    ServiceConfig::Reload();
  }

 private:
  std::unique_ptr<test::TempProgramFolder> folder_;
};

// A raw TCP server on 127.0.0.1 that hands each accepted connection to a function: for answers
// no HTTP library would send (resets, cut-off bodies, garbage).
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_, 8);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        serve_(fd);
      }
    });
  }
  ~RawServer() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Reads the request head (up to the blank line) so the client has sent before we answer.
  static void ReadHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head += c;
  }
  static void Send(int fd, std::string_view bytes) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  static void Reset(int fd) {
    linger lg{1, 0};  // close with RST
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
  }

 private:
  std::function<void(int)> serve_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Holds a handler open until released (or a safety limit), sending nothing.
struct Gate {
  std::atomic<bool> released{false};
  void Hold(int maxMs = 5000) {
    for (int i = 0; i < maxMs / 5 && !released; ++i) std::this_thread::sleep_for(milliseconds(5));
  }
};

HttpRequest Request(std::string url, std::string method = "GET", std::string body = {}) {
  HttpRequest request;
  request.url = std::move(url);
  request.method = std::move(method);
  request.body = std::move(body);
  return request;
}

long long MsSince(steady_clock::time_point start) {
  return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

}  // namespace

// libcurl and the libraries it needs load with the first session: a program that asks no
// service (an offline lookup, `vostra --help`) has none of them. (Each test runs in a process of
// its own.)
TEST(HttpClient, LibcurlLoadsWithTheFirstSession) {
  const auto loaded = [] {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  };
  EXPECT_FALSE(loaded());
  { HttpSession session(nullptr); }
  EXPECT_TRUE(loaded());
}

TEST(HttpClient, PageFetchFollowsRedirectsWithBrowserHeaders) {
  FixtureServer server;
  server.Get("/start",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/middle"); });
  server.Get("/middle", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/final?x=1");
  });
  server.Serve("/final", "<p>arrived</p>", "text/html; charset=utf-8");
  int hops = 0;
  server.Get("/loop", [&hops](const httplib::Request&, httplib::Response& res) {
    ++hops;
    res.set_redirect("/loop");
  });
  server.Start();

  const HttpResponse page = FetchPage(server.Base() + "/start");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>arrived</p>");
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.effectiveUrl, server.Base() + "/final?x=1");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& first = requests[0];
  EXPECT_NE(first.Header("User-Agent").find("Mozilla/5.0"), std::string::npos);
  EXPECT_NE(first.Header("Accept").find("text/html"), std::string::npos);
  EXPECT_EQ(first.Header("Accept-Language").rfind("zh-CN", 0), 0u);

  // A loop is given up after five redirects.
  EXPECT_THROW(FetchPage(server.Base() + "/loop"), HttpError);
  EXPECT_EQ(hops, 6);
}

TEST(HttpClient, ErrorStatusesAndTransportFailuresThrow) {
  FixtureServer server;
  server.Serve("/missing", "not here", "text/html", 404);
  server.Serve("/broken", "oops", "text/html", 500);
  server.Start();
  RawServer raw([](int fd) {
    // Each connection gets the next kind of broken answer.
    static int n = 0;
    RawServer::ReadHead(fd);
    switch (n++ % 4) {
      case 0:  // reset before any answer
        RawServer::Reset(fd);
        return;
      case 1:  // body cut off before its announced length
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        RawServer::Reset(fd);
        return;
      case 2:  // not HTTP at all
        RawServer::Send(fd, "\x01\x02 garbage\r\n\r\n");
        close(fd);
        return;
      default:  // closed without a word
        close(fd);
        return;
    }
  });

  for (const char* path : {"/missing", "/broken"}) {
    SCOPED_TRACE(path);
    const std::string url = server.Base() + path;
    EXPECT_THROW(FetchPage(url), HttpError);
    XmlHttpRequest xhr;
    xhr.open(u"GET", FromUtf8(url));
    EXPECT_THROW(xhr.send(), HttpError);
    EXPECT_GE(xhr.status(), 400);
    FormPoster poster;
    EXPECT_THROW(poster.Post(FromUtf8(url), {u"a=b"}), HttpError);
    // The session itself reports the status instead of throwing.
    HttpSession session;
    EXPECT_GE(session.Perform(Request(url)).status, 400);
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    HttpSession session;
    EXPECT_THROW(session.Perform(Request(raw.Base() + "/x")), HttpError);
  }
  // Nothing listens on the port of a stopped server; other schemes are refused.
  std::string closedBase;
  {
    FixtureServer gone;
    gone.Start();
    closedBase = gone.Base();
  }
  EXPECT_THROW(FetchPage(closedBase + "/"), HttpError);
  EXPECT_THROW(FetchPage("file:///etc/passwd"), HttpError);
  EXPECT_THROW(FetchPage("not a url"), HttpError);
}

TEST(HttpClient, RequestObjectKeepsCookiesAcrossPostAndGet) {
  FixtureServer server;
  server.Post("/translate", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=s42; Path=/");
    res.set_content("queued:" + req.body, "text/plain");
  });
  server.Get("/result", [](const httplib::Request& req, httplib::Response& res) {
    const bool known = req.get_header_value("Cookie").find("session=s42") != std::string::npos;
    res.set_content(known ? "你好" : "no session", "text/plain; charset=utf-8");
  });
  server.Start();

  XmlHttpRequest xhr;
  xhr.open(u"post", FromUtf8(server.Base() + "/translate"));
  xhr.setRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  xhr.send(u"text=世界");
  EXPECT_EQ(xhr.status(), 200);
  EXPECT_EQ(xhr.responseText(), u"queued:text=世界");
  xhr.open(u"GET", FromUtf8(server.Base() + "/result"));
  xhr.send();
  EXPECT_EQ(xhr.responseText(), u"你好");

  // Cookies belong to one object: another starts without them.
  XmlHttpRequest other;
  other.open(u"GET", FromUtf8(server.Base() + "/result"));
  other.send();
  EXPECT_EQ(other.responseText(), u"no session");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");  // "post" is sent upper-cased
  EXPECT_EQ(requests[0].body, ToUtf8(u"text=世界"));
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
}

TEST(HttpClient, RequestObjectDecodesByCharset) {
  const std::u16string word = u"翻译结果";
  const std::string gbk = ToGb18030(word);
  const std::string utf8 = ToUtf8(word);
  FixtureServer server;
  server.Serve("/gbk", gbk, "text/plain; charset=GBK");
  server.Serve("/quoted", gbk, "text/plain; charset=\"gb2312\"");
  server.Serve("/none", utf8, "text/plain");
  server.Serve("/bom", "\xEF\xBB\xBF" + utf8, "text/plain");
  server.Serve("/xml", "<?xml version=\"1.0\" encoding=\"gbk\"?><r><t>" + gbk + "</t></r>",
               "text/xml");
  server.Serve("/unknown", utf8, "text/plain; charset=x-no-such");
  server.Serve("/xml-header", "<r><t>" + gbk + "</t></r>", "text/xml; charset=GB2312");
  server.Start();

  for (const char* path : {"/gbk", "/quoted", "/none", "/bom", "/unknown"}) {
    SCOPED_TRACE(path);
    XmlHttpRequest xhr;
    xhr.open(u"GET", FromUtf8(server.Base() + path));
    xhr.send();
    EXPECT_EQ(xhr.responseText(), word);
  }
  XmlHttpRequest xhr;
  xhr.open(u"GET", FromUtf8(server.Base() + "/xml"));
  xhr.send();
  EXPECT_NE(xhr.responseText().find(word), std::u16string::npos);
  const XmlDocument doc = xhr.responseXML();
  EXPECT_EQ(doc.documentElement().selectSingleNode(u"t").text(), word);

  // Without a declaration, the header's charset reads the XML.
  XmlHttpRequest byHeader;
  byHeader.open(u"GET", FromUtf8(server.Base() + "/xml-header"));
  byHeader.send();
  EXPECT_EQ(byHeader.responseXML().documentElement().selectSingleNode(u"t").text(), word);

  XmlHttpRequest notXml;
  notXml.open(u"GET", FromUtf8(server.Base() + "/none"));
  notXml.send();
  EXPECT_TRUE(notXml.responseXML().documentElement().IsNull());
}

TEST(HttpClient, FormBodiesAreBuiltByteExact) {
  struct Case {
    std::vector<std::u16string> lines;
    std::string body;
  };
  const Case cases[] = {
      {{u"o1=en", u"f1=zh-CN", u"text=hello world"}, "o1=en&f1=zh-CN&text=hello%20world"},
      // Trimming comes after encoding: blanks of a value are kept, encoded.
      {{u"  text=hi  "}, "text=hi%20%20"},
      {{u"  a=1 ", u"b=2  "}, "a=1%20&b=2%20%20"},
      {{u"  raw  "}, "raw"},
      {{u" first", u"", u"last "}, "first&&last"},
      {{u"q=你好", u"raw line", u"e="}, "q=%E4%BD%A0%E5%A5%BD&raw line&e="},
      {{u"x=a=b&c"}, "x=a%3Db%26c"},
      {{u"emoji=😀"}, "emoji=%F0%9F%98%80"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(FormPoster::BuildFormBody(c.lines), c.body);
  }
}

TEST(HttpClient, FormPostSendsTheFormAndDecodesTheAnswer) {
  const std::u16string word = u"译文ü";
  FixtureServer server;
  server.Serve("/utf8", ToUtf8(word), "text/html; charset=UTF-8");
  server.Serve("/utf8lower", ToUtf8(word), "text/html;charset=utf8");
  server.Serve("/gbk", ToGb18030(u"译"), "text/html; charset=gbk");
  server.Serve("/none", "\xE8\xAF\x91", "text/html");
  server.Serve("/unknown", "\xE8\xAF\x91", "text/html; charset=x-no-such");
  server.Post("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/utf8");
    res.set_content("moved away", "text/plain");
  });
  server.Start();

  FormPoster poster;
  poster.ContentType = u"text/html";
  poster.CacheControl = u"no-cache";
  EXPECT_EQ(poster.Post(FromUtf8(server.Base() + "/utf8"), {u"o1=en", u"text=hello world"}), word);
  auto sent = server.Requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "o1=en&text=hello%20world");
  EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.Header("Cache-Control"), "no-cache");

  FormPoster plain;
  EXPECT_EQ(plain.Post(FromUtf8(server.Base() + "/utf8lower"), {u"a=1"}), word);
  EXPECT_EQ(server.Requests().back().Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(server.Requests().back().Header("Cache-Control"), "");
  // A declared charset is honoured; without one (or with one nobody knows), every byte is one
  // character.
  EXPECT_EQ(plain.Post(FromUtf8(server.Base() + "/gbk"), {u"a=1"}), u"译");
  EXPECT_EQ(plain.Post(FromUtf8(server.Base() + "/none"), {u"a=1"}), FromLatin1("\xE8\xAF\x91"));
  EXPECT_EQ(plain.Post(FromUtf8(server.Base() + "/unknown"), {u"a=1"}), FromLatin1("\xE8\xAF\x91"));

  FormPoster json;
  json.ContentType = u"application/json";
  json.Post(FromUtf8(server.Base() + "/utf8"), {u"{}"});
  EXPECT_EQ(server.Requests().back().Header("Content-Type"), "application/json");
  EXPECT_EQ(server.Requests().back().body, "{}");

  // No redirect is followed: the answer is the redirect's own.
  server.ClearRequests();
  EXPECT_EQ(plain.Post(FromUtf8(server.Base() + "/moved"), {u"a=1"}), u"moved away");
  ASSERT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, OversizedAnswersFailWithoutBeingKept) {
  constexpr size_t kTotal = 50u << 20;
  FixtureServer server;
  server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
      static const std::string block(64 << 10, 'x');
      if (offset >= kTotal) {
        sink.done();
        return true;
      }
      return sink.write(block.data(), block.size());
    });
  });
  server.Get("/declared", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        kTotal, "text/html", [](size_t offset, size_t length, httplib::DataSink& sink) {
          static const std::string block(64 << 10, 'y');
          return sink.write(block.data(), std::min(length, block.size())) || offset > kTotal;
        });
  });
  server.Start();

  for (const char* path : {"/chunked", "/declared"}) {
    SCOPED_TRACE(path);
    try {
      FetchPage(server.Base() + path);
      ADD_FAILURE() << "a 50 MB answer was accepted";
    } catch (const HttpError& e) {
      EXPECT_NE(std::string(e.what()).find("larger"), std::string::npos) << e.what();
    }
  }
}

// A request past the size limits is not sent: the run's log says the text is too long.
TEST(HttpClient, OversizedRequestsAreNotSent) {
  FixtureServer server;
  server.Get("/t", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  server.Post("/t", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  server.Start();
  HttpRequest get;
  get.url = server.Base() + "/t?q=" + std::string(kMaxRequestUrlBytes, 'a');
  HttpRequest post;
  post.method = "POST";
  post.url = server.Base() + "/t";
  post.body = std::string(kMaxRequestBodyBytes + 1, 'a');
  for (const HttpRequest& request : {get, post}) {
    RunControl control;
    HttpSession session(&control);
    try {
      session.Perform(request);
      ADD_FAILURE() << "sent";
    } catch (const HttpError& e) {
      EXPECT_NE(std::string(e.what()).find("too long for one request"), std::string::npos)
          << e.what();
    }
    ASSERT_EQ(control.Transfers().size(), 1u);
    EXPECT_NE(control.Transfers()[0].detail.find("nothing was sent"), std::string::npos);
  }
  EXPECT_TRUE(server.Requests().empty());
  // At the limit, it goes (and the fixture server answers, whether or not it takes that much).
  post.body.pop_back();
  EXPECT_GT(HttpSession().Perform(post).status, 0);
}

TEST(HttpClient, StalledAnswerEndsAtTheTimeLimit) {
  LimitsScope limits(1);
  Gate gate;
  FixtureServer server;
  server.Get("/stall", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.Hold();
    res.set_content("late", "text/plain");
  });
  server.Start();

  const auto start = steady_clock::now();
  EXPECT_THROW(FetchPage(server.Base() + "/stall"), HttpError);
  const auto elapsed = MsSince(start);
  gate.released = true;
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, 4000);
  std::printf("stalled answer ended after %lld ms (limit 1 s)\n", elapsed);
}

TEST(HttpClient, AbortFromAnotherThreadEndsAHeldOpenTransfer) {
  Gate gate;
  FixtureServer server;
  server.Get("/hold", [&gate](const httplib::Request&, httplib::Response& res) {
    // Headers and a first chunk go out, then the answer is held open.
    res.set_chunked_content_provider("text/plain", [&gate](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("first", 5);
      gate.Hold(20);
      if (gate.released) sink.done();
      return true;
    });
  });
  server.Any("/silent", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.Hold();
    res.set_content("late", "text/plain");
  });
  server.Start();

  // Three ways to abort: the request object, the form poster, the run's control signal.
  RunControl control;
  XmlHttpRequest xhr;
  FormPoster poster;
  XmlHttpRequest controlled(&control);
  const std::string hold = server.Base() + "/hold";
  const std::string silent = server.Base() + "/silent";
  struct Way {
    const char* name;
    std::function<void()> abort;     // called from another thread
    std::function<void()> transfer;  // blocks until the transfer ends
  };
  const Way ways[] = {
      {"XmlHttpRequest.abort", [&] { xhr.abort(); },
       [&] {
         xhr.open(u"GET", FromUtf8(hold));
         xhr.send();
       }},
      {"FormPoster.Abort", [&] { poster.Abort(); },
       [&] { poster.Post(FromUtf8(silent), {u"a=1"}); }},
      {"RunControl.Abort", [&] { control.Abort(); },
       [&] {
         controlled.open(u"GET", FromUtf8(silent));
         controlled.send();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    std::atomic<long long> abortedAtNs{0};
    std::thread aborter([&] {
      std::this_thread::sleep_for(milliseconds(300));
      abortedAtNs = steady_clock::now().time_since_epoch().count();
      way.abort();
    });
    bool threw = false;
    try {
      way.transfer();
    } catch (const HttpError&) {
      threw = true;
    }
    const auto endedNs = steady_clock::now().time_since_epoch().count();
    aborter.join();
    const long long reaction = (endedNs - abortedAtNs.load()) / 1000000;
    EXPECT_TRUE(threw);
    // Meant to be ~100 ms at most; asserted generously, it is a test, not a benchmark.
    EXPECT_LT(reaction, 1000);
    std::printf("%s: transfer ended %lld ms after the abort\n", way.name, reaction);
  }
  // An aborted object stays aborted: nothing more goes out.
  server.ClearRequests();
  xhr.open(u"GET", FromUtf8(server.Base() + "/silent"));
  EXPECT_THROW(xhr.send(), HttpError);
  gate.released = true;
  EXPECT_TRUE(server.Requests().empty());
  // The control's listener was removed when the transfer ended: aborting again is harmless.
  control.Abort();
}

TEST(HttpClient, SessionReusesItsHandleAcrossManyRequests) {
  FixtureServer server;
  server.Get("/n", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_param_value("i"), "text/plain");
  });
  server.Start();
  HttpSession session;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(session.Perform(Request(server.Base() + "/n?i=" + std::to_string(i))).body,
              std::to_string(i));
  }
  // Options of one request do not leak into the next: a POST then a plain GET.
  session.Perform(Request(server.Base() + "/n?i=p", "POST", "x"));
  EXPECT_EQ(session.Perform(Request(server.Base() + "/n?i=g")).body, "g");
  EXPECT_EQ(server.Requests().back().method, "GET");
}
