// Prepares a program folder for the desktop program's memory benchmark: stores an account that
// logs in automatically (as the login dialog does when "自动登录" is ticked) and prints the
// dictionary tab's welcome address, the page the bare web-view window shows for comparison.
//
// usage: desk_prepare PROGRAM_FOLDER USER PASSWORD
#include <cstdio>
#include <filesystem>

#include "common/TextCodec.h"
#include "host/core/Login.h"
#include "host/core/SysCfg.h"

using namespace vostra;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: desk_prepare PROGRAM_FOLDER USER PASSWORD\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  host::TSysCfg cfg;
  host::LoadSysCfg(cfg, folder);

  host::TLoginCfg login;
  // The desktop program's credential file, whatever this tool is called.
  host::LoadLoginCfg(login, folder / "VostraDesk.Cfg", cfg);
  login.UserName = FromUtf8(argv[2]);
  login.Password = FromUtf8(argv[3]);
  login.RememberPassword = true;
  login.AutoLogin = true;
  if (!host::SaveLoginCfg(login, cfg)) {
    std::fprintf(stderr, "desk_prepare: cannot write %s\n", login.CfgFile.c_str());
    return 1;
  }
  std::printf(
      "%s\n",
      ToUtf8(host::PageUrl(cfg.DictWelcomeUrl, login.UserName, login.Password, cfg.Ver)).c_str());
  return 0;
}
