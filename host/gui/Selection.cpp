/*
 * Routes two kinds of request, the selection shortcut and copies seen by the clipboard watcher, to
 * one popup shown at the mouse pointer and created on first use. It also adds a checkable tray
 * menu item that switches clipboard watching on or off and stores the choice. Settings are loaded
 * once in the constructor, and only the watch toggle writes them back.
 */
#include "host/gui/Selection.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "host/gui/ClipboardWatch.h"
#include "host/gui/GlobalShortcut.h"
#include "host/gui/Messages.h"
#include "host/gui/Popup.h"
#include "host/gui/SelectionSettings.h"
#include "host/gui/WebTSMainFrm.h"

namespace vostra::gui {

QString SelectedText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return {};
  // Where the platform has a primary selection (the highlighted text), it is preferred. If it is
  // empty or only whitespace, the regular clipboard is used instead.
  if (clipboard->supportsSelection()) {
    const QString selected = clipboard->text(QClipboard::Selection);
    if (!selected.trimmed().isEmpty()) return selected;
  }
  return clipboard->text(QClipboard::Clipboard);
}

TSelectionTranslation::TSelectionTranslation(TWebTSMainFrm& main, QObject* parent)
    : QObject(parent), main_(main) {
  const TSelectionSettings settings = LoadSelectionSettings();

  shortcuts_ = new TGlobalShortcuts(this);
  shortcuts_->Bind(TGlobalShortcuts::Action::TranslateSelection, settings.translateSelection);
  shortcuts_->Bind(TGlobalShortcuts::Action::ScreenTranslate, settings.screenTranslate);
  connect(shortcuts_, &TGlobalShortcuts::TranslateSelectionShortcut, this,
          &TSelectionTranslation::TranslateSelection);

  clipboardWatch_ = new TClipboardWatch(this);
  clipboardWatch_->SetEnabled(settings.watchClipboard);
  connect(clipboardWatch_, &TClipboardWatch::TextCopied, this,
          [this](const QString& text) { Query(text); });

  // In the tray menu's first group, before the help.
  watchAction_ = new QAction(QStringLiteral("监视剪贴板"), this);
  watchAction_->setObjectName(QStringLiteral("actWatchClipboard"));
  watchAction_->setCheckable(true);
  watchAction_->setChecked(settings.watchClipboard);
  connect(watchAction_, &QAction::toggled, this, [this](bool on) {
    clipboardWatch_->SetEnabled(on);
    // Reloads the settings before saving, so the other stored selection settings are kept and only
    // watchClipboard changes.
    TSelectionSettings stored = LoadSelectionSettings();
    stored.watchClipboard = on;
    // The watcher stays switched even when saving fails; only the stored choice is lost.
    if (!SaveSelectionSettings(stored))
      ShowMessage(&main_, QStringLiteral("无法保存设置：监视剪贴板只在本次运行中有效。"));
  });
  if (QMenu* menu = main_.TrayMenu()) {
    QAction* before = nullptr;
    // The item goes before the first separator. With no separator, before stays null and
    // insertAction appends the item at the end.
    for (QAction* action : menu->actions())
      if (action->isSeparator()) {
        before = action;
        break;
      }
    menu->insertAction(before, watchAction_);
  }
}

TSelectionTranslation::~TSelectionTranslation() = default;

TPopup& TSelectionTranslation::Popup() {
  // Created on the first query, so no popup exists until one is needed.
  if (!popup_) popup_ = std::make_unique<TPopup>(main_);
  return *popup_;
}

void TSelectionTranslation::Query(const QString& text, std::optional<host::QueryKind> kind) {
  Popup().Present(text, kind, QCursor::pos());
}

void TSelectionTranslation::TranslateSelection() {
  const QString text = SelectedText();
  // A whitespace-only selection counts as empty. The tray note appears only when the tray icon is
  // visible; otherwise nothing is shown.
  if (text.trimmed().isEmpty()) {
    if (QSystemTrayIcon* tray = main_.Tray(); tray && tray->isVisible())
      tray->showMessage(main_.windowTitle(), QStringLiteral("没有选中的文字"),
                        QSystemTrayIcon::Information, 3000);
    return;
  }
  Query(text);
}

}  // namespace vostra::gui
