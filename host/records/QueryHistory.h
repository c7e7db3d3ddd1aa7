// The query history (历史): every query of the main window, the popup, screen text, `vostra` and
// other programs, with its kind, text, direction, time and the answers of the engines that
// answered, in an SQLite database beside the word book (AppPaths::QueryHistoryFile, History.db,
// readable by its owner only), searched with SQLite's full-text index (FTS5) over the texts and
// the answers. A switch and a limit in cnfg.ini ([History] Keep, Limit).
//
// Typical use:
//   RecordQuery(entry, SysCfg.SettingsPath);     // where a query ends; nothing when switched off
//   host::QueryHistory history(AppPaths::Current().QueryHistoryFile());  // throws DatabaseError
//   for (const auto& e : history.Search(u"apple", 50)) ...               // newest first
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/AnswerJson.h"
#include "host/core/Bridge.h"
#include "host/records/Database.h"

namespace vostra::host {

// Where a query was asked.
enum class QueryOrigin { MainWindow, Popup, ScreenText, CommandLine, Bus };

struct HistoryEntry {
  int64_t Id = 0;  // given by the history
  QueryKind Kind = QueryKind::Dict;
  std::u16string Text;
  int32_t LangSrc = 0;  // locale ids
  int32_t LangTar = 0;
  int64_t Asked = 0;  // seconds since 1970-01-01 UTC; 0: now
  QueryOrigin Origin = QueryOrigin::MainWindow;
  std::vector<HistoryAnswer> Answers;  // the engines that answered, in the order they did
};

inline constexpr size_t kDefaultHistoryLimit = 10000;
inline constexpr size_t kMaxHistoryLimit = 1000000;

struct HistorySettings {
  bool Keep = true;                     // [History] Keep=1; 0 keeps nothing
  size_t Limit = kDefaultHistoryLimit;  // [History] Limit, 1..kMaxHistoryLimit
};
HistorySettings LoadHistorySettings(const std::filesystem::path& settingsFile);
// False when the file could not be written (or read: it is never written over).
bool SaveHistorySettings(const std::filesystem::path& settingsFile,
                         const HistorySettings& settings);

class QueryHistory {
 public:
  // Opens or makes the history at `file` (0600); a damaged file is moved aside as the word
  // book's is (Database). Throws DatabaseError.
  explicit QueryHistory(std::filesystem::path file);

  const std::filesystem::path& File() const { return db_.File(); }
  const std::filesystem::path& MovedAside() const { return db_.MovedAside(); }

  // Keeps a query (the text trimmed; an empty text is a DatabaseError), then lets the oldest
  // go beyond `limit`. Returns the entry's id. One transaction.
  int64_t Add(const HistoryEntry& entry, size_t limit = kDefaultHistoryLimit);
  // The entries whose text or answers hold every word of `search` (all when it is blank),
  // newest first, at most `max` (0: all); without their answers.
  std::vector<HistoryEntry> Search(std::u16string_view search = {}, size_t max = 0) const;
  // One entry with its answers.
  std::optional<HistoryEntry> Get(int64_t id) const;
  bool Remove(int64_t id);
  // Removes every entry; how many went.
  size_t Clear();
  size_t Count() const;
  // Lets the oldest go until at most `limit` are left.
  void KeepNewest(size_t limit);

 private:
  sqlite3* db() const { return db_.Handle(); }

  Database db_;
};

// Keeps the query in the user's history (AppPaths::Current().QueryHistoryFile()) unless the
// settings in `settingsFile` switch it off; with the switch off the history is not even opened.
struct RecordOutcome {
  bool kept = false;
  std::filesystem::path movedAside;  // a damaged history found on the way, and where it went
  std::string error;                 // why it could not be kept; empty otherwise
};
RecordOutcome RecordQuery(const HistoryEntry& entry, const std::filesystem::path& settingsFile);

// "main", "popup", "screen", "cli", "dbus".
const char* OriginName(QueryOrigin origin);

}  // namespace vostra::host
