#include "host/core/SelectionText.h"

#include <algorithm>

namespace vostra::host {
namespace {

// Code points of a UTF-16 text (a lone surrogate stands for itself).
std::u32string CodePoints(std::u16string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string Utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

bool IsSpace(char32_t c) {
  return c <= 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Chinese, Japanese and Korean script: ideographs, kana, hangul.
bool IsCjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || c == 0x3005;
}

// Letters of the alphabetic scripts a word may be written in: Latin (with its accented
// letters), Greek, Cyrillic; digits go with them ("mp3").
bool IsWordLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) ||
         (c >= 0x400 && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool IsWordJoiner(char32_t c) { return c == '-' || c == '\'' || c == '.' || c == 0x2019; }

// Punctuation that a selection often takes along around a word.
bool IsEnclosing(char32_t c) {
  static constexpr std::u32string_view kMarks =
      U"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
      U"“”‘’«»‹›„‚…·、，。！？；：（）《》〈〉「」『』【】〔〕〖〗～—–";
  return kMarks.find(c) != std::u32string_view::npos;
}

constexpr size_t kMaxWordLetters = 40;
constexpr size_t kMaxCjkWord = 4;

}  // namespace

std::u16string CleanSelection(std::u16string_view text) {
  std::u32string out;
  bool space = false;
  for (char32_t c : CodePoints(text)) {
    if (IsSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(U' ');
    space = false;
    out.push_back(c);
  }
  return Utf16(out);
}

SelectionQuery QueryForSelection(std::u16string_view text) {
  SelectionQuery query{CleanSelection(text), QueryKind::Text};
  std::u32string word = CodePoints(query.text);
  const auto first = std::find_if_not(word.begin(), word.end(), IsEnclosing);
  const auto last = std::find_if_not(word.rbegin(), word.rend(), IsEnclosing).base();
  if (first >= last) return query;
  word = std::u32string(first, last);

  const bool cjk = std::all_of(word.begin(), word.end(), IsCjk);
  const bool alphabetic =
      IsWordLetter(word.front()) && IsWordLetter(word.back()) &&
      std::all_of(word.begin(), word.end(),
                  [](char32_t c) { return IsWordLetter(c) || IsWordJoiner(c); }) &&
      // A number alone is no word to look up.
      std::any_of(word.begin(), word.end(), [](char32_t c) { return c > '9'; });
  if ((cjk && word.size() <= kMaxCjkWord) || (alphabetic && word.size() <= kMaxWordLetters)) {
    query.text = Utf16(word);
    query.kind = QueryKind::Dict;
  }
  return query;
}

bool WatchedClipboardText(std::u16string_view text) {
  const std::u16string cleaned = CleanSelection(text);
  return !cleaned.empty() && CodePoints(cleaned).size() <= kMaxWatchedCharacters;
}

namespace {

// Scripts written without blanks between words, with their punctuation and full-width forms.
bool IsWideScript(char32_t c) {
  return IsCjk(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EndsSentence(std::u32string_view line) {
  size_t end = line.size();
  // Closing quotes and brackets after the mark.
  while (end > 0 &&
         std::u32string_view(U"\"')]\u201D\u2019\u300D\u300F\uFF09").find(line[end - 1]) !=
             std::u32string_view::npos)
    --end;
  return end > 0 &&
         std::u32string_view(U".!?:;\u3002\uFF01\uFF1F\uFF1A\uFF1B\u2026").find(line[end - 1]) !=
             std::u32string_view::npos;
}

bool StartsListItem(std::u32string_view line) {
  if (line.empty()) return false;
  if (line[0] == U'\u2022' || line[0] == U'\u00B7' || line[0] == U'*' ||
      (line[0] == U'-' && line.size() > 1 && line[1] == U' '))
    return true;
  size_t digits = line[0] == U'(' ? 1 : 0;
  const size_t first = digits;
  while (digits < line.size() && line[digits] >= U'0' && line[digits] <= U'9') ++digits;
  return digits > first && digits < line.size() &&
         (line[digits] == U'.' || line[digits] == U')' || line[digits] == U'\u3001');
}

std::u32string_view TrimBlanks(std::u32string_view s) {
  while (!s.empty() && (s.front() == U' ' || s.front() == U'\t' || s.front() == 0x3000))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == U' ' || s.back() == U'\t' || s.back() == 0x3000))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::u16string JoinBrokenLines(std::u16string_view text) {
  std::u32string all = CodePoints(text);
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == U'\r' || all[i] == U'\n') {
      if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(all[i]);
    }
  }
  std::u32string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string_view line = TrimBlanks(lines[i]);
    if (i == 0) {
      out += line;
      continue;
    }
    const std::u32string_view previous = TrimBlanks(lines[i - 1]);
    const bool keep =
        line.empty() || previous.empty() || EndsSentence(previous) || StartsListItem(line);
    if (keep) {
      // Blanks at the end of the line before go with the break.
      while (!out.empty() && (out.back() == U' ' || out.back() == U'\t')) out.pop_back();
      out += U'\n';
      out += line;
      continue;
    }
    const char32_t last = previous.back(), next = line.front();
    if (last == U'-' && previous.size() > 1 && IsAsciiLetter(previous[previous.size() - 2]) &&
        next >= U'a' && next <= U'z') {
      out.pop_back();  // the hyphen that divided the word
    } else if (!IsWideScript(last) && !IsWideScript(next)) {
      out += U' ';
    }
    out += line;
  }
  return Utf16(out);
}

}  // namespace vostra::host
