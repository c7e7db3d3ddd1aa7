// The program folder: where the executable, the plug-ins and their data files live.
#pragma once
#include <filesystem>

namespace vostra {

// $VOSTRA_HOME when set and non-empty, otherwise the folder of the running executable.
std::filesystem::path ProgramFolder();

// The folder of the running executable (the current folder when it cannot be told).
std::filesystem::path ExecutableFolder();

}  // namespace vostra
