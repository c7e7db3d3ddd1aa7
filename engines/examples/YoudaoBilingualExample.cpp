// 有道双语例句: the bilingual sentences of Youdao's web dictionary interface (the signed form POST
// that 有道词典 sends too). Pairs from blng_sents_part["sentence-pair"]: "sentence-eng" is the
// foreign sentence (with its highlight markup), "sentence-translation" the Chinese one; source
// and target follow the direction of the query.
#include <optional>
#include <stdexcept>

#include "common/LangIds.h"
#include "common/TextCodec.h"
#include "engines/examples/ExampleEngines.h"
#include "engines/youdao/YoudaoJsonApi.h"

namespace vostra::examples {
namespace {

constexpr std::u16string_view kName = u"有道双语例句";

// The code of the foreign side of a Chinese pair goes into the request as "le".
const TLangInfos kLanguages = {
    {2052, u"zh", u"中文"}, {1033, u"en", u"英文"}, {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"}, {1036, u"fr", u"法语"},
};

using Json = nlohmann::ordered_json;

class TYoudaoBilingualExample : public TDictExample {
 protected:
  void Init() override { Setup(kName, {}, true, kLanguages); }

  bool Execute() override {
    Answer.reset();
    const auto le = youdao::ForeignSide(SourceLang, SourceCode, TargetLang, TargetCode);
    if (!le) {
      ReportOutcome(Outcome::DirectionUnsupported, "one side of the pair must be Chinese");
      return false;
    }
    const std::u16string base = ConfiguredBase(kExamSection);
    if (base.empty()) return false;
    Answer = youdao::AskWebDict(Control(), youdao::WebDictRequest(base, SourceText, *le));
    return Answer && ParseResult() && !Sentences.empty();
  }

  bool ParseResult() override {
    const auto part = Answer->find("blng_sents_part");
    if (part == Answer->end()) return false;  // no sentences for the word
    const auto pairs = part->find("sentence-pair");
    if (pairs == part->end() || !pairs->is_array())
      throw std::runtime_error("blng_sents_part has no sentence-pair list");
    const bool foreignSource = SourceLang != kLangChinese;
    for (const Json& pair : *pairs) {
      const std::u16string foreign = HtmlToText(Sentence(pair, "sentence-eng", "sentence"));
      const std::u16string chinese = HtmlToText(Sentence(pair, "sentence-translation", nullptr));
      if (foreignSource)
        Sentences.push_back({foreign, chinese});
      else
        Sentences.push_back({chinese, foreign});
    }
    return true;
  }

  // The sentence member (or its plain form when that is all a pair has); throws when missing.
  static std::u16string Sentence(const Json& pair, const char* name, const char* plainName) {
    for (const char* member : {name, plainName}) {
      if (!member) continue;
      const auto found = pair.find(member);
      if (found != pair.end() && found->is_string())
        return FromUtf8(found->get_ref<const std::string&>());
    }
    throw std::runtime_error(std::string("a sentence pair without ") + name);
  }

  std::optional<Json> Answer;
};

}  // namespace

TtsEngineInfo YoudaoBilingualExample() {
  return {&CreateEngine<TYoudaoBilingualExample>, kExampleKind, std::u16string(kName)};
}

}  // namespace vostra::examples
