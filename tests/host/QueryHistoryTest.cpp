// The query history: keeping, full-text search (index words and short words, Chinese, the
// index's own syntax typed by the user), the limit, the switch, deleting and clearing (the index
// too), a private file, a damaged file moved aside; the answers' JSON read back; and
// `vostra history` with a query of `vostra` recorded on the way.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "HostTestSupport.h"
#include "common/AppPaths.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/cli/Cli.h"
#include "host/core/AnswerJson.h"
#include "host/records/QueryHistory.h"
#include "host/records/WordBook.h"

namespace vostra::host {
namespace {

namespace fs = std::filesystem;

// Runs one statement and returns the first column of its first row. It returns -1 when opening,
// preparing or stepping fails. sqlite3_finalize is harmless on a null statement, and sqlite3_close
// runs even after a failed open, because a handle may still have been allocated.
int SqlCount(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

// Permission bits of the file, or 0 when stat fails, so a missing file never equals 0600.
mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::vector<std::u16string> Texts(const std::vector<HistoryEntry>& entries) {
  std::vector<std::u16string> texts;
  for (const auto& e : entries) texts.push_back(e.Text);
  return texts;
}

// A dictionary query asked from the main window, with id 0. The history CLI test below prints 1033
// to 2052 as en>zh. The answers are encoded by HistoryAnswers.
HistoryEntry Dict(std::u16string text, int64_t asked, std::vector<TDictResult> results = {}) {
  return {0,    QueryKind::Dict, std::move(text),         1033,
          2052, asked,           QueryOrigin::MainWindow, HistoryAnswers(results)};
}

// File() asks AppPaths::Current(), so the history lives in the fixture's program folder.
class QueryHistoryTest : public ::testing::Test {
 protected:
  fs::path File() const { return AppPaths::Current().QueryHistoryFile(); }
  fs::path Settings() const { return folder_.Path() / "files" / "cnfg.ini"; }
  test::HostFolder folder_;
};

// Four entries are asked at times 1000 to 4000, so Search() lists them newest first. The stored
// text of "  apple " is trimmed to "apple". The last entry holds characters that LIKE patterns and
// the full-text syntax would otherwise treat as operators.
TEST_F(QueryHistoryTest, KeepsAndFindsByTextAndAnswersNewestFirst) {
  QueryHistory history(File());
  history.Add(
      Dict(u"  apple ", 1000,
           {{u"爱词霸", {{u"n.", {u"苹果", u"苹果树"}}}}, {u"有道", {{u"", {u"苹果公司"}}}}}));
  history.Add({0, QueryKind::Text, u"An apple a day", 2052, 1033, 2000, QueryOrigin::Popup,
               HistoryAnswers(TtextInfoList{{u"必应", u"一天一个苹果"}})});
  history.Add(Dict(u"pear", 3000, {{u"海词", {{u"n.", {u"梨"}}}}}));
  history.Add(Dict(u"100% \"quoted\" AND -x*", 4000));

  EXPECT_EQ(Texts(history.Search()),
            (std::vector<std::u16string>{u"100% \"quoted\" AND -x*", u"pear", u"An apple a day",
                                         u"apple"}));
  // Each search must match the question or its answers, with every word required, and return hits
  // newest first. Words shorter than an index word and the wildcards % and _ are still matched
  // literally, so "_" finds nothing.
  const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> cases = {
      {u"APPLE", {u"An apple a day", u"apple"}},  // through the index, any case
      {u"ap", {u"An apple a day", u"apple"}},     // shorter than an index word
      {u"苹果树", {u"apple"}},                    // in an answer, Chinese
      {u"苹果", {u"An apple a day", u"apple"}},
      {u"梨", {u"pear"}},
      {u"海词", {u"pear"}},                               // an engine's name
      {u"apple 一天", {u"An apple a day"}},               // every word
      {u"\"quoted\" AND", {u"100% \"quoted\" AND -x*"}},  // the index's syntax is only text
      {u"100%", {u"100% \"quoted\" AND -x*"}},
      {u"0%", {u"100% \"quoted\" AND -x*"}},  // % and _ taken literally
      {u"_", {}},
      {u"-x*", {u"100% \"quoted\" AND -x*"}},
      {u"zebra", {}},
  };
  for (const auto& [search, expected] : cases)
    EXPECT_EQ(Texts(history.Search(search)), expected) << ToUtf8(search);
  // An empty search with a limit of 2 gives the two newest entries.
  EXPECT_EQ(Texts(history.Search(u"", 2)),
            (std::vector<std::u16string>{u"100% \"quoted\" AND -x*", u"pear"}));

  // An entry opens with its answers as they were given.
  const auto found = history.Search(u"apple");
  // found.back() is the older hit, "apple" at 1000, while found.front() is the popup text at 2000.
  const auto apple = history.Get(found.back().Id);
  ASSERT_TRUE(apple);
  EXPECT_EQ(apple->Text, u"apple");
  EXPECT_EQ(apple->Asked, 1000);
  EXPECT_EQ(apple->Origin, QueryOrigin::MainWindow);
  ASSERT_EQ(apple->Answers.size(), 2u);
  EXPECT_EQ(apple->Answers[0].Engine, u"爱词霸");
  const TDictResult first = DictAnswerOf(apple->Answers[0].Json);
  ASSERT_EQ(first.Items.size(), 1u);
  EXPECT_EQ(first.Items[0].Cixing, u"n.");
  EXPECT_EQ(first.Items[0].Explain, (std::vector<std::u16string>{u"苹果", u"苹果树"}));
  EXPECT_EQ(history.Get(found.front().Id)->Origin, QueryOrigin::Popup);

  // A question made only of blanks is refused with a throw rather than stored as empty.
  EXPECT_THROW(history.Add(Dict(u" \t", 5000)), DatabaseError);
}

// A limit of 3 is passed with each Add, so five adds leave word3 to word5. The extra rows in the
// search index and the answers table go too, which SqlCount checks directly.
TEST_F(QueryHistoryTest, RemovesClearsAndKeepsTheNewestWithinTheLimit) {
  QueryHistory history(File());
  for (int i = 1; i <= 5; ++i)
    history.Add(Dict(u"word" + IntToStr(i), 1000 * i, {{u"E", {{u"", {u"answer" + IntToStr(i)}}}}}),
                3);
  EXPECT_EQ(Texts(history.Search()), (std::vector<std::u16string>{u"word5", u"word4", u"word3"}));
  // What went left the index and the answers too.
  EXPECT_EQ(SqlCount(File(), "SELECT count(*) FROM search"), 3);
  EXPECT_EQ(SqlCount(File(), "SELECT count(*) FROM answers"), 3);
  EXPECT_TRUE(history.Search(u"answer1").empty());

  // The oldest goes first by the time asked, not by the order kept.
  history.Add(Dict(u"early", 10), 3);
  EXPECT_EQ(Texts(history.Search()), (std::vector<std::u16string>{u"word5", u"word4", u"word3"}));

  // The first Remove deletes the entry, so the second finds nothing and returns false. Its answer
  // text can no longer be found.
  const int64_t id = history.Search(u"word4").front().Id;
  EXPECT_TRUE(history.Remove(id));
  EXPECT_FALSE(history.Remove(id));
  EXPECT_FALSE(history.Get(id));
  EXPECT_TRUE(history.Search(u"answer4").empty());

  // Clear returns how many entries it removed: three, minus word4, leaves 2.
  EXPECT_EQ(history.Clear(), 2u);
  EXPECT_EQ(history.Count(), 0u);
  EXPECT_EQ(SqlCount(File(), "SELECT count(*) FROM search"), 0);
  EXPECT_EQ(SqlCount(File(), "SELECT count(*) FROM answers"), 0);
}

// With Keep=0, RecordQuery neither keeps the entry nor creates the file. With Limit=2, three
// records leave two. A missing Keep reads as true, and a limit of 0, a negative one or a
// non-number falls back to kDefaultHistoryLimit. Saved settings read back unchanged.
TEST_F(QueryHistoryTest, SwitchAndLimitComeFromTheSettings) {
  const HistoryEntry entry = Dict(u"hello", 0);
  folder_.WriteFile("files/cnfg.ini", "[History]\nKeep=0\n");
  EXPECT_FALSE(RecordQuery(entry, Settings()).kept);
  EXPECT_FALSE(fs::exists(File()));  // not even made while off

  folder_.WriteFile("files/cnfg.ini", "[History]\nKeep=1\nLimit=2\n");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(RecordQuery(entry, Settings()).kept);
  EXPECT_EQ(QueryHistory(File()).Count(), 2u);

  // Missing or unusable values take the defaults.
  for (const char* limit : {"0", "-5", "many"}) {
    folder_.WriteFile("files/cnfg.ini", std::string("[History]\nLimit=") + limit + "\n");
    const HistorySettings settings = LoadHistorySettings(Settings());
    EXPECT_TRUE(settings.Keep);
    EXPECT_EQ(settings.Limit, kDefaultHistoryLimit) << limit;
  }
  ASSERT_TRUE(SaveHistorySettings(Settings(), {false, 250}));
  const HistorySettings saved = LoadHistorySettings(Settings());
  EXPECT_FALSE(saved.Keep);
  EXPECT_EQ(saved.Limit, 250u);
}

// Opening the history creates the file as 0600, and it resets a widened 0644 file back to 0600. A
// file of 4096 'x' bytes is not a database: RecordQuery moves it to movedAside with its bytes
// intact and starts a fresh private file holding the new entry.
TEST_F(QueryHistoryTest, FileIsPrivateAndADamagedOneIsMovedAside) {
  { QueryHistory history(File()); }
  EXPECT_EQ(ModeOf(File()), 0600u);
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  { QueryHistory history(File()); }
  EXPECT_EQ(ModeOf(File()), 0600u);

  const std::string garbage(4096, 'x');
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << garbage;
  const RecordOutcome outcome = RecordQuery(Dict(u"hello", 0), Settings());
  EXPECT_TRUE(outcome.kept);
  ASSERT_FALSE(outcome.movedAside.empty());
  EXPECT_EQ(test::ReadBytes(outcome.movedAside), garbage);  // kept, never deleted
  EXPECT_EQ(ModeOf(File()), 0600u);
  EXPECT_EQ(QueryHistory(File()).Count(), 1u);
}

// Each answer kind survives AnswerJson and reads back the same. AnswerBody escapes markup, so <b>
// shows as &lt;b&gt;. AnswerPlainText puts an example's source and translation on separate lines.
// Malformed or wrongly typed JSON gives empty items instead of throwing.
TEST(AnswerJson, EveryKindReadsBackAndShowsEscaped) {
  const TDictResult dict{u"爱词霸", {{u"n.", {u"<b>苹果</b>", u"a \"fruit\""}}}};
  EXPECT_EQ(DictAnswerOf(AnswerJson(dict)).Items[0].Explain, dict.Items[0].Explain);
  const TSentenceResult exam{u"句库", {{u"I <3 apples.", u"我爱苹果。"}}};
  EXPECT_EQ(ExamAnswerOf(AnswerJson(exam)).Items[0].Source, u"I <3 apples.");
  const TproseFetchInfo text{u"必应", u"第一行\n第二行"};
  EXPECT_EQ(TextAnswerOf(AnswerJson(text)).Result, text.Result);

  EXPECT_EQ(AnswerBody(QueryKind::Dict, AnswerJson(dict)).find(u"<b>"), std::u16string::npos);
  EXPECT_NE(AnswerBody(QueryKind::Dict, AnswerJson(dict)).find(u"&lt;b&gt;苹果"),
            std::u16string::npos);
  EXPECT_EQ(AnswerPlainText(QueryKind::Exam, AnswerJson(exam)), u"I <3 apples.\n我爱苹果。");
  // Not an answer: empty records, no throw.
  for (const char* bad : {"", "[1]", "{\"engine\": 5, \"entries\": \"x\"}", "{\"entries\": [1]}"})
    EXPECT_TRUE(DictAnswerOf(bad).Items.empty()) << bad;
}

// `vostra history` in-process; a `vostra text` query of the test plug-in is recorded on the way.
class HistoryCli : public QueryHistoryTest {
 protected:
  // Each call opens the test plug-in, and the bridge holds three separate instances.
  static PluginFunctions Plugin() {
    return PluginFunctions::Open(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
  }
  // SettingsPath points at the fixture's cnfg.ini, so queries run through the CLI read the History
  // switch written there.
  void SetUp() override {
    cfg_.LangSrc = 1033;
    cfg_.LangTar = 2052;
    cfg_.SettingsPath = Settings();
  }
  // Both streams are emptied first, so out_ and err_ hold only this run's output.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return cli::RunCli(args, cfg_, bridge_, out_, err_, false, interrupted_);
  }

  TSysCfg cfg_;
  TPluginBridge bridge_{Plugin(), Plugin(), Plugin()};
  std::ostringstream out_, err_;
  std::atomic<bool> interrupted_{false};
};

// An empty history gives kNoAnswer and a message on stderr. A listing line holds local time, kind,
// direction, text and the first answer, separated by tabs. A tab in the text prints as a blank and
// the escape byte as \x1b. An engine's first answer is shortened to its first line or part of
// speech. "--" turns "clear" into a search term, and clear prints the number removed.
TEST_F(HistoryCli, ListsSearchesPrintsJsonAndClears) {
  EXPECT_EQ(Run({"history"}), cli::kNoAnswer);
  EXPECT_EQ(err_.str(), "vostra: the query history is empty\n");
  {
    QueryHistory history(File());
    history.Add(Dict(u"apple", 1700000000, {{u"爱词霸", {{u"n.", {u"苹果", u"苹果树"}}}}}));
    history.Add({0, QueryKind::Text, u"tab\there\x1b[2J", 2052, 1033, 1700090000,
                 QueryOrigin::Popup, HistoryAnswers(TtextInfoList{{u"E", u"line 1\nline 2"}})});
  }
  const std::string t1 = FormatLocalTime(1700000000, "%Y-%m-%d %H:%M");
  const std::string t2 = FormatLocalTime(1700090000, "%Y-%m-%d %H:%M");
  EXPECT_EQ(Run({"history"}), cli::kAnswered);
  EXPECT_EQ(out_.str(), t2 + "\ttext\tzh>en\ttab here\\x1b[2J\tE: line 1\n" + t1 +
                            "\tdict\ten>zh\tapple\t爱词霸: n.\n");
  EXPECT_EQ(Run({"history", "--limit", "1"}), cli::kAnswered);
  EXPECT_EQ(out_.str(), t2 + "\ttext\tzh>en\ttab here\\x1b[2J\tE: line 1\n");
  EXPECT_EQ(Run({"history", "苹果树"}), cli::kAnswered);
  EXPECT_TRUE(out_.str().ends_with("\tapple\t爱词霸: n.\n")) << out_.str();
  EXPECT_EQ(Run({"history", "zebra"}), cli::kNoAnswer);

  EXPECT_EQ(Run({"history", "--json", "apple"}), cli::kAnswered);
  const auto json = nlohmann::json::parse(out_.str());
  EXPECT_EQ(json["text"], "apple");
  EXPECT_EQ(json["kind"], "dict");
  EXPECT_EQ(json["from"], "en");
  EXPECT_EQ(json["time"], 1700000000);
  EXPECT_EQ(json["answers"][0]["entries"][0]["explain"][1], "苹果树");

  // --limit must be a positive number given as a separate argument. --sort rejects an unknown
  // value, and clear takes no further argument.
  const std::vector<std::vector<std::string>> usage = {{"history", "--limit", "0"},
                                                       {"history", "--limit=x"},
                                                       {"history", "--limit"},
                                                       {"history", "--sort", "x"},
                                                       {"history", "clear", "x"}};
  for (const auto& args : usage) EXPECT_EQ(Run(args), cli::kUsageError) << args.back();

  EXPECT_EQ(Run({"history", "--", "clear"}), cli::kNoAnswer);  // a search for "clear"
  EXPECT_EQ(Run({"history", "clear"}), cli::kAnswered);
  EXPECT_EQ(out_.str(), "Cleared 2 queries.\n");
  EXPECT_EQ(QueryHistory(File()).Count(), 0u);
}

// A `vostra text` query is recorded only while Keep is on. It is kept with its inner double blank,
// kind Text, origin CommandLine and the source language from cfg_.
TEST_F(HistoryCli, QueriesOfVostraAreKeptUnlessSwitchedOff) {
  folder_.WriteFile("files/cnfg.ini", "[History]\nKeep=0\n");
  Run({"text", "--engine", "Echo", "first"});
  EXPECT_FALSE(fs::exists(File()));

  folder_.WriteFile("files/cnfg.ini", "[History]\nKeep=1\n");
  Run({"text", "--engine", "Echo", "second  words"});
  QueryHistory history(File());
  const auto entries = history.Search();
  ASSERT_EQ(entries.size(), 1u) << err_.str();
  const auto kept = history.Get(entries.front().Id);
  EXPECT_EQ(kept->Text, u"second  words");
  EXPECT_EQ(kept->Kind, QueryKind::Text);
  EXPECT_EQ(kept->Origin, QueryOrigin::CommandLine);
  EXPECT_EQ(kept->LangSrc, 1033);
}

}  // namespace
}  // namespace vostra::host
