// The base of the dictionary engines: one address built from the engine's template and the query
// word, one page loaded on the run's worker thread, the engine's extraction appending entries,
// and the entries written as the result document.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/LangIds.h"
#include "common/StrUtil.h"
#include "plugin-runtime/DoTranslate.h"
#include "plugin-runtime/ResultJson.h"
#include "plugin-runtime/WebTranslate.h"
#include "web/HtmlDocument.h"
#include "web/HttpClient.h"

namespace vostra::dict {

inline constexpr uint8_t kDictKind = 1;
// The switch section in files/cnfg.ini and the address section in files/services.ini.
inline constexpr std::u16string_view kDictSection = u"DictTS";

// Language ids the engines' own rules look at.
inline constexpr int32_t kChinese = kLangChinese;
inline constexpr int32_t kEnglish = kLangEnglish;
inline constexpr int32_t kJapanese = kLangJapanese;

// One dictionary entry: a head (part of speech or a similar label, may be empty) and its lines.
using TDictInfo = DictEntry;
using TDictInfoList = std::vector<TDictInfo>;

// The page element with that id; null for an empty id or when the page has none.
web::HtmlNode FindById(const web::HtmlDocument& page, std::u16string_view id);
// The node itself; throws when it is null (a node the page must have is missing).
web::HtmlNode Required(web::HtmlNode node, const char* what);

class TLexFetch : public TWebTranslate {
 public:
  TLexFetch() { TsType = kDictKind; }

  // The entries of the last run; they stay until the next run begins.
  const TDictInfoList& GetEntries() const { return Entries; }
  // The message of the error that ended the last run, empty when none did.
  const std::string& LastError() const { return LastErrorText; }

  // Lines of a text: CR LF, a lone LF or a lone CR ends a line; empty lines between breaks are
  // kept; a break at the very end adds no empty line; a NUL character ends the text.
  static std::vector<std::u16string> SplitLines(std::u16string_view text);
  // The first line of SplitLines, empty when there is none.
  static std::u16string FirstLineOf(std::u16string_view text);
  // Items of a list delimited by `delimiter`: only the delimiter ends an item; an item that
  // begins with a double quote runs to its closing quote (a doubled quote inside stands for one);
  // a delimiter at the very end adds a final empty item; an empty text gives no items; a NUL
  // character ends the text.
  static std::vector<std::u16string> SplitDelimited(std::u16string_view text, char16_t delimiter);

 protected:
  // Empties the entries and makes this run's page loader.
  void BeforeExecute() override;
  // Loads the address and, while the run is still wanted, extracts from the page.
  bool Execute() override;
  void AfterExecute() override;
  std::u16string GetResultJson() override;

  // Path and query after the service's base address: UrlTemplate filled with the word,
  // SourceCode and TargetCode.
  virtual std::u16string BuildUrl();
  // Reads the loaded page, appends complete entries; true when the engine found its answer.
  // A missing element found by id is a miss (false); any other missing node throws.
  virtual bool ParseResult(const web::HtmlDocument& page) = 0;

  // The query word as it goes into an address: percent-encoded when EncodeText is set,
  // otherwise as typed, with only what would break the address encoded.
  std::u16string UrlWord() const;
  // Appends one entry without a head.
  void AddLines(std::vector<std::u16string> lines);

  std::unique_ptr<web::TIEParserEx> Parser;  // the page loader of the current run
  std::u16string ResultElement;  // id of the element the extraction reads, where it has one
  TDictInfoList Entries;         // the entries found in the current run
  std::u16string UrlTemplate;    // path and query; "%s" for the word, SourceCode, TargetCode
  bool EncodeText = true;        // false: the word goes in as typed
  std::string LastErrorText;
};

// The entry through which an engine registers: its factory, the dictionary kind and its name.
template <class Engine>
TtsEngineInfo DictEngineEntry(std::u16string_view name) {
  return {&CreateEngine<Engine>, kDictKind, std::u16string(name)};
}

}  // namespace vostra::dict
