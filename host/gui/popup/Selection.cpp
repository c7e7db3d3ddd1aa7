/*
 * Reads what the user has selected on the desktop and shows its answers in a popup at the mouse.
 * The trigger can be a global shortcut, the clipboard watch or a direct Query call. The
 * constructor creates the shortcuts, the watch and the tray switch before ApplySettings, which
 * binds the keys and copies the stored watch flag into the switch. A settings subscription
 * reapplies them whenever the program file changes, and toggling the switch writes back to the
 * settings. The popup is built on first use.
 */
#include "host/gui/popup/Selection.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

#include "host/gui/base/Actions.h"
#include "host/gui/popup/ClipboardWatch.h"
#include "host/gui/desktop/GlobalShortcut.h"
#include "host/gui/base/Messages.h"
#include "host/gui/popup/Popup.h"
#include "host/gui/settings/SelectionSettings.h"
#include "host/gui/mainwindow/MainWindow.h"

namespace vostra::gui {

QString SelectedText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return {};
  // The primary selection is tried only where the platform has one; a whitespace-only selection
  // counts as none and falls through to the clipboard.
  if (clipboard->supportsSelection()) {
    const QString selected = clipboard->text(QClipboard::Selection);
    if (!selected.trimmed().isEmpty()) return selected;
  }
  return clipboard->text(QClipboard::Clipboard);
}

TSelectionTranslation::TSelectionTranslation(TMainWindow& main, TActions& actions, QObject* parent)
    : QObject(parent), main_(main) {
  shortcuts_ = new TGlobalShortcuts(this);
  connect(shortcuts_, &TGlobalShortcuts::TranslateSelectionShortcut, this,
          &TSelectionTranslation::TranslateSelection);

  clipboardWatch_ = new TClipboardWatch(this);
  connect(clipboardWatch_, &TClipboardWatch::TextCopied, this,
          [this](const QString& text) { Query(text); });

  // In the tray menu's first group, after 历史.
  watchAction_ = actions.Add(
      this, {"actWatchClipboard", QStringLiteral("监视剪贴板"), TMenuPlace{MenuGroup::Window, 50}});
  watchAction_->setCheckable(true);
  // Must follow the creation of shortcuts_, clipboardWatch_ and watchAction_, since ApplySettings
  // uses all three.
  ApplySettings();
  following_ = host::Settings::Instance().Subscribe([this](unsigned changes) {
    if (changes & host::Settings::kProgramFile) ApplySettings();
  });
  connect(watchAction_, &QAction::toggled, this, [this](bool on) {
    clipboardWatch_->SetEnabled(on);
    TSelectionSettings stored = LoadSelectionSettings();
    stored.watchClipboard = on;
    // On failure the watch keeps its new state for this run only.
    if (!SaveSelectionSettings(stored))
      ShowMessage(&main_, QStringLiteral("无法保存设置：监视剪贴板只在本次运行中有效。"));
  });
}

TSelectionTranslation::~TSelectionTranslation() = default;

void TSelectionTranslation::ApplySettings() {
  const TSelectionSettings settings = LoadSelectionSettings();
  using Action = TGlobalShortcuts::Action;
  // A key bound already stays bound (a desktop portal would ask the user again).
  for (const auto& [action, keys] :
       {std::pair{Action::TranslateSelection, settings.translateSelection},
        std::pair{Action::ScreenTranslate, settings.screenTranslate}})
    if (shortcuts_->SequenceOf(action) != keys ||
        shortcuts_->StateOf(action) == TGlobalShortcuts::State::Off)
      shortcuts_->Bind(action, keys);
  clipboardWatch_->SetEnabled(settings.watchClipboard);
  // Blocking the switch's signals keeps its toggled handler from saving back the value just
  // loaded.
  const QSignalBlocker quiet(watchAction_);
  watchAction_->setChecked(settings.watchClipboard);
}

TPopup& TSelectionTranslation::Popup() {
  if (!popup_) popup_ = std::make_unique<TPopup>(main_);
  return *popup_;
}

void TSelectionTranslation::Query(const QString& text, std::optional<host::QueryKind> kind) {
  Popup().Present(text, kind, QCursor::pos());
}

void TSelectionTranslation::TranslateSelection() {
  const QString text = SelectedText();
  // Whitespace-only text gets no popup; the three-second note appears only while the tray icon is
  // visible.
  if (text.trimmed().isEmpty()) {
    if (QSystemTrayIcon* tray = main_.Tray(); tray && tray->isVisible())
      tray->showMessage(main_.windowTitle(), QStringLiteral("没有选中的文字"),
                        QSystemTrayIcon::Information, 3000);
    return;
  }
  Query(text);
}

}  // namespace vostra::gui
