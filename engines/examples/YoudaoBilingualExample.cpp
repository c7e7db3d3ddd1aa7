// 有道双语例句: the bilingual sentences of Youdao's web dictionary interface (the signed form POST
// that 有道词典 sends too). Pairs from blng_sents_part["sentence-pair"]: "sentence-eng" is the
// foreign sentence (with its highlight markup), "sentence-translation" the Chinese one; source
// and target follow the direction of the query.
#include <optional>

#include "common/LangIds.h"
#include "common/TextCodec.h"
#include "engines/examples/ExampleCard.h"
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

// The sentence member (or its plain form when that is all a pair has); nothing when missing.
std::optional<std::u16string> Sentence(const Json& pair, const char* name, const char* plainName) {
  for (const char* member : {name, plainName}) {
    if (!member) continue;
    const auto found = pair.find(member);
    if (found != pair.end() && found->is_string())
      return FragmentText(FromUtf8(found->get_ref<const std::string&>()));
  }
  return std::nullopt;
}

class YoudaoBilingualCard final : public ExampleCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  bool Accepts(RunContext& ctx) const override { return youdao::ForeignSide(ctx).has_value(); }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return youdao::WebDictRequest(ctx, base);
  }

  // {"blng_sents_part":{"sentence-pair":[{"sentence-eng":"<b>Hello</b>, Jack!",
  //  "sentence-translation":"你好，杰克！"}]},"meta":{...}}
  std::optional<TSentenceList> Read(RunContext& ctx, const Json& answer) const override {
    if (!youdao::IsWebDictAnswer(ctx, answer)) return std::nullopt;
    TSentenceList sentences;
    const auto part = answer.find("blng_sents_part");
    if (part == answer.end()) return sentences;  // no sentences for the word
    const auto pairs = part->find("sentence-pair");
    if (pairs == part->end() || !pairs->is_array())
      return ctx.Unreadable("blng_sents_part has no sentence-pair list");
    const bool foreignSource = ctx.SourceLang() != kLangChinese;
    for (const Json& pair : *pairs) {
      const auto foreign = Sentence(pair, "sentence-eng", "sentence");
      if (!foreign) return ctx.Unreadable("a sentence pair without sentence-eng");
      const auto chinese = Sentence(pair, "sentence-translation", nullptr);
      if (!chinese) return ctx.Unreadable("a sentence pair without sentence-translation");
      if (foreignSource)
        sentences.push_back({*foreign, *chinese});
      else
        sentences.push_back({*chinese, *foreign});
    }
    return sentences;
  }
};

}  // namespace

TtsEngineInfo YoudaoBilingualExample() { return ExampleCardEntry<YoudaoBilingualCard>(kName); }

}  // namespace vostra::examples
