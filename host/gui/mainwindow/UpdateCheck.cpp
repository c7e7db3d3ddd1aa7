/*
 * Checks for a newer version at start: the update.ini at the configured address is downloaded into
 * the download folder, its data goes into the settings, and the user is asked, or only told when
 * the upgrade is required. It returns true only once the updater has started.
 */
#include "host/gui/mainwindow/UpdateCheck.h"

#include <QCoreApplication>

#include "common/StrUtil.h"
#include "host/core/Background.h"
#include "host/core/Settings.h"
#include "host/core/Update.h"
#include "host/gui/base/Messages.h"

namespace vostra::gui {

using host::SysCfg;

namespace {

template <class Work>
auto InBackground(Work work) {
  // The work runs while the callback handles the window's pending events about every 100 ms, so
  // the window keeps painting during a download.
  return host::WaitWhilePumping(
      std::move(work), [] { QCoreApplication::processEvents(); }, std::chrono::milliseconds(100));
}

bool StartUpdater() {
  return InBackground([] { return host::RunUpdater(SysCfg); });
}

}  // namespace

bool CheckUpdate(QWidget* owner) {
  // No address of update.ini: nothing to check.
  if (SysCfg.UpdateUrl.empty()) return false;
  const auto updateIni = SysCfg.DownloadFolder / "update.ini";
  std::error_code ec;
  std::filesystem::create_directories(SysCfg.DownloadFolder, ec);  // an installed copy's cache
  const std::u16string url = SysCfg.UpdateUrl;
  const std::u16string downloaded =
      InBackground([url, updateIni] { return host::DownloadFile(url, updateIni); });
  // The download's result is compared with "1" ignoring case, and any other result ends the check
  // as if there were no update.
  if (!EqualsIgnoreCase(downloaded, u"1")) return false;

  host::Settings::Instance().SetUpdateInfo(host::ReadUpdateInfo(updateIni));
  if (!host::IsNewerVersion(SysCfg)) return false;

  // A required upgrade gives no choice, and the updater starts after the message; if it fails to
  // start, false keeps the program running.
  if (SysCfg.UpdateInfo.MustUpgrade) {
    ShowMessage(owner, QStringLiteral("系统检测到网上有更新版本发布，您必须升级才能继续使用！"));
  } else if (!AskYesNo(owner, QStringLiteral("系统检测到网上有更新版本发布，是否升级?"))) {
    return false;
  }
  if (StartUpdater()) return true;
  ShowMessage(owner, QStringLiteral("系统升级失败，请联系系统管理员！"));
  return false;
}

}  // namespace vostra::gui
