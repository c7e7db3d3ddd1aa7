// The word book (生词本): words the user keeps, each with its direction, the first answers of up
// to three dictionary engines and the date it was kept, in an SQLite database in the user's data
// folder (AppPaths::WordBookFile, WordBook.db); and its exports for Anki's text import and for
// spreadsheets (CSV).
//
// Typical use (any one thread per WordBook object; several processes may share the file):
//   host::WordBook book(AppPaths::Current().WordBookFile());  // throws WordBookError
//   if (!book.MovedAside().empty()) tell the user where the damaged file went;
//   book.Keep({word, langSrc, langTar, FirstAnswers(bridge.DictResults(), word, langTar)});
//   for (const auto& entry : book.List(u"hel", WordBookSort::ByWord)) ...
//   book.Export("words.txt", ExportFormatFor("words.txt"));
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Bridge.h"

struct sqlite3;

namespace vostra::host {

// How many engines' answers an entry keeps.
inline constexpr size_t kWordBookAnswers = 3;

struct WordBookAnswer {
  std::u16string Engine;  // the engine's display name
  std::u16string Text;    // its first answer, one short line of plain text
  bool operator==(const WordBookAnswer&) const = default;
};

struct WordBookEntry {
  std::u16string Word;
  int32_t LangSrc = 0;  // locale ids, as the settings and the plug-ins have them
  int32_t LangTar = 0;
  std::vector<WordBookAnswer> Answers;  // at most kWordBookAnswers, in the engines' list order
  int64_t Added = 0;                    // when it was kept: seconds since 1970-01-01 UTC
};

enum class WordBookSort { ByDate /* newest first */, ByWord /* A-Z, ASCII case ignored */ };
enum class ExportFormat { Anki, Csv };

// A word book that could not be opened, read or written, or an export that could not be written:
// the file concerned and why (what() says both).
class WordBookError : public std::runtime_error {
 public:
  WordBookError(std::filesystem::path file, std::string reason);
  const std::filesystem::path& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

class WordBook {
 public:
  // Opens the word book at `file`, making the file and its folder when missing. A file that is
  // not an SQLite database or is damaged is moved aside to "<file>.broken-<date>" (never
  // deleted; with its journal) and a new word book is started: MovedAside() names where the old
  // file went. Throws WordBookError when the book cannot be opened for another reason (no
  // permission, a folder in the way, written by a newer version, locked, another program's
  // database): nothing is changed then. A book that may only be read (a read-only file system)
  // opens for List, Find, Count and Export; Keep and Remove throw.
  explicit WordBook(std::filesystem::path file);
  ~WordBook();
  WordBook(WordBook&& other) noexcept;
  WordBook& operator=(WordBook&& other) noexcept;
  WordBook(const WordBook&) = delete;
  WordBook& operator=(const WordBook&) = delete;

  const std::filesystem::path& File() const { return file_; }
  // Where a damaged file found at opening went; empty when there was none.
  const std::filesystem::path& MovedAside() const { return movedAside_; }

  // Keeps a word (leading and trailing blanks dropped; an empty word is a WordBookError). One
  // entry per word and direction, the word compared without regard to ASCII case: keeping it
  // again takes the new spelling, the date (now, when entry.Added is 0) and the new answers; the
  // answers it has stay when the entry brings none. Answers beyond kWordBookAnswers are left
  // out. Returns the entry as kept. One transaction.
  WordBookEntry Keep(const WordBookEntry& entry);
  std::optional<WordBookEntry> Find(std::u16string_view word, int32_t langSrc,
                                    int32_t langTar) const;
  // Removes the word in one direction; false when it was not kept.
  bool Remove(std::u16string_view word, int32_t langSrc, int32_t langTar);
  // Removes the word in every direction; how many entries went.
  int RemoveWord(std::u16string_view word);
  // The entries whose word contains `search` (ASCII case ignored; all when it is empty).
  std::vector<WordBookEntry> List(std::u16string_view search = {},
                                  WordBookSort sort = WordBookSort::ByDate) const;
  size_t Count() const;

  // Writes every entry, oldest first, to `file` in the format (through a temporary file renamed
  // into place, so that a failed export leaves the file as it was). Returns how many entries were
  // written; throws WordBookError, also when `file` is the word book itself.
  size_t Export(const std::filesystem::path& file, ExportFormat format) const;

 private:
  void Open();
  void Close();
  void CreateOrCheckSchema();
  // Throws when the book may only be read (a read-only file or file system).
  void RequireWritable() const;

  std::filesystem::path file_;
  std::filesystem::path movedAside_;
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
};

// The first answer of one dictionary engine as one short line of plain text: its first
// explanation line that says what the word means (not the word itself, not a pronunciation
// alone), behind the entry's part of speech; for a Chinese target the first such line with a
// Chinese character. Empty when the engine has none.
std::u16string FirstAnswer(const TDictResult& result, std::u16string_view word, int32_t langTar);
// The first answers of the first kWordBookAnswers engines that have one, in list order.
std::vector<WordBookAnswer> FirstAnswers(const TDictResultList& results, std::u16string_view word,
                                         int32_t langTar);

// Csv for a name ending in ".csv" (any case), otherwise Anki.
ExportFormat ExportFormatFor(const std::filesystem::path& file);
// Anki's text import: UTF-8, the lines "#separator:tab" and "#html:false", then one line per
// entry: the word, a tab, the answers ("engine: answer", joined by " | "). Tabs and line breaks
// inside a field become blanks; a field with a double quote or starting with "#" is quoted as
// Anki's reader expects.
std::string AnkiText(const std::vector<WordBookEntry>& entries);
// CSV after RFC 4180 (CR LF, fields with a comma, quote or line break quoted) in UTF-8 with a
// byte order mark, with a header line: word,from,to,engine 1,answer 1,engine 2,answer 2,engine 3,
// answer 3,added. A field that opens like a formula (=, +, -, @, tab, CR) gets a leading "'".
std::string CsvText(const std::vector<WordBookEntry>& entries);

// "zh", "en", "ja", "ko", "fr", or the decimal id of another language.
std::u16string LanguageCode(int32_t langId);
// The direction as "en>zh".
std::u16string DirectionText(int32_t langSrc, int32_t langTar);
// Local time of `added` with strftime's format ("%Y-%m-%d %H:%M").
std::string FormatLocalTime(int64_t added, const char* format);

}  // namespace vostra::host
