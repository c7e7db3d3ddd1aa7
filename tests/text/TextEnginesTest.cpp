// libProseFetch loaded with dlopen as a foreign caller would, every engine asking a local server
// that answers like its service.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "../support/PluginHarness.h"
#include "TextServices.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "plugin-runtime/ResultJson.h"

namespace vostra::test {
namespace {

constexpr char16_t kText[] = u"hello 世界";
constexpr int32_t kChinese = 2052, kEnglish = 1033, kJapanese = 1041, kKorean = 1042;
constexpr char kToken[] = "Rt7QmwLkPz3Xy8HbNc2VdJf5GsKa9WeUo4YiTl6MqBnD-";

// Builds the whole document a run should deliver (result index 0, the success flag, the engine
// name and the result as text elements), so tests can compare documents exactly instead of
// searching them.
std::u16string Document(const std::string& engine, bool successed, const std::string& result) {
  return ResultDocument(0, successed, U16(engine), TextElements(U16(result)));
}

class TextEnginesTest : public ::testing::Test {
 protected:
  // The function-local static loads the library once, on first use, and keeps it for every test in
  // the process. All tests share its state, which is why SetUp rewrites the configuration and
  // TearDown settles any runs still going.
  static PluginLibrary& Lib() {
    static PluginLibrary lib(VOSTRA_APP_DIR "/libProseFetch.so");
    return lib;
  }

  void SetUp() override { Configure(); }
  void TearDown() override { Settle(); }

  // Every engine switched on; the services.ini of the test server, without the left-out
  // engines' addresses and with `extra` appended.
  void Configure(int timeoutSec = 2, const std::vector<std::string>& leaveOut = {},
                 const std::string& extra = "") {
    // cnfg.ini switches on each of the eight engines in TextServiceList under [TextTS].
    // services.ini gives their addresses on this fixture's server.
    std::string switches = "[TextTS]\n";
    for (const auto& s : TextServiceList()) switches += std::string(s.engine) + "=1\n";
    folder_.WriteFile("files/cnfg.ini", switches);
    folder_.WriteFile("files/services.ini", services_.ServicesIni(timeoutSec, leaveOut, extra));
    // The library reads the configuration only when told to, so this call must come after both
    // files are written.
    Lib().UpdateConfig();
  }

  // No run left in flight, no delivery in progress.
  void Settle() {
    // Cancel first so that hanging runs end, then wait until the library reports completion. The
    // second Cancel runs against a library with nothing left in flight, so the next test starts
    // from that state.
    Lib().Cancel();
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();
  }

  // Runs one engine by name and returns its document (empty when none came).
  std::u16string RunOne(const std::string& engine, const std::u16string& text = kText,
                        int32_t from = kEnglish, int32_t to = kChinese) {
    Collector collector;
    // Passing an engine name runs that engine alone. Translate in RunAll passes none and runs
    // every switched-on engine.
    collector.TranslateEx(Lib(), text, from, to, U16(engine));
    // Waits up to 8000 ms for one result. The engine name in the message tells which case failed,
    // and the checks below still run.
    EXPECT_TRUE(collector.WaitResults(1, 8000)) << engine;
    // Settling before reading the collector means no late delivery can change what is checked.
    Settle();
    // Exactly one run must have begun, and it must be the requested engine's.
    EXPECT_EQ(collector.Begins(), std::vector<std::u16string>{U16(engine)});
    const auto results = collector.Results();
    EXPECT_EQ(results.size(), 1u);
    // An empty string stands for no delivery, so callers compare it with Document and the mismatch
    // shows in the failure.
    return results.empty() ? std::u16string() : results[0];
  }

  // Runs all eight and waits for their documents.
  void RunAll(Collector& collector, int timeoutMs = 8000) {
    collector.Translate(Lib(), kText, kEnglish, kChinese);
    // Eight is the size of TextServiceList. Babylon delivers its document without contacting the
    // server.
    EXPECT_TRUE(collector.WaitResults(8, timeoutMs));
    Settle();
  }

  static std::u16string ResultOf(Collector& collector, const std::string& engine) {
    // The collector looks results up by the engine name as a JSON-quoted string.
    return collector.ResultOf(JsonQuote(U16(engine)));
  }

  TextServices services_;
  TempProgramFolder folder_;
};

// Every name, the last one included, is followed by a comma. There are 22 names, but only the
// first eight have services on the test server.
TEST_F(TextEnginesTest, EngineListIsTheRegistrationOrder) {
  // The original eight first, then the engines of the services' current interfaces, then those
  // with the user's own keys, a language model and a self-hosted server.
  EXPECT_EQ(Lib().EngineList(),
            u"必应,谷歌,百度,Excite翻译,有道,爱上翻译网,Babylon,Worldlingo,"
            u"谷歌翻译,必应翻译,Yandex,腾讯交互翻译,"
            u"DeepL,微软翻译,谷歌云翻译,百度翻译,有道智云,腾讯翻译君,彩云小译,"
            u"火山翻译,AI翻译,LibreTranslate,");
}

TEST_F(TextEnginesTest, AllEightDeliverTheExpectedDocuments) {
  Collector collector;
  RunAll(collector);
  // Each of the eight engines must have begun once and delivered once.
  EXPECT_EQ(collector.Begins().size(), 8u);
  EXPECT_EQ(collector.Results().size(), 8u);
  for (const auto& s : TextServiceList()) {
    SCOPED_TRACE(s.engine);
    // The expected document for each engine is a file named after its path prefix, compared byte
    // for byte with the UTF-8 form of the delivered one.
    const std::string expected =
        ReadTextFile(VOSTRA_SOURCE_DIR "/tests/text/expected/" + std::string(s.prefix) + ".json");
    EXPECT_EQ(ToUtf8(ResultOf(collector, s.engine)), expected);
  }
  // RequestsOf matches on the /babylon/ path prefix, so an empty list shows no request reached it,
  // even though it delivered a document above.
  EXPECT_TRUE(services_.RequestsOf("Babylon").empty());  // never contacted
}

// One request an engine must send. The pairs are compared in order, so both the order and the
// names of the parameters are checked.
struct ExpectedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> pairs;  // query of a GET, form of a POST
  std::string contentType;
};

// One run (engine, text and direction) and the requests it must cause, in the order the server saw
// them.
struct RequestCase {
  std::string engine;
  std::u16string text;
  int32_t from, to;
  std::vector<ExpectedRequest> requests;
};

TEST_F(TextEnginesTest, RequestsCarryTheServicesKeysAndCodes) {
  const std::string form = "application/x-www-form-urlencoded";
  // The Worldlingo paths embed the token constant. The form is POSTed first, then the object
  // script is fetched with a GET.
  const std::string wlForm = std::string("/worldlingo/") + kToken + "/text_translation";
  const std::string wlObject = std::string("/worldlingo/") + kToken + "/object";
  const std::string wlScript = "application/x-javascript;charset=utf-8";
  // The form's wl_url value is the server's own page address, so it carries the test server's
  // port.
  const std::string wlPage =
      services_.Base("worldlingo") + "/zh/microsoft/computer_translation.html";
  const std::string bingPath = "/bing/v2/Http.svc/Translate";
  const std::string appId = "3C71D0E5A2B84F96C0D7E1A53B29F804C6E7D15A";
  const std::string googlePath = "/google/ajax/services/language/translate";
  // Each engine runs twice: English to Chinese with kText-like input, and a second direction that
  // shows how it maps the language identifiers. For example, kChinese to kKorean becomes to=ko for
  // 必应 and wl_lp=CHKO for Excite翻译.
  const std::vector<RequestCase> cases = {
      {"必应",
       u"hello",
       kEnglish,
       kChinese,
       {{"GET",
         bingPath,
         {{"appId", appId}, {"text", "hello"}, {"from", "en"}, {"to", "zh-CHS"}},
         ""}}},
      {"必应",
       u"你好 世界",
       kChinese,
       kKorean,
       {{"GET",
         bingPath,
         {{"appId", appId}, {"text", "你好 世界"}, {"from", "zh-CHS"}, {"to", "ko"}},
         ""}}},
      {"谷歌",
       u"hello",
       kEnglish,
       kChinese,
       {{"GET", googlePath, {{"v", "1.0"}, {"q", "hello"}, {"langpair", "en|zh-CN"}}, ""}}},
      {"谷歌",
       u"你好 世界",
       kChinese,
       kJapanese,
       {{"GET", googlePath, {{"v", "1.0"}, {"q", "你好 世界"}, {"langpair", "zh-CN|ja"}}, ""}}},
      {"百度",
       u"hello",
       kEnglish,
       kChinese,
       {{"GET",
         "/baidu/translate",
         {{"i", "hello"}, {"type", "EN2CN"}, {"ue", "UTF-8"}, {"doctype", "xml"}},
         ""}}},
      {"百度",
       u"你好 世界",
       kChinese,
       kEnglish,
       {{"GET",
         "/baidu/translate",
         {{"i", "你好 世界"}, {"type", "CN2EN"}, {"ue", "UTF-8"}, {"doctype", "xml"}},
         ""}}},
      {"有道",
       u"hello",
       kEnglish,
       kChinese,
       {{"GET",
         "/youdao/translate",
         {{"i", "hello"}, {"type", "EN2ZH_CN"}, {"ue", "UTF-8"}, {"doctype", "xml"}},
         ""}}},
      {"有道",
       u"hello",
       kEnglish,
       kJapanese,
       {{"GET",
         "/youdao/translate",
         {{"i", "hello"}, {"type", "EN2JA"}, {"ue", "UTF-8"}, {"doctype", "xml"}},
         ""}}},
      {"Excite翻译",
       u"hello",
       kEnglish,
       kChinese,
       {{"GET",
         "/excite/world/jiantizi/",
         {{"before", "hello"}, {"wb_lp", "ENCH"}, {"big5", "no"}},
         ""}}},
      {"Excite翻译",
       u"你好 世界",
       kChinese,
       kKorean,
       {{"GET",
         "/excite/world/jiantizi/",
         {{"before", "你好 世界"}, {"wb_lp", "CHKO"}, {"big5", "no"}},
         ""}}},
      {"爱上翻译网",
       u"hello",
       kEnglish,
       kChinese,
       {{"POST",
         "/icooc/service/trans/fanyi/",
         {{"o1", "en"}, {"f1", "zh-CN"}, {"text", "hello"}},
         form}}},
      {"爱上翻译网",
       u"你好 世界",
       kChinese,
       kKorean,
       {{"POST",
         "/icooc/service/trans/fanyi/",
         {{"o1", "zh-CN"}, {"f1", "ko"}, {"text", "你好 世界"}},
         form}}},
      {"Worldlingo",
       u"hello",
       kEnglish,
       kChinese,
       {{"POST",
         wlForm,
         {{"wl_url", wlPage},
          {"wl_srcenc", "utf-8"},
          {"wl_text", "hello"},
          {"wl_srclang", "EN"},
          {"wl_trglang", "ZH_CN"},
          {"Submit", "翻译"},
          {"wl_glossary", "gl1"}},
         form},
        {"GET", wlObject, {}, wlScript}}},
      {"Worldlingo",
       u"你好 世界",
       kChinese,
       kKorean,
       {{"POST",
         wlForm,
         {{"wl_url", wlPage},
          {"wl_srcenc", "utf-8"},
          {"wl_text", "你好 世界"},
          {"wl_srclang", "ZH_CN"},
          {"wl_trglang", "KO"},
          {"Submit", "翻译"},
          {"wl_glossary", "gl1"}},
         form},
        {"GET", wlObject, {}, wlScript}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + ToUtf8(c.text));
    // Cleared for each case, so only this run's requests are counted.
    services_.ClearRequests();
    RunOne(c.engine, c.text, c.from, c.to);
    const auto seen = services_.RequestsOf(c.engine);
    // An ASSERT here stops the case before indexing `seen` past the expected list.
    ASSERT_EQ(seen.size(), c.requests.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      const auto& want = c.requests[i];
      EXPECT_EQ(seen[i].method, want.method);
      EXPECT_EQ(seen[i].path, want.path);
      // A GET's parameters are read from its query and a POST's from its form body.
      EXPECT_EQ(want.method == "GET" ? seen[i].query : seen[i].form, want.pairs);
      EXPECT_EQ(seen[i].Header("Content-Type"), want.contentType);
    }
  }
}

TEST_F(TextEnginesTest, FormBodiesAreWrittenAsTheServicesRead) {
  RunOne("爱上翻译网", u"你好 世界", kChinese, kEnglish);
  const auto icooc = services_.RequestsOf("爱上翻译网");
  ASSERT_EQ(icooc.size(), 1u);
  // The exact body fixes the parameter order o1, f1, text. It also shows that a space in the text
  // is written as %20, not as +.
  EXPECT_EQ(icooc[0].body, "o1=zh-CN&f1=en&text=%E4%BD%A0%E5%A5%BD%20%E4%B8%96%E7%95%8C");
  EXPECT_EQ(icooc[0].Header("Cache-Control"), "no-cache");

  RunOne("Worldlingo", u"hello", kEnglish, kChinese);
  const auto wl = services_.RequestsOf("Worldlingo");
  ASSERT_EQ(wl.size(), 2u);
  // The ':' and '/' of the page address are percent-encoded inside wl_url. The port is taken from
  // the running server.
  EXPECT_EQ(wl[0].body, "wl_url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(services_.Port()) +
                            "%2Fworldlingo%2Fzh%2Fmicrosoft%2Fcomputer_translation.html"
                            "&wl_srcenc=utf-8&wl_text=hello&wl_srclang=EN&wl_trglang=ZH_CN"
                            "&Submit=%E7%BF%BB%E8%AF%91&wl_glossary=gl1");
  // The GET is answered from the session that the POST opened.
  EXPECT_EQ(wl[1].Header("Cookie"), "JSESSIONID=wl4711");
}

// Characters that would split a query or a form (& = + # ? /) stay inside the text's value.
TEST_F(TextEnginesTest, StructuralCharactersStayInsideTheTextValue) {
  // Besides the characters named above, '%' itself appears, so an engine that left it unencoded
  // would send a different value.
  const std::u16string text = u"a&b=c+d #e?f/g%h";
  struct Case {
    std::string engine, key;
    size_t pairs;
  };
  // Each count matches the number of pairs the same engine sends in
  // RequestsCarryTheServicesKeysAndCodes. For example, 必应 sends appId, text, from and to, so a
  // split text would show up as extra pairs.
  const std::vector<Case> cases = {{"必应", "text", 4},
                                   {"谷歌", "q", 3},
                                   {"百度", "i", 4},
                                   {"有道", "i", 4},
                                   {"Excite翻译", "before", 3},
                                   {"爱上翻译网", "text", 3},
                                   {"Worldlingo", "wl_text", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    services_.ClearRequests();
    RunOne(c.engine, text);
    const auto seen = services_.RequestsOf(c.engine);
    ASSERT_FALSE(seen.empty());
    // The request's method decides whether the text is looked up in the query or the form.
    const bool get = seen[0].method == "GET";
    EXPECT_EQ(get ? seen[0].Query(c.key) : seen[0].Form(c.key), ToUtf8(text));
    EXPECT_EQ((get ? seen[0].query : seen[0].form).size(), c.pairs);
  }
}

TEST_F(TextEnginesTest, RefusedDirectionsSendNothing) {
  struct Case {
    std::string engine;
    int32_t from, to;
  };
  const std::vector<Case> cases = {
      {"百度", kChinese, kKorean},     {"有道", kChinese, kKorean},
      {"百度", kEnglish, kJapanese},   {"Excite翻译", kEnglish, 1036},
      {"爱上翻译网", kChinese, 14337}, {"必应", kChinese, 1028},
      {"Worldlingo", 1028, kChinese},  {"谷歌", kChinese, 1048 /* no row */},
      {"Babylon", kChinese, 1028}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.from) + ">" + std::to_string(c.to));
    services_.ClearRequests();
    // Each pair below must be refused by the engine itself, before it sends anything.
    const std::u16string doc = RunOne(c.engine, kText, c.from, c.to);
    EXPECT_NE(doc.find(u"\"Successed\":0"), std::u16string::npos) << ToUtf8(doc);
    // Worldlingo's document may still carry a translation from an earlier run (see
    // WorldlingoAsksNothingMoreWhenTheFormFails), so only its success flag is checked.
    if (c.engine != "Worldlingo") {
      EXPECT_EQ(doc, Document(c.engine, false, ""));
    }
    // RequestCount counts requests to all services, so this also shows the engine asked no other
    // service.
    EXPECT_EQ(services_.RequestCount(), 0u);
  }
}

// What each engine makes of the answers its service gives besides a translation.
TEST_F(TextEnginesTest, ExtractionFollowsEachServicesAnswer) {
  // `key` is the reply key given to Set: a service prefix, or a method plus prefix for Worldlingo.
  struct Case {
    std::string engine, key;
    Reply reply;
    bool successed;
    std::optional<std::string> result;  // nothing: only blank
  };
  const std::string xml = "text/xml;charset=UTF-8";
  const std::string js = "text/javascript; charset=utf-8";
  const std::string script = "application/x-javascript; charset=utf-8";
  // 百度 and 有道 share the single-child XML fixture, so both XML readers must refuse it. An icooc
  // reply of "" is an empty body with the default HTML content type.
  const std::vector<Case> cases = {
      // Any answer of the translator is its translation, also an empty one.
      {"必应", "bing", {"bing-empty.xml", "application/xml; charset=utf-8"}, true, ""},
      // An error status is no translation, although the error page has a body.
      {"必应", "bing", {"bing-error.html", "text/html", 400}, false, ""},
      {"谷歌", "google", {"google-403.json", js}, false, ""},
      {"谷歌", "google", {"google-blank.json", js}, true, ""},
      {"谷歌", "google", {"google-no-translation.json", js}, false, ""},
      {"谷歌", "google", {"google-sorry.html", "text/html; charset=utf-8"}, false, ""},
      {"百度", "baidu", {"youdao-single-child.xml", xml}, false, ""},
      {"有道", "youdao", {"youdao-single-child.xml", xml}, false, ""},
      {"有道", "youdao", {"youdao-blank.xml", xml}, false, std::nullopt},
      {"有道", "youdao", {"youdao-truncated.xml", xml}, false, ""},
      {"Excite翻译", "excite", {"excite-busy.html", "text/html"}, false, ""},
      {"Excite翻译", "excite", {"excite-blank.html", "text/html"}, false, std::nullopt},
      {"爱上翻译网", "icooc", {"icooc-empty-results.html"}, true, ""},
      {"爱上翻译网", "icooc", {"icooc-no-results.html"}, false, ""},
      {"爱上翻译网", "icooc", {"icooc-two-results.html"}, true, "你好\n世界"},
      {"爱上翻译网", "icooc", {""}, false, ""},
      // Without the start marker the text area is read from the 23rd character on.
      {"Worldlingo",
       "GET worldlingo",
       {"worldlingo-object-no-start.js", script},
       true,
       R"(rea name=\"wl_result\" id=\"wl_result\">你好 世界)"},
      {"Worldlingo", "GET worldlingo", {"worldlingo-object-no-end.js", script}, false, ""},
      // The script's escapes are left as they came.
      {"Worldlingo",
       "GET worldlingo",
       {"worldlingo-object-escapes.js", script},
       true,
       R"(他说 \"你好\"\n世界)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.reply.fixture);
    // Resetting every reply before each case keeps the previous case's Set from leaking into this
    // one.
    services_.AnswerNormally();
    services_.Set(c.key, c.reply);
    // Runs with the defaults, kText from kEnglish to kChinese, so only the reply differs from a
    // normal run.
    const std::u16string doc = RunOne(c.engine);
    if (c.result) {
      // Both sides are turned into UTF-8 so that a failure prints readable text.
      EXPECT_EQ(ToUtf8(doc), ToUtf8(Document(c.engine, c.successed, *c.result)));
    } else {
      // With no expected text, only the success flag in the document is looked for.
      EXPECT_NE(doc.find(c.successed ? u"\"Successed\":1" : u"\"Successed\":0"),
                std::u16string::npos)
          << ToUtf8(doc);
    }
  }
}

TEST_F(TextEnginesTest, ErrorStatusesEndEveryEngineWithoutAnswer) {
  // SetAll drops every per-service reply, so every request of every engine, Worldlingo's POST
  // included, gets status 500.
  services_.SetAll({"service-error.html", "text/html", 500});
  Collector collector;
  RunAll(collector);
  for (const auto& s : TextServiceList()) {
    SCOPED_TRACE(s.engine);
    const std::u16string doc = ResultOf(collector, s.engine);
    EXPECT_NE(doc.find(u"\"Successed\":0"), std::u16string::npos) << ToUtf8(doc);
    if (std::string(s.engine) != "Worldlingo") {  // it keeps its last translation
      EXPECT_EQ(doc, Document(s.engine, false, ""));
    }
  }
}

TEST_F(TextEnginesTest, AServiceThatNeverAnswersRunsIntoTheTimeLimit) {
  // The limit is 1 s. A hanging reply holds each request for up to 10 s or until the services
  // object is destroyed, so only the library's own time limit can end these runs within RunAll's
  // 8000 ms.
  Configure(1);
  services_.SetAll(Reply::Hang());
  Collector collector;
  RunAll(collector);
  for (const auto& s : TextServiceList()) {
    SCOPED_TRACE(s.engine);
    EXPECT_NE(ResultOf(collector, s.engine).find(u"\"Successed\":0"), std::u16string::npos);
  }
}

TEST_F(TextEnginesTest, CancelAbortsTheRequestsAndNothingIsDelivered) {
  // The 6 s limit is longer than the 4000 ms wait below, so answers arriving in time can only mean
  // the hanging transfers were aborted.
  Configure(6);
  services_.SetAll(Reply::Hang());
  Collector cancelled;
  cancelled.Translate(Lib(), kText, kEnglish, kChinese);
  // Seven engines ask their services (Babylon never does).
  for (int i = 0; i < 300 && services_.RequestCount() < 7; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(services_.RequestCount(), 7u);
  // Completed must be true right after Cancel returns, without waiting for the hanging transfers.
  Lib().Cancel();
  EXPECT_TRUE(Lib().Completed());

  // The next query waits for the cancelled runs of the same engines; their transfers were
  // aborted, so it is answered long before the 6 s limit would have ended them.
  services_.AnswerNormally();
  Collector next;
  next.Translate(Lib(), kText, kEnglish, kChinese);
  EXPECT_TRUE(next.WaitResults(8, 4000));
  Settle();
  // 有道 stands for the others: its full successful document shows the new run worked normally.
  EXPECT_EQ(ToUtf8(ResultOf(next, "有道")), ToUtf8(Document("有道", true, "你好 世界")));
  // Only Babylon, which answers without asking, came before the Cancel.
  EXPECT_EQ(cancelled.Results(), std::vector<std::u16string>{Document("Babylon", false, "")});
  EXPECT_EQ(cancelled.Begins().size(), 8u);
}

TEST_F(TextEnginesTest, EngineWithoutAddressFailsWithoutRequest) {
  std::vector<std::string> all;
  for (const auto& s : TextServiceList()) all.push_back(s.engine);
  // Leaving out every engine removes all address lines from services.ini, while cnfg.ini still
  // switches all eight on.
  Configure(2, all);
  Collector collector;
  RunAll(collector);
  for (const auto& s : TextServiceList())
    EXPECT_NE(ResultOf(collector, s.engine).find(u"\"Successed\":0"), std::u16string::npos)
        << s.engine;
  // No engine falls back to any other address on the server.
  EXPECT_EQ(services_.RequestCount(), 0u);
}

TEST_F(TextEnginesTest, IssuedKeysComeFromServicesIni) {
  // The extra text is appended after the [network] section, so these keys arrive in a [keys]
  // section of their own.
  Configure(2, {},
            "[keys]\nBingAppId=APPID-FROM-SETTINGS\nWorldlingoToken=tok-42\n"
            "WorldlingoForm=ttform\nWorldlingoPage=http://www.example.com/wl/page.html\n");
  RunOne("必应");
  RunOne("Worldlingo");
  const auto bing = services_.RequestsOf("必应");
  ASSERT_EQ(bing.size(), 1u);
  // The configured appId replaces the constant one expected in
  // RequestsCarryTheServicesKeysAndCodes.
  EXPECT_EQ(bing[0].Query("appId"), "APPID-FROM-SETTINGS");
  const auto wl = services_.RequestsOf("Worldlingo");
  ASSERT_EQ(wl.size(), 2u);
  // Token and form name both come from the settings and make up the POST path; the page address
  // becomes wl_url unchanged.
  EXPECT_EQ(wl[0].path, "/worldlingo/tok-42/ttform");
  EXPECT_EQ(wl[0].Form("wl_url"), "http://www.example.com/wl/page.html");
  EXPECT_EQ(wl[1].path, "/worldlingo/tok-42/object");
}

// A Worldlingo run whose form fails asks nothing more and reports no success. Its document may
// still carry the translation its engine object kept from an earlier run (readers ignore a
// document without success); whether the object is the same one depends on which the stock
// hands out, so either text is accepted.
TEST_F(TextEnginesTest, WorldlingoAsksNothingMoreWhenTheFormFails) {
  // A successful run first, so an engine object holding a translation exists before the failing
  // run.
  EXPECT_EQ(RunOne("Worldlingo"), Document("Worldlingo", true, "你好 世界"));
  // Only the POST is overridden; the GET reply stays normal, so a GET after the failure would
  // still be answered.
  services_.Set("POST worldlingo", {"service-error.html", "text/html", 500});
  // Cleared so that the count at the end covers the failing run only.
  services_.ClearRequests();
  const std::u16string failed = RunOne("Worldlingo", u"bye");
  EXPECT_TRUE(failed == Document("Worldlingo", false, "你好 世界") ||
              failed == Document("Worldlingo", false, ""))
      << ToUtf8(failed);
  EXPECT_EQ(services_.RequestsOf("Worldlingo").size(), 1u);  // no GET after the failed form
}

}  // namespace
}  // namespace vostra::test
