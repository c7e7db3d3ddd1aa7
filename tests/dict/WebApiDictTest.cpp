// The dictionary engines of today's web interfaces (有道词典, 必应词典, 金山词霸) driven directly
// against a local fixture service: the request each sends, what it reads from answers shaped
// like its service's own, and how answers without an entry, answers out of shape and errors end.
#include <gtest/gtest.h>

#include <mutex>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "DictTestSupport.h"
#include "common/TextCodec.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"
#include "web/ServiceConfig.h"

namespace vostra::test {
namespace {

using dict::TLexFetch;
using Query = std::vector<std::pair<std::string, std::string>>;

// Windows locale identifiers (LCIDs), the language codes each lookup passes as its from and to
// sides.
constexpr int32_t kZh = 2052, kEn = 1033, kJa = 1041, kKo = 1042, kFr = 1036, kDe = 1031;

// Each engine's service below its own prefix of the fixture server.
const std::vector<DictSite> kSites = {
    {"有道词典", "/youdao-web"}, {"必应词典", "/bing-dict"}, {"金山词霸", "/iciba-word"}};

// Content types for the fixture server: AnswerFixture picks one by file extension, and Check
// serves a literal 金山词霸 body as HTML and every other literal body as JSON, even when that body is
// not JSON.
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";

// Finds the engine by comparing its display name, in UTF-16, with the plugin definition's engine
// table, builds it through the entry's factory and calls Init before handing it out. An unknown
// name throws invalid_argument, as DictSiteOf does.
std::unique_ptr<TLexFetch> MakeEngine(const std::string& name) {
  for (const auto& entry : dict::LexFetchDefinition().Engines) {
    if (entry.Name != U16(name)) continue;
    std::unique_ptr<TWebTranslate> engine = entry.EngineClass();
    engine->Init();
    return std::unique_ptr<TLexFetch>(dynamic_cast<TLexFetch*>(engine.release()));
  }
  throw std::invalid_argument("no engine " + name);
}

// A word page of 金山词霸 around the given page data.
std::string IcibaPage(const std::string& data) {
  // The data is pasted into the page's data script as it stands, with no escaping or checking, so
  // a case can hand in broken JSON on purpose ("broken page data").
  return "<!DOCTYPE html><html><head><title>爱词霸</title></head><body><div id=\"__next\"></div>"
         "<script id=\"__NEXT_DATA__\" type=\"application/json\">" +
         data + "</script></body></html>";
}

// How one lookup ended.
struct Lookup {
  // When Run does not get exactly one document, this keeps DictResult's default successed of -1,
  // outcome stays empty and status stays 0, so every later expectation on the Lookup fails as
  // well.
  DictResult result;
  std::string outcome;  // the outcome's code
  long status = 0;      // the HTTP status of an http-status outcome
};

// One fixture server answers every path and method with whatever Answer set last. The handler runs
// on the server's threads while the test thread changes the answer, so body_, contentType_ and
// status_ are only touched under mutex_.
class WebApiDictTest : public ::testing::Test {
 protected:
  // The handler is registered before Start. UseServices comes after Start because it writes
  // server_.Base() into the services.ini.
  WebApiDictTest() {
    server_.Any(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Until a test calls Answer, each request gets status 200 with the body "{}" as JSON.
      res.status = status_;
      res.set_content(body_, contentType_);
    });
    server_.Start();
    UseServices();
  }

  // services.ini with every engine at the fixture server, and `more` sections.
  void UseServices(const std::string& more = {}) {
    std::string ini = "[DictTS]\n";
    for (const auto& site : kSites) ini += site.name + "=" + server_.Base() + site.prefix + "\n";
    ini += "[network]\nTimeout=3\nConnectTimeout=2\n" + more;
    folder_.WriteFile("files/services.ini", ini);
    // Reloaded after each write so that the engines built by later Run calls read the new file.
    web::ServiceConfig::Reload();
  }
  // All three parts are set under one lock, so a request never pairs the body of one answer with
  // the status of another.
  void Answer(const std::string& body, const std::string& contentType, int status = 200) {
    std::lock_guard lock(mutex_);
    body_ = body;
    contentType_ = contentType;
    status_ = status;
  }
  void AnswerFixture(const std::string& name, int status = 200) {
    Answer(Fixture(name), name.ends_with(".json") ? kJson : kHtml, status);
  }

  // Each call builds a fresh engine and runs it on the calling thread with worker index 0, a
  // RunGate and a callback bound to the collector. The collector is read as soon as the call
  // returns, with no wait, so the call is expected to have delivered its one document by then.
  Lookup Run(const std::string& engineName, const std::string& word, int32_t from, int32_t to) {
    auto engine = MakeEngine(engineName);
    Collector collector;
    RunGate gate;
    engine->RunEngineOnWorker(0, {U16(word), from, to, {}, {&Collector::OnResult, &collector}},
                              gate);
    Lookup lookup;
    const auto results = collector.Results();
    if (results.size() != 1) {
      ADD_FAILURE() << engineName << " delivered " << results.size() << " documents";
      return lookup;
    }
    lookup.result = ReadDictResult(results.front());
    // Outcome and HTTP status are read from the engine after the run. Tests check status only when
    // the outcome is http-status.
    lookup.outcome = std::string(OutcomeCode(engine->LastOutcome().kind));
    lookup.status = engine->LastOutcome().httpStatus;
    return lookup;
  }

  TempProgramFolder folder_;
  FixtureServer server_;
  std::mutex mutex_;
  std::string body_ = "{}";
  std::string contentType_ = kJson;
  int status_ = 200;
};

// The signs were computed with Python's hashlib when this test was written, not with the
// engine's code:
//   t = str((len(q.encode("utf-16-le")) // 2 + 7) % 10)
//   md5 = lambda s: hashlib.md5(s.encode("utf-8")).hexdigest()
//   sign = md5("web" + q + t + "Mk6hqtUp33DGGtoS63tTJbMUYjRrG1Lu" + md5(q + "webdict"))
struct SignedCase {
  std::string word;
  int32_t from, to;
  // le is the expected language field and t the expected digit. For example, "hello" has 5 UTF-16
  // units, so (5+7)%10 gives "2". "你好" has 2, giving "9". "rock & roll=1+1" has 15, giving "2".
  std::string le, t, sign;
};

TEST_F(WebApiDictTest, YoudaoPostsASignedFormForEachWord) {
  // Worked for 𠮷野家: 𠮷 counts two units, so the length is 4 and (4+7)%10 gives "1".
  const SignedCase cases[] = {
      {"hello", kEn, kZh, "en", "2", "3c71569a04e3231adce6ef811c67148a"},
      {"你好", kZh, kEn, "en", "9", "4d58e79991a4d93e72dc82041d4c7fe7"},
      {"café", kFr, kZh, "fr", "1", "3b8e9a6b8fc5cbfa3d14fc850b7e99f6"},
      // 𠮷 lies beyond the BMP: two UTF-16 code units, as the web client's script counts it.
      {"𠮷野家", kJa, kZh, "ja", "1", "293ab5d09b57a549988fb566a3e5c3d8"},
      // Characters that would split or change a form arrive as typed.
      {"rock & roll=1+1", kKo, kZh, "ko", "2", "35a1958e520212ef5aac664a274b8697"},
      // le names the foreign side, whichever way round.
      {"你好", kZh, kFr, "fr", "9", "4d58e79991a4d93e72dc82041d4c7fe7"},
  };
  // An answer without an entry, so extraction never matters here. Only the recorded request is
  // checked.
  AnswerFixture("youdao-web-unknown.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + " " + c.le);
    // Cleared for each case so that the one recorded request belongs to this lookup.
    server_.ClearRequests();
    Run("有道词典", c.word, c.from, c.to);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/youdao-web/jsonapi_s");
    // Query is a vector of pairs, so both the order and the values of the parameters must match.
    EXPECT_EQ(r.query, (Query{{"doctype", "json"}, {"jsonversion", "4"}}));
    EXPECT_NE(r.Header("Content-Type").find("application/x-www-form-urlencoded"),
              std::string::npos);
    // The form is compared field by field in this order. A word holding &, = or + must come back
    // as one intact q value.
    EXPECT_EQ(r.form, (Query{{"q", c.word},
                             {"le", c.le},
                             {"client", "web"},
                             {"keyfrom", "webdict"},
                             {"t", c.t},
                             {"sign", c.sign}}));
  }
}

TEST_F(WebApiDictTest, YoudaoSignsWithTheKeyOfTheServiceSettings) {
  // The key contains "&" so that the sign below differs from the default one only if the setting
  // is used verbatim.
  UseServices("[keys]\nYoudaoWebKey=my-key&x\n");
  AnswerFixture("youdao-web-unknown.json");
  Run("有道词典", "hello", kEn, kZh);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // hashlib, as above, with "my-key&x" for the key.
  EXPECT_EQ(requests[0].Form("sign"), "666a06a11eb673d044ec2cd575f9d9ab");
}

struct AddressCase {
  std::string engine, word;
  int32_t from, to;
  std::string path;
  Query query;
};

TEST_F(WebApiDictTest, BingAndIcibaGetTheirAddresses) {
  // The application id used when the settings give none; the end of this test replaces it with a
  // setting.
  const std::string appid = "371E7B2AF0F9B84EC491D731DF90A55719C7D209";
  const auto bing = [&appid](const std::string& word) {
    return Query{{"q", word}, {"appid", appid}, {"mkt", "zh-cn"}, {"pname", "bingdict"}};
  };
  // Words holding &, =, + or # must reach the service as a single query value, not split or cut at
  // the fragment mark.
  const AddressCase cases[] = {
      {"必应词典", "hello", kEn, kZh, "/bing-dict/api/v6/dictionarywords/search", bing("hello")},
      {"必应词典", "你好", kZh, kEn, "/bing-dict/api/v6/dictionarywords/search", bing("你好")},
      {"必应词典", "rock & roll=1+1#", kEn, kZh, "/bing-dict/api/v6/dictionarywords/search",
       bing("rock & roll=1+1#")},
      {"金山词霸", "hello", kEn, kZh, "/iciba-word/word", {{"w", "hello"}}},
      {"金山词霸", "你好", kZh, kEn, "/iciba-word/word", {{"w", "你好"}}},
      {"金山词霸", "a&w=b", kEn, kZh, "/iciba-word/word", {{"w", "a&w=b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.word);
    server_.ClearRequests();
    Run(c.engine, c.word, c.from, c.to);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].query, c.query);
  }

  // The application id is a setting.
  UseServices("[keys]\nBingDictAppId=MY&ID\n");
  server_.ClearRequests();
  Run("必应词典", "hello", kEn, kZh);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Query("appid"), "MY&ID");
}

// Each unsupported direction must end at once, with successed 0 and no entries.
TEST_F(WebApiDictTest, DirectionsTheEnginesDoNotServeAskNothing) {
  const struct {
    std::string engine;
    int32_t from, to;
  } cases[] = {
      {"有道词典", kEn, kJa},  // both in its table, but neither side Chinese
      {"有道词典", kZh, kZh}, {"有道词典", kZh, kDe},  // German is not in its table
      {"必应词典", kZh, kJa}, {"金山词霸", kEn, kFr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.from) + ">" + std::to_string(c.to));
    const Lookup lookup = Run(c.engine, "hello", c.from, c.to);
    EXPECT_EQ(lookup.outcome, "direction-unsupported");
    EXPECT_EQ(lookup.result.successed, 0);
    EXPECT_TRUE(lookup.result.entries.empty());
  }
  // The requests are never cleared in this test, so this proves that none of the cases reached the
  // server.
  EXPECT_TRUE(server_.Requests().empty());
}

// Written directly rather than through UseServices: an empty [DictTS] section and no [network]
// section, so no engine has an address.
TEST_F(WebApiDictTest, AnEngineWithoutAnAddressIsNotConfigured) {
  folder_.WriteFile("files/services.ini", "[DictTS]\n");
  web::ServiceConfig::Reload();
  for (const auto& site : kSites) {
    const Lookup lookup = Run(site.name, "hello", kEn, kZh);
    EXPECT_EQ(lookup.outcome, "not-configured") << site.name;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

struct ExtractionCase {
  std::string title, engine;
  // A literal body ending in ".json" or ".html" would be taken for a fixture name by Check.
  std::string body;  // a fixture file name (.json, .html) or the answer itself
  int32_t from, to;
  std::string outcome;
  std::vector<Entry> entries;
};

class WebApiExtraction : public WebApiDictTest {
 protected:
  // Every case looks up "hello", whatever input the answer's own meta names. successed must be 1
  // exactly when the outcome is answered, and the entries must match in order, head and lines
  // alike.
  void Check(const std::vector<ExtractionCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.engine + ": " + c.title);
      if (c.body.ends_with(".json") || c.body.ends_with(".html")) {
        AnswerFixture(c.body);
      } else {
        Answer(c.body, c.engine == "金山词霸" ? kHtml : kJson);
      }
      const Lookup lookup = Run(c.engine, "hello", c.from, c.to);
      EXPECT_EQ(lookup.outcome, c.outcome);
      // Any outcome other than answered, not-found and unreadable included, must give successed 0.
      EXPECT_EQ(lookup.result.successed, c.outcome == "answered" ? 1 : 0);
      EXPECT_EQ(lookup.result.entries, c.entries);
    }
  }
};

TEST_F(WebApiExtraction, Youdao) {
  // Appended to the literal Youdao answers so that they carry the meta member the fixtures show
  // alongside ec and web_trans.
  const std::string meta = R"("meta":{"input":"hello","le":"en","lang":"eng","dicts":[]})";
  Check({
      {"ec: phonetics, meanings split at their semicolons, word forms",
       "有道词典",
       "youdao-web-hello.json",
       kEn,
       kZh,
       "answered",
       {{"音标", {"英 /həˈləʊ/", "美 /həˈloʊ/"}},
        {"int.",
         {"喂，你好（用于问候或打招呼）", "喂，你好（打电话时的招呼语）",
          "喂，嘿（引起别人注意的招呼语）"}},
        {"n.", {"招呼，问候", "（Hello）（法）埃洛（人名）"}},
        {"v.", {"说（或大声说）“喂”", "打招呼"}},
        {"词形",
         {"复数：hellos", "第三人称单数：helloes", "现在分词：helloing", "过去式：helloed",
          "过去分词：helloed"}}}},
      {"no ec: the web translations, a key without values left out",
       "有道词典",
       "youdao-web-chinese.json",
       kZh,
       kEn,
       "answered",
       {{"你好", {"hello", "hi", "how do you do"}}, {"你好吗", {"How are you"}}}},
      {"ec.word as a list, a meaning without pos, no phonetics",
       "有道词典",
       R"({"ec":{"word":[{"trs":[{"tran":"a; b ；c"}]}]},)" + meta + "}",
       kEn,
       kZh,
       "answered",
       {{"", {"a", "b", "c"}}}},
      {"ec without meanings falls back to the web translations",
       "有道词典",
       R"({"ec":{"word":{"ukphone":"x","trs":[{"pos":"n.","tran":" ； "}]}},)"
       R"("web_trans":{"web-translation":[{"key":"hello","trans":[{"value":"你好"}]}]},)" +
           meta + "}",
       kEn,
       kZh,
       "answered",
       {{"hello", {"你好"}}}},
  });
}

// Bing answers group meanings by the description of their parts of speech. The literal case also
// shows an empty text fragment left out of the joined line.
TEST_F(WebApiExtraction, Bing) {
  Check({
      {"groups gathered by description in order; a group of examples only gives no line",
       "必应词典",
       "bing-dict-hello.json",
       kEn,
       kZh,
       "answered",
       {{"发音", {"US [heˈlo]", "UK [həˈləʊ]"}},
        {"快速释义", {"int. 你好；喂；您好；哈喽", "n. 招呼；问候", "网络 哈啰；打招呼"}},
        {"变形", {"复数：hellos；现在分词：helloing；过去式：helloed"}},
        {"权威英汉双解", {"int. 用于问候或打招呼"}}}},
      {"a Chinese word",
       "必应词典",
       R"({"value":[{"name":"你好","meaningGroups":[{"partsOfSpeech":[{"name":"网络",)"
       R"("description":"快速释义"}],"meanings":[{"richDefinitions":[{"fragments":[)"
       R"({"text":"hello"},{"text":""},{"text":"hi"}]}]}]}]}]})",
       kZh,
       kEn,
       "answered",
       {{"快速释义", {"网络 hello；hi"}}}},
  });
}

// Both fixtures are whole word pages; the entries come from the page data script inside them.
TEST_F(WebApiExtraction, Iciba) {
  Check({
      {"a whole page: phonetics, parts, word forms (empty ones left out)",
       "金山词霸",
       "iciba-word-hello.html",
       kEn,
       kZh,
       "answered",
       {{"音标", {"英 [həˈləʊ]", "美 [heˈloʊ]"}},
        {"int.", {"哈喽，喂", "你好，您好", "表示问候", "打招呼"}},
        {"n.", {"“喂”的招呼声或问候声"}},
        {"vi.", {"喊“喂”"}},
        {"词形",
         {"复数：hellos", "第三人称单数：helloes", "过去式：helloed", "过去分词：helloed",
          "现在分词：helloing"}}}},
      {"a Chinese word's page: pinyin, meanings as objects",
       "金山词霸",
       "iciba-word-chinese.html",
       kZh,
       kEn,
       "answered",
       {{"音标", {"拼音 [nǐ hǎo]"}}, {"", {"hello", "hi", "how do you do"}}}},
  });
}

// Here the answers keep their expected shape but hold no entry, which must end as not-found rather
// than unreadable.
TEST_F(WebApiExtraction, AnswersWithoutAnEntryAreNotFound) {
  const std::string meta = R"("meta":{"input":"qzxvw","le":"en","lang":"eng","dicts":[]})";
  // Nests `info` at the path of the page data where these cases put the word's entry, inside a
  // whole page.
  const auto icibaInfo = [](const std::string& info) {
    return IcibaPage(R"({"props":{"pageProps":{"initialReduxState":{"word":{"wordInfo":)"
                     R"({"baesInfo":)" +
                     info + "}}}}}}");
  };
  Check({
      {"typos only", "有道词典", "youdao-web-unknown.json", kEn, kZh, "not-found", {}},
      {"ec without meanings, no web translations",
       "有道词典",
       R"({"ec":{"word":{"ukphone":"x","trs":[]}},)" + meta + "}",
       kEn,
       kZh,
       "not-found",
       {}},
      {"web translations without values",
       "有道词典",
       R"({"web_trans":{"web-translation":[{"key":"qzxvw","trans":[]}]},)" + meta + "}",
       kEn,
       kZh,
       "not-found",
       {}},
      {"no meaning groups", "必应词典", "bing-dict-unknown.json", kEn, kZh, "not-found", {}},
      {"no word", "必应词典", R"({"value":[]})", kEn, kZh, "not-found", {}},
      {"examples only",
       "必应词典",
       R"({"value":[{"meaningGroups":[{"partsOfSpeech":[{"name":"例句","description":"例句"}],)"
       R"("meanings":[{"richDefinitions":[{"examples":["a","b"]}]}]}]}]})",
       kEn,
       kZh,
       "not-found",
       {}},
      {"a translation instead of symbols",
       "金山词霸",
       "iciba-word-unknown.html",
       kEn,
       kZh,
       "not-found",
       {}},
      {"no symbol",
       "金山词霸",
       icibaInfo(R"({"word_name":"qzxvw","symbols":[]})"),
       kEn,
       kZh,
       "not-found",
       {}},
      {"a symbol without parts",
       "金山词霸",
       icibaInfo(R"({"symbols":[{"ph_en":"x"}]})"),
       kEn,
       kZh,
       "not-found",
       {}},
  });
}

// Here an answer lacks a member it needs or has one of the wrong type, or is not JSON or a page at
// all, which must end as unreadable, unlike the empty answers above.
TEST_F(WebApiExtraction, AnswersOutOfShapeAreUnreadable) {
  const std::string meta = R"("meta":{"input":"hello","le":"en","lang":"eng","dicts":[]})";
  const auto icibaInfo = [](const std::string& info) {
    return IcibaPage(R"({"props":{"pageProps":{"initialReduxState":{"word":{"wordInfo":)"
                     R"({"baesInfo":)" +
                     info + "}}}}}}");
  };
  // 有道词典's literal bodies are served as JSON here even when they are pages, so the unreadable
  // outcome comes from the body, not from the content type.
  Check({
      {"the service's refusal",
       "有道词典",
       R"({"code":1,"msg":"request error"})",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"a page instead of JSON",
       "有道词典",
       "<html><body>请输入验证码</body></html>",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"a list", "有道词典", "[1,2]", kEn, kZh, "unreadable", {}},
      {"an object of none of its members",
       "有道词典",
       R"({"result":{"code":200}})",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"ec without word",
       "有道词典",
       R"({"ec":{"source":{}},)" + meta + "}",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"ec.word without trs",
       "有道词典",
       R"({"ec":{"word":{"usphone":"x"}},)" + meta + "}",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"web_trans without its list",
       "有道词典",
       R"({"web_trans":{"x":1},)" + meta + "}",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"an error object with status 200",
       "必应词典",
       "bing-dict-disabled.json",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"a word without meaningGroups",
       "必应词典",
       R"({"value":[{"name":"hello"}]})",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"a group without partsOfSpeech",
       "必应词典",
       R"({"value":[{"meaningGroups":[{"meanings":[]}]}]})",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"not JSON", "必应词典", "<html>Bing</html>", kEn, kZh, "unreadable", {}},
      {"a page without its data script",
       "金山词霸",
       "<html><body><div id=\"__next\">hello</div></body></html>",
       kEn,
       kZh,
       "unreadable",
       {}},
      {"broken page data",
       "金山词霸",
       IcibaPage(R"({"props":{"pageProps":)"),
       kEn,
       kZh,
       "unreadable",
       {}},
      {"page data without the entry",
       "金山词霸",
       IcibaPage(R"({"props":{"pageProps":{}}})"),
       kEn,
       kZh,
       "unreadable",
       {}},
      {"symbols that are no list",
       "金山词霸",
       icibaInfo(R"({"symbols":{"ph_en":"x"}})"),
       kEn,
       kZh,
       "unreadable",
       {}},
      {"parts that are no list",
       "金山词霸",
       icibaInfo(R"({"symbols":[{"parts":"int."}]})"),
       kEn,
       kZh,
       "unreadable",
       {}},
  });
}

// Every status is answered to all three engines. With 403, the body that gives unreadable at
// status 200 must still end as http-status, so the status is judged before the body.
TEST_F(WebApiDictTest, ErrorStatusesEndWithoutAnswer) {
  const struct {
    std::string body;
    int status;
    std::string outcome;
  } cases[] = {
      {"<html><body>Internal Server Error</body></html>", 500, "http-status"},
      {"<html><body>Too Many Requests</body></html>", 429, "too-many-requests"},
      {Fixture("bing-dict-disabled.json"), 403, "http-status"},
  };
  // Answer is set once per status and then serves all three engines' lookups.
  for (const auto& c : cases) {
    Answer(c.body, kHtml, c.status);
    for (const auto& site : kSites) {
      SCOPED_TRACE(site.name + " " + std::to_string(c.status));
      const Lookup lookup = Run(site.name, "hello", kEn, kZh);
      EXPECT_EQ(lookup.outcome, c.outcome);
      // 429 has its own outcome, so the status is compared only for the http-status cases.
      if (c.outcome == "http-status") {
        EXPECT_EQ(lookup.status, c.status);
      }
      EXPECT_EQ(lookup.result.successed, 0);
      EXPECT_TRUE(lookup.result.entries.empty());
    }
  }
}

// A started and stopped server yields a base address with nothing listening on it. Each engine
// must then end as cannot-connect without a document of entries.
TEST_F(WebApiDictTest, AServiceThatCannotBeReachedEndsWithoutAnswer) {
  FixtureServer closed;
  closed.Start();
  const std::string base = closed.Base();
  closed.Stop();
  // Written without a [network] section, unlike UseServices.
  std::string ini = "[DictTS]\n";
  for (const auto& site : kSites) ini += site.name + "=" + base + site.prefix + "\n";
  folder_.WriteFile("files/services.ini", ini);
  web::ServiceConfig::Reload();
  for (const auto& site : kSites)
    EXPECT_EQ(Run(site.name, "hello", kEn, kZh).outcome, "cannot-connect") << site.name;
}

}  // namespace
}  // namespace vostra::test
