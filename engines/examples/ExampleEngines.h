// The example-sentence engines, in registration order. Each one's constants, address and
// extraction live in its own file.
#pragma once
#include <string>
#include <string_view>

#include "engines/examples/DictExample.h"
#include "engines/examples/ExampleCard.h"
#include "plugin-runtime/DoTranslate.h"

namespace vostra::examples {

// 有道: the base's XML request; the last "example-sentences" element of the answer decides.
class TYoudaoExample : public TDictExample {
 protected:
  void Init() override;
  bool ParseResult() override;
  std::u16string BuildUrl() override;
};

// 句酷: a search page chosen by the language pair; rows of "Table1".
TtsEngineInfo JukuuExample();

// 爱词霸: the "mContentLi" blocks of the example page.
TtsEngineInfo IcibaExample();

// 沪江小D: a page and a result box chosen by the language pair.
TtsEngineInfo HJdictExample();

// 英库: a form post answered with JSON whose sentences carry highlight marks.
class TEngkooExample : public TDictExample {
 public:
  // Removes the highlight marks of a sentence with `wordCount` marked words; the English side
  // also gets its escaped apostrophes back.
  static std::u16string RemoveMarks(std::u16string text, long long wordCount, bool english);

 protected:
  void Init() override;
  void BeforeExecute() override;
  bool Execute() override;
  void AfterExecute() override;
  bool ParseResult() override;

  std::unique_ptr<web::FormPoster> HttpClient;
  std::u16string AnswerText;
};

// 海词: the XML text of the service's answer, read for its "sent" nodes.
class TDictcnExample : public TDictExample {
 protected:
  void Init() override;
  bool Execute() override;
  bool ParseResult() override;

  std::u16string PageText;
};

// QQ例句: a JSON answer, read again with its stray quotes escaped when it does not parse.
class TQQExample final : public ExamplePageCard {
 public:
  // Escapes every double quote outside the answer's structural pieces.
  static std::u16string RepairQuotes(std::u16string_view text);

 private:
  std::u16string Name() const override;
  const TLangInfos& Languages() const override;
  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override;
  bool Read(RunContext& ctx, const web::HtmlDocument& page, TSentenceList& pairs) const override;
  // An answer without sentences is still an answer.
  bool AnswersWithoutPairs() const override { return true; }
};
TtsEngineInfo QQExample();

// Engines of today's web services, registered after the original seven; each is a card
// (ExampleCard) in its own file.
TtsEngineInfo YoudaoBilingualExample();  // 有道双语例句
TtsEngineInfo TatoebaExample();          // Tatoeba

}  // namespace vostra::examples
