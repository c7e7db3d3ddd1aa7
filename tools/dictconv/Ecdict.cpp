/*
 * Converts ECDICT CSV into StarDict entries by streaming the input through libcsv in 64 KiB
 * chunks. The parser's field and record callbacks feed a Reader that collects one row at a time.
 * The first row is the header that maps column names to positions. Each later row becomes an
 * article built from the phonetic, translation and exchange columns and goes to the StarDictWriter
 * at once, so rows are not held in memory. Input with no record, or whose header has no word
 * column, fails the conversion.
 */
#include <csv.h>

#include <map>
#include <string_view>
#include <vector>

#include "common/StrUtil.h"
#include "tools/dictconv/Sources.h"

namespace vostra::dictconv {
namespace {

// ECDICT keeps line breaks inside a field as "\n" (and "\r", "\\").
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'r' || next == '\\') {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "p:perceived/d:perceived/i:perceiving/3:perceives" and "0:perceive/1:p".
std::vector<std::string> WordForms(std::string_view exchange) {
  // Each item is letter:value. p, d, i, 3, r, t and s name inflected forms; 0 gives the lemma, and
  // 1 lists which of those forms this word is of the lemma.
  static const std::map<char, const char*> kNames = {
      {'p', "过去式"}, {'d', "过去分词"}, {'i', "现在分词"}, {'3', "第三人称单数"},
      {'r', "比较级"}, {'t', "最高级"},   {'s', "复数"}};
  std::string forms, lemma, lemmaKinds;
  while (!exchange.empty()) {
    const size_t slash = exchange.find('/');
    const std::string_view item = exchange.substr(0, slash);
    exchange.remove_prefix(slash == std::string_view::npos ? exchange.size() : slash + 1);
    // Items shorter than three characters or without a colon in second place are ignored, as are
    // letters missing from the table.
    if (item.size() < 3 || item[1] != ':') continue;
    const std::string_view value = item.substr(2);
    if (item[0] == '0') {
      lemma = value;
    } else if (item[0] == '1') {
      for (char kind : value)
        if (auto it = kNames.find(kind); it != kNames.end())
          lemmaKinds += std::string(lemmaKinds.empty() ? "" : "、") + it->second;
    } else if (auto it = kNames.find(item[0]); it != kNames.end()) {
      forms += std::string(forms.empty() ? "" : "；") + it->second + " " + std::string(value);
    }
  }
  // For example, "0:perceive/1:p" gives the single line 原形: perceive（过去式）, and
  // "p:perceived/i:perceiving" gives 词形: 过去式 perceived；现在分词 perceiving.
  std::vector<std::string> lines;
  if (!forms.empty()) lines.push_back("词形: " + forms);
  if (!lemma.empty())
    lines.push_back("原形: " + lemma + (lemmaKinds.empty() ? "" : "（" + lemmaKinds + "）"));
  return lines;
}

// State shared by the two libcsv callbacks: OnField appends each field to row, and OnRecord calls
// EndRecord and then clears row. writer and stats must be set before parsing begins.
struct Reader {
  std::vector<std::string> row;
  std::string field;
  std::map<std::string, size_t> columns;
  bool header = true;
  bool badHeader = false;
  localdict::StarDictWriter* writer = nullptr;
  ConvertStats* stats = nullptr;

  std::string Column(const char* name) const {
    const auto it = columns.find(name);
    // A missing column, or a row shorter than the header, gives an empty field instead of failing.
    return it != columns.end() && it->second < row.size() ? row[it->second] : std::string();
  }

  void EndRecord() {
    if (header) {
      header = false;
      for (size_t i = 0; i < row.size(); ++i) {
        std::string name = row[i];
        // A UTF-8 byte-order mark can precede only the first column name.
        if (i == 0 && name.starts_with("\xEF\xBB\xBF")) name.erase(0, 3);
        // emplace keeps the first position when a column name repeats.
        columns.emplace(Trim(name), i);
      }
      // Without a word column every later row is ignored, and ConvertEcdict reports the failure at
      // the end.
      badHeader = !columns.count("word");
      return;
    }
    if (badHeader) return;
    // Every data row counts as a record, even one that is then skipped.
    ++stats->records;
    const std::string word = Trim(Column("word"));
    std::string article;
    auto addLine = [&](const std::string& line) {
      if (!article.empty()) article += '\n';
      article += line;
    };
    if (const std::string phonetic = Trim(Column("phonetic")); !phonetic.empty())
      addLine("[" + phonetic + "]");
    for (const auto& line : TranslationLines(Unescape(Column("translation"))))
      if (!line.empty()) addLine(line);
    for (const auto& line : WordForms(Column("exchange"))) addLine(line);
    // Nothing to show, or a second row for the same word: the first one stays.
    if (article.empty() || !writer->Add(word, article)) ++stats->skipped;
  }

  // Lines of a translation, trimmed.
  static std::vector<std::string> TranslationLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
      const size_t nl = text.find_first_of("\r\n");
      lines.push_back(Trim(text.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
    return lines;
  }
};

void OnField(void* data, size_t length, void* context) {
  auto* reader = static_cast<Reader*>(context);
  // A null data pointer is taken as an empty field.
  reader->row.emplace_back(static_cast<const char*>(data), data ? length : 0);
}

// The int argument is not used.
void OnRecord(int, void* context) {
  auto* reader = static_cast<Reader*>(context);
  reader->EndRecord();
  reader->row.clear();
}

}  // namespace

bool ConvertEcdict(std::istream& in, localdict::StarDictWriter& writer, ConvertStats& stats,
                   std::string* error) {
  csv_parser parser;
  if (csv_init(&parser, 0) != 0) {
    if (error) *error = "cannot start the CSV parser";
    return false;
  }
  Reader reader;
  reader.writer = &writer;
  reader.stats = &stats;
  char buffer[1 << 16];
  bool ok = true;
  // On the last chunk in.read comes up short and sets failbit, but gcount still reports the bytes
  // read, so they are parsed before the loop ends.
  while (ok && in) {
    in.read(buffer, sizeof buffer);
    const size_t n = static_cast<size_t>(in.gcount());
    // csv_parse returns how many bytes it consumed; fewer than were given means a CSV error.
    if (n > 0 && csv_parse(&parser, buffer, n, OnField, OnRecord, &reader) != n) {
      if (error) *error = std::string("bad CSV: ") + csv_strerror(csv_error(&parser));
      ok = false;
    }
  }
  if (ok && in.bad()) {
    if (error) *error = "cannot read the input";
    ok = false;
  }
  // csv_fini delivers a last field and record that have no closing line break. csv_free runs on
  // every path once csv_init has succeeded.
  if (ok) csv_fini(&parser, OnField, OnRecord, &reader);
  csv_free(&parser);
  // header still being true means no record arrived at all, as with empty input.
  if (ok && (reader.header || reader.badHeader)) {
    if (error) *error = "not ECDICT CSV: the header has no \"word\" column";
    ok = false;
  }
  return ok;
}

}  // namespace vostra::dictconv
