/*
 * Trims, folds case, replaces, splits and formats UTF-16 text, with a few byte-string twins. Two
 * kinds of case folding live side by side: the ASCII-only AsciiLower and AsciiUpper templates from
 * the header, for names and codes, and LowerChar, which lowercases any BMP character through one
 * process-wide UTF-8 ctype locale built on first use. Trim and the ASCII comparisons are templates
 * over the view type, so the char and char16_t overloads share one body.
 */
#include "StrUtil.h"

#include <clocale>
#include <type_traits>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace vostra {
namespace {

template <class View>
View TrimImpl(View s) {
  // The double cast makes a byte such as 0xC3 compare as 195 rather than as a negative signed
  // char, so UTF-8 lead bytes are never trimmed away as if they were blanks.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned>(
                      static_cast<std::make_unsigned_t<typename View::value_type>>(s[b])) <= 0x20)
    ++b;
  while (e > b &&
         static_cast<unsigned>(
             static_cast<std::make_unsigned_t<typename View::value_type>>(s[e - 1])) <= 0x20)
    --e;
  return s.substr(b, e - b);
}

// The locale is created once and kept for the life of the process; without C.UTF-8 the plain C
// locale is used, which may leave non-ASCII letters unchanged.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// ASCII is folded without the locale; a lone surrogate half is returned as is; a lowered value
// above 0xFFFF would not fit, so the original is kept. Under C.UTF-8, U+00C4 becomes U+00E4.
char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const wint_t lower = towlower_l(static_cast<wint_t>(c), Utf8Locale());
  return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

}  // namespace

std::u16string Trim(std::u16string_view s) { return std::u16string(TrimImpl(s)); }
std::string Trim(std::string_view s) { return std::string(TrimImpl(s)); }

namespace {
template <class View>
bool EqualsFolded(View a, View b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
}  // namespace

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsFolded(a, b);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) { return EqualsFolded(a, b); }

// Tries every start position in turn; an empty `what` matches at position 0, even in an empty
// text.
bool ContainsIgnoreAsciiCase(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return false;
  for (size_t i = 0; i + what.size() <= text.size(); ++i)
    if (EqualsFolded(text.substr(i, what.size()), what)) return true;
  return false;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

std::u16string ToLowerCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

std::u16string ToUpperAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = AsciiUpper(c);
  return out;
}

// An empty `from` returns a copy, since searching for it would never advance. The search resumes
// after each match, so "aaa" with "aa" to "b" gives "ba".
std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return std::u16string(s);
  std::u16string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = s.find(from, pos);
    if (hit == std::u16string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// A CR directly followed by LF counts as one break; "a\r\nb\n" gives {"a","b"}, while "a\n\nb"
// gives {"a","","b"}.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Only "%s" is a placeholder; a lone trailing '%' is copied. "%s-%s" with {"x"} gives "x-".
std::u16string FormatTemplate(std::u16string_view pattern,
                              std::initializer_list<std::u16string_view> values) {
  std::u16string out;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
      if (next != values.end()) out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// to_string yields only ASCII digits and '-', so widening each byte gives the exact UTF-16 text.
std::u16string IntToStr(long long value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

}  // namespace vostra
