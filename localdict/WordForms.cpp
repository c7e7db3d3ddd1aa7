/*
 * Finds other forms of a word: base forms through Hunspell stemming and the other Chinese script
 * through OpenCC. BaseForms loads the spellers on its first call, and only for words of letters;
 * OtherScripts opens both converters on its first call, and only for text holding Han characters.
 * Files or converters that cannot be used are recorded in problems_ instead of failing a lookup.
 * Results leave out the word itself and repeats, in the order the spellers or converters give
 * them.
 */
#include "localdict/WordForms.h"

#include <hunspell/hunspell.h>
#include <opencc/opencc.h>

#include <algorithm>
#include <cwctype>
#include <fstream>

#include "common/StrUtil.h"
#include "localdict/TextUtil.h"

namespace vostra::localdict {
namespace {

namespace fs = std::filesystem;

// Hunspell reads the .aff and .dic whole; larger files are not spelling dictionaries.
constexpr uintmax_t kMaxSpellerFile = uintmax_t(64) << 20;

// Han ideographs: Extension A, the Unified Ideographs, the Compatibility Ideographs and the
// supplementary ideographs from U+20000 to U+3134F.
bool IsHan(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}

// 1 to 64 code points, each a non-Han letter, an apostrophe or a hyphen: "don't" and "well-known"
// qualify, "3rd" or two words with a space do not.
bool IsWordOfLetters(std::string_view utf8) {
  const std::u32string text = DecodeUtf8(utf8);
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char32_t c) {
    return c == U'\'' || c == U'-' ||
           (iswalpha_l(static_cast<wint_t>(c), Utf8CLocale()) && !IsHan(c));
  });
}

// The SET line of an .aff: the encoding of both files.
std::string AffixEncoding(const fs::path& aff) {
  std::ifstream in(aff);
  std::string line;
  // Only the first 200 lines are searched; without a SET line the encoding is taken as ISO8859-1,
  // which LoadSpellers then rejects.
  for (int n = 0; n < 200 && std::getline(in, line); ++n)
    if (line.starts_with("SET ")) return ToUpperAscii(Trim(std::string_view(line).substr(4)));
  return "ISO8859-1";
}

}  // namespace

bool HasHan(std::string_view utf8) {
  for (char32_t c : DecodeUtf8(utf8))
    if (IsHan(c)) return true;
  return false;
}

struct WordForms::Speller {
  Hunhandle* handle = nullptr;
  ~Speller() {
    if (handle) Hunspell_destroy(handle);
  }
};

struct WordForms::Converter {
  // -1 is what opencc_open returns on failure, so it also marks a converter not opened; the
  // destructor closes only real handles.
  opencc_t toTraditional = reinterpret_cast<opencc_t>(-1);
  opencc_t toSimplified = reinterpret_cast<opencc_t>(-1);
  ~Converter() {
    if (toTraditional != reinterpret_cast<opencc_t>(-1)) opencc_close(toTraditional);
    if (toSimplified != reinterpret_cast<opencc_t>(-1)) opencc_close(toSimplified);
  }
};

WordForms::WordForms(std::vector<fs::path> hunspellFolders)
    : folders_(std::move(hunspellFolders)) {}

WordForms::~WordForms() = default;

void WordForms::LoadSpellers() {
  // Set first, so a folder with no usable pair is not scanned again on every lookup.
  spellersLoaded_ = true;
  for (const auto& folder : folders_) {
    std::error_code ec;
    std::vector<fs::path> affixes;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".aff") affixes.push_back(it->path());
    // Sorting gives a fixed speller order; the stable partition below keeps it among the rest.
    std::sort(affixes.begin(), affixes.end());
    // American English first: the base forms most users look for.
    std::stable_partition(affixes.begin(), affixes.end(),
                          [](const fs::path& p) { return p.stem() == "en_US"; });
    for (const auto& aff : affixes) {
      fs::path dic = aff;
      dic.replace_extension(".dic");
      std::error_code sizeError;
      // Any filesystem error counts as unusable; a failed file_size returns uintmax_t(-1), which
      // is above the limit.
      if (!fs::is_regular_file(aff, sizeError) || !fs::is_regular_file(dic, sizeError) ||
          fs::file_size(aff, sizeError) > kMaxSpellerFile ||
          fs::file_size(dic, sizeError) > kMaxSpellerFile)
        continue;
      if (AffixEncoding(aff) != "UTF-8") {
        problems_.push_back(aff.string() + ": not UTF-8, not used for word forms");
        continue;
      }
      auto speller = std::make_unique<Speller>();
      speller->handle = Hunspell_create(aff.c_str(), dic.c_str());
      if (speller->handle)
        spellers_.push_back(std::move(speller));
      else
        problems_.push_back(aff.string() + ": cannot be loaded");
    }
  }
}

std::vector<std::string> WordForms::BaseForms(std::string_view utf8) {
  std::vector<std::string> forms;
  if (!IsWordOfLetters(utf8)) return forms;
  if (!spellersLoaded_) LoadSpellers();
  const std::string word(utf8);
  for (const auto& speller : spellers_) {
    char** list = nullptr;
    // Each speller adds its stems in turn; a stem equal to the word, even only up to ASCII case,
    // or already found is skipped.
    const int n = Hunspell_stem(speller->handle, &list, word.c_str());
    for (int i = 0; i < n; ++i) {
      const std::string stem = list[i];
      if (stem != word && !EqualsIgnoreAsciiCase(stem, word) &&
          std::find(forms.begin(), forms.end(), stem) == forms.end())
        forms.push_back(stem);
    }
    // Freed with the same handle and count that produced the list.
    Hunspell_free_list(speller->handle, &list, n);
  }
  return forms;
}

std::vector<std::string> WordForms::OtherScripts(std::string_view utf8) {
  std::vector<std::string> forms;
  if (!HasHan(utf8)) return forms;
  // Opened once; a converter that failed stays -1 and is skipped below, so its error is recorded
  // only once.
  if (!converter_) {
    converter_ = std::make_unique<Converter>();
    converter_->toTraditional = opencc_open("s2t.json");
    converter_->toSimplified = opencc_open("t2s.json");
    if (converter_->toTraditional == reinterpret_cast<opencc_t>(-1) ||
        converter_->toSimplified == reinterpret_cast<opencc_t>(-1))
      problems_.push_back(std::string("OpenCC: ") + opencc_error());
  }
  for (opencc_t od : {converter_->toSimplified, converter_->toTraditional}) {
    if (od == reinterpret_cast<opencc_t>(-1)) continue;
    // Simplified first, then traditional; a result equal to the input or to the first result is
    // dropped.
    char* converted = opencc_convert_utf8(od, utf8.data(), utf8.size());
    if (!converted) continue;
    std::string form = converted;
    opencc_convert_utf8_free(converted);
    if (form != utf8 && std::find(forms.begin(), forms.end(), form) == forms.end())
      forms.push_back(form);
  }
  return forms;
}

}  // namespace vostra::localdict
