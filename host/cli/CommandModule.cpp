// The vostra program's RunMediaCommand and RunWordBookCommand: the module's, loaded at first use.
#include "host/cli/CommandModule.h"

#include <dlfcn.h>

#include <ostream>

#include "common/AppPaths.h"
#include "host/cli/Cli.h"
#include "host/cli/HistoryCommands.h"
#include "host/cli/MediaCommands.h"
#include "host/cli/WordBookCommands.h"

namespace vostra::host::cli {
namespace {

// The module's entry of that name; null (said on err) when the module or the entry is missing.
void* ModuleEntry(const char* name, const std::string& command, std::ostream& err) {
  static void* const module = [] {
    const auto path = AppPaths::PluginFolder() / kCommandModule;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  static const std::string loadError = module ? "" : dlerror();
  void* entry = module ? dlsym(module, name) : nullptr;
  if (!entry)
    err << "vostra: " << command << " needs " << kCommandModule << ", which "
        << (module ? "lacks " + std::string(name) : "could not be loaded: " + loadError) << "\n";
  return entry;
}

}  // namespace

int RunMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& interrupted) {
  auto* run = reinterpret_cast<MediaCommandEntry*>(ModuleEntry(kMediaCommandEntry, args[0], err));
  return run ? run(args, out, err, interrupted) : kUsageError;
}

int RunWordBookCommand(const std::vector<std::string>& args, const TSysCfg& cfg,
                       TDoTranslate& bridge, std::ostream& out, std::ostream& err,
                       const std::atomic<bool>& interrupted) {
  auto* run =
      reinterpret_cast<WordBookCommandEntry*>(ModuleEntry(kWordBookCommandEntry, args[0], err));
  return run ? run(args, cfg, bridge, out, err, interrupted) : kUsageError;
}

int RunHistoryCommand(const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
                      std::ostream& err) {
  auto* run =
      reinterpret_cast<HistoryCommandEntry*>(ModuleEntry(kHistoryCommandEntry, args[0], err));
  return run ? run(args, cfg, out, err) : kUsageError;
}

void RecordCliQuery(const HistoryEntry& entry, const TSysCfg& cfg, std::ostream& err) {
  auto* record = reinterpret_cast<RecordQueryEntry*>(ModuleEntry(kRecordQueryEntry, "history", err));
  if (record) record(entry, cfg, err);
}

}  // namespace vostra::host::cli
