/*
 * Collects headwords with their articles, plus synonym pairs, and writes them as a StarDict
 * dictionary. Write sorts the headwords in StarDictCompare order and appends each article to
 * .dict, with an .idx entry of word, NUL, big-endian offset (32 or 64 bits) and size. It then maps
 * synonyms to the headwords' sorted positions for .syn and writes the .ifo last. Each file goes to
 * a temporary file that is renamed into place. Synonyms whose headword was never added are dropped
 * in Write, not in AddSynonym.
 */
#include "localdict/StarDictWriter.h"

#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "localdict/StarDict.h"

namespace vostra::localdict {
namespace {

// Most significant byte first, the order the reader's Be32 expects.
void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void PutBe64(std::string& out, uint64_t v) {
  PutBe32(out, static_cast<uint32_t>(v >> 32));
  PutBe32(out, static_cast<uint32_t>(v));
}

// The .ifo is line-based key=value, so a newline in a value would start a new key.
std::string OneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The bytes go to path + ".tmp", which is renamed over path. On failure the temporary file is
// removed and any earlier file at path is left as it was.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes,
                         std::string* error) {
  auto temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so errors while flushing are caught as well.
    if (!out) {
      if (error) *error = "cannot write " + temporary.string();
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    if (error) *error = "cannot write " + path.string() + ": " + ec.message();
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace

// The index ends each word with a NUL, so a word may not contain one; words must be non-empty and
// under 256 bytes.
bool IsValidHeadword(const std::string& word) {
  return !word.empty() && word.size() < 256 && word.find('\0') == std::string::npos;
}

bool StarDictWriter::Add(std::string headword, std::string article) {
  // A repeated headword is refused, and the first article stays.
  if (!IsValidHeadword(headword) || articles_.count(headword)) return false;
  // With a type sequence the last field has no terminator: a NUL would end the article early.
  std::erase(article, '\0');
  articles_.emplace(std::move(headword), std::move(article));
  return true;
}

void StarDictWriter::AddSynonym(std::string synonym, std::string headword) {
  // The headword is not checked here; Write drops pairs whose headword is missing.
  if (!IsValidHeadword(synonym) || synonym == headword) return;
  synonyms_.emplace_back(std::move(synonym), std::move(headword));
}

// Counts each pair whose headword has been added, repeated pairs included.
size_t StarDictWriter::SynonymCount() const {
  size_t n = 0;
  for (const auto& [synonym, headword] : synonyms_) n += articles_.count(headword);
  return n;
}

bool StarDictWriter::Write(const std::filesystem::path& base, std::string* error) const {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (options_.version != "2.4.2" && options_.version != "3.0.0")
    return fail("version must be 2.4.2 or 3.0.0");
  if (options_.offsets64 && options_.version != "3.0.0")
    return fail("64-bit offsets need version 3.0.0");
  if (articles_.empty()) return fail("no entries");
  if (options_.bookname.empty()) return fail("no dictionary name");

  // Pointers into the map avoid copying articles while sorting.
  std::vector<const std::pair<const std::string, std::string>*> sorted;
  sorted.reserve(articles_.size());
  for (const auto& entry : articles_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](auto a, auto b) { return StarDictCompare(a->first, b->first) < 0; });

  std::string dict, idx;
  // The string_view keys point at the map's keys, which stay in place while Write runs.
  std::unordered_map<std::string_view, uint32_t> position;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const auto& [word, article] = *sorted[i];
    position.emplace(word, static_cast<uint32_t>(i));
    // Checked before this entry's offset is written, since that offset must fit in 32 bits.
    if (!options_.offsets64 && dict.size() > UINT32_MAX)
      return fail("articles exceed 4 GB: use 64-bit offsets");
    if (article.size() > UINT32_MAX) return fail("an article exceeds 4 GB");
    idx += word;
    idx += '\0';
    if (options_.offsets64)
      PutBe64(idx, dict.size());
    else
      PutBe32(idx, static_cast<uint32_t>(dict.size()));
    PutBe32(idx, static_cast<uint32_t>(article.size()));
    dict += article;
  }

  std::vector<std::pair<std::string_view, uint32_t>> syn;
  for (const auto& [synonym, headword] : synonyms_)
    if (auto it = position.find(headword); it != position.end())
      syn.emplace_back(synonym, it->second);
  // Sorted by synonym in reader order, then by target, so repeated pairs end up next to each
  // other.
  std::sort(syn.begin(), syn.end(), [](const auto& a, const auto& b) {
    const int c = StarDictCompare(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  // Removes only exact duplicate pairs; one synonym may still name several headwords.
  syn.erase(std::unique(syn.begin(), syn.end()), syn.end());
  std::string synBytes;
  for (const auto& [synonym, target] : syn) {
    synBytes += synonym;
    synBytes += '\0';
    PutBe32(synBytes, target);
  }

  std::string ifo = "StarDict's dict ifo file\n";
  ifo += "version=" + options_.version + "\n";
  ifo += "bookname=" + OneLine(options_.bookname) + "\n";
  ifo += "wordcount=" + std::to_string(sorted.size()) + "\n";
  if (!syn.empty()) ifo += "synwordcount=" + std::to_string(syn.size()) + "\n";
  ifo += "idxfilesize=" + std::to_string(idx.size()) + "\n";
  if (options_.offsets64) ifo += "idxoffsetbits=64\n";
  if (!options_.author.empty()) ifo += "author=" + OneLine(options_.author) + "\n";
  if (!options_.website.empty()) ifo += "website=" + OneLine(options_.website) + "\n";
  if (!options_.description.empty()) ifo += "description=" + OneLine(options_.description) + "\n";
  if (!options_.date.empty()) ifo += "date=" + OneLine(options_.date) + "\n";
  // Every article is written as one field of this type, with no type letter in the .dict.
  ifo += std::string("sametypesequence=") + options_.type + "\n";

  auto path = [&](const char* ext) {
    auto p = base;
    p += ext;
    return p;
  };
  std::error_code ec;
  if (syn.empty()) std::filesystem::remove(path(".syn"), ec);  // a stale one would mislead
  // The .ifo comes last: a dictionary is only found once all its files are in place.
  return WriteFileAtomically(path(".dict"), dict, error) &&
         WriteFileAtomically(path(".idx"), idx, error) &&
         (syn.empty() || WriteFileAtomically(path(".syn"), synBytes, error)) &&
         WriteFileAtomically(path(".ifo"), ifo, error);
}

}  // namespace vostra::localdict
