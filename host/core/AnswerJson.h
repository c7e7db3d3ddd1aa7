// One engine's answer as a small JSON object of the program's own, the same for every front end
// that hands answers on (the query history, the D-Bus interface, `vostra history --json`):
//   text      {"engine": "必应", "text": "你好\n世界"}
//   dict      {"engine": "爱词霸", "entries": [{"pos": "n.", "explain": ["苹果", "苹果树"]}]}
//   examples  {"engine": "句酷", "sentences": [{"source": "...", "target": "..."}]}
// and back: the typed record, its page body and its plain text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/EngineOutcome.h"
#include "host/core/PluginQuery.h"

namespace vostra::host {

// One engine's answer as the query history keeps it.
struct HistoryAnswer {
  std::u16string Engine;
  std::string Json;  // as AnswerJson writes it
  bool operator==(const HistoryAnswer&) const = default;
};

std::string AnswerJson(const TproseFetchInfo& result);
std::string AnswerJson(const TDictResult& result);
std::string AnswerJson(const TSentenceResult& result);

// The answers of a query's engines, in the order they came.
std::vector<HistoryAnswer> HistoryAnswers(const TtextInfoList& results);
std::vector<HistoryAnswer> HistoryAnswers(const TDictResultList& results);
std::vector<HistoryAnswer> HistoryAnswers(const TSentInfoList& results);
std::vector<HistoryAnswer> HistoryAnswers(const TPluginQuery& query);

// The records of such an object; empty records (the engine's name only) for a text that is not
// one.
TproseFetchInfo TextAnswerOf(std::string_view json);
TDictResult DictAnswerOf(std::string_view json);
TSentenceResult ExamAnswerOf(std::string_view json);

// The answer's page body as the result page shows it (HTML, every text escaped).
std::u16string AnswerBody(QueryKind kind, std::string_view json);
// The answer as lines of plain text, for searching and for the terminal.
std::u16string AnswerPlainText(QueryKind kind, std::string_view json);

// "dict", "examples", "text"; and back (false for another name).
const char* KindName(QueryKind kind);
bool KindFromName(std::string_view name, QueryKind& kind);

}  // namespace vostra::host
