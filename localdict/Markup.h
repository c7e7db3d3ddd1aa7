// Article text of the marked-up StarDict types, as plain lines.
#pragma once
#include <string>
#include <string_view>

namespace vostra::localdict {

// Pango or XDXF markup: tags removed, character references and the XML entities decoded
// (&nbsp; too); line breaks stay where the text has them.
std::u16string MarkupToText(std::string_view utf8);

// HTML: the rendered text of the body (innerText rules), as the page loader gives it.
std::u16string HtmlToText(std::string_view utf8);

}  // namespace vostra::localdict
