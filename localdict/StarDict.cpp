/*
 * Reads a StarDict dictionary. ParseIfo checks the .ifo text, and Open finds the sibling index and
 * data files without reading them. Load maps the index, inflating an .idx.gz to exactly
 * idxfilesize bytes, builds a StarDictWordList over it and checks every entry's offset and size
 * against the article data. An optional .syn is built the same way, with a 4-byte payload naming a
 * headword's file index, and is dropped with a note when it does not hold up. Lookup calls Load,
 * FindEntries tries exact, ASCII-folded, synonym and case-variant matches in turn, and each
 * article found is decoded by its type letters. The word lists view bytes owned by the book (the
 * mapping or idxInflated_), so those must live as long as the lists.
 */
#include "localdict/StarDict.h"

#include "common/StrUtil.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "common/TextCodec.h"
#include "localdict/Markup.h"
#include "localdict/ArticleText.h"
#include "localdict/TextUtil.h"

namespace vostra::localdict {
namespace {

// ParseIfo requires this as the whole first line, after a UTF-8 BOM and a trailing CR are removed.
constexpr std::string_view kIfoMagic = "StarDict's dict ifo file";

// The index stores offsets and sizes big-endian: the bytes 00 00 01 02 give 258.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// High word first, so the eight bytes read as one big-endian number.
uint64_t Be64(const unsigned char* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }

// Only a plain decimal filling the whole text counts: "12a", " 12", "-1" and "" all fail.
bool ParseCount(std::string_view text, uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Keeps error messages short: a 70-byte word shows its first 60 bytes followed by ...".
std::string Quoted(std::string_view word) {
  std::string shown(word.substr(0, 60));
  return "\"" + shown + (word.size() > 60 ? "...\"" : "\"");
}

// Inflates a gzip file whose uncompressed size is known, stopping at once when it is not.
bool InflateGzip(std::string_view bytes, uint64_t expected, std::string& out, std::string* error) {
  // Deflate shrinks by 1032:1 at most: a larger claim is wrong, and is not allocated.
  if (expected / 1032 > bytes.size()) {
    if (error) *error = "wrong idxfilesize: the .ifo says " + std::to_string(expected);
    return false;
  }
  // The cap is checked before the buffer is allocated, so a large idxfilesize costs nothing.
  if (expected > kMaxIndexBytes) {
    if (error)
      *error = "index too large: the .ifo says " + std::to_string(expected) + " bytes, at most " +
               std::to_string(kMaxIndexBytes) + " are read";
    return false;
  }
  z_stream stream{};
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper rather than a raw zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    if (error) *error = "zlib initialisation failed";
    return false;
  }
  // One byte more than promised: inflation stops there, and a longer index is told apart.
  out.assign(static_cast<size_t>(expected) + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call with all the input and the whole buffer. A complete stream returns Z_STREAM_END. Z_OK
  // or Z_BUF_ERROR means it stopped short, for lack of input or because the extra byte filled.
  const int rc = inflate(&stream, Z_FINISH);
  const uint64_t produced = out.size() - stream.avail_out;
  inflateEnd(&stream);
  // Any other code, such as a data or memory error, means the stream itself is bad.
  if (rc != Z_STREAM_END && !(rc == Z_BUF_ERROR || rc == Z_OK)) {
    if (error) *error = "damaged gzip data";
    return false;
  }
  // With expected 100: a stream ending at 90 bytes reports "the index holds 90"; one that fills
  // all 101 bytes without ending reports "more"; one that stops at 60 without ending is truncated.
  if (rc != Z_STREAM_END || produced != expected) {
    if (error)
      *error = rc != Z_STREAM_END && produced < expected
                   ? "truncated gzip data"
                   : "wrong idxfilesize: the .ifo says " + std::to_string(expected) +
                         ", the index holds " +
                         (rc == Z_STREAM_END ? std::to_string(produced) : "more");
    return false;
  }
  // Drops the guard byte, leaving exactly idxfilesize bytes.
  out.resize(static_cast<size_t>(produced));
  return true;
}

// One field of an article as text; binary and unknown types give nothing.
void AppendField(char type, std::string_view field, std::vector<std::u16string>& lines) {
  std::u16string text;
  switch (type) {
    case 'm':
    case 'l':
    case 't':
    case 'y':
    case 'k': text = FromUtf8(field); break;
    case 'g': text = MarkupToText(field); break;
    case 'x':
      for (auto& line : RenderXdxfArticle(field)) lines.push_back(std::move(line));
      return;
    case 'h': text = HtmlToText(field); break;
    default: return;
  }
  for (auto& line : TextLines(text)) lines.push_back(std::move(line));
}

// Lowercase letters mark NUL-terminated fields and uppercase ones size-prefixed fields;
// DecodeStarDictArticle tells them apart this way.
bool IsTypeLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Only ASCII is folded, and bytes compare unsigned, so UTF-8 lead bytes sort above all ASCII. When
// one word is a prefix of the other, the shorter sorts first: "Apple" sorts before "apples".
int AsciiCaseCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = AsciiLower(static_cast<unsigned char>(a[i]));
    const int y = AsciiLower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Words equal without case are ordered by their raw bytes ("Apple" before "apple", 0x41 < 0x61).
// Each group that folds to the same key therefore stays contiguous, which lets Find search the
// same array both ways.
int StarDictCompare(std::string_view a, std::string_view b) {
  const int folded = AsciiCaseCompare(a, b);
  return folded != 0 ? folded : a.compare(b);
}

// Reads the .ifo as key=value lines. Lines without '=' and unknown keys are ignored, and a
// repeated key keeps its last value, except that a bad number fails at once.
bool ParseIfo(std::string_view text, StarDictIfo& ifo, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Resets every field, so nothing from an earlier parse survives into a file that omits it.
  ifo = StarDictIfo{};
  bool first = true, haveWords = false, haveSize = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is taken whole.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      if (line != kIfoMagic) return fail("not a StarDict .ifo file");
      first = false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "version")
      ifo.version = value;
    else if (key == "bookname")
      ifo.bookname = value;
    else if (key == "author")
      ifo.author = value;
    else if (key == "description")
      ifo.description = value;
    else if (key == "date")
      ifo.date = value;
    else if (key == "sametypesequence")
      ifo.sameTypeSequence = value;
    else if (key == "wordcount") {
      if (!ParseCount(value, ifo.wordCount)) return fail("bad wordcount");
      haveWords = true;
    } else if (key == "synwordcount") {
      if (!ParseCount(value, ifo.synWordCount)) return fail("bad synwordcount");
      ifo.hasSynWordCount = true;
    } else if (key == "idxfilesize") {
      if (!ParseCount(value, ifo.idxFileSize)) return fail("bad idxfilesize");
      haveSize = true;
    } else if (key == "idxoffsetbits") {
      if (value != "32" && value != "64") return fail("bad idxoffsetbits");
      ifo.idxOffsetBits = value == "64" ? 64 : 32;
    }
  }
  // Text that is empty, or only a BOM, never reaches the magic check.
  if (first) return fail("not a StarDict .ifo file");
  if (ifo.version != "2.4.2" && ifo.version != "3.0.0")
    return fail("unsupported version \"" + ifo.version + "\"");
  // The 64-bit offsets came with 3.0.0; older files always have 32-bit ones.
  if (ifo.version != "3.0.0") ifo.idxOffsetBits = 32;
  // Empty names and a zero or absent wordcount are refused.
  if (ifo.bookname.empty()) return fail("no bookname");
  if (!haveWords || ifo.wordCount == 0) return fail("no wordcount");
  if (!haveSize) return fail("no idxfilesize");
  // Each letter of the sequence must be an ASCII letter, since the decoder picks lowercase or
  // uppercase handling from it.
  for (char c : ifo.sameTypeSequence)
    if (!IsTypeLetter(c)) return fail("bad sametypesequence");
  return true;
}

bool DecodeStarDictArticle(std::string_view data, std::string_view sameTypeSequence,
                           std::vector<std::u16string>& lines, std::string* error) {
  auto damaged = [&]() {
    if (error) *error = "damaged article data";
    return false;
  };
  // With a sequence the data carries no type letters; otherwise each field starts with its own.
  const bool fixed = !sameTypeSequence.empty();
  size_t field = 0;
  // In fixed mode, bytes left after the last listed field are ignored.
  while (!data.empty() && (!fixed || field < sameTypeSequence.size())) {
    char type;
    if (fixed) {
      type = sameTypeSequence[field];
    } else {
      type = data[0];
      data.remove_prefix(1);
      if (!IsTypeLetter(type)) return damaged();
    }
    // The last fixed field takes all remaining data. For text types its trailing NULs are trimmed,
    // so "abc\0\0" yields "abc".
    const bool last = fixed && field + 1 == sameTypeSequence.size();
    ++field;
    std::string_view value;
    if (last) {  // the last field of a fixed sequence has neither terminator nor size
      value = data;
      data = {};
      while (type >= 'a' && type <= 'z' && value.ends_with('\0')) value.remove_suffix(1);
    } else if (type >= 'a' && type <= 'z') {
      const size_t end = data.find('\0');
      // A missing terminator is damage before a fixed sequence's last field, but tolerated at the
      // end of a free-form article.
      if (end == std::string_view::npos) {
        if (fixed) return damaged();
        value = data;  // a final text field without its terminator
        data = {};
      } else {
        value = data.substr(0, end);
        data.remove_prefix(end + 1);
      }
    } else {
      // Uppercase fields carry a 4-byte big-endian size: "W\0\0\0\x05hello" gives the 5 bytes
      // "hello".
      if (data.size() < 4) return damaged();
      const uint32_t size = Be32(reinterpret_cast<const unsigned char*>(data.data()));
      // Compared against size - 4, so a size near UINT32_MAX cannot overflow the check.
      if (size > data.size() - 4) return damaged();
      value = data.substr(4, size);
      data.remove_prefix(4 + size);
    }
    AppendField(type, value, lines);
  }
  return true;
}

bool StarDictWordList::Build(std::string_view bytes, uint64_t count, size_t payloadSize,
                             std::string* error) {
  bytes_ = bytes;
  starts_.clear();
  order_.clear();
  // Entry starts are stored as uint32_t, so the whole list must stay below 4 GiB.
  if (bytes.size() >= UINT32_MAX) {
    if (error) *error = "index too large";
    return false;
  }
  // UINT64_MAX means no count is known (a .syn without synwordcount), and entries are read until
  // the bytes run out.
  const bool untilEnd = count == UINT64_MAX;
  if (!untilEnd)
    starts_.reserve(
        static_cast<size_t>(std::min<uint64_t>(count, bytes.size() / (payloadSize + 1) + 1)));
  size_t pos = 0;
  while (untilEnd ? pos < bytes.size() : starts_.size() < count) {
    const void* nul =
        pos < bytes.size() ? std::memchr(bytes.data() + pos, '\0', bytes.size() - pos) : nullptr;
    if (!nul) {
      if (error)
        *error = "truncated: " + std::to_string(starts_.size()) + " of " +
                 (untilEnd ? std::string("the") : std::to_string(count)) + " entries";
      return false;
    }
    const size_t end = static_cast<const char*>(nul) - bytes.data();
    // Each word's NUL must be followed by a full payload.
    if (bytes.size() - end - 1 < payloadSize) {
      if (error) *error = "truncated in entry " + std::to_string(starts_.size() + 1);
      return false;
    }
    starts_.push_back(static_cast<uint32_t>(pos));
    pos = end + 1 + payloadSize;
  }
  // Reading until the end always stops exactly at the end, so this catches only a counted list
  // that leaves bytes over.
  if (pos != bytes.size()) {
    if (error) *error = "more entries than the count in the .ifo (" + std::to_string(count) + ")";
    return false;
  }
  // StarDict looks words up by binary search; a file out of that order gets a sorted view.
  bool sorted = true;
  // The list is checked in StarDictCompare order; ties count as sorted.
  for (size_t i = 1; i < starts_.size() && sorted; ++i)
    sorted = StarDictCompare(Word(i - 1), Word(i)) <= 0;
  if (!sorted) {
    order_.resize(starts_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
    // Stable, so entries with equal words keep their file order in the sorted view.
    std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      return StarDictCompare(Word(a), Word(b)) < 0;
    });
  }
  return true;
}

// strlen relies on Build having found a NUL after every start.
std::string_view StarDictWordList::Word(size_t fileIndex) const {
  const char* p = bytes_.data() + starts_[fileIndex];
  return std::string_view(p, std::strlen(p));
}

// The payload begins right after the word's NUL.
const unsigned char* StarDictWordList::Payload(size_t fileIndex) const {
  const std::string_view word = Word(fileIndex);
  return reinterpret_cast<const unsigned char*>(word.data() + word.size() + 1);
}

// Searches ranks (sorted positions), not file positions. Folded comparison also works on the same
// array, because StarDictCompare only refines AsciiCaseCompare. Results come back as file indices
// in rank order.
std::vector<uint32_t> StarDictWordList::Find(std::string_view word, bool ignoreAsciiCase) const {
  auto cmp = [&](std::string_view a, std::string_view b) {
    return ignoreAsciiCase ? AsciiCaseCompare(a, b) : StarDictCompare(a, b);
  };
  size_t lo = 0, hi = starts_.size();
  while (lo < hi) {  // first rank not below the word
    const size_t mid = lo + (hi - lo) / 2;
    if (cmp(Word(AtRank(mid)), word) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::vector<uint32_t> found;
  for (size_t rank = lo; rank < starts_.size() && cmp(Word(AtRank(rank)), word) == 0; ++rank)
    found.push_back(AtRank(rank));
  return found;
}

// Only the .ifo is read here; the index and data are left for Load.
std::unique_ptr<StarDictBook> StarDictBook::Open(const std::filesystem::path& ifoPath,
                                                 std::string* error) {
  std::unique_ptr<StarDictBook> book(new StarDictBook);
  book->ifoPath_ = ifoPath;
  std::string text;
  if (!ReadSmallFile(ifoPath, kMaxHeaderBytes, text, error)) return nullptr;
  if (!ParseIfo(text, book->ifo_, error)) return nullptr;
  // "book.ifo" becomes "book.idx", "book.idx.gz" and so on, next to the .ifo.
  auto sibling = [&](const char* ext) {
    auto p = ifoPath;
    p.replace_extension(ext);
    return p;
  };
  // The error_code overload makes unreadable paths count as absent rather than throw.
  auto exists = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
  };
  // The uncompressed files first: they are mapped and read where they lie.
  if (exists(sibling(".idx")))
    book->idxPath_ = sibling(".idx");
  else if (exists(sibling(".idx.gz")))
    book->idxPath_ = sibling(".idx.gz");
  if (exists(sibling(".dict")))
    book->dictPath_ = sibling(".dict");
  else if (exists(sibling(".dict.dz")))
    book->dictPath_ = sibling(".dict.dz");
  if (exists(sibling(".syn"))) book->synPath_ = sibling(".syn");
  if (book->idxPath_.empty() || book->dictPath_.empty()) {
    if (error)
      *error = book->idxPath_.empty() ? "no .idx or .idx.gz file" : "no .dict or .dict.dz file";
    return nullptr;
  }
  return book;
}

// Each mapped part must report Whole; parts never opened count as intact.
bool StarDictBook::Intact() const {
  return (!idxFile_ || idxFile_->Whole()) && (!synFile_ || synFile_->Whole()) &&
         (!data_ || data_->Whole());
}

std::u16string StarDictBook::Name() const { return FromUtf8(ifo_.bookname); }

// Repeated calls do nothing once loaded_ is set, and a failure leaves it clear, so the next call
// starts over.
bool StarDictBook::Load(std::string* error) {
  if (loaded_) return true;
  std::string why;
  const std::string idxName = idxPath_.filename().string();
  // 4 or 8 bytes, since ParseIfo accepts only 32 or 64 bits.
  const size_t offsetBytes = ifo_.idxOffsetBits / 8;
  idxFile_ = MappedFile::Open(idxPath_, error, true, kMaxIndexBytes);
  if (!idxFile_) return false;
  std::string_view index = idxFile_->Bytes();
  if (idxPath_.extension() == ".gz") {
    // The inflated bytes go to idxInflated_, which idx_ then views for the book's lifetime.
    if (!InflateGzip(index, ifo_.idxFileSize, idxInflated_, &why)) {
      if (error) *error = idxName + ": " + why;
      return false;
    }
    index = idxInflated_;
  } else if (index.size() != ifo_.idxFileSize) {
    if (error)
      *error = "wrong idxfilesize: the .ifo says " + std::to_string(ifo_.idxFileSize) + ", " +
               idxName + " has " + std::to_string(index.size()) + " bytes";
    return false;
  }
  data_ = ArticleData::Open(dictPath_, error);
  if (!data_) return false;
  // Each payload holds the offset followed by a 4-byte size.
  if (!idx_.Build(index, ifo_.wordCount, offsetBytes + 4, &why)) {
    if (error) *error = idxName + ": " + why;
    return false;
  }
  const uint64_t dataSize = data_->Size();
  for (size_t i = 0; i < idx_.Count(); ++i) {
    const unsigned char* p = idx_.Payload(i);
    const uint64_t offset = offsetBytes == 8 ? Be64(p) : Be32(p);
    const uint64_t size = Be32(p + offsetBytes);
    // Testing offset first keeps dataSize - offset from wrapping. With dataSize 1000, offset 990
    // and size 20, 20 > 10 rejects the entry.
    if (offset > dataSize || size > dataSize - offset) {
      if (error)
        *error = idxName + ": entry " + std::to_string(i + 1) + " " + Quoted(idx_.Word(i)) +
                 " points outside " + dictPath_.filename().string();
      return false;
    }
  }
  if (!synPath_.empty()) {
    // A broken .syn costs the synonyms only; the headwords still answer.
    synFile_ = MappedFile::Open(synPath_, &why, true, kMaxIndexBytes);
    bool ok = synFile_ != nullptr;
    if (ok)
      ok = syn_.Build(synFile_->Bytes(), ifo_.hasSynWordCount ? ifo_.synWordCount : UINT64_MAX, 4,
                      &why);
    for (size_t i = 0; ok && i < syn_.Count(); ++i)
      if (Be32(syn_.Payload(i)) >= idx_.Count()) {
        why = "entry " + std::to_string(i + 1) + " " + Quoted(syn_.Word(i)) + " names no headword";
        ok = false;
      }
    // With hasSyn_ false, FindEntries skips synonyms altogether.
    hasSyn_ = ok;
    if (!ok) {
      notes_.push_back(synPath_.filename().string() + " ignored: " + why);
      synFile_.reset();
    }
  }
  loaded_ = true;
  return true;
}

// Each step runs only when every earlier one found nothing, and the first non-empty result is
// returned.
std::vector<uint32_t> StarDictBook::FindEntries(std::string_view word) const {
  auto synonyms = [&](std::string_view w, bool fold) {
    std::vector<uint32_t> entries;
    if (!hasSyn_) return entries;
    // Several synonyms can name one headword; each target is kept once, in first-seen order.
    std::unordered_set<uint32_t> seen;
    for (uint32_t s : syn_.Find(w, fold)) {
      const uint32_t target = Be32(syn_.Payload(s));
      if (seen.insert(target).second) entries.push_back(target);
    }
    return entries;
  };
  if (auto found = idx_.Find(word, false); !found.empty()) return found;
  if (auto found = idx_.Find(word, true); !found.empty()) return found;
  if (auto found = synonyms(word, false); !found.empty()) return found;
  if (auto found = synonyms(word, true); !found.empty()) return found;
  // Letters beyond ASCII have case too (a French "été" for the headword "ÉTÉ").
  for (const auto& variant : CaseVariants(word)) {
    if (auto found = idx_.Find(variant, false); !found.empty()) return found;
    if (auto found = synonyms(variant, false); !found.empty()) return found;
  }
  return {};
}

// Offset and size were checked against the data in Load. Errors name the .dict file and the
// headword.
bool StarDictBook::ReadArticle(uint32_t fileIndex, std::vector<std::u16string>& lines,
                               std::string* error) {
  const size_t offsetBytes = ifo_.idxOffsetBits / 8;
  const unsigned char* p = idx_.Payload(fileIndex);
  const uint64_t offset = offsetBytes == 8 ? Be64(p) : Be32(p);
  const uint64_t size = Be32(p + offsetBytes);
  std::string data;
  if (!data_->Read(offset, size, data, error)) return false;
  std::string why;
  if (!DecodeStarDictArticle(data, ifo_.sameTypeSequence, lines, &why)) {
    if (error)
      *error = dictPath_.filename().string() + ": " + Quoted(idx_.Word(fileIndex)) + ": " + why;
    return false;
  }
  return true;
}

bool StarDictBook::Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
                          std::string* error) {
  if (!Load(error)) return false;
  const size_t offsetBytes = ifo_.idxOffsetBits / 8;
  // Limits how much article text one lookup gathers.
  ArticleBudget budget;
  for (uint32_t entry : FindEntries(utf8Word)) {
    // Headwords that share one article show it once.
    const unsigned char* p = idx_.Payload(entry);
    const uint64_t offset = offsetBytes == 8 ? Be64(p) : Be32(p), size = Be32(p + offsetBytes);
    // FirstTime skips an article when the same offset and size came up before.
    if (!budget.FirstTime(offset, size)) continue;
    // When the budget refuses, a note is added and the rest of the entries are not read.
    if (!budget.Take(size)) {
      NoteLeftOut(lines);
      break;
    }
    std::vector<std::u16string> article;
    // A failed read ends the whole lookup with the reason.
    if (!ReadArticle(entry, article, error)) return false;
    AppendArticle(lines, std::move(article));
  }
  return true;
}

}  // namespace vostra::localdict
