// The update check's pieces: downloads, update.ini, version comparison, and the signature check
// that guards the updater.
//
// Typical use (the message boxes are the window's):
//   if (DownloadFile(SysCfg.UpdateUrl, folder / "update.ini") == u"1") {
//     Settings::Instance().SetUpdateInfo(ReadUpdateInfo(folder / "update.ini"));
//     if (IsNewerVersion(SysCfg)) { ...ask...; if (!RunUpdater(SysCfg)) ...report failure...; }
//   }
// DownloadFile and RunUpdater block: run them off the window thread (Background.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/SysCfg.h"

namespace vostra {
class RunControl;
}

namespace vostra::host {

// GET without redirects, within the network time limits; the file is created (emptied) first and
// then receives the body. "1" when the whole body was stored, "0" otherwise.
std::u16string DownloadFile(const std::u16string& url, const std::filesystem::path& file,
                            RunControl* control = nullptr);

// "a.b.c.d" -> ((a*100 + b)*100 + c)*100 + d; a part that is not a number counts 0.
int32_t VersionNumber(std::u16string_view version);
// VersionNumber(Ver) < VersionNumber(UpdateInfo.NewVersion).
bool IsNewerVersion(const TSysCfg& cfg = SysCfg);

// Section [update] of a downloaded update.ini (version defaults to "0.0.0.0").
TUpdateInfo ReadUpdateInfo(const std::filesystem::path& updateIni);

// True when signatureBase64 is a valid Ed25519 signature of the file's bytes under the public key
// (base64 of the raw 32-byte key). False for a missing key or signature, for a key of small order
// (it would verify forged signatures) and for any error.
bool VerifyFileSignature(const std::filesystem::path& file, std::u16string_view signatureBase64,
                         std::u16string_view publicKeyBase64);

// Starts a program directly (no shell), without waiting for it. False when it could not start.
bool StartProgram(const std::filesystem::path& program);

// Downloads UpdateInfo.DownloadUrl to update.exe in cfg.DownloadFolder, verifies its signature
// against cfg.UpdateKey, makes it executable and starts it. True when it was started; the
// caller then ends the program.
bool RunUpdater(const TSysCfg& cfg = SysCfg, RunControl* control = nullptr);

}  // namespace vostra::host
