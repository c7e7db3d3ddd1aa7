// QQ词典: the query service answers with JSON, shown by the page loader as the page's text; an
// English word's meanings come with their part of speech, a Chinese word's as plain lines.
#include <stdexcept>

#include "common/StrUtil.h"
#include "common/EncodeUrl.h"
#include "engines/dict/DictCard.h"
#include "engines/dict/DictEngines.h"
#include "web/Json.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"QQ词典";

const TLangInfos kLanguages = {
    {2052, u"cn", u"中文"},
    {1033, u"en", u"英文"},
};

// The service's web definitions ("netdes") are not always valid JSON. When they come before the
// "lang" member, dropping them leaves a readable answer.
std::u16string WithoutNetdes(const std::u16string& text) {
  const size_t netdes = text.find(u"\"netdes\":");
  const size_t lang = text.find(u"\"lang\":");
  if (netdes == std::u16string::npos || lang == std::u16string::npos || lang <= netdes) return text;
  return text.substr(0, netdes) + text.substr(lang);
}

// The array member of an object; a service answer without it cannot be read.
web::JsonValue RequiredArray(const web::JsonValue& object, const char* name) {
  auto array = object.A(name);
  if (!array) throw std::runtime_error(std::string("answer lacks the array ") + name);
  return *array;
}

// Fills: word.
constexpr std::u16string_view kPath = u"/dict?q=%s&f=web";

class QQdictCard final : public DictPageCard {
  std::u16string Name() const override { return std::u16string(kName); }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
  }

  bool Read(RunContext& ctx, const web::HtmlDocument& page, TDictInfoList& entries) const override {
    const std::u16string text = Trim(Required(page.body(), "a body").outerText());
    if (text.empty()) return false;
    auto answer = web::JsonValue::Parse(text);
    if (!answer) answer = web::JsonValue::Parse(WithoutNetdes(text));
    if (!answer) {
      ctx.Report(Outcome::Unreadable, "the answer is not JSON");
      return false;
    }

    const std::u16string lang = answer->S("lang");
    if (EqualsIgnoreAsciiCase(lang, u"eng")) {
      const web::JsonValue local = RequiredArray(*answer, "local").at(0);
      const web::JsonValue meanings = RequiredArray(local, "des");
      for (size_t i = 0; i < meanings.length(); ++i) {
        const web::JsonValue meaning = meanings.at(i);
        entries.push_back({meaning.S("p"), {meaning.S("d")}});
      }
      return true;
    }
    if (EqualsIgnoreAsciiCase(lang, u"ch")) {
      const web::JsonValue local = RequiredArray(*answer, "local").at(0);
      const web::JsonValue meanings = RequiredArray(local, "des");
      std::vector<std::u16string> lines;
      for (size_t i = 0; i < meanings.length(); ++i) lines.push_back(meanings.at(i).AsString());
      if (lines.empty()) return false;
      AddLines(entries, std::move(lines));
      return true;
    }
    return false;
  }
};

}  // namespace

TtsEngineInfo QQdict() { return DictPageEntry<QQdictCard>(kName); }

}  // namespace vostra::dict
