// One dictionary on disk, whatever its format: what the collection of local dictionaries asks of
// a StarDict or a dictd reader.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::localdict {

enum class DictFormat { StarDict, Dictd, Mdict };

// What a dictionary may cost, whatever its files claim. Real dictionaries stay far below these;
// a file beyond them is refused (or, for a lookup, cut short) before anything is allocated.
inline constexpr uint64_t kMaxHeaderBytes = 1 << 20;             // an .ifo
inline constexpr uint64_t kMaxIndexBytes = uint64_t(256) << 20;  // an index, inflated or not
inline constexpr uint64_t kMaxArticleBytes = 4 << 20;            // one article
// One lookup in one dictionary: a headword listed a thousand times, or articles of megabytes
// each, end the answer there.
inline constexpr size_t kMaxArticlesPerLookup = 1000;
inline constexpr uint64_t kMaxLookupBytes = 16 << 20;

// What one dictionary (or one database of a DICT server) has for a word.
struct Entry {
  std::u16string name;                // bookname, dictd short name, or database description
  std::vector<std::u16string> lines;  // the article as text; several separated by an empty line
  DictFormat format = DictFormat::StarDict;  // of the dictionary it comes from
};

// Not thread-safe: LocalDictionaries serialises the calls.
class Dictionary {
 public:
  virtual ~Dictionary() = default;

  virtual DictFormat Format() const = 0;
  // The file that names the dictionary: the .ifo, the .index or the .mdx.
  virtual const std::filesystem::path& Path() const = 0;
  // bookname, or the dictd short name; the file's base name until the index was read.
  virtual std::u16string Name() const = 0;
  virtual uint64_t WordCount() const = 0;

  // Reads and checks the index (once). False with the reason when the dictionary is unusable.
  virtual bool Load(std::string* error) = 0;
  // The articles for the word, as text lines (several articles separated by an empty line);
  // empty when the dictionary does not have the word. False with the reason when an article
  // could not be read.
  virtual bool Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
                      std::string* error) = 0;
  // False when a mapped file was cut shorter in place since it was opened: the dictionary must
  // be reopened before it is read again.
  virtual bool Intact() const = 0;
  // Problems that did not make the dictionary unusable (e.g. an ignored .syn file).
  virtual std::vector<std::string> Notes() const { return {}; }
};

}  // namespace vostra::localdict
