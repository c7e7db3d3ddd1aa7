// A dictionary engine as a card: its name, its language table, its request and the reading of its
// answer into entries (JsonCard), and nothing of any run. The engine object that runs it is the
// runtime's.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/dict/LexFetchBase.h"
#include "plugin-runtime/JsonCard.h"
#include "plugin-runtime/PageCard.h"

namespace vostra::dict {

// Answers are read in the order of the text: a word's forms are listed as the service lists them.
class DictCard : public JsonCard<TDictInfoList, nlohmann::ordered_json> {
 public:
  virtual std::u16string Name() const = 0;
  virtual const TLangInfos& Languages() const = 0;
};

// A dictionary page as a card: the extraction appends the page's entries; its verdict, not the
// number of entries, says whether the page held the word (an empty table is an answer).
class DictPageCard : public PageCard<TDictInfoList> {
 public:
  virtual std::u16string Name() const = 0;
  virtual const TLangInfos& Languages() const = 0;
};

// The string member of an object, trimmed; empty when missing or not a string.
std::u16string StringMember(const nlohmann::ordered_json& object, const char* name);
// Appends an entry without a head, also when it has no lines.
void AddLines(TDictInfoList& entries, std::vector<std::u16string> lines);
// Appends an entry unless it has no lines.
void AddEntry(TDictInfoList& entries, std::u16string head, std::vector<std::u16string> lines);

// Runs a dictionary card: the entries the card reads are the answer, none is no answer.
class TDictCardEngine final : public TLexFetch {
 public:
  explicit TDictCardEngine(const DictCard& card) : card_(card) {}

 private:
  void Init() override;
  void BeforeExecute() override;
  bool Execute() override;
  void AfterExecute() override {}
  // No page is loaded for a card.
  bool ParseResult(const web::HtmlDocument&) override { return false; }

  const DictCard& card_;
};

// Runs a dictionary page card. An extraction that fails keeps the entries it found; its message
// is the run's error.
class TDictPageEngine final : public TLexFetch {
 public:
  explicit TDictPageEngine(const DictPageCard& card) : card_(card) {}

 private:
  void Init() override;
  void BeforeExecute() override;
  bool Execute() override;
  void AfterExecute() override {}
  bool ParseResult(const web::HtmlDocument&) override { return false; }

  const DictPageCard& card_;
};

template <class Card>
TtsEngineInfo DictPageEntry(std::u16string_view name) {
  return CardEntry<TDictPageEngine, Card>(kDictKind, name);
}

// The entry through which a card registers.
template <class Card>
TtsEngineInfo DictCardEntry(std::u16string_view name) {
  return CardEntry<TDictCardEngine, Card>(kDictKind, name);
}

}  // namespace vostra::dict
