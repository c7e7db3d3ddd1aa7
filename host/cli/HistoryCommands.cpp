/*
 * Lists, searches and clears the query history from the terminal, and keeps each finished query in
 * it. RunHistoryCommand sends "clear" to Clear and everything else to List. Both open the history
 * through OpenHistory, which reports a damaged or unusable database on err, and both turn a
 * DatabaseError into status 2. List gathers matching ids with Search and loads each entry with
 * Get. It then prints one JSON object per line, or one tab-separated line per query.
 */
#include "host/cli/HistoryCommands.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

#include "common/AppPaths.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/cli/Cli.h"
#include "host/cli/CommandArguments.h"
#include "host/core/AnswerJson.h"
#include "host/records/WordBook.h"

namespace vostra::host::cli {
namespace {

namespace fs = std::filesystem;

// Prints the whole history usage after the message, rather than ReportUsageError's pointer to
// --help.
int UsageError(std::ostream& err, const std::string& message) {
  err << "vostra: " << message << "\n" << HistoryUsageText();
  return kUsageError;
}

std::optional<QueryHistory> OpenHistory(std::ostream& err) {
  const fs::path file = AppPaths::Current().QueryHistoryFile();
  try {
    QueryHistory history(file);
    // A damaged file that was moved aside is reported but is not a failure: the freshly started,
    // empty history is returned and used.
    if (!history.MovedAside().empty())
      err << "vostra: the query history " << file.string() << " was damaged; it was moved to "
          << history.MovedAside().string() << " and a new history was started\n";
    return history;
  } catch (const DatabaseError& e) {
    err << "vostra: the query history " << e.File().string() << " cannot be used: " << e.Reason()
        << "\n";
    return std::nullopt;
  }
}

// "engine: the first line of its answer", for each engine, joined by " | ".
std::string AnswersSummary(const HistoryEntry& entry) {
  std::u16string line;
  for (const auto& answer : entry.Answers) {
    // The stored answer JSON becomes plain text according to the query's kind, and only its first
    // line, trimmed, is kept. Example: engine A answering "x\ny" and engine B with no text give
    // "A: x | B: ".
    const std::u16string text = AnswerPlainText(entry.Kind, answer.Json);
    const auto lines = SplitLines(text);
    line += (line.empty() ? u"" : u" | ") + answer.Engine + u": " +
            (lines.empty() ? std::u16string() : Trim(lines.front()));
  }
  return TerminalField(line);
}

std::string EntryJson(const HistoryEntry& entry) {
  nlohmann::json answers = nlohmann::json::array();
  for (const auto& answer : entry.Answers) {
    // Parsed without exceptions: a stored answer that does not parse becomes an empty object, so
    // one bad row does not stop the listing.
    nlohmann::json value = nlohmann::json::parse(answer.Json, nullptr, false);
    answers.push_back(value.is_discarded() ? nlohmann::json::object() : std::move(value));
  }
  const nlohmann::json value = {{"id", entry.Id},
                                {"time", entry.Asked},
                                {"kind", KindName(entry.Kind)},
                                {"text", ToUtf8(entry.Text)},
                                {"from", ToUtf8(LanguageCode(entry.LangSrc))},
                                {"to", ToUtf8(LanguageCode(entry.LangTar))},
                                {"origin", OriginName(entry.Origin)},
                                {"answers", std::move(answers)}};
  // One compact line per query; invalid UTF-8 in a string is replaced rather than throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int Clear(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // args is history, clear, …, so anything after "clear" is refused.
  if (args.size() > 2) return UsageError(err, "clear takes nothing more");
  auto history = OpenHistory(err);
  if (!history) return kUsageError;
  try {
    const size_t cleared = history->Clear();
    out << "Cleared " << cleared << (cleared == 1 ? " query" : " queries") << ".\n";
  } catch (const DatabaseError& e) {
    err << "vostra: the query history could not be cleared: " << e.Reason() << "\n";
    return kUsageError;
  }
  return kAnswered;
}

int List(const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
         std::ostream& err) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 1, {"--limit"}, parsed, &error, {"--json"}))
    return UsageError(err, error);
  if (parsed.help) {
    out << HistoryUsageText();
    return kAnswered;
  }
  size_t limit = 0;
  if (const auto value = Option(parsed, "--limit")) {
    // Both checks are needed. n < 1 refuses 0, negatives, and anything StrToIntDef cannot read (it
    // then gives -1). The digit check refuses signs, blanks and other characters, so "12" passes
    // and "+12" does not. Without --limit, 0 goes to Search.
    const long long n = StrToIntDef(FromUtf8(*value), -1);
    if (n < 1 || value->find_first_not_of("0123456789") != std::string::npos)
      return UsageError(err, "--limit takes a whole number of 1 or more");
    limit = static_cast<size_t>(n);
  }
  std::string search;
  // Operands are joined with single blanks into one search text.
  for (const auto& word : parsed.operands) search += (search.empty() ? "" : " ") + word;

  auto history = OpenHistory(err);
  if (!history) return kUsageError;
  std::vector<HistoryEntry> entries;
  try {
    for (const auto& found : history->Search(FromUtf8(search), limit))
      if (auto entry = history->Get(found.Id)) entries.push_back(std::move(*entry));
  } catch (const DatabaseError& e) {
    err << "vostra: the query history could not be read: " << e.Reason() << "\n";
    return kUsageError;
  }
  const bool json = Flag(parsed, "--json");
  for (const auto& entry : entries) {
    if (json) {
      out << EntryJson(entry) << "\n";
      continue;
    }
    out << FormatLocalTime(entry.Asked, "%Y-%m-%d %H:%M") << "\t" << KindName(entry.Kind) << "\t"
        << ToUtf8(DirectionText(entry.LangSrc, entry.LangTar)) << "\t" << TerminalField(entry.Text)
        << "\t" << AnswersSummary(entry) << "\n";
  }
  // The warning comes after the listing, so what was kept earlier still shows while keeping is
  // switched off.
  if (!LoadHistorySettings(cfg.SettingsPath).Keep)
    err << "vostra: keeping the history is switched off ([History] Keep=0 in "
        << cfg.SettingsPath.string() << ")\n";
  // No entries gives status 1. With an empty search this is reported as an empty history;
  // otherwise the search is quoted back.
  if (entries.empty()) {
    err << (search.empty() ? std::string("vostra: the query history is empty\n")
                           : "vostra: no query in the history holds \"" +
                                 TerminalField(FromUtf8(search)) + "\"\n");
    return kNoAnswer;
  }
  return kAnswered;
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
                      std::ostream& err) {
  // Only an exact "clear" in second place runs Clear; "-- clear" and "--help clear" go to List.
  if (args.size() > 1 && args[1] == "clear") return Clear(args, out, err);
  return List(args, cfg, out, err);
}

void RecordCliQuery(const HistoryEntry& entry, const TSysCfg& cfg, std::ostream& err) {
  // One call can report both a moved-aside history and an error, and neither changes the caller's
  // exit status.
  const RecordOutcome outcome = RecordQuery(entry, cfg.SettingsPath);
  if (!outcome.movedAside.empty())
    err << "vostra: the query history was damaged; it was moved to " << outcome.movedAside.string()
        << " and a new history was started\n";
  if (!outcome.error.empty())
    err << "vostra: the query could not be kept in the history: " << outcome.error << "\n";
}

}  // namespace vostra::host::cli
