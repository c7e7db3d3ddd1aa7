/*
 * Finds the program folder: a non-empty VOSTRA_HOME wins, otherwise the folder holding the
 * /proc/self/exe link target, or the current folder when that link cannot be read.
 */
#include "ProgramFolder.h"

#include <cstdlib>

namespace vostra {

std::filesystem::path ProgramFolder() {
  if (const char* home = std::getenv("VOSTRA_HOME"); home && *home) return home;
  return ExecutableFolder();
}

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace vostra
