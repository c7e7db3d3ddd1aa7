// The plug-in bridge with a real library (the test plug-in) and the reading of result documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HostTestSupport.h"
#include "host/core/Bridge.h"
#include "host/core/PluginQuery.h"

namespace vostra::host::test {
namespace {

// Path fixed at build time to the test plug-in built alongside the tests.
const char* const kTestPlugin = VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so";

// Everything a binding reports, in order, from any thread.
class Events {
 public:
  // Hooks all three callbacks. They may run on plug-in worker threads, so every field is guarded
  // by mutex_, and only a result wakes the waiters.
  void Attach(TtranslateIntf& binding) {
    binding.SetOnBegin([this](TtranslateIntf&) {
      std::lock_guard lock(mutex_);
      ++begins_;
    });
    // Records every delivered document with whether the binding stored it, including documents it
    // dropped.
    binding.SetOnDocument([this](TtranslateIntf&, std::u16string_view doc, bool stored) {
      std::lock_guard lock(mutex_);
      documents_.emplace_back(doc, stored);
    });
    binding.SetOnResult([this](TtranslateIntf& sender) {
      std::lock_guard lock(mutex_);
      kinds_.push_back(sender.Kind);
      changed_.notify_all();
    });
  }
  // Waits up to 10 seconds for at least n results. It returns false on timeout, so the caller's
  // ASSERT fails instead of hanging.
  bool WaitResults(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return kinds_.size() >= n; });
  }
  size_t Results() {
    std::lock_guard lock(mutex_);
    return kinds_.size();
  }
  int Begins() {
    std::lock_guard lock(mutex_);
    return begins_;
  }
  // Returns copies so callers read a snapshot without holding the lock.
  std::vector<std::pair<std::u16string, bool>> Documents() {
    std::lock_guard lock(mutex_);
    return documents_;
  }
  std::vector<QueryKind> Kinds() {
    std::lock_guard lock(mutex_);
    return kinds_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int begins_ = 0;
  std::vector<std::pair<std::u16string, bool>> documents_;
  std::vector<QueryKind> kinds_;
};

// Fixture with a text binding over the test plug-in, set from 1033 to 2052, which Echo renders as
// en>zh.
class BridgeTest : public ::testing::Test {
 protected:
  static PluginFunctions Plugin() { return PluginFunctions::Open(kTestPlugin); }
  void SetUp() override {
    text_.LangSrc = 1033;
    text_.LangTar = 2052;
  }
  // Rewrites the [TextTS] section that switches engines on (1) or off (0), then has the text
  // binding reread it. Other bindings must reread on their own.
  void Switches(const std::string& section) {
    folder_.WriteFile("files/cnfg.ini", "[TextTS]\n" + section);
    text_.UpdatePlugin();
  }
  // Polls every 5 ms for up to about 5 seconds before asserting completion.
  void WaitDone(TtranslateIntf& binding) {
    for (int i = 0; i < 1000 && !binding.IsCompleted(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(binding.IsCompleted());
    binding.CancelPlugin();  // returns once a delivery still in progress is done
  }
  // Cancels any query still running, so no worker delivers into a fixture being torn down.
  void TearDown() override { text_.CancelPlugin(); }

  HostFolder folder_;
  TTextTsIntf text_{Plugin()};
  Events events_;
};

// Echo, Broken and Excite翻译 are on. Each of the three runs begins and reports a result, but
// Broken's document is not stored.
TEST_F(BridgeTest, StoresSuccessfulDocumentsInArrivalOrderAndSignalsEveryOne) {
  Switches("Echo=1\nBroken=1\nExcite翻译=1\n");
  events_.Attach(text_);
  text_.StartQuery(u"hi there");
  // Kind and QueryText are set as soon as StartQuery returns, before any answer arrives.
  EXPECT_EQ(text_.Kind, QueryKind::Text);
  EXPECT_EQ(text_.QueryText, u"hi there");
  ASSERT_TRUE(events_.WaitResults(3));
  WaitDone(text_);

  EXPECT_EQ(events_.Begins(), 3);
  EXPECT_EQ(events_.Kinds(), std::vector<QueryKind>(3, QueryKind::Text));
  // The records follow the order in which the stored documents arrived; Broken is left out.
  std::vector<std::u16string> storedOrder;
  for (const auto& [doc, stored] : events_.Documents()) {
    // Tells the engines apart by their quoted names in the raw document text.
    const bool broken = doc.find(u"\"Broken\"") != std::u16string::npos;
    EXPECT_EQ(stored, !broken);
    if (stored)
      storedOrder.push_back(doc.find(u"\"Echo\"") != std::u16string::npos ? u"Echo"
                                                                          : u"Excite翻译");
  }
  const TtextInfoList results = text_.Results();
  ASSERT_EQ(results.size(), 2u);
  // Results keep arrival order, so index i matches the i-th stored document.
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].EngineName, storedOrder[i]);
  for (const auto& r : results)
    EXPECT_EQ(r.Result, r.EngineName == u"Echo" ? u"en>zh:hi there" : u"x");
}

// The wait=10000 text keeps Slow busy, so the second query arrives while the first is still
// running.
TEST_F(BridgeTest, ANewQueryCancelsTheRunningOneBeforeItsListIsEmptied) {
  Switches("Echo=1\nSlow=1\n");
  events_.Attach(text_);
  text_.StartQuery(u"wait=10000 first");
  ASSERT_TRUE(events_.WaitResults(1));  // Echo answered, Slow still runs
  EXPECT_FALSE(text_.IsCompleted());
  ASSERT_EQ(text_.Results().size(), 1u);

  text_.StartQuery(u"wait=0 second");
  // Three results in all: Echo's from the first query, then Echo's and Slow's from the second.
  ASSERT_TRUE(events_.WaitResults(3));
  WaitDone(text_);
  const TtextInfoList results = text_.Results();
  ASSERT_EQ(results.size(), 2u);  // only the second query's answers
  for (const auto& r : results)
    EXPECT_EQ(r.Result, r.EngineName == u"Echo" ? u"en>zh:wait=0 second" : u"slept");
  EXPECT_EQ(events_.Results(), 3u);  // the first Slow run never delivered
}

// Results are cleared when each new query starts, so each query leaves exactly one Echo answer.
TEST_F(BridgeTest, ACompletedQueryLeavesNothingBehind) {
  Switches("Echo=1\n");
  text_.StartQuery(u"one");
  WaitDone(text_);
  ASSERT_EQ(text_.Results().size(), 1u);
  // Starting again after completion must not keep the first query's answer.
  text_.StartQuery(u"two");
  WaitDone(text_);
  const auto results = text_.Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Result, u"en>zh:two");
}

// Engines switched off in the settings still run when named. The names match regardless of case,
// as echo and EXCITE翻译 show.
TEST_F(BridgeTest, NamedEnginesRunWhetherSwitchedOnOrNot) {
  Switches("Echo=0\n");
  // EngineNames lists every engine the library offers, in the library's order, whatever the
  // switches say.
  EXPECT_EQ(text_.EngineNames(),
            (std::vector<std::u16string>{u"Echo", u"Slow", u"Broken", u"Picky", u"Excite翻译",
                                         u"Web", u"Flaky", u"OtherKind"}));
  // Reversing the languages makes Echo answer with a zh>en prefix.
  text_.LangSrc = 2052;
  text_.LangTar = 1033;
  text_.StartQueryEx(u"w", {u"echo", u"EXCITE翻译"});
  WaitDone(text_);
  auto results = text_.Results();
  // Sorting by name fixes the order in which the two answers are checked.
  std::sort(results.begin(), results.end(),
            [](const auto& a, const auto& b) { return a.EngineName < b.EngineName; });
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Result, u"zh>en:w");
  EXPECT_EQ(results[1].EngineName, u"Excite翻译");
}

TEST_F(BridgeTest, DocumentsOfAnotherShapeAreDroppedButSignalled) {
  // A dictionary binding over a library that answers with translation documents.
  Switches("Echo=1\n");
  // Echo's answers are translation documents, which this dictionary binding's AddResult refuses.
  // The result callback still fires, with kind Dict.
  TDictTsIntf dict(Plugin());
  dict.LangSrc = 1033;
  dict.LangTar = 2052;
  Events events;
  events.Attach(dict);
  dict.StartQuery(u"w");
  ASSERT_TRUE(events.WaitResults(1));
  WaitDone(dict);
  EXPECT_EQ(events.Kinds(), std::vector<QueryKind>{QueryKind::Dict});
  EXPECT_TRUE(dict.Results().empty());
}

TEST_F(BridgeTest, DoTranslateForwardsToItsBindings) {
  Switches("Echo=1\n");
  // One binding per kind, each over its own opened copy of the test plug-in.
  TPluginBridge bridge(Plugin(), Plugin(), Plugin());
  // The bridge's setters pass the languages to its bindings; the checks read the dictionary and
  // example ones.
  bridge.SetLangSrc(2052);
  bridge.SetLangTar(1033);
  EXPECT_EQ(bridge.DictIntf->LangSrc, 2052);
  EXPECT_EQ(bridge.ExamIntf->LangTar, 1033);
  // Binding(kind) returns the bridge's binding of that kind.
  EXPECT_EQ(&bridge.Binding(QueryKind::Exam), bridge.ExamIntf.get());
  int results = 0;
  std::mutex m;
  // Counted under a lock because the callback runs on a plug-in thread.
  bridge.SetOnResult([&](TtranslateIntf&) {
    std::lock_guard lock(m);
    ++results;
  });
  // Makes every binding reread the switches written above, so Echo is on for TranslateText.
  bridge.UpdatePlugins();
  bridge.TranslateText(u"abc");
  WaitDone(*bridge.TextIntf);
  EXPECT_TRUE(bridge.TextCompleted());
  const auto list = bridge.TextResults();
  ASSERT_EQ(list.size(), 1u);
  // 2052 to 1033 set through the bridge gives the zh>en prefix.
  EXPECT_EQ(list[0].Result, u"zh>en:abc");
  // Held while reading results, since the callback may have written it from another thread.
  std::lock_guard lock(m);
  EXPECT_EQ(results, 1);
}

// --- queries of their own ---

// What one query reports, from any thread.
class QueryEvents {
 public:
  // Builds callbacks that log each event by name. Answers are logged as stored or dropped, and
  // outcomes as "outcome " plus their text, so whole sequences can be compared.
  TPluginQuery::Events Make() {
    TPluginQuery::Events e;
    e.begun = [this](std::u16string_view) { Add("begun"); };
    e.answered = [this](std::u16string_view, bool stored) { Add(stored ? "stored" : "dropped"); };
    e.outcome = [this](const TEngineOutcome& o) { Add("outcome " + o.Outcome); };
    e.finished = [this] { Add("finished"); };
    return e;
  }
  // Until `what` has been seen `times` times.
  bool WaitFor(const std::string& what, int timeoutMs = 10000, long times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return std::count(seen_.begin(), seen_.end(), what) >= times; });
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Every event wakes all waiters, so each WaitFor rechecks its count.
  void Add(const std::string& what) {
    std::lock_guard lock(mutex_);
    seen_.push_back(what);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// Two queries on one binding. The quick one names echo and runs zh>en. The slow one runs every
// switched-on engine en>zh, with Slow waiting 300 ms.
TEST_F(BridgeTest, QueriesOfOneLibraryRunAtOnceEachWithItsOwnAnswers) {
  Switches("Echo=1\nSlow=1\n");
  QueryEvents slowEvents, quickEvents;
  // Started first and slow: the later query of the same library must not end it.
  auto slow = TPluginQuery::Start(text_, {u"wait=300", 1033, 2052, {}}, slowEvents.Make());
  // Query fields as used here are the text, source, target and the engine names to restrict it to,
  // where empty means the switched-on engines.
  auto quick = TPluginQuery::Start(text_, {u"now", 2052, 1033, {u"echo"}}, quickEvents.Make());
  ASSERT_TRUE(quickEvents.WaitFor("finished"));
  // One engine run reports, in this order: begun, the stored answer, its outcome, finished.
  EXPECT_EQ(quickEvents.Seen(),
            (std::vector<std::string>{"begun", "stored", "outcome answered", "finished"}));
  // Each query keeps its own answer list, separate from the binding's.
  EXPECT_EQ(quick->TextResults().at(0).Result, u"zh>en:now");
  EXPECT_TRUE(quick->Completed());
  ASSERT_EQ(quick->Outcomes().size(), 1u);

  // The quick query finishing must leave the slow one still running.
  EXPECT_FALSE(slow->Completed());
  ASSERT_TRUE(slowEvents.WaitFor("finished"));
  auto answers = slow->TextResults();
  ASSERT_EQ(answers.size(), 2u);
  std::sort(answers.begin(), answers.end(),
            [](const auto& a, const auto& b) { return a.EngineName < b.EngineName; });
  EXPECT_EQ(answers[0].Result, u"en>zh:wait=300");
  EXPECT_EQ(answers[1].Result, u"slept");
  // One outcome per engine run: Echo and Slow.
  EXPECT_EQ(slow->Outcomes().size(), 2u);
  // The other kinds' lists of a query stay empty; the binding's own list is untouched.
  EXPECT_TRUE(slow->DictResults().empty());
  EXPECT_TRUE(text_.Results().empty());
}

// Both queries start Slow with wait=5000. One is cancelled and the other destroyed, and neither
// may report anything after begun.
TEST_F(BridgeTest, AQueryCancelledOrDestroyedReportsNothingMore) {
  Switches("Slow=1\n");
  QueryEvents cancelledEvents, destroyedEvents;
  auto cancelled =
      TPluginQuery::Start(text_, {u"wait=5000", 1033, 2052, {}}, cancelledEvents.Make());
  auto destroyed =
      TPluginQuery::Start(text_, {u"wait=5000", 1033, 2052, {}}, destroyedEvents.Make());
  ASSERT_TRUE(cancelledEvents.WaitFor("begun"));
  ASSERT_TRUE(destroyedEvents.WaitFor("begun"));
  cancelled->Cancel();
  EXPECT_TRUE(cancelled->Completed());
  // Cancel completes the query at once and records a cancelled outcome.
  EXPECT_EQ(cancelled->Outcomes().at(0).Outcome, "cancelled");
  destroyed.reset();
  // Gives any late delivery time to show up before the logs are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(cancelledEvents.Seen(), std::vector<std::string>{"begun"});
  EXPECT_EQ(destroyedEvents.Seen(), std::vector<std::string>{"begun"});
}

// A library without queries of its own serves one at a time: a new query ends the one before.
TEST_F(BridgeTest, WithoutQueriesOfItsOwnALibraryRunsOneQueryAtATime) {
  Switches("Echo=1\nSlow=1\n");
  // Clearing QueryStart makes the binding treat the library as having no queries of its own.
  PluginFunctions plugin = Plugin();
  plugin.QueryStart = nullptr;
  TTextTsIntf binding(plugin);
  QueryEvents firstEvents, secondEvents, noneEvents;
  auto first = TPluginQuery::Start(binding, {u"wait=5000", 1033, 2052, {}}, firstEvents.Make());
  ASSERT_TRUE(firstEvents.WaitFor("stored"));  // Echo answered, Slow waits
  // Each run tells of its beginning on its own worker: Slow's may come after Echo's answer.
  ASSERT_TRUE(firstEvents.WaitFor("begun", 10000, 2));
  EXPECT_FALSE(first->Completed());
  // Starting the second query completes the first at once, before its Slow run has answered.
  auto second = TPluginQuery::Start(binding, {u"two", 2052, 1033, {u"ECHO"}}, secondEvents.Make());
  EXPECT_TRUE(first->Completed());
  ASSERT_TRUE(firstEvents.WaitFor("finished"));
  ASSERT_TRUE(secondEvents.WaitFor("finished"));
  // Only Echo's answer, delivered before the end, stays in the first query.
  EXPECT_EQ(first->TextResults().size(), 1u);
  EXPECT_EQ(second->TextResults().at(0).Result, u"zh>en:two");
  auto seen = firstEvents.Seen();
  ASSERT_EQ(seen.size(), 4u);  // two begun, Echo's answer, the end; nothing of Slow
  EXPECT_EQ(seen.back(), "finished");
  // Sorted because the order of the two begun events and Echo's answer varies between runs.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"begun", "begun", "finished", "stored"}));

  // A query whose engines are all switched off ends at once.
  Switches("");
  // Switches makes only text_ reread the settings, so this binding rereads the now empty section
  // itself.
  binding.UpdatePlugin();
  auto none = TPluginQuery::Start(binding, {u"x", 1033, 2052, {}}, noneEvents.Make());
  // With no engine switched on, finished is reported during Start and is the only event.
  EXPECT_EQ(noneEvents.Seen(), std::vector<std::string>{"finished"});
  EXPECT_TRUE(none->Completed());
}

// Open throws runtime_error for a missing file and for a library without the plug-in exports.
// Linked throws for a library not loaded with the program.
TEST(PluginBinding, MissingLibraryOrExportIsAnError) {
  EXPECT_THROW(PluginFunctions::Open("/nonexistent/libNone.so"), std::runtime_error);
  EXPECT_THROW(PluginFunctions::Open("libc.so.6"), std::runtime_error);  // no plug-in exports
  // Not loaded with the program.
  EXPECT_THROW(PluginFunctions::Linked("libNotLinked.so"), std::runtime_error);
}

// --- reading result documents ---

struct NoPlugin : ::testing::Test {
  // Bindings that are never started: AddResult is exercised directly.
  PluginFunctions none = [] {
    // A default function set whose only member is a Cancel that does nothing.
    PluginFunctions f;
    f.Cancel = [] {};
    return f;
  }();
};

// AddResult stores a document only if Successed is true or 1, EngineName is present and result is
// a non-empty array. Text after the closing brace is ignored. An unclosed object, empty text or a
// top-level array is refused.
TEST_F(NoPlugin, TranslationDocuments) {
  TTextTsIntf text(none);
  struct Case {
    std::u16string document;
    bool stored;
  } cases[] = {
      {u"{\"tsType\":0,\"Successed\":1,\"EngineName\":\"\\u5fc5\\u5e94\",\"result\":[\"a\\/"
       u"b\",\"x\"]}",
       true},
      {u"{\"Successed\":true,\"EngineName\":\"T\",\"result\":[\"t\"]} trailing text", true},
      {u"{\"Successed\":1,\"EngineName\":\"T\",\"result\":[\"t\"]}}}garbage{", true},
      {u"{\"Successed\":0,\"EngineName\":\"T\",\"result\":[\"t\"]}", false},
      {u"{\"Successed\":false,\"EngineName\":\"T\",\"result\":[\"t\"]}", false},
      {u"{\"EngineName\":\"T\",\"result\":[\"t\"]}", false},
      {u"{\"Successed\":1,\"result\":[\"t\"]}", false},
      {u"{\"Successed\":1,\"EngineName\":\"T\"}", false},
      {u"{\"Successed\":1,\"EngineName\":\"T\",\"result\":[]}", false},
      {u"{\"Successed\":1,\"EngineName\":\"T\",\"result\":[\"t\"]", false},  // incomplete
      {u"", false},
      {u"[1,2]", false},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    // Each stored case adds one record, and each refused case leaves the count unchanged.
    EXPECT_EQ(text.AddResult(c.document), c.stored) << ToUtf8(c.document);
    if (c.stored) ++expected;
    EXPECT_EQ(text.Results().size(), expected);
  }
  EXPECT_EQ(text.Results()[0].EngineName, u"必应");
  EXPECT_EQ(text.Results()[0].Result, u"a/b");
  // ClearResults empties the list that AddResult fills.
  text.ClearResults();
  EXPECT_TRUE(text.Results().empty());
}

// A dictionary item needs Cixing and an Explain array, which may be empty. An empty result array
// still stores a record.
TEST_F(NoPlugin, DictionaryDocuments) {
  TDictTsIntf dict(none);
  ASSERT_TRUE(dict.AddResult(
      u"{\"tsType\":1,\"Successed\":1,\"EngineName\":\"D\",\"result\":["
      u"{\"Cixing\":\"n.\",\"Explain\":[\"one\",\"two\"]},{\"Cixing\":\"\",\"Explain\":[]}]}"));
  // The same engine twice gives two records.
  ASSERT_TRUE(dict.AddResult(u"{\"Successed\":1,\"EngineName\":\"D\",\"result\":[]}"));
  // One item without Explain, or a plain string in place of an item, refuses the whole document.
  EXPECT_FALSE(
      dict.AddResult(u"{\"Successed\":1,\"EngineName\":\"D\",\"result\":[{\"Cixing\":\"n.\"}]}"));
  EXPECT_FALSE(dict.AddResult(u"{\"Successed\":1,\"EngineName\":\"D\",\"result\":[\"text\"]}"));
  const TDictResultList list = dict.Results();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[0].Items.size(), 2u);
  EXPECT_EQ(list[0].Items[0].Cixing, u"n.");
  EXPECT_EQ(list[0].Items[0].Explain, (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_TRUE(list[0].Items[1].Explain.empty());
  EXPECT_TRUE(list[1].Items.empty());
}

// An example item is a Source/Target pair. Trailing spaces and a CRLF after the object are
// ignored, while an array in place of an item is refused.
TEST_F(NoPlugin, ExampleDocuments) {
  TExamTsIntf exam(none);
  ASSERT_TRUE(
      exam.AddResult(u"{\"tsType\":2,\"Successed\":1,\"EngineName\":\"E\",\"result\":["
                     u"{\"Source\":\"I go.\",\"Target\":\"我去。\"}, "
                     u"{\"Source\":\"b\",\"Target\":\"乙\"}]} \r\n"));
  EXPECT_FALSE(exam.AddResult(u"{\"Successed\":1,\"EngineName\":\"E\",\"result\":[[1]]}"));
  const TSentInfoList list = exam.Results();
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].Items.size(), 2u);
  EXPECT_EQ(list[0].Items[0].Source, u"I go.");
  EXPECT_EQ(list[0].Items[0].Target, u"我去。");
  EXPECT_EQ(list[0].Items[1].Target, u"乙");
}

}  // namespace
}  // namespace vostra::host::test
