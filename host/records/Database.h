// The mechanics of the program's own SQLite files (the word book, the query history): opening
// with a damaged file moved aside, statements with bound values, transactions, the schema
// version. Every failure is a DatabaseError that names the file.
//
// Typical use:
//   Database db(file, {"word book", kSchema, kSchemaVersion});  // throws DatabaseError
//   if (!db.MovedAside().empty()) tell the user where the damaged file went;
//   Transaction t(db.Handle(), db.File());
//   Statement(db.Handle(), db.File(), "DELETE FROM words WHERE id = ?1").Bind(1, id).Step();
//   t.Commit();
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vostra::host {

// A database (or a file written from it) that could not be opened, read or written: the file
// concerned and why (what() says both).
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(std::filesystem::path file, std::string reason);
  const std::filesystem::path& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

// A statement with bound parameters; every failure is a DatabaseError.
class Statement {
 public:
  Statement(sqlite3* db, const std::filesystem::path& file, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::u16string_view text);
  Statement& Bind(int index, int64_t value);
  // True while there is a row to read.
  bool Step();
  std::u16string Text(int column) const;
  int64_t Int(int column) const;
  // Ready to run again with new values.
  void Reset();

 private:
  Statement& Check(int rc);
  sqlite3* db_;
  const std::filesystem::path& file_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Execute(sqlite3* db, const std::filesystem::path& file, const char* sql);

// Everything between construction and Commit, or nothing. IMMEDIATE takes the write lock at the
// start, so that two processes writing at once wait for each other instead of failing.
class Transaction {
 public:
  Transaction(sqlite3* db, const std::filesystem::path& file);
  ~Transaction();
  void Commit();

 private:
  sqlite3* db_;
  const std::filesystem::path& file_;
  bool done_ = false;
};

struct DatabaseKind {
  const char* name;        // as the messages call it: "word book"
  const char* schema;      // the statements that make a new database
  int schemaVersion;       // user_version of a database this program writes
  bool ownerOnly = false;  // the file (and its journal) readable by its owner only: 0600
  // Every page checked when the database is opened (PRAGMA quick_check). A database that grows
  // large and is opened often checks only its header and schema there: a page damaged elsewhere
  // fails the statement that reads it, with the reason.
  bool checkPagesAtOpen = true;
};

class Database {
 public:
  // Opens the database at `file`, making the file and its folder when missing. A file that is
  // not an SQLite database or is damaged is moved aside to "<file>.broken-<date>" (never
  // deleted; with its journal) and a new one is started: MovedAside() names where the old file
  // went. Throws DatabaseError when the file cannot be opened for another reason (no
  // permission, a folder in the way, written by a newer version, locked): nothing is changed
  // then.
  Database(std::filesystem::path file, const DatabaseKind& kind);
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* Handle() const { return db_; }
  const std::filesystem::path& File() const { return file_; }
  const std::filesystem::path& MovedAside() const { return movedAside_; }

 private:
  void Open(const DatabaseKind& kind);
  void Close();

  std::filesystem::path file_;
  std::filesystem::path movedAside_;
  sqlite3* db_ = nullptr;
};

}  // namespace vostra::host
