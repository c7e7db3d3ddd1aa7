// The account record LoginCfg with its credential file, and the login request.
//
// Typical use (the account LoginCfg is kept by the settings service, host/core/Settings.h):
//   Settings::Instance().LoadAccount();                   // when the login dialog is created
//   // on a worker thread (see Background.h), with the trimmed name and the typed password:
//   std::u16string reply = PostLogin(LoginRequestUrl(LoginCfg.LoginUrl, name, pwd));
//   // back on the window thread:
//   TSysCfg session; if (ParseSession(reply, session)) { ...; settings.SetAccount(..., true); }
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/SysCfg.h"

namespace vostra {
class RunControl;
}

namespace vostra::host {

struct TLoginCfg {
  std::filesystem::path CfgFile;  // credential file: executable name + ".Cfg" (see below)
  std::u16string LoginUrl;        // [cfg] logurl: template with "%s" for name and password
  std::u16string UserName;        // [cfg] lu
  std::u16string Password;        // plain text in memory only; stored enciphered as [cfg] up
  bool RememberPassword = false;  // [cfg] mp
  bool LoggedIn = false;          // this run only
  bool AutoLogin = false;         // [cfg] al
};

// The account of this run, read-only: Settings owns it and alone changes it.
extern const TLoginCfg& LoginCfg;

// The executable's name + ".Cfg" (VostraDesk.Cfg for the desktop program) in the program folder,
// or in the user's settings folder once installed.
std::filesystem::path DefaultCredentialFile();

// Reads the credential file (default: DefaultCredentialFile()). A stored password is deciphered
// with cfg.CredentialKey; when none is stored, Password keeps its value.
void LoadLoginCfg(TLoginCfg& login, const TSysCfg& cfg = SysCfg);
void LoadLoginCfg(TLoginCfg& login, const std::filesystem::path& cfgFile,
                  const TSysCfg& cfg = SysCfg);
// Writes lu, up (enciphered, or empty when the password is not remembered), mp and al. The file
// is readable by its owner only (0600). False when it could not be written.
bool SaveLoginCfg(const TLoginCfg& login, const TSysCfg& cfg = SysCfg);

// The login address: the template filled with the percent-encoded name and password.
std::u16string LoginRequestUrl(std::u16string_view loginUrl, std::u16string_view userName,
                               std::u16string_view password);

// The login request: POST with an empty form body and Cache-Control: no-cache, within the
// network time limits. The reply text (UTF-8 bytes are read as UTF-8 whatever the declared
// charset), or empty on any failure, with a description in *errorText ("连接超时，请稍后重试(...)"
// or "网络访问失败，请稍后重试(...)"). *errorText is empty exactly when the server answered with a
// success status, so a refused login (whatever the reply) and an unreachable server can be told
// apart. Blocking: run it off the window thread. `control` may abort it from another thread.
std::u16string PostLogin(const std::u16string& url, std::u16string* errorText = nullptr,
                         RunControl* control = nullptr);

// Judges the reply "name=value:name=value...": succeeds when SessionId has a non-blank value and
// then stores SessionName and SessionId (trimmed) in cfg.
bool ParseSession(std::u16string_view reply, TSysCfg& cfg);

}  // namespace vostra::host
