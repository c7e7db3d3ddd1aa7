/*
 * Converts between UTF-8 and code points, derives case variants under the C.UTF-8 character
 * classes, trims and joins article lines, and keeps the per-lookup article budget. DecodeUtf8 and
 * EncodeUtf8 underlie CaseVariants. AppendArticle and NoteLeftOut both put one empty line before
 * what they add to a non-empty entry. ArticleBudget pairs FirstTime, which skips an (offset, size)
 * met before, with Take, which counts only what fits.
 */
#include "localdict/TextUtil.h"

#include "common/TextCodec.h"

#include <wctype.h>

#include "common/StrUtil.h"
#include "localdict/Dictionary.h"

namespace vostra::localdict {

locale_t Utf8CLocale() {
  // Built once on the first call; falls back to the plain C locale when C.UTF-8 cannot be made.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx
    // gives 4; a continuation byte or 0xF8 and above gives 0, which fails below.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms are rejected like bad bytes (C0 80 decodes to 0 with length 2, below 0x80),
    // as are values past U+10FFFF and surrogates.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    // Only one byte is consumed on failure, so each byte of a broken sequence becomes its own
    // U+FFFD.
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp;
    i += len;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

std::vector<std::string> CaseVariants(std::string_view utf8) {
  const std::u32string word = DecodeUtf8(utf8);
  std::u32string lower = word, upper = word;
  for (auto& c : lower) c = towlower_l(c, Utf8CLocale());
  for (auto& c : upper) c = towupper_l(c, Utf8CLocale());
  std::u32string capital = lower;
  // "hELLO" gives lower "hello", upper "HELLO" and capital "Hello"; none equals the input, so all
  // three are kept.
  if (!capital.empty()) capital[0] = upper[0];
  std::vector<std::string> variants;
  for (const auto& v : {lower, upper, capital}) {
    std::string encoded = EncodeUtf8(v);
    // "Hello" yields only "hello" and "HELLO", its capital form being the input itself.
    if (encoded == utf8) continue;
    bool seen = false;
    for (const auto& w : variants) seen = seen || w == encoded;
    if (!seen) variants.push_back(std::move(encoded));
  }
  return variants;
}

std::vector<std::u16string> TextLines(std::u16string_view text) {
  std::vector<std::u16string> lines = SplitLines(text);
  auto blank = [](const std::u16string& line) { return Trim(line).empty(); };
  size_t first = 0, last = lines.size();
  while (first < last && blank(lines[first])) ++first;
  while (last > first && blank(lines[last - 1])) --last;
  return {std::make_move_iterator(lines.begin() + first),
          std::make_move_iterator(lines.begin() + last)};
}

void AppendArticle(std::vector<std::u16string>& lines, std::vector<std::u16string> article) {
  if (article.empty()) return;
  if (!lines.empty()) lines.emplace_back();
  for (auto& line : article) lines.push_back(std::move(line));
}

bool ArticleBudget::FirstTime(uint64_t offset, uint64_t size) {
  return shown_.emplace(offset, size).second;
}

bool ArticleBudget::Take(uint64_t size) {
  // An article past the limit of one is not counted: reading it fails with its own reason.
  if (size > kMaxArticleBytes) return true;
  // Subtracting rather than adding cannot overflow, since every accepted size fits in what remains
  // and so bytes_ stays at or below kMaxLookupBytes.
  if (articles_ >= kMaxArticlesPerLookup || size > kMaxLookupBytes - bytes_) return false;
  ++articles_;
  bytes_ += size;
  return true;
}

void NoteLeftOut(std::vector<std::u16string>& lines) {
  if (!lines.empty()) lines.emplace_back();
  lines.emplace_back(u"……（条目过多，其余从略）");
}

}  // namespace vostra::localdict
