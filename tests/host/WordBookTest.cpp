// The word book: its database (keeping, updating, listing, searching, sorting, removing; one
// transaction per change; damaged and unwritable files), the first answers taken from dictionary
// results, and the Anki and CSV exports read back as their readers read them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <thread>

#include "HostTestSupport.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/records/WordBook.h"

namespace vostra::host {
namespace {

namespace fs = std::filesystem;
using host::test::ReadBytes;

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::u16string> Words(const std::vector<WordBookEntry>& entries) {
  std::vector<std::u16string> words;
  for (const auto& e : entries) words.push_back(e.Word);
  return words;
}

// Runs one SQL statement on the file with a connection of its own (what another process sees).
void Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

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

class WordBookTest : public ::testing::Test {
 protected:
  fs::path File() const { return folder_.Path() / "data" / "WordBook.db"; }
  // Every file of the book's folder but the book itself.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(File().parent_path()))
      if (e.path() != File()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::HostFolder folder_;
};

const std::vector<WordBookAnswer> kHelloAnswers = {{u"有道", u"int. 喂；哈罗"},
                                                   {u"百度", u"int. 喂；哈罗"}};

TEST_F(WordBookTest, KeepsFindsAndUpdatesOneEntryPerWordAndDirection) {
  {
    WordBook book(File());  // folder and file are made
    EXPECT_TRUE(book.MovedAside().empty());
    const WordBookEntry kept = book.Keep({u"  hello ", 1033, 2052, kHelloAnswers, 1000});
    EXPECT_EQ(kept.Word, u"hello");
    EXPECT_EQ(kept.Answers, kHelloAnswers);
    EXPECT_EQ(kept.Added, 1000);
    book.Keep({u"hello", 2052, 1033, {{u"有道", u"other direction"}}, 1001});
  }
  EXPECT_EQ(SqlCount(File(), "PRAGMA user_version"), 1);
  WordBook book(File());  // a new connection reads what the first one wrote
  ASSERT_EQ(book.Count(), 2u);
  const auto found = book.Find(u"HELLO", 1033, 2052);  // ASCII case does not matter
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Word, u"hello");
  EXPECT_EQ(found->Answers, kHelloAnswers);
  EXPECT_FALSE(book.Find(u"hello", 1033, 1041));

  // Kept again: the new spelling, date and answers, still one entry.
  const std::vector<WordBookAnswer> four = {{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}, {u"D", u"4"}};
  const WordBookEntry again = book.Keep({u"Hello", 1033, 2052, four, 2000});
  EXPECT_EQ(again.Word, u"Hello");
  EXPECT_EQ(again.Added, 2000);
  EXPECT_EQ(again.Answers, std::vector<WordBookAnswer>(four.begin(), four.begin() + 3));
  EXPECT_EQ(book.Count(), 2u);
  // Without answers (nothing found this time) the kept answers stay; the date is now.
  const auto before = std::time(nullptr);
  const WordBookEntry noAnswers = book.Keep({u"hello", 1033, 2052, {}, 0});
  EXPECT_EQ(noAnswers.Answers.size(), 3u);
  EXPECT_GE(noAnswers.Added, before);

  EXPECT_THROW(book.Keep({u" \t", 1033, 2052, {}, 0}), WordBookError);
}

TEST_F(WordBookTest, ListsSearchesSortsAndRemoves) {
  WordBook book(File());
  const struct {
    std::u16string word;
    int32_t src, tar;
    int64_t added;
  } kept[] = {
      {u"banana", 1033, 2052, 300},     {u"Apple", 1033, 2052, 100},
      {u"你好", 2052, 1033, 400},       {u"cherry pie", 1033, 2052, 200},
      {u"こんにちは", 1041, 2052, 500}, {u"😀 grin", 1033, 2052, 600},
      {u"apple", 1033, 1041, 700},      {u"100%_'x", 1033, 2052, 50},
  };
  for (const auto& k : kept) book.Keep({k.word, k.src, k.tar, {{u"E", k.word + u"!"}}, k.added});

  EXPECT_EQ(Words(book.List()),
            (std::vector<std::u16string>{u"apple", u"😀 grin", u"こんにちは", u"你好", u"banana",
                                         u"cherry pie", u"Apple", u"100%_'x"}));
  EXPECT_EQ(Words(book.List({}, WordBookSort::ByWord)),
            (std::vector<std::u16string>{u"100%_'x", u"apple", u"Apple", u"banana", u"cherry pie",
                                         u"こんにちは", u"你好", u"😀 grin"}));
  // Each entry comes with its own answers.
  for (const auto& e : book.List()) EXPECT_EQ(e.Answers.front().Text, e.Word + u"!");

  const struct {
    std::u16string search;
    std::vector<std::u16string> words;  // by word
  } searches[] = {
      {u"APP", {u"apple", u"Apple"}},  // the same word in two directions
      {u"y p", {u"cherry pie"}},      {u"好", {u"你好"}},   {u"😀", {u"😀 grin"}},
      {u"%", {u"100%_'x"}},  // taken as text, not as a pattern
      {u"_'", {u"100%_'x"}},          {u"' OR 1=1 --", {}}, {u"zebra", {}},
  };
  for (const auto& s : searches)
    EXPECT_EQ(Words(book.List(s.search, WordBookSort::ByWord)), s.words) << ToUtf8(s.search);

  EXPECT_TRUE(book.Remove(u"APPLE", 1033, 2052));  // one direction
  EXPECT_FALSE(book.Remove(u"apple", 1033, 2052));
  EXPECT_TRUE(book.Find(u"apple", 1033, 1041));
  EXPECT_EQ(book.RemoveWord(u"apple"), 1);
  EXPECT_EQ(book.RemoveWord(u"你好"), 1);
  EXPECT_EQ(book.RemoveWord(u"nothing"), 0);
  EXPECT_EQ(book.Count(), 5u);
  // The answers of a removed word go with it.
  EXPECT_EQ(SqlCount(File(), "SELECT count(*) FROM answers"), 5);
}

// A word and its answers are kept together or not at all, and a writer waits for another
// process that holds the book instead of failing.
TEST_F(WordBookTest, ChangesAreTransactions) {
  WordBook book(File());
  book.Keep({u"kept", 1033, 2052, {{u"E", u"old"}}, 1});
  Sql(File(),
      "CREATE TRIGGER refuse BEFORE INSERT ON answers WHEN NEW.engine = 'Bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(book.Keep({u"new", 1033, 2052, {{u"Good", u"a"}, {u"Bad", u"b"}}, 2}),
               WordBookError);
  EXPECT_FALSE(book.Find(u"new", 1033, 2052));
  EXPECT_THROW(book.Keep({u"kept", 1033, 2052, {{u"Bad", u"b"}}, 3}), WordBookError);
  const auto kept = book.Find(u"kept", 1033, 2052);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Added, 1);
  EXPECT_EQ(kept->Answers, (std::vector<WordBookAnswer>{{u"E", u"old"}}));

  // Another connection holds the write lock for a moment.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_NO_THROW(book.Keep({u"later", 1033, 2052, {}, 4}));
  release.join();
  sqlite3_close(other);
  EXPECT_TRUE(book.Find(u"later", 1033, 2052));
}

// A file that is not a word book, or a damaged one, is moved aside with its bytes intact and a
// new book is started; an empty file is simply a new book.
TEST_F(WordBookTest, DamagedFileIsMovedAsideAndANewBookStarted) {
  std::string sound;
  {
    WordBook book(File());
    // Long answers, so that the book spans several pages.
    for (int i = 0; i < 40; ++i)
      book.Keep({u"word" + IntToStr(i),
                 1033,
                 2052,
                 {{u"有道", std::u16string(300, u'释') + IntToStr(i)}},
                 i + 1});
  }
  sound = ReadBytes(File());
  ASSERT_GT(sound.size(), 8192u);
  fs::remove(File());

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string("this is not a database at all\n") + std::string(5000, 'x')},
      {"truncated to half", sound.substr(0, sound.size() / 2)},
      {"truncated inside a page", sound.substr(0, 4096 * 2 + 1000)},
      {"only part of the header", sound.substr(0, 60)},
      // Opens and reads its schema; only a check of its pages finds the damage.
      {"a page overwritten",
       sound.substr(0, 4096 * 3) + std::string(4096, 'x') + sound.substr(4096 * 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(File().parent_path());
    fs::create_directories(File().parent_path());
    WriteBytes(File(), c.bytes);

    WordBook book(File());
    const fs::path aside = book.MovedAside();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(aside.parent_path(), File().parent_path());
    EXPECT_TRUE(aside.filename().string().starts_with("WordBook.db.broken-")) << aside.filename();
    EXPECT_EQ(ReadBytes(aside), c.bytes);
    EXPECT_EQ(OtherFiles(), std::vector<std::string>{aside.filename().string()});
    // The new book works and starts empty.
    EXPECT_EQ(book.Count(), 0u);
    book.Keep({u"fresh", 1033, 2052, {}, 1});
    EXPECT_EQ(WordBook(File()).Count(), 1u);
  }

  // A second damaged file in the same second gets a name of its own.
  fs::remove_all(File().parent_path());
  fs::create_directories(File().parent_path());
  WriteBytes(File(), "first");
  const fs::path first = WordBook(File()).MovedAside();
  WriteBytes(File(), "second");
  const fs::path second = WordBook(File()).MovedAside();
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadBytes(first), "first");
  EXPECT_EQ(ReadBytes(second), "second");

  fs::remove_all(File().parent_path());
  fs::create_directories(File().parent_path());
  WriteBytes(File(), "");
  WordBook empty(File());
  EXPECT_TRUE(empty.MovedAside().empty());
  EXPECT_TRUE(OtherFiles().empty());
}

// Runs `use` in a process that may read but not write the book's folder: a child of another
// user when the tests run as root (root writes everywhere), the folder made read-only otherwise.
// Returns what `use` said, or the reason of a WordBookError it threw; by default `use` opens the
// book and says "opened".
std::string OpenWithoutWriteAccess(const fs::path& root, const fs::path& file,
                                   std::function<std::string()> use = {}) {
  if (!use)
    use = [&file] {
      WordBook book(file);
      return std::string("opened");
    };
  const auto open = [&use]() -> std::string {
    try {
      return use();
    } catch (const WordBookError& e) {
      return e.Reason();
    }
  };
  if (geteuid() != 0) {
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string result = open();
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    return result;
  }
  // The other user must reach the folder.
  fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(file.parent_path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string result;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      result = "could not become another user";
    else
      result = open();
    [[maybe_unused]] const auto n = write(pipeFds[1], result.data(), result.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}

// A book that cannot be opened for another reason is reported and left exactly as it was.
TEST_F(WordBookTest, BookThatCannotBeOpenedIsReportedAndLeftAlone) {
  // Written by a newer version.
  {
    WordBook book(File());
    book.Keep({u"mine", 1033, 2052, {}, 1});
  }
  Sql(File(), "PRAGMA user_version = 7");
  std::string before = ReadBytes(File());
  try {
    WordBook book(File());
    ADD_FAILURE() << "opened";
  } catch (const WordBookError& e) {
    EXPECT_EQ(e.File(), File());
    EXPECT_NE(e.Reason().find("newer version"), std::string::npos) << e.Reason();
  }
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_TRUE(OtherFiles().empty());

  // A folder where the file should be; a file where the folder should be.
  fs::remove(File());
  fs::create_directory(File());
  EXPECT_THROW(WordBook{File()}, WordBookError);
  EXPECT_TRUE(fs::is_directory(File()));
  fs::remove_all(File().parent_path());
  WriteBytes(File().parent_path(), "a file");
  EXPECT_THROW(WordBook{File()}, WordBookError);
  EXPECT_EQ(ReadBytes(File().parent_path()), "a file");
  fs::remove(File().parent_path());

  // A folder the user may not write: a damaged book cannot be moved aside, a sound one only
  // read; neither is touched.
  fs::create_directories(File().parent_path());
  WriteBytes(File(), "garbage, not a database");
  std::string reason = OpenWithoutWriteAccess(folder_.Path(), File());
  EXPECT_NE(reason.find("could not be moved aside"), std::string::npos) << reason;
  EXPECT_EQ(ReadBytes(File()), "garbage, not a database");
  EXPECT_TRUE(OtherFiles().empty());

  // A sound book that may only be read is listed and exported, and never changed.
  fs::remove(File());
  { WordBook(File()).Keep({u"mine", 1033, 2052, {}, 1}); }
  before = ReadBytes(File());
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const fs::path exports =
      fs::path(::testing::TempDir()) / ("vostra-exports-" + std::to_string(getpid()));
  fs::create_directories(exports);
  fs::permissions(exports, fs::perms::all);
  reason = OpenWithoutWriteAccess(folder_.Path(), File(), [&] {
    WordBook book(File());
    std::string said = ToUtf8(Words(book.List())[0]) + ", exported " +
                       std::to_string(book.Export(exports / "words.csv", ExportFormat::Csv));
    try {
      book.Keep({u"new", 1033, 2052, {}, 2});
    } catch (const WordBookError& e) {
      said += ", " + e.Reason();
    }
    return said;
  });
  EXPECT_EQ(reason, "mine, exported 1, the file may only be read (no permission to write it)");
  EXPECT_NE(ReadBytes(exports / "words.csv").find("mine"), std::string::npos);
  fs::remove_all(exports);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_TRUE(OtherFiles().empty());

  // Another program's database at the book's place is not made into a word book.
  fs::remove(File());
  Sql(File(),
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes(text) VALUES('x')");
  before = ReadBytes(File());
  try {
    WordBook book(File());
    ADD_FAILURE() << "opened";
  } catch (const WordBookError& e) {
    EXPECT_NE(e.Reason().find("another program's database"), std::string::npos) << e.Reason();
  }
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(SqlCount(File(), "SELECT count(*) FROM sqlite_master WHERE name = 'words'"), 0);
}

TEST(WordBookAnswers, FirstAnswerIsTheFirstMeaning) {
  const struct {
    const char* name;
    TDictResult result;
    int32_t target;
    std::u16string expected;
  } cases[] = {
      {"part of speech before the meaning",
       {u"百度", {{u"int.", {u"喂；哈罗"}}, {u"n.", {u"招呼"}}}},
       2052,
       u"int. 喂；哈罗"},
      {"word and pronunciations first",
       {u"英库", {{u"", {u"hello", u"美 [heˈlo] 英 [həˈləʊ]", u"int. 你好；喂", u"n. 招呼"}}}},
       2052,
       u"int. 你好；喂"},
      {"a heading before the meaning",
       {u"BabyLon", {{u"", {u"Hello", u"English-Chinese (S) Dictionary", u"int. 喂，哈罗"}}}},
       2052,
       u"int. 喂，哈罗"},
      {"first line of a text with line breaks",
       {u"海词", {{u"", {u"int.（打招呼）喂，哈罗\nn.“喂”的招呼声"}}}},
       2052,
       u"int.（打招呼）喂，哈罗"},
      {"empty explanations and entries skipped",
       {u"E", {{u"n.", {}}, {u"", {u"", u"  ", u"[ˈwɜːld]"}}, {u"n.", {u"世界"}}}},
       2052,
       u"n. 世界"},
      {"separator after a meaning listed alone",
       {u"爱词霸", {{u"int.", {u"喂；", u"哈罗；"}}}},
       2052,
       u"int. 喂"},
      {"label already at the start", {u"E", {{u"n.", {u"n. 世界"}}}}, 2052, u"n. 世界"},
      {"blanks and tabs made one", {u"E", {{u"v.\t", {u" 走\t 路  "}}}}, 2052, u"v. 走 路"},
      {"English target: the first line that is not the word",
       {u"E", {{u"", {u"你好", u"/nǐ hǎo/", u"hello; hi"}}}},
       1033,
       u"hello; hi"},
      {"Chinese target without Chinese: the first meaning line",
       {u"E", {{u"", {u"hello", u"greeting"}}}},
       2052,
       u"greeting"},
      {"a slash inside a meaning", {u"E", {{u"", {u"and/or 和/或"}}}}, 2052, u"and/or 和/或"},
      {"nothing but the word", {u"E", {{u"", {u"hello", u"[həˈləʊ]"}}}}, 2052, u""},
      {"no entries", {u"E", {}}, 2052, u""},
  };
  for (const auto& c : cases) {
    const std::u16string word = c.target == 2052 ? u"hello" : u"你好";
    EXPECT_EQ(ToUtf8(FirstAnswer(c.result, word, c.target)), ToUtf8(c.expected)) << c.name;
  }
  // A long answer is cut to one short line, never inside a surrogate pair.
  std::u16string longText(200, u'长');
  const auto cut = FirstAnswer({u"E", {{u"", {longText}}}}, u"x", 2052);
  EXPECT_EQ(cut.size(), 80u);
  EXPECT_TRUE(cut.ends_with(u"…"));
  std::u16string pairs;
  for (int i = 0; i < 100; ++i) pairs += u"😀";
  const auto cutPairs = FirstAnswer({u"E", {{u"", {pairs}}}}, u"x", 1033);
  EXPECT_TRUE(IsValidUtf8(ToUtf8(cutPairs)));
  EXPECT_EQ(FromUtf8(ToUtf8(cutPairs)), cutPairs);

  // Three engines at most, in list order, skipping those without a meaning.
  const TDictResultList results = {{u"A", {{u"", {u"hello"}}}},
                                   {u"B", {{u"n.", {u"一"}}}},
                                   {u"C", {{u"", {u"二"}}}},
                                   {u"D", {{u"", {u"三"}}}},
                                   {u"E", {{u"", {u"四"}}}}};
  EXPECT_EQ(FirstAnswers(results, u"hello", 2052),
            (std::vector<WordBookAnswer>{{u"B", u"n. 一"}, {u"C", u"二"}, {u"D", u"三"}}));
  EXPECT_TRUE(FirstAnswers({}, u"hello", 2052).empty());
}

// Anki reads a text file with a CSV reader: lines opening with "#" are comments (the header
// lines among them), fields are split at tabs, a field opening with a double quote is quoted
// and "" inside it is one quote.
std::vector<std::vector<std::string>> ReadAsAnki(const std::string& text,
                                                 std::vector<std::string>& headers) {
  std::vector<std::vector<std::string>> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      headers.push_back(line);
      continue;
    }
    std::vector<std::string> fields(1);
    bool quoted = false, atStart = true;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (atStart && c == '"') {
        quoted = true;
        atStart = false;
      } else if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (quoted && c == '"') {
        quoted = false;
      } else if (!quoted && c == '\t') {
        fields.emplace_back();
        atStart = true;
      } else {
        fields.back() += c;
        atStart = false;
      }
    }
    EXPECT_FALSE(quoted) << "unterminated quote in: " << line;
    records.push_back(fields);
  }
  return records;
}

// RFC 4180: records end with CR LF; a quoted field may hold commas, quotes ("") and line breaks.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record(1);
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        record.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        record.back() += c;
      }
    } else if (c == '"') {
      EXPECT_TRUE(record.back().empty()) << "quote inside an unquoted field";
      quoted = true;
    } else if (c == ',') {
      record.emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.push_back(record);
      record.assign(1, "");
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "bare line feed ends no record";
      record.back() += c;
    }
  }
  EXPECT_EQ(record, std::vector<std::string>(1)) << "text after the last record";
  return records;
}

class WordBookExportTest : public WordBookTest {
 protected:
  void SetUp() override {
    WordBook book(File());
    book.Keep({u"hello", 1033, 2052, kHelloAnswers, 1700000000});
    book.Keep({u"tab\tand \"quotes\"",
               1033,
               2052,
               {{u"A,B", u"line\nbreak, \"quoted\"\tand tab"}},
               1700000100});
    book.Keep({u"#hashtag", 1033, 2052, {}, 1700000200});
    book.Keep({u"你好", 2052, 1033, {{u"有道", u"hello"}}, 1700000300});
  }
};

TEST_F(WordBookExportTest, AnkiFileReadsBackAsOneNotePerWord) {
  const fs::path out = folder_.Path() / "export" / "words.txt";
  EXPECT_EQ(WordBook(File()).Export(out, ExportFormatFor(out)), 4u);
  const std::string text = ReadBytes(out);
  EXPECT_TRUE(text.starts_with("#separator:tab\n#html:false\n")) << text;
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));

  std::vector<std::string> headers;
  const auto notes = ReadAsAnki(text, headers);
  EXPECT_EQ(headers, (std::vector<std::string>{"#separator:tab", "#html:false"}));
  // Oldest first, two fields each, every note on a line of its own.
  EXPECT_EQ(notes, (std::vector<std::vector<std::string>>{
                       {"hello", "有道: int. 喂；哈罗 | 百度: int. 喂；哈罗"},
                       {"tab and \"quotes\"", "A,B: line break, \"quoted\" and tab"},
                       {"#hashtag", ""},
                       {"你好", "有道: hello"}}));
}

TEST_F(WordBookExportTest, CsvQuotesAsRfc4180) {
  const fs::path out = folder_.Path() / "words.CSV";
  ASSERT_EQ(ExportFormatFor(out), ExportFormat::Csv);
  WordBook book(File());
  book.Keep({u"a,b\r\nc", 1041, 2052, {{u"E", u"x"}}, 1700000400});
  EXPECT_EQ(book.Export(out, ExportFormat::Csv), 5u);
  const std::string bytes = ReadBytes(out);
  ASSERT_TRUE(bytes.starts_with("\xEF\xBB\xBF")) << "no byte order mark";
  const auto records = ReadCsv(bytes.substr(3));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0],
            (std::vector<std::string>{"word", "from", "to", "engine 1", "answer 1", "engine 2",
                                      "answer 2", "engine 3", "answer 3", "added"}));
  const auto date = [](int64_t t) { return FormatLocalTime(t, "%Y-%m-%d %H:%M:%S"); };
  EXPECT_EQ(records[1],
            (std::vector<std::string>{"hello", "en", "zh", "有道", "int. 喂；哈罗", "百度",
                                      "int. 喂；哈罗", "", "", date(1700000000)}));
  EXPECT_EQ(records[2], (std::vector<std::string>{"tab\tand \"quotes\"", "en", "zh", "A,B",
                                                  "line\nbreak, \"quoted\"\tand tab", "", "", "",
                                                  "", date(1700000100)}));
  EXPECT_EQ(records[4][0], "你好");
  EXPECT_EQ(records[4][1], "zh");
  EXPECT_EQ(records[5][0], "a,b\r\nc");
  EXPECT_EQ(records[5][1], "ja");
}

// Answers come from remote services: none of them may reach a spreadsheet as a formula.
TEST_F(WordBookExportTest, CsvFieldsNeverOpenAsFormulas) {
  const fs::path out = folder_.Path() / "formulas.csv";
  WordBook book(folder_.Path() / "formulas.db");
  book.Keep({u"=1+1",
             1033,
             2052,
             {{u"@SUM(A1)", u"=HYPERLINK(\"http://127.0.0.1/\",\"x\")"},
              {u"+cmd", u"-2"},
              {u"E", u"\tlead"}},
             1700000000});
  ASSERT_EQ(book.Export(out, ExportFormat::Csv), 1u);
  const auto records = ReadCsv(ReadBytes(out).substr(3));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1][0], "'=1+1");
  EXPECT_EQ(records[1][3], "'@SUM(A1)");
  EXPECT_EQ(records[1][4], "'=HYPERLINK(\"http://127.0.0.1/\",\"x\")");
  EXPECT_EQ(records[1][5], "'+cmd");
  EXPECT_EQ(records[1][6], "'-2");
  EXPECT_EQ(records[1][8], "'\tlead");
}

// An export that cannot be written leaves the file as it was, and the book is never its target.
TEST_F(WordBookExportTest, FailedExportChangesNothing) {
  WordBook book(File());
  const std::string bookBytes = ReadBytes(File());
  EXPECT_THROW(book.Export(File(), ExportFormat::Anki), WordBookError);
  EXPECT_EQ(ReadBytes(File()), bookBytes);
  EXPECT_EQ(book.Count(), 4u);

  const fs::path blocked = folder_.Path() / "blocked";
  fs::create_directories(blocked / "child");
  try {
    book.Export(blocked, ExportFormat::Csv);
    ADD_FAILURE() << "exported over a folder";
  } catch (const WordBookError& e) {
    EXPECT_EQ(e.File(), blocked);
  }
  EXPECT_TRUE(fs::is_directory(blocked / "child"));
}

}  // namespace
}  // namespace vostra::host
