// libLexFetch.so loaded with dlopen, as the host uses it: its engine list, one lookup with all ten
// engines against local fixture services, and a cancelled lookup.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "DictTestSupport.h"
#include "common/TextCodec.h"

namespace vostra::test {
namespace {

// The fixture each engine's service answers an English word with.
const std::map<std::string, std::string> kHelloFixtures = {
    {"爱词霸", "iciba-hello.html"},       {"海词", "dictcn-hello.xml"},
    {"百度", "baidu-hello.html"},         {"有道", "youdao-hello.html"},
    {"文国词霸", "veduchina-hello.html"}, {"英库", "engkoo-hello.html"},
    {"QQ词典", "qq-hello.json"},          {"沪江小D", "hujiang-hello.html"},
    {"法语助手", "frdic-bonjour.html"},   {"BabyLon", "babylon-hello.html"},
};

class LexFetchTest : public ::testing::Test {
 protected:
  static PluginLibrary& Lib() {
    static PluginLibrary lib(VOSTRA_APP_DIR "/libLexFetch.so");
    return lib;
  }
  void SwitchAllOn(const std::string& base, int timeoutSec) {
    std::string switches = "[DictTS]\n";
    for (const auto& site : DictSites()) switches += site.name + "=1\n";
    folder_.WriteFile("files/cnfg.ini", switches);
    folder_.WriteFile("files/services.ini", DictServicesIni(base, timeoutSec));
    Lib().UpdateConfig();
  }
  void TearDown() override {
    Lib().Cancel();
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();  // waits for a delivery still in progress
  }

  TempProgramFolder folder_;
};

std::string EngineOf(const std::u16string& document) {
  return nlohmann::json::parse(ToUtf8(document)).at("EngineName").get<std::string>();
}

TEST_F(LexFetchTest, ListsTheOriginalTenEnginesFirstInRegistrationOrder) {
  EXPECT_EQ(Lib().EngineList(),
            U16("爱词霸,海词,百度,有道,文国词霸,英库,QQ词典,沪江小D,法语助手,BabyLon,"
                "有道词典,必应词典,金山词霸,本地词典,DICT服务器,"));
}

TEST_F(LexFetchTest, EnglishWordThroughAllTenEnginesGivesTheExpectedDocuments) {
  FixtureServer server;
  for (const auto& site : DictSites()) {
    const std::string fixture = kHelloFixtures.at(site.name);
    server.Serve(
        site.prefix + "/.*", Fixture(fixture),
        fixture.ends_with(".xml") ? "text/xml; charset=utf-8" : "text/html; charset=utf-8");
  }
  server.Start();
  SwitchAllOn(server.Base(), 5);

  Collector collector;
  collector.Translate(Lib(), u"hello", 1033, 2052);
  ASSERT_TRUE(collector.WaitResults(DictSites().size()));
  ASSERT_TRUE(WaitCompleted(Lib()));

  std::map<std::string, std::string> documents;
  for (const auto& document : collector.Results()) documents[EngineOf(document)] = ToUtf8(document);
  ASSERT_EQ(documents.size(), DictSites().size());
  for (const auto& site : DictSites()) {
    SCOPED_TRACE(site.name);
    EXPECT_EQ(documents[site.name], ReadTestFile("expected" + site.prefix + ".json"));
  }

  auto begins = collector.Begins();
  EXPECT_EQ(begins.size(), DictSites().size());
  // Every engine but 法语助手, which knows no English, asked its service once.
  std::vector<std::string> asked;
  for (const auto& request : server.Requests()) asked.push_back(request.path);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked,
            (std::vector<std::string>{"/babylon/onlinebox.cgi", "/baidu/s", "/dictcn/ws.php",
                                      "/engkoo/", "/hujiang/app/w/hello", "/iciba/hello/",
                                      "/qq/dict", "/veduchina/mini/en/w/hello", "/youdao/search"}));
}

TEST_F(LexFetchTest, CancelledLookupDeliversNothingAndTheNextOneRuns) {
  std::mutex mutex;
  std::condition_variable changed;
  bool hang = true;
  size_t arrived = 0;
  FixtureServer server;
  // Room for all nine held requests at once.
  server.Raw().new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return !hang; });
    res.set_content(Fixture("not-found.html"), "text/html; charset=utf-8");
  });
  server.Start();
  SwitchAllOn(server.Base(), 10);

  Collector cancelled;
  cancelled.Translate(Lib(), u"hello", 1033, 2052);
  {
    // 法语助手 refuses English at once; the other nine wait for their services.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 9; }));
  }
  ASSERT_TRUE(cancelled.WaitResults(1));
  Lib().Cancel();
  EXPECT_TRUE(Lib().Completed());
  {
    std::lock_guard lock(mutex);
    hang = false;
    changed.notify_all();
  }

  // A new lookup is not held up by the cancelled one, and only it delivers.
  Collector next;
  next.Translate(Lib(), u"hello", 1033, 2052);
  ASSERT_TRUE(next.WaitResults(DictSites().size()));
  ASSERT_TRUE(WaitCompleted(Lib()));
  EXPECT_EQ(cancelled.Results().size(), 1u);
  EXPECT_EQ(EngineOf(cancelled.Results()[0]), "法语助手");
  EXPECT_EQ(cancelled.Begins().size(), DictSites().size());
}

}  // namespace
}  // namespace vostra::test
