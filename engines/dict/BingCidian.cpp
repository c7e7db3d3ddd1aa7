// 必应词典: the dictionary-words interface that Bing's dictionary client asks (JSON). The word's
// meaning groups are gathered by their description (发音, 快速释义, 变形, ...) into one entry
// each, in the order the descriptions first appear; a group gives one line: its name (US, 名词,
// ...) and its meaning's text, the fragments of meanings[0].richDefinitions[0].
#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"
#include "web/ServiceConfig.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"必应词典";

// The dictionary client's application id, a [keys] value of services.ini.
constexpr std::u16string_view kAppIdKey = u"BingDictAppId";
constexpr std::u16string_view kDefaultAppId = u"371E7B2AF0F9B84EC491D731DF90A55719C7D209";

// Fills: word, application id. The Chinese market answers English and Chinese words.
constexpr std::u16string_view kPath =
    u"/api/v6/dictionarywords/search?q=%s&appid=%s&mkt=zh-cn&pname=bingdict";

const TLangInfos kLanguages = {{2052, u"zh", u"中文"}, {1033, u"en", u"英文"}};

// Separates the fragments of one meaning in its line.
constexpr std::u16string_view kFragmentSeparator = u"；";

using Json = nlohmann::ordered_json;

const Json* ArrayMember(const Json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_array() ? &*member : nullptr;
}

// The first element of an array member, null when there is none.
const Json* FirstOf(const Json& object, const char* name) {
  const Json* array = ArrayMember(object, name);
  return array && !array->empty() ? &array->front() : nullptr;
}

// A group's line under its heading: the entry of that heading, made when it is the first.
void AddGroupLine(TDictInfoList& entries, std::u16string heading, std::u16string line) {
  for (TDictInfo& entry : entries) {
    if (entry.Cixing == heading) {
      entry.Explain.push_back(std::move(line));
      return;
    }
  }
  entries.push_back({std::move(heading), {std::move(line)}});
}

class BingCidianCard final : public DictCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    web::HttpRequest request;
    request.url =
        base + ToUtf8(FormatTemplate(
                   kPath, {EncodeUrlParam(ctx.Text()),
                           EncodeUrlParam(web::ServiceConfig::Key(kAppIdKey, kDefaultAppId))}));
    request.headers = {{"Accept", "application/json"}};
    return request;
  }

  // {"value":[{"name":"hello","meaningGroups":[{"partsOfSpeech":[{"name":"int.",
  //  "description":"快速释义"}],"meanings":[{"richDefinitions":[{"fragments":[{"text":"你好"}]}]}]}]}]}
  std::optional<TDictInfoList> Read(RunContext& ctx, const Json& answer) const override {
    const Json* words = answer.is_object() ? ArrayMember(answer, "value") : nullptr;
    if (!words) return ctx.Unreadable("the answer has no value list");
    TDictInfoList entries;
    if (words->empty()) return entries;
    const Json* groups = ArrayMember(words->front(), "meaningGroups");
    if (!groups) return ctx.Unreadable("the answer's word has no meaningGroups");
    for (const Json& group : *groups) {
      const Json* part = group.is_object() ? FirstOf(group, "partsOfSpeech") : nullptr;
      if (!part || !ArrayMember(group, "meanings"))
        return ctx.Unreadable("a meaning group without partsOfSpeech or meanings");
      const std::u16string name = StringMember(*part, "name");
      std::u16string heading = StringMember(*part, "description");
      if (heading.empty()) heading = name;  // 变形 has a name only
      const std::u16string text = MeaningText(group);
      if (text.empty()) continue;
      AddGroupLine(entries, heading, name.empty() || name == heading ? text : name + u" " + text);
    }
    // Groups that hold only examples or phrases give no line.
    if (entries.empty() && !groups->empty())
      ctx.Report(Outcome::NotFound, "no meaning group has a text");
    return entries;
  }

  // The fragments of meanings[0].richDefinitions[0], joined.
  static std::u16string MeaningText(const Json& group) {
    const Json* meaning = FirstOf(group, "meanings");
    const Json* definition = meaning ? FirstOf(*meaning, "richDefinitions") : nullptr;
    const Json* fragments = definition ? ArrayMember(*definition, "fragments") : nullptr;
    std::u16string text;
    if (!fragments) return text;
    for (const Json& fragment : *fragments) {
      const std::u16string piece = StringMember(fragment, "text");
      if (piece.empty()) continue;
      if (!text.empty()) text += kFragmentSeparator;
      text += piece;
    }
    return text;
  }
};

}  // namespace

TtsEngineInfo BingCidian() { return DictCardEntry<BingCidianCard>(kName); }

}  // namespace vostra::dict
