// The word book sent to Anki against a local stand-in for AnkiConnect (its actions version,
// deckNames, modelNames, modelFieldNames, findNotes and addNotes, in its JSON shape): notes with
// the word, the answers and the direction, words the deck has skipped and counted, and Anki not
// running, refusing, or without the deck — the book unchanged every time; then
// `vostra wordbook anki`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <sstream>

#include "../support/AnkiStandIn.h"
#include "../support/LocalPorts.h"
#include "HostTestSupport.h"
#include "common/AppPaths.h"
#include "common/TextCodec.h"
#include "host/cli/Cli.h"
#include "host/records/AnkiConnect.h"

namespace vostra::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AnkiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WordBook book(AppPaths::Current().WordBookFile());
    // Entry fields as used here are the word, source language, target language, a list of (engine,
    // answer) pairs and a number. Apple's second answer carries <, > and &, so the tests can check
    // the HTML escaping in the Back field.
    book.Keep({u"apple", 1033, 2052, {{u"有道", u"n. 苹果"}, {u"百度", u"<苹果> & 苹果树"}}, 100});
    book.Keep({u"pear", 1033, 2052, {{u"有道", u"n. 梨"}}, 200});
    // Kept 2052 to 1033 with no answers; this is the entry whose Direction field is later expected
    // as zh&gt;en.
    book.Keep({u"Apple", 2052, 1033, {}, 300});  // the same word in the other direction
  }
  // Reads the book afresh from disk on each call, so comparing sizes before and after a push shows
  // that the push never rewrote the file.
  std::vector<WordBookEntry> Entries() const {
    return WordBook(AppPaths::Current().WordBookFile()).List();
  }
  test::HostFolder folder_;
  vostra::test::AnkiStandIn anki_;
};

// The deck already holds pear. The counts below mean that of Apple, pear and apple, only Apple is
// added: pear is found in the deck, and apple counts as the same word as Apple.
TEST_F(AnkiTest, AddsNotesInTheFieldOrderAndSkipsWhatTheDeckHas) {
  anki_.notes.push_back({{"deckName", "英语 单词"}, {"fields", {{"Word", "pear"}}}});
  const auto before = Entries();
  AnkiConnect anki(anki_.Url());
  // The Vocab model gives the Word and Direction fields checked below; allowDuplicate is sent as
  // false.
  const AnkiPushResult result = PushToAnki(anki, before, u"英语 单词", u"Vocab");
  EXPECT_EQ(result.added, 1u);
  EXPECT_EQ(result.skipped, 2u);  // pear in the deck; Apple once
  EXPECT_EQ(result.failed, 0u);

  ASSERT_EQ(anki_.notes.size(), 2u);
  const json& note = anki_.notes[1];
  EXPECT_EQ(note["deckName"], "英语 单词");
  EXPECT_EQ(note["modelName"], "Vocab");
  EXPECT_EQ(note["fields"]["Direction"], "zh&gt;en");
  EXPECT_EQ(note["fields"]["Word"], "Apple");
  EXPECT_EQ(note["options"]["allowDuplicate"], false);
  // Deck and field are quoted as separate search terms. The first query is for Apple, so List()
  // returns the entry kept with 300 first.
  EXPECT_EQ(anki_.queries.front(), "\"deck:英语 单词\" \"Word:Apple\"");

  // Pushed again: everything is there now. And with Basic's two fields, without a direction.
  EXPECT_EQ(PushToAnki(anki, before, u"英语 单词", u"Vocab").skipped, 3u);
  const std::vector<WordBookEntry> oldestFirst(before.rbegin(), before.rend());
  // An empty note type falls back to Basic. Front gets the word, and Back gets each "engine:
  // answer" HTML-escaped and joined with <br>, with no Direction field.
  const AnkiPushResult basic = PushToAnki(anki, oldestFirst, u"Default", u"");
  EXPECT_EQ(basic.added, 2u);
  const json& apple = anki_.notes[anki_.notes.size() - 2];
  EXPECT_EQ(apple["modelName"], "Basic");
  EXPECT_EQ(apple["fields"]["Front"], "apple");
  EXPECT_EQ(apple["fields"]["Back"], "有道: n. 苹果<br>百度: &lt;苹果&gt; &amp; 苹果树");
  EXPECT_EQ(apple["fields"].size(), 2u);
  EXPECT_EQ(Entries().size(), before.size());
}

TEST_F(AnkiTest, FailuresSayWhatWentWrongAndAddNothing) {
  const auto entries = Entries();
  struct Case {
    std::string url, refuse;
    std::u16string deck, model;
    AnkiError::Kind kind;
    std::string says;
  };
  // A local port that the support code reports as closed, so connecting fails as when Anki is not
  // running.
  const std::string closed = "http://127.0.0.1:" + std::to_string(vostra::test::ClosedPort());
  const std::vector<Case> cases = {
      {closed, "", u"Default", u"", AnkiError::Kind::NotRunning, "请先启动 Anki"},
      {anki_.Url(), "deckNames", u"Default", u"", AnkiError::Kind::Refused,
       "collection is not available"},
      {anki_.Url(), "", u"Nope", u"", AnkiError::Kind::UnknownDeck, "没有牌组“Nope”"},
      {anki_.Url(), "", u"Default", u"Cloze", AnkiError::Kind::UnknownNoteType, "“Cloze”"},
      {"file:///etc/passwd", "", u"Default", u"", AnkiError::Kind::BadAddress, "http://"},
  };
  for (const auto& c : cases) {
    anki_.refuse = c.refuse;
    AnkiConnect anki(c.url);
    try {
      PushToAnki(anki, entries, c.deck, c.model);
      // Reached only when no exception was thrown; the message names the case.
      ADD_FAILURE() << c.says;
    } catch (const AnkiError& e) {
      EXPECT_EQ(e.GetKind(), c.kind) << c.says;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(anki_.notes.empty());
  EXPECT_EQ(Entries().size(), entries.size());
}

TEST(AnkiSearch, TermsAreQuotedAndEscaped) {
  EXPECT_EQ(AnkiSearchTerm(u"Front", u"a_b*c\"d\\e"), u"\"Front:a\\_b\\*c\\\"d\\\\e\"");
  EXPECT_EQ(DefaultNoteType({u"问答题", u"Basic"}), u"Basic");
  EXPECT_EQ(DefaultNoteType({u"问答题"}), u"问答题");
}

// Runs the CLI's `wordbook anki` subcommand against the fixture's book, capturing stdout and
// stderr afresh for each run.
class AnkiCli : public AnkiTest {
 protected:
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::vector<std::string> all = {"wordbook", "anki"};
    all.insert(all.end(), args.begin(), args.end());
    return cli::RunCli(all, cfg_, bridge_, out_, err_, false, interrupted_);
  }
  static PluginFunctions Plugin() {
    return PluginFunctions::Open(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
  }
  TSysCfg cfg_;
  // Three bindings, each over the test plug-in library, to build the bridge RunCli takes.
  TPluginBridge bridge_{Plugin(), Plugin(), Plugin()};
  std::ostringstream out_, err_;
  std::atomic<bool> interrupted_{false};
};

TEST_F(AnkiCli, SendsTheNamedWordsToTheDeckOfTheSettingsOrOption) {
  cfg_.SettingsPath = folder_.Path() / "files" / "cnfg.ini";
  folder_.WriteFile("files/cnfg.ini",
                    "[Anki]\nAddress=" + anki_.Url() + "\nDeck=Default\nNoteType=Vocab\n");
  // Kiwi is not in the book. It is reported on stderr, yet the run still answers because pear is
  // sent.
  EXPECT_EQ(Run({"pear", "kiwi"}), cli::kAnswered) << err_.str();
  EXPECT_EQ(out_.str(), "Anki deck Default: 1 added, 0 already there (skipped).\n");
  EXPECT_EQ(err_.str(), "vostra: \"kiwi\" is not in the word book\n");
  EXPECT_EQ(anki_.notes.back()["modelName"], "Vocab");

  // The option overrides the settings' deck. With no words named, all three entries are
  // considered.
  EXPECT_EQ(Run({"--deck", "英语 单词"}), cli::kAnswered);
  EXPECT_EQ(out_.str(), "Anki deck 英语 单词: 2 added, 1 already there (skipped).\n");
  // A repeat run adds nothing, and the CLI reports this as kNoAnswer.
  EXPECT_EQ(Run({"--deck", "英语 单词"}), cli::kNoAnswer);

  const std::string closed = "http://127.0.0.1:" + std::to_string(vostra::test::ClosedPort());
  // A failed connection is a usage error. The message gives the Anki hint and says the book was
  // left unchanged.
  EXPECT_EQ(Run({"--url", closed}), cli::kUsageError);
  EXPECT_NE(err_.str().find("请先启动 Anki"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("Nothing was changed in the word book."), std::string::npos);
  EXPECT_EQ(Entries().size(), 3u);

  // Emptying the settings leaves no address or deck, so the deck must come from --deck.
  folder_.WriteFile("files/cnfg.ini", "");
  EXPECT_EQ(Run({"--url", anki_.Url()}), cli::kUsageError);  // no deck chosen anywhere
  EXPECT_NE(err_.str().find("--deck"), std::string::npos);
}

}  // namespace
}  // namespace vostra::host
