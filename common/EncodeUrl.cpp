/*
 * Percent-encodes UTF-16 text for URLs: Encode copies the characters its predicate keeps and
 * writes every other character as %XX escapes of its UTF-8 bytes. The two public functions differ
 * only in that predicate.
 */
#include "EncodeUrl.h"

#include "TextCodec.h"

namespace vostra {
namespace {

bool IsUnreserved(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool IsSafeAsTyped(char16_t c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::u16string_view(u"\"#%&+<>?[\\]^`{|}").find(c) == std::u16string_view::npos;
}

template <class Keep>
std::u16string Encode(std::u16string_view text, Keep keep) {
  static const char16_t* kHex = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (keep(c)) {
      out += c;
      continue;
    }
    size_t len = 1;
    // A high surrogate followed by a low one is converted together, giving four escapes; a single
    // unit such as é gives two, %C3%A9.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      len = 2;
    for (unsigned char b : ToUtf8(text.substr(i, len))) {
      out += u'%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
    // Skips the low surrogate already encoded.
    i += len - 1;
  }
  return out;
}

}  // namespace

std::u16string EncodeUrlParam(std::u16string_view text) { return Encode(text, IsUnreserved); }
std::u16string EncodeUrlMinimal(std::u16string_view text) { return Encode(text, IsSafeAsTyped); }

}  // namespace vostra
