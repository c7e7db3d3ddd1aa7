// `vostra history`: the query history (历史) that VostraDesk and vostra keep, from the terminal.
//   vostra history [SEARCH] [--limit N] [--json]
//   vostra history clear
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "host/records/QueryHistory.h"
#include "host/core/SysCfg.h"

namespace vostra::host::cli {

// True when the first argument is "history".
bool IsHistoryCommand(const std::vector<std::string>& args);

// Runs `history` (args[0]) on the history of AppPaths::Current(). Exit statuses: 0 done; 1
// nothing listed; 2 on a usage error or when the history could not be used.
int RunHistoryCommand(const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
                      std::ostream& err);

std::string HistoryUsageText();

// Keeps a finished query of vostra in the history (unless the settings switch it off); says on
// `err` where a damaged history went, or why the query could not be kept.
void RecordCliQuery(const HistoryEntry& entry, const TSysCfg& cfg, std::ostream& err);

}  // namespace vostra::host::cli
