// Every engine of the three plug-in libraries, asked under each kind of failure: each run ends
// in the outcome that says why it has no answer, and the result documents stay as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "../support/FixtureServer.h"
#include "../support/LocalPorts.h"
#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "host/core/Bridge.h"
#include "tools/simulator/Simulator.h"

namespace vostra::host::test {
namespace {

constexpr int32_t kEn = 1033, kZh = 2052, kFrench = 1036;

class EngineOutcomes : public ::testing::Test {
 protected:
  static TPluginBridge& Bridge() {
    static TPluginBridge bridge(PluginFunctions::Open(VOSTRA_APP_DIR "/libProseFetch.so"),
                                PluginFunctions::Open(VOSTRA_APP_DIR "/libLexFetch.so"),
                                PluginFunctions::Open(VOSTRA_APP_DIR "/libSampleFetch.so"));
    return bridge;
  }
  void SetUp() override {
    folder_.WriteFile("files/cnfg.ini", sim::AllEnginesOnSwitches());
    // The engines with the user's own keys run with the keys the simulator accepts.
    sim::WriteDemoKeys(folder_.Path() / "files/keys.ini");
  }

  // services.ini with every engine at `base` (none when empty), through `proxy` when given.
  void PointEnginesAt(const std::string& base, int timeoutSec = 2, const std::string& proxy = "") {
    // A language model (AI翻译) has a time limit of its own.
    std::string ini = "[network]\nTimeout=" + std::to_string(timeoutSec) +
                      "\nConnectTimeout=" + std::to_string(timeoutSec) +
                      "\nModelTimeout=" + std::to_string(timeoutSec) + "\n" +
                      (proxy.empty() ? "" : "Proxy=" + proxy + "\n");
    std::string section;
    for (const auto& engine : sim::SimulatedEngines()) {
      if (engine.section != section) ini += "[" + (section = engine.section) + "]\n";
      if (!base.empty()) ini += std::string(engine.name) + "=" + base + "\n";
    }
    folder_.WriteFile("files/services.ini", ini);
    Bridge().UpdatePlugins();
  }

  // Runs every engine of every kind; the outcome code of each engine by name.
  // 法语助手 serves French only: it is asked once more, from French, with frenchWord (or word).
  std::map<std::string, std::string> RunAll(const std::u16string& word, int32_t from = kEn,
                                            int32_t to = kZh, std::u16string frenchWord = {}) {
    std::map<std::string, std::string> outcomes;
    for (const QueryKind kind : {QueryKind::Text, QueryKind::Dict, QueryKind::Exam}) {
      TtranslateIntf& binding = Bridge().Binding(kind);
      binding.LangSrc = from;
      binding.LangTar = to;
      binding.StartQuery(word);
      for (int i = 0; i < 3000 && !binding.IsCompleted(); ++i) usleep(10000);
      EXPECT_TRUE(binding.IsCompleted());
      for (const auto& o : binding.Outcomes()) {
        const std::string key = KindPrefix(kind) + ToUtf8(o.EngineName);
        outcomes[key] = o.Outcome == "http-status" ? "HTTP " + std::to_string(o.Status) : o.Outcome;
      }
    }
    if (from == kEn) {
      TtranslateIntf& dict = Bridge().Binding(QueryKind::Dict);
      dict.LangSrc = kFrench;
      dict.StartQueryEx(frenchWord.empty() ? word : frenchWord, {u"法语助手"});
      for (int i = 0; i < 3000 && !dict.IsCompleted(); ++i) usleep(10000);
      for (const auto& o : dict.Outcomes())
        outcomes["dict:" + ToUtf8(o.EngineName)] =
            o.Outcome == "http-status" ? "HTTP " + std::to_string(o.Status) : o.Outcome;
    }
    return outcomes;
  }
  static std::string KindPrefix(QueryKind kind) {
    return kind == QueryKind::Text ? "text:" : kind == QueryKind::Dict ? "dict:" : "examples:";
  }
  static std::vector<std::string> AllEngines() {
    std::vector<std::string> names;
    for (const auto& e : sim::SimulatedEngines()) {
      const std::string prefix = e.section == "TextTS"   ? "text:"
                                 : e.section == "DictTS" ? "dict:"
                                                         : "examples:";
      names.push_back(prefix + std::string(e.name));
    }
    return names;
  }
  // Every engine has the outcome, but those listed otherwise.
  void ExpectAll(const std::map<std::string, std::string>& got, const std::string& outcome,
                 const std::map<std::string, std::string>& exceptions = {}) {
    for (const auto& engine : AllEngines()) {
      const auto it = exceptions.find(engine);
      const std::string expected = it == exceptions.end() ? outcome : it->second;
      const auto found = got.find(engine);
      ASSERT_NE(found, got.end()) << engine << " reported nothing";
      EXPECT_EQ(found->second, expected) << engine;
    }
  }

  HostFolder folder_;
  // Babylon's text engine never asks its service.
  const std::map<std::string, std::string> kNeverAsks = {{"text:Babylon", "not-configured"}};
};

TEST_F(EngineOutcomes, ClosedPortMeansCannotConnect) {
  PointEnginesAt("http://127.0.0.1:" + std::to_string(vostra::test::ClosedPort()));
  ExpectAll(RunAll(u"hello"), "cannot-connect", kNeverAsks);
}

TEST_F(EngineOutcomes, SilentServerMeansTimedOut) {
  vostra::test::SilentServer silent;
  PointEnginesAt("http://127.0.0.1:" + std::to_string(silent.Port()), 1);
  ExpectAll(RunAll(u"hello"), "timed-out", kNeverAsks);
}

TEST_F(EngineOutcomes, ErrorStatusesAreToldApart) {
  for (const int status : {500, 429}) {
    SCOPED_TRACE(status);
    vostra::test::FixtureServer server;
    server.Any(".*", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content("<html><body>error</body></html>", "text/html; charset=utf-8");
    });
    server.Start();
    PointEnginesAt(server.Base());
    ExpectAll(RunAll(u"hello"), status == 429 ? "too-many-requests" : "HTTP 500", kNeverAsks);
  }
}

TEST_F(EngineOutcomes, NoAddressMeansNotConfiguredAndARefusedDirectionAsksNothing) {
  // A proxy that refuses every connection keeps anything from leaving this machine.
  PointEnginesAt("", 2, "http://127.0.0.1:" + std::to_string(vostra::test::ClosedPort()));
  // Without an address of its own DeepL asks the host its key belongs to, and AI翻译 a local
  // model's default address: both through the proxy, which refuses them.
  ExpectAll(RunAll(u"hello"), "not-configured",
            {{"text:DeepL", "cannot-connect"}, {"text:AI翻译", "cannot-connect"}});
  PointEnginesAt("http://127.0.0.1:9");
  ExpectAll(RunAll(u"hello", 9999, kZh), "direction-unsupported");
}

// The simulator answers each service in its real shape; a word it does not know is not found.
TEST_F(EngineOutcomes, AWordTheServicesDoNotKnowIsNotFound) {
  sim::Simulator simulator({});
  simulator.Start();
  simulator.WriteServicesIni(folder_.Path() / "files/services.ini");
  Bridge().UpdatePlugins();
  ExpectAll(RunAll(u"hello", kEn, kZh, u"bonjour"), "answered", kNeverAsks);
  // By their rules, 必应's translation and QQ例句's answer count even when they hold nothing.
  auto unknown = kNeverAsks;
  unknown["text:必应"] = "answered";
  unknown["examples:QQ例句"] = "answered";
  // Today's translation services give back what they cannot translate unchanged: an answer.
  for (const char* engine : {"text:谷歌翻译", "text:必应翻译", "text:Yandex", "text:腾讯交互翻译"})
    unknown[engine] = "answered";
  // So do the services with keys, a language model and LibreTranslate.
  for (const char* engine :
       {"text:DeepL", "text:微软翻译", "text:谷歌云翻译", "text:百度翻译", "text:有道智云",
        "text:腾讯翻译君", "text:彩云小译", "text:火山翻译", "text:AI翻译", "text:LibreTranslate"})
    unknown[engine] = "answered";
  ExpectAll(RunAll(u"qzxvw"), "not-found", unknown);
  simulator.Stop();
}

// An answer that is not in the service's shape: engines that read JSON or XML cannot read it;
// page engines find nothing in it.
TEST_F(EngineOutcomes, AMalformedAnswerIsUnreadableOrHoldsNothing) {
  vostra::test::FixtureServer server;
  server.Any(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"broken\": [1, 2", "text/html; charset=utf-8");
  });
  server.Start();
  PointEnginesAt(server.Base());
  auto structured = kNeverAsks;
  for (const char* engine : {"text:谷歌", "text:有道", "text:百度", "dict:QQ词典", "examples:有道",
                             "examples:英库", "examples:海词", "examples:QQ例句"})
    structured[engine] = "unreadable";
  // Whatever 必应 answers with success is its translation.
  structured["text:必应"] = "answered";
  // The engines of today's JSON interfaces; 必应翻译's translator page lacks its credentials.
  for (const char* engine : {"text:谷歌翻译", "text:必应翻译", "text:Yandex", "text:腾讯交互翻译"})
    structured[engine] = "unreadable";
  // The services with keys, the language model's stream and LibreTranslate answer with JSON.
  for (const char* engine :
       {"text:DeepL", "text:微软翻译", "text:谷歌云翻译", "text:百度翻译", "text:有道智云",
        "text:腾讯翻译君", "text:彩云小译", "text:火山翻译", "text:AI翻译", "text:LibreTranslate"})
    structured[engine] = "unreadable";
  // Today's dictionary and example interfaces answer with JSON (金山词霸 inside its page).
  for (const char* engine : {"dict:有道词典", "dict:必应词典", "dict:金山词霸",
                             "examples:有道双语例句", "examples:Tatoeba"})
    structured[engine] = "unreadable";
  ExpectAll(RunAll(u"hello"), "not-found", structured);
}

// [network] Proxy carries every request: the engines' hosts do not even resolve, and every
// engine still answers through a forward proxy in front of the simulator.
TEST_F(EngineOutcomes, AProxyCarriesEveryEnginesRequests) {
  sim::Simulator simulator({});
  simulator.Start();
  httplib::Client upstream("127.0.0.1", simulator.Port());
  std::mutex mutex;
  std::vector<std::string> proxied;
  vostra::test::FixtureServer proxy;
  const auto forward = [&](const httplib::Request& req, httplib::Response& res) {
    // A forward proxy is asked for the whole address: http://host/path?query.
    {
      std::lock_guard lock(mutex);
      proxied.push_back(req.target);
    }
    const std::string prefix = "http://engines.invalid";
    if (req.target.rfind(prefix, 0) != 0) {
      res.status = 400;
      return;
    }
    const std::string path = req.target.substr(prefix.size());
    // The Host header goes on as it came: signed requests (腾讯翻译君, 火山翻译) cover it.
    httplib::Headers headers;
    for (const auto& [name, value] : req.headers)
      if (name != "Content-Length" && name != "Proxy-Connection") headers.emplace(name, value);
    const auto result = req.method == "POST" ? upstream.Post(path, headers, req.body,
                                                             req.get_header_value("Content-Type"))
                                             : upstream.Get(path, headers);
    if (!result) {
      res.status = 502;
      return;
    }
    res.status = result->status;
    for (const auto& [name, value] : result->headers)
      if (name == "Set-Cookie" || name == "Location") res.headers.emplace(name, value);
    res.set_content(result->body, result->get_header_value("Content-Type"));
  };
  proxy.Any(".*", forward);
  proxy.Start();

  // The simulator's services.ini with every web address moved to a host that does not exist.
  std::string ini = simulator.ServicesIni();
  const std::string root = simulator.Root();
  for (size_t at = ini.find(root); at != std::string::npos; at = ini.find(root, at))
    ini.replace(at, root.size(), "http://engines.invalid");
  const size_t network = ini.find("[network]\n");
  ASSERT_NE(network, std::string::npos);
  ini.insert(network + 10, "Proxy=" + proxy.Base() + "\n");
  folder_.WriteFile("files/services.ini", ini);
  Bridge().UpdatePlugins();

  ExpectAll(RunAll(u"hello", kEn, kZh, u"bonjour"), "answered", kNeverAsks);
  std::lock_guard lock(mutex);
  EXPECT_GE(proxied.size(), AllEngines().size() - 1);
  simulator.Stop();
}

}  // namespace
}  // namespace vostra::host::test
