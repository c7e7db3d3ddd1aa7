// `vostra wordbook`: the word book (生词本) that VostraDesk keeps, from the terminal.
//   vostra wordbook list [--sort date|word] [SEARCH]
//   vostra wordbook add [--from LANG] [--to LANG] [--engine NAME]... WORD...
//   vostra wordbook delete WORD...
//   vostra wordbook export [--format anki|csv] FILE
#pragma once
#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/SysCfg.h"

namespace vostra::host::cli {

// True when the first argument is "wordbook".
bool IsWordBookCommand(const std::vector<std::string>& args);

// Runs `wordbook` (args[0]) on the word book of AppPaths::Current(). `add` looks the word up with
// the dictionary binding of `bridge`, as `vostra dict` does. Exit statuses: 0 done; 1 nothing
// listed, no such word to delete, nothing to export, or no engine answered the word that `add`
// kept; 2 on a usage error or when the word book could not be used; 130 when `interrupted` rose.
int RunWordBookCommand(const std::vector<std::string>& args, const TSysCfg& cfg,
                       TPluginBridge& bridge, std::ostream& out, std::ostream& err,
                       const std::atomic<bool>& interrupted);

std::string WordBookUsageText();

}  // namespace vostra::host::cli
