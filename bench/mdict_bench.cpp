// The local dictionaries on a large MDict dictionary and on the same articles as StarDict: a
// .mdx of about 100 MB (zlib record blocks of 64 KB) written by the tests' writer at bench time,
// then per format: a new collection opened and one word looked up (files in the page cache),
// and warm lookups of sampled headwords in turn for at least a second, each in a block of its
// own, and of one word again and again. Prints a table; bench/run calls it.
//
//   mdict_bench [--megabytes N] [--runs N] [--keep DIR]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/TextCodec.h"
#include "tests/localdict/MdictWriter.h"
#include "localdict/LocalDictionaries.h"
#include "localdict/Mdict.h"
#include "localdict/StarDictWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vostra::localdict::LocalDictionaries;
using vostra::localdict::LocalDictionariesOptions;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Headwords and HTML articles of a learner's dictionary's shape: a few hundred words of text
// from a vocabulary of made-up words, so that zlib packs them about as tightly as real ones.
std::vector<std::pair<std::string, std::string>> MakeArticles(uint64_t megabytes) {
  std::mt19937 random(27);
  std::vector<std::string> vocabulary;
  const char* syllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",   "ti", "vo",
                             "zen", "ple", "tra", "dor", "ish", "ment", "ly"};
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int n = 2 + static_cast<int>(random() % 3); n > 0; --n) w += syllables[random() % 15];
    vocabulary.push_back(w);
  }
  std::vector<std::pair<std::string, std::string>> entries;
  uint64_t stored = 0;
  const uint64_t target = megabytes << 20;
  for (size_t i = 0; stored < target; ++i) {
    std::string word = vocabulary[i % vocabulary.size()] + std::to_string(i);
    std::string html =
        "<div class=\"entry\"><h2>" + word + "</h2><span class=\"pos\">n.</span><ol>";
    for (int sense = 0; sense < 4; ++sense) {
      html += "<li><span class=\"def\">";
      for (int n = 0; n < 30; ++n) html += vocabulary[random() % vocabulary.size()] + " ";
      html += "</span><span class=\"zh\">解释" + std::to_string(random() % 1000) + "</span></li>";
    }
    html += "</ol></div>";
    stored += html.size() / 4 + word.size();  // about what zlib leaves of it
    entries.emplace_back(std::move(word), std::move(html));
  }
  return entries;
}

struct Figures {
  double first = 0, spread = 0, same = 0;
};

Figures Measure(const fs::path& folder, const std::vector<std::string>& words, int runs) {
  LocalDictionariesOptions options;
  options.standardFolders = false;
  options.extraFolders = {folder};
  options.hunspellFolders = {};
  Figures f;
  std::vector<double> first;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    LocalDictionaries local(options);
    const auto result =
        local.Lookup(vostra::FromUtf8(words[static_cast<size_t>(r) * 7 % words.size()]));
    first.push_back(Ms(Clock::now() - start));
    if (result.entries.empty())
      std::fprintf(stderr, "first lookup found nothing in %s\n", folder.c_str());
  }
  f.first = Median(first);
  LocalDictionaries local(options);
  local.Lookup(vostra::FromUtf8(words[0]));
  auto perLookup = [&](bool same) {
    std::vector<std::u16string> queries;
    for (const auto& w : words) queries.push_back(vostra::FromUtf8(same ? words[0] : w));
    size_t lookups = 0, found = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.0) {
      for (const auto& q : queries) found += !local.Lookup(q).entries.empty();
      lookups += queries.size();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (found != lookups)
      std::fprintf(stderr, "%zu of %zu warm lookups found nothing\n", lookups - found, lookups);
    return seconds * 1000.0 / lookups;
  };
  f.spread = perLookup(false);
  f.same = perLookup(true);
  return f;
}

// The MDict reader alone: opening, the first lookup (the keys decoded) and warm lookups of the
// HTML articles, without the text the engine makes of them.
struct ReaderFigures {
  double open = 0, first = 0, warm = 0;
};

ReaderFigures MeasureReader(const fs::path& mdx, const std::vector<std::string>& words, int runs) {
  ReaderFigures f;
  std::vector<double> opens, firsts;
  std::vector<vostra::localdict::MdictArticle> articles;
  std::string error;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    auto book = vostra::localdict::MdictBook::Open(mdx, {}, &error);
    const auto opened = Clock::now();
    if (!book ||
        !book->Articles(words[static_cast<size_t>(r) * 7 % words.size()], articles, &error) ||
        articles.empty())
      std::fprintf(stderr, "reader: %s\n", error.c_str());
    opens.push_back(Ms(opened - start));
    firsts.push_back(Ms(Clock::now() - opened));
  }
  f.open = Median(opens);
  f.first = Median(firsts);
  auto book = vostra::localdict::MdictBook::Open(mdx, {}, &error);
  book->Articles(words[0], articles, &error);
  size_t lookups = 0;
  const auto start = Clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    for (const auto& w : words) book->Articles(w, articles, &error);
    lookups += words.size();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  f.warm = seconds * 1000.0 / lookups;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 100;
  int runs = 5;
  fs::path keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--megabytes")
      megabytes = std::stoull(value);
    else if (option == "--runs")
      runs = std::stoi(value);
    else if (option == "--keep")
      keep = value;
  }
  char pattern[] = "/tmp/vostra-mdict-bench-XXXXXX";
  const fs::path work = keep.empty() ? fs::path(mkdtemp(pattern)) : keep;
  const fs::path mdictFolder = work / "mdict", starFolder = work / "stardict";
  auto entries = MakeArticles(megabytes);
  vostra::test::MdictWriterOptions o;
  o.title = "Big";
  o.keysPerBlock = 1500;
  o.recordBlockSize = 64 << 10;
  o.encipherIndex = true;
  // As builders write them: sorted with case folded and punctuation left out; and once in no
  // order at all, which makes the first lookup read every key.
  const fs::path shuffled = work / "shuffled" / "big.mdx";
  if (!fs::exists(shuffled)) {
    fs::create_directories(shuffled.parent_path());
    std::shuffle(entries.begin(), entries.end(), std::mt19937(5));
    std::ofstream(shuffled, std::ios::binary) << vostra::test::WriteMdict(entries, o);
  }
  auto folded = [](const std::string& word) {
    std::string f;
    for (char c : word)
      if (std::isalnum(static_cast<unsigned char>(c)))
        f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
  };
  std::sort(entries.begin(), entries.end(),
            [&](const auto& a, const auto& b) { return folded(a.first) < folded(b.first); });
  if (!fs::exists(mdictFolder / "big.mdx")) {
    fs::create_directories(mdictFolder);
    std::ofstream(mdictFolder / "big.mdx", std::ios::binary)
        << vostra::test::WriteMdict(entries, o);
  }
  if (!fs::exists(starFolder / "big.ifo")) {
    fs::create_directories(starFolder);
    vostra::localdict::StarDictWriterOptions so;
    so.bookname = "Big";
    so.type = 'h';
    vostra::localdict::StarDictWriter writer(so);
    for (const auto& [word, html] : entries) writer.Add(word, html);
    std::string error;
    if (!writer.Write(starFolder / "big", &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  std::vector<std::string> words;
  for (size_t i = 0; i < entries.size() && words.size() < 1000; i += entries.size() / 1000 + 1)
    words.push_back(entries[i].first);
  std::shuffle(words.begin(), words.end(), std::mt19937(9));
  // Both sets of files read once, so that both are measured from the page cache.
  for (const auto& entry : fs::recursive_directory_iterator(work))
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<char> buffer(1 << 20);
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
      }
    }
  const ReaderFigures reader = MeasureReader(mdictFolder / "big.mdx", words, runs);
  const ReaderFigures unordered = MeasureReader(shuffled, words, runs);
  const Figures mdict = Measure(mdictFolder, words, runs);
  const Figures star = Measure(starFolder, words, runs);
  std::printf(
      "MDict (%.1f MB .mdx, %zu entries, zlib record blocks of 64 KB, enciphered key index) "
      "beside\n"
      "StarDict (.idx and plain .dict of the same articles), %zu sampled headwords, median of %d "
      "runs\n",
      static_cast<double>(fs::file_size(mdictFolder / "big.mdx")) / (1 << 20), entries.size(),
      words.size(), runs);
  std::printf("%-44s %9.2f ms\n", "MDict reader: open (header, block indexes)", reader.open);
  std::printf("%-44s %9.2f ms\n", "MDict reader: first lookup (keys decoded)", reader.first);
  std::printf("%-44s %9.4f ms\n", "MDict reader: warm lookup, HTML articles", reader.warm);
  std::printf("%-44s %9.2f ms\n", "MDict reader, keys in no order: first lookup", unordered.first);
  std::printf("%-44s %12s %12s\n", "engine (LocalDictionaries, text answer)", "MDict", "StarDict");
  std::printf("%-44s %9.2f ms %9.2f ms\n", "open + first lookup", mdict.first, star.first);
  std::printf("%-44s %9.4f ms %9.4f ms\n", "warm lookup, sampled words in turn", mdict.spread,
              star.spread);
  std::printf("%-44s %9.4f ms %9.4f ms\n", "warm lookup, one word again", mdict.same, star.same);
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
