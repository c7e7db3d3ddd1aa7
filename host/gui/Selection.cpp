#include "host/gui/Selection.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "host/gui/Popup.h"
#include "host/gui/WebTSMainFrm.h"

namespace vostra::gui {

QString SelectedText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return {};
  if (clipboard->supportsSelection()) {
    const QString selected = clipboard->text(QClipboard::Selection);
    if (!selected.trimmed().isEmpty()) return selected;
  }
  return clipboard->text(QClipboard::Clipboard);
}

TSelectionTranslation::TSelectionTranslation(TWebTSMainFrm& main, QObject* parent)
    : QObject(parent), main_(main) {}

TSelectionTranslation::~TSelectionTranslation() = default;

TPopup& TSelectionTranslation::Popup() {
  if (!popup_) popup_ = std::make_unique<TPopup>(main_);
  return *popup_;
}

void TSelectionTranslation::Query(const QString& text, std::optional<host::QueryKind> kind) {
  Popup().Present(text, kind, QCursor::pos());
}

void TSelectionTranslation::TranslateSelection() {
  const QString text = SelectedText();
  if (text.trimmed().isEmpty()) {
    if (QSystemTrayIcon* tray = main_.Tray(); tray && tray->isVisible())
      tray->showMessage(main_.windowTitle(), QStringLiteral("没有选中的文字"),
                        QSystemTrayIcon::Information, 3000);
    return;
  }
  Query(text);
}

}  // namespace vostra::gui
