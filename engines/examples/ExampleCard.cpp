/*
 * Runs example cards as engines. Each engine takes its name and languages from its card at Init
 * and clears its pairs before every run. The runtime's card runner fetches and reads the answer,
 * and the engine builds the result document from the pairs it kept.
 */
#include "engines/examples/ExampleCard.h"

#include "plugin-runtime/ResultJson.h"
#include "web/HtmlDocument.h"

namespace vostra::examples {

std::u16string FragmentText(std::u16string_view fragment) {
  const web::HtmlDocument document = web::HtmlDocument::Parse(fragment);
  const web::HtmlNode body = document.body();
  // A fragment whose parse yields no body gives empty text.
  return body ? body.outerText() : std::u16string();
}

void TExampleCardEngine::Init() {
  EngineName = card_.Name();
  Languages = card_.Languages();
}

bool TExampleCardEngine::Execute() {
  std::optional<TSentenceList> sentences = RunJsonCard(card_, Context(), kExamSection);
  // An answer without a pair is not found, unless the card said otherwise.
  if (!sentences || sentences->empty()) return false;
  Sentences = std::move(*sentences);
  return true;
}

std::u16string TExampleCardEngine::GetResultJson() {
  return ResultDocument(TsType, Successed, EngineName, ExampleElements(Sentences));
}

void TExamplePageEngine::Init() {
  EngineName = card_.Name();
  Languages = card_.Languages();
}

bool TExamplePageEngine::Execute() {
  // RunPageCard runs first, so Sentences is checked only after the extraction has appended to it.
  return RunPageCard(card_, Context(), kExamSection, Sentences) &&
         (!Sentences.empty() || card_.AnswersWithoutPairs());
}

std::u16string TExamplePageEngine::GetResultJson() {
  return ResultDocument(TsType, Successed, EngineName, ExampleElements(Sentences));
}

}  // namespace vostra::examples
