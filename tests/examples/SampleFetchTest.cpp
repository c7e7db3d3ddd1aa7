// libSampleFetch.so through its C interface against local stand-ins of the seven services: the
// engine list, one query with every engine on, the request each engine sends, the directions it
// refuses, and cancelling and time limits.
#include <gtest/gtest.h>

#include <thread>

#include "ExampleHarness.h"
#include "plugin-runtime/ResultJson.h"

namespace vostra::test {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// The answer of every service to "hello", English to Chinese, and its expected document.
struct HelloCase {
  std::string engine;
  std::string fixture;
  std::string contentType;
  std::string expected;
};
const std::vector<HelloCase> kHello = {
    {"有道", "youdao-hello.xml", "text/xml; charset=utf-8", "youdao.json"},
    {"句酷", "jukuu-hello.html", "text/html; charset=utf-8", "jukuu.json"},
    {"爱词霸", "iciba-hello.html", "text/html; charset=utf-8", "iciba.json"},
    {"沪江小D", "hjdict-hello.html", "text/html; charset=utf-8", "hjdict.json"},
    {"英库", "engkoo-hello.json", "application/json; charset=utf-8", "engkoo.json"},
    {"海词", "dictcn-hello.xml", "text/xml", "dictcn.json"},
    {"QQ例句", "qq-hello.json", "text/html; charset=utf-8", "qq.json"},
};

class SampleFetchApiTest : public SampleFetchTest {
 protected:
  void ServeHello() {
    for (const auto& c : kHello) stub_.Set(c.engine, Fixture(c.fixture, c.contentType));
  }
};

TEST_F(SampleFetchApiTest, EngineListNamesTheOriginalSevenEnginesFirstInRegistrationOrder) {
  EXPECT_EQ(Lib().EngineList(),
            U16("有道,句酷,爱词霸,沪江小D,英库,海词,QQ例句,有道双语例句,Tatoeba,"));
}

TEST_F(SampleFetchApiTest, AllSevenEnginesAnswerAnEnglishWordWithTheirStoredDocuments) {
  std::string switches;
  for (const auto& c : kHello) switches += c.engine + "=1\n";
  Configure(switches);
  ServeHello();

  Collector collector;
  collector.Translate(Lib(), u"hello", kEn, kZh);
  ASSERT_TRUE(collector.WaitResults(kHello.size(), 15000));
  ASSERT_TRUE(WaitCompleted(Lib()));
  EXPECT_EQ(collector.Results().size(), kHello.size());
  for (const auto& c : kHello) {
    const std::u16string document = collector.ResultOf(JsonQuote(U16(c.engine)));
    EXPECT_EQ(ToUtf8(document), ReadFixture("expected/" + c.expected)) << c.engine;
  }
}

// What reaches each service: method, path, decoded query or form pairs in order.
struct RequestCase {
  std::string engine;
  std::string word;
  int32_t from, to;
  std::string method;
  std::string path;
  Query query;
  Query form;
};

Query YoudaoQuery(const std::string& word, const std::string& le) {
  return {{"client", "deskdict"},
          {"keyfrom", "deskdict.main"},
          {"q", "lj:" + word},
          {"xmlDetail", "true"},
          {"doctype", "xml"},
          {"xmlVersion", "5.1"},
          {"dogVersion", "1.0"},
          {"id", "a17f3e52c9b04d68"},
          {"vendor", "youdao.fanyiindex"},
          {"in", "YoudaoDict_youdao.fanyiindex_1_"},
          {"appVer", "3.1.17.9555"},
          {"le", le},
          {"xslVer", "3.0"},
          {"LTH", "78"}};
}

TEST_F(SampleFetchApiTest, EachEngineSendsItsRequest) {
  // A word with characters that would split a query or break a path if they went in raw.
  const std::string en = "rock & roll=1+1?#";
  const std::string zh = "你好 世界";
  const std::vector<RequestCase> cases = {
      {"有道", en, kEn, kZh, "POST", "/youdao/search", YoudaoQuery(en, "eng"), {}},
      {"有道", zh, kZh, kEn, "POST", "/youdao/search", YoudaoQuery(zh, "eng"), {}},
      {"有道", zh, kZh, kKo, "POST", "/youdao/search", YoudaoQuery(zh, "ko"), {}},
      {"有道",
       "konnichiwa",
       kJa,
       kZh,
       "POST",
       "/youdao/search",
       YoudaoQuery("konnichiwa", "jap"),
       {}},
      {"句酷", en, kEn, kZh, "GET", "/jukuu/search.php", {{"q", en}}, {}},
      {"句酷", "hello", kJa, kEn, "GET", "/jukuu/jsearch.php", {{"q", "hello"}}, {}},
      {"句酷", zh, kZh, kJa, "GET", "/jukuu/jsearch.php", {{"q", zh}}, {}},
      {"爱词霸",
       "rock & roll",
       kEn,
       kZh,
       "GET",
       "/iciba/v5client/djsearchV5.php/s/rock & roll/num/10",
       {},
       {}},
      {"爱词霸", zh, kZh, kEn, "GET", "/iciba/v5client/djsearchV5.php/s/" + zh + "/num/10", {}, {}},
      {"沪江小D", "rock & roll", kEn, kZh, "GET", "/hjdict/app/sent/rock & roll", {}, {}},
      {"沪江小D", zh, kZh, kJa, "GET", "/hjdict/app/jp/sent/" + zh, {}, {}},
      // A word that is a dot segment stays in the path instead of stepping up a level.
      {"爱词霸", "..", kEn, kZh, "GET", "/iciba/v5client/djsearchV5.php/s/../num/10", {}, {}},
      {"沪江小D", "..", kEn, kZh, "GET", "/hjdict/app/sent/..", {}, {}},
      {"英库",
       en,
       kEn,
       kZh,
       "POST",
       "/engkoo/io.aspx",
       {},
       {{"q", en}, {"t", "dict"}, {"ut", "default"}}},
      {"英库",
       zh,
       kZh,
       kEn,
       "POST",
       "/engkoo/io.aspx",
       {},
       {{"q", zh}, {"t", "dict"}, {"ut", "default"}}},
      {"海词", en, kEn, kZh, "GET", "/dictcn/ws.php", {{"q", en}}, {}},
      {"海词", zh, kZh, kEn, "GET", "/dictcn/ws.php", {{"q", zh}}, {}},
      {"QQ例句", en, kEn, kZh, "GET", "/qq/dict", {{"q", "lj:" + en}, {"f", "web"}}, {}},
      {"QQ例句", zh, kZh, kEn, "GET", "/qq/dict", {{"q", "lj:" + zh}, {"f", "web"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.word + " " + std::to_string(c.from) + ">" +
                 std::to_string(c.to));
    RunOne(c.engine, c.word, c.from, c.to);
    const auto requests = stub_.RequestsOf(c.engine);
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.query, c.query);
    if (!c.form.empty()) {
      EXPECT_NE(r.Header("Content-Type").find("application/x-www-form-urlencoded"),
                std::string::npos);
      EXPECT_EQ(r.form, c.form);
    }
    if (c.engine == "有道") {
      EXPECT_TRUE(r.body.empty());
    }
    stub_.ClearRequests();
  }
}

TEST_F(SampleFetchApiTest, TheYoudaoClientIdCanBeReplacedInTheServiceSettings) {
  folder_.WriteFile("files/services.ini",
                    "[ExamTS]\n有道=" + stub_.Base() + "/youdao\n[keys]\nYoudaoClientId=my id&x\n");
  Lib().UpdateConfig();
  RunOne("有道", "hello", kEn, kZh);
  const auto requests = stub_.RequestsOf("有道");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Query("id"), "my id&x");
  EXPECT_EQ(requests[0].Query("le"), "eng");
}

TEST_F(SampleFetchApiTest, RefusedDirectionsSendNothingAndFail) {
  ServeHello();
  const struct {
    std::string engine;
    int32_t from, to;
  } cases[] = {
      {"有道", kEn, 1031},  // German is not in its table
      {"句酷", kZh, kZh},   // in its table, but no page serves the pair
      {"句酷", kEn, kFr},   // French is not in its table
      {"爱词霸", kZh, kJa},
      {"沪江小D", kEn, kJa},  // both in its table, but no page serves the
                              // pair
      {"沪江小D", kJa, kJa},
      {"英库", kEn, kJa},
      {"海词", kZh, kKo},
      {"QQ例句", kJa, kZh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.from) + ">" + std::to_string(c.to));
    const Outcome outcome = RunOne(c.engine, "hello", c.from, c.to);
    EXPECT_EQ(outcome.successed, 0);
    EXPECT_TRUE(outcome.pairs.empty());
  }
  EXPECT_TRUE(stub_.Requests().empty());
}

TEST_F(SampleFetchApiTest, AnEngineWithoutAServiceAddressFailsWithoutARequest) {
  ServeHello();
  for (const std::string engine : {"有道", "爱词霸", "英库", "海词"}) {
    Configure("", 2, engine);
    EXPECT_EQ(RunOne(engine, "hello", kEn, kZh).successed, 0) << engine;
  }
  EXPECT_TRUE(stub_.Requests().empty());
}

// The held answer would come only after 20 s and the time limit is 30 s: a prompt end can only
// come from the abort.
TEST_F(SampleFetchApiTest, CancelAbortsAWaitingRequestAndDeliversNothing) {
  for (const std::string engine : {"有道", "海词", "句酷", "英库"}) {
    SCOPED_TRACE(engine);
    Configure("", 30);
    StubAnswer held = engine == "有道" ? Fixture("youdao-hello.xml", "text/xml") : StubAnswer{};
    held.hold = true;
    stub_.Set(engine, held);

    Collector cancelled;
    cancelled.TranslateEx(Lib(), u"hello", kEn, kZh, U16(engine));
    ASSERT_TRUE(stub_.WaitRequest(engine));
    Lib().Cancel();
    EXPECT_TRUE(Lib().Completed());

    // The next run on the same engine starts only after the cancelled one has ended.
    stub_.Set(engine, {"<error/>", "text/xml", 500});
    Collector next;
    next.TranslateEx(Lib(), u"hello", kEn, kZh, U16(engine));
    ASSERT_TRUE(next.WaitResults(1, 8000)) << "the cancelled request was not aborted";
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();
    EXPECT_TRUE(cancelled.Results().empty());
    EXPECT_EQ(cancelled.Begins().size(), 1u);
  }
}

TEST_F(SampleFetchApiTest, AServiceThatNeverAnswersEndsAtTheTimeLimit) {
  Configure("", 1);
  for (const std::string engine : {"有道", "海词", "QQ例句", "英库"}) {
    StubAnswer held = Fixture("youdao-hello.xml", "text/xml");
    held.hold = true;
    stub_.Set(engine, held);
    const Outcome outcome = RunOne(engine, "hello", kEn, kZh);
    EXPECT_EQ(outcome.successed, 0) << engine;
    EXPECT_TRUE(outcome.pairs.empty()) << engine;
  }
}

TEST_F(SampleFetchApiTest, AnUnreachableServiceFails) {
  std::string services = "[ExamTS]\n";
  for (const auto& e : Engines()) services += e.name + "=http://127.0.0.1:1" + e.prefix + "\n";
  folder_.WriteFile("files/services.ini", services + "[network]\nTimeout=2\n");
  Lib().UpdateConfig();
  for (const auto& e : Engines())
    EXPECT_EQ(RunOne(e.name, "hello", kEn, kZh).successed, 0) << e.name;
}

}  // namespace
}  // namespace vostra::test
