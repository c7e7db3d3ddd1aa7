// The card of an engine that asks its service once and reads an HTML page out of the answer:
// what it asks (CardRequest) and how it reads the page, nothing of any run. The runtime does the
// rest once for all such engines: the rules, keys and address, the transfer, the error status,
// the challenge page, a blank answer, the decoding and the parsing within the parse budget.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "plugin-runtime/JsonCard.h"
#include "plugin-runtime/RunContext.h"
#include "web/HtmlDocument.h"
#include "web/HttpClient.h"

namespace vostra {

// A card whose reading of the page gives a `Result`.
template <class Result>
class PageCard : public CardRequest {
 public:
  // Reads the page into `result`; true when it holds the engine's answer, false (the context
  // told why when a miss is not all) when it does not. An extraction that meets a page it
  // cannot read throws; what it had read by then stays in `result`.
  virtual bool Read(RunContext& ctx, const web::HtmlDocument& page, Result& result) const = 0;
};

// The page at `path` under the service's base address, asked for as a browser asks.
web::HttpRequest PageAt(std::string_view base, std::u16string_view path);

// The page of the card's answer: sent once the run passes the card's rules, keys and address,
// decoded and parsed (a page parsed only in part is noted in the run's control). Nothing, with
// the outcome reported or left to the transfer, for an error status, a challenge page or a
// blank answer.
std::optional<web::HtmlDocument> LoadCardPage(const CardRequest& card, RunContext& ctx,
                                              std::u16string_view section);

// One run of a page card: true when the page held the answer.
template <class Result>
bool RunPageCard(const PageCard<Result>& card, RunContext& ctx, std::u16string_view section,
                 Result& result) {
  const std::optional<web::HtmlDocument> page = LoadCardPage(card, ctx, section);
  return page && card.Read(ctx, *page, result);
}

}  // namespace vostra
