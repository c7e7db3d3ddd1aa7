// The local dictionaries through their one entry point: lookup order, several dictionaries,
// compressed files, switches, files that change, and broken files that are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <tuple>

#include <thread>

#include "common/TextCodec.h"
#include "localdict/LocalDictionaries.h"
#include "LocalDictTestSupport.h"

namespace vostra::localdict {
namespace {

using test::ReadFile;
using test::TempDir;
using test::Utf8Lines;
using test::WriteDictd;
using test::WriteFile;
using test::WriteStarDict;

// Options that read only the given folders. A recheckInterval of 0 makes the folders be looked at
// again on each lookup, which the tests on changing files rely on; tests that need a longer
// interval set it after calling this.
LocalDictionariesOptions Only(std::vector<std::filesystem::path> folders) {
  LocalDictionariesOptions options;
  options.standardFolders = false;
  options.extraFolders = std::move(folders);
  options.recheckInterval = std::chrono::milliseconds(0);
  options.hunspellFolders = {};  // the readers' matching alone, without base forms
  return options;
}

// name -> lines of every entry of a lookup.
std::vector<std::pair<std::string, std::vector<std::string>>> Answer(LocalDictionaries& dicts,
                                                                     const std::string& word) {
  // One pair per entry, in the order the lookup returns them, with names and lines converted to
  // UTF-8.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& entry : dicts.Lookup(FromUtf8(word)).entries)
    out.emplace_back(ToUtf8(entry.name), Utf8Lines(entry.lines));
  return out;
}

std::vector<std::string> Lines(LocalDictionaries& dicts, const std::string& word) {
  const auto answer = Answer(dicts, word);
  // Only the first entry's lines, or an empty vector when nothing matched.
  return answer.empty() ? std::vector<std::string>{} : answer.front().second;
}

bool Gzip(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string bytes = ReadFile(from);
  // A level 9 gzip stream: a plain gzip file, not a dictzip one.
  gzFile out = gzopen(to.c_str(), "wb9");
  if (!out) return false;
  // True only when gzwrite reports writing every byte.
  const int n = gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
  return n == static_cast<int>(bytes.size());
}

// The fixture mixes case variants ("Polish" and "polish"), a headword beside a synonym with the
// same letters ("us" and "US"), and a synonym ("hue") spelled like an article's text.
class StarDictLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteStarDict(dir_.Path(), "words", "Words",
                  {{"Polish", "of Poland"},
                   {"polish", "to make shiny"},
                   {"Apple", "a fruit"},
                   {"color", "hue"},
                   {"gray", "between black and white"},
                   {"ÉTÉ", "la saison chaude"},
                   {"us", "we, as object"}},
                  {{"colour", "color"}, {"GREY", "gray"}, {"US", "gray"}, {"hue", "color"}});
  }
  TempDir dir_;
};

TEST_F(StarDictLookup, ExactThenFoldedThenSynonymThenOtherCase) {
  LocalDictionaries dicts(Only({dir_.Path()}));
  // "POLISH" has no exact headword, so the folded match finds both "Polish" and "polish", joined
  // by an empty line in index order. "US" finds the headword "us" by folding before the synonym
  // "US" is tried. "HUE" matches no headword and reaches the synonym "hue", which gives color's
  // article.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"polish", {"to make shiny"}},  // exact beats the other spelling
      {"Polish", {"of Poland"}},
      {"POLISH", {"of Poland", "", "to make shiny"}},  // both spellings, index order
      {"apple", {"a fruit"}},                          // ASCII case folded
      {"colour", {"hue"}},                             // synonym
      {"COLOUR", {"hue"}},                             // synonym, case folded
      {"grey", {"between black and white"}},
      {"US", {"we, as object"}},  // a headword before a synonym
      {"HUE", {"hue"}},
      {"été", {"la saison chaude"}},  // other letter case beyond ASCII
      {"Été", {"la saison chaude"}},
      {"  apple \t", {"a fruit"}},  // blanks around the word
      {"appl", {}},
      {"apples", {}},
      {"", {}},
  };
  for (const auto& [word, lines] : cases) EXPECT_EQ(Lines(dicts, word), lines) << word;
  // dictionaries counts the dictionaries searched: one here, even though nothing matches.
  const auto result = dicts.Lookup(u"nothing");
  EXPECT_TRUE(result.entries.empty());
  EXPECT_EQ(result.dictionaries, 1u);
}

TEST_F(StarDictLookup, CompressedIndexAndSixtyFourBitOffsetsReadTheSame) {
  // The same words as .idx.gz, and as version 3.0.0 with 64-bit offsets.
  ASSERT_TRUE(Gzip(dir_ / "words.idx", dir_ / "words.idx.gz"));
  // Only the .idx.gz is left, so this index can be read only through the compressed file.
  std::filesystem::remove(dir_ / "words.idx");
  StarDictWriterOptions wide;
  wide.version = "3.0.0";
  wide.offsets64 = true;
  WriteStarDict(dir_.Path(), "wide", "Wide", {{"apple", "wide fruit"}, {"Apple", "wide Fruit"}}, {},
                wide);
  LocalDictionaries dicts(Only({dir_.Path()}));
  // "Apple" matches exactly in Wide, so Wide's folded "apple" entry is not added; Words has only
  // "Apple".
  EXPECT_EQ(Answer(dicts, "Apple"), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                        {"Wide", {"wide Fruit"}}, {"Words", {"a fruit"}}}));
  EXPECT_EQ(Lines(dicts, "GREY"), std::vector<std::string>{"between black and white"});
  // An empty problem for each listed dictionary means both the gzipped index and the 64-bit index
  // loaded.
  for (const auto& status : dicts.List()) EXPECT_EQ(status.problem, "") << status.path;
}

TEST(LocalDictionaries, IndexOutOfOrderIsStillSearched) {
  TempDir dir;
  // An index sorted with another rule (plain bytes: "Zebra" before "apple").
  std::string idx, dict;
  // Each index entry is the word and a NUL, then the offset and the size as 32-bit big-endian
  // numbers (shifts 24 down to 0).
  auto add = [&](const std::string& word, const std::string& article) {
    idx += word + '\0';
    for (uint32_t v : {static_cast<uint32_t>(dict.size()), static_cast<uint32_t>(article.size())})
      for (int s = 24; s >= 0; s -= 8) idx += static_cast<char>((v >> s) & 0xFF);
    dict += article;
  };
  // Byte order puts "Zebra" (0x5A) before "apple" (0x61), while a case-folded order would put it
  // last.
  add("Zebra", "striped");
  add("apple", "fruit");
  add("mango", "also fruit");
  WriteFile(dir / "odd.idx", idx);
  WriteFile(dir / "odd.dict", dict);
  // idxfilesize has to equal the number of index bytes written, so it is computed from idx.
  WriteFile(dir / "odd.ifo",
            "StarDict's dict ifo file\nversion=2.4.2\nbookname=Odd\nwordcount=3\nidxfilesize=" +
                std::to_string(idx.size()) + "\nsametypesequence=m\n");
  LocalDictionaries dicts(Only({dir.Path()}));
  // Each lookup differs in case from the stored word, so the folded search has to find it despite
  // this order.
  EXPECT_EQ(Lines(dicts, "zebra"), std::vector<std::string>{"striped"});
  EXPECT_EQ(Lines(dicts, "apple"), std::vector<std::string>{"fruit"});
  EXPECT_EQ(Lines(dicts, "Mango"), std::vector<std::string>{"also fruit"});
}

TEST(LocalDictionaries, DictzipArticlesAcrossChunksMatchThePlainFile) {
  const auto dictzip = test::FindProgram("dictzip");
  if (!dictzip) GTEST_SKIP() << "dictzip is not installed";
  TempDir dir;
  // Enough text for several 64 KB chunks, with one article longer than a chunk.
  std::vector<std::pair<std::string, std::string>> articles;
  // Article lengths vary with i % 13 extra lines, so articles start at many different places
  // within the chunks.
  for (int i = 0; i < 3000; ++i) {
    std::string article = "article " + std::to_string(i);
    for (int k = 0; k < i % 13; ++k)
      article += "\nline " + std::to_string(k) + " of word " + std::to_string(i);
    articles.emplace_back("word" + std::to_string(i), article);
  }
  std::string longArticle;
  for (int k = 0; k < 12000; ++k) longArticle += "long line " + std::to_string(k) + "\n";
  articles.emplace_back("long", longArticle);
  // The same articles twice: plain in the root folder, and in a subfolder where they are
  // dictzipped.
  WriteStarDict(dir.Path(), "plain", "Plain", articles);
  WriteStarDict(dir / "zipped", "zipped", "Zipped", articles);
  // dictzip compresses zipped.dict into zipped.dict.dz.
  const auto zipped = test::Run({dictzip->string(), (dir / "zipped" / "zipped.dict").string()});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  ASSERT_TRUE(std::filesystem::exists(dir / "zipped" / "zipped.dict.dz"));
  LocalDictionaries dicts(Only({dir.Path()}));
  for (const std::string word :
       {"word0", "word1", "word12", "word777", "word2048", "word2999", "long"}) {
    const auto answer = Answer(dicts, word);
    // Both dictionaries must answer, with the root folder's Plain before the subfolder's Zipped,
    // and their lines must be identical.
    ASSERT_EQ(answer.size(), 2u) << word;
    EXPECT_EQ(answer[0].first, "Plain");
    EXPECT_EQ(answer[1].first, "Zipped");
    EXPECT_EQ(answer[0].second, answer[1].second) << word;
  }
  // The article's trailing newline adds no empty last line: 12000 lines written, 12000 read back.
  EXPECT_EQ(Lines(dicts, "long").size(), 12000u);
  EXPECT_EQ(Lines(dicts, "long").back(), "long line 11999");
}

TEST(LocalDictionaries, DictdMatchesAsDictdDoes) {
  TempDir dir;
  // dictd's own order: only letters, digits and blanks count, case folded.
  WriteDictd(dir.Path(), "tiny",
             {{"00-database-info", "00-database-info\n  Made for a test.\n"},
              {"00-database-short", "00-database-short\n     Tiny Test Dictionary  \n"},
              {"1-hitter", "1-hitter\n  a game with one hit\n"},
              {"Lead", "Lead\n  a metal\n"},
              {"lead", "lead\n  to go first\n"},
              {"new york", "New York\n  a city\n"},
              {"O'Brien", "O'Brien\n  a name\n"}});
  LocalDictionaries dicts(Only({dir.Path()}));
  // "1hitter" and "1-HITTER" both come down to 1hitter once the hyphen is dropped and case is
  // folded. "LEAD" finds "Lead" and "lead" with an empty line between them. "New  York" keeps both
  // blanks and misses the headword with one blank, while a single tab matches it. "!!" keeps
  // nothing and matches nothing.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"1hitter", {"1-hitter", "  a game with one hit"}},
      {"1-HITTER", {"1-hitter", "  a game with one hit"}},
      {"LEAD", {"Lead", "  a metal", "", "lead", "  to go first"}},
      {"New  York", {}},  // two blanks are two blanks
      {"new\tyork", {"New York", "  a city"}},
      {"obrien", {"O'Brien", "  a name"}},
      {"o'brien!", {"O'Brien", "  a name"}},
      {"!!", {}},
      {"leads", {}},
  };
  for (const auto& [word, lines] : cases) EXPECT_EQ(Lines(dicts, word), lines) << word;
  const auto list = dicts.List();
  ASSERT_EQ(list.size(), 1u);
  // The name is the 00-database-short article without its first line and the blanks around the
  // text.
  EXPECT_EQ(ToUtf8(list[0].name), "Tiny Test Dictionary");
  EXPECT_EQ(list[0].format, DictFormat::Dictd);
  // Seven index lines, two of them 00-database- entries, leave five words.
  EXPECT_EQ(list[0].wordCount, 5u);
  EXPECT_EQ(Answer(dicts, "lead").front().first, "Tiny Test Dictionary");
}

// The index is searched where it lies, as dictd does: every headword is found wherever it sits,
// and a damaged line costs only the lookups that pass it.
TEST(LocalDictionaries, DictdIndexIsSearchedInPlace) {
  TempDir dir;
  // 00-database-short sorts before every "word" line because digits come before letters, so the
  // index stays sorted.
  std::vector<std::pair<std::string, std::string>> entries = {
      {"00-database-short", "00-database-short\n  Many Words\n"}};
  const auto word = [](int i) {
    char text[16];
    // Four-digit zero padding makes byte order match numeric order: word0999 sorts before
    // word1000.
    std::snprintf(text, sizeof text, "word%04d", i);
    return std::string(text);
  };
  constexpr int kWords = 3000;
  for (int i = 0; i < kWords; ++i)
    entries.push_back({word(i), word(i) + "\n  " + std::string(1 + i % 37, 'x') + "\n"});
  WriteDictd(dir.Path(), "many", entries);
  {
    LocalDictionaries dicts(Only({dir.Path()}));
    for (int i = 0; i < kWords; ++i)
      ASSERT_EQ(Lines(dicts, word(i)),
                (std::vector<std::string>{word(i), "  " + std::string(1 + i % 37, 'x')}))
          << word(i);
    // Words before, after and past the stored headwords, plus prefixes of them; none of them may
    // match.
    for (const char* outside : {"a", "word", "word30000", "zebra", "00"})
      EXPECT_EQ(Lines(dicts, outside), std::vector<std::string>{}) << outside;
    // wordCount leaves out the 00-database-short entry: 3000 words from 3001 lines.
    EXPECT_EQ(dicts.List().at(0).wordCount, static_cast<uint64_t>(kWords));
  }

  std::string index = ReadFile(dir / "many.index");
  // damaged is the start of word0123's line. From its first tab to the line end, the offset and
  // the length become "A!" and "Q", and '!' is not one of DictdNumber's digits.
  const size_t damaged = index.find("\nword0123\t") + 1;
  index.replace(index.find('\t', damaged), index.find('\n', damaged) - index.find('\t', damaged),
                "\tA!\tQ");
  WriteFile(dir / "many.index", index);
  // A fresh instance reads the damaged index; the earlier one was destroyed at the end of its
  // block.
  LocalDictionaries dicts(Only({dir.Path()}));
  // Words far past the damaged line still answer.
  for (const int far : {1500, 2000, 2998, 2999})
    EXPECT_EQ(Lines(dicts, word(far)).size(), 2u) << word(far);
  EXPECT_EQ(ToUtf8(dicts.List().at(0).name), "Many Words");
  EXPECT_EQ(Lines(dicts, "word0123"), std::vector<std::string>{});
  bool noted = false;
  for (const auto& line : dicts.Diagnostics())
    noted = noted || (line.find("word0123") != std::string::npos &&
                      line.find("bad offset or length") != std::string::npos);
  EXPECT_TRUE(noted);
}

TEST(LocalDictionaries, DictdFlagsChangeTheMatching) {
  TempDir dir;
  // With "allchars" every character counts; with "case-sensitive" case does.
  WriteDictd(dir.Path(), "exact",
             {{"00-database-allchars", "00-database-allchars\n"},
              {"00-database-case-sensitive", "00-database-case-sensitive\n"},
              {"C++", "C++ the language\n"},
              {"c", "c the letter\n"}});
  LocalDictionaries dicts(Only({dir.Path()}));
  // "c++" differs from "C++" only in case, and "C" differs from "c" the same way, yet both miss
  // here.
  EXPECT_EQ(Lines(dicts, "C++"), std::vector<std::string>{"C++ the language"});
  EXPECT_EQ(Lines(dicts, "c++"), std::vector<std::string>{});
  EXPECT_EQ(Lines(dicts, "c"), std::vector<std::string>{"c the letter"});
  EXPECT_EQ(Lines(dicts, "C"), std::vector<std::string>{});
}

TEST(LocalDictionaries, EntriesInFolderOrderAndSwitchedOffOnesSkipped) {
  TempDir first, second;
  WriteStarDict(first.Path(), "one", "First Book", {{"word", "from the first"}});
  // The second book lies two folders down, so subfolders have to be searched.
  WriteStarDict(second / "sub" / "deeper", "two", "Second Book", {{"word", "from the second"}});
  WriteDictd(second.Path(), "three",
             {{"00-database-short", "00-database-short\n  Third Book\n"},
              {"word", "word\n  from the third\n"}});
  auto options = Only({first.Path(), second.Path(), first.Path()});  // a folder twice counts once
  LocalDictionaries dicts(options);
  std::vector<std::string> names;
  for (const auto& [name, lines] : Answer(dicts, "word")) names.push_back(name);
  // Expected order: the first folder's book, then the second folder's StarDict from its subfolder,
  // ahead of the dictd files at that folder's root.
  EXPECT_EQ(names, (std::vector<std::string>{"First Book", "Second Book", "Third Book"}));
  EXPECT_EQ(dicts.List().size(), 3u);

  // One dictionary is switched off by its display name and another by the path of its .ifo.
  options.disabled = {u"Second Book", FromUtf8((first / "one.ifo").string())};
  dicts.SetOptions(options);
  names.clear();
  const auto result = dicts.Lookup(u"word");
  for (const auto& entry : result.entries) names.push_back(ToUtf8(entry.name));
  EXPECT_EQ(names, std::vector<std::string>{"Third Book"});
  // Switched-off dictionaries are not counted as searched.
  EXPECT_EQ(result.dictionaries, 1u);
  int enabled = 0;
  // enabled is a bool and adds 0 or 1.
  for (const auto& status : dicts.List()) enabled += status.enabled;
  EXPECT_EQ(enabled, 1);
}

TEST(LocalDictionaries, NoDictionaryMeansNothingSearched) {
  TempDir empty;
  LocalDictionaries dicts(Only({empty.Path(), empty / "missing"}));
  const auto result = dicts.Lookup(u"word");
  EXPECT_EQ(result.dictionaries, 0u);
  EXPECT_TRUE(result.entries.empty());
  // Folders() returns the configured folders as given, the missing one included.
  EXPECT_EQ(dicts.Folders(), (std::vector<std::filesystem::path>{empty.Path(), empty / "missing"}));
}

TEST(LocalDictionaries, FilesThatChangeAreReopened) {
  TempDir dir;
  WriteStarDict(dir.Path(), "live", "Live", {{"word", "first version"}});
  LocalDictionaries dicts(Only({dir.Path()}));
  EXPECT_EQ(Lines(dicts, "word"), std::vector<std::string>{"first version"});

  // Rewritten (new files renamed into place), with another name and more words.
  WriteStarDict(dir.Path(), "live", "Live Again",
                {{"word", "second version, longer"}, {"more", "new"}});
  // The new name and the added word both show up in the very next lookups.
  EXPECT_EQ(Answer(dicts, "word"), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                       {"Live Again", {"second version, longer"}}}));
  EXPECT_EQ(Lines(dicts, "more"), std::vector<std::string>{"new"});

  // Rewritten in place, same size: the modification time tells.
  std::string dict = ReadFile(dir / "live.dict");
  // "second" and "SECOND" have the same length, so the file size stays the same and only the
  // content and the modification time change.
  dict.replace(dict.find("second"), 6, "SECOND");
  // A short pause, so the rewrite's modification time can differ from that of the previous write.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    // Opening with in|out and without trunc writes over the existing bytes of the same file.
    std::fstream out(dir / "live.dict", std::ios::binary | std::ios::in | std::ios::out);
    out.write(dict.data(), static_cast<std::streamsize>(dict.size()));
  }
  EXPECT_EQ(Lines(dicts, "word"), std::vector<std::string>{"SECOND version, longer"});

  // A dictionary that appears, and one that goes.
  WriteStarDict(dir / "new", "added", "Added", {{"word", "added later"}});
  EXPECT_EQ(Answer(dicts, "word").size(), 2u);
  // Removing all three files of live drops that dictionary from the answer.
  for (const char* ext : {".ifo", ".idx", ".dict"})
    std::filesystem::remove(dir / (std::string("live") + ext));
  EXPECT_EQ(
      Answer(dicts, "word"),
      (std::vector<std::pair<std::string, std::vector<std::string>>>{{"Added", {"added later"}}}));
}

TEST(LocalDictionaries, AFileCutShorterInPlaceIsNotReadPastItsEnd) {
  // A copy over a dictionary first truncates it in place (same inode): its mapping then ends
  // early, and reading the old extent would fault. Checked on every lookup, however seldom the
  // folders are looked at.
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> articles;
  for (int i = 0; i < 3000; ++i)
    articles.emplace_back("w" + std::to_string(i), std::string(100, 'a' + i % 26));
  WriteStarDict(dir.Path(), "big", "Big", articles);
  auto options = Only({dir.Path()});
  // With an hour between folder checks, noticing the shorter file cannot come from a rescan.
  options.recheckInterval = std::chrono::hours(1);
  LocalDictionaries dicts(options);
  ASSERT_EQ(Lines(dicts, "w2999").size(), 1u);
  // w2999's article starts at byte 299900 (2999 × 100), far past the 100 bytes kept.
  std::filesystem::resize_file(dir / "big.dict", 100);
  EXPECT_EQ(Lines(dicts, "w2999"), std::vector<std::string>{});
  const auto list = dicts.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_NE(list[0].problem.find("points outside"), std::string::npos) << list[0].problem;
}

TEST(LocalDictionaries, ChangesAreNoticedAfterTheRecheckInterval) {
  TempDir dir;
  WriteStarDict(dir.Path(), "a", "A", {{"word", "a"}});
  auto options = Only({dir.Path()});
  // An hour between checks, so the dictionary added below stays unseen until the options change.
  options.recheckInterval = std::chrono::hours(1);
  LocalDictionaries dicts(options);
  EXPECT_EQ(Answer(dicts, "word").size(), 1u);
  WriteStarDict(dir.Path(), "b", "B", {{"word", "b"}});
  EXPECT_EQ(Answer(dicts, "word").size(), 1u);  // not looked at again yet
  options.recheckInterval = std::chrono::milliseconds(0);
  // SetOptions with a zero interval lets the next lookup see the new dictionary.
  dicts.SetOptions(options);
  EXPECT_EQ(Answer(dicts, "word").size(), 2u);
}

TEST(LocalDictionaries, ConcurrentLookupsGiveTheSameAnswers) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> articles;
  for (int i = 0; i < 500; ++i)
    articles.emplace_back("w" + std::to_string(i), "article " + std::to_string(i));
  WriteStarDict(dir.Path(), "many", "Many", articles);
  LocalDictionaries dicts(Only({dir.Path()}));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Four threads, each doing 300 lookups.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // n runs through the 500 words differently in each thread; for example, thread 1 at i = 1
        // asks for W38 (7 + 31).
        const int n = (i * 7 + t * 31) % 500;
        // The uppercase "W" relies on case folding to reach the "w" headwords.
        const auto lines = Lines(dicts, "W" + std::to_string(n));
        if (lines != std::vector<std::string>{"article " + std::to_string(n)}) ++wrong;
        // Calls List() while lookups run on the other threads.
        if (i % 50 == 0) dicts.List();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Each case breaks one dictionary beside a good one: the broken one is listed with its reason
// and left out, the good one still answers.
struct BrokenCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;  // writes "broken.*" into the folder
  const char* problem;                                     // part of the reason shown
};

// Keeps the first keep bytes; a file that is already shorter is rewritten unchanged.
void Truncate(const std::filesystem::path& path, size_t keep) {
  std::string bytes = ReadFile(path);
  bytes.resize(std::min(bytes.size(), keep));
  WriteFile(path, bytes);
}

void SetIfo(const std::filesystem::path& ifo, const std::string& key, const std::string& value) {
  std::string text = ReadFile(ifo);
  // Searching for "\nkey=" matches a key only at the start of a line, never as the tail of a
  // longer key.
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) {
    text += key + "=" + value + "\n";
  } else {
    const size_t end = text.find('\n', at + 1);
    // Replaces from the key to the end of its line, so a wordcount line becomes "wordcount=3"; a
    // missing key is appended as a new line instead.
    text.replace(at + 1, end - at - 1, key + "=" + value);
  }
  WriteFile(ifo, text);
}

void WriteBroken(const std::filesystem::path& folder) {
  // Two articles and one synonym, so the cases below can damage the index, the articles or the
  // synonyms.
  WriteStarDict(folder, "broken", "Broken",
                {{"hello", "broken hello"}, {"other", "another article"}}, {{"hi", "hello"}});
}

TEST(LocalDictionaries, BrokenFilesAreSkippedWithAReason) {
  const std::vector<BrokenCase> cases = {
      {"index cut short",
       [](const auto& d) {
         WriteBroken(d);
         Truncate(d / "broken.idx", 10);
         // With idxfilesize lowered to match, the cut index fails on its entries ("truncated")
         // rather than on the size check.
         SetIfo(d / "broken.ifo", "idxfilesize", "10");
       },
       "truncated"},
      {"index shorter than idxfilesize",
       [](const auto& d) {
         WriteBroken(d);
         Truncate(d / "broken.idx", 10);
       },
       "wrong idxfilesize"},
      {"wordcount beyond the index",
       [](const auto& d) {
         WriteBroken(d);
         SetIfo(d / "broken.ifo", "wordcount", "3");
       },
       "truncated"},
      {"wordcount short of the index",
       [](const auto& d) {
         WriteBroken(d);
         SetIfo(d / "broken.ifo", "wordcount", "1");
       },
       "more entries"},
      {"offset beyond the articles",
       [](const auto& d) {
         WriteBroken(d);
         std::string idx = ReadFile(d / "broken.idx");
         idx[idx.find('\0') + 1] = '\x7f';  // the first entry's offset, high byte
         WriteFile(d / "broken.idx", idx);
       },
       "points outside"},
      {"articles cut short",
       [](const auto& d) {
         WriteBroken(d);
         Truncate(d / "broken.dict", 5);
       },
       "points outside"},
      {"no article file",
       [](const auto& d) {
         WriteBroken(d);
         std::filesystem::remove(d / "broken.dict");
       },
       "no .dict"},
      {"no index file",
       [](const auto& d) {
         WriteBroken(d);
         std::filesystem::remove(d / "broken.idx");
       },
       "no .idx"},
      {"plain gzip instead of dictzip",
       [](const auto& d) {
         WriteBroken(d);
         // A plain gzip stream has no dictzip chunk table, and the expected reason says so.
         ASSERT_TRUE(Gzip(d / "broken.dict", d / "broken.dict.dz"));
         std::filesystem::remove(d / "broken.dict");
       },
       "no dictzip chunk table"},
      {"not gzip at all",
       [](const auto& d) {
         WriteBroken(d);
         // The plain article bytes under a .dz name.
         std::filesystem::rename(d / "broken.dict", d / "broken.dict.dz");
       },
       "not a gzip file"},
      {"damaged .idx.gz",
       [](const auto& d) {
         WriteBroken(d);
         ASSERT_TRUE(Gzip(d / "broken.idx", d / "broken.idx.gz"));
         std::filesystem::remove(d / "broken.idx");
         // Cut to 20 bytes: the gzip header and only the start of the stream.
         Truncate(d / "broken.idx.gz", 20);
       },
       "broken.idx.gz"},
      {"empty .ifo", [](const auto& d) { WriteFile(d / "broken.ifo", ""); }, "not a StarDict"},
      {"ifo without bookname",
       [](const auto& d) {
         WriteBroken(d);
         SetIfo(d / "broken.ifo", "bookname", "");
       },
       "no bookname"},
      // Files that are not what their names say, or larger than any dictionary: refused before
      // they are read (a FIFO would hold every lookup; /dev/zero or a sparse file would fill
      // the memory).
      {".ifo is a FIFO",
       [](const auto& d) {
         WriteBroken(d);
         std::filesystem::remove(d / "broken.ifo");
         ASSERT_EQ(::mkfifo((d / "broken.ifo").c_str(), 0600), 0);
       },
       "not a regular file"},
      {".ifo links to /dev/zero",
       [](const auto& d) {
         WriteBroken(d);
         std::filesystem::remove(d / "broken.ifo");
         std::filesystem::create_symlink("/dev/zero", d / "broken.ifo");
       },
       "not a regular file"},
      {"sparse .ifo of 3 GB",
       [](const auto& d) {
         WriteBroken(d);
         // resize_file extends the file without writing data, so it is sparse and takes almost no
         // disk space.
         std::filesystem::resize_file(d / "broken.ifo", uint64_t(3) << 30);
       },
       "too large"},
      {".index is a FIFO",
       [](const auto& d) {
         // The same FIFO check, for a dictd index.
         WriteDictd(d, "broken", {{"hello", "hello\n  broken\n"}});
         std::filesystem::remove(d / "broken.index");
         ASSERT_EQ(::mkfifo((d / "broken.index").c_str(), 0600), 0);
       },
       "not a regular file"},
      {".idx is a FIFO",
       [](const auto& d) {
         WriteBroken(d);
         std::filesystem::remove(d / "broken.idx");
         ASSERT_EQ(::mkfifo((d / "broken.idx").c_str(), 0600), 0);
       },
       "no .idx"},
      {".idx.gz that promises 2 GiB",
       [](const auto& d) {
         WriteBroken(d);
         std::filesystem::remove(d / "broken.idx");
         // Enough bytes for deflate's ratio to allow the claim; refused before inflating.
         std::string bytes(2200 * 1024, '\x55');
         // The first three bytes are gzip's two identification bytes and the deflate method, so
         // the file looks like gzip; the rest is filler.
         bytes[0] = '\x1f', bytes[1] = '\x8b', bytes[2] = 8;
         WriteFile(d / "broken.idx.gz", bytes);
         // 2147483648 is 2^31 bytes, the 2 GiB claimed.
         SetIfo(d / "broken.ifo", "idxfilesize", "2147483648");
       },
       "index too large"},
      {"dictd offset beyond the articles",
       [](const auto& d) {
         WriteDictd(d, "broken", {{"hello", "hello\n  broken\n"}});
         // BAAA is 1 × 64^3 = 262144, far past the 15-byte article file; Q is 16.
         WriteFile(d / "broken.index", "hello\tBAAA\tQ\n");
       },
       "points outside"},
      {"dictd bad number",
       [](const auto& d) {
         WriteDictd(d, "broken", {{"hello", "hello\n  broken\n"}});
         // '!' is not a DictdNumber digit.
         WriteFile(d / "broken.index", "hello\tA!\tQ\n");
       },
       "bad offset"},
      {"dictd line without fields",
       [](const auto& d) {
         WriteDictd(d, "broken", {{"hello", "hello\n  broken\n"}});
         // A line with no tab-separated offset and length.
         WriteFile(d / "broken.index", "hello\n");
       },
       "not a headword"},
      {"dictd without articles",
       [](const auto& d) {
         WriteDictd(d, "broken", {{"hello", "hello\n  broken\n"}});
         std::filesystem::remove(d / "broken.dict");
       },
       "no .dict"},
      {"dictd empty index",
       [](const auto& d) {
         WriteDictd(d, "broken", {{"hello", "hello\n  broken\n"}});
         // An index file with no lines at all.
         WriteFile(d / "broken.index", "");
       },
       "empty index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The good and the broken dictionary sit in sibling subfolders, good and bad, inside a fresh
    // folder for each case.
    WriteStarDict(dir / "good", "good", "Good", {{"hello", "good hello"}});
    c.make(dir / "bad");
    LocalDictionaries dicts(Only({dir.Path()}));
    EXPECT_EQ(
        Answer(dicts, "hello"),
        (std::vector<std::pair<std::string, std::vector<std::string>>>{{"Good", {"good hello"}}}));
    EXPECT_EQ(dicts.Lookup(u"hello").dictionaries, 1u);
    const auto list = dicts.List();
    ASSERT_EQ(list.size(), 2u);
    // List order is not relied on: the broken entry is the one whose file lies in bad.
    const auto& broken = list[0].path.parent_path().filename() == "bad" ? list[0] : list[1];
    EXPECT_NE(broken.problem.find(c.problem), std::string::npos) << broken.problem;
    bool diagnosed = false;
    // Diagnostics must also hold a line that names the broken file and gives the same reason.
    for (const auto& line : dicts.Diagnostics())
      diagnosed = diagnosed || (line.find(broken.path.string()) != std::string::npos &&
                                line.find(c.problem) != std::string::npos);
    EXPECT_TRUE(diagnosed);
  }
}

// A StarDict dictionary written byte by byte: the index entries (word, offset, size) as given,
// over an article file of `dataSize` bytes (sparse beyond `data`).
void WriteRawStarDict(const std::filesystem::path& folder, const std::string& name,
                      const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& entries,
                      const std::string& data, uint64_t dataSize) {
  // The same layout as in IndexOutOfOrderIsStillSearched: the word, a NUL, then the offset and the
  // size as 32-bit big-endian numbers.
  std::string idx;
  for (const auto& [word, offset, size] : entries) {
    idx += word + '\0';
    for (const uint32_t v : {offset, size})
      for (int shift = 24; shift >= 0; shift -= 8) idx += static_cast<char>((v >> shift) & 0xFF);
  }
  WriteFile(folder / (name + ".idx"), idx);
  WriteFile(folder / (name + ".dict"), data);
  // Growing the file to dataSize writes no bytes, so a 4 GiB article file stays sparse on disk.
  std::filesystem::resize_file(folder / (name + ".dict"), dataSize);
  // wordcount and idxfilesize are computed from what was written, so only the entries' own numbers
  // are hostile.
  WriteFile(folder / (name + ".ifo"), "StarDict's dict ifo file\nversion=2.4.2\nbookname=" + name +
                                          "\nwordcount=" + std::to_string(entries.size()) +
                                          "\nidxfilesize=" + std::to_string(idx.size()) +
                                          "\nsametypesequence=m\n");
}

// Dictionaries whose entries promise more than any lookup should read: the promise is refused or
// the answer cut short, and the dictionaries beside them answer as ever.
TEST(LocalDictionaries, HostileSizesCostOnlyTheirOwnDictionary) {
  TempDir dir;
  WriteStarDict(dir / "good", "good", "Good", {{"hello", "good hello"}});
  // An article of 4 GiB - 1 in a sparse article file.
  WriteRawStarDict(dir / "huge", "Huge", {{"hello", 0, 0xFFFFFFFFu}}, "x", uint64_t(1) << 32);
  // dictd's name entry, read at load, of the same size; its headword still answers.
  WriteFile(dir / "short" / "short.index",
            "00-database-short\tA\t" + test::DictdNumber(0xFFFFFFFFu) + "\nhello\tA\tF\n");
  // The article file holds "hello" and is grown sparse to 2^32 bytes. The name entry's length
  // 0xFFFFFFFF therefore fits inside the file, and only a size cap can refuse it. hello's offset A
  // and length F are 0 and 5, which covers the word itself.
  WriteFile(dir / "short" / "short.dict", "hello");
  std::filesystem::resize_file(dir / "short" / "short.dict", uint64_t(1) << 32);
  LocalDictionaries dicts(Only({dir.Path()}));
  // Huge is left out of the answer. short still answers and, with its name entry refused, appears
  // under its base name "short".
  EXPECT_EQ(Answer(dicts, "hello"), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                        {"Good", {"good hello"}}, {"short", {"hello"}}}));
  bool noted = false;
  for (const auto& line : dicts.Diagnostics())
    noted = noted || (line.find("Huge.dict") != std::string::npos &&
                      line.find("an article of 4294967295 bytes") != std::string::npos);
  EXPECT_TRUE(noted);
}

TEST(LocalDictionaries, AHeadwordListedThousandsOfTimesGivesABoundedAnswer) {
  TempDir dir;
  std::vector<std::tuple<std::string, uint32_t, uint32_t>> entries;
  std::string data;
  for (uint32_t i = 0; i < 20000; ++i) {
    const std::string article = "sense " + std::to_string(i);
    // The senses follow one another in a single article file, so the offsets run 0, 7, 14 and so
    // on while each "sense N" is 7 bytes.
    entries.emplace_back("same", static_cast<uint32_t>(data.size()),
                         static_cast<uint32_t>(article.size()));
    data += article;
  }
  WriteRawStarDict(dir.Path(), "Many", entries, data, data.size());
  // dictd alike.
  std::vector<std::pair<std::string, std::string>> dictd;
  for (int i = 0; i < 20000; ++i)
    dictd.emplace_back("same", "same\n  sense " + std::to_string(i) + "\n");
  // The dictd copy sits in a subfolder and also holds 20000 identical headwords.
  WriteDictd(dir / "dictd", "many", dictd);
  LocalDictionaries dicts(Only({dir.Path()}));
  const auto answer = Answer(dicts, "same");
  ASSERT_EQ(answer.size(), 2u);
  for (const auto& [name, lines] : answer) {
    SCOPED_TRACE(name);
    // No article contains an empty line, so every empty line comes from how the answer is put
    // together; the expected count equals kMaxArticlesPerLookup.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), std::ptrdiff_t(kMaxArticlesPerLookup));
    // The last line is the fixed notice expected once the answer is cut short.
    EXPECT_EQ(lines.back(), "……（条目过多，其余从略）");
    // sense 999 must be among the lines kept; dictd's article lines keep their two-space indent.
    EXPECT_NE(std::find(lines.begin(), lines.end(), name == "Many" ? "sense 999" : "  sense 999"),
              lines.end());
  }
}

// Links back to the folder itself or to its parent: each folder is read once, however many
// ways lead to it (three hundred links three levels deep would otherwise be 27 million folders
// to read, and to watch for changes, at every lookup).
TEST(LocalDictionaries, FoldersReachedThroughLinksAreReadOnce) {
  TempDir dir;
  WriteStarDict(dir / "a", "words", "Words", {{"hello", "hi"}});
  // 150 links to the folder itself and 150 to its parent: 300 ways back into the same two folders.
  for (int i = 0; i < 150; ++i) {
    std::filesystem::create_directory_symlink(".", dir / "a" / ("self" + std::to_string(i)));
    std::filesystem::create_directory_symlink("..", dir / "a" / ("up" + std::to_string(i)));
  }
  LocalDictionaries dicts(Only({dir.Path()}));
  EXPECT_EQ(Answer(dicts, "hello"),
            (std::vector<std::pair<std::string, std::vector<std::string>>>{{"Words", {"hi"}}}));
  // The dictionary is listed once, not once for each path that reaches it.
  EXPECT_EQ(dicts.List().size(), 1u);
}

// What dictd itself reads: CR LF line ends, and a last line without its line end.
TEST(LocalDictionaries, DictdIndexWithCrLfOrWithoutAFinalLineEndIsRead) {
  // Three variants: CR LF everywhere; LF with an unterminated last line; and CR LF with an
  // unterminated last line.
  for (const auto& [name, ending, last] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"CR LF", "\r\n", "\r\n"}, {"no final line end", "\n", ""}, {"both", "\r\n", ""}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    WriteFile(dir / "d.dict", "apple\n  a fruit\nzebra\n  striped\n");
    // Each article is 16 bytes ("apple\n" is 6, "  a fruit\n" is 10), so zebra starts at offset Q
    // = 16.
    WriteFile(dir / "d.index", "apple\tA\tQ" + ending + "zebra\tQ\tQ" + last);  // 16-byte articles
    LocalDictionaries dicts(Only({dir.Path()}));
    // zebra's line is the one that lacks its line end or ends in CR LF.
    EXPECT_EQ(Lines(dicts, "zebra"), (std::vector<std::string>{"zebra", "  striped"}));
    EXPECT_EQ(Lines(dicts, "apple"), (std::vector<std::string>{"apple", "  a fruit"}));
  }
}

TEST(LocalDictionaries, BrokenSynonymsCostOnlyTheSynonyms) {
  for (const auto& [name, damage] :
       std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>>{
           {"cut off", [](const auto& syn) { Truncate(syn, 3); }},
           {"names no headword", [](const auto& syn) {
              std::string bytes = ReadFile(syn);
              // Overwrites a byte near the end of the last synonym entry, so that entry no longer
              // names one of the two headwords.
              bytes[bytes.size() - 2] = '\x10';
              WriteFile(syn, bytes);
            }}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    WriteBroken(dir.Path());
    damage(dir / "broken.syn");
    LocalDictionaries dicts(Only({dir.Path()}));
    // The headword still answers, while the synonym "hi" gives nothing.
    EXPECT_EQ(Lines(dicts, "hello"), std::vector<std::string>{"broken hello"});
    EXPECT_EQ(Lines(dicts, "hi"), std::vector<std::string>{});
    const auto list = dicts.List();
    ASSERT_EQ(list.size(), 1u);
    // A broken .syn shows up as a note, not a problem: the dictionary stays in use.
    EXPECT_EQ(list[0].problem, "");
    ASSERT_EQ(list[0].notes.size(), 1u);
    EXPECT_NE(list[0].notes[0].find("broken.syn ignored"), std::string::npos) << list[0].notes[0];
  }
}

TEST(LocalDictionaries, ABrokenDictionaryIsRetriedOnceRepaired) {
  TempDir dir;
  WriteBroken(dir.Path());
  // With only five bytes of articles left, the entries point outside the file, so nothing is
  // searched.
  Truncate(dir / "broken.dict", 5);
  LocalDictionaries dicts(Only({dir.Path()}));
  EXPECT_EQ(dicts.Lookup(u"hello").dictionaries, 0u);
  // Writing the full dictionary again repairs it, and with a zero recheck interval the next lookup
  // uses it.
  WriteBroken(dir.Path());
  EXPECT_EQ(Lines(dicts, "hello"), std::vector<std::string>{"broken hello"});
}

TEST(LocalDictionaries, StandardFoldersFollowTheProgramAndDataFolders) {
  // setenv with overwrite 1 replaces any value already set.
  setenv("VOSTRA_HOME", "/opt/vostra-test", 1);
  setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  // Expected order: VOSTRA_HOME/dicts, then XDG_DATA_HOME/vostra/dicts, then the system StarDict
  // and dictd folders.
  EXPECT_EQ(
      LocalDictionaries::StandardFolders(),
      (std::vector<std::filesystem::path>{"/opt/vostra-test/dicts", "/tmp/xdg-data/vostra/dicts",
                                          "/usr/share/stardict/dic", "/usr/share/dictd"}));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  // Without XDG_DATA_HOME, the user folder falls back to HOME/.local/share/vostra/dicts.
  EXPECT_EQ(LocalDictionaries::UserFolder(),
            std::filesystem::path("/home/someone/.local/share/vostra/dicts"));
  unsetenv("VOSTRA_HOME");
  // The caller's folders come after the program's and the user's, before the system's.
  LocalDictionariesOptions options;
  options.extraFolders = {"/srv/dicts"};
  // Default options keep the standard folders, so there are five folders: two ahead of the extra
  // folder and two after it.
  LocalDictionaries dicts(options);
  const auto folders = dicts.Folders();
  ASSERT_EQ(folders.size(), 5u);
  EXPECT_EQ(folders[2], std::filesystem::path("/srv/dicts"));
  EXPECT_EQ(folders[3], std::filesystem::path("/usr/share/stardict/dic"));
}

}  // namespace
}  // namespace vostra::localdict
