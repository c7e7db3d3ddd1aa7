// 有道词典: the dictionary interface of Youdao's web client, a signed form POST answered with
// JSON. The entry is ec.word: its meanings (trs: pos as head, tran split at its semicolons), and
// its phonetics and word forms as entries of their own. Without ec, or without a meaning in it,
// the web translations.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"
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
const Json& RequiredList(const Json& object, const char* name, const char* what) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_array())
    throw std::runtime_error(std::string("the answer's ") + what);
  return *member;
}

class TYoudaoCidian : public TLexFetchApi {
 protected:
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
  }

  bool Execute() override {
    const auto le = youdao::ForeignSide(SourceLang, SourceCode, TargetLang, TargetCode);
    if (!le) {
      ReportOutcome(Outcome::DirectionUnsupported, "one side of the pair must be Chinese");
      return false;
    }
    const std::u16string base = ConfiguredBase(kDictSection);
    if (base.empty()) return false;
    const auto answer =
        youdao::AskWebDict(Control(), youdao::WebDictRequest(base, SourceText, *le));
    return answer && (ReadEc(*answer) || ReadWebTrans(*answer));
  }

  // ec.word is one object (older answers: an array holding it). False when the answer has no
  // ec or its word no meaning.
  bool ReadEc(const Json& answer) {
    const auto found = answer.find("ec");
    if (found == answer.end()) return false;
    const Json& ec = *found;
    if (!ec.is_object()) throw std::runtime_error("the answer's ec is not an object");
    const auto words = ec.find("word");
    if (words == ec.end()) throw std::runtime_error("the answer's ec has no word");
    const Json& word = words->is_array() && !words->empty() ? words->front() : *words;
    if (!word.is_object()) throw std::runtime_error("the answer's ec.word is not an object");

    TDictInfoList meanings;
    for (const Json& tr : RequiredList(word, "trs", "ec.word has no trs list")) {
      std::vector<std::u16string> lines = SplitMeanings(StringMember(tr, "tran"));
      if (!lines.empty()) meanings.push_back({StringMember(tr, "pos"), std::move(lines)});
    }
    if (meanings.empty()) return false;

    std::vector<std::u16string> phonetics;
    if (auto uk = StringMember(word, "ukphone"); !uk.empty())
      phonetics.push_back(u"英 /" + uk + u"/");
    if (auto us = StringMember(word, "usphone"); !us.empty())
      phonetics.push_back(u"美 /" + us + u"/");
    AddEntry(u"音标", std::move(phonetics));
    Entries.insert(Entries.end(), meanings.begin(), meanings.end());
    AddEntry(u"词形", WordForms(word));
    return true;
  }

  // wfs: [{"wf":{"name":"复数","value":"hellos"}}, ...] as "复数：hellos".
  static std::vector<std::u16string> WordForms(const Json& word) {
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

  // web_trans["web-translation"]: an entry per key with the values of its translations.
  bool ReadWebTrans(const Json& answer) {
    const auto web = answer.find("web_trans");
    if (web == answer.end()) return false;  // the service has nothing for the word
    if (!web->is_object()) throw std::runtime_error("the answer's web_trans is not an object");
    for (const Json& item :
         RequiredList(*web, "web-translation", "web_trans has no web-translation list")) {
      std::vector<std::u16string> values;
      const auto trans = item.find("trans");
      if (trans != item.end() && trans->is_array())
        for (const Json& t : *trans)
          if (auto value = StringMember(t, "value"); !value.empty()) values.push_back(value);
      AddEntry(StringMember(item, "key"), std::move(values));
    }
    return !Entries.empty();
  }
};

}  // namespace

TtsEngineInfo YoudaoCidian() { return DictEngineEntry<TYoudaoCidian>(kName); }

}  // namespace vostra::dict
