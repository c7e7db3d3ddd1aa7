// Articles made readable: the markup of dictd sources (the GCIDE conventions of the Webster-based
// dictionaries) and of XDXF rendered as text lines, hard-wrapped paragraphs joined again.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vostra::localdict {

// A dictd article. A GCIDE head line "Word \Syl*la*ble"\ (pron), pos. [etymology]" becomes the
// headword with its syllables and stress marks, the pronunciation with its letters
// ("[a^]" -> "ă"), the part of speech and a line for the etymology; cross references "{Word}"
// lose their braces and are listed in a last line "参见：...". Paragraphs wrapped at the source's
// column are joined; numbered senses, notes and quotations keep their own lines; the sources'
// attribution lines ("[1913 Webster]") are left out. Other dictd articles only get their
// wrapped paragraphs joined. Several articles (each opening at the start of a line after an
// empty one) are rendered one by one, an empty line between them.
std::vector<std::u16string> RenderDictdArticle(std::u16string_view text);

// An XDXF article: the headword, the transcription in brackets, definitions and examples on
// lines of their own, references marked "→"; other tags removed, entities decoded.
std::vector<std::u16string> RenderXdxfArticle(std::string_view utf8);

}  // namespace vostra::localdict
