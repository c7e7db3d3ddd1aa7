// Test support for the example-sentence plug-in: libSampleFetch.so loaded once per process, a
// program folder whose services.ini points every engine at one local stub, and the stub itself,
// which answers each engine from a script that a test sets.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "common/TextCodec.h"

namespace vostra::test {

// Every engine by display name, with the path prefix of its stub service.
struct EngineStub {
  std::string name;    // display name, UTF-8
  std::string prefix;  // "/youdao"
};
inline const std::vector<EngineStub>& Engines() {
  static const std::vector<EngineStub> engines = {
      {"有道", "/youdao"}, {"句酷", "/jukuu"},  {"爱词霸", "/iciba"}, {"沪江小D", "/hjdict"},
      {"英库", "/engkoo"}, {"海词", "/dictcn"}, {"QQ例句", "/qq"}};
  return engines;
}
inline std::string PrefixOf(const std::string& engine) {
  for (const auto& e : Engines())
    if (e.name == engine) return e.prefix;
  throw std::runtime_error("unknown engine " + engine);
}

inline std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(VOSTRA_SOURCE_DIR "/tests/examples/") + relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct StubAnswer {
  std::string body;
  std::string contentType = "text/html; charset=utf-8";
  int status = 200;
  bool hold = false;  // keep the client waiting until Release (or the stub stops)
};

inline StubAnswer Fixture(const std::string& file, std::string contentType) {
  return {ReadFixture("fixtures/" + file), std::move(contentType)};
}

// One local server for all seven services; answers by the first path segment.
class ServiceStub {
 public:
  ServiceStub() {
    server_.Any("/.*",
                [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    server_.Start();
  }
  ~ServiceStub() {
    Release();
    server_.Stop();
  }

  void Set(const std::string& engine, StubAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[PrefixOf(engine)] = std::move(answer);
  }
  // Lets every held answer go.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits until a request for the engine has arrived.
  bool WaitRequest(const std::string& engine, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (RequestsOf(engine).empty()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::vector<RecordedRequest> RequestsOf(const std::string& engine) {
    std::vector<RecordedRequest> found;
    const std::string prefix = PrefixOf(engine) + "/";
    for (auto& r : server_.Requests())
      if (r.path.rfind(prefix, 0) == 0) found.push_back(r);
    return found;
  }
  std::vector<RecordedRequest> Requests() { return server_.Requests(); }
  void ClearRequests() { server_.ClearRequests(); }
  std::string Base() const { return server_.Base(); }

 private:
  void Answer(const httplib::Request& req, httplib::Response& res) {
    const size_t second = req.path.find('/', 1);
    const std::string prefix = req.path.substr(0, second);
    std::unique_lock lock(mutex_);
    const auto it = answers_.find(prefix);
    if (it == answers_.end()) {
      res.status = 404;
      return;
    }
    const StubAnswer answer = it->second;
    if (answer.hold)
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    res.status = answer.status;
    res.set_content(answer.body, answer.contentType.c_str());
  }

  FixtureServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, StubAnswer> answers_;
  bool released_ = false;
};

// A delivered result document, read back.
struct Outcome {
  int successed = -1;
  std::string engine;
  std::vector<std::pair<std::string, std::string>> pairs;  // Source, Target (UTF-8)
  std::u16string document;
};

inline Outcome ReadOutcome(const std::u16string& document) {
  Outcome outcome;
  outcome.document = document;
  const auto json = nlohmann::json::parse(ToUtf8(document));
  EXPECT_EQ(json.at("tsType"), 2);
  outcome.successed = json.at("Successed").get<int>();
  outcome.engine = json.at("EngineName").get<std::string>();
  for (const auto& pair : json.at("result"))
    outcome.pairs.emplace_back(pair.at("Source").get<std::string>(),
                               pair.at("Target").get<std::string>());
  return outcome;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Language ids.
constexpr int32_t kZh = 2052, kEn = 1033, kJa = 1041, kKo = 1042, kFr = 1036;

class SampleFetchTest : public ::testing::Test {
 protected:
  static PluginLibrary& Lib() {
    static PluginLibrary lib(VOSTRA_APP_DIR "/libSampleFetch.so");
    return lib;
  }

  void SetUp() override { Configure(); }
  void TearDown() override {
    Lib().Cancel();
    stub_.Release();
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();  // waits for a delivery still in progress
  }

  // Writes the switches and the service addresses (every engine at the stub unless left out),
  // then lets the library read them.
  void Configure(const std::string& switches = "", int timeoutSec = 2,
                 const std::string& withoutAddress = "") {
    folder_.WriteFile("files/cnfg.ini", "[cfg]\nver=1.0\n[ExamTS]\n" + switches);
    std::string services = "[ExamTS]\n";
    for (const auto& e : Engines())
      if (e.name != withoutAddress) services += e.name + "=" + stub_.Base() + e.prefix + "\n";
    services += "[network]\nTimeout=" + std::to_string(timeoutSec) + "\nConnectTimeout=2\n";
    folder_.WriteFile("files/services.ini", services);
    Lib().UpdateConfig();
  }

  // Runs one engine by name and returns its document.
  Outcome RunOne(const std::string& engine, const std::string& word, int32_t from, int32_t to) {
    Collector collector;
    collector.TranslateEx(Lib(), U16(word), from, to, U16(engine));
    if (!collector.WaitResults(1, 15000)) {
      ADD_FAILURE() << engine << " delivered nothing";
      return {};
    }
    EXPECT_TRUE(WaitCompleted(Lib()));
    return ReadOutcome(collector.Results()[0]);
  }

  TempProgramFolder folder_;
  ServiceStub stub_;
};

}  // namespace vostra::test
