// The text engines of the services' current interfaces (谷歌翻译, 必应翻译, Yandex, 腾讯交互翻译)
// driven directly against a local server that answers in each service's shape: the requests they
// send, what they read from realistic answers, how they miss and fail, and what they keep from run
// to run (必应翻译's token, Yandex's ucid).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "TextServices.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextEngines.h"
#include "plugin-runtime/ResultJson.h"
#include "web/ServiceConfig.h"

namespace vostra::test {
namespace {

// Language codes as the engines take them; the request cases below show how each engine spells
// them on the wire, e.g. kEn goes out as "en" everywhere, while kZh becomes "zh-CN" for 谷歌翻译,
// "zh-Hans" for 必应翻译 and "zh" for Yandex and 腾讯交互翻译.
constexpr int32_t kZh = 2052, kEn = 1033, kJa = 1041, kKo = 1042, kFr = 1036;
// Detection is accepted only as a source: DirectionsTheEnginesRefuseSendNothing expects every
// engine to refuse it as a target, and 腾讯交互翻译 to refuse it on either side.
constexpr int32_t kAuto = text::kLangAutoDetect;

// What the fixture page of the translator hands out.
constexpr char kPageIg[] = "8C51E2B7D04A4F3E9A61C7D28B3F05A1";
// These must match bing-translator-page.html literally: the translation POST is expected to carry
// IG and IID in its query and token and key in its form, and BingTokenTest finds kPageToken in
// that page text to replace it.
constexpr char kPageIid[] = "translator.5028";
constexpr char kPageToken[] = "Xq3cZ2m8RkT0pLw9vB4nY7sJ1hD6fG5a";
constexpr char kPageKey[] = "1717171717171";

// Engine names as EntryOf compares them (after U16) and as ServicesIni and the shipped ini files
// key them.
constexpr char kGoogle[] = "谷歌翻译";
constexpr char kBing[] = "必应翻译";
constexpr char kYandex[] = "Yandex";
constexpr char kTransmart[] = "腾讯交互翻译";

// Paths below each engine's prefix; a route key is the method, one space and one of these, e.g.
// "POST /bing/ttranslatev3".
constexpr char kGooglePath[] = "/google/translate_a/single";
constexpr char kBingPage[] = "/bing/translator";
constexpr char kBingTranslate[] = "/bing/ttranslatev3";
constexpr char kYandexPath[] = "/yandex/api/v1/tr.json/translate";
constexpr char kTransmartPath[] = "/transmart/api/imt";

// Searches the four registry entries by name; an unknown name throws instead of running a default
// engine.
TtsEngineInfo EntryOf(const std::string& name) {
  for (const TtsEngineInfo& entry : {text::GoogleTranslateTS(), text::BingTranslatorTS(),
                                     text::YandexTranslateTS(), text::TransmartTS()})
    if (entry.Name == U16(name)) return entry;
  throw std::invalid_argument("no engine " + name);
}

// A fresh engine object, as the job makes it.
std::unique_ptr<TWebTranslate> MakeEngine(const std::string& name) {
  // EngineClass makes the object and Init is called before any run, the same order the job keeps.
  std::unique_ptr<TWebTranslate> engine = EntryOf(name).EngineClass();
  engine->Init();
  return engine;
}

// A canned HTTP answer; status defaults to 200, so only failures name one.
struct Answer {
  int status = 200;
  std::string contentType;
  std::string body;
};

// The content type follows the extension alone: "gtx-nothing.json" is served as JSON, while
// "google-sorry.html" with 429 is still served as HTML.
Answer FromFixture(const std::string& name, int status = 200) {
  const bool json = name.ends_with(".json");
  return {status, json ? "application/json; charset=utf-8" : "text/html; charset=utf-8",
          Fixture(name)};
}
// A 200 with a JSON type and no body, the case that makes 必应翻译 fetch a fresh token and try once
// more.
Answer Empty() { return {200, "application/json; charset=utf-8", ""}; }

// The four services under one local server, each below its own prefix. Each route answers from
// a queue (the last answer repeats) or from a function of the request.
class ApiServices {
 public:
  using Dynamic = std::function<Answer(const httplib::Request&)>;

  // One catch-all handler serves every method and path; routing happens inside it by key.
  ApiServices() {
    server_.Any(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // Anything not routed, or a route whose queue is empty, answers 404.
      Answer answer{404, "text/html", "<html><body>Not Found</body></html>"};
      {
        // The lookup and the pop happen under the lock because the server's handler threads run
        // while the test thread calls Set or SetDynamic.
        std::lock_guard lock(mutex_);
        const std::string key = req.method + " " + req.path;
        // A dynamic route wins over a queue on the same key; Set erases the dynamic one so its
        // queue takes effect.
        if (auto dynamic = dynamic_.find(key); dynamic != dynamic_.end()) {
          answer = dynamic->second(req);
        } else if (auto queue = queues_.find(key);
                   queue != queues_.end() && !queue->second.empty()) {
          answer = queue->second.front();
          // The front is popped only while more than one answer remains, so the last repeats:
          // {Empty(), ok} gives an empty body first and ok on every later request.
          if (queue->second.size() > 1) queue->second.pop_front();
        }
      }
      // The response is filled after the lock is released; only the copied answer is used.
      res.status = answer.status;
      res.set_content(answer.body, answer.contentType);
    });
    // Started in the constructor so Base() is known when SetUp writes services.ini.
    server_.Start();
    AnswerNormally();
  }

  // Resets every route to its success fixture and drops all dynamic routes, so each extraction
  // case starts from the same baseline instead of inheriting the previous override.
  void AnswerNormally() {
    std::lock_guard lock(mutex_);
    queues_.clear();
    dynamic_.clear();
    queues_["GET " + std::string(kGooglePath)] = {FromFixture("gtx-two-segments.json")};
    queues_["GET " + std::string(kBingPage)] = {FromFixture("bing-translator-page.html")};
    queues_["POST " + std::string(kBingTranslate)] = {FromFixture("bing-ttranslate-ok.json")};
    queues_["POST " + std::string(kYandexPath)] = {FromFixture("yandex-ok.json")};
    queues_["POST " + std::string(kTransmartPath)] = {FromFixture("transmart-ok.json")};
  }
  // The answers of a route, in order; the last one repeats.
  void Set(const std::string& methodAndPath, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    // Without this erase a route made dynamic earlier would keep overriding the new queue.
    dynamic_.erase(methodAndPath);
    queues_[methodAndPath] = std::deque<Answer>(answers.begin(), answers.end());
  }
  void SetDynamic(const std::string& methodAndPath, Dynamic answer) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier function for the key; the queue stays but is no longer consulted.
    dynamic_[methodAndPath] = std::move(answer);
  }

  // Each engine's base is the server's base plus its own prefix under [TextTS]; [network] gets
  // short Timeout and ConnectTimeout values for the tests.
  std::string ServicesIni() const {
    return "[TextTS]\n谷歌翻译=" + server_.Base() + "/google\n必应翻译=" + server_.Base() +
           "/bing\nYandex=" + server_.Base() + "/yandex\n腾讯交互翻译=" + server_.Base() +
           "/transmart\n[network]\nTimeout=3\nConnectTimeout=2\n";
  }
  // The tests index these as the order the engine sent them, e.g. the 必应翻译 page GET before its
  // POST.
  std::vector<RecordedRequest> Requests() { return server_.Requests(); }
  void ClearRequests() { server_.ClearRequests(); }

 private:
  FixtureServer server_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> queues_;
  std::map<std::string, Dynamic> dynamic_;
};

// The first delivered document of a run and the outcome the engine recorded for it.
struct RunResult {
  std::u16string document;  // empty when none was delivered
  RunOutcome outcome;
  std::string Code() const {
    // An HTTP-status outcome becomes "HTTP " and the number, e.g. a 500 gives "HTTP 500"; every
    // other kind uses OutcomeCode's text such as "answered" or "not-found".
    if (outcome.kind == Outcome::HttpStatus) return "HTTP " + std::to_string(outcome.httpStatus);
    return std::string(OutcomeCode(outcome.kind));
  }
};

// One run to its end on this thread.
RunResult RunOnce(TWebTranslate& engine, const std::u16string& text, int32_t from, int32_t to) {
  // Only the result callback is given; begin callbacks are not collected here.
  Collector collector;
  RunGate gate;
  const RunRequest request{text, from, to, {}, {&Collector::OnResult, &collector}};
  // RunEngineOnWorker is expected to return only after the run ends, so the collector can be read
  // right away without waiting.
  engine.RunEngineOnWorker(0, request, gate);
  const auto results = collector.Results();
  // Only the first result is kept; an empty string means the engine delivered nothing.
  return {results.empty() ? std::u16string() : results.front(), engine.LastOutcome()};
}

// The document an engine is expected to deliver, index 0; failures are compared with an empty
// result text.
std::u16string Document(const std::string& engine, bool successed, const std::string& result) {
  return ResultDocument(0, successed, U16(engine), TextElements(U16(result)));
}

// Exactly 32 characters, all from 0-9a-f; upper-case hex or any other length fails.
bool IsLowerHex32(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class ApiEnginesTest : public ::testing::Test {
 protected:
  // folder_ already pointed VOSTRA_HOME at itself, so the file lands where the config looks;
  // Reload must follow the write or the engines would use stale bases.
  void SetUp() override {
    folder_.WriteFile("files/services.ini", services_.ServicesIni());
    web::ServiceConfig::Reload();
  }

  // A new engine per call, so no token or ucid carries over between runs.
  RunResult RunNew(const std::string& engine, const std::u16string& text = u"hello 世界",
                   int32_t from = kEn, int32_t to = kZh) {
    auto object = MakeEngine(engine);
    return RunOnce(*object, text, from, to);
  }

  // Declared before services_, so the server stops before the folder is removed.
  TempProgramFolder folder_;
  ApiServices services_;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One request the engine must send, compared field by field.
struct ExpectedRequest {
  std::string method, path;
  Pairs query;  // "<ucid>" stands for 32 lower-case hex digits
  Pairs form;
  std::string contentType;
  std::string body;  // when not empty, the exact body (JSON requests)
};

TEST_F(ApiEnginesTest, RequestsAreTheInterfacesOwn) {
  const std::string form = "application/x-www-form-urlencoded";
  // Query pairs are compared by position, so this order is part of the expectation.
  const Pairs bingQuery = {{"isVertical", "1"}, {"IG", kPageIg}, {"IID", kPageIid}};
  const ExpectedRequest bingPage{"GET", kBingPage, {}, {}, "", ""};
  struct Case {
    std::string engine;
    std::u16string text;
    int32_t from, to;
    std::vector<ExpectedRequest> requests;
  };
  // Each case lists every request in the order sent; 必应翻译 always fetches its page first.
  const std::vector<Case> cases = {
      {kGoogle,
       u"hello 世界",
       kEn,
       kZh,
       {{"GET",
         kGooglePath,
         {{"client", "gtx"},
          {"ie", "UTF-8"},
          {"oe", "UTF-8"},
          {"sl", "en"},
          {"tl", "zh-CN"},
          {"dt", "t"},
          {"q", "hello 世界"}},
         {},
         "",
         ""}}},
      {kGoogle,
       u"你好",
       kZh,
       kJa,
       {{"GET",
         kGooglePath,
         {{"client", "gtx"},
          {"ie", "UTF-8"},
          {"oe", "UTF-8"},
          {"sl", "zh-CN"},
          {"tl", "ja"},
          {"dt", "t"},
          {"q", "你好"}},
         {},
         "",
         ""}}},
      {kGoogle,
       u"bonjour",
       kAuto,
       kZh,
       {{"GET",
         kGooglePath,
         {{"client", "gtx"},
          {"ie", "UTF-8"},
          {"oe", "UTF-8"},
          {"sl", "auto"},
          {"tl", "zh-CN"},
          {"dt", "t"},
          {"q", "bonjour"}},
         {},
         "",
         ""}}},
      {kBing,
       u"hello 世界",
       kEn,
       kZh,
       {bingPage,
        {"POST",
         kBingTranslate,
         bingQuery,
         {{"fromLang", "en"},
          {"to", "zh-Hans"},
          {"text", "hello 世界"},
          {"token", kPageToken},
          {"key", kPageKey}},
         form,
         ""}}},
      {kBing,
       u"你好",
       kAuto,
       kKo,
       {bingPage,
        {"POST",
         kBingTranslate,
         bingQuery,
         {{"fromLang", "auto-detect"},
          {"to", "ko"},
          {"text", "你好"},
          {"token", kPageToken},
          {"key", kPageKey}},
         form,
         ""}}},
      {kYandex,
       u"hello 世界",
       kEn,
       kZh,
       {{"POST",
         kYandexPath,
         {{"ucid", "<ucid>"}, {"srv", "android"}, {"format", "text"}},
         {{"text", "hello 世界"}, {"lang", "en-zh"}},
         form,
         ""}}},
      {kYandex,
       u"你好",
       kZh,
       kFr,
       {{"POST",
         kYandexPath,
         {{"ucid", "<ucid>"}, {"srv", "android"}, {"format", "text"}},
         {{"text", "你好"}, {"lang", "zh-fr"}},
         form,
         ""}}},
      // Detection: the target alone is the direction.
      {kYandex,
       u"bonjour",
       kAuto,
       kZh,
       {{"POST",
         kYandexPath,
         {{"ucid", "<ucid>"}, {"srv", "android"}, {"format", "text"}},
         {{"text", "bonjour"}, {"lang", "zh"}},
         form,
         ""}}},
      {kTransmart,
       u"hello 世界",
       kEn,
       kZh,
       {{"POST",
         kTransmartPath,
         {},
         {},
         "application/json",
         R"({"header":{"fn":"auto_translation"},"type":"plain","source":{"lang":"en","text_list":["hello 世界"]},"target":{"lang":"zh"}})"}}},
      {kTransmart,
       u"你好",
       kZh,
       kKo,
       {{"POST",
         kTransmartPath,
         {},
         {},
         "application/json",
         R"({"header":{"fn":"auto_translation"},"type":"plain","source":{"lang":"zh","text_list":["你好"]},"target":{"lang":"ko"}})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine + " " + ToUtf8(c.text));
    // Cleared per case so counts and positions cover only this run.
    services_.ClearRequests();
    const RunResult run = RunNew(c.engine, c.text, c.from, c.to);
    EXPECT_EQ(run.Code(), "answered") << run.outcome.detail;
    const auto seen = services_.Requests();
    // The count is asserted first so the indexed loop cannot read past either vector.
    ASSERT_EQ(seen.size(), c.requests.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      const ExpectedRequest& want = c.requests[i];
      EXPECT_EQ(seen[i].method, want.method);
      EXPECT_EQ(seen[i].path, want.path);
      // Same number of query pairs, then name and value at each position; a reordered query fails.
      ASSERT_EQ(seen[i].query.size(), want.query.size());
      for (size_t k = 0; k < want.query.size(); ++k) {
        EXPECT_EQ(seen[i].query[k].first, want.query[k].first);
        // Yandex's ucid is random, so only its shape is checked.
        if (want.query[k].second == "<ucid>") {
          EXPECT_TRUE(IsLowerHex32(seen[i].query[k].second)) << seen[i].query[k].second;
        } else {
          EXPECT_EQ(seen[i].query[k].second, want.query[k].second);
        }
      }
      // The form is compared whole, including order, with an empty list expected for GET and JSON
      // requests.
      EXPECT_EQ(seen[i].form, want.form);
      EXPECT_EQ(seen[i].Header("Content-Type"), want.contentType);
      // An exact body is given only for JSON requests; form bodies are covered by the form
      // comparison.
      if (!want.body.empty()) {
        EXPECT_EQ(seen[i].body, want.body);
      }
    }
  }
}

// Characters that would split a query, a form or a JSON string stay inside the text's value.
TEST_F(ApiEnginesTest, TheTextArrivesWhole) {
  // Holds &, =, +, #, ?, /, %, quotes, a backslash, a newline, CJK and a character outside the
  // BMP.
  const std::u16string text = u"a&b=c+d #e?f/g%h \"q\" \\ 你好\n😀";
  for (const std::string engine : {kGoogle, kBing, kYandex, kTransmart}) {
    SCOPED_TRACE(engine);
    services_.ClearRequests();
    EXPECT_EQ(RunNew(engine, text).Code(), "answered");
    // The last request is the translation itself; for 必应翻译 the first is the page GET.
    const RecordedRequest last = services_.Requests().back();
    std::string arrived;
    if (engine == kGoogle) arrived = last.Query("q");
    if (engine == kBing || engine == kYandex) arrived = last.Form("text");
    // 腾讯交互翻译 sends JSON, so the text is read back by parsing the body, not from a form.
    if (engine == kTransmart)
      arrived = nlohmann::json::parse(last.body)["source"]["text_list"][0].get<std::string>();
    EXPECT_EQ(arrived, ToUtf8(text));
  }
}

// What each engine makes of its service's answers besides a translation.
TEST_F(ApiEnginesTest, ExtractionFollowsEachServicesAnswer) {
  // One answer on one route and what the run must make of it.
  struct Case {
    std::string engine, route;
    Answer answer;
    std::string outcome;
    std::string result;  // the translation when answered
  };
  const std::string google = "GET " + std::string(kGooglePath);
  const std::string bing = "POST " + std::string(kBingTranslate);
  const std::string bingPage = "GET " + std::string(kBingPage);
  const std::string yandex = "POST " + std::string(kYandexPath);
  const std::string transmart = "POST " + std::string(kTransmartPath);
  // HTML served with status 200 is expected as "unreadable"; a 429 status, or a robot-check page
  // served with 200, as "too-many-requests".
  const std::vector<Case> cases = {
      // The segments' translations, concatenated.
      {kGoogle, google, FromFixture("gtx-two-segments.json"), "answered", "你好。你今天好吗？"},
      {kGoogle, google, FromFixture("gtx-nothing.json"), "not-found", ""},
      {kGoogle, google, FromFixture("gtx-no-segments.json"), "unreadable", ""},
      {kGoogle, google, FromFixture("gtx-segment-without-text.json"), "unreadable", ""},
      {kGoogle, google, FromFixture("gtx-object.json"), "unreadable", ""},
      {kGoogle, google, FromFixture("service-error.html"), "unreadable", ""},
      // Google's robot check, with status 200 and with 429.
      {kGoogle, google, FromFixture("google-unusual-traffic.html"), "too-many-requests", ""},
      {kGoogle, google, FromFixture("google-sorry.html", 429), "too-many-requests", ""},
      {kGoogle, google, FromFixture("service-error.html", 500), "HTTP 500", ""},

      {kBing, bing, FromFixture("bing-ttranslate-ok.json"), "answered", "你好，世界"},
      {kBing, bing, FromFixture("bing-ttranslate-refused.json"), "unreadable", ""},
      {kBing, bing, FromFixture("bing-ttranslate-captcha.json"), "too-many-requests", ""},
      {kBing, bing, FromFixture("bing-ttranslate-no-translations.json"), "unreadable", ""},
      {kBing, bing, FromFixture("bing-ttranslate-blank.json"), "not-found", ""},
      {kBing, bing, FromFixture("service-error.html"), "unreadable", ""},
      {kBing, bing, FromFixture("service-error.html", 500), "HTTP 500", ""},
      {kBing, bingPage, FromFixture("bing-translator-page-no-token.html"), "unreadable", ""},
      {kBing, bingPage, FromFixture("bing-translator-captcha.html"), "too-many-requests", ""},
      {kBing, bingPage, FromFixture("service-error.html", 500), "HTTP 500", ""},
      {kBing, bingPage, FromFixture("service-error.html", 429), "too-many-requests", ""},

      {kYandex, yandex, FromFixture("yandex-ok.json"), "answered", "你好，世界"},
      {kYandex, yandex, FromFixture("yandex-no-text.json"), "unreadable", ""},
      {kYandex, yandex, FromFixture("yandex-blank.json"), "not-found", ""},
      {kYandex, yandex, FromFixture("yandex-refused.json"), "unreadable", ""},
      {kYandex, yandex, FromFixture("yandex-key-invalid.json", 403), "HTTP 403", ""},
      {kYandex, yandex, FromFixture("service-error.html"), "unreadable", ""},
      {kYandex, yandex, FromFixture("service-error.html", 429), "too-many-requests", ""},

      {kTransmart, transmart, FromFixture("transmart-ok.json"), "answered", "你好，世界"},
      // Pieces of the list are lines of the translation.
      {kTransmart, transmart, FromFixture("transmart-two.json"), "answered", "你好。\n世界。"},
      {kTransmart, transmart, FromFixture("transmart-refused.json"), "unreadable", ""},
      {kTransmart, transmart, FromFixture("transmart-no-list.json"), "unreadable", ""},
      {kTransmart, transmart, FromFixture("transmart-blank.json"), "not-found", ""},
      {kTransmart, transmart, FromFixture("service-error.html"), "unreadable", ""},
      {kTransmart, transmart, FromFixture("service-error.html", 500), "HTTP 500", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.route + " " + std::to_string(c.answer.status) + " " +
                 c.answer.body.substr(0, 60));
    // Resets every route first so only this case's route differs from normal.
    services_.AnswerNormally();
    // For the 必应翻译 page cases the translation route stays normal; the outcome must come from the
    // page alone.
    services_.Set(c.route, {c.answer});
    const RunResult run = RunNew(c.engine);
    EXPECT_EQ(run.Code(), c.outcome) << run.outcome.detail;
    // A failed case expects a document with successed false and an empty result.
    EXPECT_EQ(ToUtf8(run.document), ToUtf8(Document(c.engine, c.outcome == "answered", c.result)));
  }
}

TEST_F(ApiEnginesTest, BingAsksNothingMoreWhenItsPageLacksTheCredentials) {
  services_.Set("GET " + std::string(kBingPage),
                {FromFixture("bing-translator-page-no-token.html")});
  const RunResult run = RunNew(kBing);
  EXPECT_EQ(run.Code(), "unreadable");
  // The detail is expected to name the marker the page lacked.
  EXPECT_NE(run.outcome.detail.find("params_AbusePreventionHelper"), std::string::npos);
  // Only the page GET: no translation is sent without the credentials.
  EXPECT_EQ(services_.Requests().size(), 1u);
}

// Detection is a source only; 腾讯交互翻译 does not detect. A refused direction asks nothing.
TEST_F(ApiEnginesTest, DirectionsTheEnginesRefuseSendNothing) {
  struct Case {
    std::string engine;
    int32_t from, to;
  };
  // 9999 stands for a code no engine maps; 1028 and 1043 are codes the named engine lacks, as the
  // notes say.
  const std::vector<Case> cases = {
      {kGoogle, kEn, kAuto},    {kBing, kZh, kAuto},
      {kYandex, kEn, kAuto},    {kTransmart, kAuto, kZh},
      {kTransmart, kEn, kAuto}, {kGoogle, 9999, kZh},
      {kBing, kZh, 9999},       {kYandex, 1028, kZh} /* no traditional Chinese */,
      {kTransmart, 1043, kZh} /* no Dutch */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.from) + ">" + std::to_string(c.to));
    services_.ClearRequests();
    const RunResult run = RunNew(c.engine, u"hello", c.from, c.to);
    EXPECT_EQ(run.Code(), "direction-unsupported");
    EXPECT_EQ(run.document, Document(c.engine, false, ""));
    // The refusal happens before any request is sent.
    EXPECT_TRUE(services_.Requests().empty());
  }
}

// The translator page's token with a lifetime of 1.2 s, numbered by page: "token-1", "token-2"...
class BingTokenTest : public ApiEnginesTest {
 protected:
  // The fixture must contain kPageToken and the seven characters "3600000"; with 1200 the lifetime
  // on the page becomes "1200".
  void ServePages(long long lifetimeMs) {
    services_.SetDynamic(
        "GET " + std::string(kBingPage), [this, lifetimeMs](const httplib::Request&) {
          std::string page = Fixture("bing-translator-page.html");
          // Atomic because this function runs on the server's threads; the first page served gives
          // "token-1".
          const std::string token = "token-" + std::to_string(++pages_);
          page.replace(page.find(kPageToken), std::string(kPageToken).size(), token);
          page.replace(page.find("3600000"), 7, std::to_string(lifetimeMs));
          return Answer{200, "text/html; charset=utf-8", page};
        });
  }
  // Method and token of each request: "GET" for a page, the token for a translation.
  std::vector<std::string> Trail() {
    std::vector<std::string> trail;
    for (const auto& r : services_.Requests())
      trail.push_back(r.method == "GET" ? "GET" : r.Form("token"));
    return trail;
  }

  std::atomic<int> pages_{0};
  // One engine for the whole test, so whatever token it keeps is visible from run to run.
  std::unique_ptr<TWebTranslate> engine_ = MakeEngine(kBing);
};

TEST_F(BingTokenTest, TheTokenIsKeptAndRenewedAfterHalfItsLifetime) {
  // With 1200 ms the token is renewed past 600 ms.
  ServePages(1200);
  EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), "answered");
  EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), "answered");
  EXPECT_EQ(Trail(), (std::vector<std::string>{"GET", "token-1", "token-1"}));
  // Past half the lifetime (0.6 s), though the token would still be taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(750));
  EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), "answered");
  EXPECT_EQ(Trail(), (std::vector<std::string>{"GET", "token-1", "token-1", "GET", "token-2"}));
}

TEST_F(BingTokenTest, AnEmptyBodyIsAskedAgainOnceWithAFreshToken) {
  ServePages(3600000);
  const std::string translate = "POST " + std::string(kBingTranslate);
  // The first POST gets an empty body, every later one the ok fixture.
  services_.Set(translate, {Empty(), FromFixture("bing-ttranslate-ok.json")});
  const RunResult run = RunOnce(*engine_, u"hello", kEn, kZh);
  EXPECT_EQ(run.Code(), "answered");
  EXPECT_EQ(run.document, Document(kBing, true, "你好，世界"));
  // The empty answer makes the engine fetch page 2 and retry once with token-2.
  EXPECT_EQ(Trail(), (std::vector<std::string>{"GET", "token-1", "GET", "token-2"}));

  // Empty again with the fresh token: no third try, and the next run starts afresh.
  services_.ClearRequests();
  services_.Set(translate, {Empty()});
  const RunResult failed = RunOnce(*engine_, u"hello", kEn, kZh);
  EXPECT_EQ(failed.Code(), "unreadable");
  EXPECT_EQ(failed.document, Document(kBing, false, ""));
  // token-2 was kept and came back empty; the retry with token-3 was empty too, and there is no
  // third try.
  EXPECT_EQ(Trail(), (std::vector<std::string>{"token-2", "GET", "token-3"}));
  services_.ClearRequests();
  services_.Set(translate, {FromFixture("bing-ttranslate-ok.json")});
  EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), "answered");
  // token-3 is not kept after the failure, so the next run starts with a fresh page.
  EXPECT_EQ(Trail(), (std::vector<std::string>{"GET", "token-4"}));
}

// After a refusal or an error status the token is not used again.
TEST_F(BingTokenTest, ARefusalCostsTheToken) {
  ServePages(3600000);
  const std::string translate = "POST " + std::string(kBingTranslate);
  struct Case {
    Answer refusal;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {FromFixture("bing-ttranslate-refused.json"), "unreadable"},
      {FromFixture("bing-ttranslate-captcha.json"), "too-many-requests"},
      {FromFixture("service-error.html", 500), "HTTP 500"}};
  // A first run gives the engine a token to lose.
  EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), "answered");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    services_.ClearRequests();
    services_.Set(translate, {c.refusal, FromFixture("bing-ttranslate-ok.json")});
    EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), c.outcome);
    EXPECT_EQ(RunOnce(*engine_, u"hello", kEn, kZh).Code(), "answered");
    const auto trail = Trail();
    // Refused POST with the old token, a page GET, then the POST of the next run with the new
    // token.
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[1], "GET");
    // The token after the refusal differs from the refused one.
    EXPECT_NE(trail[2], trail[0]);
  }
}

// Each part of a long text is asked on its own; the answer is the parts' translations joined.
TEST_F(BingTokenTest, LongTextsGoInPartsCutAtSentenceEnds) {
  ServePages(3600000);
  // The service's translation of a part: the part in brackets.
  services_.SetDynamic("POST " + std::string(kBingTranslate), [](const httplib::Request& req) {
    // The answer brackets each part, so the final document shows where every part began and ended.
    const nlohmann::json answer = nlohmann::json::array(
        {{{"translations",
           nlohmann::json::array({{{"text", "[" + req.get_param_value("text") + "]"},
                                   {"to", req.get_param_value("to")}}})}}});
    return Answer{200, "application/json; charset=utf-8", answer.dump()};
  });
  std::u16string text;
  // 9 sentences of 44 and 51 of 45 code units with separators, plus one for the double newline
  // after sentence 30: 2692 in all.
  for (int i = 1; i <= 60; ++i) {
    text += u"This is sentence number " + IntToStr(i) + u" of a long letter.";
    text += i == 30 ? u"\n\n" : u" ";
  }
  ASSERT_GT(text.size(), 2000u);
  // Chinese parts are joined with nothing between them, French with a space; a paragraph break
  // keeps "\n\n" for both.
  for (const auto& [to, spaced] : {std::pair{kZh, false}, std::pair{kFr, true}}) {
    SCOPED_TRACE(to);
    services_.ClearRequests();
    const RunResult run = RunOnce(*engine_, text, kEn, to);
    ASSERT_EQ(run.Code(), "answered") << run.outcome.detail;
    std::vector<std::u16string> parts;
    for (const auto& r : services_.Requests())
      if (r.method == "POST") parts.push_back(U16(r.Form("text")));
    // 2692 code units with at most 1000 per part need three parts.
    ASSERT_EQ(parts.size(), 3u);
    // Whole sentences, none over the limit, nothing lost or doubled.
    std::u16string expected, rebuilt;
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_LE(parts[i].size(), 1000u);
      EXPECT_TRUE(parts[i].ends_with(u".")) << ToUtf8(parts[i]);
      // Each part must be found in order after the previous one, with only whitespace between, so
      // nothing is lost or doubled.
      const size_t found = text.find(parts[i], at);
      ASSERT_NE(found, std::u16string::npos);
      const std::u16string between = text.substr(at, found - at);
      EXPECT_TRUE(Trim(between).empty());
      if (i > 0) {
        const bool paragraph = between.find(u'\n') != std::u16string::npos;
        // The join is chosen by what lay between the parts in the source text.
        expected += paragraph ? u"\n\n" : (spaced ? u" " : u"");
      }
      expected += u"[" + parts[i] + u"]";
      at = found + parts[i].size();
    }
    // Only whitespace may be left after the last part.
    EXPECT_TRUE(Trim(text.substr(at)).empty());
    EXPECT_EQ(ToUtf8(run.document),
              ToUtf8(ResultDocument(0, true, U16(kBing), TextElements(expected))));
  }
}

TEST_F(ApiEnginesTest, YandexKeepsItsUcidUntilARunFails) {
  auto engine = MakeEngine(kYandex);
  // Collects the ucid of every recorded request, in order.
  const auto ucids = [this] {
    std::vector<std::string> out;
    for (const auto& r : services_.Requests()) out.push_back(r.Query("ucid"));
    return out;
  };
  EXPECT_EQ(RunOnce(*engine, u"hello", kEn, kZh).Code(), "answered");
  EXPECT_EQ(RunOnce(*engine, u"hello", kEn, kZh).Code(), "answered");
  // A translation that is blank is still a clean answer of the service.
  services_.Set("POST " + std::string(kYandexPath), {FromFixture("yandex-blank.json")});
  EXPECT_EQ(RunOnce(*engine, u"hello", kEn, kZh).Code(), "not-found");
  auto seen = ucids();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(IsLowerHex32(seen[0]));
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);

  // After an error status, and after a refusal with status 200, the next run has a new one.
  for (const Answer& error :
       {FromFixture("yandex-key-invalid.json", 403), FromFixture("yandex-refused.json")}) {
    services_.ClearRequests();
    services_.Set("POST " + std::string(kYandexPath), {error, FromFixture("yandex-ok.json")});
    EXPECT_NE(RunOnce(*engine, u"hello", kEn, kZh).Code(), "answered");
    EXPECT_EQ(RunOnce(*engine, u"hello", kEn, kZh).Code(), "answered");
    EXPECT_EQ(RunOnce(*engine, u"hello", kEn, kZh).Code(), "answered");
    seen = ucids();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(IsLowerHex32(seen[1]));
    // The ucid after the failure differs from the one the failed run sent.
    EXPECT_NE(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[1]);
  }
}

// The shipped settings switch the four on and point them at the services' public hosts.
TEST(ShippedSettings, SwitchOnAndAddressTheFourEngines) {
  // Reads the shipped data/files from the source tree, not from a test folder.
  const std::filesystem::path files = std::filesystem::path(VOSTRA_SOURCE_DIR) / "data/files";
  const std::vector<std::pair<std::u16string, std::u16string>> engines = {
      {u"谷歌翻译", u"https://translate.googleapis.com"},
      {u"必应翻译", u"https://www.bing.com"},
      {u"Yandex", u"https://translate.yandex.net"},
      {u"腾讯交互翻译", u"https://transmart.qq.com"}};
  for (const auto& [name, base] : engines) {
    SCOPED_TRACE(ToUtf8(name));
    // cnfg.ini switches each engine on with "1"; services.ini holds its public base.
    EXPECT_EQ(ReadProfileString(files / "cnfg.ini", u"TextTS", name), u"1");
    EXPECT_EQ(ReadProfileString(files / "services.ini", u"TextTS", name), base);
  }
}

}  // namespace
}  // namespace vostra::test
