/*
 * Converts CC-CEDICT text into StarDict entries. Each line is parsed into traditional and
 * simplified forms, tone-marked pinyin and meanings, and all entries are kept in memory until
 * input ends. They are then grouped so each simplified headword gets one article listing all its
 * readings. A traditional spelling becomes a synonym of its headword where it can, and otherwise
 * an extra headword carrying the entries written with it. Unparsable lines count as skipped; blank
 * and # lines are not counted.
 */
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "tools/dictconv/Pinyin.h"
#include "tools/dictconv/Sources.h"

namespace vostra::dictconv {
namespace {

struct CedictEntry {
  std::string traditional, simplified, pinyin;
  std::vector<std::string> meanings;
};

// "傳統 传统 [chuan2 tong3] /tradition/traditional/"
bool ParseLine(std::string_view line, CedictEntry& entry) {
  // Both forms must be non-empty, '[' must follow the second space directly, and a '/' must come
  // after ']'; otherwise the line is refused before entry is touched. The example above gives 傳統,
  // 传统, chuán tǒng and the meanings tradition and traditional.
  const size_t space1 = line.find(' ');
  if (space1 == std::string_view::npos || space1 == 0) return false;
  const size_t space2 = line.find(' ', space1 + 1);
  if (space2 == std::string_view::npos || space2 == space1 + 1) return false;
  const size_t open = line.find('[', space2);
  const size_t close = line.find(']', open == std::string_view::npos ? space2 : open);
  if (open != space2 + 1 || close == std::string_view::npos) return false;
  const size_t slash = line.find('/', close);
  if (slash == std::string_view::npos) return false;
  entry.traditional = line.substr(0, space1);
  entry.simplified = line.substr(space1 + 1, space2 - space1 - 1);
  entry.pinyin = PinyinWithToneMarks(line.substr(open + 1, close - open - 1));
  entry.meanings.clear();
  std::string_view rest = line.substr(slash + 1);
  while (!rest.empty()) {
    const size_t next = rest.find('/');
    const std::string_view meaning = rest.substr(0, next);
    if (!meaning.empty()) entry.meanings.push_back(MarkBracketedPinyin(meaning));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  // Empty pieces from doubled or trailing slashes are dropped, and a line left with no meaning is
  // refused.
  return !entry.meanings.empty();
}

// Joins entries with a blank line. Each begins with the simplified form, then the traditional one
// in parentheses only when it differs, then the pinyin in brackets, then one meaning per line,
// e.g. 传统 (傳統) [chuán tǒng] followed by tradition and traditional.
std::string Article(const std::vector<const CedictEntry*>& entries) {
  std::string text;
  for (const CedictEntry* e : entries) {
    if (!text.empty()) text += "\n\n";
    text += e->simplified;
    if (e->traditional != e->simplified) text += " (" + e->traditional + ")";
    text += " [" + e->pinyin + "]";
    for (const auto& meaning : e->meanings) text += "\n" + meaning;
  }
  return text;
}

}  // namespace

bool ConvertCedict(std::istream& in, localdict::StarDictWriter& writer, ConvertStats& stats,
                   std::string* error) {
  std::vector<CedictEntry> entries;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte-order mark is removed from the first line only; the CR left by CRLF endings is
    // removed from every line.
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    CedictEntry entry;
    if (!ParseLine(line, entry)) {
      ++stats.skipped;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  // Reaching end of file sets only eofbit and failbit, so bad alone separates a read error from a
  // normal end.
  if (in.bad()) {
    if (error) *error = "cannot read the input";
    return false;
  }
  stats.records = entries.size();

  std::map<std::string, std::vector<const CedictEntry*>> groups;  // headword -> its entries
  std::map<std::string, std::set<std::string>> traditionalOf;     // traditional -> simplified forms
  std::map<std::string, std::vector<const CedictEntry*>> writtenTraditionally;
  // The pointers into entries stay valid because the vector is not changed again after reading
  // ends.
  for (const auto& e : entries) {
    groups[e.simplified].push_back(&e);
    if (e.traditional != e.simplified) {
      traditionalOf[e.traditional].insert(e.simplified);
      writtenTraditionally[e.traditional].push_back(&e);
    }
  }
  // A traditional form that is a headword already (乾 beside 干), or that stands for several
  // simplified ones, gets the entries written with it under its own headword: a synonym can
  // lead to one article only, and a headword hides a synonym of the same spelling.
  std::vector<std::pair<std::string, std::string>> synonyms;
  for (const auto& [traditional, simplified] : traditionalOf) {
    if (groups.count(traditional) || simplified.size() > 1) {
      auto& group = groups[traditional];
      for (const CedictEntry* e : writtenTraditionally[traditional]) group.push_back(e);
    } else {
      synonyms.emplace_back(traditional, *simplified.begin());
    }
  }
  // The map yields headwords in byte order, so articles are added in that order; an Add that
  // returns false counts as skipped.
  for (const auto& [headword, group] : groups)
    if (!writer.Add(headword, Article(group))) ++stats.skipped;
  // Synonyms are added only after every headword, including those made from traditional forms.
  for (auto& [synonym, headword] : synonyms) writer.AddSynonym(synonym, headword);
  return true;
}

}  // namespace vostra::dictconv
