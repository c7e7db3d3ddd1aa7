// libVostraCommands.so: the commands that need recognition, speech, the word book and the query
// history, and the keeping of each query in the history, for the
// vostra program to load at first use (CommandModule.h).
#include <type_traits>

#include "host/cli/CommandModule.h"
#include "host/cli/HistoryCommands.h"
#include "host/cli/MediaCommands.h"
#include "host/cli/WordBookCommands.h"

using namespace vostra::host;

extern "C" __attribute__((visibility("default"))) int VostraRunMediaCommand(
    const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
    const std::atomic<bool>& interrupted) {
  return cli::RunMediaCommand(args, out, err, interrupted);
}

extern "C" __attribute__((visibility("default"))) int VostraRunWordBookCommand(
    const std::vector<std::string>& args, const TSysCfg& cfg, TDoTranslate& bridge,
    std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupted) {
  return cli::RunWordBookCommand(args, cfg, bridge, out, err, interrupted);
}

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

static_assert(std::is_same_v<decltype(VostraRunMediaCommand), cli::MediaCommandEntry>);
static_assert(std::is_same_v<decltype(VostraRunHistoryCommand), cli::HistoryCommandEntry>);
static_assert(std::is_same_v<decltype(VostraRecordQuery), cli::RecordQueryEntry>);
static_assert(std::is_same_v<decltype(VostraRunWordBookCommand), cli::WordBookCommandEntry>);
