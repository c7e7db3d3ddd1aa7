// What the simulated services know: dictionary entries with example sentences and short texts
// with their translations, read from the built-in table (vocabulary.txt). Texts are UTF-8.
// Languages are short names: "en", "zh", "ja", "fr", "ko", ...
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::sim {

struct Sense {
  std::string pos;       // part of speech as the services print it; may be empty
  std::string meanings;  // in the target language, separated by "；" or ";"
};

struct ExamplePair {
  std::string source;  // uses the headword
  std::string target;  // its translation
};

struct Entry {
  std::string lang;    // of the headword
  std::string target;  // of the meanings and translations
  std::string word;
  std::string reading;
  std::vector<Sense> senses;
  std::vector<ExamplePair> examples;

  std::string FirstMeaning() const;
  // "pos meanings" per sense.
  std::vector<std::string> SenseLines() const;
};

class Vocabulary {
 public:
  // Parses the table format of vocabulary.txt; throws std::runtime_error on a malformed line.
  static Vocabulary Parse(std::string_view table);
  // The built-in table.
  static const Vocabulary& BuiltIn();

  // The entry of a headword (compared trimmed, ASCII letters without case). An empty language
  // matches any. Among several, a foreign word prefers Chinese meanings and a Chinese word
  // English ones.
  const Entry* Find(std::string_view word, std::string_view from = {},
                    std::string_view to = {}) const;
  // Looks a word up for a service that serves Chinese with one foreign language: a Chinese word
  // gets its meanings in `foreign`, a foreign word its Chinese ones.
  const Entry* FindWithChinese(std::string_view word, std::string_view foreign = "en") const;
  // A short text or a single word translated; nothing when the text is unknown.
  std::optional<std::string> Translate(std::string_view text, std::string_view from,
                                       std::string_view to) const;

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  struct Phrase {
    std::string langA, langB, textA, textB;
  };
  std::vector<Entry> entries_;
  std::vector<Phrase> phrases_;
};

// The language a word is written in, judged by its script: "ja" for kana, "zh" for Chinese
// characters, "ko" for Hangul, empty for everything else (Latin letters).
std::string ScriptLanguage(std::string_view utf8);

// The language a service code stands for ("zh-CHS", "ZH_CN", "cn", "CH" -> "zh"; "jap", "jp",
// "JA" -> "ja"; "kr" -> "ko"; ...); empty when unknown. Codes are compared without case.
std::string LanguageOfCode(std::string_view code);

}  // namespace vostra::sim
