#include "engines/text/TextParts.h"

#include <algorithm>

namespace vostra::text {
namespace {

bool IsBlank(char16_t c) { return c <= 0x20 || c == 0x00A0 || c == 0x3000; }
bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

bool EndsSentence(char16_t c) { return c == u'.' || c == u'!' || c == u'?'; }
// Full-width ends need no blank after them: the sentence ends there.
bool EndsSentenceWide(char16_t c) { return c == u'。' || c == u'！' || c == u'？' || c == u'…'; }
bool ClosesSentence(char16_t c) {
  return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == u'”' || c == u'’' ||
         c == u'」' || c == u'』' || c == u'）' || c == u'】' || c == u'»';
}

// Where the sentence that `text[start]` belongs to ends, the blanks after it included.
size_t SentenceEnd(std::u16string_view text, size_t start) {
  size_t i = start;
  while (i < text.size()) {
    const char16_t c = text[i++];
    if (IsLineBreak(c)) break;
    if (!EndsSentence(c) && !EndsSentenceWide(c)) continue;
    const bool wide = EndsSentenceWide(c);
    size_t j = i;
    while (j < text.size() &&
           (EndsSentence(text[j]) || EndsSentenceWide(text[j]) || ClosesSentence(text[j])))
      ++j;
    if (wide || j == text.size() || IsBlank(text[j])) {
      i = j;
      break;
    }
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// The cut of an overlong piece beginning at `start`: after its last blank within the limit,
// else at the limit itself, never between the halves of a surrogate pair.
size_t CutWithin(std::u16string_view text, size_t start, size_t limit) {
  const size_t end = start + limit;
  // A blank right at the limit still ends a piece of the full length.
  for (size_t i = std::min(end + 1, text.size()); i > start + 1; --i)
    if (IsBlank(text[i - 1]) && !IsBlank(text[i - 2])) {
      size_t cut = i;
      while (cut < text.size() && IsBlank(text[cut])) ++cut;  // the blanks are the gap
      return cut;
    }
  return IsHighSurrogate(text[end - 1]) && end - 1 > start ? end - 1 : end;
}

TextPart MakePart(std::u16string_view piece) {
  size_t textEnd = piece.size();
  while (textEnd > 0 && IsBlank(piece[textEnd - 1])) --textEnd;
  return {std::u16string(piece.substr(0, textEnd)), std::u16string(piece.substr(textEnd))};
}

}  // namespace

std::vector<TextPart> SplitAtSentenceEnds(std::u16string_view text, size_t limit) {
  if (limit == 0 || text.size() <= limit) return {{std::u16string(text), {}}};
  std::vector<TextPart> parts;
  size_t partStart = 0, partEnd = 0;
  const auto flush = [&] {
    if (partEnd > partStart) parts.push_back(MakePart(text.substr(partStart, partEnd - partStart)));
    partStart = partEnd;
  };
  while (partEnd < text.size()) {
    const size_t sentenceEnd = SentenceEnd(text, partEnd);
    // The blanks after a sentence travel as the gap, so they need no room in the part.
    size_t sentenceText = sentenceEnd;
    while (sentenceText > partEnd && IsBlank(text[sentenceText - 1])) --sentenceText;
    if (sentenceText - partStart <= limit) {
      partEnd = sentenceEnd;
      continue;
    }
    flush();
    // A sentence that does not fit a part of its own is cut into pieces.
    while (sentenceText - partStart > limit) {
      partEnd = CutWithin(text, partStart, limit);
      flush();
    }
    partEnd = std::max(partEnd, sentenceEnd);
  }
  flush();
  return parts;
}

std::u16string JoinParts(const std::vector<TextPart>& parts,
                         const std::vector<std::u16string>& translations, bool spaced) {
  std::u16string joined;
  for (size_t i = 0; i < translations.size(); ++i) {
    joined += translations[i];
    if (i + 1 >= translations.size() || i >= parts.size()) continue;
    const std::u16string& gap = parts[i].gap;
    std::u16string breaks;
    for (const char16_t c : gap)
      if (IsLineBreak(c)) breaks += c;
    if (!breaks.empty()) {
      joined += breaks;
    } else if (!gap.empty() && spaced) {
      joined += u' ';
    }
  }
  return joined;
}

}  // namespace vostra::text
