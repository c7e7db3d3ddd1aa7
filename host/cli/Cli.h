// The `vostra` command line: one query of one kind through the host's plug-in bridge, answers
// printed as they arrive.
//   vostra dict|examples|text [--from LANG] [--to LANG] [--engine NAME]... [--json] [--verbose]
//          WORDS...
// and the commands of their own: ocr and speak (MediaCommands.h), wordbook (WordBookCommands.h),
// history (HistoryCommands.h). Every query is kept in the query history (QueryHistory.h).
#pragma once
#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include <memory>

#include "host/core/Bridge.h"
#include "host/core/PluginQuery.h"
#include "host/core/SysCfg.h"

namespace vostra::host::cli {

struct CliOptions {
  QueryKind kind = QueryKind::Dict;
  int32_t from = 0;
  int32_t to = 0;
  std::vector<std::u16string> engines;  // empty: the switched-on engines
  bool json = false;
  bool verbose = false;  // each engine's requests and timings on stderr
  bool help = false;
  std::u16string text;
};

// Exit statuses.
inline constexpr int kAnswered = 0;
inline constexpr int kNoAnswer = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kInterrupted = 130;

// Reads the arguments (without the program name); the direction defaults come from cfg. Returns
// false with a message in *error on a usage error.
bool ParseArguments(const std::vector<std::string>& args, const TSysCfg& cfg, CliOptions& options,
                    std::string* error);

// The first of the asked engine names that none of the known names matches (A–Z case ignored);
// null when every one does.
const std::u16string* UnknownEngine(const std::vector<std::u16string>& known,
                                    const std::vector<std::u16string>& asked);

// Starts the options' query in the binding's library: their direction, the named engines or the
// switched-on ones.
std::unique_ptr<TPluginQuery> StartQuery(TtranslateIntf& binding, const CliOptions& options,
                                         TPluginQuery::Events events = {});

// A language as "zh", "en", "ja", "ko" or a decimal locale id; 0 when it is neither.
int32_t ParseLanguage(const std::string& text);

// The lines of one answer as the result page shows them, without markup.
std::vector<std::u16string> AnswerLines(const TproseFetchInfo& record);
std::vector<std::u16string> AnswerLines(const TDictResult& record);
std::vector<std::u16string> AnswerLines(const TSentenceResult& record);

// A text as it may go to a terminal: C0 and C1 control characters (but the tab) and DEL are
// written as "\x1b" and so on, so that an answer can neither move the cursor nor retitle or
// clear the terminal.
std::u16string TerminalSafe(std::u16string_view text);
// One field of a tab-separated listing line: its tabs and line breaks as blanks, then
// TerminalSafe, in UTF-8.
std::string TerminalField(std::u16string_view text);
// The same for a message in UTF-8 that may hold what the user typed (an unknown language, a file
// name): bytes that are not UTF-8 show as U+FFFD.
std::string TerminalSafeUtf8(std::string_view text);

std::string UsageText();

// Runs the whole command. `progress` writes a progress line to err (a terminal); `interrupted`
// is raised by Ctrl-C and cancels the query.
int RunCli(const std::vector<std::string>& args, const TSysCfg& cfg, TPluginBridge& bridge,
           std::ostream& out, std::ostream& err, bool progress,
           const std::atomic<bool>& interrupted);

}  // namespace vostra::host::cli
