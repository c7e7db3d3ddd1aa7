// 英库: a form post to the query endpoint, answered with JSON. Marked words of a sentence stand
// between "{N#" and "$N}" (N from 1 to the sentence's "$WA"), with further general marks.
#include <optional>
#include <stdexcept>

#include "common/StrUtil.h"
#include "engines/examples/ExampleEngines.h"
#include "web/Json.h"

namespace vostra::examples {
namespace {

const TLangInfos kLanguages = {{2052, u"eng", u"中文"}, {1033, u"eng", u"英文"}};

constexpr std::u16string_view kPath = u"/io.aspx";

constexpr std::u16string_view kGeneralMarks[] = {u"{#*", u"*$}", u"{##*", u"*$$}"};
constexpr std::u16string_view kEscapedApostrophe = u"%27";

web::JsonValue RequiredObject(const web::JsonValue& parent, const char* name) {
  web::JsonValue member = parent.O(name);
  if (!member.IsObject()) throw std::runtime_error(std::string("answer without ") + name);
  return member;
}

// The highest N of any "{N#" or "$N}" in the text; 0 when there is none.
long long HighestWordMark(std::u16string_view text) {
  long long highest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'{' && text[i] != u'$') continue;
    const char16_t close = text[i] == u'{' ? u'#' : u'}';
    size_t end = i + 1;
    long long number = 0;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9' && number < (1LL << 50))
      number = number * 10 + (text[end++] - u'0');
    if (end > i + 1 && end < text.size() && text[end] == close && number > highest)
      highest = number;
  }
  return highest;
}

}  // namespace

std::u16string TEngkooExample::RemoveMarks(std::u16string text, long long wordCount, bool english) {
  const auto settled = [&](const std::u16string& t) {
    for (auto mark : kGeneralMarks)
      if (t.find(mark) != std::u16string::npos) return false;
    return !english || t.find(kEscapedApostrophe) == std::u16string::npos;
  };
  for (long long i = 1; i <= wordCount; ++i) {
    // Once nothing is left that this or a later round would remove, the rest of the count (which
    // comes from the answer and may be huge) changes nothing.
    if (settled(text) && HighestWordMark(text) < i) break;
    const std::u16string number = IntToStr(i);
    text = ReplaceAll(text, u"{" + number + u"#", u"");
    text = ReplaceAll(text, u"$" + number + u"}", u"");
    for (auto mark : kGeneralMarks) text = ReplaceAll(text, mark, u"");
    if (english) text = ReplaceAll(text, kEscapedApostrophe, u"'");
  }
  return text;
}

void TEngkooExample::Init() {
  // The word goes into the form as typed; the form encodes every value.
  Setup(u"英库", u"", false, kLanguages);
}

// No request object, page loader or XML here: only the form client.
void TEngkooExample::BeforeExecute() {
  AnswerText.clear();
  Sentences.clear();
  HttpClient = std::make_unique<web::FormPoster>(Control());
  TWebTranslate::BeforeExecute();
}

void TEngkooExample::AfterExecute() {
  HttpClient.reset();
  TWebTranslate::AfterExecute();
}

bool TEngkooExample::Execute() {
  const std::vector<std::u16string> form = {u"q=" + SourceText, u"t=dict", u"ut=default"};
  AnswerText = HttpClient->Post(ServiceBase() + std::u16string(kPath), form);
  return ParseResult();
}

bool TEngkooExample::ParseResult() {
  const std::optional<web::JsonValue> answer = web::JsonValue::Parse(AnswerText);
  if (!answer) {
    ReportOutcome(Outcome::Unreadable, "the answer is not JSON");
    return false;
  }
  const web::JsonValue root = RequiredObject(*answer, "ROOT");
  const std::u16string lang = root.S("$LANG");
  if (EqualsIgnoreAsciiCase(lang, u"en") || EqualsIgnoreAsciiCase(lang, u"cn")) {
    const std::optional<web::JsonValue> sen = RequiredObject(root, "SENTS").A("SEN");
    if (!sen) throw std::runtime_error("answer without SEN");
    for (size_t i = 0; i < sen->length(); ++i) {
      const web::JsonValue s = sen->at(i);
      const long long wordCount = s.I("$WA");
      TSentenceInfo pair;
      pair.Source = RequiredObject(RequiredObject(s, "EN"), "D").S("$");
      pair.Target = RequiredObject(RequiredObject(s, "CN"), "D").S("$");
      pair.Source = RemoveMarks(std::move(pair.Source), wordCount, true);
      pair.Target = RemoveMarks(std::move(pair.Target), wordCount, false);
      Sentences.push_back(std::move(pair));
    }
  }
  return !Sentences.empty();
}

}  // namespace vostra::examples
