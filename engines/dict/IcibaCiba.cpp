// 金山词霸: the word page, whose data travel as the JSON of its <script id="__NEXT_DATA__">.
// The entry is props.pageProps.initialReduxState.word.wordInfo.baesInfo: the meanings of
// symbols[0].parts (part as head, means as lines), and its phonetics (ph_en, ph_am; the pinyin
// word_symbol of a Chinese word) and word forms (exchange) as entries of their own. A page for
// a word the dictionary lacks has no symbols.
#include <nlohmann/json.hpp>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"
#include "web/HtmlDocument.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"金山词霸";

// Fills: word.
constexpr std::u16string_view kPath = u"/word?w=%s";

const TLangInfos kLanguages = {{2052, u"zh", u"中文"}, {1033, u"en", u"英文"}};

constexpr std::u16string_view kDataScript = u"__NEXT_DATA__";
constexpr const char* kEntryPath[] = {"props", "pageProps", "initialReduxState",
                                      "word",  "wordInfo",  "baesInfo"};

// The names of the word forms in exchange, as the page shows them.
constexpr std::pair<std::string_view, std::u16string_view> kFormNames[] = {
    {"word_pl", u"复数"},       {"word_third", u"第三人称单数"}, {"word_past", u"过去式"},
    {"word_done", u"过去分词"}, {"word_ing", u"现在分词"},       {"word_er", u"比较级"},
    {"word_est", u"最高级"},    {"word_prep", u"介词"},          {"word_adv", u"副词"},
    {"word_verb", u"动词"},     {"word_noun", u"名词"},          {"word_adj", u"形容词"},
    {"word_conn", u"连词"},
};

using Json = nlohmann::ordered_json;

std::u16string FormName(const std::string& key) {
  for (const auto& [name, shown] : kFormNames)
    if (name == key) return std::u16string(shown);
  return FromUtf8(key);
}

// A form value is one word or a list of words; empty values ("" or []) stand for none.
std::u16string FormWords(const Json& value) {
  if (value.is_string()) return Trim(FromUtf8(value.get_ref<const std::string&>()));
  std::u16string words;
  if (!value.is_array()) return words;
  for (const Json& item : value) {
    if (!item.is_string()) continue;
    const std::u16string word = Trim(FromUtf8(item.get_ref<const std::string&>()));
    if (word.empty()) continue;
    if (!words.empty()) words += u"，";
    words += word;
  }
  return words;
}

// The meanings of symbols[0].parts: the part as head, its means as lines.
std::optional<TDictInfoList> Meanings(RunContext& ctx, const Json& symbol) {
  TDictInfoList meanings;
  const auto parts = symbol.find("parts");
  if (parts == symbol.end()) return meanings;
  if (!parts->is_array()) return ctx.Unreadable("the symbol's parts are not a list");
  for (const Json& part : *parts) {
    std::u16string head = StringMember(part, "part");
    if (head.empty()) head = StringMember(part, "part_name");  // a Chinese word's parts
    std::vector<std::u16string> lines;
    const auto means = part.find("means");
    if (means != part.end() && means->is_array()) {
      for (const Json& mean : *means) {
        // An English word's meanings are texts, a Chinese word's {"word_mean": ...}.
        std::u16string line = mean.is_string() ? Trim(FromUtf8(mean.get_ref<const std::string&>()))
                                               : StringMember(mean, "word_mean");
        if (!line.empty()) lines.push_back(std::move(line));
      }
    }
    if (!lines.empty()) meanings.push_back({std::move(head), std::move(lines)});
  }
  return meanings;
}

class IcibaCibaCard final : public DictCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    web::HttpRequest request;
    request.url = base + ToUtf8(FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
    request.headers = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                       {"Accept-Language", "zh-CN,zh;q=0.9"}};
    request.followRedirects = true;
    return request;
  }

  // The text of the page's data script.
  std::string JsonOf(const web::HttpResponse& answer) const override {
    const web::HtmlDocument page =
        web::HtmlDocument::Parse(web::DecodeHtmlBytes(answer.body, answer.contentType));
    const web::HtmlNode script = page.getElementById(kDataScript);
    return script ? ToUtf8(script.innerHTML()) : std::string();
  }

  std::optional<TDictInfoList> Read(RunContext& ctx, const Json& data) const override {
    const Json* node = &data;
    for (const char* name : kEntryPath) {
      const auto member = node->find(name);
      if (member == node->end()) return ctx.Unreadable(std::string("the page data lack ") + name);
      node = &*member;
    }
    const Json& entry = *node;
    TDictInfoList entries;
    const auto symbols = entry.find("symbols");
    if (symbols == entry.end()) return entries;  // a word the dictionary lacks
    if (!symbols->is_array()) return ctx.Unreadable("the entry's symbols are not a list");
    if (symbols->empty()) return entries;
    const Json& symbol = symbols->front();
    if (!symbol.is_object()) return ctx.Unreadable("the entry's symbol is not an object");
    std::optional<TDictInfoList> meanings = Meanings(ctx, symbol);
    if (!meanings || meanings->empty()) return meanings;

    std::vector<std::u16string> phonetics;
    if (auto en = StringMember(symbol, "ph_en"); !en.empty())
      phonetics.push_back(u"英 [" + en + u"]");
    if (auto am = StringMember(symbol, "ph_am"); !am.empty())
      phonetics.push_back(u"美 [" + am + u"]");
    if (auto pinyin = StringMember(symbol, "word_symbol"); !pinyin.empty())
      phonetics.push_back(u"拼音 [" + pinyin + u"]");
    AddEntry(entries, u"音标", std::move(phonetics));
    entries.insert(entries.end(), meanings->begin(), meanings->end());

    std::vector<std::u16string> forms;
    const auto exchange = entry.find("exchange");
    if (exchange != entry.end() && exchange->is_object()) {
      for (const auto& [key, value] : exchange->items()) {
        const std::u16string words = FormWords(value);
        if (!words.empty()) forms.push_back(FormName(key) + u"：" + words);
      }
    }
    AddEntry(entries, u"词形", std::move(forms));
    return entries;
  }
};

}  // namespace

TtsEngineInfo IcibaCiba() { return DictCardEntry<IcibaCibaCard>(kName); }

}  // namespace vostra::dict
