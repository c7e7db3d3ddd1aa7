// Small helpers for writing the services' answers: escaping for HTML, XML, JSON and script text,
// whole pages, and reading request values.
#pragma once
#include <httplib.h>

#include <string>
#include <string_view>

namespace vostra::sim {

inline constexpr char kHtml[] = "text/html; charset=utf-8";
inline constexpr char kXml[] = "text/xml; charset=utf-8";
inline constexpr char kJson[] = "application/json; charset=utf-8";
inline constexpr char kPlain[] = "text/plain; charset=utf-8";

std::string HtmlEscape(std::string_view text);
// The text as a CDATA section (a "]]>" inside is split across two sections).
std::string CData(std::string_view text);
// The text as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
// The text inside a double-quoted script string: \ " and line breaks escaped, "</" as "<\/".
std::string ScriptString(std::string_view text);

// A complete UTF-8 HTML page.
std::string HtmlPage(std::string_view title, std::string_view body);

// The first occurrence of `word` in `text` (ASCII letters without case) wrapped in open/close;
// the text unchanged when the word does not occur.
std::string Highlight(std::string_view text, std::string_view word, std::string_view open,
                      std::string_view close);

// A query or form value as UTF-8; a value whose bytes are not UTF-8 is read as GB18030.
std::string Param(const httplib::Request& request, const char* key);
// A path capture of the route's pattern, with the same decoding.
std::string Capture(const httplib::Request& request, size_t index);

// Whether a word of the vocabulary is meant: trimmed and not empty.
bool IsBlank(std::string_view text);

}  // namespace vostra::sim
