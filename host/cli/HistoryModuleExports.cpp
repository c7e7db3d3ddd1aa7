// libVostraHistory.so: `vostra history` and the keeping of each query in the history, for the
// vostra program to load when a query ends (CommandModule.h).
#include <type_traits>

#include "host/cli/CommandModule.h"
#include "host/cli/HistoryCommands.h"

using namespace vostra::host;

extern "C" __attribute__((visibility("default"))) int VostraRunHistoryCommand(
    const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
    std::ostream& err) {
  return cli::RunHistoryCommand(args, cfg, out, err);
}

extern "C" __attribute__((visibility("default"))) void VostraRecordQuery(const HistoryEntry& entry,
                                                                         const TSysCfg& cfg,
                                                                         std::ostream& err) {
  cli::RecordCliQuery(entry, cfg, err);
}

static_assert(std::is_same_v<decltype(VostraRunHistoryCommand), cli::HistoryCommandEntry>);
static_assert(std::is_same_v<decltype(VostraRecordQuery), cli::RecordQueryEntry>);
