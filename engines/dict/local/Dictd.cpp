/*
 * Reads one dictd dictionary. Open pairs an .index file with its .dict or .dict.dz data file. Load
 * maps the index, checks every line and applies the 00-database flag entries. Lookup normalises
 * the query word, binary-searches the headwords and appends the lines of each distinct article.
 * When the index is not in the book's own key order, Load builds order_, a sorted permutation of
 * line indexes, and Find reaches lines by rank through AtRank; Lookup calls Load first, and after
 * one success Load returns at once.
 */
#include "engines/dict/local/Dictd.h"

#include <wctype.h>

#include <algorithm>
#include <cstring>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/dict/local/TextUtil.h"

namespace vostra::localdict {
namespace {

// Value of a digit in the dictd base-64 alphabet; -1 for any other character.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDatabaseEntry(std::string_view key) {
  return key.starts_with("00-database") || key.starts_with("00database");
}

}  // namespace

// At most 10 digits, and 64^10 is 2^60, so the value cannot overflow; "BA" gives 1*64+0 = 64, and
// an empty field or a character outside the alphabet fails.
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

std::unique_ptr<DictdBook> DictdBook::Open(const std::filesystem::path& indexPath, std::string* error) {
  std::unique_ptr<DictdBook> book(new DictdBook);
  book->indexPath_ = indexPath;
  // The plain .dict is tried before .dict.dz; for "x.index" the candidates are "x.dict" and
  // "x.dict.dz", and a filesystem error counts as not found.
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
  // Until Load finds a 00-database-short entry, the book is named after the index file's stem.
  book->shortName_ = FromUtf8(indexPath.stem().string());
  return book;
}

std::u16string DictdBook::Name() const { return shortName_; }

std::string_view DictdBook::Key(const Line& line) const {
  return index_->Bytes().substr(line.keyStart, line.keyLength);
}

// Each blank becomes one space (runs are not merged); other characters stay only with allChars_ or
// when alphanumeric, lowered by towlower_l unless the book is case-sensitive.
std::string DictdBook::NormaliseWord(std::string_view utf8Word) const {
  std::u32string out;
  for (char32_t c : DecodeUtf8(utf8Word)) {
    if (iswspace_l(c, Utf8CLocale())) out += U' ';
    else if (allChars_ || iswalnum_l(c, Utf8CLocale()))
      out += caseSensitive_ ? c : static_cast<char32_t>(towlower_l(c, Utf8CLocale()));
  }
  return EncodeUtf8(out);
}

int DictdBook::CompareKey(std::string_view key, std::string_view word) const {
  return Compare(key, true, word, false);
}

int DictdBook::CompareKeys(std::string_view a, std::string_view b) const {
  return Compare(a, true, b, true);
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
    // When a side runs out: 0 if both ended, otherwise the ended side sorts first; "ab" against
    // "abc" gives 0 - 1 = -1.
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

bool DictdBook::Load(std::string* error) {
  if (loaded_) return true;
  index_ = MappedFile::Open(indexPath_, error, true);
  if (!index_) return false;
  data_ = ArticleData::Open(dictPath_, error);
  if (!data_) return false;
  const std::string indexName = indexPath_.filename().string();
  const std::string_view bytes = index_->Bytes();
  // Headword positions are stored as 32-bit keyStart values, so a larger index is refused.
  if (bytes.size() >= UINT32_MAX) {
    if (error) *error = indexName + ": index too large";
    return false;
  }
  auto fail = [&](size_t lineNo, const std::string& why) {
    if (error) *error = indexName + ": line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  lines_.clear();
  order_.clear();
  const uint64_t dataSize = data_->Size();
  lines_.reserve(bytes.size() / 16);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t lineNo = lines_.size() + 1;
    const size_t nl = bytes.find('\n', pos);
    // Every line, the last included, must end in a newline.
    if (nl == std::string_view::npos) return fail(lineNo, "truncated (no line end)");
    const std::string_view line = bytes.substr(pos, nl - pos);
    std::string_view fields[5];
    size_t count = 0, start = 0;
    // At most five fields are split off; three (headword, offset, length) or four are accepted,
    // anything else fails the load.
    while (count < 5) {
      const size_t tab = line.find('\t', start);
      fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (count != 3 && count != 4) return fail(lineNo, "not a headword, offset and length");
    Line entry;
    if (!DecodeDictdNumber(fields[1], entry.offset) || !DecodeDictdNumber(fields[2], entry.length))
      return fail(lineNo, "bad offset or length");
    // Written so offset plus length cannot overflow: offset 90 with length 20 fails against 100
    // bytes of data.
    if (entry.offset > dataSize || entry.length > dataSize - entry.offset)
      return fail(lineNo, "points outside " + dictPath_.filename().string());
    // Only the headword's place is kept; Key slices it out of the mapped index, so index_ must
    // stay mapped while lines_ is used.
    entry.keyStart = static_cast<uint32_t>(pos);
    entry.keyLength = static_cast<uint32_t>(fields[0].size());
    lines_.push_back(entry);
    pos = nl + 1;
  }
  if (lines_.empty()) {
    if (error) *error = indexName + ": empty index";
    return false;
  }
  // The flags that dictfmt records as entries of their own.
  wordCount_ = 0;
  for (const auto& line : lines_) {
    const std::string_view key = Key(line);
    if (!IsDatabaseEntry(key)) {
      ++wordCount_;
      continue;
    }
    if (key == "00-database-allchars" || key == "00databaseallchars") allChars_ = true;
    else if (key == "00-database-utf8" || key == "00databaseutf8") utf8_ = true;
    else if (key == "00-database-case-sensitive" || key == "00databasecasesensitive") caseSensitive_ = true;
    else if (key == "00-database-8bit-new" || key == "00-database-8bit") {
      if (error) *error = indexName + ": an 8-bit dictionary (not UTF-8)";
      return false;
    }
  }
  // The order check and the sort use the same CompareKeys that Find searches with, so lookups
  // follow this book's flags; stable_sort keeps equal headwords in file order.
  bool sorted = true;
  for (size_t i = 1; i < lines_.size() && sorted; ++i)
    sorted = CompareKeys(Key(lines_[i - 1]), Key(lines_[i])) <= 0;
  if (!sorted) {
    order_.resize(lines_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
    std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      return CompareKeys(Key(lines_[a]), Key(lines_[b])) < 0;
    });
  }
  loaded_ = true;
  // The name dictd shows: the text of the 00-database-short entry, without its headword line.
  const auto shortEntries = Find(NormaliseWord("00-database-short"));
  std::string text;
  if (!shortEntries.empty() && ReadArticle(*shortEntries.front(), text, nullptr)) {
    std::string_view rest = text;
    // A leading 00-database headword line is dropped, then leading blanks, and only the next line
    // is kept; a missing or empty result leaves the stem name.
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

std::vector<const DictdBook::Line*> DictdBook::Find(std::string_view reducedWord) const {
  // Lower-bound search: lo ends at the first key not below the word, and the loop after it gathers
  // every equal key, duplicates included.
  size_t lo = 0, hi = lines_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (CompareKey(Key(AtRank(mid)), reducedWord) < 0) lo = mid + 1;
    else hi = mid;
  }
  std::vector<const Line*> found;
  for (size_t rank = lo; rank < lines_.size() && CompareKey(Key(AtRank(rank)), reducedWord) == 0; ++rank)
    found.push_back(&AtRank(rank));
  return found;
}

bool DictdBook::ReadArticle(const Line& line, std::string& text, std::string* error) {
  text.clear();
  return data_->Read(line.offset, line.length, text, error);
}

bool DictdBook::Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines, std::string* error) {
  if (!Load(error)) return false;
  const std::string word = NormaliseWord(utf8Word);
  // A word that normalises to nothing finds no article but is not an error.
  if (word.empty()) return true;
  std::string text;
  std::vector<const Line*> shown;
  for (const Line* line : Find(word)) {
    // Spellings of one word often share one article (Aard-vark, aardvark): shown once, as dictd does.
    if (std::any_of(shown.begin(), shown.end(), [&](const Line* s) {
          return s->offset == line->offset && s->length == line->length;
        }))
      continue;
    shown.push_back(line);
    // A read failure returns false even though earlier articles are already in lines.
    if (!ReadArticle(*line, text, error)) return false;
    AppendArticle(lines, TextLines(FromUtf8(text)));
  }
  return true;
}

}  // namespace vostra::localdict
