// The base of the text translation engines: an engine that builds its request address from a
// template, loads the answer and reads the translation out of it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/StrUtil.h"
#include "plugin-runtime/DoTranslate.h"
#include "plugin-runtime/WebTranslate.h"
#include "web/HtmlDocument.h"

namespace vostra::text {

inline constexpr uint8_t kTextKind = 0;
// The switch section in files/cnfg.ini and the address section in files/services.ini.
inline constexpr std::u16string_view kTextSection = u"TextTS";

class TProseFetch : public TWebTranslate {
 public:
  TProseFetch() { TsType = kTextKind; }

 protected:
  // Default run: clear the last translation and make a page loader for this run.
  void BeforeExecute() override;
  // Loads BuildUrl with the page loader and, while the run is still wanted, extracts.
  bool Execute() override;
  void AfterExecute() override;
  std::u16string GetResultJson() override;

  // The service's base address (services.ini) followed by UrlTemplate filled with the source
  // text, SourceCode and TargetCode; empty when the engine has no base address.
  virtual std::u16string BuildUrl();
  // Default extraction: the text of the element whose id is ResultElement, when not blank.
  virtual bool ParseResult();

  // The engine's base address from services.ini; empty, the run not configured, when none is.
  std::u16string ServiceBase();
  // The source text as it goes into an address: fully encoded when EncodeText is set, otherwise
  // only what would break the address is encoded.
  std::u16string UrlText() const;

  std::unique_ptr<web::TIEParserEx> Parser;  // the page loader of the current run
  std::u16string ResultElement;  // where the translation is found (an id unless said otherwise)
  std::u16string ResultText;     // the translation of the last run
  std::u16string UrlTemplate;    // path and query, three %s: text, source code, target code
  bool EncodeText = false;
};

// The entry through which an engine registers: its factory, the text kind and its display name.
template <class Engine>
TtsEngineInfo TextEngineEntry(std::u16string name) {
  return {&CreateEngine<Engine>, kTextKind, std::move(name)};
}

}  // namespace vostra::text
