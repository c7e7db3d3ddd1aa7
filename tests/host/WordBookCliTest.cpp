// `vostra wordbook` run in-process on a program folder of its own: listing, deleting, exporting,
// a damaged or unusable book, usage errors, and `add` against the test plug-in, whose answers are
// no dictionary entries.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "HostTestSupport.h"
#include "common/AppPaths.h"
#include "host/cli/Cli.h"
#include "host/records/WordBook.h"

namespace vostra::host::cli {
namespace {

namespace fs = std::filesystem;
using host::test::HostFolder;
using host::test::ReadBytes;

// Each test gets a program folder of its own and runs the command line in-process through RunCli,
// so the tests can read its output streams and the book file directly.
class WordBookCli : public ::testing::Test {
 protected:
  // Each call opens the test library anew; the bridge below is built from three such handles.
  static PluginFunctions Plugin() {
    return PluginFunctions::Open(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
  }
  void SetUp() override {
    // With 1033 as source and 2052 as target, output shows the direction as en>zh, and --from zh
    // gives zh>en.
    cfg_.LangSrc = 1033;
    cfg_.LangTar = 2052;
  }
  // The first test asserts that AppPaths resolves the word book to this path, so the command line
  // and these helpers use the same file.
  fs::path Book() const { return folder_.Path() / "files" / "WordBook.db"; }
  // A WordBook is built for each call, so each entry is written through its own connection, which
  // is closed again before the next Run.
  void Keep(const WordBookEntry& entry) { WordBook(Book()).Keep(entry); }
  // The switches are written before UpdatePlugins so that the bridge picks up the new engine
  // selection.
  void Switches(const std::string& section) {
    folder_.WriteFile("files/cnfg.ini", "[TextTS]\n" + section);
    bridge_.UpdatePlugins();
  }
  // Both streams are emptied first, so each check sees only this run's output; "wordbook" is put
  // in front of the given arguments.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::vector<std::string> all = {"wordbook"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCli(all, cfg_, bridge_, out_, err_, false, interrupted_);
  }
  // Local time is used because list output shows dates in local time, so the expected text holds
  // in any time zone.
  std::string Date(int64_t t) const { return FormatLocalTime(t, "%Y-%m-%d"); }

  HostFolder folder_;
  TSysCfg cfg_;
  // Members are built in declaration order, so folder_ exists before the bridge is built.
  TPluginBridge bridge_{Plugin(), Plugin(), Plugin()};
  std::ostringstream out_, err_;
  // This is atomic because InterruptedAddKeepsNothing sets it from another thread while Run is
  // still going.
  std::atomic<bool> interrupted_{false};
};

TEST_F(WordBookCli, ListsSortsSearchesAndDeletes) {
  ASSERT_EQ(AppPaths::Current().WordBookFile(), Book());
  // At this point no book file has been written, so list reports an empty book with kNoAnswer and
  // nothing on stdout.
  EXPECT_EQ(Run({"list"}), kNoAnswer);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "vostra: the word book is empty\n");

  Keep({u"hello", 1033, 2052, {{u"有道", u"int. 喂；哈罗"}, {u"百度", u"int. 你好"}}, 1700000000});
  Keep({u"apple", 1033, 2052, {}, 1700090000});
  Keep({u"hello", 2052, 1033, {{u"E", u"tab\there \x1b[2J"}}, 1700180000});
  EXPECT_EQ(Run({"list"}), kAnswered);
  // Entries are listed newest Added first. The tab and the escape character in an answer are
  // printed as a space and as \x1b, so each entry stays on one line. An entry without answers ends
  // in an empty field.
  EXPECT_EQ(out_.str(), "hello\tzh>en\t" + Date(1700180000) + "\tE: tab here \\x1b[2J\n" +
                            "apple\ten>zh\t" + Date(1700090000) + "\t\n" + "hello\ten>zh\t" +
                            Date(1700000000) + "\t有道: int. 喂；哈罗 | 百度: int. 你好\n");
  EXPECT_EQ(Run({"list", "--sort", "word"}), kAnswered);
  EXPECT_TRUE(out_.str().starts_with("apple\t")) << out_.str();
  // "ELL" matches both hello entries case-insensitively, and the word sort puts them ahead of
  // apple.
  EXPECT_EQ(Run({"list", "--sort=word", "ELL"}), kAnswered);
  EXPECT_TRUE(out_.str().starts_with("hello\ten>zh\t")) << out_.str();
  EXPECT_EQ(Run({"list", "zebra"}), kNoAnswer);
  EXPECT_EQ(err_.str(), "vostra: no word in the word book contains \"zebra\"\n");

  // Delete ignores ASCII case and removes the word in every direction, here two. A second delete
  // of the same word finds nothing.
  EXPECT_EQ(Run({"delete", "HELLO"}), kAnswered);
  EXPECT_EQ(out_.str(), "Deleted HELLO (2 directions).\n");
  EXPECT_EQ(Run({"delete", "hello"}), kNoAnswer);
  EXPECT_EQ(err_.str(), "vostra: \"hello\" is not in the word book\n");
  EXPECT_EQ(Run({"delete", "apple"}), kAnswered);
  EXPECT_EQ(out_.str(), "Deleted apple.\n");
}

TEST_F(WordBookCli, ExportsInTheFormatOfTheNameOrOption) {
  // An empty book still gets the Anki header lines, but the exit status is kNoAnswer.
  EXPECT_EQ(Run({"export", (folder_.Path() / "empty.txt").string()}), kNoAnswer);
  EXPECT_EQ(ReadBytes(folder_.Path() / "empty.txt"), "#separator:tab\n#html:false\n");

  Keep({u"hello", 1033, 2052, {{u"有道", u"int. 喂"}}, 1700000000});
  const fs::path csv = folder_.Path() / "out" / "words.csv";
  // The "out" folder does not exist yet, and the .csv name picks CSV with a byte order mark.
  EXPECT_EQ(Run({"export", csv.string()}), kAnswered);
  EXPECT_EQ(out_.str(), "Exported 1 word to " + csv.string() + " (CSV).\n");
  EXPECT_TRUE(ReadBytes(csv).starts_with("\xEF\xBB\xBFword,from,to,")) << ReadBytes(csv);
  const fs::path anki = folder_.Path() / "words.csv.txt";
  // A name ending in .csv.txt is read by its last extension as Anki, and --format overrides the
  // name either way.
  EXPECT_EQ(Run({"export", "--format", "anki", anki.string()}), kAnswered);
  EXPECT_EQ(ReadBytes(anki), "#separator:tab\n#html:false\nhello\t有道: int. 喂\n");
  EXPECT_EQ(Run({"export", "--format=csv", anki.string()}), kAnswered);
  EXPECT_TRUE(ReadBytes(anki).starts_with("\xEF\xBB\xBFword,from,to,"));

  // The book itself is no export target.
  const std::string bookBytes = ReadBytes(Book());
  // Exporting to the book's own path is refused as a usage error, and the byte comparison shows
  // the book was not touched.
  EXPECT_EQ(Run({"export", Book().string()}), kUsageError);
  EXPECT_NE(err_.str().find("could not be written: this is the word book itself"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(ReadBytes(Book()), bookBytes);
}

TEST_F(WordBookCli, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob"},
      {"list", "--sort", "size"},
      {"list", "--sort"},
      {"list", "--limit", "3"},
      {"export"},
      {"export", "a.txt", "b.txt"},
      {"export", "--format", "xml", "a.txt"},
      {"delete"},
      {"add"},
      {"add", "  "},
      {"add", "--json", "hello"},
      {"add", "--from", "en", "--to", "ja", "hello"},
      {"add", "--engine", "Nope", "hello"},
  };
  // Each case must fail without printing the usage text, only the hint on its last line.
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kUsageError) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(err_.str().ends_with("\n(vostra wordbook --help shows the usage)\n")) << err_.str();
    EXPECT_EQ(err_.str().find("usage:"), std::string::npos) << err_.str();
  }
  // No case may create the book file.
  EXPECT_FALSE(fs::exists(Book())) << "a usage error opened the book";
  // Help is asked without the "wordbook" prefix, and it must still document the wordbook export
  // form.
  EXPECT_EQ(RunCli({"--help"}, cfg_, bridge_, out_, err_, false, interrupted_), kAnswered);
  EXPECT_NE(out_.str().find("vostra wordbook export"), std::string::npos);
}

TEST_F(WordBookCli, DamagedBookIsMovedAsideUnusableBookReported) {
  folder_.WriteFile("files/WordBook.db", "not a database");
  EXPECT_EQ(Run({"list"}), kNoAnswer);
  const std::string expected = "vostra: the word book " + Book().string() +
                               " was damaged; it was moved to " + Book().string() + ".broken-";
  EXPECT_TRUE(err_.str().starts_with(expected)) << err_.str();
  EXPECT_NE(err_.str().find(" and a new word book was started\n"), std::string::npos);
  int aside = 0;
  // Exactly one file is moved aside, and it must hold the damaged bytes unchanged.
  for (const auto& e : fs::directory_iterator(Book().parent_path()))
    if (e.path().filename().string().starts_with("WordBook.db.broken-")) {
      EXPECT_EQ(ReadBytes(e.path()), "not a database");
      ++aside;
    }
  EXPECT_EQ(aside, 1);

  fs::remove(Book());
  // A folder at the book's path makes every subcommand fail the same way, and the folder is left
  // in place.
  fs::create_directory(Book());
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"list"},
                                             {"delete", "x"},
                                             {"export", (folder_.Path() / "x.txt").string()},
                                             {"add", "x"}}) {
    EXPECT_EQ(Run(args), kUsageError) << args[0];
    EXPECT_EQ(err_.str(),
              "vostra: the word book " + Book().string() + " cannot be used: not a regular file\n");
  }
  EXPECT_TRUE(fs::is_directory(Book()));
}

// The test library answers as a text engine, so no dictionary engine has an answer: the word
// is kept without answers, and a word kept before keeps the answers it had.
TEST_F(WordBookCli, AddKeepsAWordNoEngineAnswered) {
  // These engines answer as text engines, so no dictionary answer comes back.
  Switches("Echo=1\nBroken=1\n");
  // The two arguments are joined with a space into the word "ice cream".
  EXPECT_EQ(Run({"add", "ice", "cream"}), kNoAnswer);
  EXPECT_EQ(out_.str(),
            "Kept ice cream (en>zh), but no dictionary engine answered: it has no "
            "answers.\n");
  auto kept = WordBook(Book()).Find(u"ice cream", 1033, 2052);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->Answers.empty());

  Keep({u"hello", 2052, 1033, {{u"有道", u"int. 喂"}}, 1});
  EXPECT_EQ(Run({"add", "--from", "zh", "hello"}), kNoAnswer);
  EXPECT_EQ(out_.str(),
            "Kept hello (zh>en), but no dictionary engine answered; its earlier "
            "answers stay.\n");
  kept = WordBook(Book()).Find(u"hello", 2052, 1033);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Answers, (std::vector<WordBookAnswer>{{u"有道", u"int. 喂"}}));
  // Added was 1 before this add, so a larger value shows the date was renewed while the old
  // answers were kept.
  EXPECT_GT(kept->Added, 1);
}

TEST_F(WordBookCli, InterruptedAddKeepsNothing) {
  Switches("Slow=1\n");
  // The flag is set after 200 ms, while the add is still waiting on the slow engine.
  std::thread interrupter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    interrupted_ = true;
  });
  const int status = Run({"add", "wait=20000"});
  interrupter.join();
  EXPECT_EQ(status, kInterrupted);
  EXPECT_EQ(err_.str(), "vostra: cancelled; nothing was kept\n");
  // The book has no entries, and the bridge's dictionary query counts as completed after the
  // cancel.
  EXPECT_EQ(WordBook(Book()).Count(), 0u);
  EXPECT_TRUE(bridge_.DictCompleted());
}

}  // namespace
}  // namespace vostra::host::cli
