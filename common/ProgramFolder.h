// The program folder: where the executable, the plug-ins and their data files live.
#pragma once
#include <filesystem>

namespace vostra {

// $VOSTRA_HOME when set and non-empty, otherwise the folder of the running executable.
std::filesystem::path ProgramFolder();

}  // namespace vostra
