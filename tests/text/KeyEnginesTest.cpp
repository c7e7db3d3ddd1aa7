// The text engines that call a service with the user's own key (DeepL, 微软翻译, 谷歌云翻译,
// 百度翻译, 有道智云, 腾讯翻译君, 彩云小译, 火山翻译), a language model (AI翻译) or a self-hosted
// server (LibreTranslate), driven directly against a local server that answers in each service's
// shapes: the requests and their signatures, what they read from the answers, the services'
// refusals, and that nothing is sent without a key. The signatures are checked against the
// services' documented examples (百度翻译, 腾讯翻译君) and against values the openssl command
// recomputes from the request as captured (有道智云, 火山翻译).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "../support/FixtureServer.h"
#include "../support/LocalPorts.h"
#include "../support/PluginHarness.h"
#include "TextServices.h"
#include "common/TextCodec.h"
#include "engines/text/ServiceSigning.h"
#include "engines/text/TextEngines.h"
#include "plugin-runtime/ResultJson.h"
#include "web/ServiceKeys.h"
#include "web/ServiceConfig.h"

namespace vostra::test {
namespace {

using Json = nlohmann::json;
constexpr int32_t kZh = 2052, kEn = 1033, kJa = 1041;

// The names are the engines' own display names and keys.ini section names: EntryOf matches them
// against each entry's Name after conversion to UTF-16, and Routes and kKeysIni use the same
// strings, so a change here must be made in all three.
constexpr char kDeepL[] = "DeepL";
constexpr char kMicrosoft[] = "微软翻译";
constexpr char kGoogleCloud[] = "谷歌云翻译";
constexpr char kBaidu[] = "百度翻译";
constexpr char kYoudao[] = "有道智云";
constexpr char kTencent[] = "腾讯翻译君";
constexpr char kCaiyun[] = "彩云小译";
constexpr char kVolcengine[] = "火山翻译";
constexpr char kChat[] = "AI翻译";
constexpr char kLibre[] = "LibreTranslate";

// The eight engines that refuse to send anything without a key. AI翻译 and LibreTranslate are left
// out because both still run with no key, as WithoutItsKeyAnEngineSendsNothing checks.
const std::vector<std::string> kKeyEngines = {kDeepL,  kMicrosoft, kGoogleCloud, kBaidu,
                                              kYoudao, kTencent,   kCaiyun,      kVolcengine};

// The test's keys: none of them is anybody's real key.
constexpr char kKeysIni[] =
    "[DeepL]\nkey=test-deepl-0001:fx\n"
    "[微软翻译]\nkey=test-ms-0001\nregion=westeurope\n"
    "[谷歌云翻译]\nkey=test-gcloud-0001\n"
    "[百度翻译]\nappid=2015063000000001\nkey=test-baidu-0001\n"
    "[有道智云]\nappKey=test-youdao-app\nsecret=test-youdao-secret\n"
    "[腾讯翻译君]\nSecretId=test-tencent-id\nSecretKey=test-tencent-key\nRegion=ap-shanghai\n"
    "[彩云小译]\ntoken=test-caiyun-0001\n"
    "[火山翻译]\nAccessKeyId=test-volc-id\nSecretAccessKey=test-volc-secret\n"
    "[AI翻译]\nmodel=test-model:1b\nkey=sk-test-0001\n"
    "[LibreTranslate]\nkey=test-libre-0001\n";

// Ties an engine to its place under the one local server: prefix is appended to the server's base
// address in services.ini, and route is the "METHOD path" key the server's handler looks up.
struct Route {
  std::string engine;
  std::string prefix;  // of the engine's base address on the local server
  std::string route;   // "METHOD path" of its request
};

// Built once on first call. Every engine in EntryOf has exactly one row, so RouteOf and
// ServicesIni cover all ten.
const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {kDeepL, "/deepl", "POST /deepl/v2/translate"},
      {kMicrosoft, "/microsoft", "POST /microsoft/translate"},
      {kGoogleCloud, "/gcloud", "POST /gcloud/language/translate/v2"},
      {kBaidu, "/baidu", "POST /baidu/api/trans/vip/translate"},
      {kYoudao, "/youdao", "POST /youdao/api"},
      {kTencent, "/tencent", "POST /tencent/"},
      {kCaiyun, "/caiyun", "POST /caiyun/v1/translator"},
      {kVolcengine, "/volc", "POST /volc/"},
      {kChat, "/ai/v1", "POST /ai/v1/chat/completions"},
      {kLibre, "/libre", "POST /libre/translate"},
  };
  return routes;
}

// Throws for a name with no row, so a misspelt engine fails the test at once instead of silently
// matching no route.
std::string RouteOf(const std::string& engine) {
  for (const Route& r : Routes())
    if (r.engine == engine) return r.route;
  throw std::invalid_argument("no route for " + engine);
}

// Searches the ten engine entries by their UTF-16 Name and throws if none matches, just as RouteOf
// does.
TtsEngineInfo EntryOf(const std::string& name) {
  for (const TtsEngineInfo& entry :
       {text::DeepLTS(), text::MicrosoftTranslatorTS(), text::GoogleCloudTS(), text::BaiduFanyiTS(),
        text::YoudaoZhiyunTS(), text::TencentTmtTS(), text::CaiyunTS(), text::VolcengineTS(),
        text::ChatModelTS(), text::LibreTranslateTS()})
    if (entry.Name == U16(name)) return entry;
  throw std::invalid_argument("no engine " + name);
}

// Each engine is initialised before it is handed out, so callers can run it immediately.
std::unique_ptr<TWebTranslate> MakeEngine(const std::string& name) {
  std::unique_ptr<TWebTranslate> engine = EntryOf(name).EngineClass();
  engine->Init();
  return engine;
}

// One canned HTTP answer: status, Content-Type header and body, written as they stand by the
// server's handler.
struct Answer {
  int status = 200;
  std::string contentType;
  std::string body;
};

// Fixtures ending in ".txt" are served as an event stream (chat-stream.txt for AI翻译), and all
// other fixtures are served as UTF-8 JSON.
Answer Keyed(const std::string& name, int status = 200) {
  const bool stream = name.ends_with(".txt");
  return {status, stream ? "text/event-stream" : "application/json; charset=utf-8",
          Fixture("keyed/" + name)};
}
// A literal JSON body, for the edge cases no fixture covers.
Answer Body(std::string body, int status = 200) {
  return {status, "application/json; charset=utf-8", std::move(body)};
}

// The ten services under one local server, each answering from a queue per route (the last
// answer repeats), or with a function of the request.
class KeyedServices {
 public:
  using Dynamic = std::function<Answer(const httplib::Request&)>;

  KeyedServices() {
    // Answers every method and path. A request whose "METHOD path" has no function and no
    // non-empty queue gets the 404 HTML page, so an engine that builds a wrong address shows up as
    // HTTP 404 rather than a hang.
    server_.Any(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer{404, "text/html", "<html><body>Not Found</body></html>"};
      {
        std::lock_guard lock(mutex_);
        // The key is the method and the path only; the query string is not part of it, so
        // Microsoft's and Volcengine's query parameters do not change the route.
        const std::string key = req.method + " " + req.path;
        // A function set with SetDynamic takes precedence over any queued answer for the same
        // route.
        if (auto dynamic = dynamic_.find(key); dynamic != dynamic_.end()) {
          answer = dynamic->second(req);
        } else if (auto queue = queues_.find(key);
                   queue != queues_.end() && !queue->second.empty()) {
          answer = queue->second.front();
          // The last answer is never popped. It repeats for every later request, so a retry or a
          // second run sees the same answer again.
          if (queue->second.size() > 1) queue->second.pop_front();
        }
      }
      // The mutex is already released here, so writing the response never blocks Set or
      // AnswerNormally in another thread.
      res.status = answer.status;
      res.set_content(answer.body, answer.contentType);
    });
    server_.Start();
    // Fills every route with its success fixture before any test runs.
    AnswerNormally();
  }

  // Clears all queues and functions before refilling them. AnswersAndRefusals calls this before
  // each case, so a refusal set for one engine cannot leak into the next case.
  void AnswerNormally() {
    std::lock_guard lock(mutex_);
    queues_.clear();
    dynamic_.clear();
    const std::map<std::string, std::string> fixtures = {{kDeepL, "deepl-ok.json"},
                                                         {kMicrosoft, "microsoft-ok.json"},
                                                         {kGoogleCloud, "google-cloud-ok.json"},
                                                         {kBaidu, "baidu-fanyi-ok.json"},
                                                         {kYoudao, "youdao-openapi-ok.json"},
                                                         {kTencent, "tencent-tmt-ok.json"},
                                                         {kCaiyun, "caiyun-ok.json"},
                                                         {kVolcengine, "volcengine-ok.json"},
                                                         {kChat, "chat-stream.txt"},
                                                         {kLibre, "libretranslate-ok.json"}};
    // Each queue holds one answer, which by the rule above repeats for any number of requests.
    for (const auto& [engine, fixture] : fixtures) queues_[RouteOf(engine)] = {Keyed(fixture)};
  }
  // Replaces the route's whole queue. An empty vector leaves an empty deque, and the handler then
  // falls back to the 404 page.
  void Set(const std::string& engine, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    queues_[RouteOf(engine)] = std::deque<Answer>(answers.begin(), answers.end());
  }
  void SetDynamic(const std::string& engine, Dynamic answer) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier function for this route. Because it takes precedence, it also hides the
    // queue until AnswerNormally clears it.
    dynamic_[RouteOf(engine)] = std::move(answer);
  }

  // services.ini with every engine below its prefix; `without` has no address.
  std::string ServicesIni(const std::string& without = "", const std::string& network = "") const {
    // Every route except `without` gets an address. Leaving one out is how the tests reach an
    // engine's default host (DeepL, AI翻译) or its not-configured state (LibreTranslate).
    std::string ini = "[TextTS]\n";
    for (const Route& r : Routes())
      if (r.engine != without) ini += r.engine + "=" + server_.Base() + r.prefix + "\n";
    // The fixed timeouts come first and `network` is appended after them, so extra lines such as a
    // Proxy setting end up in the same [network] section.
    return ini + "[network]\nTimeout=3\nConnectTimeout=2\nModelTimeout=3\n" + network;
  }
  std::vector<RecordedRequest> Requests() { return server_.Requests(); }
  void ClearRequests() { server_.ClearRequests(); }
  // The Host header and masked addresses that the tests expect are built from this, so they match
  // whatever port the server was given.
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

 private:
  FixtureServer server_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> queues_;
  std::map<std::string, Dynamic> dynamic_;
};

struct RunResult {
  std::u16string document;
  RunOutcome outcome;
  std::string Code() const {
    if (outcome.kind == Outcome::HttpStatus) return "HTTP " + std::to_string(outcome.httpStatus);
    return std::string(OutcomeCode(outcome.kind));
  }
};

// Runs the engine once and reads the collector after the call returns. It yields the first
// delivered document, or an empty string if nothing was delivered, together with the engine's last
// outcome.
RunResult RunOnce(TWebTranslate& engine, const std::u16string& text, int32_t from, int32_t to) {
  Collector collector;
  RunGate gate;
  const RunRequest request{text, from, to, {}, {&Collector::OnResult, &collector}};
  engine.RunEngineOnWorker(0, request, gate);
  const auto results = collector.Results();
  return {results.empty() ? std::u16string() : results.front(), engine.LastOutcome()};
}

// The document an engine delivers for index 0: successed is false with an empty text for every
// failure, as AnswersAndRefusals expects.
std::u16string Document(const std::string& engine, bool successed, const std::string& result) {
  return ResultDocument(0, successed, U16(engine), TextElements(U16(result)));
}

// True only for exactly `size` characters, all drawn from `characters`. For example, a salt of
// "1435660288" passes with digits and size 10, but a nine-digit salt fails.
bool AllOf(const std::string& text, const char* characters, size_t size) {
  return text.size() == size && text.find_first_not_of(characters) == std::string::npos;
}
// A SHA-256 signature is 64 lowercase hex digits and MD5 is 32; uppercase or short output fails.
bool IsLowerHex(const std::string& text, size_t size) {
  return AllOf(text, "0123456789abcdef", size);
}

// The hex digest that the openssl command computes of `data` (dgst with `arguments`).
std::string OpenSslDigest(const std::string& arguments, const std::string& data) {
  // mkstemp replaces the six X's in place, so `path` names the created file afterwards and is
  // later removed with unlink.
  char path[] = "/tmp/vostra-digest-XXXXXX";
  const int fd = mkstemp(path);
  // Returns an empty digest if the file cannot be created, and the comparison that uses it then
  // fails.
  if (fd < 0) return {};
  // A short write skips openssl altogether. The data is written as raw bytes, so UTF-8 text is
  // hashed exactly as it was sent.
  const bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ::close(fd);
  std::string out;
  if (written) {
    if (FILE* pipe =
            popen(("openssl dgst " + arguments + " -r " + path + " 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
  }
  unlink(path);
  // Keeps the text up to the first space, which is the hex digest. An empty `out` gives npos, so
  // the whole (empty) string is returned.
  return out.substr(0, out.find(' '));
}
std::string OpenSslSha256(const std::string& data) { return OpenSslDigest("-sha256", data); }
std::string OpenSslMd5(const std::string& data) { return OpenSslDigest("-md5", data); }
// The key is passed as hex, so a previous digest in hex can be fed straight back as the next key,
// as the Volcengine key chain does.
std::string OpenSslHmac(const std::string& hexKey, const std::string& data) {
  return OpenSslDigest("-sha256 -mac HMAC -macopt hexkey:" + hexKey, data);
}
// Turns a text secret into hex for the first HMAC in a chain, e.g. "ab" becomes "6162".
std::string HexOf(const std::string& text) { return text::LowerHex(text); }

class KeyEnginesTest : public ::testing::Test {
 protected:
  // Every test starts with all ten addresses and every test key. A test that rewrites either file
  // changes only its own run.
  void SetUp() override {
    WriteServices(services_.ServicesIni());
    WriteKeys(kKeysIni);
  }
  // Each write is followed by a Reload so the next engine reads the new file; writing alone would
  // leave the earlier settings in force.
  void WriteServices(const std::string& ini) {
    folder_.WriteFile("files/services.ini", ini);
    web::ServiceConfig::Reload();
  }
  void WriteKeys(const std::string& ini) {
    folder_.WriteFile("files/keys.ini", ini);
    ServiceKeys::Reload();
  }
  RunResult Run(const std::string& engine, const std::u16string& text = u"hello 世界",
                int32_t from = kEn, int32_t to = kZh) {
    // A fresh engine per run, so any state an engine keeps does not carry between runs. The
    // suspension check keeps one engine to see that state.
    auto object = MakeEngine(engine);
    return RunOnce(*object, text, from, to);
  }
  RecordedRequest OnlyRequest() {
    const auto seen = services_.Requests();
    // EXPECT rather than ASSERT, so a wrong count is reported but the caller's checks still run.
    // It returns the last request, or an empty one if none arrived.
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? RecordedRequest{} : seen.back();
  }

  TempProgramFolder folder_;
  KeyedServices services_;
};

// Each service's request: method, address, headers and body as the service documents them.
TEST_F(KeyEnginesTest, RequestsAreTheServicesOwn) {
  using Check = std::function<void(const RecordedRequest&)>;
  const std::string json = "application/json";
  // Each check sees only the request that the same engine's run just sent. The checks compare
  // bodies as exact strings, so key order and spacing matter.
  const std::vector<std::pair<std::string, Check>> cases = {
      {kDeepL,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.Header("Authorization"), "DeepL-Auth-Key test-deepl-0001:fx");
         EXPECT_EQ(r.Header("Content-Type"), json);
         EXPECT_TRUE(r.query.empty());
         EXPECT_EQ(r.body, R"({"text":["hello 世界"],"target_lang":"ZH","source_lang":"EN"})");
       }},
      {kMicrosoft,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.query, (std::vector<std::pair<std::string, std::string>>{
                                {"api-version", "3.0"}, {"from", "en"}, {"to", "zh-Hans"}}));
         EXPECT_EQ(r.Header("Ocp-Apim-Subscription-Key"), "test-ms-0001");
         EXPECT_EQ(r.Header("Ocp-Apim-Subscription-Region"), "westeurope");
         EXPECT_EQ(r.body, R"([{"Text":"hello 世界"}])");
       }},
      {kGoogleCloud,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.query,
                   (std::vector<std::pair<std::string, std::string>>{{"key", "test-gcloud-0001"}}));
         EXPECT_EQ(r.body, R"({"q":"hello 世界","source":"en","target":"zh-CN","format":"text"})");
       }},
      {kBaidu,
       [&](const RecordedRequest& r) {
         // ASSERT inside the lambda leaves only the lambda, so the remaining engines are still
         // checked.
         ASSERT_EQ(r.form.size(), 6u);
         EXPECT_EQ(r.form[0], (std::pair<std::string, std::string>{"q", "hello 世界"}));
         EXPECT_EQ(r.form[1], (std::pair<std::string, std::string>{"from", "en"}));
         EXPECT_EQ(r.form[2], (std::pair<std::string, std::string>{"to", "zh"}));
         EXPECT_EQ(r.form[3], (std::pair<std::string, std::string>{"appid", "2015063000000001"}));
         EXPECT_EQ(r.form[4].first, "salt");
         // The salt must be ten decimal digits. Its value varies, so the signature is recomputed
         // from the salt that was actually sent.
         EXPECT_TRUE(AllOf(r.Form("salt"), "0123456789", 10)) << r.Form("salt");
         EXPECT_EQ(r.form[5].first, "sign");
         // MD5 of appid + q + salt + key, q as UTF-8 before the form's encoding.
         EXPECT_EQ(r.Form("sign"),
                   OpenSslMd5("2015063000000001hello 世界" + r.Form("salt") + "test-baidu-0001"));
       }},
      {kYoudao,
       [&](const RecordedRequest& r) {
         std::vector<std::string> names;
         for (const auto& field : r.form) names.push_back(field.first);
         EXPECT_EQ(names, (std::vector<std::string>{"q", "from", "to", "appKey", "salt", "sign",
                                                    "signType", "curtime"}));
         EXPECT_EQ(r.Form("q"), "hello 世界");
         EXPECT_EQ(r.Form("from"), "en");
         EXPECT_EQ(r.Form("to"), "zh-CHS");
         EXPECT_EQ(r.Form("appKey"), "test-youdao-app");
         EXPECT_EQ(r.Form("signType"), "v3");
         // curtime must lie within 60 seconds of the test's own clock, which is as close as a live
         // timestamp can be checked.
         EXPECT_LE(std::labs(std::stol(r.Form("curtime")) - static_cast<long>(std::time(nullptr))),
                   60);
         // Only the shape is checked here: 64 lowercase hex digits. The value is recomputed in
         // YoudaoSignsALongTextByItsEnds.
         EXPECT_TRUE(IsLowerHex(r.Form("sign"), 64));
       }},
      {kTencent,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.body,
                   R"({"SourceText":"hello 世界","Source":"en","Target":"zh","ProjectId":0})");
         EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
         // Host is one of the signed headers, so it must be the local server's address exactly,
         // port included.
         EXPECT_EQ(r.Header("Host"), services_.HostPort());
         EXPECT_EQ(r.Header("X-TC-Action"), "TextTranslate");
         EXPECT_EQ(r.Header("X-TC-Version"), "2018-03-21");
         EXPECT_EQ(r.Header("X-TC-Region"), "ap-shanghai");
         const std::string timestamp = r.Header("X-TC-Timestamp");
         EXPECT_LE(std::labs(std::stol(timestamp) - static_cast<long>(std::time(nullptr))), 60);
         // The scope's date is the timestamp's UTC date.
         const std::string date = text::UtcDate(std::stoll(timestamp));
         const std::string head = "TC3-HMAC-SHA256 Credential=test-tencent-id/" + date +
                                  "/tmt/tc3_request, SignedHeaders=content-type;host, Signature=";
         EXPECT_TRUE(r.Header("Authorization").starts_with(head)) << r.Header("Authorization");
       }},
      {kCaiyun,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.Header("x-authorization"), "token test-caiyun-0001");
         EXPECT_EQ(
             r.body,
             R"({"source":["hello 世界"],"trans_type":"en2zh","request_id":"vostra","detect":true})");
       }},
      {kVolcengine,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.query, (std::vector<std::pair<std::string, std::string>>{
                                {"Action", "TranslateText"}, {"Version", "2020-06-01"}}));
         EXPECT_EQ(r.body,
                   R"({"SourceLanguage":"en","TargetLanguage":"zh","TextList":["hello 世界"]})");
         // The payload hash header must be SHA-256 of the body bytes exactly as captured.
         EXPECT_EQ(r.Header("X-Content-Sha256"), OpenSslSha256(r.body));
         const std::string xDate = r.Header("X-Date");
         // Only the layout of X-Date is checked: 16 characters, 'T' at index 8 and 'Z' at the end.
         // Its first eight characters are the scope date.
         EXPECT_TRUE(xDate.size() == 16 && xDate[8] == 'T' && xDate.back() == 'Z') << xDate;
         const std::string head =
             "HMAC-SHA256 Credential=test-volc-id/" + xDate.substr(0, 8) +
             "/cn-north-1/translate/request, "
             "SignedHeaders=content-type;host;x-content-sha256;x-date, Signature=";
         EXPECT_TRUE(r.Header("Authorization").starts_with(head)) << r.Header("Authorization");
       }},
      {kChat,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(r.Header("Authorization"), "Bearer sk-test-0001");
         EXPECT_EQ(r.Header("Accept"), "text/event-stream");
         const Json body = Json::parse(r.body);
         EXPECT_EQ(body["model"], "test-model:1b");
         EXPECT_EQ(body["stream"], true);
         ASSERT_EQ(body["messages"].size(), 2u);
         EXPECT_EQ(body["messages"][0]["role"], "system");
         const std::string instruction = body["messages"][0]["content"];
         EXPECT_NE(instruction.find("translation only"), std::string::npos) << instruction;
         EXPECT_EQ(body["messages"][1]["role"], "user");
         // The text is sent inside triple quotes after a line naming the target language; the
         // system message must contain "translation only".
         EXPECT_EQ(body["messages"][1]["content"],
                   "Translate into Simplified Chinese:\n\"\"\"\nhello 世界\n\"\"\"");
       }},
      {kLibre,
       [&](const RecordedRequest& r) {
         EXPECT_EQ(
             r.body,
             R"({"q":"hello 世界","source":"en","target":"zh","format":"text","api_key":"test-libre-0001"})");
       }},
  };
  // Requests are cleared before each run, so OnlyRequest sees exactly this engine's request and
  // the route check compares it with the Routes table.
  for (const auto& [engine, check] : cases) {
    SCOPED_TRACE(engine);
    services_.ClearRequests();
    const RunResult run = Run(engine);
    EXPECT_EQ(run.Code(), "answered") << run.outcome.detail;
    const RecordedRequest r = OnlyRequest();
    EXPECT_EQ(r.method + " " + r.path, RouteOf(engine));
    check(r);
  }
}

// Other directions go out in each service's codes.
TEST_F(KeyEnginesTest, DirectionsAreTheServicesCodes) {
  // Each case holds the engine, the from and to ids, how to read the direction back from the
  // request, and the codes expected there.
  const std::vector<std::tuple<std::string, int32_t, int32_t,
                               std::function<std::string(const RecordedRequest&)>, std::string>>
      cases = {
          {kDeepL, kZh, kJa,
           [](const RecordedRequest& r) {
             return Json::parse(r.body)["source_lang"].get<std::string>() + ">" +
                    Json::parse(r.body)["target_lang"].get<std::string>();
           },
           "ZH>JA"},
          {kMicrosoft, kJa, kZh,
           [](const RecordedRequest& r) { return r.Query("from") + ">" + r.Query("to"); },
           "ja>zh-Hans"},
          {kBaidu, kZh, kJa,
           [](const RecordedRequest& r) { return r.Form("from") + ">" + r.Form("to"); }, "zh>jp"},
          {kBaidu, kZh, 1042,
           [](const RecordedRequest& r) { return r.Form("from") + ">" + r.Form("to"); }, "zh>kor"},
          {kYoudao, kZh, kEn,
           [](const RecordedRequest& r) { return r.Form("from") + ">" + r.Form("to"); },
           "zh-CHS>en"},
          {kCaiyun, kJa, kZh,
           [](const RecordedRequest& r) {
             return Json::parse(r.body)["trans_type"].get<std::string>();
           },
           "ja2zh"},
          {kChat, kZh, kJa,
           [](const RecordedRequest& r) {
             return Json::parse(r.body)["messages"][1]["content"].get<std::string>().substr(0, 24);
           },
           "Translate into Japanese:"},
      };
  for (const auto& [engine, from, to, seen, expected] : cases) {
    SCOPED_TRACE(engine + " " + expected);
    services_.ClearRequests();
    // The run's outcome is not checked here; only the codes the request carried are.
    Run(engine, u"你好", from, to);
    EXPECT_EQ(seen(OnlyRequest()), expected);
  }
  // A language the table lacks asks nothing.
  services_.ClearRequests();
  // All ten engines, the keyless ones included, must refuse id 9999 before sending anything, which
  // the empty request log then proves.
  for (const Route& r : Routes())
    EXPECT_EQ(Run(r.engine, u"hello", 9999, kZh).Code(), "direction-unsupported") << r.engine;
  EXPECT_TRUE(services_.Requests().empty());
}

// Without its keys an engine sends nothing and says it is not configured; AI翻译 needs no key
// (a local model) and LibreTranslate needs its server's address.
TEST_F(KeyEnginesTest, WithoutItsKeyAnEngineSendsNothing) {
  // An empty keys.ini removes every section, so each key engine finds no key.
  WriteKeys("");
  for (const std::string& engine : kKeyEngines) {
    SCOPED_TRACE(engine);
    const RunResult run = Run(engine);
    EXPECT_EQ(run.Code(), "not-configured");
    EXPECT_EQ(run.outcome.detail, "no key in keys.ini");
    EXPECT_EQ(run.document, Document(engine, false, ""));
  }
  // Runs that are not configured are no failures of the service: the engine is not suspended.
  auto deepl = MakeEngine(kDeepL);
  // One run more than kFailuresBeforeSuspension. If a not-configured run counted as a failure, the
  // engine would be suspended and SuspendedForMs would not be 0.
  for (int i = 0; i < kFailuresBeforeSuspension + 1; ++i)
    EXPECT_EQ(RunOnce(*deepl, u"hello", kEn, kZh).Code(), "not-configured");
  EXPECT_EQ(deepl->SuspendedForMs(), 0);
  // Half of a pair is no key either; a key of blanks is none.
  WriteKeys(
      "[百度翻译]\nappid=2015063000000001\n[腾讯翻译君]\nSecretId=id\nSecretKey=  \n"
      "[火山翻译]\nSecretAccessKey=s\n[有道智云]\nappKey=a\n");
  // Each engine here has only one half of its pair, or a key made of blanks; the server must still
  // receive nothing.
  for (const std::string engine : {kBaidu, kTencent, kVolcengine, kYoudao})
    EXPECT_EQ(Run(engine).Code(), "not-configured") << engine;
  EXPECT_TRUE(services_.Requests().empty());

  // A local model: no Authorization, the default model.
  EXPECT_EQ(Run(kChat).Code(), "answered");
  // The log is still empty from the checks above, so this is the chat run's own request. Its model
  // is the default one because keys.ini has no [AI翻译].
  RecordedRequest chat = OnlyRequest();
  EXPECT_EQ(chat.Header("Authorization"), "");
  EXPECT_EQ(Json::parse(chat.body)["model"], "qwen2.5:7b");
  // 微软翻译 of a global resource: no region, no region header.
  WriteKeys("[微软翻译]\nkey=test-ms-0001\n");
  services_.ClearRequests();
  EXPECT_EQ(Run(kMicrosoft).Code(), "answered");
  EXPECT_FALSE(OnlyRequest().headers.count("Ocp-Apim-Subscription-Region"));
  // LibreTranslate without a key: no api_key member; without an address: nothing sent.
  services_.ClearRequests();
  // keys.ini now holds only the Microsoft section, so LibreTranslate runs with no key and must
  // leave api_key out of the body.
  EXPECT_EQ(Run(kLibre).Code(), "answered");
  EXPECT_FALSE(Json::parse(OnlyRequest().body).contains("api_key"));
  services_.ClearRequests();
  // The address is removed while everything else stays. Without it LibreTranslate is not
  // configured and sends nothing.
  WriteServices(services_.ServicesIni(kLibre));
  const RunResult libre = Run(kLibre);
  EXPECT_EQ(libre.Code(), "not-configured");
  EXPECT_TRUE(services_.Requests().empty());
}

// What the engines read from their services' answers, and how each refusal ends the run: the
// service's own message is the outcome's detail.
TEST_F(KeyEnginesTest, AnswersAndRefusals) {
  struct Case {
    std::string engine;
    Answer answer;
    std::string outcome;
    std::string result;  // the translation, or a part of the detail for a failure
  };
  // For a failure, result is a piece of the outcome detail. An empty piece is found in any detail,
  // so those cases check only the outcome code and the empty failed document.
  const std::vector<Case> cases = {
      {kDeepL, Keyed("deepl-ok.json"), "answered", "你好，世界"},
      {kDeepL, Keyed("deepl-wrong-key.json", 403), "HTTP 403", "Authorization failed"},
      {kDeepL, Keyed("deepl-quota.json", 456), "HTTP 456", "quota used up: Quota Exceeded"},
      {kDeepL, Body("Too many requests", 429), "too-many-requests", "HTTP 429"},
      {kDeepL, Body(R"({"translations":[]})"), "unreadable", "translations[0].text"},
      {kDeepL, Body(R"({"translations":[{"text":"  "}]})"), "not-found", "blank"},

      {kMicrosoft, Keyed("microsoft-ok.json"), "answered", "你好，世界"},
      {kMicrosoft, Keyed("microsoft-unauthorized.json", 401), "HTTP 401",
       "credentials are missing or invalid"},
      {kMicrosoft, Body(R"([{"translations":[]}])"), "unreadable", ""},

      {kGoogleCloud, Keyed("google-cloud-ok.json"), "answered", "你好，世界"},
      {kGoogleCloud, Keyed("google-cloud-bad-key.json", 400), "HTTP 400", "API key not valid"},
      {kGoogleCloud, Body(R"({"data":{}})"), "unreadable", ""},

      // The lines of trans_result, joined.
      {kBaidu, Keyed("baidu-fanyi-ok.json"), "answered", "你好\n世界"},
      {kBaidu, Keyed("baidu-fanyi-limit.json"), "too-many-requests", "54003 Invalid Access Limit"},
      {kBaidu, Keyed("baidu-fanyi-sign.json"), "not-configured", "54001 Invalid Sign"},
      {kBaidu, Body(R"({"error_code":58001,"error_msg":"INVALID_TO_PARAM"})"),
       "direction-unsupported", "58001"},
      {kBaidu, Body(R"({"error_code":"52002","error_msg":"SYSTEM ERROR"})"), "unreadable",
       "52002 SYSTEM ERROR"},
      {kBaidu, Body(R"({"from":"en","to":"zh"})"), "unreadable", "trans_result"},

      {kYoudao, Keyed("youdao-openapi-ok.json"), "answered", "你好，世界"},
      {kYoudao, Keyed("youdao-openapi-sign.json"), "not-configured", "errorCode 202"},
      {kYoudao, Body(R"({"errorCode":"411"})"), "too-many-requests", "errorCode 411"},
      {kYoudao, Body(R"({"errorCode":"999"})"), "unreadable", "errorCode 999"},
      {kYoudao, Body(R"({"errorCode":"0","translation":[]})"), "unreadable", ""},

      {kTencent, Keyed("tencent-tmt-ok.json"), "answered", "你好，世界"},
      {kTencent, Keyed("tencent-tmt-signature.json"), "not-configured",
       "AuthFailure.SignatureFailure: The provided credentials"},
      {kTencent, Keyed("tencent-tmt-limit.json"), "too-many-requests", "RequestLimitExceeded"},
      {kTencent, Body(R"({"Response":{"RequestId":"x"}})"), "unreadable", "TargetText"},

      {kCaiyun, Keyed("caiyun-ok.json"), "answered", "你好，世界"},
      {kCaiyun, Keyed("caiyun-invalid-token.json", 401), "HTTP 401", "Invalid token"},
      {kCaiyun, Body(R"({"rc":1})"), "unreadable", "target[0]"},

      {kVolcengine, Keyed("volcengine-ok.json"), "answered", "你好，世界"},
      {kVolcengine, Keyed("volcengine-signature.json", 401), "HTTP 401", "SignatureDoesNotMatch"},
      {kVolcengine, Keyed("volcengine-limit.json"), "too-many-requests", "-429: too many requests"},
      {kVolcengine, Body(R"({"TranslationList":[],"ResponseMetadata":{}})"), "unreadable", ""},

      {kLibre, Keyed("libretranslate-ok.json"), "answered", "你好，世界"},
      {kLibre, Keyed("libretranslate-bad-key.json", 403), "HTTP 403", "Invalid API key"},
      {kLibre, Body(R"({"translated":"x"})"), "unreadable", ""},

      // Not JSON at all: an HTML page in the place of the answer.
      {kDeepL, {200, "text/html", Fixture("service-error.html")}, "unreadable", ""},
      {kTencent, {200, "text/html", Fixture("service-error.html")}, "unreadable", ""},
      {kVolcengine, {502, "text/html", Fixture("service-error.html")}, "HTTP 502", "HTTP 502"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.answer.status) + " " +
                 c.answer.body.substr(0, 60));
    // The reset comes before the override, so each case starts from all success fixtures with only
    // its own engine's answer replaced.
    services_.AnswerNormally();
    services_.Set(c.engine, {c.answer});
    const RunResult run = Run(c.engine);
    EXPECT_EQ(run.Code(), c.outcome) << run.outcome.detail;
    const bool answered = c.outcome == "answered";
    // An answered run must deliver the expected text, and any other outcome must deliver a failed
    // document with no text.
    EXPECT_EQ(ToUtf8(run.document), ToUtf8(Document(c.engine, answered, answered ? c.result : "")));
    if (!answered) {
      EXPECT_NE(run.outcome.detail.find(c.result), std::string::npos) << run.outcome.detail;
    }
  }
}

// Keys stay out of what a run reports: the address of a key in the query is shown without it,
// and a service's message that quotes a key has it replaced.
TEST_F(KeyEnginesTest, KeysStayOutOfTheOutcome) {
  // The Google Cloud key travels in the query. The recorded transfer address keeps "key=" but
  // shows "***" for its value.
  RunResult run = Run(kGoogleCloud);
  ASSERT_EQ(run.outcome.transfers.size(), 1u);
  EXPECT_EQ(run.outcome.transfers[0].address,
            "http://" + services_.HostPort() + "/gcloud/language/translate/v2?key=***");

  // A 401 whose message repeats the configured key must have that key replaced by "***" in the
  // detail.
  services_.Set(
      kMicrosoft,
      {Body(R"({"error":{"code":401000,"message":"key test-ms-0001 is not valid"}})", 401)});
  run = Run(kMicrosoft);
  EXPECT_EQ(run.Code(), "HTTP 401");
  EXPECT_EQ(run.outcome.detail, "key *** is not valid");
  services_.Set(
      kVolcengine,
      {Body(
          R"({"ResponseMetadata":{"Error":{"Code":"InvalidAccessKey","Message":"The access key id test-volc-id is invalid."}}})")});
  // Volcengine reports the bad key in a 200 answer's error metadata. The run is not-configured,
  // and the key id in the message is masked.
  run = Run(kVolcengine);
  EXPECT_EQ(run.Code(), "not-configured");
  EXPECT_EQ(run.outcome.detail, "InvalidAccessKey: The access key id *** is invalid.");
}

// DeepL's host follows the key unless services.ini names one; AI翻译's default is a local model.
// The host is not reached here: a proxy on a closed port refuses the connection, and the run's
// transfer shows where it went.
TEST_F(KeyEnginesTest, DeepLsHostFollowsTheKeyAndAIAsksALocalModel) {
  // Every connection goes through a proxy on a port nobody listens on, so each run ends
  // cannot-connect while its transfer still records the intended address.
  const std::string proxy = "Proxy=http://127.0.0.1:" + std::to_string(ClosedPort()) + "\n";
  WriteServices(services_.ServicesIni(kDeepL, proxy));
  // A key ending in ":fx" picks the free host and any other key picks the pro host, because
  // services.ini gives DeepL no address.
  for (const auto& [key, address] : std::vector<std::pair<std::string, std::string>>{
           {"free-key:fx", "https://api-free.deepl.com/v2/translate"},
           {"pro-key", "https://api.deepl.com/v2/translate"}}) {
    SCOPED_TRACE(key);
    WriteKeys("[DeepL]\nkey=" + key + "\n");
    const RunResult run = Run(kDeepL);
    EXPECT_EQ(run.Code(), "cannot-connect");
    ASSERT_EQ(run.outcome.transfers.size(), 1u);
    EXPECT_EQ(run.outcome.transfers[0].address, address);
  }
  // AI翻译 without an address asks a local Ollama.
  WriteServices(services_.ServicesIni(kChat, proxy));
  const RunResult chat = Run(kChat);
  ASSERT_EQ(chat.outcome.transfers.size(), 1u);
  EXPECT_EQ(chat.outcome.transfers[0].address, "http://127.0.0.1:11434/v1/chat/completions");
}

// --- signatures ---

// 百度翻译's documented example: appid 2015063000000001, q apple, salt 1435660288, key 12345678.
TEST(ServiceSignatures, BaiduFanyiDocumentedExample) {
  // MD5 of appid, q, salt and key concatenated in that order, as in the Baidu engine's request
  // above.
  EXPECT_EQ(text::BaiduFanyiSign("2015063000000001", "apple", "1435660288", "12345678"),
            "f89f9594663708c1605f3d736d01d2d4");
}

// The worked example of Tencent Cloud's API 3.0 signature documentation (CVM DescribeInstances,
// POST, timestamp 1551113065, headers content-type, host and x-tc-action).
TEST(ServiceSignatures, Tc3DocumentedExample) {
  // The inputs are reproduced exactly as documented. Only the three listed headers are signed, and
  // the expected SignedHeaders lists them in lowercase and sorted.
  text::SignedRequest request;
  request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"Host", "cvm.tencentcloudapi.com"},
                     {"X-TC-Action", "DescribeInstances"}};
  request.payload =
      R"({"Limit": 1, "Filters": [{"Values": ["\u672a\u547d\u540d"], "Name": "instance-name"}]})";
  // The payload hash is checked first, so a mismatch shows whether hashing or the signature chain
  // differs.
  EXPECT_EQ(text::Sha256Hex(request.payload),
            "35e9c5b0e3ae67532d3c9f17ead6c90222632e5b1ff7f6e89887f1398934f064");
  EXPECT_EQ(text::Tc3Authorization(request, "AKADt6imxuD5gKDLQwt95QMblEGy1*******",
                                   "Gu5t9xGARNpq86cd98joQYCN3*******", "cvm", 1551113065),
            "TC3-HMAC-SHA256 Credential=AKADt6imxuD5gKDLQwt95QMblEGy1*******/2019-02-25/cvm/"
            "tc3_request, SignedHeaders=content-type;host;x-tc-action, "
            "Signature=be4f67d323c78ab9acb7395e43c0dbcf822a9cfac32fea2449a7bc7726b770a3");
  // 00:44 on the 26th in Beijing is still the 25th in UTC: the scope takes the UTC date.
  EXPECT_EQ(text::UtcDate(1551113065), "2019-02-25");
}

// The engine's own request signed as the documentation says: the same signer over what was
// sent (content-type and host, the body, the timestamp header).
TEST_F(KeyEnginesTest, TencentSignsWhatItSends) {
  // The signature is recomputed over the captured request, so the engine must sign exactly the
  // Content-Type, Host and body it sends.
  ASSERT_EQ(Run(kTencent).Code(), "answered");
  const RecordedRequest r = OnlyRequest();
  text::SignedRequest request;
  // Only content-type and host, the two headers the engine lists in SignedHeaders.
  request.headers = {{"content-type", r.Header("Content-Type")}, {"host", r.Header("Host")}};
  request.payload = r.body;
  EXPECT_EQ(r.Header("Authorization"),
            text::Tc3Authorization(request, "test-tencent-id", "test-tencent-key", "tmt",
                                   std::stoll(r.Header("X-TC-Timestamp"))));
  // Without a Region the default one is named.
  WriteKeys("[腾讯翻译君]\nSecretId=test-tencent-id\nSecretKey=test-tencent-key\n");
  services_.ClearRequests();
  ASSERT_EQ(Run(kTencent).Code(), "answered");
  // With no Region in keys.ini, the X-TC-Region header still names a region, and it is the default
  // one.
  EXPECT_EQ(OnlyRequest().Header("X-TC-Region"), "ap-beijing");
}

// 有道智云 with a text of more than 20 characters, Chinese among them: the signature's input is
// the first ten characters, the length and the last ten, written out here by hand and hashed by
// the openssl command.
TEST_F(KeyEnginesTest, YoudaoSignsALongTextByItsEnds) {
  // The text is 30 characters: the first ten are "你好，世界！This" (six Chinese plus four Latin), and
  // the last ten are "er text 再见".
  const std::u16string text = u"你好，世界！This is a longer text 再见";  // 30 characters
  // Runs with its ten-plus-length-plus-ten signature input checked against the engine's request.
  ASSERT_EQ(Run(kYoudao, text).Code(), "answered");
  const RecordedRequest r = OnlyRequest();
  // q itself is sent in full; only the signature input is shortened.
  EXPECT_EQ(r.Form("q"), ToUtf8(text));
  const std::string input =
      "你好，世界！This"
      "30"
      "er text 再见";
  // The signature input is the first ten characters, then the length written in decimal ("30"),
  // then the last ten.
  EXPECT_EQ(text::YoudaoSignInput(ToUtf8(text)), input);
  // The sign is SHA-256 of appKey, input, salt, curtime and secret, using the salt and curtime the
  // request actually carried.
  EXPECT_EQ(r.Form("sign"), OpenSslSha256("test-youdao-app" + input + r.Form("salt") +
                                          r.Form("curtime") + "test-youdao-secret"));
  // Twenty characters or fewer are signed whole.
  services_.ClearRequests();
  // This text is 15 characters (nine Chinese, a space and "short"), which is within twenty, so it
  // is signed whole.
  ASSERT_EQ(Run(kYoudao, u"二十个字以内的文本 short").Code(), "answered");
  const RecordedRequest shortOne = OnlyRequest();
  EXPECT_EQ(shortOne.Form("sign"),
            OpenSslSha256("test-youdao-app二十个字以内的文本 short" + shortOne.Form("salt") +
                          shortOne.Form("curtime") + "test-youdao-secret"));
}

// 火山翻译: the canonical request, the string to sign and the key chain composed here as
// Volcengine documents them and computed by the openssl command from what was sent.
TEST_F(KeyEnginesTest, VolcengineSignsWhatItSends) {
  // The engine's Volcengine request is rebuilt from what was captured, and its signature is
  // recomputed with openssl.
  ASSERT_EQ(Run(kVolcengine).Code(), "answered");
  const RecordedRequest r = OnlyRequest();
  // The scope date is the first eight characters of X-Date, the same split the shape check in
  // RequestsAreTheServicesOwn relies on.
  const std::string xDate = r.Header("X-Date"), date = xDate.substr(0, 8);
  // The canonical request in order: method, path, sorted query, the four signed headers in
  // lowercase with their values, a blank line, the signed header names, and the body's SHA-256.
  const std::string canonical =
      "POST\n/volc/\nAction=TranslateText&Version=2020-06-01\n"
      "content-type:application/json\nhost:" +
      services_.HostPort() + "\n" + "x-content-sha256:" + OpenSslSha256(r.body) +
      "\nx-date:" + xDate + "\n\n" + "content-type;host;x-content-sha256;x-date\n" +
      OpenSslSha256(r.body);
  // The string to sign: the algorithm, the full X-Date, the scope (date, region cn-north-1,
  // service translate, request), and the hash of the canonical request.
  const std::string toSign = "HMAC-SHA256\n" + xDate + "\n" + date +
                             "/cn-north-1/translate/request\n" + OpenSslSha256(canonical);
  // The signing key is a chain of HMACs: first over the date keyed by the secret, then over
  // region, service and "request", each keyed by the previous hex digest.
  std::string key = OpenSslHmac(HexOf("test-volc-secret"), date);
  for (const std::string step : {"cn-north-1", "translate", "request"})
    key = OpenSslHmac(key, step);
  // A 64-hex-digit key shows that every openssl step produced a digest. An empty result would
  // otherwise go silently into the final HMAC.
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(r.Header("Authorization"),
            "HMAC-SHA256 Credential=test-volc-id/" + date +
                "/cn-north-1/translate/request, "
                "SignedHeaders=content-type;host;x-content-sha256;x-date, Signature=" +
                OpenSslHmac(key, toSign));
}

}  // namespace
}  // namespace vostra::test
