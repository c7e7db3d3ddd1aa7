// Writes a StarDict dictionary (.ifo, .idx, .dict and, with synonyms, .syn), sorted in
// StarDict's headword order, every article of one type (sametypesequence).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vostra::localdict {

struct StarDictWriterOptions {
  std::string bookname;
  std::string author, website, description, date;
  std::string version = "2.4.2";  // or "3.0.0"
  bool offsets64 = false;         // idxoffsetbits=64; needs version 3.0.0
  char type = 'm';                // the article type of every entry
};

class StarDictWriter {
 public:
  explicit StarDictWriter(StarDictWriterOptions options) : options_(std::move(options)) {}

  // False when the headword is already there, empty, holds a NUL or is 256 bytes or longer
  // (StarDict's limit).
  bool Add(std::string headword, std::string article);
  bool Has(const std::string& headword) const { return articles_.count(headword) != 0; }
  // Another word for a headword; ignored when it equals the headword.
  void AddSynonym(std::string synonym, std::string headword);

  size_t WordCount() const { return articles_.size(); }
  // The synonyms whose headword exists, i.e. those that will be written.
  size_t SynonymCount() const;

  // Writes <base>.dict, <base>.idx, <base>.syn (when there are synonyms) and last <base>.ifo,
  // each through a temporary file renamed into place.
  bool Write(const std::filesystem::path& base, std::string* error) const;

 private:
  StarDictWriterOptions options_;
  std::map<std::string, std::string> articles_;
  std::vector<std::pair<std::string, std::string>> synonyms_;
};

// A headword StarDict accepts.
bool IsValidHeadword(const std::string& word);

}  // namespace vostra::localdict
