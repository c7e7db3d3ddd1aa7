/*
 * Builds HTML, CDATA, JSON and script-string text for the simulator's HTTP responses, and reads
 * request parameters and path captures as UTF-8. Each escaper makes arbitrary text safe to embed
 * in one context. HtmlPage escapes only the title. Param and Capture convert input first, so the
 * escapers always receive UTF-8.
 */
#include "tools/simulator/Markup.h"

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"

namespace vostra::sim {
namespace {

std::string AsUtf8(const std::string& bytes) {
  // Bytes that are not valid UTF-8 are decoded as GB18030 and re-encoded. Valid UTF-8 passes
  // through unchanged.
  return IsValidUtf8(bytes) ? bytes : ToUtf8(FromGb18030(bytes));
}

// Only ASCII letters are folded, so non-ASCII bytes in Highlight must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CData(std::string_view text) {
  std::string out = "<![CDATA[";
  for (size_t pos = 0;;) {
    const size_t end = text.find("]]>", pos);
    if (end == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    // For "a]]>b", end is 1: "a]]" is copied, the section is closed and reopened, and pos becomes
    // 3, so ">b" starts the next section. No section ever contains "]]>".
    out += text.substr(pos, end + 2 - pos);
    out += "]]><![CDATA[";
    pos = end + 2;
  }
  return out + "]]>";
}

std::string JsonString(std::string_view text) {
  // The output is compact, and the replace handler substitutes invalid UTF-8 sequences instead of
  // throwing.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ScriptString(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
      // "</" becomes "<\/", so text such as "</script>" cannot close an enclosing script element.
      // No surrounding quotes are added.
      out += "<\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string HtmlPage(std::string_view title, std::string_view body) {
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  page += HtmlEscape(title);
  page += "</title></head>\n<body>";
  // The body is inserted verbatim, so callers must escape it themselves.
  page += body;
  page += "</body></html>\n";
  return page;
}

std::string Highlight(std::string_view text, std::string_view word, std::string_view open,
                      std::string_view close) {
  // Only the first case-insensitive match is wrapped, and it keeps its original case: text "Hello"
  // with word "LL" gives "He", open, "ll", close, "o".
  if (word.empty() || word.size() > text.size()) return std::string(text);
  for (size_t pos = 0; pos + word.size() <= text.size(); ++pos) {
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k)
      same = AsciiLower(text[pos + k]) == AsciiLower(word[k]);
    if (same) {
      std::string out(text.substr(0, pos));
      out += open;
      out += text.substr(pos, word.size());
      out += close;
      out += text.substr(pos + word.size());
      return out;
    }
  }
  return std::string(text);
}

std::string Param(const httplib::Request& request, const char* key) {
  return AsUtf8(request.get_param_value(key));
}

std::string Capture(const httplib::Request& request, size_t index) {
  // An index beyond the captures yields an empty string.
  return index < request.matches.size() ? AsUtf8(request.matches[index].str()) : std::string();
}

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace vostra::sim
