/*
 * Finds charset names in Content-Type values, byte-order marks and XML declarations, and turns
 * bytes into UTF-16 text. DecodeText combines a byte-order mark with a name the caller found. A
 * mark overrides that name, UTF-8 or no name is decoded directly, and any other name goes to
 * DecodeCharset, with UTF-8 used when that fails.
 */
#include "Charset.h"

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::web {
namespace {

// Lowers ASCII letters only; any other byte, UTF-8 bytes included, is compared unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

std::string CharsetOfContentType(std::string_view contentType) {
  // Parameters follow the media type, separated by ";": name=value or name="value".
  size_t pos = contentType.find(';');
  while (pos != std::string_view::npos) {
    const size_t next = contentType.find(';', pos + 1);
    const std::string_view param = contentType.substr(
        pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    const size_t eq = param.find('=');
    // Each ;-separated parameter is checked in turn, and the first one named charset in any case
    // wins. "text/html; Charset=\"GBK\"" gives GBK, with one pair of matching quotes removed.
    if (eq != std::string_view::npos && EqualsNoCase(Trim(param.substr(0, eq)), "charset")) {
      std::string value = Trim(param.substr(eq + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = Trim(std::string_view(value).substr(1, value.size() - 2));
      return value;
    }
    pos = next;
  }
  return {};
}

bool IsUtf8Name(std::string_view charset) {
  return EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
}

std::string CharsetOfBom(std::string_view bytes, size_t* bomLength) {
  size_t length = 0;
  std::string name;
  // Only these three marks are recognized; without one, bomLength is set to 0 and the name stays
  // empty.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    length = 3;
    name = "UTF-8";
  } else if (bytes.starts_with("\xFF\xFE")) {
    length = 2;
    name = "UTF-16LE";
  } else if (bytes.starts_with("\xFE\xFF")) {
    length = 2;
    name = "UTF-16BE";
  }
  if (bomLength) *bomLength = length;
  return name;
}

std::string XmlDeclaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const size_t end = bytes.find("?>");
  // Without a closing "?>", only the first 200 bytes are searched. The value lies between matching
  // quotes of either kind after "encoding", as in encoding='GBK'.
  const std::string_view decl = bytes.substr(0, end == std::string_view::npos ? 200 : end);
  const size_t key = decl.find("encoding");
  if (key == std::string_view::npos) return {};
  const size_t open = decl.find_first_of("\"'", key);
  if (open == std::string_view::npos) return {};
  const size_t close = decl.find(decl[open], open + 1);
  if (close == std::string_view::npos) return {};
  return Trim(decl.substr(open + 1, close - open - 1));
}

std::u16string DecodeText(std::string_view bytes, std::string_view charset) {
  // A byte-order mark decides, as in a browser: text that starts with one is in that encoding
  // whatever a header says, and the mark itself is not text.
  size_t bomLength = 0;
  std::string name = CharsetOfBom(bytes, &bomLength);
  if (!name.empty())
    bytes.remove_prefix(bomLength);
  else
    name = charset;
  // An empty name or a UTF-8 name decodes directly. A name that DecodeCharset does not handle
  // falls back to UTF-8 below rather than failing.
  if (name.empty() || IsUtf8Name(name)) return FromUtf8(bytes);
  std::u16string out;
  if (DecodeCharset(bytes, name, out)) return out;
  return FromUtf8(bytes);
}

}  // namespace vostra::web
