// Tatoeba: the search of its collection of sentences and their translations (JSON). A pair is a
// result's text with the first of its translations (direct ones first, then indirect ones) that
// is in the target language.
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/examples/ExampleEngines.h"

namespace vostra::examples {
namespace {

constexpr std::u16string_view kName = u"Tatoeba";

const TLangInfos kLanguages = {
    {2052, u"cmn", u"中文"}, {1033, u"eng", u"英文"}, {1041, u"jpn", u"日语"},
    {1042, u"kor", u"韩语"}, {1036, u"fra", u"法语"},
};

// Fills: word, source code, target code. Only sentences with an owner and approved ones.
constexpr std::u16string_view kPath =
    u"/en/api_v0/search?from=%s&to=%s&query=%s&orphans=no&unapproved=no";

using Json = nlohmann::ordered_json;

std::u16string TextOf(const Json& sentence) {
  const auto text = sentence.find("text");
  return text != sentence.end() && text->is_string()
             ? Trim(FromUtf8(text->get_ref<const std::string&>()))
             : std::u16string();
}

class TTatoebaExample : public TDictExample {
 protected:
  void Init() override { Setup(kName, kPath, true, kLanguages); }

  bool Execute() override {
    Answer = Json();
    const std::u16string base = ConfiguredBase(kExamSection);
    if (base.empty()) return false;
    web::HttpRequest request;
    request.url = ToUtf8(
        base + FormatTemplate(UrlTemplate, {SourceCode, TargetCode, EncodeUrlParam(SourceText)}));
    request.headers = {{"Accept", "application/json"}};
    web::HttpSession session(Control());
    const web::HttpResponse response = session.Perform(request);
    if (response.status >= 400) return false;
    Answer = Json::parse(response.body, nullptr, false);
    if (Answer.is_discarded()) throw std::runtime_error("the answer is not JSON");
    return ParseResult() && !Sentences.empty();
  }

  bool ParseResult() override {
    const auto results = Answer.find("results");
    if (results == Answer.end() || !results->is_array())
      throw std::runtime_error("the answer has no results list");
    const std::string target = ToUtf8(TargetCode);
    for (const Json& result : *results) {
      const std::u16string source = TextOf(result);
      const auto translations = result.find("translations");
      if (source.empty() || translations == result.end() || !translations->is_array())
        throw std::runtime_error("a result without its text or translations");
      if (std::u16string translation = TranslationIn(*translations, target); !translation.empty())
        Sentences.push_back({source, std::move(translation)});
    }
    return true;
  }

  // The first translation in the language; translations come as groups (direct, indirect).
  static std::u16string TranslationIn(const Json& groups, const std::string& lang) {
    for (const Json& group : groups) {
      if (!group.is_array()) continue;
      for (const Json& sentence : group) {
        const auto code = sentence.find("lang");
        if (code == sentence.end() || *code != lang) continue;
        if (std::u16string text = TextOf(sentence); !text.empty()) return text;
      }
    }
    return {};
  }

  Json Answer;
};

}  // namespace

TtsEngineInfo TatoebaExample() {
  return {&CreateEngine<TTatoebaExample>, kExampleKind, std::u16string(kName)};
}

}  // namespace vostra::examples
