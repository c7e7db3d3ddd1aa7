// 有道词典: the dictionary interface of Youdao's web client, a signed form POST answered with
// JSON. The entry is ec.word: its meanings (trs: pos as head, tran split at its semicolons), and
// its phonetics and word forms as entries of their own. Without ec, or without a meaning in it,
// the web translations.
#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"
#include "engines/youdao/YoudaoJsonApi.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"有道词典";

// The code of the foreign side of a Chinese pair goes into the request as "le".
const TLangInfos kLanguages = {
    {2052, u"zh", u"中文"}, {1033, u"en", u"英文"}, {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"}, {1036, u"fr", u"法语"},
};

using Json = nlohmann::ordered_json;

// A tran text holds its meanings separated by full-width or ASCII semicolons.
std::vector<std::u16string> SplitMeanings(std::u16string_view tran) {
  std::vector<std::u16string> meanings;
  size_t start = 0;
  for (size_t i = 0; i <= tran.size(); ++i) {
    if (i < tran.size() && tran[i] != u'；' && tran[i] != u';') continue;
    std::u16string meaning = Trim(tran.substr(start, i - start));
    if (!meaning.empty()) meanings.push_back(std::move(meaning));
    start = i + 1;
  }
  return meanings;
}

// An array member that the answer must have; `what` says which, should it be missing.
const Json* RequiredList(RunContext& ctx, const Json& object, const char* name, const char* what) {
  const auto member = object.find(name);
  if (member != object.end() && member->is_array()) return &*member;
  ctx.Unreadable(std::string("the answer's ") + what);
  return nullptr;
}

// wfs: [{"wf":{"name":"复数","value":"hellos"}}, ...] as "复数：hellos".
std::vector<std::u16string> WordForms(const Json& word) {
  std::vector<std::u16string> forms;
  const auto wfs = word.find("wfs");
  if (wfs == word.end() || !wfs->is_array()) return forms;
  for (const Json& item : *wfs) {
    const Json wf = item.is_object() ? item.value("wf", Json()) : Json();
    const std::u16string name = StringMember(wf, "name");
    const std::u16string value = StringMember(wf, "value");
    if (!value.empty()) forms.push_back(name.empty() ? value : name + u"：" + value);
  }
  return forms;
}

class YoudaoCidianCard final : public DictCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  bool Accepts(RunContext& ctx) const override { return youdao::ForeignSide(ctx).has_value(); }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return youdao::WebDictRequest(ctx, base);
  }

  std::optional<TDictInfoList> Read(RunContext& ctx, const Json& answer) const override {
    if (!youdao::IsWebDictAnswer(ctx, answer)) return std::nullopt;
    const auto ec = answer.find("ec");
    if (ec != answer.end()) {
      std::optional<TDictInfoList> entries = ReadEc(ctx, *ec);
      if (!entries || !entries->empty()) return entries;
    }
    return ReadWebTrans(ctx, answer);
  }

  // ec.word is one object (older answers: an array holding it). No entries when its word has no
  // meaning.
  static std::optional<TDictInfoList> ReadEc(RunContext& ctx, const Json& ec) {
    if (!ec.is_object()) return ctx.Unreadable("the answer's ec is not an object");
    const auto words = ec.find("word");
    if (words == ec.end()) return ctx.Unreadable("the answer's ec has no word");
    const Json& word = words->is_array() && !words->empty() ? words->front() : *words;
    if (!word.is_object()) return ctx.Unreadable("the answer's ec.word is not an object");

    const Json* trs = RequiredList(ctx, word, "trs", "ec.word has no trs list");
    if (!trs) return std::nullopt;
    TDictInfoList meanings;
    for (const Json& tr : *trs) {
      std::vector<std::u16string> lines = SplitMeanings(StringMember(tr, "tran"));
      if (!lines.empty()) meanings.push_back({StringMember(tr, "pos"), std::move(lines)});
    }
    if (meanings.empty()) return meanings;

    TDictInfoList entries;
    std::vector<std::u16string> phonetics;
    if (auto uk = StringMember(word, "ukphone"); !uk.empty())
      phonetics.push_back(u"英 /" + uk + u"/");
    if (auto us = StringMember(word, "usphone"); !us.empty())
      phonetics.push_back(u"美 /" + us + u"/");
    AddEntry(entries, u"音标", std::move(phonetics));
    entries.insert(entries.end(), meanings.begin(), meanings.end());
    AddEntry(entries, u"词形", WordForms(word));
    return entries;
  }

  // web_trans["web-translation"]: an entry per key with the values of its translations; no
  // entries without web_trans (the service has nothing for the word).
  static std::optional<TDictInfoList> ReadWebTrans(RunContext& ctx, const Json& answer) {
    TDictInfoList entries;
    const auto web = answer.find("web_trans");
    if (web == answer.end()) return entries;
    if (!web->is_object()) return ctx.Unreadable("the answer's web_trans is not an object");
    const Json* items =
        RequiredList(ctx, *web, "web-translation", "web_trans has no web-translation list");
    if (!items) return std::nullopt;
    for (const Json& item : *items) {
      std::vector<std::u16string> values;
      const auto trans = item.find("trans");
      if (trans != item.end() && trans->is_array())
        for (const Json& t : *trans)
          if (auto value = StringMember(t, "value"); !value.empty()) values.push_back(value);
      AddEntry(entries, StringMember(item, "key"), std::move(values));
    }
    return entries;
  }
};

}  // namespace

TtsEngineInfo YoudaoCidian() { return DictCardEntry<YoudaoCidianCard>(kName); }

}  // namespace vostra::dict
