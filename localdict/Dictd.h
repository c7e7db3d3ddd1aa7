// dictd dictionaries: a sorted .index (headword, base-64 offset and length) and the articles in
// .dict or .dict.dz. Words are matched the way dictd matches them for DEFINE.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localdict/ArticleData.h"
#include "localdict/Dictionary.h"
#include "localdict/MappedFile.h"

namespace vostra::localdict {

// A number in dictd's base 64 ("A"-"Z", "a"-"z", "0"-"9", "+", "/", most significant first).
bool DecodeDictdNumber(std::string_view digits, uint64_t& value);

class DictdBook final : public Dictionary {
 public:
  // Finds the article file beside the index; nullptr with the reason when there is none.
  static std::unique_ptr<DictdBook> Open(const std::filesystem::path& indexPath,
                                         std::string* error);

  DictFormat Format() const override { return DictFormat::Dictd; }
  const std::filesystem::path& Path() const override { return indexPath_; }
  std::u16string Name() const override;
  uint64_t WordCount() const override;
  bool Load(std::string* error) override;
  bool Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
              std::string* error) override;
  bool Intact() const override {
    return (!index_ || index_->Whole()) && (!data_ || data_->Whole());
  }

  // How dictd reduces a requested word before comparing: blanks become spaces; without the
  // database's "allchars" flag only letters and digits stay; without "case-sensitive" letters
  // are lowered.
  std::string NormaliseWord(std::string_view utf8Word) const;

 private:
  struct Line {
    uint32_t keyStart = 0, keyLength = 0;
    uint64_t offset = 0, length = 0;
  };
  DictdBook() = default;
  std::string_view Key(const Line& line) const;
  // dictd's comparison of an index headword with a reduced word: <0, 0 or >0.
  int CompareKey(std::string_view key, std::string_view word) const;
  int Compare(std::string_view a, bool reduceA, std::string_view b, bool reduceB) const;
  // The index line that starts at byte `start`, checked; `next` is where the next one starts.
  bool ReadLine(size_t start, Line& line, size_t& next, std::string* error) const;
  // The lines of the word, found by a binary search in the mapped index as dictd does: only the
  // lines on the way are read. False with the reason when one of them is damaged.
  bool Find(std::string_view reducedWord, std::vector<Line>& found, std::string* error) const;
  bool ReadArticle(const Line& line, std::string& text, std::string* error);

  std::filesystem::path indexPath_, dictPath_;
  bool loaded_ = false;
  std::unique_ptr<MappedFile> index_;
  std::unique_ptr<ArticleData> data_;
  size_t databaseEntries_ = 0;  // the 00-database-* lines at the start of the index
  bool allChars_ = false, utf8_ = false, caseSensitive_ = false;
  std::u16string shortName_;
  mutable uint64_t wordCount_ = 0;  // counted when first asked: it takes the whole index
};

}  // namespace vostra::localdict
