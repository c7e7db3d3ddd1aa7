// A text engine as a card: its name, its language table, its request and the reading of its
// answer (JsonCard), and nothing of any run. The engine object that runs it is the runtime's.
#pragma once
#include <memory>
#include <string>

#include "engines/text/ProseFetchBase.h"
#include "plugin-runtime/JsonCard.h"
#include "plugin-runtime/PageCard.h"

namespace vostra::text {

class TextCard : public JsonCard<std::string> {
 public:
  virtual std::u16string Name() const = 0;
  virtual const TLangInfos& Languages() const = 0;

 protected:
  // False, with the run reported as a refused direction, when the target is "detect": a
  // translation needs a language to go to.
  static bool AcceptsTarget(RunContext& ctx);
};

// A translation page as a card: the extraction writes the translation; its verdict says whether
// the page held one (some services' blank translation is their answer).
class TextPageCard : public PageCard<std::u16string> {
 public:
  virtual std::u16string Name() const = 0;
  virtual const TLangInfos& Languages() const = 0;
};

// Runs a text page card.
class TTextPageEngine final : public TProseFetch {
 public:
  explicit TTextPageEngine(const TextPageCard& card) : card_(card) {}

 private:
  void Init() override;
  void BeforeExecute() override { ResultText.clear(); }
  bool Execute() override;
  void AfterExecute() override {}

  const TextPageCard& card_;
};

template <class Card>
TtsEngineInfo TextPageEntry(std::u16string name) {
  return CardEntry<TTextPageEngine, Card>(kTextKind, name);
}

// Runs a text card: the translation the card reads is the answer, a blank one none.
class TTextCardEngine final : public TProseFetch {
 public:
  explicit TTextCardEngine(const TextCard& card) : card_(card) {}

 private:
  void Init() override;
  void BeforeExecute() override { ResultText.clear(); }
  bool Execute() override;
  void AfterExecute() override {}

  const TextCard& card_;
};

// The entry through which a card registers.
template <class Card>
TtsEngineInfo TextCardEntry(std::u16string name) {
  return CardEntry<TTextCardEngine, Card>(kTextKind, name);
}

}  // namespace vostra::text
