// The plug-in runtime through its C interface, as the host uses it.
#include <gtest/gtest.h>

#include <thread>

#include "../support/PluginHarness.h"
#include "common/TextCodec.h"

namespace vostra::test {
namespace {

class RuntimeTest : public ::testing::Test {
 protected:
  static PluginLibrary& Lib() {
    static PluginLibrary lib(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
    return lib;
  }
  void SetSwitches(const std::string& section) {
    folder_.WriteFile("files/cnfg.ini", "[cfg]\nver=1.0\n" + section);
    Lib().UpdateConfig();
  }
  void TearDown() override {
    Lib().Cancel();
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();  // waits for a delivery still in progress
  }
  TempProgramFolder folder_;
  Collector collector_;
};

TEST_F(RuntimeTest, EngineListEndsEveryNameWithComma) {
  EXPECT_EQ(Lib().EngineList(), u"Echo,Slow,Broken,Picky,Excite翻译,Web,Flaky,OtherKind,");
}

TEST_F(RuntimeTest, SwitchesAreOnOnlyForExactlyOne) {
  SetSwitches(
      "[TextTS]\n"
      "Echo=1\n"
      "Slow= 1x\n"
      "Broken=yes\n"
      "excite翻译=1\n"  // other letter case still counts
      "Picky=0\n"
      "Echo=0\n"        // the first line of a name counts
      "OtherKind=1\n"); // another kind never runs
  collector_.Translate(Lib(), u"hi", 1033, 2052);
  ASSERT_TRUE(WaitCompleted(Lib()));
  Lib().Cancel();
  auto begins = collector_.Begins();
  std::sort(begins.begin(), begins.end());
  EXPECT_EQ(begins, (std::vector<std::u16string>{u"Echo", u"Excite翻译"}));
  EXPECT_EQ(collector_.Results().size(), 2u);
}

TEST_F(RuntimeTest, MissingSettingsFileSwitchesEverythingOff) {
  Lib().UpdateConfig();
  collector_.Translate(Lib(), u"hi", 1033, 2052);
  EXPECT_TRUE(Lib().Completed());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(collector_.Begins().empty());
}

TEST_F(RuntimeTest, DeliversTheDocumentOfEachKindOfOutcome) {
  SetSwitches("[TextTS]\nEcho=1\nBroken=1\nPicky=1\n");
  collector_.Translate(Lib(), u"a/b \"q\"", 1033, 2052);
  ASSERT_TRUE(collector_.WaitResults(3));
  EXPECT_EQ(collector_.ResultOf(u"\"Echo\""),
            u"{\"tsType\":0,\"Successed\":1,\"EngineName\":\"Echo\",\"result\":"
            u"[\"en>zh:a\\/b \\\"q\\\"\"]}");
  // An exception inside the request gives no success.
  EXPECT_EQ(collector_.ResultOf(u"\"Broken\""),
            u"{\"tsType\":0,\"Successed\":0,\"EngineName\":\"Broken\",\"result\":[\"partial\"]}");
  EXPECT_NE(collector_.ResultOf(u"\"Picky\"").find(u"\"Successed\":1"), std::u16string::npos);
}

TEST_F(RuntimeTest, RefusedDirectionBeginsButNeverExecutes) {
  SetSwitches("[TextTS]\nPicky=1\n");
  for (int32_t target : {1042 /* not listed */, 1041 /* blank code */}) {
    Collector collector;
    collector.Translate(Lib(), u"hi", 2052, target);
    ASSERT_TRUE(collector.WaitResults(1));
    EXPECT_EQ(collector.Begins(), std::vector<std::u16string>{u"Picky"});
    EXPECT_EQ(collector.Results()[0],
              u"{\"tsType\":0,\"Successed\":0,\"EngineName\":\"Picky\",\"result\":[\"\"]}");
    ASSERT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();
  }
}

TEST_F(RuntimeTest, FirstRowOfALanguageCounts) {
  Collector collector;
  collector.TranslateEx(Lib(), u"x", 1033, 1033, u"Echo");
  ASSERT_TRUE(collector.WaitResults(1));
  EXPECT_NE(collector.Results()[0].find(u"en>en:x"), std::u16string::npos);
}

TEST_F(RuntimeTest, TranslateExFindsEngineByNameIgnoringLatinCase) {
  SetSwitches("[TextTS]\n");  // switched off engines still run by name
  collector_.TranslateEx(Lib(), u"t", 1033, 2052, u"EXCITE翻译");
  ASSERT_TRUE(collector_.WaitResults(1));
  EXPECT_EQ(collector_.Begins(), std::vector<std::u16string>{u"Excite翻译"});

  Collector none;
  none.TranslateEx(Lib(), u"t", 1033, 2052, u"NoSuchEngine");
  EXPECT_TRUE(Lib().Completed());
}

TEST_F(RuntimeTest, NullTextOrCallbacksNeverCrash) {
  SetSwitches("[TextTS]\nEcho=1\n");
  Lib().Translate(nullptr, 1033, 2052, &Collector::OnBegin, &collector_, &Collector::OnResult,
                  &collector_);
  EXPECT_TRUE(Lib().Completed());
  Lib().TranslateEx(u"x", 1033, 2052, nullptr, nullptr, nullptr, nullptr, nullptr);
  Lib().Translate(u"x", 1033, 2052, nullptr, nullptr, nullptr, nullptr);  // runs, delivers nothing
  ASSERT_TRUE(WaitCompleted(Lib()));
}

TEST_F(RuntimeTest, CancelEndsASlowRunAtOnceAndItNeverDelivers) {
  SetSwitches("[TextTS]\nSlow=1\nEcho=1\n");
  collector_.Translate(Lib(), u"wait=5000", 1033, 2052);
  EXPECT_FALSE(Lib().Completed());  // running from the moment the job starts it
  ASSERT_TRUE(collector_.WaitResults(1));  // Echo answers at once
  Lib().Cancel();
  EXPECT_TRUE(Lib().Completed());
  // The aborted wait ends quickly; still nothing of the cancelled run arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(collector_.Results().size(), 1u);
}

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
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fresh.Translate(Lib(), u"wait=10", 1033, 2052);  // no Cancel in between
  ASSERT_TRUE(fresh.WaitResults(1, 3000));
  EXPECT_TRUE(old.Results().empty());
  EXPECT_NE(fresh.Results()[0].find(u"\"Successed\":1"), std::u16string::npos);
}

TEST_F(RuntimeTest, RapidTranslateCancelCyclesNeverDeliverACancelledRun) {
  SetSwitches("[TextTS]\nEcho=1\nSlow=1\nBroken=1\nPicky=1\nExcite翻译=1\n");
  // Each cycle has its own collector; after Cancel returns, none may receive anything more.
  std::vector<std::unique_ptr<Collector>> cycles;
  for (int i = 0; i < 1000; ++i) {
    cycles.push_back(std::make_unique<Collector>());
    cycles.back()->Translate(Lib(), u"wait=50", 1033, 2052);
    Lib().Cancel();
    ASSERT_TRUE(Lib().Completed());
  }
  std::vector<size_t> counts;
  for (auto& c : cycles) counts.push_back(c->Results().size());
  ASSERT_TRUE(WaitCompleted(Lib()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (size_t i = 0; i < cycles.size(); ++i)
    ASSERT_EQ(cycles[i]->Results().size(), counts[i]) << "cycle " << i << " delivered late";
}

}  // namespace
}  // namespace vostra::test
