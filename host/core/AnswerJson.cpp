/*
 * Converts engine answers of the three query kinds to small JSON strings and back. Writing uses
 * nlohmann::json with invalid UTF-8 replaced. Reading is lenient throughout: Parse yields an empty
 * object for anything that is not a JSON object, and String and Array yield empty values for
 * missing or mistyped fields, so a bad string becomes a record with empty fields instead of an
 * error. AnswerBody and AnswerPlainText re-read a stored string and render it through the typed
 * records.
 */
#include "host/core/AnswerJson.h"

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/core/ResultPage.h"

namespace vostra::host {

using nlohmann::json;

namespace {

std::string Dump(const json& value) {
  // Texts from remote services may hold bytes that are no UTF-8: replaced, never thrown on.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

// With exceptions off, malformed text parses to a discarded value, which is no object; it and any
// valid non-object (array, number) become an empty object.
json Parse(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  return value.is_object() ? value : json::object();
}

// Empty when the field is missing or is not a string.
std::u16string String(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? FromUtf8(found->get<std::string>())
                                                     : std::u16string();
}

// A reference is returned, so the fallback is a static that outlives every call.
const json& Array(const json& object, const char* name) {
  static const json kEmpty = json::array();
  const auto found = object.find(name);
  return found != object.end() && found->is_array() ? *found : kEmpty;
}

}  // namespace

std::string AnswerJson(const TproseFetchInfo& result) {
  return Dump({{"engine", Utf8(result.EngineName)}, {"text", Utf8(result.Result)}});
}

std::string AnswerJson(const TDictResult& result) {
  json entries = json::array();
  for (const auto& item : result.Items) {
    json explain = json::array();
    for (const auto& line : item.Explain) explain.push_back(Utf8(line));
    entries.push_back({{"pos", Utf8(item.Cixing)}, {"explain", std::move(explain)}});
  }
  return Dump({{"engine", Utf8(result.EngineName)}, {"entries", std::move(entries)}});
}

std::string AnswerJson(const TSentenceResult& result) {
  json sentences = json::array();
  for (const auto& pair : result.Items)
    sentences.push_back({{"source", Utf8(pair.Source)}, {"target", Utf8(pair.Target)}});
  return Dump({{"engine", Utf8(result.EngineName)}, {"sentences", std::move(sentences)}});
}

namespace {
// One HistoryAnswer per result, in list order; AnswerJson's overload is chosen by the element
// type.
template <class List>
std::vector<HistoryAnswer> AnswersOf(const List& results) {
  std::vector<HistoryAnswer> answers;
  for (const auto& result : results) answers.push_back({result.EngineName, AnswerJson(result)});
  return answers;
}
}  // namespace

std::vector<HistoryAnswer> HistoryAnswers(const TtextInfoList& results) {
  return AnswersOf(results);
}
std::vector<HistoryAnswer> HistoryAnswers(const TDictResultList& results) {
  return AnswersOf(results);
}
std::vector<HistoryAnswer> HistoryAnswers(const TSentInfoList& results) {
  return AnswersOf(results);
}
std::vector<HistoryAnswer> HistoryAnswers(const TPluginQuery& query) {
  switch (query.Kind()) {
    case QueryKind::Text: return HistoryAnswers(query.TextResults());
    case QueryKind::Dict: return HistoryAnswers(query.DictResults());
    case QueryKind::Exam: return HistoryAnswers(query.ExamResults());
  }
  // Reached only for a value outside the three kinds.
  return {};
}

TproseFetchInfo TextAnswerOf(std::string_view text) {
  const json value = Parse(text);
  return {String(value, "engine"), String(value, "text")};
}

// Entries that are not objects and explain lines that are not strings are skipped, not treated as
// failure.
TDictResult DictAnswerOf(std::string_view text) {
  const json value = Parse(text);
  TDictResult result{String(value, "engine"), {}};
  for (const json& entry : Array(value, "entries")) {
    if (!entry.is_object()) continue;
    TDictSense info{String(entry, "pos"), {}};
    for (const json& line : Array(entry, "explain"))
      if (line.is_string()) info.Explain.push_back(FromUtf8(line.get<std::string>()));
    result.Items.push_back(std::move(info));
  }
  return result;
}

TSentenceResult ExamAnswerOf(std::string_view text) {
  const json value = Parse(text);
  TSentenceResult result{String(value, "engine"), {}};
  for (const json& pair : Array(value, "sentences"))
    if (pair.is_object()) result.Items.push_back({String(pair, "source"), String(pair, "target")});
  return result;
}

std::u16string AnswerBody(QueryKind kind, std::string_view json) {
  switch (kind) {
    case QueryKind::Text: return TextBody(TextAnswerOf(json));
    case QueryKind::Dict: return DictBody(DictAnswerOf(json));
    case QueryKind::Exam: return ExamBody(ExamAnswerOf(json));
  }
  return {};
}

// Lines joined by '\n' with none trailing. E.g. {"pos":"n.","explain":["a","b"]} gives "n.\na\nb";
// an empty pos adds no line. Examples give source then target for each pair.
std::u16string AnswerPlainText(QueryKind kind, std::string_view json) {
  std::u16string text;
  const auto add = [&text](std::u16string_view line) {
    if (!text.empty()) text += u'\n';
    text += line;
  };
  switch (kind) {
    case QueryKind::Text: add(TextAnswerOf(json).Result); break;
    case QueryKind::Dict:
      for (const auto& item : DictAnswerOf(json).Items) {
        if (!item.Cixing.empty()) add(item.Cixing);
        for (const auto& line : item.Explain) add(line);
      }
      break;
    case QueryKind::Exam:
      for (const auto& pair : ExamAnswerOf(json).Items) {
        add(pair.Source);
        add(pair.Target);
      }
      break;
  }
  return text;
}

const char* KindName(QueryKind kind) {
  switch (kind) {
    case QueryKind::Text: return "text";
    case QueryKind::Dict: return "dict";
    case QueryKind::Exam: return "examples";
  }
  // A value outside the three kinds is named "dict".
  return "dict";
}

// Compares against KindName, so the accepted names are "dict", "examples" and "text"; `kind` is
// left untouched when false is returned.
bool KindFromName(std::string_view name, QueryKind& kind) {
  for (const QueryKind k : {QueryKind::Dict, QueryKind::Exam, QueryKind::Text})
    if (name == KindName(k)) {
      kind = k;
      return true;
    }
  return false;
}

}  // namespace vostra::host
