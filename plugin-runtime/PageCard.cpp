/*
 * Loads the HTML page of a page card's single request through the same checks and transfer as
 * SendCardRequest. It turns away error statuses, cancelled runs, challenge pages and blank bodies,
 * then decodes the bytes by the response's content type and parses them.
 */
#include "plugin-runtime/PageCard.h"

#include <algorithm>

#include "common/TextCodec.h"

namespace vostra {

web::HttpRequest PageAt(std::string_view base, std::u16string_view path) {
  // The base and the path are simply concatenated with no slash added, so one of them must carry
  // the separator.
  return web::PageRequest(std::string(base) + ToUtf8(path));
}

std::optional<web::HtmlDocument> LoadCardPage(const CardRequest& card, RunContext& ctx,
                                              std::u16string_view section) {
  const std::optional<web::HttpResponse> answer = SendCardRequest(card, ctx, section);
  // An error status: the transfer decides the outcome. A run cancelled during the load is not
  // worth reading.
  if (!answer || answer->status >= 400 || ctx.Aborted()) return std::nullopt;
  if (IsChallengePage(*answer))
    return ctx.Refused(Outcome::TooManyRequests, "captcha instead of an answer");
  // An empty body also counts as blank, as does one of only bytes at or below 0x20.
  if (std::all_of(answer->body.begin(), answer->body.end(),
                  [](unsigned char c) { return c <= 0x20; })) {
    ctx.Report(Outcome::NotFound, "blank answer");
    return std::nullopt;
  }
  web::HtmlDocument page =
      web::HtmlDocument::Parse(web::DecodeHtmlBytes(answer->body, answer->contentType));
  if (const std::string cut = page.CutShort(); !cut.empty())
    ctx.Control().NotePartialRead("the page was read only in part (" + cut + ")");
  return page;
}

}  // namespace vostra
