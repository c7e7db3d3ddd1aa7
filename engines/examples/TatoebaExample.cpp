// Tatoeba: the search of its collection of sentences and their translations (JSON). A pair is a
// result's text with the first of its translations (direct ones first, then indirect ones) that
// is in the target language.
#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/examples/ExampleCard.h"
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

// The first translation in the language; translations come as groups (direct, indirect).
std::u16string TranslationIn(const Json& groups, const std::string& lang) {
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

class TatoebaCard final : public ExampleCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    web::HttpRequest request;
    request.url = base + ToUtf8(FormatTemplate(kPath, {ctx.SourceCode(), ctx.TargetCode(),
                                                       EncodeUrlParam(ctx.Text())}));
    request.headers = {{"Accept", "application/json"}};
    return request;
  }

  // {"paging":{...},"results":[{"text":"Hello!","lang":"eng","translations":[[{"text":"你好！",
  //  "lang":"cmn"}],[]]}]}
  std::optional<TSentenceList> Read(RunContext& ctx, const Json& answer) const override {
    const auto results = answer.find("results");
    if (results == answer.end() || !results->is_array())
      return ctx.Unreadable("the answer has no results list");
    const std::string target = ToUtf8(ctx.TargetCode());
    TSentenceList sentences;
    for (const Json& result : *results) {
      const std::u16string source = TextOf(result);
      const auto translations = result.find("translations");
      if (source.empty() || translations == result.end() || !translations->is_array())
        return ctx.Unreadable("a result without its text or translations");
      if (std::u16string translation = TranslationIn(*translations, target); !translation.empty())
        sentences.push_back({source, std::move(translation)});
    }
    return sentences;
  }
};

}  // namespace

TtsEngineInfo TatoebaExample() { return ExampleCardEntry<TatoebaCard>(kName); }

}  // namespace vostra::examples
