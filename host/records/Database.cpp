#include "host/records/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/TextCodec.h"
#include "host/records/WordBook.h"

namespace vostra::host {

namespace fs = std::filesystem;

namespace {

// How long a statement waits for another process (the desktop program, the command line) that
// holds the database, before it gives up with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

std::string ErrorText(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

int UserVersion(sqlite3* db, const fs::path& file) {
  Statement s(db, file, "PRAGMA user_version");
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

enum class Health { Sound, Damaged };

// A file that is not a database, or one whose pages do not hold together, is damaged; any other
// failure (locked, unreadable) is a DatabaseError, since the file may well be sound.
Health CheckHealth(sqlite3* db, const fs::path& file, bool everyPage, std::string& reason) {
  const auto damaged = [](int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  };
  sqlite3_stmt* stmt = nullptr;
  // Without the page check, reading the schema still finds a file that is not a database or
  // whose header or schema is broken.
  int rc =
      sqlite3_prepare_v2(db,
                         everyPage ? "PRAGMA quick_check"
                                   : "SELECT 'ok' WHERE (SELECT count(*) FROM sqlite_schema) >= 0",
                         -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const std::string verdict = result ? result : "";
      sqlite3_finalize(stmt);
      if (verdict == "ok") return Health::Sound;
      reason = verdict;
      return Health::Damaged;
    }
  }
  reason = ErrorText(db, rc);
  sqlite3_finalize(stmt);
  if (damaged(rc)) return Health::Damaged;
  throw DatabaseError(file, reason);
}

// "<file>.broken-20240501-134502", with "-2", "-3" ... when that name is taken.
fs::path BrokenName(const fs::path& file) {
  const std::string base =
      file.string() + ".broken-" + FormatLocalTime(std::time(nullptr), "%Y%m%d-%H%M%S");
  fs::path name = base;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n)
    name = base + "-" + std::to_string(n);
  return name;
}

// A private file is made 0600 before SQLite opens it (an empty file is a new database), and an
// older one is narrowed to 0600. SQLite gives its journal the database's mode.
void MakeOwnerOnly(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw DatabaseError(file, std::strerror(errno));
  const int rc = ::fchmod(fd, 0600);
  const int error = errno;
  ::close(fd);
  if (rc != 0)
    throw DatabaseError(file, std::string("its mode could not be set: ") + std::strerror(error));
}

}  // namespace

DatabaseError::DatabaseError(fs::path file, std::string reason)
    : std::runtime_error(file.string() + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

// ---- Statements --------------------------------------------------------------------------------

Statement::Statement(sqlite3* db, const fs::path& file, const char* sql) : db_(db), file_(file) {
  const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) throw DatabaseError(file_, ErrorText(db_, rc));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  return Check(sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT));
}

Statement& Statement::Bind(int index, int64_t value) {
  return Check(sqlite3_bind_int64(stmt_, index, value));
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DatabaseError(file_, ErrorText(db_, rc));
}

std::u16string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? FromUtf8(std::string_view(text, sqlite3_column_bytes(stmt_, column)))
              : std::u16string();
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::Check(int rc) {
  if (rc != SQLITE_OK) throw DatabaseError(file_, ErrorText(db_, rc));
  return *this;
}

void Execute(sqlite3* db, const fs::path& file, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  const std::string reason = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw DatabaseError(file, reason);
}

Transaction::Transaction(sqlite3* db, const fs::path& file) : db_(db), file_(file) {
  Execute(db_, file_, "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  Execute(db_, file_, "COMMIT");
  done_ = true;
}

// ---- Opening -----------------------------------------------------------------------------------

Database::Database(fs::path file, const DatabaseKind& kind) : file_(std::move(file)) { Open(kind); }

Database::~Database() { Close(); }

Database::Database(Database&& other) noexcept
    : file_(std::move(other.file_)),
      movedAside_(std::move(other.movedAside_)),
      db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::move(other.file_);
    movedAside_ = std::move(other.movedAside_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Database::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Database::Open(const DatabaseKind& kind) {
  const std::string name = kind.name;
  std::error_code ec;
  if (file_.has_parent_path()) {
    fs::create_directories(file_.parent_path(), ec);
    if (ec) throw DatabaseError(file_, "its folder could not be made: " + ec.message());
  }
  const auto status = fs::status(file_, ec);
  if (fs::exists(status) && !fs::is_regular_file(status))
    throw DatabaseError(file_, "not a regular file");

  for (bool firstTry = true;; firstTry = false) {
    if (kind.ownerOnly) MakeOwnerOnly(file_);
    const int rc =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      const std::string reason = ErrorText(db_, rc);
      Close();
      throw DatabaseError(file_, reason);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    std::string reason;
    Health health;
    try {
      health = CheckHealth(db_, file_, kind.checkPagesAtOpen, reason);
    } catch (...) {
      Close();
      throw;
    }
    if (health == Health::Sound) break;
    Close();
    if (!firstTry) throw DatabaseError(file_, "a new " + name + " is damaged too (" + reason + ")");

    // Moved, never deleted: the user may yet get something out of it. Its journal goes with it,
    // or a new database of the same name would take the journal for its own.
    const fs::path aside = BrokenName(file_);
    fs::rename(file_, aside, ec);
    if (ec)
      throw DatabaseError(file_,
                          "damaged (" + reason + ") and could not be moved aside: " + ec.message());
    movedAside_ = aside;
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
      const fs::path from = file_.string() + companion;
      if (!fs::exists(fs::symlink_status(from, ec))) continue;
      fs::rename(from, aside.string() + companion, ec);
      if (ec)
        throw DatabaseError(file_, "damaged and moved to " + aside.string() + ", but " +
                                       from.string() + " could not follow it: " + ec.message());
    }
  }

  try {
    if (sqlite3_db_readonly(db_, "main") == 1)
      throw DatabaseError(file_, "the file may only be read (no permission to write it)");
    Execute(db_, file_, "PRAGMA foreign_keys = ON");
    int version = UserVersion(db_, file_);
    if (version == 0) {
      Transaction transaction(db_, file_);
      // Another process may have made it while this one waited for the lock.
      version = UserVersion(db_, file_);
      if (version == 0) {
        Execute(db_, file_, kind.schema);
        Execute(db_, file_,
                ("PRAGMA user_version = " + std::to_string(kind.schemaVersion)).c_str());
        version = kind.schemaVersion;
      }
      transaction.Commit();
    }
    if (version > kind.schemaVersion)
      throw DatabaseError(file_, "written by a newer version of the program (schema " +
                                     std::to_string(version) + "); left as it is");
  } catch (...) {
    Close();
    throw;
  }
}

}  // namespace vostra::host
