/*
 * Keeps a word book: words with their direction and time, each with a few short engine answers, in
 * an SQLite database. Statement and Transaction wrap the SQLite calls so that every failure
 * becomes a WordBookError and an unfinished transaction is rolled back. Open makes the folder,
 * checks the file with quick_check, and moves a damaged file and its journal files aside once
 * before it makes or checks the schema. Keep, Find and List all read entries through ReadEntries.
 * FirstAnswer trims one engine's result to one short line for keeping, and Export writes the whole
 * book, oldest first, as an Anki text file or as CSV.
 */
#include "host/records/WordBook.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>

#include "common/LangIds.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::host {

namespace fs = std::filesystem;

namespace {

// user_version of the database this code writes. Version 1: words and their answers.
constexpr int kSchemaVersion = 1;

// How long a statement waits for another process (the desktop program, the command line) that
// holds the database, before it gives up with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

// An answer longer than this is cut, so that it stays one short line.
constexpr size_t kAnswerChars = 80;

// Each word is unique per direction, and the NOCASE collation makes that uniqueness and every
// lookup by word ignore ASCII case. Answers are keyed by word and position, and they go with their
// word through ON DELETE CASCADE only while foreign_keys is on.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS words(
  id INTEGER PRIMARY KEY,
  word TEXT NOT NULL COLLATE NOCASE,
  lang_src INTEGER NOT NULL,
  lang_tar INTEGER NOT NULL,
  added INTEGER NOT NULL,
  UNIQUE(word, lang_src, lang_tar));
CREATE TABLE IF NOT EXISTS answers(
  word_id INTEGER NOT NULL REFERENCES words(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  engine TEXT NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY(word_id, position));
)sql";

// An open handle gives the connection's own, more specific message; without one (an open that
// returned no handle) only the result code can be described.
std::string ErrorText(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

// A statement with bound parameters; every failure is a WordBookError.
class Statement {
 public:
  // The path is kept by reference and used only in error messages, so a Statement must not outlive
  // the path it was given.
  Statement(sqlite3* db, const fs::path& file, const char* sql) : db_(db), file_(file) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) throw WordBookError(file_, ErrorText(db_, rc));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when Bind returns.
  Statement& Bind(int index, std::u16string_view text) {
    const std::string utf8 = ToUtf8(text);
    return Check(sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                                   SQLITE_TRANSIENT));
  }
  Statement& Bind(int index, int64_t value) {
    return Check(sqlite3_bind_int64(stmt_, index, value));
  }
  // True while there is a row to read.
  bool Step() {
    // Anything other than a row or the end (busy after the timeout, a constraint) throws, so
    // callers need only loop while this returns true.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw WordBookError(file_, ErrorText(db_, rc));
  }
  std::u16string Text(int column) const {
    // A NULL column gives a null pointer and an empty string; column_bytes is read after
    // column_text, so it counts the UTF-8 bytes just produced.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? FromUtf8(std::string_view(text, sqlite3_column_bytes(stmt_, column)))
                : std::u16string();
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  // Ready to run again with new values.
  void Reset() {
    // Clearing the bindings as well means a value left out on the next run is NULL instead of the
    // previous row's value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  Statement& Check(int rc) {
    if (rc != SQLITE_OK) throw WordBookError(file_, ErrorText(db_, rc));
    return *this;
  }
  sqlite3* db_;
  const fs::path& file_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Execute(sqlite3* db, const fs::path& file, const char* sql) {
  char* message = nullptr;
  // sqlite3_exec runs every statement in the string, which is how the two CREATE TABLE statements
  // of kSchema go through in one call.
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  const std::string reason = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw WordBookError(file, reason);
}

// Everything between construction and Commit, or nothing. IMMEDIATE takes the write lock at the
// start, so that two processes keeping words at once wait for each other instead of failing.
class Transaction {
 public:
  Transaction(sqlite3* db, const fs::path& file) : db_(db), file_(file) {
    Execute(db_, file_, "BEGIN IMMEDIATE");
  }
  // Runs when an exception leaves the scope before Commit, or when COMMIT itself failed, so a
  // half-written change is never kept. A failing ROLLBACK is ignored, since a destructor must not
  // throw.
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Execute(db_, file_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  const fs::path& file_;
  bool done_ = false;
};

int UserVersion(sqlite3* db, const fs::path& file) {
  Statement s(db, file, "PRAGMA user_version");
  // A new or empty database reads 0, which CreateOrCheckSchema takes as having no schema yet.
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

enum class Health { Sound, Damaged };

// A file that is not a database, or one whose pages do not hold together, is damaged; any other
// failure (locked, unreadable) is a WordBookError, since the file may well be sound.
Health CheckHealth(sqlite3* db, const fs::path& file, std::string& reason) {
  const auto damaged = [](int rc) {
    // Open switches on extended result codes, so the low byte is masked off to get the primary
    // code: SQLITE_CORRUPT_INDEX, for example, still counts as corrupt.
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  };
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const std::string verdict = result ? result : "";
      sqlite3_finalize(stmt);
      // quick_check answers a single row reading "ok" for a sound file; otherwise its first row
      // describes the first problem found, and that becomes the reason.
      if (verdict == "ok") return Health::Sound;
      reason = verdict;
      return Health::Damaged;
    }
  }
  // Reached when prepare or step failed; finalizing a statement that was never prepared does
  // nothing.
  reason = ErrorText(db, rc);
  sqlite3_finalize(stmt);
  if (damaged(rc)) return Health::Damaged;
  throw WordBookError(file, reason);
}

// "<file>.broken-20240501-134502", with "-2", "-3" ... when that name is taken.
fs::path BrokenName(const fs::path& file) {
  const std::string base =
      file.string() + ".broken-" + FormatLocalTime(std::time(nullptr), "%Y%m%d-%H%M%S");
  fs::path name = base;
  std::error_code ec;
  // symlink_status makes even a dangling link count as a taken name, so a rename never replaces
  // it; errors are ignored and read as the name being free.
  for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n)
    name = base + "-" + std::to_string(n);
  return name;
}

// Space, the C0 controls, DEL and the C1 controls.
bool IsBlank(char16_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

// Blanks and control characters (tabs, line breaks) become one blank; none at either end.
std::u16string OneLine(std::u16string_view text) {
  std::u16string out;
  bool gap = false;
  for (const char16_t c : text) {
    if (IsBlank(c)) {
      // A run of blanks becomes one space only when text precedes it and more text follows: "  a
      // \t b\n" gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out += u' ';
    gap = false;
    out += c;
  }
  return out;
}

std::u16string Shorten(std::u16string text) {
  if (text.size() <= kAnswerChars) return text;
  size_t cut = kAnswerChars - 1;
  // substr keeps the units before cut, so a high surrogate just before it would lose its low half.
  // In that case one more unit is dropped, and the result is 79 or 78 units plus the ellipsis.
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // not inside a pair
  return text.substr(0, cut) + u"…";
}

bool HasHan(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF);
  });
}

// A line that gives pronunciations only: "[həˈləʊ]", "英 [hə'ləʊ] 美 [hə'loʊ]", "/wɜːld/".
bool PronunciationOnly(std::u16string_view line) {
  std::u16string rest;
  bool bracketed = false;
  char16_t close = 0;
  for (const char16_t c : line) {
    // Everything up to the matching close mark is skipped; an unclosed "[" or "/" swallows the
    // rest of the line.
    if (close) {
      if (c == close) close = 0;
      continue;
    }
    if (c == u'[' || c == u'/') {
      close = c == u'[' ? u']' : u'/';
      bracketed = true;
      continue;
    }
    rest += c;
  }
  if (!bracketed) return false;
  // The two-character labels come before their one-character prefixes, so removing 英 first cannot
  // leave a stray 式 behind. "英 [hə'ləʊ] 美 [hə'loʊ]" leaves only blanks and is taken as
  // pronunciation only.
  for (const char16_t* label : {u"英式", u"美式", u"英", u"美", u"UK", u"US", u"BrE", u"AmE"})
    rest = ReplaceAll(rest, label, u"");
  constexpr std::u16string_view kMarks = u":：,，;；.。·|";
  // A line without any bracketed part never counts, even when it is all blanks and marks.
  return std::all_of(rest.begin(), rest.end(), [&](char16_t c) {
    return IsBlank(c) || kMarks.find(c) != std::u16string_view::npos;
  });
}

std::u16string AnswersText(const WordBookEntry& entry) {
  std::u16string text;
  for (const auto& answer : entry.Answers) {
    if (!text.empty()) text += u" | ";
    // Gives "engine: text | engine: text", each part on one line so that it fits one export field.
    text += OneLine(answer.Engine) + u": " + OneLine(answer.Text);
  }
  return text;
}

std::string Quoted(std::string_view field) {
  std::string out = "\"";
  for (const char c : field) {
    // A double quote inside the field is doubled, as quoted CSV fields require.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Anki reads its text files with a CSV reader (tab-separated here) that takes a field opening
// with a double quote as quoted and a line opening with "#" as a comment.
std::string AnkiField(std::u16string_view text) {
  // OneLine turns the tabs and line breaks in the field into spaces, so they cannot split the
  // field or the row.
  const std::string field = ToUtf8(OneLine(text));
  if (field.find('"') != std::string::npos || field.starts_with('#')) return Quoted(field);
  return field;
}

// Answers come from remote services: a field a spreadsheet would take for a formula (=, +, -, @,
// or a leading tab or CR) is kept as text by a leading apostrophe.
std::string CsvField(std::u16string_view text) {
  std::string field = ToUtf8(text);
  // This looks at the field before any quoting, so a value such as "-5" becomes "'-5".
  if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
    field.insert(0, 1, '\'');
  if (field.find_first_of(",\"\r\n") != std::string::npos) return Quoted(field);
  return field;
}

}  // namespace

WordBookError::WordBookError(fs::path file, std::string reason)
    : std::runtime_error(file.string() + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

// ---- Opening -----------------------------------------------------------------------------------

WordBook::WordBook(fs::path file) : file_(std::move(file)) { Open(); }

WordBook::~WordBook() { Close(); }

// The handle is taken over and the other's set to null, so the moved-from book's destructor closes
// nothing.
WordBook::WordBook(WordBook&& other) noexcept
    : file_(std::move(other.file_)),
      movedAside_(std::move(other.movedAside_)),
      db_(std::exchange(other.db_, nullptr)),
      readOnly_(other.readOnly_) {}

WordBook& WordBook::operator=(WordBook&& other) noexcept {
  // The check on self keeps a book from closing its own handle; otherwise the old handle is closed
  // before it is replaced.
  if (this != &other) {
    Close();
    file_ = std::move(other.file_);
    movedAside_ = std::move(other.movedAside_);
    db_ = std::exchange(other.db_, nullptr);
    readOnly_ = other.readOnly_;
  }
  return *this;
}

void WordBook::Close() {
  // Setting the handle to null afterwards makes a second Close harmless.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void WordBook::Open() {
  std::error_code ec;
  if (file_.has_parent_path()) {
    fs::create_directories(file_.parent_path(), ec);
    if (ec) throw WordBookError(file_, "its folder could not be made: " + ec.message());
  }
  const auto status = fs::status(file_, ec);
  // A directory or a device at the path is refused before SQLite touches it.
  if (fs::exists(status) && !fs::is_regular_file(status))
    throw WordBookError(file_, "not a regular file");

  // Two tries at most: a damaged file is moved aside and a fresh one made, and if that one is
  // found damaged too, Open gives up.
  for (bool firstTry = true;; firstTry = false) {
    const int rc =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      // The message is read before Close, because SQLite may return a handle even when the open
      // fails.
      const std::string reason = ErrorText(db_, rc);
      Close();
      throw WordBookError(file_, reason);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    std::string reason;
    Health health;
    // A throwing constructor runs no destructor, so every error path from here on closes the
    // handle itself before rethrowing.
    try {
      health = CheckHealth(db_, file_, reason);
    } catch (...) {
      Close();
      throw;
    }
    if (health == Health::Sound) break;
    Close();
    if (!firstTry) throw WordBookError(file_, "a new word book is damaged too (" + reason + ")");

    // Moved, never deleted: the user may yet get words out of it. Its journal goes with it, or a
    // new database of the same name would take the journal for its own.
    const fs::path aside = BrokenName(file_);
    fs::rename(file_, aside, ec);
    if (ec)
      throw WordBookError(file_,
                          "damaged (" + reason + ") and could not be moved aside: " + ec.message());
    // Recorded only once the rename succeeded, so MovedAside names a file that really exists.
    movedAside_ = aside;
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
      const fs::path from = file_.string() + companion;
      if (!fs::exists(fs::symlink_status(from, ec))) continue;
      fs::rename(from, aside.string() + companion, ec);
      if (ec)
        throw WordBookError(file_, "damaged and moved to " + aside.string() + ", but " +
                                       from.string() + " could not follow it: " + ec.message());
    }
  }

  try {
    // A book that may only be read can still be listed and exported.
    readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
    // Foreign keys are a per-connection setting and off by default, and without it Remove would
    // leave answers behind.
    Execute(db_, file_, "PRAGMA foreign_keys = ON");
    CreateOrCheckSchema();
  } catch (...) {
    Close();
    throw;
  }
}

void WordBook::RequireWritable() const {
  if (readOnly_)
    throw WordBookError(file_, "the file may only be read (no permission to write it)");
}

void WordBook::CreateOrCheckSchema() {
  int version = UserVersion(db_, file_);
  if (version == 0) {
    // A database of another program at this path is not made into a word book.
    Statement tables(db_, file_, "SELECT count(*) FROM sqlite_master");
    // Version 0 with tables already present means a database this code did not make.
    if (tables.Step() && tables.Int(0) > 0)
      throw WordBookError(file_, "another program's database, not a word book; left as it is");
    // A read-only empty file cannot be given a schema, so it fails here with the permission
    // message.
    RequireWritable();
    Transaction transaction(db_, file_);
    // Another process may have made it while this one waited for the lock.
    version = UserVersion(db_, file_);
    if (version == 0) {
      Execute(db_, file_, kSchema);
      Execute(db_, file_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      version = kSchemaVersion;
    }
    transaction.Commit();
  }
  // Version 1 is taken as it is; only a higher version is refused.
  if (version > kSchemaVersion)
    throw WordBookError(file_, "written by a newer version of the program (schema " +
                                   std::to_string(version) + "); left as it is");
}

// ---- Entries -----------------------------------------------------------------------------------

WordBookEntry WordBook::Keep(const WordBookEntry& entry) {
  WordBookEntry kept = entry;
  // Trimmed as Find and Remove trim, so " apple " and "apple" are the same word.
  kept.Word = Trim(entry.Word);
  if (kept.Word.empty()) throw WordBookError(file_, "an empty word cannot be kept");
  if (kept.Added == 0) kept.Added = static_cast<int64_t>(std::time(nullptr));
  // Extra answers are dropped before anything is written, keeping at most kWordBookAnswers
  // positions per word.
  if (kept.Answers.size() > kWordBookAnswers) kept.Answers.resize(kWordBookAnswers);
  RequireWritable();

  Transaction transaction(db_, file_);
  int64_t id = 0;
  {
    Statement find(db_, file_,
                   "SELECT id FROM words WHERE word = ?1 AND lang_src = ?2 AND lang_tar = ?3");
    find.Bind(1, kept.Word).Bind(2, kept.LangSrc).Bind(3, kept.LangTar);
    // COLLATE NOCASE makes "Apple" find the stored "apple"; the UPDATE then writes the new
    // spelling and time over it, so keeping a word again moves it to the top of the date order.
    if (find.Step()) id = find.Int(0);
  }
  if (id != 0) {
    Statement update(db_, file_, "UPDATE words SET word = ?1, added = ?2 WHERE id = ?3");
    update.Bind(1, kept.Word).Bind(2, kept.Added).Bind(3, id).Step();
  } else {
    Statement insert(db_, file_,
                     "INSERT INTO words(word, lang_src, lang_tar, added) VALUES(?1, ?2, ?3, ?4)");
    insert.Bind(1, kept.Word).Bind(2, kept.LangSrc).Bind(3, kept.LangTar).Bind(4, kept.Added);
    insert.Step();
    id = sqlite3_last_insert_rowid(db_);
  }
  // With no new answers the old ones stay; with some, all the old ones are replaced, so no
  // positions are left over from a longer list.
  if (!kept.Answers.empty()) {
    Statement clear(db_, file_, "DELETE FROM answers WHERE word_id = ?1");
    clear.Bind(1, id).Step();
    Statement add(db_, file_,
                  "INSERT INTO answers(word_id, position, engine, answer) VALUES(?1, ?2, ?3, ?4)");
    for (size_t i = 0; i < kept.Answers.size(); ++i) {
      add.Bind(1, id).Bind(2, static_cast<int64_t>(i));
      add.Bind(3, kept.Answers[i].Engine).Bind(4, kept.Answers[i].Text).Step();
      // The same prepared insert is reused for each answer, with positions 0, 1, 2 … in the given
      // order.
      add.Reset();
    }
  }
  transaction.Commit();
  // Read back after the commit, so the caller gets the stored id, spelling and answers, including
  // old answers that were kept.
  return *Find(kept.Word, kept.LangSrc, kept.LangTar);
}

namespace {

constexpr const char* kEntryColumns = "SELECT id, word, lang_src, lang_tar, added FROM words ";

// The entries of a query on kEntryColumns, with their answers (of one word, or of all).
std::vector<WordBookEntry> ReadEntries(sqlite3* db, const fs::path& file, Statement& words,
                                       std::optional<int64_t> onlyId) {
  std::vector<WordBookEntry> entries;
  // Maps a word id to its place in entries, so the answers, read in one pass, can be put with
  // their words.
  std::map<int64_t, size_t> byId;
  while (words.Step()) {
    byId[words.Int(0)] = entries.size();
    entries.push_back({words.Text(1),
                       static_cast<int32_t>(words.Int(2)),
                       static_cast<int32_t>(words.Int(3)),
                       {},
                       words.Int(4)});
  }
  if (entries.empty()) return entries;
  Statement answers(db, file,
                    onlyId ? "SELECT word_id, engine, answer FROM answers WHERE word_id = ?1 "
                             "ORDER BY position"
                           : "SELECT word_id, engine, answer FROM answers "
                             "ORDER BY word_id, position");
  if (onlyId) answers.Bind(1, *onlyId);
  while (answers.Step()) {
    const auto found = byId.find(answers.Int(0));
    // When every answer is read, those of words the word query left out (because of a search) are
    // skipped here.
    if (found != byId.end())
      entries[found->second].Answers.push_back({answers.Text(1), answers.Text(2)});
  }
  return entries;
}

}  // namespace

std::optional<WordBookEntry> WordBook::Find(std::u16string_view word, int32_t langSrc,
                                            int32_t langTar) const {
  const std::u16string trimmed = Trim(word);
  int64_t id = 0;
  {
    Statement find(db_, file_,
                   "SELECT id FROM words WHERE word = ?1 AND lang_src = ?2 AND lang_tar = ?3");
    find.Bind(1, trimmed).Bind(2, langSrc).Bind(3, langTar);
    // Two queries: the id is found first by the exact key, then the entry is read through the same
    // path as List.
    if (!find.Step()) return std::nullopt;
    id = find.Int(0);
  }
  Statement words(db_, file_, (std::string(kEntryColumns) + "WHERE id = ?1").c_str());
  words.Bind(1, id);
  auto entries = ReadEntries(db_, file_, words, id);
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
}

bool WordBook::Remove(std::u16string_view word, int32_t langSrc, int32_t langTar) {
  RequireWritable();
  Transaction transaction(db_, file_);
  Statement remove(db_, file_,
                   "DELETE FROM words WHERE word = ?1 AND lang_src = ?2 AND lang_tar = ?3");
  remove.Bind(1, Trim(word)).Bind(2, langSrc).Bind(3, langTar).Step();
  // sqlite3_changes counts only the word rows deleted, not the answers removed by the cascade.
  const int removed = sqlite3_changes(db_);
  transaction.Commit();
  return removed > 0;
}

int WordBook::RemoveWord(std::u16string_view word) {
  RequireWritable();
  Transaction transaction(db_, file_);
  // Every direction of the word goes at once, matched ignoring ASCII case; the number of
  // directions removed is returned.
  Statement remove(db_, file_, "DELETE FROM words WHERE word = ?1");
  remove.Bind(1, Trim(word)).Step();
  const int removed = sqlite3_changes(db_);
  transaction.Commit();
  return removed;
}

std::vector<WordBookEntry> WordBook::List(std::u16string_view search, WordBookSort sort) const {
  // lower() folds A-Z only, as this program compares names everywhere.
  std::string sql =
      std::string(kEntryColumns) + "WHERE ?1 = '' OR instr(lower(word), lower(?1)) > 0 ORDER BY " +
      (sort == WordBookSort::ByWord ? "word, lang_src, lang_tar, id" : "added DESC, id DESC");
  Statement words(db_, file_, sql.c_str());
  words.Bind(1, search);
  return ReadEntries(db_, file_, words, std::nullopt);
}

size_t WordBook::Count() const {
  Statement count(db_, file_, "SELECT count(*) FROM words");
  return count.Step() ? static_cast<size_t>(count.Int(0)) : 0;
}

size_t WordBook::Export(const fs::path& file, ExportFormat format) const {
  std::error_code ec;
  // When the target does not exist yet, equivalent fails through ec and gives false, so the export
  // goes on.
  if (fs::equivalent(file, file_, ec))
    throw WordBookError(file, "this is the word book itself, not a file to export to");
  auto entries = List({}, WordBookSort::ByDate);
  // Newest-first date order reversed gives oldest first, with ties in the order the words were
  // kept.
  std::reverse(entries.begin(), entries.end());
  const std::string text = format == ExportFormat::Csv ? CsvText(entries) : AnkiText(entries);
  std::string error;
  if (!ReplaceFileAtomically(file, text, &error)) throw WordBookError(file, error);
  return entries.size();
}

// ---- Answers and exports -----------------------------------------------------------------------

std::u16string FirstAnswer(const TDictResult& result, std::u16string_view word, int32_t langTar) {
  const std::u16string headword = OneLine(word);
  std::u16string fallback;
  for (const auto& entry : result.Items) {
    const std::u16string label = OneLine(entry.Cixing);
    for (const auto& explain : entry.Explain) {
      for (const auto& rawLine : SplitLines(explain)) {
        std::u16string line = OneLine(rawLine);
        // Dictionaries that list their meanings one by one end each with a separator.
        while (!line.empty() &&
               std::u16string_view(u";；,，").find(line.back()) != std::u16string_view::npos)
          line.pop_back();
        if (line.empty() || EqualsIgnoreCase(line, headword) || PronunciationOnly(line)) continue;
        // Part of speech "n." and line "苹果" give "n. 苹果"; a line that already starts with its
        // label is kept as it is.
        std::u16string answer =
            label.empty() || line.starts_with(label) ? line : label + u" " + line;
        // Dictionaries put headings and the word's forms among the meanings; for a Chinese
        // target the meaning is the first line in Chinese.
        if (langTar != kLangChinese || HasHan(line)) return Shorten(std::move(answer));
        if (fallback.empty()) fallback = std::move(answer);
      }
    }
  }
  // With no usable line this is empty, and FirstAnswers then gives the engine no answer.
  return Shorten(std::move(fallback));
}

std::vector<WordBookAnswer> FirstAnswers(const TDictResultList& results, std::u16string_view word,
                                         int32_t langTar) {
  std::vector<WordBookAnswer> answers;
  for (const auto& result : results) {
    // Results are taken in their order; an engine with nothing usable takes no place among the
    // kWordBookAnswers.
    if (answers.size() == kWordBookAnswers) break;
    std::u16string text = FirstAnswer(result, word, langTar);
    if (!text.empty()) answers.push_back({result.EngineName, std::move(text)});
  }
  return answers;
}

ExportFormat ExportFormatFor(const fs::path& file) {
  // Only a .csv extension, in any case, gives CSV; any other extension, or none, gives the Anki
  // file.
  return EqualsIgnoreAsciiCase(file.extension().string(), ".csv") ? ExportFormat::Csv
                                                                  : ExportFormat::Anki;
}

std::string AnkiText(const std::vector<WordBookEntry>& entries) {
  // Anki reads these two comment lines as file options: the tab separator, and fields taken as
  // plain text.
  std::string text = "#separator:tab\n#html:false\n";
  for (const auto& entry : entries)
    text += AnkiField(entry.Word) + "\t" + AnkiField(AnswersText(entry)) + "\n";
  return text;
}

std::string CsvText(const std::vector<WordBookEntry>& entries) {
  // A byte order mark first: spreadsheet programs read the file as UTF-8 only with one.
  std::string text = "\xEF\xBB\xBFword,from,to";
  // One engine column and one answer column for each possible answer, so every row has the same
  // number of fields.
  for (size_t i = 1; i <= kWordBookAnswers; ++i)
    text += ",engine " + std::to_string(i) + ",answer " + std::to_string(i);
  text += ",added\r\n";
  for (const auto& entry : entries) {
    text += CsvField(entry.Word) + "," + CsvField(LanguageCode(entry.LangSrc)) + "," +
            CsvField(LanguageCode(entry.LangTar));
    for (size_t i = 0; i < kWordBookAnswers; ++i) {
      const bool has = i < entry.Answers.size();
      // A word with fewer answers gets empty fields for the rest, keeping the columns aligned.
      text += "," + (has ? CsvField(entry.Answers[i].Engine) : std::string()) + "," +
              (has ? CsvField(entry.Answers[i].Text) : std::string());
    }
    text += "," + FormatLocalTime(entry.Added, "%Y-%m-%d %H:%M:%S") + "\r\n";
  }
  return text;
}

std::u16string LanguageCode(int32_t langId) {
  switch (langId) {
    case kLangChinese: return u"zh";
    case kLangEnglish: return u"en";
    case kLangJapanese: return u"ja";
    case kLangKorean: return u"ko";
    case kLangFrench: return u"fr";
    // A language without a code here is written as its number, such as "2052".
    default: return IntToStr(langId);
  }
}

std::u16string DirectionText(int32_t langSrc, int32_t langTar) {
  // English to Chinese gives "en>zh".
  return LanguageCode(langSrc) + u">" + LanguageCode(langTar);
}

std::string FormatLocalTime(int64_t added, const char* format) {
  const std::time_t time = static_cast<std::time_t>(added);
  std::tm local{};
  // A time localtime_r cannot convert is given as the plain number of seconds.
  if (!localtime_r(&time, &local)) return std::to_string(added);
  char buffer[64];
  // strftime gives 0 when the result does not fit in the 64 bytes, and the string is then empty.
  const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace vostra::host
