// Small text helpers of the dictionary readers.
#pragma once
#include <clocale>
#include <locale.h>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <string_view>
#include <vector>

namespace vostra::localdict {

// The C.UTF-8 character classes, whatever the process locale is.
locale_t Utf8CLocale();

// UTF-8 <-> code points; an invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);

// The word in lower case, in upper case and capitalised (first letter upper, the rest lower),
// without the ones equal to the word or to each other.
std::vector<std::string> CaseVariants(std::string_view utf8);

// The text as lines, without blank lines at the start and the end.
std::vector<std::u16string> TextLines(std::u16string_view text);

// Appends an article's lines to an entry; articles are separated by one empty line.
void AppendArticle(std::vector<std::u16string>& lines, std::vector<std::u16string> article);

// The articles one lookup gathers from one dictionary: each (offset, size) once, and no more than
// kMaxArticlesPerLookup articles or kMaxLookupBytes bytes of them.
class ArticleBudget {
 public:
  // False when the article was met before (spellings of one word sharing it).
  bool FirstTime(uint64_t offset, uint64_t size);
  // False when one more article of `size` bytes would exceed the budget.
  bool Take(uint64_t size);

 private:
  struct Hash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& p) const {
      return std::hash<uint64_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };
  std::unordered_set<std::pair<uint64_t, uint64_t>, Hash> shown_;
  size_t articles_ = 0;
  uint64_t bytes_ = 0;
};

// The line that ends an answer cut short by its budget.
void NoteLeftOut(std::vector<std::u16string>& lines);

}  // namespace vostra::localdict
