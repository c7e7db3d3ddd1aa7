// Small text helpers on UTF-16 strings.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vostra {

// Removes blanks and control characters (code <= 0x20) at both ends, like the Delphi Trim.
std::u16string Trim(std::u16string_view s);
std::string Trim(std::string_view s);

// ASCII case folding: only the letters A-Z and a-z, so that no locale and no other script
// changes a comparison of names, tags, headers or codes.
template <class Char>
constexpr Char AsciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? Char(c + 32) : c;
}
template <class Char>
constexpr Char AsciiUpper(Char c) {
  return c >= Char('a') && c <= Char('z') ? Char(c - 32) : c;
}

// Compares letters A-Z without regard to case; every other character must match exactly.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool ContainsIgnoreAsciiCase(std::string_view text, std::string_view what);
std::string ToUpperAscii(std::string_view s);
// Compares without regard to case for all letters that have a simple case mapping.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
std::u16string ToLowerCase(std::u16string_view s);
std::u16string ToUpperAscii(std::u16string_view s);

// Replaces every occurrence of `from` (non-empty) by `to`.
std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from, std::u16string_view to);

// Splits at CR LF, CR or LF; an empty text gives no lines, a final line break no empty last line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Fills the "%s" placeholders of a template with the values in order; placeholders beyond the
// values stay empty, values beyond the placeholders are ignored.
std::u16string FormatTemplate(std::u16string_view pattern,
                              std::initializer_list<std::u16string_view> values);

// Decimal text of an integer.
std::u16string IntToStr(long long value);

}  // namespace vostra
