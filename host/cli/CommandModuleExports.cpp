// libVostraCommands.so: the commands that need recognition, speech and the word book, for the
// vostra program to load at first use (CommandModule.h).
#include <type_traits>

#include "host/cli/CommandModule.h"
#include "host/cli/MediaCommands.h"
#include "host/cli/WordBookCommands.h"

using namespace vostra::host;

extern "C" __attribute__((visibility("default"))) int VostraRunMediaCommand(
    const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
    const std::atomic<bool>& interrupted) {
  return cli::RunMediaCommand(args, out, err, interrupted);
}

extern "C" __attribute__((visibility("default"))) int VostraRunWordBookCommand(
    const std::vector<std::string>& args, const TSysCfg& cfg, TPluginBridge& bridge,
    std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupted) {
  return cli::RunWordBookCommand(args, cfg, bridge, out, err, interrupted);
}

static_assert(std::is_same_v<decltype(VostraRunMediaCommand), cli::MediaCommandEntry>);
static_assert(std::is_same_v<decltype(VostraRunWordBookCommand), cli::WordBookCommandEntry>);
