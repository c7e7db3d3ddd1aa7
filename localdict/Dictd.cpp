/*
 * Looks words up in dictd dictionaries: a text .index of tab-separated headword, base64 offset and
 * base64 length lines, plus a .dict or .dict.dz file holding the articles. Open only finds the
 * data file. Load maps the index, reads the "00-database" flag entries that set how headwords
 * compare, and takes the display name from the short-name entry. Lookup normalises the word with
 * those flags, then Find binary-searches the mapped index for the run of equal keys. Each article
 * found is read once within an ArticleBudget. NormaliseWord, Compare and Find depend on the flags,
 * so they give the index's order only after Load.
 */
#include "localdict/Dictd.h"

#include <wctype.h>

#include <algorithm>
#include <cstring>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "localdict/TextUtil.h"

namespace vostra::localdict {
namespace {

// The standard base64 alphabet (A-Z, a-z, 0-9, '+', '/'); -1 for any other character.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Space, tab, LF, VT, FF and CR.
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDatabaseEntry(std::string_view key) {
  return key.starts_with("00-database") || key.starts_with("00database");
}

}  // namespace

// Most significant digit first: "B9" is 1 × 64 + 61 = 125. At most 10 digits (60 bits) are
// accepted, so the value cannot overflow.
bool DecodeDictdNumber(std::string_view digits, uint64_t& value) {
  if (digits.empty() || digits.size() > 10) return false;
  value = 0;
  for (char c : digits) {
    const int d = Base64Digit(c);
    if (d < 0) return false;
    value = value * 64 + static_cast<uint64_t>(d);
  }
  return true;
}

// For "wn.index" this looks for "wn.dict" and then "wn.dict.dz", keeping the first that exists; a
// file that cannot be checked counts as absent. The index stem names the book until Load finds a
// short name.
std::unique_ptr<DictdBook> DictdBook::Open(const std::filesystem::path& indexPath,
                                           std::string* error) {
  std::unique_ptr<DictdBook> book(new DictdBook);
  book->indexPath_ = indexPath;
  for (const char* ext : {".dict", ".dict.dz"}) {
    auto candidate = indexPath;
    candidate.replace_extension(ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      book->dictPath_ = candidate;
      break;
    }
  }
  if (book->dictPath_.empty()) {
    if (error) *error = "no .dict or .dict.dz file";
    return nullptr;
  }
  book->shortName_ = FromUtf8(indexPath.stem().string());
  return book;
}

std::u16string DictdBook::Name() const { return shortName_; }

// A view into the mapped index, valid while index_ stays mapped.
std::string_view DictdBook::Key(const Line& line) const {
  return index_->Bytes().substr(line.keyStart, line.keyLength);
}

// Each whitespace character becomes one space, without collapsing runs. Other non-alphanumeric
// characters are dropped unless allchars is set, and letters are lowered unless the book is
// case-sensitive: "Aard-vark" becomes "aardvark".
std::string DictdBook::NormaliseWord(std::string_view utf8Word) const {
  std::u32string out;
  for (char32_t c : DecodeUtf8(utf8Word)) {
    if (iswspace_l(c, Utf8CLocale()))
      out += U' ';
    else if (allChars_ || iswalnum_l(c, Utf8CLocale()))
      out += caseSensitive_ ? c : static_cast<char32_t>(towlower_l(c, Utf8CLocale()));
  }
  return EncodeUtf8(out);
}

// Only the index key is reduced; the word is already normalised.
int DictdBook::CompareKey(std::string_view key, std::string_view word) const {
  return Compare(key, true, word, false);
}

// dictd compares bytes; without "allchars" (or "utf8") the headword characters other than
// letters, digits and blanks do not count, and without "case-sensitive" ASCII letters are
// compared lowered. Bytes of multi-byte characters always count, unchanged.
int DictdBook::Compare(std::string_view a, bool reduceA, std::string_view b, bool reduceB) const {
  if (allChars_ || utf8_) return a.compare(b);
  auto counts = [](unsigned char c) { return c >= 0x80 || IsAsciiAlnum(c) || IsAsciiSpace(c); };
  size_t i = 0, j = 0;
  while (true) {
    if (reduceA)
      while (i < a.size() && !counts(static_cast<unsigned char>(a[i]))) ++i;
    if (reduceB)
      while (j < b.size() && !counts(static_cast<unsigned char>(b[j]))) ++j;
    if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (!caseSensitive_) {
      x = AsciiLower(x);
      y = AsciiLower(y);
    }
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
}

// Counts index lines, including a last one without a line end, and subtracts the flag entries Load
// counted. Before Load it stays 0, and a count of 0 is recomputed on every call.
uint64_t DictdBook::WordCount() const {
  if (wordCount_ == 0 && index_) {
    const std::string_view bytes = index_->Bytes();
    const uint64_t lines = static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) +
                           (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
    wordCount_ = lines - databaseEntries_;
  }
  return wordCount_;
}

// Reads the line at `start`. It must hold three or four tab-separated fields; five or more fail.
// The offset and length must lie within the data; subtracting avoids overflow in offset + length.
// After a last line without a line end, `next` is one past the end of the index, which the
// callers' `pos < size` loops accept.
bool DictdBook::ReadLine(size_t start, Line& line, size_t& next, std::string* error) const {
  const std::string_view bytes = index_->Bytes();
  auto fail = [&](const std::string& why) {
    if (error)
      *error = indexPath_.filename().string() + ": at byte " + std::to_string(start) + ": " + why;
    return false;
  };
  // The last line may lack its line end, and any line may end in CR LF.
  const size_t found = bytes.find('\n', start);
  const size_t nl = found == std::string_view::npos ? bytes.size() : found;
  std::string_view text = bytes.substr(start, nl - start);
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::string_view fields[5];
  size_t count = 0, from = 0;
  while (count < 5) {
    const size_t tab = text.find('\t', from);
    fields[count++] =
        text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  if (count != 3 && count != 4) return fail("not a headword, offset and length");
  if (!DecodeDictdNumber(fields[1], line.offset) || !DecodeDictdNumber(fields[2], line.length))
    return fail("bad offset or length");
  const uint64_t dataSize = data_->Size();
  if (line.offset > dataSize || line.length > dataSize - line.offset)
    return fail("points outside " + dictPath_.filename().string());
  // Load refuses indexes of UINT32_MAX bytes or more, so these casts do not truncate.
  line.keyStart = static_cast<uint32_t>(start);
  line.keyLength = static_cast<uint32_t>(fields[0].size());
  next = nl + 1;
  return true;
}

// Returns at once once loaded. A missing file, an empty or oversized index, a malformed line among
// the leading entries or an 8-bit dictionary makes it fail.
bool DictdBook::Load(std::string* error) {
  if (loaded_) return true;
  // Searched in place: only the pages a lookup passes are read.
  index_ = MappedFile::Open(indexPath_, error, false, kMaxIndexBytes);
  if (!index_) return false;
  data_ = ArticleData::Open(dictPath_, error);
  if (!data_) return false;
  const std::string indexName = indexPath_.filename().string();
  const std::string_view bytes = index_->Bytes();
  if (bytes.size() >= UINT32_MAX) {
    if (error) *error = indexName + ": index too large";
    return false;
  }
  if (bytes.empty()) {
    if (error) *error = indexName + ": empty index";
    return false;
  }
  // The flags that dictfmt records as entries of their own, which sort before every headword
  // that begins with a letter or a digit other than 0: the lines up to the first such headword.
  databaseEntries_ = 0;
  // Walks the leading lines until a headword starts with a non-ASCII byte or with a letter or a
  // digit other than 0. Other keys met on the way are passed over without being counted.
  for (size_t pos = 0; pos < bytes.size();) {
    Line line;
    size_t next;
    if (!ReadLine(pos, line, next, error)) return false;
    const std::string_view key = Key(line);
    const unsigned char first = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
    if (first >= 0x80 || (IsAsciiAlnum(first) && first != '0')) break;
    pos = next;
    if (!IsDatabaseEntry(key)) continue;
    ++databaseEntries_;
    if (key == "00-database-allchars" || key == "00databaseallchars")
      allChars_ = true;
    else if (key == "00-database-utf8" || key == "00databaseutf8")
      utf8_ = true;
    else if (key == "00-database-case-sensitive" || key == "00databasecasesensitive")
      caseSensitive_ = true;
    else if (key == "00-database-8bit-new" || key == "00-database-8bit") {
      if (error) *error = indexName + ": an 8-bit dictionary (not UTF-8)";
      return false;
    }
  }
  // Set before the short-name lookup, whose failure leaves the stem as the name and does not fail
  // the load.
  loaded_ = true;
  // The name dictd shows: the text of the 00-database-short entry, without its headword line.
  std::vector<Line> shortEntries;
  std::string text;
  // Normalised with the flags just read: without allchars the key sought is "00databaseshort".
  if (Find(NormaliseWord("00-database-short"), shortEntries, nullptr) && !shortEntries.empty() &&
      ReadArticle(shortEntries.front(), text, nullptr)) {
    std::string_view rest = text;
    // The article may repeat its headword line; that line is dropped and the first line after it
    // taken.
    if (IsDatabaseEntry(rest)) {
      const size_t nl = rest.find('\n');
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    rest = rest.substr(0, rest.find('\n'));
    const std::u16string name = Trim(FromUtf8(rest));
    if (!name.empty()) shortName_ = name;
  }
  return true;
}

// A lower-bound binary search over byte positions, followed by a forward walk that collects every
// line whose key equals the word. It relies on the index being sorted by Compare; a malformed line
// met on the way fails the search.
bool DictdBook::Find(std::string_view reducedWord, std::vector<Line>& found,
                     std::string* error) const {
  found.clear();
  const std::string_view bytes = index_->Bytes();
  // lo and hi are line starts: the lines before lo sort before the word, those from hi on not.
  size_t lo = 0, hi = bytes.size();
  while (lo < hi) {
    // The start of the line that holds the middle byte (lo, or after a line end past lo).
    const size_t mid = lo + (hi - lo) / 2;
    size_t start = lo;
    // Searching back from mid - 1 makes mid itself the start when a line ends just before it.
    // Since lo is a line start, a line end found before lo leaves the start at lo. The start then
    // lies in [lo, hi), so either lo grows or hi shrinks.
    if (mid > lo)
      if (const size_t nl = bytes.rfind('\n', mid - 1); nl != std::string_view::npos && nl >= lo)
        start = nl + 1;
    Line line;
    size_t next;
    if (!ReadLine(start, line, next, error)) return false;
    if (CompareKey(Key(line), reducedWord) < 0)
      lo = next;
    else
      hi = start;
  }
  for (size_t pos = lo; pos < bytes.size();) {
    Line line;
    size_t next;
    if (!ReadLine(pos, line, next, error)) return false;
    if (CompareKey(Key(line), reducedWord) != 0) break;
    found.push_back(line);
    pos = next;
  }
  return true;
}

bool DictdBook::ReadArticle(const Line& line, std::string& text, std::string* error) {
  text.clear();
  return data_->Read(line.offset, line.length, text, error);
}

// Loads on first use. A word that normalises to nothing, such as one of punctuation only, finds
// nothing and still succeeds.
bool DictdBook::Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
                       std::string* error) {
  if (!Load(error)) return false;
  const std::string word = NormaliseWord(utf8Word);
  if (word.empty()) return true;
  std::vector<Line> found;
  if (!Find(word, found, error)) return false;
  std::string text;
  ArticleBudget budget;
  for (const Line& line : found) {
    // Spellings of one word often share one article (Aard-vark, aardvark): shown once, as dictd
    // does.
    if (!budget.FirstTime(line.offset, line.length)) continue;
    // The budget is checked before reading, so an article past it is never read; the rest are only
    // noted as left out.
    if (!budget.Take(line.length)) {
      NoteLeftOut(lines);
      break;
    }
    if (!ReadArticle(line, text, error)) return false;
    AppendArticle(lines, TextLines(FromUtf8(text)));
  }
  return true;
}

}  // namespace vostra::localdict
