// Conversions between the UTF-16 text used inside the program and the byte encodings at its edges.
#pragma once
#include <string>
#include <string_view>

namespace vostra {

// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 -> UTF-16. Invalid sequences become U+FFFD; never throws.
std::u16string FromUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// GB18030 covers all of Unicode and is a superset of the Chinese Windows code page (936).
std::string ToGb18030(std::u16string_view text);
std::u16string FromGb18030(std::string_view bytes);

// Decodes bytes in the named charset (any spelling iconv accepts: "gbk", "GB2312", "utf-8", ...).
// Returns false when the charset is unknown; invalid sequences become U+FFFD.
bool DecodeCharset(std::string_view bytes, std::string_view charset, std::u16string& out);

// Every byte becomes one character of the same value.
std::u16string FromLatin1(std::string_view bytes);

// Shorthand for literals and test code: UTF-8 -> UTF-16.
inline std::u16string U16(std::string_view utf8) { return FromUtf8(utf8); }

// Appends one code point as UTF-8; NUL, a surrogate or a value beyond Unicode becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace vostra
