/*
 * Turns numbered pinyin such as chuan2 tong3 into tone-marked pinyin. PinyinWithToneMarks splits
 * text at spaces and passes each syllable to MarkSyllable, which works in UTF-16 so that ü and the
 * marked vowels are single code units. MarkBracketedPinyin applies the same conversion to each
 * bracketed span inside longer text. Tokens that are not letters followed by a tone digit come
 * back unchanged.
 */
#include "tools/dictconv/Pinyin.h"

#include <array>
#include <cctype>

#include "common/TextCodec.h"

namespace vostra::dictconv {
namespace {

// The vowels with the marks of tones 1 to 4.
struct Marked {
  char16_t vowel;
  std::array<char16_t, 4> tones;
};
constexpr Marked kVowels[] = {
    {u'a', {u'ā', u'á', u'ǎ', u'à'}}, {u'e', {u'ē', u'é', u'ě', u'è'}},
    {u'i', {u'ī', u'í', u'ǐ', u'ì'}}, {u'o', {u'ō', u'ó', u'ǒ', u'ò'}},
    {u'u', {u'ū', u'ú', u'ǔ', u'ù'}}, {u'ü', {u'ǖ', u'ǘ', u'ǚ', u'ǜ'}},
    {u'A', {u'Ā', u'Á', u'Ǎ', u'À'}}, {u'E', {u'Ē', u'É', u'Ě', u'È'}},
    {u'I', {u'Ī', u'Í', u'Ǐ', u'Ì'}}, {u'O', {u'Ō', u'Ó', u'Ǒ', u'Ò'}},
    {u'U', {u'Ū', u'Ú', u'Ǔ', u'Ù'}}, {u'Ü', {u'Ǖ', u'Ǘ', u'Ǚ', u'Ǜ'}},
};
// Combining macron, acute, caron and grave for tones 1 to 4, used when no vowel can carry a
// precomposed mark.
constexpr char16_t kCombining[] = {u'\u0304', u'\u0301', u'\u030C', u'\u0300'};

bool IsVowel(char16_t c) {
  for (const auto& v : kVowels)
    if (v.vowel == c) return true;
  return false;
}
char16_t Lower(char16_t c) {
  // std::tolower is applied only to ASCII; Ü is the one non-ASCII letter lowered, which is all the
  // vowel checks need.
  return c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : (c == u'Ü' ? u'ü' : c);
}

// One syllable: letters (u: and v standing for ü) and a tone digit 1-5.
std::u16string MarkSyllable(std::u16string_view token) {
  // A single character, a last character outside 1-5, or any character that is not an ASCII letter
  // (apart from the colon after u) returns the token as it was, so text that is already marked
  // passes through.
  if (token.size() < 2) return std::u16string(token);
  const char16_t digit = token.back();
  if (digit < u'1' || digit > u'5') return std::u16string(token);
  std::u16string letters;
  for (size_t i = 0; i + 1 < token.size(); ++i) {
    char16_t c = token[i];
    if (c == u':' && !letters.empty() && (letters.back() == u'u' || letters.back() == u'U')) {
      letters.back() = letters.back() == u'u' ? u'ü' : u'Ü';
      continue;
    }
    if (c == u'v')
      c = u'ü';
    else if (c == u'V')
      c = u'Ü';
    else if (!(c < 0x80 && std::isalpha(c)))
      return std::u16string(token);
    letters += c;
  }
  const int tone = digit - u'0';
  // Tone 5 is neutral: the digit is dropped and u: or v still become ü, but no mark is added.
  if (tone == 5) return letters;
  // The mark goes on a or e, on the o of "ou", otherwise on the last vowel.
  size_t at = std::u16string::npos;
  for (size_t i = 0; i < letters.size() && at == std::u16string::npos; ++i)
    if (Lower(letters[i]) == u'a' || Lower(letters[i]) == u'e') at = i;
  if (at == std::u16string::npos)
    for (size_t i = 0; i + 1 < letters.size(); ++i)
      if (Lower(letters[i]) == u'o' && Lower(letters[i + 1]) == u'u') at = i;
  // For example, xiu1 has no a, e or ou, so the last vowel u takes the mark: xiū. In lu:e4 the e
  // is found first: lüè.
  if (at == std::u16string::npos)
    for (size_t i = letters.size(); i-- > 0;)
      if (IsVowel(letters[i])) {
        at = i;
        break;
      }
  if (at == std::u16string::npos) {  // m, n, ng, hm: the mark sits on the first letter
    // For example, ng2 becomes n, combining acute, g.
    letters.insert(1, 1, kCombining[tone - 1]);
    return letters;
  }
  for (const auto& v : kVowels)
    if (v.vowel == letters[at]) letters[at] = v.tones[tone - 1];
  return letters;
}

}  // namespace

std::string PinyinWithToneMarks(std::string_view numbered) {
  const std::u16string text = FromUtf8(numbered);
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    // Spaces are copied one at a time, so runs of spaces survive.
    if (text[i] == u' ') {
      out += text[i++];
      continue;
    }
    size_t end = text.find(u' ', i);
    if (end == std::u16string::npos) end = text.size();
    out += MarkSyllable(std::u16string_view(text).substr(i, end - i));
    i = end;
  }
  return ToUtf8(out);
}

// For example, see [chuan2 tong3] becomes see [chuán tǒng]; text after a '[' with no closing ']'
// is copied unchanged.
std::string MarkBracketedPinyin(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('[', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open + 1 - i));
    out += PinyinWithToneMarks(text.substr(open + 1, close - open - 1));
    out += ']';
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace vostra::dictconv
