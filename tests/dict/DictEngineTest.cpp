// Each dictionary engine driven directly against a local fixture service: the address it asks,
// what it reads from answers shaped like its service's pages, and how it misses and fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "DictTestSupport.h"
#include "common/TextCodec.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"
#include "web/Outcome.h"
#include "web/ServiceConfig.h"

namespace vostra::test {
namespace {

using dict::TLexFetch;

constexpr int32_t kZh = 2052, kEn = 1033, kJa = 1041, kKo = 1042, kFr = 1036, kDe = 1031;

std::string ContentTypeOf(const std::string& fixture) {
  if (fixture.ends_with(".xml")) return "text/xml; charset=utf-8";
  return "text/html; charset=utf-8";
}

// A fresh engine object, as the job creates it.
std::unique_ptr<TLexFetch> MakeEngine(const std::string& name) {
  for (const auto& entry : dict::LexFetchDefinition().Engines) {
    if (entry.Name != U16(name)) continue;
    std::unique_ptr<TWebTranslate> engine = entry.EngineClass();
    engine->Init();
    return std::unique_ptr<TLexFetch>(dynamic_cast<TLexFetch*>(engine.release()));
  }
  throw std::invalid_argument("no engine " + name);
}

// One lookup run to its end on this thread; the delivered result document.
std::u16string Lookup(TLexFetch& engine, const std::string& word, int32_t from, int32_t to) {
  Collector collector;
  RunGate gate;
  const RunRequest request{U16(word), from, to, {}, {&Collector::OnResult, &collector}};
  engine.RunEngineOnWorker(0, request, gate);
  const auto results = collector.Results();
  return results.empty() ? std::u16string() : results.front();
}

DictResult LookupResult(TLexFetch& engine, const std::string& word, int32_t from, int32_t to) {
  return ReadDictResult(Lookup(engine, word, from, to));
}

class DictEngineTest : public ::testing::Test {
 protected:
  DictEngineTest() {
    // Every request is answered with the current answer and its raw target recorded.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      targets_.push_back(req.target);
      changed_.notify_all();
      if (hang_) changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !hang_; });
      res.status = status_;
      res.set_content(body_, contentType_);
    });
  }
  ~DictEngineTest() override {
    Release();
    server_.Stop();
  }

  void StartServer(int timeoutSec = 2, const std::string& without = {}) {
    server_.Start();
    UseServices(DictServicesIni(server_.Base(), timeoutSec, without));
  }
  void UseServices(const std::string& ini) {
    folder_.WriteFile("files/services.ini", ini);
    web::ServiceConfig::Reload();
  }
  void Answer(const std::string& body, const std::string& contentType, int status = 200) {
    std::lock_guard lock(mutex_);
    body_ = body;
    contentType_ = contentType;
    status_ = status;
  }
  void AnswerFixture(const std::string& fixture) {
    Answer(Fixture(fixture), ContentTypeOf(fixture));
  }
  void Hang() {
    std::lock_guard lock(mutex_);
    hang_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hang_ = false;
    changed_.notify_all();
  }
  bool WaitRequests(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return targets_.size() >= count; });
  }
  std::vector<std::string> TakeTargets() {
    std::lock_guard lock(mutex_);
    return std::exchange(targets_, {});
  }

  TempProgramFolder folder_;
  FixtureServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> targets_;
  std::string body_ = Fixture("not-found.html");
  std::string contentType_ = "text/html; charset=utf-8";
  int status_ = 200;
  bool hang_ = false;
};

struct AddressCase {
  std::string engine;
  std::string word;
  int32_t from, to;
  std::string target;  // path and query as they reach the service
};

TEST_F(DictEngineTest, EachEngineAsksItsAddressForEachDirection) {
  StartServer();
  const AddressCase cases[] = {
      {"爱词霸", "hello", kEn, kZh, "/iciba/hello/"},
      {"爱词霸", "你好 a&b", kZh, kEn, "/iciba/%E4%BD%A0%E5%A5%BD%20a%26b/"},
      {"海词", "hello", kEn, kZh, "/dictcn/ws.php?q=hello"},
      {"海词", "冰", kZh, kEn, "/dictcn/ws.php?q=%E5%86%B0"},
      // 百度 takes the word as typed: only what would break the address is encoded.
      {"百度", "hello", kEn, kZh, "/baidu/s?wd=hello&tn=dict"},
      {"百度", "o'clock", kEn, kZh, "/baidu/s?wd=o'clock&tn=dict"},
      {"百度", "rock & roll", kEn, kZh, "/baidu/s?wd=rock%20%26%20roll&tn=dict"},
      {"百度", "你好", kZh, kEn, "/baidu/s?wd=%E4%BD%A0%E5%A5%BD&tn=dict"},
      // 有道's le names the foreign side of a Chinese pair.
      {"有道", "hello", kEn, kZh, "/youdao/search?q=hello&le=eng&tab=chn&keyfrom=dict.top"},
      {"有道", "你好", kZh, kEn,
       "/youdao/search?q=%E4%BD%A0%E5%A5%BD&le=eng&tab=chn&keyfrom=dict.top"},
      {"有道", "你好", kZh, kJa,
       "/youdao/search?q=%E4%BD%A0%E5%A5%BD&le=jap&tab=chn&keyfrom=dict.top"},
      {"有道", "bonjour", kFr, kZh, "/youdao/search?q=bonjour&le=fr&tab=chn&keyfrom=dict.top"},
      {"有道", "안녕", kKo, kZh,
       "/youdao/search?q=%EC%95%88%EB%85%95&le=ko&tab=chn&keyfrom=dict.top"},
      // 文国词霸's three forms.
      {"文国词霸", "hello", kEn, kZh, "/veduchina/mini/en/w/hello"},
      {"文国词霸", "你好", kZh, kJa, "/veduchina/mini/cn_jp/w/%E4%BD%A0%E5%A5%BD"},
      {"文国词霸", "你好", kZh, kDe, "/veduchina/mini/de/w/%E4%BD%A0%E5%A5%BD"},
      {"文国词霸", "Hallo", kDe, kZh, "/veduchina/mini/de/w/Hallo"},
      {"英库", "hello", kEn, kZh, "/engkoo/?view=wap&q=hello"},
      {"英库", "你好", kZh, kEn, "/engkoo/?view=wap&q=%E4%BD%A0%E5%A5%BD"},
      {"QQ词典", "hello", kEn, kZh, "/qq/dict?q=hello&f=web"},
      {"QQ词典", "你好", kZh, kEn, "/qq/dict?q=%E4%BD%A0%E5%A5%BD&f=web"},
      // 沪江小D's page follows the pair, whichever way round.
      {"沪江小D", "hello", kEn, kZh, "/hujiang/app/w/hello"},
      {"沪江小D", "你好", kZh, kEn, "/hujiang/app/w/%E4%BD%A0%E5%A5%BD"},
      {"沪江小D", "hello", kEn, kJa, "/hujiang/app/jp/w/hello"},
      {"沪江小D", "こんにちは", kJa, kZh,
       "/hujiang/app/jp/w/%E3%81%93%E3%82%93%E3%81%AB%E3%81%A1%E3%81%AF"},
      // A word that is a dot segment stays in the path instead of stepping up a level.
      {"爱词霸", "..", kEn, kZh, "/iciba/../"},
      {"文国词霸", "..", kEn, kZh, "/veduchina/mini/en/w/.."},
      {"沪江小D", ".", kEn, kZh, "/hujiang/app/w/."},
      {"沪江小D", "..", kEn, kZh, "/hujiang/app/w/.."},
      {"法语助手", "être", kFr, kZh, "/frdic/dict/%C3%AAtre/"},
      {"法语助手", "你好", kZh, kFr, "/frdic/dict/%E4%BD%A0%E5%A5%BD/"},
      {"BabyLon", "hello", kEn, kZh,
       "/babylon/onlinebox.cgi?uris=&rt=ol&tid=pop&uil=EN&cid=QX7305+&term=hello&tl=CN&x=18&y=7"},
      {"BabyLon", "你好", kZh, kJa,
       "/babylon/onlinebox.cgi?uris=&rt=ol&tid=pop&uil=CN&cid=QX7305+&term=%E4%BD%A0%E5%A5%BD"
       "&tl=JA&x=18&y=7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.word);
    auto engine = MakeEngine(c.engine);
    Lookup(*engine, c.word, c.from, c.to);
    EXPECT_EQ(TakeTargets(), std::vector<std::string>{c.target});
  }
  for (const auto& request : server_.Requests()) EXPECT_EQ(request.method, "GET");
}

struct RefusalCase {
  std::string engine;
  int32_t from, to;
  std::string error;  // the run's error message; empty when the direction check refused
};

TEST_F(DictEngineTest, RefusedDirectionsAskNothingAndFail) {
  StartServer();
  const RefusalCase cases[] = {
      {"沪江小D", kZh, kZh, "翻译方向不支持！"},
      {"沪江小D", kEn, kEn, "翻译方向不支持！"},
      {"沪江小D", kZh, kKo, ""},  // not in its table
      {"法语助手", kEn, kZh, ""},
      {"爱词霸", kEn, kKo, ""},
      {"有道", kEn, kDe, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.from) + ">" + std::to_string(c.to));
    auto engine = MakeEngine(c.engine);
    const auto result = LookupResult(*engine, "hello", c.from, c.to);
    EXPECT_EQ(result.successed, 0);
    EXPECT_TRUE(result.entries.empty());
    EXPECT_EQ(engine->LastError(), c.error);
  }
  EXPECT_TRUE(TakeTargets().empty());
}

TEST_F(DictEngineTest, EngineWithoutServiceAddressAsksNothing) {
  StartServer(2, "有道");
  auto engine = MakeEngine("有道");
  EXPECT_EQ(LookupResult(*engine, "hello", kEn, kZh).successed, 0);
  EXPECT_TRUE(TakeTargets().empty());
}

struct ExtractionCase {
  std::string engine;
  std::string fixture;
  int32_t from, to;
  int successed;
  std::vector<Entry> entries;
};

TEST_F(DictEngineTest, ExtractsEntriesAndTellsMissesFromErrors) {
  StartServer();
  const ExtractionCase cases[] = {
      // 爱词霸: a row per head; a row without a head splits its cell at ";".
      {"爱词霸",
       "iciba-hello.html",
       kEn,
       kZh,
       1,
       {{"int.", {"喂；", "哈罗；", "你好，您好；"}},
        {"n.", {"“喂”的招呼声或问候声"}},
        {"", {"打招呼", "问候", "hello; hi", ""}}}},
      {"爱词霸", "iciba-no-rows.html", kEn, kZh, 1, {}},
      // A row without its second cell ends the run; the rows before it stay reported.
      {"爱词霸", "iciba-short-row.html", kEn, kZh, 0, {{"int.", {"喂；"}}}},
      {"爱词霸", "not-found.html", kEn, kZh, 0, {}},
      // 海词: the definition as it stands between <def> and </def>.
      {"海词",
       "dictcn-hello.xml",
       kEn,
       kZh,
       1,
       {{"", {"int.（见面打招呼或打电话用语）喂，哈罗\nn.“喂”的招呼声或问候声"}}}},
      {"海词", "dictcn-spaced-def.xml", kEn, kZh, 1, {{"", {" x "}}}},
      {"海词", "dictcn-blank-def.xml", kEn, kZh, 0, {}},
      {"海词", "dictcn-def-attribute.xml", kEn, kZh, 0, {}},
      {"海词", "dictcn-not-found.xml", kEn, kZh, 0, {}},
      // 百度: heads gather the first lines of the blocks after them; a bare head is lost.
      {"百度",
       "baidu-hello.html",
       kEn,
       kZh,
       1,
       {{"int.", {"喂；哈罗"}},
        {"n.", {"“喂”的招呼声或问候声", "打招呼"}},
        {"v.", {"说（或大声说）“喂”"}}}},
      {"百度", "baidu-heads.html", kEn, kZh, 1, {{"B", {"1", "2"}}}},
      {"百度", "baidu-one-child.html", kEn, kZh, 0, {}},
      {"百度", "baidu-no-explain.html", kEn, kZh, 0, {}},
      {"百度", "baidu-only-heads.html", kEn, kZh, 0, {}},
      {"百度", "not-found.html", kEn, kZh, 0, {}},
      // 有道: the second part of the pair's block, the other direction's block when missing;
      // a paragraph sets itself off with an empty line, as the page shows it.
      {"有道",
       "youdao-hello.html",
       kEn,
       kZh,
       1,
       {{"", {"int. 喂；哈罗", "n. 表示问候， 惊奇或唤起注意时的用语", "", "[ 复数 hellos ]"}}}},
      {"有道", "youdao-fallback.html", kZh, kEn, 1, {{"", {"hello", "hi"}}}},
      {"有道", "youdao-short-block.html", kEn, kZh, 0, {}},
      {"有道", "not-found.html", kEn, kZh, 0, {}},
      // 文国词霸: the lines before the example sentences.
      {"文国词霸",
       "veduchina-hello.html",
       kEn,
       kZh,
       1,
       {{"", {"hello", "[hə'ləu]", "int. 喂，你好", "n. 招呼，问候"}}}},
      {"文国词霸", "veduchina-examples-first.html", kEn, kZh, 1, {{"", {}}}},
      {"文国词霸", "not-found.html", kEn, kZh, 0, {}},
      // 英库: the body's third block.
      {"英库",
       "engkoo-hello.html",
       kEn,
       kZh,
       1,
       {{"",
         {"hello", "美 [heˈlo] 英 [həˈləʊ]", "int. 你好；喂；您好；哈喽", "n. 招呼；问候；打招呼",
          "网络 哈啰；哈罗；你好"}}}},
      {"英库", "engkoo-empty-third.html", kEn, kZh, 1, {{"", {}}}},
      {"英库", "engkoo-two-children.html", kEn, kZh, 0, {}},
      // QQ词典: JSON; English meanings with their part of speech, Chinese ones as lines.
      {"QQ词典",
       "qq-hello.json",
       kEn,
       kZh,
       1,
       {{"int.", {"喂，哈罗"}}, {"n.", {"“喂”的招呼声或问候声"}}}},
      {"QQ词典", "qq-netdes-broken.json", kEn, kZh, 1, {{"int.", {"喂，哈罗"}}}},
      {"QQ词典", "qq-eng-no-des.json", kEn, kZh, 1, {}},
      {"QQ词典", "qq-chinese.json", kZh, kEn, 1, {{"", {"hello", "hi", "how do you do"}}}},
      {"QQ词典",
       "qq-chinese-objects.json",
       kZh,
       kEn,
       1,
       {{"", {R"({"d":"ice","p":"n."})", "frost"}}}},
      {"QQ词典", "qq-chinese-no-des.json", kZh, kEn, 0, {}},
      {"QQ词典", "qq-other-lang.json", kEn, kZh, 0, {}},
      {"QQ词典", "qq-broken.txt", kEn, kZh, 0, {}},
      {"QQ词典", "qq-no-local.json", kEn, kZh, 0, {}},
      // 沪江小D: the pair's result block, a block without text being a miss.
      {"沪江小D",
       "hujiang-hello.html",
       kEn,
       kZh,
       1,
       {{"",
         {"hello", "英 [hə'ləʊ] 美 [hə'loʊ]", "int. 喂；你好（用于问候或打招呼）",
          "n. 表示问候，惊奇或唤起注意时的用语"}}}},
      {"沪江小D", "hujiang-japanese.html", kEn, kJa, 1, {{"", {"ハロー", "【感】你好，喂"}}}},
      {"沪江小D", "hujiang-empty.html", kEn, kZh, 0, {}},
      {"沪江小D", "hujiang-hello.html", kEn, kJa, 0, {}},  // the Japanese page's block is missing
      // 法语助手: the block's text without the text of its last part, first occurrence.
      {"法语助手",
       "frdic-bonjour.html",
       kFr,
       kZh,
       1,
       {{"", {"bonjour", "n.m. 日安，你好", "donner le bonjour à qn 向某人问好"}}}},
      {"法语助手", "frdic-repeated-tail.html", kFr, kZh, 1, {{"", {"salut ", "[口]再见", "你好"}}}},
      {"法语助手", "frdic-only-tail.html", kFr, kZh, 0, {}},
      {"法语助手", "not-found.html", kZh, kFr, 0, {}},
      // BabyLon: blank lines and download offers dropped.
      {"BabyLon",
       "babylon-hello.html",
       kEn,
       kZh,
       1,
       {{"",
         {"hello", "English-Chinese (S) Dictionary", "int. 喂，哈罗", "n. 招呼，问候", "v. 呼喊",
          "English-Chinese (T) Dictionary", "int. 喂，哈囉"}}}},
      {"BabyLon", "babylon-nothing-kept.html", kEn, kZh, 1, {{"", {}}}},
      {"BabyLon", "not-found.html", kEn, kZh, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.fixture);
    AnswerFixture(c.fixture);
    auto engine = MakeEngine(c.engine);
    const auto result = LookupResult(*engine, "hello", c.from, c.to);
    EXPECT_EQ(result.successed, c.successed);
    EXPECT_EQ(result.entries, c.entries);
  }
}

TEST_F(DictEngineTest, QQEmptyAnswerIsAMiss) {
  StartServer();
  Answer("", "text/html; charset=utf-8");
  auto engine = MakeEngine("QQ词典");
  const auto result = LookupResult(*engine, "hello", kEn, kZh);
  EXPECT_EQ(result.successed, 0);
  EXPECT_TRUE(engine->LastError().empty());  // a miss, not an error
}

TEST_F(DictEngineTest, YoudaoElementIdsKeepTheirLastValue) {
  StartServer();
  AnswerFixture("youdao-japanese.html");  // has only the Japanese-Chinese block
  auto engine = MakeEngine("有道");
  // Japanese to Korean sets no ids; on a fresh engine there are none to look for.
  EXPECT_EQ(LookupResult(*engine, "こんにちは", kJa, kKo).successed, 0);
  // Chinese to Japanese sets cjTrans and jcTrans; the page has the second.
  EXPECT_EQ(LookupResult(*engine, "你好", kZh, kJa).entries,
            (std::vector<Entry>{{"", {"你好", "白天见面时的问候语"}}}));
  // Japanese to Korean again: the ids of the previous lookup still count.
  EXPECT_EQ(LookupResult(*engine, "こんにちは", kJa, kKo).successed, 1);
  const auto targets = TakeTargets();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_NE(targets[0].find("&le=jap&"), std::string::npos);
  EXPECT_NE(targets[1].find("&le=jap&"), std::string::npos);
  EXPECT_NE(targets[2].find("&le=jap&"), std::string::npos);
}

TEST_F(DictEngineTest, EntriesOfTheLastRunGoWhenTheNextBegins) {
  StartServer();
  auto engine = MakeEngine("爱词霸");
  AnswerFixture("iciba-hello.html");
  EXPECT_EQ(LookupResult(*engine, "hello", kEn, kZh).entries.size(), 3u);
  AnswerFixture("iciba-no-rows.html");
  EXPECT_TRUE(LookupResult(*engine, "qwzx", kEn, kZh).entries.empty());
}

// Directions every engine serves, for the failure cases.
std::pair<int32_t, int32_t> ServedDirection(const std::string& engine) {
  if (engine == "法语助手") return {kFr, kZh};
  return {kEn, kZh};
}

// Every engine, asked in a direction it serves, ends without an answer and without entries.
void ExpectNoEngineAnswers() {
  for (const auto& site : DictSites()) {
    SCOPED_TRACE(site.name);
    auto engine = MakeEngine(site.name);
    const auto [from, to] = ServedDirection(site.name);
    const auto result = LookupResult(*engine, "hello", from, to);
    EXPECT_EQ(result.successed, 0);
    EXPECT_TRUE(result.entries.empty());
  }
}

// A page built to make the parser multiply its elements (a thousand formatting elements left
// open across twenty thousand blocks): read as far as the budget goes, and a lookup that finds
// nothing in that part says the page was read only in part.
TEST_F(DictEngineTest, APageThatMultipliesElementsIsReadInPart) {
  StartServer();
  std::string page = "<html><body><div>";
  for (int i = 0; i < 1000; ++i) page += "<b id=" + std::to_string(i) + ">";
  page += "</div>";
  for (int i = 0; i < 20000; ++i) page += "<div>R</div>";
  Answer(page, "text/html; charset=utf-8");
  auto engine = MakeEngine("海词");
  const auto result = LookupResult(*engine, "hello", kEn, kZh);
  EXPECT_EQ(result.successed, 0);
  EXPECT_EQ(OutcomeCode(engine->LastOutcome().kind), "unreadable");
  EXPECT_NE(engine->LastOutcome().detail.find("read only in part"), std::string::npos)
      << engine->LastOutcome().detail;
}

TEST_F(DictEngineTest, ServiceErrorsEndEveryEngineWithoutAnswer) {
  StartServer();
  Answer(Fixture("not-found.html"), "text/html; charset=utf-8", 500);
  ExpectNoEngineAnswers();
  EXPECT_EQ(TakeTargets().size(), DictSites().size());
}

TEST_F(DictEngineTest, UnreachableServiceEndsWithoutAnswer) {
  // A port that was open a moment ago and is closed now.
  FixtureServer closed;
  closed.Start();
  const std::string base = closed.Base();
  closed.Stop();
  UseServices(DictServicesIni(base, 2));
  ExpectNoEngineAnswers();
}

TEST_F(DictEngineTest, ServiceThatNeverAnswersRunsOutOfTime) {
  StartServer(1);
  Hang();
  auto engine = MakeEngine("爱词霸");
  const auto result = LookupResult(*engine, "hello", kEn, kZh);
  EXPECT_EQ(result.successed, 0);
  EXPECT_TRUE(result.entries.empty());
}

TEST_F(DictEngineTest, LookupCancelledDuringItsPageLoadDeliversNothing) {
  StartServer(5);
  Hang();
  auto engine = MakeEngine("百度");
  Collector collector;
  RunGate gate;
  engine->StartWorker({u"hello", kEn, kZh, {}, {&Collector::OnResult, &collector}}, gate);
  ASSERT_TRUE(WaitRequests(1));
  engine->CancelRun();
  EXPECT_FALSE(engine->Running());
  // Cancel aborts the transfer: the worker ends long before the service would answer.
  ASSERT_TRUE(gate.WaitIdle(3000));
  EXPECT_TRUE(collector.Results().empty());
  EXPECT_TRUE(engine->GetEntries().empty());
}

}  // namespace
}  // namespace vostra::test
