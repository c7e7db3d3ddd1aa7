// The example engines of today's web interfaces (有道双语例句, Tatoeba) driven directly against a
// local fixture service: the request each sends, the pairs it reads from answers shaped like its
// service's own, and how answers without sentences, answers out of shape and errors end.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "common/TextCodec.h"
#include "engines/examples/ExampleEngines.h"
#include "web/ServiceConfig.h"

namespace vostra::test {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The language ids of ExampleHarness.h, declared again because this file does not include it, plus
// German, which is used only in refused directions.
constexpr int32_t kZh = 2052, kEn = 1033, kJa = 1041, kKo = 1042, kFr = 1036, kDe = 1031;

constexpr char kJson[] = "application/json; charset=utf-8";

// An engine under test: its display name, the path prefix its address gets on the one fixture
// server, and the entry function that returns its registration. The server answers every path
// alike, so the prefix shows only in the recorded request path.
struct Site {
  std::string name, prefix;
  TtsEngineInfo (*entry)();
};
const std::vector<Site> kSites = {
    {"有道双语例句", "/youdao-web", &examples::YoudaoBilingualExample},
    {"Tatoeba", "/tatoeba", &examples::TatoebaExample}};

// Each call builds a fresh engine from the entry's EngineClass factory and runs Init on it, so no
// state carries from one Ask to the next; the registered Name must equal the display name, and an
// unknown name throws.
std::unique_ptr<TWebTranslate> MakeEngine(const std::string& name) {
  for (const auto& site : kSites) {
    if (site.name != name) continue;
    const TtsEngineInfo entry = site.entry();
    EXPECT_EQ(entry.Name, U16(name));
    auto engine = entry.EngineClass();
    engine->Init();
    return engine;
  }
  throw std::invalid_argument("no engine " + name);
}

// Reads a fixture byte for byte from the fixtures folder; a missing file throws instead of serving
// an empty answer.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VOSTRA_SOURCE_DIR "/tests/examples/fixtures/") + name,
                   std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How one run ended: Successed (-1 when not exactly one document arrived), the pairs, the outcome
// code as text and the HTTP status taken from LastOutcome.
struct Ending {
  int successed = -1;
  Pairs pairs;
  std::string outcome;
  long status = 0;
};

class WebApiExamplesTest : public ::testing::Test {
 protected:
  // Every request gets the same scripted status, body and type whatever its path; the lock pairs
  // with Answer, which a test calls while the server thread may be reading these fields.
  WebApiExamplesTest() {
    server_.Any(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      res.set_content(body_, contentType_);
    });
    server_.Start();
    UseServices();
  }

  // Points each site at its prefix on this server and reloads ServiceConfig so engines made
  // afterwards see the file; text in more is appended after the [network] lines, so a line without
  // its own section header lands in [network].
  void UseServices(const std::string& more = {}) {
    std::string ini = "[ExamTS]\n";
    for (const auto& site : kSites) ini += site.name + "=" + server_.Base() + site.prefix + "\n";
    folder_.WriteFile("files/services.ini",
                      ini + "[network]\nTimeout=3\nConnectTimeout=2\n" + more);
    web::ServiceConfig::Reload();
  }
  void Answer(const std::string& body, int status = 200, const std::string& type = kJson) {
    std::lock_guard lock(mutex_);
    body_ = body;
    status_ = status;
    contentType_ = type;
  }

  // The engine runs on worker 0 with a fresh RunGate, and the collector is read as soon as the
  // call returns, so the run must have delivered by then; anything other than exactly one document
  // is a failure and returns the default Ending.
  Ending Ask(const std::string& name, const std::string& word, int32_t from, int32_t to) {
    auto engine = MakeEngine(name);
    Collector collector;
    RunGate gate;
    engine->RunEngineOnWorker(0, {U16(word), from, to, {}, {&Collector::OnResult, &collector}},
                              gate);
    Ending run;
    const auto results = collector.Results();
    if (results.size() != 1) {
      ADD_FAILURE() << name << " delivered " << results.size() << " documents";
      return run;
    }
    // A document that is not JSON makes parse throw, which fails the test.
    const auto document = nlohmann::json::parse(ToUtf8(results.front()));
    EXPECT_EQ(document.at("tsType"), 2);
    EXPECT_EQ(document.at("EngineName"), name);
    run.successed = document.at("Successed").get<int>();
    for (const auto& pair : document.at("result"))
      run.pairs.emplace_back(pair.at("Source").get<std::string>(),
                             pair.at("Target").get<std::string>());
    // The outcome kind is read from the engine after its run and turned into the code text the
    // cases compare, such as "answered" or "not-found".
    run.outcome = std::string(OutcomeCode(engine->LastOutcome().kind));
    run.status = engine->LastOutcome().httpStatus;
    return run;
  }

  TempProgramFolder folder_;
  FixtureServer server_;
  std::mutex mutex_;
  std::string body_ = "{}";
  std::string contentType_ = kJson;
  int status_ = 200;
};

// The signs were computed with Python's hashlib when this test was written:
//   t = str((len(q.encode("utf-16-le")) // 2 + 7) % 10)
//   md5 = lambda s: hashlib.md5(s.encode("utf-8")).hexdigest()
//   sign = md5("web" + q + t + "Mk6hqtUp33DGGtoS63tTJbMUYjRrG1Lu" + md5(q + "webdict"))
TEST_F(WebApiExamplesTest, YoudaoPostsTheSignedFormOfTheDictionaryInterface) {
  // le names the non-Chinese side whichever way the pair runs, and t follows the formula above:
  // "hello" is 5 UTF-16 units, (5 + 7) % 10 = 2; "你好" is 2, giving 9; "café" is 4, giving 1.
  const struct {
    std::string word;
    int32_t from, to;
    std::string le, t, sign;
  } cases[] = {
      {"hello", kEn, kZh, "en", "2", "3c71569a04e3231adce6ef811c67148a"},
      {"你好", kZh, kJa, "ja", "9", "4d58e79991a4d93e72dc82041d4c7fe7"},
      {"café", kFr, kZh, "fr", "1", "3b8e9a6b8fc5cbfa3d14fc850b7e99f6"},
  };
  // Only the request is checked, so an answer without sentences serves every case; clearing the
  // record before each run leaves exactly one request to inspect.
  Answer(ReadFixture("youdao-web-unknown.json"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    server_.ClearRequests();
    Ask("有道双语例句", c.word, c.from, c.to);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/youdao-web/jsonapi_s");
    // The query carries only the format switches; the word and its sign travel in the form body.
    EXPECT_EQ(requests[0].query, (Query{{"doctype", "json"}, {"jsonversion", "4"}}));
    EXPECT_EQ(requests[0].form, (Query{{"q", c.word},
                                       {"le", c.le},
                                       {"client", "web"},
                                       {"keyfrom", "webdict"},
                                       {"t", c.t},
                                       {"sign", c.sign}}));
  }
}

// Each language id maps to a three-letter code (1033 to eng, 2052 to cmn, 1041 to jpn, 1036 to
// fra, 1042 to kor), and the path stays /en/api_v0/search whatever the pair. The third word comes
// back whole, so its reserved characters were encoded on the way out.
TEST_F(WebApiExamplesTest, TatoebaSearchesWithTheLanguagesOfThePair) {
  const struct {
    std::string word;
    int32_t from, to;
    Query query;
  } cases[] = {
      {"hello",
       kEn,
       kZh,
       {{"from", "eng"},
        {"to", "cmn"},
        {"query", "hello"},
        {"orphans", "no"},
        {"unapproved", "no"}}},
      {"你好",
       kZh,
       kJa,
       {{"from", "cmn"},
        {"to", "jpn"},
        {"query", "你好"},
        {"orphans", "no"},
        {"unapproved", "no"}}},
      {"rock & roll=1+1#",
       kFr,
       kKo,
       {{"from", "fra"},
        {"to", "kor"},
        {"query", "rock & roll=1+1#"},
        {"orphans", "no"},
        {"unapproved", "no"}}},
  };
  Answer(ReadFixture("tatoeba-none.json"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    server_.ClearRequests();
    Ask("Tatoeba", c.word, c.from, c.to);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/tatoeba/en/api_v0/search");
    EXPECT_EQ(requests[0].query, c.query);
  }
}

// Both loops end without any request reaching the server: refused directions and an [ExamTS]
// section without addresses are decided before any network call.
TEST_F(WebApiExamplesTest, DirectionsTheEnginesDoNotServeAskNothing) {
  const struct {
    std::string engine;
    int32_t from, to;
  } cases[] = {
      {"有道双语例句", kEn, kFr},  // neither side Chinese
      {"有道双语例句", kZh, kDe},
      {"Tatoeba", kZh, kDe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    const Ending run = Ask(c.engine, "hello", c.from, c.to);
    EXPECT_EQ(run.outcome, "direction-unsupported");
    EXPECT_EQ(run.successed, 0);
  }
  folder_.WriteFile("files/services.ini", "[ExamTS]\n");
  web::ServiceConfig::Reload();
  for (const auto& site : kSites)
    EXPECT_EQ(Ask(site.name, "hello", kEn, kZh).outcome, "not-configured") << site.name;
  EXPECT_TRUE(server_.Requests().empty());
}

// A separate type from the harness's ExtractionCase of the same name; a body ending in ".json"
// names a fixture, anything else is sent as it stands.
struct ExtractionCase {
  std::string title, engine, body;  // body: a fixture file (.json) or the answer itself
  int32_t from, to;
  std::string outcome;
  Pairs pairs;
};

// meta gives the inline bodies the rest of the service's answer shape. "not-found" is a
// well-formed answer without usable sentences, and "unreadable" is one whose expected members are
// missing or that is no JSON at all; a Tatoeba answer without a translation into the target
// language counts as not-found.
TEST_F(WebApiExamplesTest, ReadsPairsAndTellsEmptyAnswersFromAnswersOutOfShape) {
  const std::string meta = R"("meta":{"input":"hello","le":"en","lang":"eng","dicts":[]})";
  const std::vector<ExtractionCase> cases = {
      {"foreign to Chinese: markup rendered, entities decoded",
       "有道双语例句",
       "youdao-web-hello.json",
       kEn,
       kZh,
       "answered",
       {{"Hello, Jack! Long time no see.", "你好，杰克！好久不见。"},
        {"Say hello to your family for me.", "代我向你的家人问好。"},
        {"She said hello & smiled.", "她打了招呼，笑了笑。"}}},
      {"Chinese to foreign: the Chinese sentence is the source",
       "有道双语例句",
       "youdao-web-chinese.json",
       kZh,
       kEn,
       "answered",
       {{"你好，很高兴认识你。", "Hello, nice to meet you."},
        {"你好，请问有什么可以帮你？", "Hello, how can I help you?"}}},
      {"a pair with the plain sentence only",
       "有道双语例句",
       R"({"blng_sents_part":{"sentence-pair":[{"sentence":"Hi.","sentence-translation":"嗨。"}]},)" +
           meta + "}",
       kEn,
       kZh,
       "answered",
       {{"Hi.", "嗨。"}}},
      {"no sentences for the word",
       "有道双语例句",
       "youdao-web-unknown.json",
       kEn,
       kZh,
       "not-found",
       {}},
      {"an empty list of pairs",
       "有道双语例句",
       R"({"blng_sents_part":{"sentence-count":0,"sentence-pair":[]},)" + meta + "}",
       kEn,
       kZh,
       "not-found",
       {}},
      {"the service's refusal",
       "有道双语例句",
       R"({"code":1,"msg":"request error"})",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"no list of pairs",
       "有道双语例句",
       R"({"blng_sents_part":{"sentence-count":3},)" + meta + "}",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"a pair without its translation",
       "有道双语例句",
       R"({"blng_sents_part":{"sentence-pair":[{"sentence-eng":"Hi."}]},)" + meta + "}",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"a page instead of JSON",
       "有道双语例句",
       "<html><body>安全验证</body></html>",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"the first translation in the target language, direct ones first",
       "Tatoeba",
       "tatoeba-hello.json",
       kEn,
       kZh,
       "answered",
       {{"Hello!", "你好！"}, {"Hello, everyone.", "大家好。"}}},
      {"the same results for French",
       "Tatoeba",
       "tatoeba-hello.json",
       kEn,
       kFr,
       "answered",
       {{"Hello!", "Bonjour !"},
        {"Hello, everyone.", "Bonjour à tous."},
        {"Hello, Tom.", "Salut, Tom."}}},
      {"no results", "Tatoeba", "tatoeba-none.json", kEn, kZh, "not-found", {}},
      {"no result with a translation in the language",
       "Tatoeba",
       "tatoeba-hello.json",
       kEn,
       kJa,
       "not-found",
       {}},
      {"no results list", "Tatoeba", R"({"paging":{}})", kEn, kZh, "unreadable", {}},
      {"a result without translations",
       "Tatoeba",
       R"({"results":[{"text":"Hello!"}]})",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"not JSON", "Tatoeba", "<html><body>Maintenance</body></html>", kEn, kZh, "unreadable", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + ": " + c.title);
    Answer(c.body.ends_with(".json") ? ReadFixture(c.body) : c.body);
    const Ending run = Ask(c.engine, "hello", c.from, c.to);
    EXPECT_EQ(run.outcome, c.outcome);
    // Successed is 1 only for an answered run, and pairs are compared only for those.
    EXPECT_EQ(run.successed, c.outcome == "answered" ? 1 : 0);
    if (c.outcome == "answered") {
      EXPECT_EQ(run.pairs, c.pairs);
    }
  }
}

// Each status is tried on both sites; 429 has its own outcome code, while 500 and 400 both end as
// http-status with the status kept, even when the 400 body is JSON.
TEST_F(WebApiExamplesTest, ErrorStatusesEndWithoutAnswer) {
  const struct {
    std::string body;
    int status;
    std::string outcome;
  } cases[] = {
      {"<html><body>Internal Server Error</body></html>", 500, "http-status"},
      {"<html><body>Too Many Requests</body></html>", 429, "too-many-requests"},
      {R"({"message":"Invalid language code","url":"/en/api_v0/search","code":400})", 400,
       "http-status"},
  };
  for (const auto& c : cases) {
    Answer(c.body, c.status);
    for (const auto& site : kSites) {
      SCOPED_TRACE(site.name + " " + std::to_string(c.status));
      const Ending run = Ask(site.name, "hello", kEn, kZh);
      EXPECT_EQ(run.outcome, c.outcome);
      if (c.outcome == "http-status") {
        EXPECT_EQ(run.status, c.status);
      }
      EXPECT_EQ(run.successed, 0);
      EXPECT_TRUE(run.pairs.empty());
    }
  }
}

}  // namespace
}  // namespace vostra::test
