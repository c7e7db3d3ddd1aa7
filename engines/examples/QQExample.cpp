// QQ例句: the dictionary query service answers with JSON whose sentences may carry unescaped
// double quotes; such an answer is read again after those quotes are escaped.
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "engines/examples/ExampleEngines.h"
#include "web/Json.h"

namespace vostra::examples {
namespace {

constexpr std::u16string_view kName = u"QQ例句";

const TLangInfos kLanguages = {{2052, u"eng", u"中文"}, {1033, u"eng", u"英文"}};

// Fills: word.
constexpr std::u16string_view kPath = u"/dict?q=lj:%s&f=web";

// The answer's structural pieces and their placeholders, hidden in this order and restored in the
// reverse order. The language members come first: the answer ends in `"lang": "eng"}`, whose
// closing quote would otherwise be taken by the `"}` piece.
constexpr std::pair<std::u16string_view, std::u16string_view> kPieces[] = {
    {u"\"lang\": \"ch\"", u"$$$$6"}, {u"\"lang\": \"eng\"", u"$$$$7"}, {u"{\"cs\":\"", u"$$$$1"},
    {u"\",\"es\":\"", u"$$$$2"},     {u"\",\"url\":\"", u"$$$$3"},     {u"\"}", u"$$$$4"},
    {u"{\"netsen\":", u"$$$$5"},
};

}  // namespace

std::u16string TQQExample::RepairQuotes(std::u16string_view text) {
  std::u16string out(text);
  for (const auto& [piece, placeholder] : kPieces) out = ReplaceAll(out, piece, placeholder);
  out = ReplaceAll(out, u"\"", u"\\\"");
  for (auto it = std::rbegin(kPieces); it != std::rend(kPieces); ++it)
    out = ReplaceAll(out, it->second, it->first);
  return out;
}

std::u16string TQQExample::Name() const { return std::u16string(kName); }
const TLangInfos& TQQExample::Languages() const { return kLanguages; }

std::optional<web::HttpRequest> TQQExample::Request(RunContext& ctx,
                                                    const std::string& base) const {
  return PageAt(base, FormatTemplate(kPath, {EncodeUrlParam(ctx.Text())}));
}

bool TQQExample::Read(RunContext& ctx, const web::HtmlDocument& page, TSentenceList& pairs) const {
  const web::HtmlNode body = page.body();
  const std::u16string text = body ? Trim(body.outerText()) : std::u16string();
  if (text.empty()) return false;
  std::optional<web::JsonValue> answer = web::JsonValue::Parse(text);
  if (!answer) answer = web::JsonValue::Parse(RepairQuotes(text));
  if (!answer) {
    ctx.Report(Outcome::Unreadable, "the answer is not JSON, even with its quotes repaired");
    return false;
  }
  const std::optional<web::JsonValue> netsen = answer->A("netsen");
  if (!netsen) throw std::runtime_error("answer without netsen");
  for (size_t i = 0; i < netsen->length(); ++i) {
    const web::JsonValue e = netsen->at(i);
    pairs.push_back({e.S("cs"), e.S("es")});
  }
  return true;
}

TtsEngineInfo QQExample() { return ExamplePageEntry<TQQExample>(kName); }

}  // namespace vostra::examples
