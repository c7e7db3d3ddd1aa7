/*
 * Turns article markup into plain UTF-16 text. MarkupToText makes one pass that drops everything
 * from '<' to the next '>' and decodes entities through DecodeEntity into UTF-8, then converts
 * once at the end. HtmlToText hands the whole text to the HTML parser and takes the rendered text
 * of its body.
 */
#include "localdict/Markup.h"

#include <charconv>

#include "common/TextCodec.h"
#include "web/HtmlDocument.h"

namespace vostra::localdict {
namespace {

// Decodes the entity at text[0] == '&'; returns the characters consumed, 0 when it is none.
size_t DecodeEntity(std::string_view text, std::string& out) {
  const size_t semi = text.find(';');
  // The name between '&' and ';' must hold 1 to 11 characters: semi < 2 rejects "&;", and the
  // upper cap keeps a '&' far from any ';' as text.
  if (semi == std::string_view::npos || semi < 2 || semi > 12) return 0;
  const std::string_view name = text.substr(1, semi - 1);
  if (name[0] == '#') {
    uint32_t cp = 0;
    // Both "&#x41;" and "&#65;" give 'A'.
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // The whole digit run must parse, so "&#12a;" stays text; from_chars also refuses a value too
    // large for uint32_t.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    AppendUtf8(out, cp);
    return semi + 1;
  }
  static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  for (const auto& [entity, cp] : kNamed)
    if (name == entity) {
      AppendUtf8(out, cp);
      return semi + 1;
    }
  return 0;
}

}  // namespace

std::u16string MarkupToText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    if (c == '<') {
      // A tag runs to the first '>', even when that '>' sits inside a quoted attribute value.
      const size_t close = utf8.find('>', i + 1);
      if (close == std::string_view::npos) {  // a lone '<' is text
        out += c;
        ++i;
        continue;
      }
      i = close + 1;
    } else if (c == '&') {
      // An unknown entity keeps its '&' and scanning resumes one character later, so "&foo;" stays
      // as typed.
      const size_t used = DecodeEntity(utf8.substr(i), out);
      if (used == 0) out += c;
      i += used ? used : 1;
    } else {
      out += c;
      ++i;
    }
  }
  return FromUtf8(out);
}

std::u16string HtmlToText(std::string_view utf8) {
  const auto document = web::HtmlDocument::Parse(FromUtf8(utf8));
  const auto body = document.body();
  // A document without a body gives empty text; when the parser's CutShort is non-empty, a fixed
  // note follows the partial text.
  std::u16string text = body ? body.outerText() : std::u16string();
  // Markup that would build more than any article needs is read as far as the budget goes.
  if (!document.CutShort().empty()) text += u"\n……（文章过于复杂，其余从略）";
  return text;
}

}  // namespace vostra::localdict
