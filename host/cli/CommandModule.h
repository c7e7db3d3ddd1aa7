// ocr, speak and wordbook need recognition, speech, Qt Multimedia and SQLite, which the query
// commands (dict, examples, text) do not: they live in a module of their own, libVostraCommands.so
// beside the plug-ins, that vostra loads the first time one of them runs. history, and keeping
// each query in the history, need SQLite alone: libVostraHistory.so, which every query command
// loads when it ends. The modules export their functions under the names below; in the vostra
// program functions of the same names load the module and call them (CommandModule.cpp).
#pragma once
#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/core/Bridge.h"
#include "host/records/QueryHistory.h"
#include "host/core/SysCfg.h"

namespace vostra::host::cli {

inline constexpr char kCommandModule[] = "libVostraCommands.so";
inline constexpr char kHistoryModule[] = "libVostraHistory.so";

using MediaCommandEntry = int(const std::vector<std::string>& args, std::ostream& out,
                              std::ostream& err, const std::atomic<bool>& interrupted);
using WordBookCommandEntry = int(const std::vector<std::string>& args, const TSysCfg& cfg,
                                 TPluginBridge& bridge, std::ostream& out, std::ostream& err,
                                 const std::atomic<bool>& interrupted);
using HistoryCommandEntry = int(const std::vector<std::string>& args, const TSysCfg& cfg,
                                std::ostream& out, std::ostream& err);
using RecordQueryEntry = void(const HistoryEntry& entry, const TSysCfg& cfg, std::ostream& err);
inline constexpr char kMediaCommandEntry[] = "VostraRunMediaCommand";
inline constexpr char kHistoryCommandEntry[] = "VostraRunHistoryCommand";
inline constexpr char kRecordQueryEntry[] = "VostraRecordQuery";
inline constexpr char kWordBookCommandEntry[] = "VostraRunWordBookCommand";

}  // namespace vostra::host::cli
