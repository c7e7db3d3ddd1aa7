// Shared pieces of the host tests: a program folder of their own and file helpers.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "../support/PluginHarness.h"
#include "host/core/Settings.h"
#include "web/ServiceConfig.h"

namespace vostra::host::test {

using vostra::test::TempProgramFolder;

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// A program folder with the settings loaded from it (and services.ini re-read).
class HostFolder : public TempProgramFolder {
 public:
  TSysCfg Load() {
    Settings::Instance().Open(AppPaths::Portable(Path()));
    return SysCfg;
  }
  std::string Folder() const { return Path().string(); }
};

}  // namespace vostra::host::test
