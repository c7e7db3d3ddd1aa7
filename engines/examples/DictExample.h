// The base of the example-sentence engines that are no cards yet: the pairs of a run, their
// result document, the request address, the XML request that 有道 uses and the rendering of an
// HTML fragment into plain text.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StrUtil.h"
#include "plugin-runtime/ResultJson.h"
#include "plugin-runtime/WebTranslate.h"
#include "web/HtmlDocument.h"
#include "web/HttpClient.h"

namespace vostra::examples {

using TSentenceInfo = SentencePair;
using TSentenceList = std::vector<TSentenceInfo>;

// The settings section that switches the engines and names their service addresses.
inline constexpr std::u16string_view kExamSection = u"ExamTS";
inline constexpr uint8_t kExampleKind = 2;

// The refusal of a language pair that the service does not serve.
inline constexpr const char* kUnsupportedDirection = "翻译方向不支持！";

class TDictExample : public TWebTranslate {
 public:
  TDictExample() { TsType = kExampleKind; }

 protected:
  // Empties the pairs and creates the run's request object and page loader. Both watch the run's
  // abort signal, so the inherited Stop ends a request or page load in progress from the
  // cancelling thread.
  void BeforeExecute() override;
  // The XML request: POST with an empty body to BuildUrl, then ParseResult; success needs a pair.
  bool Execute() override;
  void AfterExecute() override;
  std::u16string GetResultJson() override;

  // Reads the answer, fills Sentences; true when it found what it looks for.
  virtual bool ParseResult() = 0;
  // The service address followed by UrlTemplate filled with the encoded word and both codes.
  virtual std::u16string BuildUrl();

  // What every engine's Init sets.
  void Setup(std::u16string_view name, std::u16string_view urlTemplate, bool encodeText,
             const TLangInfos& languages);
  // The engine's service address from services.ini; a run without one fails, not configured,
  // before any request.
  std::u16string ServiceBase();
  // The text a reader sees of an HTML fragment (markup and entities rendered).
  std::u16string HtmlToText(std::u16string_view fragment);

  std::unique_ptr<web::XmlHttpRequest> XmlRequest;
  TSentenceList Sentences;
  std::unique_ptr<web::TIEParserEx> Parser;
  std::u16string UrlTemplate;
  bool EncodeText = true;  // informative: the word is percent-encoded either way
};

}  // namespace vostra::examples
