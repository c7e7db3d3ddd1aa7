/*
 * Converts between the program's UTF-16 strings and byte encodings. UTF-8 is handled by hand:
 * DecodeUtf8At validates one sequence at a time and the Append helpers emit one code point, so
 * FromUtf8 and IsValidUtf8 apply the same rules. Other charsets go through iconv into UTF-16LE
 * bytes, which FromUtf16LeBytes packs into char16_t. Bad input never stops a conversion; it
 * becomes U+FFFD, or '?' when writing GB18030.
 */
#include "TextCodec.h"

#include "StrUtil.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace vostra {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Emits the bytes without checking the value, so surrogates pass through; callers filter first.
// U+20AC gives E2 82 AC.
void AppendUtf8Raw(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+1F600: subtracting 0x10000 leaves 0xF600, giving 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at bytes[i]; returns its length, or 0 when it is invalid.
size_t DecodeUtf8At(std::string_view bytes, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte sets the length and its payload bits; a stray continuation byte (0x80-0xBF) or
  // 0xF8 and above falls to the invalid case.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else
    return 0;
  // A sequence cut off by the end of the input is invalid rather than read past the end.
  if (i + len > bytes.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values above U+10FFFF and
  // encoded surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Runs iconv over the whole input; unconvertible input is replaced and skipped.
bool Iconv(const char* to, const char* from, std::string_view in, std::string& out,
           std::string_view replacement, size_t inputStep) {
  // Returns false only when iconv cannot open the pair of charsets; bad input is replaced, not
  // reported.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  std::vector<char> buf(4096);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG means the 4096-byte buffer filled; its contents are already appended, so looping
      // with an emptied buffer continues the conversion.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated input): replace one unit and go on.
      out.append(replacement);
      const size_t skip = std::min(inputStep, srcLeft);
      src += skip;
      srcLeft -= skip;
    }
  }
  iconv_close(cd);
  return true;
}

// Low byte first; an odd trailing byte is dropped.
std::u16string FromUtf16LeBytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace

// Three bytes per unit is an upper bound, since a surrogate pair (two units) needs only four. D83D
// DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8Raw(out, c);
  }
  return out;
}

// Each bad byte yields one U+FFFD and decoding resumes at the next byte, so the truncated E2 82
// gives two replacement characters.
std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8At(bytes, i, cp);
    if (len == 0) {
      out += kReplacement;
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += len;
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8At(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// When iconv lacks GB18030 the UTF-8 bytes are returned instead; characters it cannot map become
// '?'.
std::string ToGb18030(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  std::string out;
  if (!Iconv("GB18030", "UTF-8", utf8, out, "?", 1)) return utf8;
  return out;
}

// An unknown charset leaves the result empty, as DecodeCharset then does not touch it.
std::u16string FromGb18030(std::string_view bytes) {
  std::u16string out;
  DecodeCharset(bytes, "GB18030", out);
  return out;
}

// The name is compared upper-cased; UTF-8 never reaches iconv.
bool DecodeCharset(std::string_view bytes, std::string_view charset, std::u16string& out) {
  std::string name = ToUpperAscii(charset);
  if (name == "UTF-8" || name == "UTF8") {
    out = FromUtf8(bytes);
    return true;
  }
  // GB2312 and GBK pages in the wild use characters beyond their declared set; GB18030 reads both.
  if (name == "GB2312" || name == "GBK" || name == "CP936" || name == "X-GBK") name = "GB18030";
  std::string utf16;
  // FD FF is U+FFFD in UTF-16LE, written once for each skipped input byte.
  if (!Iconv("UTF-16LE", name.c_str(), bytes, utf16, std::string("\xFD\xFF", 2), 1)) return false;
  out = FromUtf16LeBytes(utf16);
  return true;
}

// The unsigned char cast makes byte 0xE9 become U+00E9 rather than a sign-extended value.
std::u16string FromLatin1(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

// Unlike AppendUtf8Raw, this filters its input, so it accepts any caller value.
void AppendUtf8(std::string& out, char32_t cp) {
  // NUL, surrogates and values beyond Unicode have no place in text.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  AppendUtf8Raw(out, cp);
}

}  // namespace vostra
