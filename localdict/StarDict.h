// StarDict dictionaries: .ifo, .idx or .idx.gz, .dict or .dict.dz, optional .syn.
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

// StarDict's headword order: ASCII letters compared without case, then the bytes decide.
int StarDictCompare(std::string_view a, std::string_view b);
// The first part of that order alone (g_ascii_strcasecmp).
int AsciiCaseCompare(std::string_view a, std::string_view b);

struct StarDictIfo {
  std::string version;  // "2.4.2" or "3.0.0"
  std::string bookname;
  uint64_t wordCount = 0;
  uint64_t synWordCount = 0;  // 0 when not given
  bool hasSynWordCount = false;
  uint64_t idxFileSize = 0;
  int idxOffsetBits = 32;
  std::string sameTypeSequence;
  std::string author, description, date;
};

// Parses the text of an .ifo file; false with the reason when it is not a usable one.
bool ParseIfo(std::string_view text, StarDictIfo& ifo, std::string* error);

// The text lines of one article's data, decoded by the type letters (sametypesequence, or the
// letter in front of each field). Types m l t y k are text, g and x markup, h HTML; binary and
// unknown types are skipped. False with the reason when the fields overrun the data.
bool DecodeStarDictArticle(std::string_view data, std::string_view sameTypeSequence,
                           std::vector<std::u16string>& lines, std::string* error);

// A sorted word list (.idx or .syn) over its bytes: word, NUL, then a fixed-size payload.
class StarDictWordList {
 public:
  // Reads `count` entries; false with the reason when an entry is cut off or bytes are left over.
  bool Build(std::string_view bytes, uint64_t count, size_t payloadSize, std::string* error);
  size_t Count() const { return starts_.size(); }
  // Entries in file order.
  std::string_view Word(size_t fileIndex) const;
  const unsigned char* Payload(size_t fileIndex) const;
  // The file indices whose word equals `word` (exactly, or with ASCII case folded), in order.
  std::vector<uint32_t> Find(std::string_view word, bool ignoreAsciiCase) const;

 private:
  uint32_t AtRank(size_t rank) const {
    return order_.empty() ? static_cast<uint32_t>(rank) : order_[rank];
  }
  std::string_view bytes_;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> order_;  // the sorted permutation, only when the file is out of order
};

class StarDictBook final : public Dictionary {
 public:
  // Reads the .ifo and finds the other files; nullptr with the reason when they are not there.
  static std::unique_ptr<StarDictBook> Open(const std::filesystem::path& ifoPath,
                                            std::string* error);

  DictFormat Format() const override { return DictFormat::StarDict; }
  const std::filesystem::path& Path() const override { return ifoPath_; }
  std::u16string Name() const override;
  uint64_t WordCount() const override { return ifo_.wordCount; }
  bool Load(std::string* error) override;
  bool Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
              std::string* error) override;
  std::vector<std::string> Notes() const override { return notes_; }
  bool Intact() const override;

  const StarDictIfo& Ifo() const { return ifo_; }

 private:
  StarDictBook() = default;
  bool ReadArticle(uint32_t fileIndex, std::vector<std::u16string>& lines, std::string* error);
  std::vector<uint32_t> FindEntries(std::string_view word) const;

  std::filesystem::path ifoPath_, idxPath_, dictPath_, synPath_;
  StarDictIfo ifo_;
  bool loaded_ = false;
  std::unique_ptr<MappedFile> idxFile_, synFile_;
  std::string idxInflated_;  // the index of an .idx.gz
  std::unique_ptr<ArticleData> data_;
  StarDictWordList idx_, syn_;
  bool hasSyn_ = false;
  std::vector<std::string> notes_;
};

}  // namespace vostra::localdict
