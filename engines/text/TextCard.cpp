/*
 * Runs the text cards. Each engine's Init copies its card's name and language table. Execute hands
 * the card to the runtime: RunJsonCard for a JSON card, whose UTF-8 answer becomes ResultText, or
 * RunPageCard for a page card, which writes ResultText itself.
 */
#include "engines/text/TextCard.h"

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"

namespace vostra::text {

bool TextCard::AcceptsTarget(RunContext& ctx) {
  // Only a target of kLangAutoDetect is refused; every other target passes, and an automatic
  // source is left for each card to handle.
  if (ctx.TargetLang() != kLangAutoDetect) return true;
  ctx.Report(Outcome::DirectionUnsupported, "the target language cannot be detected");
  return false;
}

void TTextCardEngine::Init() {
  EngineName = card_.Name();
  Languages = card_.Languages();
}

bool TTextCardEngine::Execute() {
  const std::optional<std::string> translation = RunJsonCard(card_, Context(), kTextSection);
  if (!translation) return false;
  ResultText = FromUtf8(*translation);
  // A translation of only blanks counts as none: it is cleared and reported as NotFound.
  if (!Trim(ResultText).empty()) return true;
  ResultText.clear();
  ReportOutcome(Outcome::NotFound, "blank translation");
  return false;
}

void TTextPageEngine::Init() {
  EngineName = card_.Name();
  Languages = card_.Languages();
}

bool TTextPageEngine::Execute() { return RunPageCard(card_, Context(), kTextSection, ResultText); }

}  // namespace vostra::text
