// MDict dictionaries: files of both versions, every block storage, the enciphered key index and
// the four encodings read back; redirects, style sheets, letter case and key order; resources
// taken out of the .mdd; damaged and hostile files; and, through the collection of local
// dictionaries, discovery, word forms and the other Chinese script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/TextCodec.h"
#include "localdict/LocalDictionaries.h"
#include "localdict/Mdict.h"
#include "localdict/MdictFormat.h"
#include "LocalDictTestSupport.h"
#include "MdictWriter.h"

namespace vostra::localdict {
namespace {

namespace fs = std::filesystem;
using test::MdictWriterOptions;
using test::ReadFile;
using test::TempDir;
using test::Utf8Lines;
using test::WriteFile;
using test::WriteMdict;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Each byte becomes two lowercase digits, high half first; byte 0xAB gives "ab". The unsigned char
// keeps bytes of 0x80 and above from shifting in sign bits.
std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The cache folder is empty unless given. A failed open records the error text and returns null,
// so callers still ASSERT_TRUE before using the book.
std::unique_ptr<MdictBook> OpenBook(const fs::path& mdx, const fs::path& cache = {}) {
  std::string error;
  auto book = MdictBook::Open(mdx, cache, &error);
  EXPECT_TRUE(book) << error;
  return book;
}

// A lookup that reports an error fails the test. An empty result means the word was not found,
// without any error.
std::vector<std::string> Look(MdictBook& book, const std::string& word) {
  std::vector<std::u16string> lines;
  std::string error;
  EXPECT_TRUE(book.Lookup(word, lines, &error)) << error;
  return Utf8Lines(lines);
}

// Searches only the given folders. A recheck interval of 0 makes every lookup look at the files
// again, which the rewrite check at the end of FoundBesideOtherFormatsEachUnderItsTitle depends
// on. The cache becomes the resource folder.
LocalDictionariesOptions Only(std::vector<fs::path> folders, fs::path cache = {}) {
  LocalDictionariesOptions options;
  options.standardFolders = false;
  options.extraFolders = std::move(folders);
  options.recheckInterval = std::chrono::milliseconds(0);
  options.resourceFolder = std::move(cache);
  return options;
}

// Flattens an answer into (dictionary name, UTF-8 lines) pairs, in the order the collection gives
// them.
std::vector<std::pair<std::string, std::vector<std::string>>> Answer(LocalDictionaries& dicts,
                                                                     const std::string& word) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& entry : dicts.Lookup(FromUtf8(word)).entries)
    out.emplace_back(ToUtf8(entry.name), Utf8Lines(entry.lines));
  return out;
}

TEST(MdictCipher, Ripemd128MatchesThePublishedVectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", "cdf26213a150dc3ecb610f18f6b38b46"},
      {"a", "86be7afa339d0fc7cfc785e72f578d33"},
      {"abc", "c14a12199c66e4ba84636b0f69144c77"},
      {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
  };
  // Only the first 20 input characters go into a failure message, so the million-byte input stays
  // readable.
  for (const auto& [input, digest] : vectors)
    EXPECT_EQ(Hex(Ripemd128(input)), digest) << input.substr(0, 20);
}

TEST(MdictCipher, KeyIndexCipherUndoesTheDescribedOne) {
  std::string data;
  // The char cast wraps each value modulo 256; i = 37 gives 259, stored as 3.
  for (int i = 0; i < 600; ++i) data += static_cast<char>(i * 7);
  const std::string key = MdictIndexKey("\x01\x02\x03\x04");
  std::string stored = data;
  // Enciphered by the test's writer and deciphered by the library: the stored bytes must differ,
  // and deciphering must restore them exactly.
  test::mdict_writer::Encipher(stored, key);
  EXPECT_NE(stored, data);
  MdictDecipher(stored, key);
  EXPECT_EQ(stored, data);
}

// One dictionary in every version, storage, cipher and encoding, written in an order of its own.
TEST(MdictFormat, EveryVersionStorageAndEncodingReadsBack) {
  // Unsorted, with a repeated "apple", case variants and non-ASCII keys.
  const Entries entries = {
      {"zebra", "<b>zebra</b> a striped animal"},
      {"Apple", "<i>n.</i> the fruit"},
      {"apple", "the tree"},
      {"汉字", "Chinese characters 汉字"},
      {"apple", "a second article"},
      {"café", "a coffee house"},
      {"Ärger", "annoyance"},
  };
  struct Case {
    std::string version;
    int compression;
    bool encipher;
    std::string encoding;
  };
  const std::vector<Case> cases = {
      {"2.0", 2, false, "UTF-8"}, {"2.0", 1, false, "UTF-8"}, {"2.0", 0, false, "UTF-8"},
      {"2.0", 2, true, "UTF-8"},  {"2.0", 1, true, "UTF-16"}, {"2.0", 2, false, "GBK"},
      {"2.0", 0, true, "Big5"},   {"1.2", 1, false, "UTF-8"}, {"1.2", 2, false, "UTF-16"},
      {"1.2", 0, false, "GBK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " type " + std::to_string(c.compression) +
                 (c.encipher ? " enciphered " : " ") + c.encoding);
    TempDir dir;
    MdictWriterOptions o;
    o.version = c.version;
    o.compression = c.compression;
    o.encipherIndex = c.encipher;
    o.encoding = c.encoding;
    o.title = "测试词典";
    Entries written = entries;
    // Keys each encoding cannot hold are swapped for ones it can, in both key and record, so the
    // entry count stays the same.
    if (c.encoding == "Big5")  // Big5 has no simplified characters
      for (auto& [key, record] : written)
        if (key == "汉字") key = record = "漢字";
    if (c.encoding == "GBK" || c.encoding == "Big5")
      for (auto& [key, record] : written)
        if (key == "Ärger" || key == "café") key = record = "plain";
    WriteFile(dir / "t.mdx", WriteMdict(written, o));
    auto book = OpenBook(dir / "t.mdx");
    ASSERT_TRUE(book);
    EXPECT_EQ(ToUtf8(book->Name()), "测试词典");
    // Every written entry is counted, including the second "apple", which makes 7.
    EXPECT_EQ(book->WordCount(), written.size());
    // Exact case first, then the other case; several articles of one key all given.
    EXPECT_EQ(Look(*book, "apple"),
              (std::vector<std::string>{"the tree", "", "a second article", "", "n. the fruit"}));
    EXPECT_EQ(Look(*book, "ZEBRA"), (std::vector<std::string>{"zebra a striped animal"}));
    if (c.encoding == "Big5") {
      EXPECT_EQ(Look(*book, "漢字"), (std::vector<std::string>{"漢字"}));
    } else {
      EXPECT_EQ(Look(*book, "汉字"), (std::vector<std::string>{"Chinese characters 汉字"}));
    }
    if (c.encoding.starts_with("UTF")) {
      EXPECT_EQ(Look(*book, "ärger"), (std::vector<std::string>{"annoyance"}));
    }
    // A prefix of a key finds nothing, because only whole keys match.
    EXPECT_TRUE(Look(*book, "zebr").empty());
  }
}

// Keys sorted by other rules, in no order, or with a block that breaks the order its edges show:
// every word is found all the same, in its exact case first.
TEST(MdictFormat, KeysAreFoundWhateverTheirOrder) {
  std::vector<std::string> keys = {"a-z", "aa",  "ab",  "Apple", "apple", "b",
                                   "Bee", "été", "ÉTÉ", "zoo",   "z z"};
  // Keeps letters, digits and every byte of 0x80 or above, lowercasing ASCII letters. "a-z" folds
  // to "az" and "z z" to "zz".
  auto folded = [](const std::string& k) {
    std::string f;
    for (char c : k)
      if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)))
        f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
  };
  // With stable_sort on the folded keys, strip begins aa, ab, Apple, apple, a-z, and Apple keeps
  // its place before apple.
  std::vector<std::string> bytes = keys, strip = keys, reversed = keys, broken = keys;
  std::sort(bytes.begin(), bytes.end());
  std::stable_sort(strip.begin(), strip.end(),
                   [&](const auto& a, const auto& b) { return folded(a) < folded(b); });
  reversed.assign(bytes.rbegin(), bytes.rend());
  broken = strip;
  // broken therefore begins aa, Apple, ab. With three keys per block, the first block's edges aa
  // and ab stay in order.
  std::swap(broken[1], broken[2]);  // inside the first block of three: its edges stay in order
  // One block whose first and last keys are in order, the keys between them not.
  std::vector<std::string> oneBlock = {"a-z", "zoo", "aa",  "Apple", "apple", "b",
                                       "Bee", "ab",  "été", "ÉTÉ",   "z z"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> orders = {
      {"bytes", bytes},
      {"stripped", strip},
      {"reversed", reversed},
      {"broken", broken},
      {"one block", oneBlock}};
  // "zz" must find nothing even though "z z" folds to it. "Été" finds only "été!", not "ÉTÉ!".
  const std::vector<std::pair<std::string, std::vector<std::string>>> lookups = {
      {"aa", {"aa!"}},   {"a-z", {"a-z!"}}, {"apple", {"apple!", "", "Apple!"}},
      {"été", {"été!"}}, {"Été", {"été!"}}, {"ZOO", {"zoo!"}},
      {"bee", {"Bee!"}}, {"z z", {"z z!"}}, {"zz", {}}};
  for (const auto& [name, order] : orders) {
    SCOPED_TRACE(name);
    Entries entries;
    for (const auto& k : order) entries.emplace_back(k, k + "!");
    MdictWriterOptions o;
    // With three keys per block the 11 keys fill four blocks; "one block" puts them all in a
    // single block.
    o.keysPerBlock = name == "one block" ? 100 : 3;
    TempDir dir;
    WriteFile(dir / "o.mdx", WriteMdict(entries, o));
    auto book = OpenBook(dir / "o.mdx");
    ASSERT_TRUE(book);
    for (const auto& [word, answer] : lookups) EXPECT_EQ(Look(*book, word), answer) << word;
  }
}

TEST(MdictFormat, RedirectsAreFollowedAndLoopsEnd) {
  TempDir dir;
  // The first link ends in "\r\n" and must still resolve to "color".
  Entries entries = {
      {"colour", "@@@LINK=color\r\n"}, {"color", "hue"},         {"hue", "@@@LINK=colour"},
      {"ping", "@@@LINK=pong"},        {"pong", "@@@LINK=ping"}, {"self", "@@@LINK=self"},
      {"dangling", "@@@LINK=nowhere"},
  };
  for (int i = 0; i < 12; ++i)  // a chain longer than the limit
    entries.push_back({"c" + std::to_string(i), "@@@LINK=c" + std::to_string(i + 1)});
  entries.push_back({"c12", "end of the chain"});
  WriteFile(dir / "r.mdx", WriteMdict(entries));
  auto book = OpenBook(dir / "r.mdx");
  ASSERT_TRUE(book);
  EXPECT_EQ(Look(*book, "colour"), (std::vector<std::string>{"hue"}));
  EXPECT_EQ(Look(*book, "hue"), (std::vector<std::string>{"hue"}));  // two hops
  // From c8 the chain reaches c12 in four hops; from c0 it needs twelve, which is past the limit.
  // Loops and dangling links give an empty answer, not an error.
  EXPECT_EQ(Look(*book, "c8"), (std::vector<std::string>{"end of the chain"}));
  for (const char* word : {"ping", "self", "dangling", "c0"})
    EXPECT_TRUE(Look(*book, word).empty()) << word;
}

TEST(MdictFormat, StyleSheetMarkersAreReplaced) {
  // The sheet is read as lines in threes: a style number, its opening tag and its closing tag.
  const std::string sheet = "1\n<b>\n</b>\n2\n<i>\n</i>\n";
  // Each marker closes the previous style and opens its own, and the text's end closes the last
  // one.
  EXPECT_EQ(ApplyMdictStyleSheet("`1`word`2`noun", sheet), "<b>word</b><i>noun</i>");
  EXPECT_EQ(ApplyMdictStyleSheet("plain `9`text", sheet), "plain text");  // unknown style: no tags
  EXPECT_EQ(ApplyMdictStyleSheet("a `b` c", sheet), "a `b` c");           // not a marker
  TempDir dir;
  MdictWriterOptions o;
  o.styleSheet = sheet;
  WriteFile(dir / "s.mdx", WriteMdict({{"go", "`1`go`2` verb"}}, o));
  auto book = OpenBook(dir / "s.mdx");
  ASSERT_TRUE(book);
  std::vector<MdictArticle> articles;
  std::string error;
  ASSERT_TRUE(book->Articles("go", articles, &error)) << error;
  ASSERT_EQ(articles.size(), 1u);
  // Read through a whole file, the leading space of " verb" stays inside its tags.
  EXPECT_EQ(articles[0].html, "<b>go</b><i> verb</i>");
}

TEST(MdictResources, ReferencesBecomeFilesExtractedOnce) {
  // Keys are rooted at a backslash, with "." and ".." resolved, any scheme removed, percent
  // escapes decoded and the query dropped. A path that climbs above the root, a drive path or an
  // empty reference yields "".
  EXPECT_EQ(MdictResourceKey("img/a.png"), "\\img\\a.png");
  EXPECT_EQ(MdictResourceKey("/img/./b/../a.png"), "\\img\\a.png");
  EXPECT_EQ(MdictResourceKey("sound://snd\\hello.mp3"), "\\snd\\hello.mp3");
  EXPECT_EQ(MdictResourceKey("a%20b.css?v=2"), "\\a b.css");
  for (const char* outside :
       {"../secret", "img/../../secret", "sound://..\\..\\x.mp3", "C:\\x.png", ""})
    EXPECT_EQ(MdictResourceKey(outside), "") << outside;

  TempDir dir, cache;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x01');
  const std::string mp3 = "ID3" + std::string(500, '\x02');
  WriteFile(dir / "d.mdx",
            WriteMdict({{"hello",
                         "<link rel=\"stylesheet\" href=\"d.css\"><img src=\"img/a.png\"> hello "
                         "<a href=\"sound://snd/hello.mp3\">🔊</a><img src='../../../etc/passwd'>"
                         "<a href=\"entry://world\">world</a>"}}));
  MdictWriterOptions mdd;
  mdd.resources = true;
  mdd.compression = 1;
  // The .mdd holds an \etc\passwd key, so the test shows that a reference climbing out of the root
  // is not matched to it.
  WriteFile(
      dir / "d.mdd",
      WriteMdict({{"\\img\\a.png", png}, {"\\snd\\hello.mp3", mp3}, {"\\etc\\passwd", "no"}}, mdd));
  // The style sheet lies beside the .mdx, not in the .mdd. It is reported at its own canonical
  // path, which is why the loop below skips it.
  WriteFile(dir / "d.css", "b { color: red }");
  auto book = OpenBook(dir / "d.mdx", cache.Path());
  ASSERT_TRUE(book);
  std::vector<MdictArticle> articles;
  std::string error;
  ASSERT_TRUE(book->Articles("hello", articles, &error)) << error;
  ASSERT_EQ(articles.size(), 1u);
  const auto& resources = articles[0].resources;
  ASSERT_EQ(resources.size(), 3u);
  EXPECT_EQ(resources[0].kind, MdictResource::Kind::StyleSheet);
  EXPECT_EQ(resources[0].file, fs::canonical(dir / "d.css"));
  EXPECT_EQ(resources[1].kind, MdictResource::Kind::Image);
  EXPECT_EQ(ReadFile(resources[1].file), png);
  EXPECT_EQ(resources[2].kind, MdictResource::Kind::Sound);
  EXPECT_EQ(ReadFile(resources[2].file), mp3);
  for (const auto& r : resources) {
    if (r.kind == MdictResource::Kind::StyleSheet) continue;
    EXPECT_EQ(r.file.string().rfind(cache.Path().string(), 0), 0u) << r.file;
    EXPECT_NE(articles[0].html.find("file://" + r.file.string()), std::string::npos);
  }
  // What names something outside the .mdd, or no resource, is left as it was.
  EXPECT_NE(articles[0].html.find("src='../../../etc/passwd'"), std::string::npos);
  EXPECT_NE(articles[0].html.find("href=\"entry://world\""), std::string::npos);

  // The text names the files; a second lookup uses the files already there.
  struct stat before {};
  ::stat(resources[1].file.c_str(), &before);
  // The second lookup must leave the file alone: its inode and modification time are compared
  // below.
  const auto lines = Look(*book, "hello");
  EXPECT_EQ(lines.front(), "hello 🔊world");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "声音: " + resources[2].file.string()),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "图片: " + resources[1].file.string()),
            lines.end());
  struct stat after {};
  ::stat(resources[1].file.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// Files damaged or made to mislead: each is refused with its reason, or its lookup fails with
// one, and never read past its end or inflated beyond its stated size.
TEST(MdictDamage, DamagedAndHostileFilesAreRefusedWithAReason) {
  const Entries entries = {{"alpha", "first"},
                           {"beta", "second"},
                           {"gamma", "third"},
                           {"delta", "fourth"},
                           {"epsilon", "fifth"}};
  const std::string good = WriteMdict(entries);
  auto with = [&](auto change) {
    MdictWriterOptions o;
    change(o);
    return WriteMdict(entries, o);
  };
  // XORs one byte counted from the end; fromEnd 3 changes the third-to-last byte.
  auto flipped = [&](size_t fromEnd) {
    std::string bytes = good;
    bytes[bytes.size() - fromEnd] ^= 0x55;
    return bytes;
  };
  std::string headerPastEnd = good;
  // Raises the first byte, so the header size the file states runs past its end.
  headerPastEnd[0] = '\x7f';
  std::string headerChecksum = good;
  // Changes one bit inside the header, so its checksum no longer matches.
  headerChecksum[10] ^= 1;
  std::string v3 = WriteMdict(entries);
  {
    MdictWriterOptions o;
    o.version = "3.0";
    v3 = WriteMdict(entries, o);
  }
  struct Case {
    std::string name, bytes, problem;  // problem: when opening, else when looking up "epsilon"
    bool atOpen;
  };
  // Cut short by 9 bytes, the file is refused at open. The writer options misstate a key block's
  // stored size or a record size, and an error is expected for each.
  const std::vector<Case> cases = {
      {"cut short", good.substr(0, good.size() - 9), "past the end", true},
      {"empty", "", "not an MDict file", true},
      {"header size past the end", headerPastEnd, "header size past the end", true},
      {"header checksum", headerChecksum, "header checksum", true},
      {"version 3", v3, "format version 3.0 is not supported", true},
      {"key block past the end", with([](auto& o) { o.keyBlockStoredDelta = 1 << 20; }),
       "past the end", true},
      {"record block inflates beyond", with([](auto& o) { o.recordSizeDelta = -5; }),
       "beyond its stated size", false},
      {"record block inflates short", with([](auto& o) { o.recordSizeDelta = 5; }),
       "less than its stated size", false},
      {"huge stated size", with([](auto& o) { o.firstRecordSizeClaim = uint64_t(1) << 40; }),
       "states", true},
      {"LZO beyond", with([](auto& o) {
         o.compression = 1;
         o.recordSizeDelta = -3;
       }),
       "beyond its stated size", false},
      {"record data damaged", flipped(3), "record block", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "bad.mdx", c.bytes);
    std::string error;
    auto book = MdictBook::Open(dir / "bad.mdx", {}, &error);
    if (c.atOpen) {
      EXPECT_FALSE(book);
      EXPECT_NE(error.find(c.problem), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(book) << error;
    std::vector<std::u16string> lines;
    // For lookup cases the file opens, but the lookup must return false with the reason in error.
    EXPECT_FALSE(book->Lookup("epsilon", lines, &error));
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

TEST(MdictDamage, ABlockWithAnUnknownTypeOrWrongChecksumIsRefused) {
  std::string out, error;
  // The stated size 9 is the length of "some text".
  std::string block = test::mdict_writer::Block("some text", 2);
  EXPECT_TRUE(DecodeMdictBlock(block, 9, out, &error));
  EXPECT_EQ(out, "some text");
  std::string wrongSum = block;
  // Flipping byte 7 gives the checksum error, and setting byte 0 to 7 gives "unknown block type
  // 7".
  wrongSum[7] ^= 1;
  EXPECT_FALSE(DecodeMdictBlock(wrongSum, 9, out, &error));
  EXPECT_EQ(error, "block checksum does not match");
  std::string unknown = block;
  unknown[0] = 7;
  EXPECT_FALSE(DecodeMdictBlock(unknown, 9, out, &error));
  EXPECT_EQ(error, "unknown block type 7");
  // A zlib bomb: a megabyte of zeros stated as ten bytes.
  const std::string bomb = test::mdict_writer::Block(std::string(1 << 20, '\0'), 2);
  EXPECT_FALSE(DecodeMdictBlock(bomb, 10, out, &error));
  EXPECT_EQ(error, "block inflates beyond its stated size");
  // A three-byte block is refused; its error text is not checked.
  EXPECT_FALSE(DecodeMdictBlock("\x02\0\0", 10, out, &error));
}

// One dictionary folder and one resource cache for each test.
class MdictCollection : public ::testing::Test {
 protected:
  TempDir dicts_, cache_;
};

TEST_F(MdictCollection, FoundBesideOtherFormatsEachUnderItsTitle) {
  MdictWriterOptions o;
  o.title = "Learner's";
  WriteFile(dicts_ / "learner" / "learner.mdx",
            WriteMdict({{"hello", "<p>a greeting</p>"}, {"world", "the earth"}}, o));
  test::WriteStarDict(dicts_ / "sd", "words", "Star Words", {{"hello", "interjection"}});
  // An unreadable file is left out of answers but still listed, with its problem.
  WriteFile(dicts_ / "broken.mdx", "nothing like MDict");
  LocalDictionaries dicts(Only({dicts_.Path()}, cache_.Path()));
  EXPECT_EQ(Answer(dicts, "hello"),
            (std::vector<std::pair<std::string, std::vector<std::string>>>{
                {"Learner's", {"a greeting"}}, {"Star Words", {"interjection"}}}));
  // Three entries are listed: the broken file, Learner's and Star Words. The broken file is listed
  // first, ahead of the dictionaries.
  const auto list = dicts.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].format, DictFormat::Mdict);
  EXPECT_EQ(list[0].problem, "broken.mdx: header size past the end of the file");
  EXPECT_EQ(ToUtf8(list[1].name), "Learner's");
  EXPECT_EQ(list[1].wordCount, 2u);
  EXPECT_TRUE(list[1].problem.empty());

  // Rewritten in place: read afresh.
  WriteFile(dicts_ / "learner" / "learner.mdx", WriteMdict({{"hello", "hi there"}}, o));
  // The file is rewritten while the collection is open; with a recheck interval of 0, the next
  // lookup reads the new contents.
  EXPECT_EQ(Answer(dicts, "hello").at(0).second, (std::vector<std::string>{"hi there"}));
}

TEST_F(MdictCollection, OtherScriptAndBaseFormsAreTriedAndSaid) {
  // A speller of its own: "running" and "mice" come from run and mouse by its affix data.
  WriteFile(dicts_ / "spell" / "xx_TEST.aff", "SET UTF-8\nSFX N Y 1\nSFX N 0 ning n\n");
  WriteFile(dicts_ / "spell" / "xx_TEST.dic", "3\nrun/N\nmouse\nmice st:mouse\n");
  // No title is set, and the expected name below is "Test Dictionary".
  WriteFile(dicts_ / "d" / "zh.mdx",
            WriteMdict({{"头发", "hair"}, {"run", "to move fast"}, {"mouse", "a rodent"}}));
  test::WriteStarDict(dicts_ / "d", "star", "Star",
                      {{"電腦", "computer"}, {"running", "already a headword"}});
  auto options = Only({dicts_ / "d"}, cache_.Path());
  // The speller is found through hunspellFolders, not through the dictionary folders.
  options.hunspellFolders = {dicts_ / "spell"};
  LocalDictionaries dicts(options);
  using Answers = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(Answer(dicts, "頭髮"), (Answers{{"Test Dictionary", {"頭髮 → 头发", "hair"}}}));
  EXPECT_EQ(Answer(dicts, "电脑"), (Answers{{"Star", {"电脑 → 電腦", "computer"}}}));
  // Other forms only for a word no dictionary has: one that has it answers alone.
  EXPECT_EQ(Answer(dicts, "running"), (Answers{{"Star", {"already a headword"}}}));
  EXPECT_EQ(Answer(dicts, "mice"), (Answers{{"Test Dictionary", {"mice → mouse", "a rodent"}}}));
  // The affix data forms no base word from "runn", so nothing is found.
  EXPECT_TRUE(Answer(dicts, "runn").empty());
}

}  // namespace
}  // namespace vostra::localdict
