/*
 * Reads the compiled-in vocabulary table into dictionary entries (headword, reading, senses,
 * example pairs) and into two-way phrase pairs, then answers lookups over them. Parse fills both
 * lists, and BuiltIn parses the table once and hands out that single instance. Find scans entries
 * by normalized headword and language filters. Translate tries the phrases first and falls back to
 * Find. FindWithChinese picks the direction of a lookup from the word's script via ScriptLanguage.
 */
#include "tools/simulator/Vocabulary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace vostra::sim {

extern const char kVocabularyTable[];  // vocabulary.txt, compiled in

namespace {

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Trimmed, inner blanks collapsed to one, ASCII letters in lower case.
std::string Normalize(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : TrimView(s)) {
    // Any run of blanks becomes one pending space, written only before the next non-blank byte, so
    // "  Hello\t World " yields "hello world"; only ASCII letters are lowered, and UTF-8 bytes
    // pass through unchanged.
    if (static_cast<unsigned char>(c) <= ' ') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Normalized, without the closing punctuation of a sentence: "Good morning." = "good morning".
std::string NormalizeText(std::string_view s) {
  std::string out = Normalize(s);
  static constexpr std::array<std::string_view, 7> kEnds = {".", "!", "?", " ", "。", "！", "？"};
  // Strips endings until none is left, so "Really?!" loses "!" and then "?", and "Wait ." loses
  // "." and then the space; the full-width marks are UTF-8 sequences compared as bytes.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view end : kEnds)
      if (out.size() >= end.size() && out.ends_with(end)) {
        out.resize(out.size() - end.size());
        again = true;
      }
  }
  return out;
}

std::pair<std::string, std::string> SplitPair(std::string_view rest, size_t lineNo) {
  const size_t bar = rest.find(" | ");
  if (bar == std::string_view::npos)
    throw std::runtime_error("vocabulary line " + std::to_string(lineNo) + ": missing \" | \"");
  return {std::string(TrimView(rest.substr(0, bar))), std::string(TrimView(rest.substr(bar + 3)))};
}

// Splits "a b rest" into its first two words and the rest.
std::array<std::string, 3> TwoWordsAndRest(std::string_view s, size_t lineNo) {
  std::array<std::string, 3> out;
  // Each of the first two words must be followed by a space, so "en zh" or "en zh " throws as too
  // short; the rest is trimmed and may itself contain spaces.
  for (int i = 0; i < 2; ++i) {
    s = TrimView(s);
    const size_t space = s.find(' ');
    if (space == std::string_view::npos)
      throw std::runtime_error("vocabulary line " + std::to_string(lineNo) + ": too short");
    out[i] = std::string(s.substr(0, space));
    s.remove_prefix(space + 1);
  }
  out[2] = std::string(TrimView(s));
  return out;
}

char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, anything
  // else four; a sequence running past the end is taken as one byte. For E4 B8 AD: length 3, cp
  // 0x4, then 0x138, then 0x4E2D.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
  if (i + length > s.size()) length = 1;
  char32_t cp = length == 1   ? lead
                : length == 2 ? (lead & 0x1F)
                : length == 3 ? (lead & 0x0F)
                              : (lead & 0x07);
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

}  // namespace

std::string Entry::FirstMeaning() const {
  if (senses.empty()) return {};
  std::string_view meanings = senses.front().meanings;
  size_t end = meanings.size();
  // The earliest full-width or ASCII semicolon or comma ends the first meaning; an absent
  // separator gives npos, which min ignores, so "dawn；morning" and "dawn, early" both give "dawn".
  for (std::string_view separator : {"；", ";", "，", ","})
    end = std::min(end, meanings.find(separator));
  return std::string(TrimView(meanings.substr(0, end)));
}

std::vector<std::string> Entry::SenseLines() const {
  std::vector<std::string> lines;
  for (const Sense& sense : senses)
    lines.push_back(sense.pos.empty() ? sense.meanings : sense.pos + " " + sense.meanings);
  return lines;
}

Vocabulary Vocabulary::Parse(std::string_view table) {
  Vocabulary vocabulary;
  // Points at the newest entry so that reading, sense and example lines attach to it. It is taken
  // again after each push_back, which may move the vector, and a phrase line clears it, so those
  // keywords throw until the next entry.
  Entry* entry = nullptr;
  size_t lineNo = 0;
  while (!table.empty()) {
    const size_t newline = table.find('\n');
    std::string_view line = table.substr(0, newline);
    table.remove_prefix(newline == std::string_view::npos ? table.size() : newline + 1);
    // Counted before blank and # lines are skipped, so error messages name the actual line of the
    // table.
    ++lineNo;
    line = TrimView(line);
    if (line.empty() || line.front() == '#') continue;
    const size_t space = line.find(' ');
    const std::string_view keyword = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (keyword == "entry") {
      auto [lang, target, word] = TwoWordsAndRest(rest, lineNo);
      vocabulary.entries_.push_back(Entry{lang, target, word, {}, {}, {}});
      entry = &vocabulary.entries_.back();
    } else if (keyword == "phrase") {
      auto [langA, langB, texts] = TwoWordsAndRest(rest, lineNo);
      auto [textA, textB] = SplitPair(texts, lineNo);
      vocabulary.phrases_.push_back(Phrase{langA, langB, textA, textB});
      entry = nullptr;
    } else if (!entry) {
      throw std::runtime_error("vocabulary line " + std::to_string(lineNo) + ": outside an entry");
    } else if (keyword == "reading") {
      entry->reading = std::string(TrimView(rest));
    } else if (keyword == "sense") {
      // The part of speech may be empty: "sense | meanings".
      auto [pos, meanings] = SplitPair(" " + std::string(rest), lineNo);
      entry->senses.push_back(Sense{pos, meanings});
    } else if (keyword == "example") {
      auto [source, target] = SplitPair(rest, lineNo);
      entry->examples.push_back(ExamplePair{source, target});
    } else {
      throw std::runtime_error("vocabulary line " + std::to_string(lineNo) + ": unknown \"" +
                               std::string(keyword) + "\"");
    }
  }
  return vocabulary;
}

const Vocabulary& Vocabulary::BuiltIn() {
  // Parsed on the first call only, and the language runs this initialization once even with
  // concurrent callers; if Parse throws, the caller gets the exception and the next call parses
  // again.
  static const Vocabulary vocabulary = Parse(kVocabularyTable);
  return vocabulary;
}

const Entry* Vocabulary::Find(std::string_view word, std::string_view from,
                              std::string_view to) const {
  const std::string key = Normalize(word);
  if (key.empty()) return nullptr;
  const Entry* best = nullptr;
  for (const Entry& entry : entries_) {
    if (Normalize(entry.word) != key) continue;
    if (!from.empty() && entry.lang != from) continue;
    if (!to.empty() && entry.target != to) continue;
    const std::string_view preferred = entry.lang == "zh" ? "en" : "zh";
    // The first match stays unless a later one has the preferred target and the kept one does not.
    // For an English word with entries to fr and then to zh, the zh entry wins; a zh word prefers
    // en.
    if (!best || (best->target != preferred && entry.target == preferred)) best = &entry;
  }
  return best;
}

const Entry* Vocabulary::FindWithChinese(std::string_view word, std::string_view foreign) const {
  const std::string script = ScriptLanguage(word);
  if (script == "zh") return Find(word, "zh", foreign);
  // Kana makes the word "ja" and Hangul makes it "ko"; a word in neither script is taken to be in
  // `foreign`.
  return Find(word, script.empty() ? foreign : std::string_view(script), "zh");
}

std::optional<std::string> Vocabulary::Translate(std::string_view text, std::string_view from,
                                                 std::string_view to) const {
  const std::string key = NormalizeText(text);
  if (key.empty()) return std::nullopt;
  // Phrases match in either direction and the first match wins. Case, extra blanks and closing
  // punctuation are ignored.
  for (const Phrase& phrase : phrases_) {
    if (phrase.langA == from && phrase.langB == to && NormalizeText(phrase.textA) == key)
      return phrase.textB;
    if (phrase.langB == from && phrase.langA == to && NormalizeText(phrase.textB) == key)
      return phrase.textA;
  }
  // The fallback matches the text as a headword with Normalize only, so closing punctuation is
  // kept here. An entry without senses yields an empty string rather than nothing.
  if (const Entry* entry = Find(text, from, to)) return entry->FirstMeaning();
  return std::nullopt;
}

std::string ScriptLanguage(std::string_view utf8) {
  bool han = false, hangul = false;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    // Kana decides at once. Chinese characters outrank Hangul, which is tested in its syllable and
    // Jamo blocks.
    if (cp >= 0x3040 && cp <= 0x30FF) return "ja";
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF)) han = true;
    if ((cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF)) hangul = true;
  }
  return han ? "zh" : hangul ? "ko" : "";
}

std::string LanguageOfCode(std::string_view code) {
  static const std::pair<std::string_view, std::string_view> kCodes[] = {
      {"zh-chs", "zh"}, {"zh-cn", "zh"}, {"zh_cn", "zh"}, {"cn", "zh"},  {"ch", "zh"}, {"zh", "zh"},
      {"en", "en"},     {"eng", "en"},   {"ja", "ja"},    {"jap", "ja"}, {"jp", "ja"}, {"ko", "ko"},
      {"kr", "ko"},     {"fr", "fr"},    {"de", "de"},    {"ru", "ru"},  {"it", "it"}, {"es", "es"},
      {"pt", "pt"},     {"pt-pt", "pt"}, {"ar", "ar"},
  };
  const std::string key = Normalize(code);
  for (const auto& [name, lang] : kCodes)
    if (key == name) return std::string(lang);
  return {};
}

}  // namespace vostra::sim
