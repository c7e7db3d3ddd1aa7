// The local dictionaries and the DICT client against the real thing: Debian's StarDict data read
// by sdcv, and the GCIDE dictd database served by Debian's dictd and read by its dict client.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "localdict/DictClient.h"
#include "localdict/LocalDictionaries.h"
#include "localdict/TextUtil.h"
#include "LocalDictTestSupport.h"

namespace vostra::localdict {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::Utf8Lines;

// The StarDict fixture skips its tests unless XMLittre.ifo and czech-cizi.ifo are both in this
// folder.
const fs::path kStarDictFolder = "/usr/share/stardict/dic";
const fs::path kDictdFolder = "/usr/share/dictd";

// Turns UTF-8 into the engine's string, splits it with TextLines and turns each line back into
// UTF-8. The peer's text and the engine's text both pass through this, so they are compared with
// the same line splitting.
std::vector<std::string> TextOf(std::string_view text) {
  return Utf8Lines(TextLines(FromUtf8(text)));
}

// One article from sdcv's JSON output: the dictionary name, the headword sdcv matched and the
// definition already split into lines.
struct Hit {
  std::string dict, word;
  std::vector<std::string> lines;
};

// sdcv -n -j -x -2 <folder> <word>: every article it shows, by dictionary.
std::vector<Hit> Sdcv(const fs::path& sdcv, const fs::path& folder, const std::string& word) {
  // Each call gets a fresh HOME and cache folder, so no user settings or cached index can change
  // sdcv's output. The C.UTF-8 locale fixes the output encoding.
  TempDir home;
  const auto run = test::Run({sdcv.string(), "-n", "-j", "-x", "-2", folder.string(), "--", word},
                             {{"HOME", home.Path().string()},
                              {"XDG_CACHE_HOME", (home / "cache").string()},
                              {"LANG", "C.UTF-8"},
                              {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Hit> hits;
  // With exceptions turned off, bad JSON parses to a discarded value that fails is_array. The test
  // then records a failure and returns no hits instead of throwing.
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_TRUE(json.is_array()) << run.out;
  if (!json.is_array()) return hits;
  for (const auto& item : json)
    hits.push_back(
        {item.value("dict", ""), item.value("word", ""), TextOf(item.value("definition", ""))});
  return hits;
}

// Maps each dictionary name to its article lines, the same shape built from the peer. Because it
// is a map, two entries with one name keep only the last.
std::map<std::string, std::vector<std::string>> Ours(LocalDictionaries& dicts,
                                                     const std::string& word) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& entry : dicts.Lookup(FromUtf8(word)).entries)
    out[ToUtf8(entry.name)] = Utf8Lines(entry.lines);
  return out;
}

// Turns off the standard folders and adds only the given one, so the engine and the peer read
// exactly the same data.
LocalDictionariesOptions Only(const fs::path& folder) {
  LocalDictionariesOptions options;
  options.standardFolders = false;
  options.extraFolders = {folder};
  return options;
}

class StarDictAgainstSdcv : public ::testing::Test {
 protected:
  // Skips rather than fails when sdcv or either dictionary package is missing.
  void SetUp() override {
    sdcv_ = test::FindProgram("sdcv");
    if (!sdcv_) GTEST_SKIP() << "sdcv is not installed (scripts/install-deps installs it)";
    if (!fs::exists(kStarDictFolder / "XMLittre.ifo") ||
        !fs::exists(kStarDictFolder / "czech-cizi.ifo"))
      GTEST_SKIP() << "stardict-xmlittre or stardict-czech is not installed";
  }
  std::optional<fs::path> sdcv_;
};

TEST_F(StarDictAgainstSdcv, ArticleByArticleForExactOtherCaseAndAbsentWords) {
  LocalDictionaries dicts(Only(kStarDictFolder));
  const std::vector<std::string> words = {
      // exact headwords
      "MAISON", "AIMER", "ÉTÉ", "ACIÉREUX, EUSE", "robot", "abaka", "a capella", "eminence",
      "Eminence", "žánr, genre",
      // the same words in another letter case (ASCII folded, and beyond ASCII)
      "maison", "Aimer", "été", "aciérie", "Robot", "ABAKA", "Žurnalistika",
      // absent
      "xyzzyq", "qqqqzzzz"};
  for (const auto& word : words) {
    SCOPED_TRACE(word);
    const auto peer = Sdcv(*sdcv_, kStarDictFolder, word);
    const auto ours = Ours(dicts, word);
    // Keyed by dictionary like Ours, so EXPECT_EQ compares the whole set of dictionaries and their
    // texts at once.
    std::map<std::string, std::vector<std::string>> theirs;
    for (const auto& hit : peer) {
      // The table holds words that sdcv finds as they are or in another case, not by its
      // stemming or fuzzy search, which the engine does not do.
      EXPECT_TRUE(EqualsIgnoreCase(FromUtf8(hit.word), FromUtf8(word)))
          << "sdcv found " << hit.word;
      theirs[hit.dict] = hit.lines;
    }
    EXPECT_EQ(ours, theirs);
    // Stops the comparison from passing trivially when both sides find an article but it has no
    // lines.
    for (const auto& [name, lines] : theirs) EXPECT_FALSE(lines.empty()) << name;
  }
}

TEST_F(StarDictAgainstSdcv, AWordOfTwoSpellingsGivesBothArticles) {
  // The Czech dictionary has "Eminence" and "eminence"; asked for "EMINENCE", sdcv shows one of
  // them, the engine both, in index order.
  LocalDictionaries dicts(Only(kStarDictFolder));
  // Expected text is the "Eminence" lines, then one empty line, then the "eminence" lines. Each
  // spelling is looked up exactly, and only hits whose headword matches it are kept.
  std::vector<std::string> expected;
  for (const std::string spelling : {"Eminence", "eminence"}) {
    for (const auto& hit : Sdcv(*sdcv_, kStarDictFolder, spelling))
      if (hit.word == spelling) {
        if (!expected.empty()) expected.emplace_back();
        expected.insert(expected.end(), hit.lines.begin(), hit.lines.end());
      }
  }
  const auto ours = Ours(dicts, "EMINENCE");
  ASSERT_TRUE(ours.count("Slovník cizích slov"));
  EXPECT_EQ(ours.at("Slovník cizích slov"), expected);
}

TEST_F(StarDictAgainstSdcv, DictionariesAreListedWithTheirNamesAndWordCounts) {
  LocalDictionaries dicts(Only(kStarDictFolder));
  // operator[] below gives 0 for a name that was never listed, so a missing dictionary fails on
  // its count.
  std::map<std::string, uint64_t> counts;
  for (const auto& status : dicts.List()) {
    EXPECT_EQ(status.problem, "") << status.path;
    counts[ToUtf8(status.name)] = status.wordCount;
  }
  EXPECT_EQ(counts["XMLittre"], 122910u);
  EXPECT_EQ(counts["Slovník cizích slov"], 18259u);
}

// One definition as the dict client prints it.
struct Definition {
  std::string description;
  std::vector<std::string> lines;
};

// dict -h 127.0.0.1 -p PORT word: "From <description> [<database>]:", a blank line, then the
// text with two spaces in front of every line.
std::vector<Definition> DictClient(const fs::path& dict, int port, const std::string& word) {
  // A fresh HOME keeps any user configuration of the dict client out of the run.
  TempDir home;
  const auto run =
      test::Run({dict.string(), "-h", "127.0.0.1", "-p", std::to_string(port), "--", word},
                {{"HOME", home.Path().string()}, {"LANG", "C.UTF-8"}});
  std::vector<Definition> definitions;
  std::stringstream out(run.out);
  std::string text;
  for (std::string line; std::getline(out, line);) {
    // For "From Some Description [gcide]:", substr(5, rfind(" [") - 5) keeps "Some Description".
    // The rfind means brackets inside the description itself do no harm.
    if (line.starts_with("From ") && line.ends_with("]:")) {
      definitions.push_back({line.substr(5, line.rfind(" [") - 5), {}});
      text.clear();
    } else if (!definitions.empty() && line.starts_with("  ")) {
      definitions.back().lines.push_back(line.substr(2));
    }
  }
  // Each definition is joined back into one text and split again with TextOf, so its lines are cut
  // the same way as the engine's.
  for (auto& d : definitions) {
    std::string joined;
    for (const auto& line : d.lines) joined += line + "\n";
    d.lines = TextOf(joined);
  }
  return definitions;
}

class GcideAgainstDictd : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so one dictd serves every test. When a program or a gcide file
  // is missing, server_ stays null and SetUp skips each test.
  static void SetUpTestSuite() {
    const auto dictd = test::FindProgram("dictd");
    // Allocated before the checks, so TearDownTestSuite can delete it in every case.
    dict_ = new std::optional<fs::path>(test::FindProgram("dict"));
    if (!dictd || !*dict_ || !fs::exists(kDictdFolder / "gcide.index") ||
        !fs::exists(kDictdFolder / "gcide.dict.dz"))
      return;
    server_ = new test::DictdProcess(
        *dictd, {{"gcide", kDictdFolder / "gcide.index", kDictdFolder / "gcide.dict.dz"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete dict_;
    dict_ = nullptr;
  }
  void SetUp() override {
    if (!server_)
      GTEST_SKIP()
          << "dictd, dict or dict-gcide is not installed (scripts/install-deps installs them)";
    // The server object exists but the process may have failed to start; its log explains why.
    ASSERT_TRUE(server_->Running()) << "dictd did not start: " << server_->Log();
  }
  static inline test::DictdProcess* server_ = nullptr;
  static inline std::optional<fs::path>* dict_ = nullptr;

  // exact, other case, punctuation that dictd does not count, several definitions, absent
  const std::vector<std::string> words_ = {"hello",    "HELLO",   "Lead",     "lead",
                                           "1-hitter", "1hitter", "a priori", "A-PRIORI",
                                           "aardvark", "zymurgy", "xyzzyq"};
};

TEST_F(GcideAgainstDictd, LocalReaderMatchesTheDictClient) {
  LocalDictionaries dicts(Only(kDictdFolder));
  for (const auto& word : words_) {
    SCOPED_TRACE(word);
    const auto definitions = DictClient(**dict_, server_->Port(), word);
    std::map<std::string, std::vector<std::string>> theirs;
    for (const auto& d : definitions) {
      // Several definitions with one description are joined with an empty line between them,
      // matching the map that Ours returns.
      auto& lines = theirs[d.description];
      if (!lines.empty()) lines.emplace_back();
      lines.insert(lines.end(), d.lines.begin(), d.lines.end());
    }
    EXPECT_EQ(Ours(dicts, word), theirs);
  }
  // "lead" must give five separate definitions, so the joining of several definitions above is
  // really exercised.
  EXPECT_EQ(DictClient(**dict_, server_->Port(), "lead").size(), 5u);
}

TEST_F(GcideAgainstDictd, DictProtocolClientMatchesTheDictClient) {
  // Unlike the test above, the protocol client is compared definition by definition, in the order
  // the dict client prints them.
  DictServer server{"127.0.0.1", static_cast<uint16_t>(server_->Port())};
  for (const auto& word : words_) {
    SCOPED_TRACE(word);
    const auto definitions = DictClient(**dict_, server_->Port(), word);
    const auto answer = DictDefine(server, FromUtf8(word), DictLimits{});
    // No definitions from the dict client means the word is absent, so the protocol client must
    // report NotFound, not an error.
    if (definitions.empty()) {
      EXPECT_EQ(answer.outcome, DictOutcome::NotFound) << answer.detail;
      continue;
    }
    ASSERT_EQ(answer.outcome, DictOutcome::Answered) << answer.detail;
    ASSERT_EQ(answer.entries.size(), definitions.size());
    for (size_t i = 0; i < definitions.size(); ++i) {
      EXPECT_EQ(ToUtf8(answer.entries[i].name), definitions[i].description);
      // The answer's lines are joined with newlines and split again through TextOf, the same path
      // the client's text took.
      EXPECT_EQ(TextOf(ToUtf8([&] {
                  std::u16string joined;
                  for (const auto& line : answer.entries[i].lines) joined += line + u"\n";
                  return joined;
                }())),
                definitions[i].lines);
    }
  }
}

TEST_F(GcideAgainstDictd, TheDictdShortNameIsTheDatabaseDescription) {
  LocalDictionaries dicts(Only(kDictdFolder));
  const auto list = dicts.List();
  bool found = false;
  for (const auto& status : list)
    if (status.path.filename() == "gcide.index") {
      found = true;
      EXPECT_EQ(status.problem, "");
      // at(0) throws if the client shows no definition for "hello", which fails the test instead
      // of reading past the end.
      EXPECT_EQ(ToUtf8(status.name),
                DictClient(**dict_, server_->Port(), "hello").at(0).description);
      EXPECT_GT(status.wordCount, 200000u);
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vostra::localdict
