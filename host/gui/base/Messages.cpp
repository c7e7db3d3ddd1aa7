/*
 * Implements the program's message boxes over one helper, Run, which sets a common object name,
 * stays on top and blocks in exec(). The helpers and reports above it choose an icon, buttons and
 * text. The application title is held in a function-local static string and captions ShowError's
 * boxes.
 */
#include "host/gui/base/Messages.h"

#include <QMessageBox>

#include "host/core/SysCfg.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

QString& TitleStore() {
  static QString title;
  return title;
}

int Run(QWidget* owner, QMessageBox::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons, const QString& caption = QStringLiteral("提示")) {
  // Without an owner, exec() leaves the box application-modal.
  QMessageBox box(icon, caption, text, buttons, owner);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Modal to its window only: the popup and the other windows of the program stay usable.
  if (owner) box.setWindowModality(Qt::WindowModal);
  // Returns the QMessageBox::StandardButton that closed the box.
  return box.exec();
}

}  // namespace

QString WithDetail(const QString& text, const QString& detail) {
  const QString trimmed = detail.trimmed();
  // Example: text "失败" with detail "  timeout " gives "失败\n详情：timeout". A detail of only spaces
  // gives the text alone.
  return trimmed.isEmpty() ? text : text + QStringLiteral("\n详情：") + trimmed;
}

void SetApplicationTitle(const QString& title) { TitleStore() = title; }
QString ApplicationTitle() { return TitleStore(); }

void ShowMessage(QWidget* owner, const QString& text) {
  Run(owner, QMessageBox::Information, text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* owner, const QString& text) {
  return Run(owner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool ReportUnreadableSettings(QWidget* owner, const host::TSysCfg& cfg) {
  // An empty error means the file was read, so no box is shown.
  if (cfg.SettingsError.empty()) return false;
  const QString text =
      QStringLiteral("设置文件 %1 无法读取。\n程序将使用默认设置运行，并保留该文件原样。")
          .arg(QPath(cfg.SettingsPath));
  ShowMessage(owner, WithDetail(text, Q(cfg.SettingsError)));
  return true;
}

void ReportUnsavedSettings(QWidget* owner, const host::TSysCfg& cfg) {
  // The wording depends on whether the file was unreadable and so left unwritten, or read but not
  // writable. Only the first case carries the read error as detail.
  const QString text =
      cfg.SettingsError.empty()
          ? QStringLiteral("设置无法保存：设置文件 %1 无法写入。\n所做的选择仅在本次运行中有效。")
                .arg(QPath(cfg.SettingsPath))
          : WithDetail(
                QStringLiteral("设置无法保存：设置文件 %1 无法读取，为免丢失其内容而未写入。\n"
                               "所做的选择仅在本次运行中有效。")
                    .arg(QPath(cfg.SettingsPath)),
                Q(cfg.SettingsError));
  ShowMessage(owner, text);
}

void ShowError(QWidget* owner, const QString& text) {
  Run(owner, QMessageBox::Critical, text, QMessageBox::Ok, ApplicationTitle());
}

}  // namespace vostra::gui
