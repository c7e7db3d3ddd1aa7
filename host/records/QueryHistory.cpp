#include "host/records/QueryHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/core/AnswerJson.h"

namespace vostra::host {

namespace fs = std::filesystem;

namespace {

// user_version of the database this code writes. Version 1: queries, answers, the search index.
constexpr int kSchemaVersion = 1;

// The search index holds a copy of each query's text and of its answers as plain text (rowid =
// the query's id); the trigram tokenizer finds any part of a word of three characters or more,
// also in Chinese, which has no spaces between its words.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS queries(
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  text TEXT NOT NULL,
  lang_src INTEGER NOT NULL,
  lang_tar INTEGER NOT NULL,
  asked INTEGER NOT NULL,
  origin TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS queries_by_time ON queries(asked, id);
CREATE TABLE IF NOT EXISTS answers(
  query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  engine TEXT NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY(query_id, position));
CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5(text, answers, tokenize = 'trigram');
CREATE TRIGGER IF NOT EXISTS queries_gone AFTER DELETE ON queries BEGIN
  DELETE FROM search WHERE rowid = old.id;
END;
)sql";

constexpr const char* kEntryColumns =
    "SELECT q.id, q.kind, q.text, q.lang_src, q.lang_tar, q.asked, q.origin FROM queries q ";
constexpr const char* kNewestFirst = " ORDER BY q.asked DESC, q.id DESC";

constexpr std::u16string_view kSection = u"History";

QueryOrigin OriginFromName(std::u16string_view name) {
  for (const QueryOrigin origin :
       {QueryOrigin::MainWindow, QueryOrigin::Popup, QueryOrigin::ScreenText,
        QueryOrigin::CommandLine, QueryOrigin::Bus})
    if (ToUtf8(name) == OriginName(origin)) return origin;
  return QueryOrigin::MainWindow;
}

HistoryEntry ReadEntry(const Statement& row) {
  HistoryEntry entry;
  entry.Id = row.Int(0);
  const int64_t kind = row.Int(1);
  entry.Kind = kind >= 0 && kind <= 2 ? QueryKind(kind) : QueryKind::Dict;
  entry.Text = row.Text(2);
  entry.LangSrc = static_cast<int32_t>(row.Int(3));
  entry.LangTar = static_cast<int32_t>(row.Int(4));
  entry.Asked = row.Int(5);
  entry.Origin = OriginFromName(row.Text(6));
  return entry;
}

// Characters, not UTF-16 units: the index counts its trigrams in characters.
size_t CharacterCount(std::u16string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }));
}

// A word of the search as one FTS5 phrase: quoted, its own quotes doubled, so that nothing the
// user types is read as the index's query syntax.
std::u16string Phrase(std::u16string_view word) {
  return u"\"" + ReplaceAll(word, u"\"", u"\"\"") + u"\"";
}

// A word as a LIKE pattern that matches it anywhere, its own % and _ taken literally.
std::u16string Anywhere(std::u16string_view word) {
  std::u16string pattern = u"%";
  for (const char16_t c : word) {
    if (c == u'%' || c == u'_' || c == u'\\') pattern += u'\\';
    pattern += c;
  }
  return pattern + u"%";
}

std::vector<std::u16string> Words(std::u16string_view search) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (const char16_t c : search) {
    if (c <= 0x20 || c == 0x3000) {  // blanks and the ideographic space
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::u16string SearchableAnswers(QueryKind kind, const std::vector<HistoryAnswer>& answers) {
  std::u16string text;
  for (const auto& answer : answers) {
    if (!text.empty()) text += u'\n';
    text += answer.Engine + u"\n" + AnswerPlainText(kind, answer.Json);
  }
  return text;
}

}  // namespace

// ---- Answers and settings ----------------------------------------------------------------------

HistorySettings LoadHistorySettings(const fs::path& settingsFile) {
  HistorySettings settings;
  ProfileFile ini(settingsFile);
  if (!ini.Load()) return settings;
  settings.Keep = ini.ReadInteger(kSection, u"Keep", 1) != 0;
  const long long limit =
      ini.ReadInteger(kSection, u"Limit", static_cast<long long>(kDefaultHistoryLimit));
  settings.Limit = limit >= 1 ? std::min<size_t>(static_cast<size_t>(limit), kMaxHistoryLimit)
                              : kDefaultHistoryLimit;
  return settings;
}

bool SaveHistorySettings(const fs::path& settingsFile, const HistorySettings& settings) {
  ProfileFile ini(settingsFile);
  if (!ini.Load() && !ini.Missing()) return false;
  ini.WriteString(kSection, u"Keep", settings.Keep ? u"1" : u"0");
  ini.WriteString(
      kSection, u"Limit",
      IntToStr(static_cast<long long>(std::clamp<size_t>(settings.Limit, 1, kMaxHistoryLimit))));
  return ini.Save();
}

const char* OriginName(QueryOrigin origin) {
  switch (origin) {
    case QueryOrigin::MainWindow: return "main";
    case QueryOrigin::Popup: return "popup";
    case QueryOrigin::ScreenText: return "screen";
    case QueryOrigin::CommandLine: return "cli";
    case QueryOrigin::Bus: return "dbus";
  }
  return "main";
}

// ---- The history -------------------------------------------------------------------------------

namespace {

// Opened at the end of every query and grown to hundreds of megabytes by its full-text index,
// the history is not read whole at each opening.
DatabaseKind HistoryKind() {
  DatabaseKind kind{"query history", kSchema, kSchemaVersion, true};
  kind.checkPagesAtOpen = false;
  return kind;
}

}  // namespace

QueryHistory::QueryHistory(fs::path file) : db_(std::move(file), HistoryKind()) {
  // What the user deletes is overwritten, not left in the file's free pages.
  Execute(db(), File(), "PRAGMA secure_delete = ON");
  // A query's end writes one entry: a write-ahead log commits it without waiting for the disk
  // twice; a power cut may lose the last entries, never the file.
  Execute(db(), File(), "PRAGMA journal_mode = WAL");
  Execute(db(), File(), "PRAGMA synchronous = NORMAL");
}

int64_t QueryHistory::Add(const HistoryEntry& entry, size_t limit) {
  const std::u16string text = Trim(entry.Text);
  if (text.empty()) throw DatabaseError(File(), "an empty query is not kept");
  const int64_t asked = entry.Asked ? entry.Asked : static_cast<int64_t>(std::time(nullptr));

  Transaction transaction(db(), File());
  Statement insert(db(), File(),
                   "INSERT INTO queries(kind, text, lang_src, lang_tar, asked, origin) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  insert.Bind(1, static_cast<int64_t>(entry.Kind)).Bind(2, text).Bind(3, entry.LangSrc);
  insert.Bind(4, entry.LangTar).Bind(5, asked).Bind(6, FromUtf8(OriginName(entry.Origin)));
  insert.Step();
  const int64_t id = sqlite3_last_insert_rowid(db());

  Statement answer(
      db(), File(),
      "INSERT INTO answers(query_id, position, engine, answer) VALUES(?1, ?2, ?3, ?4)");
  for (size_t i = 0; i < entry.Answers.size(); ++i) {
    answer.Bind(1, id).Bind(2, static_cast<int64_t>(i)).Bind(3, entry.Answers[i].Engine);
    answer.Bind(4, FromUtf8(entry.Answers[i].Json)).Step();
    answer.Reset();
  }
  Statement index(db(), File(), "INSERT INTO search(rowid, text, answers) VALUES(?1, ?2, ?3)");
  index.Bind(1, id).Bind(2, text).Bind(3, SearchableAnswers(entry.Kind, entry.Answers)).Step();
  KeepNewest(limit);
  transaction.Commit();
  return id;
}

void QueryHistory::KeepNewest(size_t limit) {
  Statement trim(db(), File(),
                 "DELETE FROM queries WHERE id IN (SELECT id FROM queries "
                 "ORDER BY asked DESC, id DESC LIMIT -1 OFFSET ?1)");
  trim.Bind(1, static_cast<int64_t>(std::max<size_t>(limit, 1))).Step();
}

std::vector<HistoryEntry> QueryHistory::Search(std::u16string_view search, size_t max) const {
  // Words of three characters or more go through the index; shorter ones, which no trigram can
  // hold, are looked for in the index's copies of the texts.
  std::vector<std::u16string> phrases, shortWords;
  for (auto& word : Words(search))
    (CharacterCount(word) >= 3 ? phrases : shortWords).push_back(std::move(word));

  std::string sql = kEntryColumns;
  int parameter = 1;
  if (!phrases.empty() || !shortWords.empty()) {
    sql += "JOIN search ON search.rowid = q.id WHERE 1";
    if (!phrases.empty()) sql += " AND search MATCH ?" + std::to_string(parameter++);
    for (size_t i = 0; i < shortWords.size(); ++i, ++parameter) {
      const std::string p = "?" + std::to_string(parameter);
      sql += " AND (search.text LIKE " + p + " ESCAPE '\\' OR search.answers LIKE " + p +
             " ESCAPE '\\')";
    }
  }
  sql += kNewestFirst;
  if (max > 0) sql += " LIMIT " + std::to_string(max);

  Statement rows(db(), File(), sql.c_str());
  parameter = 1;
  if (!phrases.empty()) {
    std::u16string match;
    for (const auto& phrase : phrases) match += (match.empty() ? u"" : u" AND ") + Phrase(phrase);
    rows.Bind(parameter++, match);
  }
  for (const auto& word : shortWords) rows.Bind(parameter++, Anywhere(word));
  std::vector<HistoryEntry> entries;
  while (rows.Step()) entries.push_back(ReadEntry(rows));
  return entries;
}

std::optional<HistoryEntry> QueryHistory::Get(int64_t id) const {
  Statement row(db(), File(), (std::string(kEntryColumns) + "WHERE q.id = ?1").c_str());
  row.Bind(1, id);
  if (!row.Step()) return std::nullopt;
  HistoryEntry entry = ReadEntry(row);
  Statement answers(db(), File(),
                    "SELECT engine, answer FROM answers WHERE query_id = ?1 ORDER BY position");
  answers.Bind(1, id);
  while (answers.Step()) entry.Answers.push_back({answers.Text(0), ToUtf8(answers.Text(1))});
  return entry;
}

bool QueryHistory::Remove(int64_t id) {
  Transaction transaction(db(), File());
  Statement remove(db(), File(), "DELETE FROM queries WHERE id = ?1");
  remove.Bind(1, id).Step();
  const int removed = sqlite3_changes(db());
  transaction.Commit();
  return removed > 0;
}

size_t QueryHistory::Clear() {
  Transaction transaction(db(), File());
  const size_t count = Count();
  Execute(db(), File(), "DELETE FROM answers; DELETE FROM queries; DELETE FROM search;");
  transaction.Commit();
  return count;
}

size_t QueryHistory::Count() const {
  Statement count(db(), File(), "SELECT count(*) FROM queries");
  return count.Step() ? static_cast<size_t>(count.Int(0)) : 0;
}

RecordOutcome RecordQuery(const HistoryEntry& entry, const fs::path& settingsFile) {
  RecordOutcome outcome;
  const HistorySettings settings = LoadHistorySettings(settingsFile);
  if (!settings.Keep || Trim(entry.Text).empty()) return outcome;
  try {
    QueryHistory history(AppPaths::Current().QueryHistoryFile());
    outcome.movedAside = history.MovedAside();
    history.Add(entry, settings.Limit);
    outcome.kept = true;
  } catch (const DatabaseError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

}  // namespace vostra::host
