// An example-sentence engine as a card: its name, its language table, its request and the reading
// of its answer into sentence pairs (JsonCard), and nothing of any run. The engine object that
// runs it is the runtime's.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "engines/examples/DictExample.h"
#include "plugin-runtime/DoTranslate.h"
#include "plugin-runtime/JsonCard.h"
#include "plugin-runtime/PageCard.h"

namespace vostra::examples {

class ExampleCard : public JsonCard<TSentenceList, nlohmann::ordered_json> {
 public:
  virtual std::u16string Name() const = 0;
  virtual const TLangInfos& Languages() const = 0;
};

// An example page as a card: the extraction appends the page's pairs; an answer needs a pair
// unless the card says a page without one is an answer too.
class ExamplePageCard : public PageCard<TSentenceList> {
 public:
  virtual std::u16string Name() const = 0;
  virtual const TLangInfos& Languages() const = 0;
  virtual bool AnswersWithoutPairs() const { return false; }
};

// The text a reader sees of an HTML fragment (markup and entities rendered).
std::u16string FragmentText(std::u16string_view fragment);

// Runs an example card: the pairs the card reads are the answer, none is no answer.
class TExampleCardEngine final : public TWebTranslate {
 public:
  explicit TExampleCardEngine(const ExampleCard& card) : card_(card) { TsType = kExampleKind; }

 private:
  void Init() override;
  void BeforeExecute() override { Sentences.clear(); }
  bool Execute() override;
  std::u16string GetResultJson() override;

  const ExampleCard& card_;
  TSentenceList Sentences;
};

// Runs an example page card. An extraction that fails keeps the pairs it found, for the
// document; the run has no answer.
class TExamplePageEngine final : public TWebTranslate {
 public:
  explicit TExamplePageEngine(const ExamplePageCard& card) : card_(card) { TsType = kExampleKind; }

 private:
  void Init() override;
  void BeforeExecute() override { Sentences.clear(); }
  bool Execute() override;
  std::u16string GetResultJson() override;

  const ExamplePageCard& card_;
  TSentenceList Sentences;
};

template <class Card>
TtsEngineInfo ExamplePageEntry(std::u16string_view name) {
  return CardEntry<TExamplePageEngine, Card>(kExampleKind, name);
}

// The entry through which a card registers.
template <class Card>
TtsEngineInfo ExampleCardEntry(std::u16string_view name) {
  return CardEntry<TExampleCardEngine, Card>(kExampleKind, name);
}

}  // namespace vostra::examples
