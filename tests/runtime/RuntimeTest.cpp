// The plug-in runtime through its C interface, as the host uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "../support/PluginHarness.h"
#include "common/TextCodec.h"

namespace vostra::test {
namespace {

// The library lives for the whole test process, while each test gets its own folder and collector,
// so every test must leave the library idle.
class RuntimeTest : public ::testing::Test {
 protected:
  static PluginLibrary& Lib() {
    // The function-local static loads the test plug-in once, so engines and settings carry over
    // from one test to the next.
    static PluginLibrary lib(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
    return lib;
  }
  void SetSwitches(const std::string& section) {
    // The section follows a fixed [cfg] header, and UpdateConfig comes after the write so the
    // library reads the new switches.
    folder_.WriteFile("files/cnfg.ini", "[cfg]\nver=1.0\n" + section);
    Lib().UpdateConfig();
  }
  void TearDown() override {
    // The next test starts on the same library, so any run must be ended and Completed must report
    // idle first.
    Lib().Cancel();
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();  // waits for a delivery still in progress
  }
  TempProgramFolder folder_;
  Collector collector_;
};

TEST_F(RuntimeTest, EngineListEndsEveryNameWithComma) {
  // Names come in the order of the test plug-in's table, including OtherKind of the other kind,
  // and even the last name ends with a comma.
  EXPECT_EQ(Lib().EngineList(), u"Echo,Slow,Broken,Picky,Excite翻译,Web,Flaky,OtherKind,");
}

TEST_F(RuntimeTest, SwitchesAreOnOnlyForExactlyOne) {
  // Only a value of exactly "1" counts: " 1x", "yes" and "0" do not. Echo's first line wins over
  // its later "0", so exactly Echo and Excite翻译 begin.
  SetSwitches(
      "[TextTS]\n"
      "Echo=1\n"
      "Slow= 1x\n"
      "Broken=yes\n"
      "excite翻译=1\n"  // other letter case still counts
      "Picky=0\n"
      "Echo=0\n"         // the first line of a name counts
      "OtherKind=1\n");  // another kind never runs
  // In the test plug-in's language table 1033 is "en" and 2052 is "zh".
  collector_.Translate(Lib(), u"hi", 1033, 2052);
  ASSERT_TRUE(WaitCompleted(Lib()));
  Lib().Cancel();
  auto begins = collector_.Begins();
  // The order in which engines begin is not fixed, hence the sort.
  std::sort(begins.begin(), begins.end());
  EXPECT_EQ(begins, (std::vector<std::u16string>{u"Echo", u"Excite翻译"}));
  EXPECT_EQ(collector_.Results().size(), 2u);
}

// This test's folder holds no cnfg.ini, so no engine runs; Completed is true at once, and the
// sleep gives any stray begin time to show.
TEST_F(RuntimeTest, MissingSettingsFileSwitchesEverythingOff) {
  Lib().UpdateConfig();
  collector_.Translate(Lib(), u"hi", 1033, 2052);
  EXPECT_TRUE(Lib().Completed());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(collector_.Begins().empty());
}

TEST_F(RuntimeTest, DeliversTheDocumentOfEachKindOfOutcome) {
  SetSwitches("[TextTS]\nEcho=1\nBroken=1\nPicky=1\n");
  // Echo answers "SOURCE>TARGET:text", so the slash and quotes show up escaped inside "en>zh:…".
  collector_.Translate(Lib(), u"a/b \"q\"", 1033, 2052);
  ASSERT_TRUE(collector_.WaitResults(3));
  EXPECT_EQ(collector_.ResultOf(u"\"Echo\""),
            u"{\"tsType\":0,\"Successed\":1,\"EngineName\":\"Echo\",\"result\":"
            u"[\"en>zh:a\\/b \\\"q\\\"\"]}");
  // An exception inside the request gives no success.
  EXPECT_EQ(collector_.ResultOf(u"\"Broken\""),
            u"{\"tsType\":0,\"Successed\":0,\"EngineName\":\"Broken\",\"result\":[\"partial\"]}");
  // Picky knows both en and zh, so it executes and succeeds.
  EXPECT_NE(collector_.ResultOf(u"\"Picky\"").find(u"\"Successed\":1"), std::u16string::npos);
}

// 1042 is absent from Picky's table and 1041 has a one-blank code. Either way Picky begins but
// gives Successed 0 with empty text, never "executed".
TEST_F(RuntimeTest, RefusedDirectionBeginsButNeverExecutes) {
  SetSwitches("[TextTS]\nPicky=1\n");
  for (int32_t target : {1042 /* not listed */, 1041 /* blank code */}) {
    Collector collector;
    collector.Translate(Lib(), u"hi", 2052, target);
    ASSERT_TRUE(collector.WaitResults(1));
    EXPECT_EQ(collector.Begins(), std::vector<std::u16string>{u"Picky"});
    EXPECT_EQ(collector.Results()[0],
              u"{\"tsType\":0,\"Successed\":0,\"EngineName\":\"Picky\",\"result\":[\"\"]}");
    // Each round must end idle so the next round's collector hears only its own run.
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();
  }
}

// 1033 has two rows, "en" and "en-second"; "en>en" shows that the first row supplies the code.
TEST_F(RuntimeTest, FirstRowOfALanguageCounts) {
  Collector collector;
  collector.TranslateEx(Lib(), u"x", 1033, 1033, u"Echo");
  ASSERT_TRUE(collector.WaitResults(1));
  EXPECT_NE(collector.Results()[0].find(u"en>en:x"), std::u16string::npos);
}

TEST_F(RuntimeTest, TranslateExFindsEngineByNameIgnoringLatinCase) {
  SetSwitches("[TextTS]\n");  // switched off engines still run by name
  // Latin letters match without case, while the Chinese characters match as they are.
  collector_.TranslateEx(Lib(), u"t", 1033, 2052, u"EXCITE翻译");
  ASSERT_TRUE(collector_.WaitResults(1));
  EXPECT_EQ(collector_.Begins(), std::vector<std::u16string>{u"Excite翻译"});

  Collector none;
  none.TranslateEx(Lib(), u"t", 1033, 2052, u"NoSuchEngine");
  // An unknown name starts nothing, so the library is idle straight away.
  EXPECT_TRUE(Lib().Completed());
}

TEST_F(RuntimeTest, NullTextOrCallbacksNeverCrash) {
  SetSwitches("[TextTS]\nEcho=1\n");
  // With null text nothing starts, so the library stays completed.
  Lib().Translate(nullptr, 1033, 2052, &Collector::OnBegin, &collector_, &Collector::OnResult,
                  &collector_);
  EXPECT_TRUE(Lib().Completed());
  // A null engine name finds no engine.
  Lib().TranslateEx(u"x", 1033, 2052, nullptr, nullptr, nullptr, nullptr, nullptr);
  Lib().Translate(u"x", 1033, 2052, nullptr, nullptr, nullptr, nullptr);  // runs, delivers nothing
  ASSERT_TRUE(WaitCompleted(Lib()));
}

TEST_F(RuntimeTest, CancelEndsASlowRunAtOnceAndItNeverDelivers) {
  SetSwitches("[TextTS]\nSlow=1\nEcho=1\n");
  // "wait=5000" keeps Slow in its wait for five seconds unless the run is aborted.
  collector_.Translate(Lib(), u"wait=5000", 1033, 2052);
  EXPECT_FALSE(Lib().Completed());         // running from the moment the job starts it
  ASSERT_TRUE(collector_.WaitResults(1));  // Echo answers at once
  // Cancel must return with the library completed even though Slow is still waking from its wait.
  Lib().Cancel();
  EXPECT_TRUE(Lib().Completed());
  // The aborted wait ends quickly; still nothing of the cancelled run arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(collector_.Results().size(), 1u);
}

// The second Translate reuses the same engines but passes the second collector; the first keeps
// exactly one result, so the second run reached only its own callbacks.
TEST_F(RuntimeTest, SecondQueryReusesEnginesAndUsesItsOwnCallbacks) {
  SetSwitches("[TextTS]\nEcho=1\n");
  Collector first, second;
  first.Translate(Lib(), u"one", 1033, 2052);
  ASSERT_TRUE(first.WaitResults(1));
  second.Translate(Lib(), u"two", 1033, 2052);
  ASSERT_TRUE(second.WaitResults(1));
  ASSERT_TRUE(WaitCompleted(Lib()));
  Lib().Cancel();
  EXPECT_EQ(first.Results().size(), 1u);
  EXPECT_NE(second.Results()[0].find(u"en>zh:two"), std::u16string::npos);
}

TEST_F(RuntimeTest, NewQueryOnABusyEngineSupersedesTheOldRun) {
  SetSwitches("[TextTS]\nSlow=1\n");
  Collector old, fresh;
  old.Translate(Lib(), u"wait=5000", 1033, 2052);
  // The pause lets the old run enter its five-second wait before the new query arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fresh.Translate(Lib(), u"wait=10", 1033, 2052);  // no Cancel in between
  // Success within three seconds shows that the fresh run did not wait out the old five seconds,
  // and the old collector never hears back.
  ASSERT_TRUE(fresh.WaitResults(1, 3000));
  EXPECT_TRUE(old.Results().empty());
  EXPECT_NE(fresh.Results()[0].find(u"\"Successed\":1"), std::u16string::npos);
}

TEST_F(RuntimeTest, RapidTranslateCancelCyclesNeverDeliverACancelledRun) {
  SetSwitches("[TextTS]\nEcho=1\nSlow=1\nBroken=1\nPicky=1\nExcite翻译=1\n");
  // Each cycle has its own collector; after Cancel returns, none may receive anything more.
  std::vector<std::unique_ptr<Collector>> cycles;
  // In each of 1000 cycles Slow waits 50 ms while the others answer at once, so some results may
  // arrive before Cancel; only growth after Cancel fails the test.
  for (int i = 0; i < 1000; ++i) {
    cycles.push_back(std::make_unique<Collector>());
    cycles.back()->Translate(Lib(), u"wait=50", 1033, 2052);
    Lib().Cancel();
    ASSERT_TRUE(Lib().Completed());
  }
  std::vector<size_t> counts;
  for (auto& c : cycles) counts.push_back(c->Results().size());
  // All counts were taken right after the cycles; after the library settles and 200 ms pass, no
  // count may have grown.
  ASSERT_TRUE(WaitCompleted(Lib()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (size_t i = 0; i < cycles.size(); ++i)
    ASSERT_EQ(cycles[i]->Results().size(), counts[i]) << "cycle " << i << " delivered late";
}

// ---- Queries of their own ------------------------------------------------------------------

TEST_F(RuntimeTest, QueriesOfOneEngineRunSideBySideWithTheirOwnDirections) {
  // Without names, the slow query runs the switched-on Slow and Echo. The named queries run only
  // the listed engine, each with its own text and direction.
  SetSwitches("[TextTS]\nSlow=1\nEcho=1\n");
  // The slow query is started first and must not be superseded by the later ones.
  QueryCollector slow(Lib(), u"wait=400", 1033, 2052);
  QueryCollector english(Lib(), u"one", 2052, 1033, u"Echo,");
  QueryCollector chinese(Lib(), u"two", 1033, 2052, u"Echo,");
  QueryCollector quick(Lib(), u"wait=10", 1033, 2052, u"Slow,");
  ASSERT_TRUE(quick.WaitFinished());
  ASSERT_TRUE(english.WaitFinished());
  ASSERT_TRUE(chinese.WaitFinished());
  // The slow query's 400 ms wait outlasts the other queries, which shows they did not supersede
  // it.
  EXPECT_FALSE(slow.Completed());  // still waiting while the others have ended
  ASSERT_TRUE(slow.WaitFinished());
  EXPECT_EQ(
      english.Results(),
      std::vector<std::u16string>{
          u"{\"tsType\":0,\"Successed\":1,\"EngineName\":\"Echo\",\"result\":[\"zh>en:one\"]}"});
  EXPECT_EQ(chinese.Results().at(0).find(u"en>zh:two") != std::u16string::npos, true);
  // Each of the slow query's two engines delivers its own result.
  ASSERT_EQ(slow.Results().size(), 2u);  // Slow and Echo, each its own
  EXPECT_NE(slow.ResultsText().find(u"slept"), std::u16string::npos);
  EXPECT_NE(quick.Results().at(0).find(u"\"Successed\":1"), std::u16string::npos);
}

TEST_F(RuntimeTest, AQueryReportsEachOutcomeAfterItsResultAndEndsOnce) {
  SetSwitches("[TextTS]\nEcho=1\nBroken=1\nPicky=1\n");
  QueryCollector query(Lib(), u"hi", 1033, 2052);
  ASSERT_TRUE(query.WaitFinished());
  const auto events = query.Events();
  // Three engines, each giving a begin, a result and an outcome, make 9 events, and the single
  // finished event makes 10.
  ASSERT_EQ(events.size(), 10u);  // three begins, results and outcomes, one end
  EXPECT_TRUE(events.back().starts_with(u"finished:["));
  EXPECT_EQ(query.Finished().size(), 1u);
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i].starts_with(u"result:")) continue;
    // The run's own outcome comes after its result (other engines' events may come between).
    const size_t name = events[i].find(u"\"EngineName\":");
    const std::u16string engine =
        u"\"EngineName\":" + events[i].substr(name + 13, events[i].find(u',', name) - name - 13);
    const auto isItsOutcome = [&](const std::u16string& e) {
      return e.starts_with(u"outcome:{") && e.find(engine) != std::u16string::npos;
    };
    EXPECT_TRUE(std::none_of(events.begin(), events.begin() + i, isItsOutcome)) << ToUtf8(engine);
    EXPECT_TRUE(std::any_of(events.begin() + i, events.end(), isItsOutcome)) << ToUtf8(engine);
  }
  const std::u16string outcomes = query.Outcomes();
  EXPECT_NE(outcomes.find(u"\"Outcome\":\"answered\""), std::u16string::npos);
  EXPECT_NE(outcomes.find(u"\"Outcome\":\"unreadable\""), std::u16string::npos);
  // The finished event carries the same list as the query's outcomes.
  EXPECT_EQ(outcomes, query.Finished().front());
  EXPECT_TRUE(query.Completed());
}

TEST_F(RuntimeTest, AQueryWithoutEnginesEndsAtOnce) {
  SetSwitches("[TextTS]\n");
  // With no switches on, a null list, an empty list and an unknown name all run nothing and give
  // only the end event.
  for (const char16_t* names : {static_cast<const char16_t*>(nullptr), u"", u"NoSuchEngine,"}) {
    QueryCollector query(Lib(), u"hi", 1033, 2052, names);
    ASSERT_TRUE(query.WaitFinished());
    EXPECT_EQ(query.Events(), std::vector<std::u16string>{u"finished:[]"});
  }
}

TEST_F(RuntimeTest, NamedEnginesRunOnceEachIgnoringLatinCase) {
  // echo and Echo run once, and Nope matches nothing, so two results remain.
  QueryCollector query(Lib(), u"x", 1033, 2052, u"echo,EXCITE翻译,Echo,Nope,");
  ASSERT_TRUE(query.WaitFinished());
  auto results = query.Results();
  ASSERT_EQ(results.size(), 2u);
  // The two results differ first at the engine name, and "Echo" sorts before "Excite".
  std::sort(results.begin(), results.end());
  EXPECT_NE(results[0].find(u"\"Echo\""), std::u16string::npos);
  EXPECT_NE(results[1].find(u"\"Excite"), std::u16string::npos);
}

// Slow runs three times here: once for the library's own Translate, once for the query kept and
// once for the query cancelled.
TEST_F(RuntimeTest, CancellingOneQueryLeavesTheOthersAndTheLibrarysOwn) {
  SetSwitches("[TextTS]\nSlow=1\n");
  Collector own;
  own.Translate(Lib(), u"wait=300", 1033, 2052);
  QueryCollector kept(Lib(), u"wait=300", 1033, 2052);
  QueryCollector cancelled(Lib(), u"wait=5000", 1033, 2052);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cancelled.Cancel();
  // Cancelling a query completes it at once and records the "cancelled" outcome before returning.
  EXPECT_TRUE(cancelled.Completed());
  EXPECT_NE(cancelled.Outcomes().find(u"\"Outcome\":\"cancelled\""), std::u16string::npos);
  ASSERT_TRUE(kept.WaitFinished());
  ASSERT_TRUE(own.WaitResults(1));
  EXPECT_EQ(kept.Results().size(), 1u);
  // Neither a result nor the end comes after the cancel.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Only begin events may remain, because the cancelled query gets neither a result nor a finished
  // event.
  for (const auto& event : cancelled.Events()) EXPECT_TRUE(event.starts_with(u"begin:"));

  // The library's Cancel leaves the queries alone.
  QueryCollector other(Lib(), u"wait=200", 1033, 2052);
  // The library's Cancel leaves queries alone, so the other query still finishes with its result.
  Lib().Cancel();
  ASSERT_TRUE(other.WaitFinished());
  EXPECT_EQ(other.Results().size(), 1u);
}

TEST_F(RuntimeTest, AQueryMayBeCancelledFromItsOwnCallbackAndReleasedAtAnyTime) {
  SetSwitches("[TextTS]\nEcho=1\nSlow=1\n");
  // The query pointer is atomic because the callback may run on a worker before QueryStart has
  // returned.
  struct Self {
    PluginLibrary* lib;
    std::atomic<VostraQuery*> query{nullptr};
    std::atomic<int> results{0};
  } self{&Lib()};
  // Only the result callback is given, taking the context and the result document.
  const TQueryCallbacks callbacks{
      &self, nullptr,
      [](void* context, const char16_t*) {
        auto* s = static_cast<Self*>(context);
        ++s->results;
        while (!s->query.load()) std::this_thread::yield();  // Echo may answer before it is set
        // Cancelling from inside the query's own callback must return, and it aborts Slow, so the
        // count stays at 1.
        s->lib->QueryCancel(s->query);  // Echo's answer ends the query; Slow never delivers
      },
      nullptr, nullptr};
  self.query = Lib().QueryStart(u"wait=2000", 1033, 2052, nullptr, &callbacks);
  ASSERT_NE(self.query.load(), nullptr);
  // The loop polls for up to 500 × 2 ms, one second in all.
  for (int i = 0; i < 500 && !Lib().QueryCompleted(self.query); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(Lib().QueryCompleted(self.query));
  Lib().QueryRelease(self.query);
  EXPECT_EQ(self.results.load(), 1);

  // Released while its runs still go, in rapid cycles: nothing reaches a released query.
  std::vector<std::unique_ptr<QueryCollector>> cycles;
  std::vector<size_t> counts;
  for (int i = 0; i < 300; ++i) {
    cycles.push_back(std::make_unique<QueryCollector>(Lib(), u"wait=20", 1033, 2052));
    // Each query is released while Slow is still in its 20 ms wait, and the event count is taken
    // at once; 200 ms later it must not have grown.
    cycles.back()->Release();
    counts.push_back(cycles.back()->Events().size());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (size_t i = 0; i < cycles.size(); ++i)
    ASSERT_EQ(cycles[i]->Events().size(), counts[i]) << "cycle " << i << " heard of its query late";
  // Null text or null callbacks make QueryStart return null.
  EXPECT_EQ(Lib().QueryStart(nullptr, 1033, 2052, nullptr, &callbacks), nullptr);
  EXPECT_EQ(Lib().QueryStart(u"x", 1033, 2052, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace vostra::test
