/*
 * Shows modal message boxes that stay on top of other windows, and stores the application title
 * used as the caption of error boxes. Information and yes/no boxes use a fixed caption. ShowError
 * uses whatever SetApplicationTitle last stored, which is empty until it is first called.
 */
#include "host/gui/Messages.h"

#include <QMessageBox>

namespace vostra::gui {
namespace {

QString& TitleStore() {
  static QString title;
  return title;
}

int Run(QWidget* owner, QMessageBox::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons, const QString& caption = QStringLiteral("提示")) {
  QMessageBox box(icon, caption, text, buttons, owner);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box.exec();
}

}  // namespace

void SetApplicationTitle(const QString& title) { TitleStore() = title; }
QString ApplicationTitle() { return TitleStore(); }

void ShowMessage(QWidget* owner, const QString& text) {
  Run(owner, QMessageBox::Information, text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* owner, const QString& text) {
  // Any result other than Yes, including closing the box, gives false.
  return Run(owner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void ShowError(QWidget* owner, const QString& text) {
  Run(owner, QMessageBox::Critical, text, QMessageBox::Ok, ApplicationTitle());
}

}  // namespace vostra::gui
