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

// A module beside the plug-ins, loaded once; the reason when it cannot be.
struct LoadedModule {
  // Opens the module from the plug-in folder, binding every symbol now and keeping them local. On
  // failure, handle stays null and dlerror's text is kept for ModuleEntry's message.
  explicit LoadedModule(const char* file) : file(file) {
    const auto path = AppPaths::PluginFolder() / file;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = dlerror();
  }
  const char* file;
  void* handle = nullptr;
  std::string error;
};

// The module's entry of that name; null (said on err) when the module or the entry is missing.
void* ModuleEntry(const LoadedModule& module, const char* name, const std::string& command,
                  std::ostream& err) {
  // With no handle, dlsym is skipped, so a module that failed to load reports its load error
  // rather than a missing entry.
  void* entry = module.handle ? dlsym(module.handle, name) : nullptr;
  if (!entry)
    err << "vostra: " << command << " needs " << module.file << ", which "
        << (module.handle ? "lacks " + std::string(name) : "could not be loaded: " + module.error)
        << "\n";
  return entry;
}
void* CommandEntry(const char* name, const std::string& command, std::ostream& err) {
  // A function-local static: the module is opened on the first call only, and a failed load is
  // never retried. Media and word book commands share this one handle.
  static const LoadedModule module(kCommandModule);
  return ModuleEntry(module, name, command, err);
}
void* HistoryEntryPoint(const char* name, const std::string& command, std::ostream& err) {
  // Its own static, opened apart from the command module, so history work does not need
  // libVostraCommands.so.
  static const LoadedModule module(kHistoryModule);
  return ModuleEntry(module, name, command, err);
}

}  // namespace

int RunMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& interrupted) {
  // args[0] names the command in the failure message. A missing module or entry ends the command
  // with the usage-error status, 2.
  auto* run = reinterpret_cast<MediaCommandEntry*>(CommandEntry(kMediaCommandEntry, args[0], err));
  return run ? run(args, out, err, interrupted) : kUsageError;
}

int RunWordBookCommand(const std::vector<std::string>& args, const TSysCfg& cfg,
                       TPluginBridge& bridge, std::ostream& out, std::ostream& err,
                       const std::atomic<bool>& interrupted) {
  auto* run =
      reinterpret_cast<WordBookCommandEntry*>(CommandEntry(kWordBookCommandEntry, args[0], err));
  return run ? run(args, cfg, bridge, out, err, interrupted) : kUsageError;
}

int RunHistoryCommand(const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
                      std::ostream& err) {
  auto* run =
      reinterpret_cast<HistoryCommandEntry*>(HistoryEntryPoint(kHistoryCommandEntry, args[0], err));
  return run ? run(args, cfg, out, err) : kUsageError;
}

// Load failures are reported under the name "history". The entry then goes unrecorded, and the
// caller's outcome is untouched.
void RecordCliQuery(const HistoryEntry& entry, const TSysCfg& cfg, std::ostream& err) {
  auto* record =
      reinterpret_cast<RecordQueryEntry*>(HistoryEntryPoint(kRecordQueryEntry, "history", err));
  if (record) record(entry, cfg, err);
}

}  // namespace vostra::host::cli
