// How engine runs end, as the plug-in reports them beside the documents: each failure told
// apart, secrets kept out of the report, and dead services suspended.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/FixtureServer.h"
#include "../support/LocalPorts.h"
#include "../support/PluginHarness.h"
#include "common/TextCodec.h"
#include "web/Outcome.h"

namespace vostra::test {
namespace {

using nlohmann::json;

TEST(RedactAddress, RemovesCredentialsAndSignaturesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/p?q=hello&key=abc", "http://h/p?q=hello&key=***"},
      {"https://user:pw@h:8/p?appid=1&salt=2&sign=3&q=x#f",
       "https://h:8/p?appid=***&salt=***&sign=***&q=x#f"},
      {"http://h/p?Token=t&KEY=k&monkey=m", "http://h/p?Token=***&KEY=***&monkey=m"},
      {"http://h/translate_a/single?client=gtx&q=a%26b",
       "http://h/translate_a/single?client=gtx&q=a%26b"},
      {"http://h/path/only", "http://h/path/only"},
      {"http://h/p?", "http://h/p?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactAddress(in), out) << in;
}

class OutcomeTest : public ::testing::Test {
 protected:
  static PluginLibrary& Lib() {
    static PluginLibrary lib(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
    return lib;
  }
  void SetUp() override {
    server_.Get("/ok/lookup", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_param_value("q") == "missing" ? "none" : "found it", "text/html");
    });
    server_.Get("/garbled/lookup", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("garbled", "text/html");
    });
    server_.Get("/status/(\\d+)/lookup", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("<html><body>error</body></html>", "text/html");
    });
    server_.Get("/captcha/lookup", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content(
          "<html><body><form id=captcha-form>Our systems have detected unusual "
          "traffic</form></body></html>",
          "text/html");
    });
    server_.Start();
  }
  void Configure(const std::string& switches, const std::string& services) {
    folder_.WriteFile("files/cnfg.ini", "[TextTS]\n" + switches);
    folder_.WriteFile("files/services.ini",
                      "[network]\nTimeout=1\nConnectTimeout=1\n[TextTS]\n" + services);
    Lib().UpdateConfig();
  }
  void TearDown() override {
    Lib().Cancel();
    ASSERT_TRUE(WaitCompleted(Lib()));
  }
  // Runs the switched-on engines to their end; the report of the query.
  json Query(const std::string& text, int32_t from = 1033, int32_t to = 2052) {
    Collector collector;
    collector.Translate(Lib(), FromUtf8(text), from, to);
    EXPECT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();  // returns once a delivery still in progress is done: the collector may go
    return Report();
  }
  json QueryByName(const std::string& engine, const std::string& text) {
    Collector collector;
    collector.TranslateEx(Lib(), FromUtf8(text), 1033, 2052, FromUtf8(engine));
    EXPECT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();
    return Report();
  }
  static json Report() {
    EXPECT_NE(Lib().getRunOutcomes, nullptr);
    return json::parse(ToUtf8(Lib().getRunOutcomes()));
  }
  static json EntryOf(const json& report, const std::string& engine) {
    for (const auto& e : report)
      if (e["EngineName"] == engine) return e;
    return {};
  }
  std::string Base(const std::string& prefix) const { return server_.Base() + prefix; }

  TempProgramFolder folder_;
  FixtureServer server_;
};

TEST_F(OutcomeTest, EachWayARunEndsIsToldApart) {
  SilentServer silent;
  struct Case {
    std::string address;  // empty: none configured
    std::string word;
    int32_t to;
    std::string outcome;
    long status;
  };
  const Case cases[] = {
      {Base("/ok"), "hello", 2052, "answered", 0},
      {Base("/ok"), "missing", 2052, "not-found", 0},
      {Base("/garbled"), "hello", 2052, "unreadable", 0},
      {Base("/status/500"), "hello", 2052, "http-status", 500},
      {Base("/status/429"), "hello", 2052, "too-many-requests", 429},
      {Base("/captcha"), "hello", 2052, "too-many-requests", 503},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()), "hello", 2052, "cannot-connect", 0},
      {"http://127.0.0.1:" + std::to_string(silent.Port()), "hello", 2052, "timed-out", 0},
      {"", "hello", 2052, "not-configured", 0},
      {Base("/ok"), "hello", 1042, "direction-unsupported", 0},  // no Korean in its table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome + " " + c.address);
    Configure("Web=1\n", c.address.empty() ? "" : "Web=" + c.address + "\n");
    const json report = Query(c.word, 1033, c.to);
    ASSERT_EQ(report.size(), 1u) << report.dump();
    const json& e = report[0];
    EXPECT_EQ(e["EngineName"], "Web");
    EXPECT_EQ(e["Outcome"], c.outcome) << e.dump();
    if (c.status) {
      EXPECT_EQ(e["Status"], c.status);
    }
    EXPECT_GE(e["Ms"].get<int64_t>(), 0);
    const bool asked = c.outcome != "not-configured" && c.outcome != "direction-unsupported";
    EXPECT_EQ(e["Requests"].size(), asked ? 1u : 0u) << e.dump();
    for (const auto& r : e["Requests"]) {
      // The key in the address never leaves the plug-in.
      EXPECT_EQ(r["Address"].get<std::string>().find("secret-value"), std::string::npos);
      EXPECT_NE(r["Address"].get<std::string>().find("key=***"), std::string::npos);
    }
  }
}

TEST_F(OutcomeTest, EnginesThatNeverAskAServiceAreToldApartToo) {
  Configure("Echo=1\nBroken=1\nSlow=1\n", "");
  Collector collector;
  collector.Translate(Lib(), u"wait=20000", 1033, 2052);
  ASSERT_TRUE(collector.WaitResults(2));
  json report = Report();
  EXPECT_EQ(EntryOf(report, "Echo")["Outcome"], "answered");
  EXPECT_EQ(EntryOf(report, "Broken")["Outcome"], "unreadable");
  EXPECT_EQ(EntryOf(report, "Broken")["Detail"], "service answered nonsense");
  EXPECT_EQ(EntryOf(report, "Slow")["Outcome"], "running");
  Lib().Cancel();
  ASSERT_TRUE(WaitCompleted(Lib()));
  // Completed means every outcome is in.
  EXPECT_EQ(EntryOf(Report(), "Slow")["Outcome"], "cancelled");
}

// A service that cannot be reached three times in a row is skipped for a while, so that it does
// not cost every query its time limit; asked for by name it still runs, and an answer ends it.
TEST_F(OutcomeTest, ADeadServiceIsSuspendedAfterThreeFailures) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  Configure("Flaky=1\n", "Flaky=" + dead + "\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Query("hello")[0]["Outcome"], "cannot-connect") << i;

  const json suspended = Query("hello")[0];
  EXPECT_EQ(suspended["Outcome"], "suspended");
  EXPECT_EQ(suspended["Detail"], "for 60 s");
  EXPECT_TRUE(suspended["Requests"].empty());

  EXPECT_EQ(QueryByName("Flaky", "hello")[0]["Outcome"], "cannot-connect");
  Configure("Flaky=1\n", "Flaky=" + Base("/ok") + "\n");
  EXPECT_EQ(Query("hello")[0]["Outcome"], "suspended");
  EXPECT_EQ(QueryByName("Flaky", "hello")[0]["Outcome"], "answered");
  EXPECT_EQ(Query("hello")[0]["Outcome"], "answered");
}

// The suspended run still begins and delivers a document without success, as a refused
// direction does; the document is the one an engine without an answer always sends.
TEST_F(OutcomeTest, ASuspendedEngineStillBeginsAndDeliversItsEmptyDocument) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  Configure("Flaky=1\n", "Flaky=" + dead + "\n");
  for (int i = 0; i < 3; ++i) Query("hello");
  Collector collector;
  collector.Translate(Lib(), u"hello", 1033, 2052);
  ASSERT_TRUE(collector.WaitResults(1));
  ASSERT_TRUE(WaitCompleted(Lib()));
  Lib().Cancel();
  EXPECT_EQ(collector.Begins(), std::vector<std::u16string>{u"Flaky"});
  EXPECT_EQ(collector.Results(),
            std::vector<std::u16string>{
                u"{\"tsType\":0,\"Successed\":0,\"EngineName\":\"Flaky\",\"result\":[\"\"]}"});
}

}  // namespace
}  // namespace vostra::test
