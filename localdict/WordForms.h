// Other forms of a word a dictionary lacks: its base forms by the Hunspell dictionaries of the
// system (studied → study, as their affix data says), and a Chinese word in the other script
// (simplified ↔ traditional, by OpenCC). Both loaded on first use. Not thread-safe.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::localdict {

class WordForms {
 public:
  // `hunspellFolders`: where the .aff/.dic pairs are (every UTF-8 pair found is used).
  explicit WordForms(std::vector<std::filesystem::path> hunspellFolders = {"/usr/share/hunspell"});
  ~WordForms();
  WordForms(const WordForms&) = delete;
  WordForms& operator=(const WordForms&) = delete;

  // The base forms of a word of letters, without the word itself; empty for other words.
  std::vector<std::string> BaseForms(std::string_view utf8);
  // A word with Chinese characters in the other script(s), each differing from the word.
  std::vector<std::string> OtherScripts(std::string_view utf8);

  // Problems met when loading (a dictionary that could not be used), for the diagnostics.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  struct Speller;
  struct Converter;
  void LoadSpellers();
  std::vector<std::filesystem::path> folders_;
  bool spellersLoaded_ = false;
  std::vector<std::unique_ptr<Speller>> spellers_;
  std::unique_ptr<Converter> converter_;
  std::vector<std::string> problems_;
};

// True when the text holds a CJK ideograph.
bool HasHan(std::string_view utf8);

}  // namespace vostra::localdict
