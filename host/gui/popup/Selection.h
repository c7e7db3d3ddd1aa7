// Translating what the user selected in any program: the selection read from the desktop, and
// the popup that shows its answers, reached from the global shortcut, the clipboard watch and
// the requests of later copies (VostraDesk --query, --translate-selection).
#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "host/core/Bridge.h"
#include "host/core/Settings.h"

class QAction;

namespace vostra::gui {

class TActions;
class TClipboardWatch;
class TGlobalShortcuts;
class TPopup;
class TMainWindow;

// The text selected right now: the X11 primary selection, else the clipboard; empty when there
// is neither.
QString SelectedText();

class TSelectionTranslation : public QObject {
  Q_OBJECT
 public:
  // Binds the shortcuts of the settings (and again whenever they change) and adds the clipboard
  // watch's switch "监视剪贴板" to the program's commands (the tray menu).
  TSelectionTranslation(TMainWindow& main, TActions& actions, QObject* parent = nullptr);
  ~TSelectionTranslation() override;

  // The popup, made at its first use (its browsers cost nothing until then).
  TPopup& Popup();
  bool HasPopup() const { return popup_ != nullptr; }

  // The text's answers in the popup at the mouse; no kind: decided by the text.
  void Query(const QString& text, std::optional<host::QueryKind> kind = std::nullopt);
  // The selection's answers in the popup; with nothing selected, a short note in the tray.
  void TranslateSelection();

  TGlobalShortcuts& Shortcuts() { return *shortcuts_; }
  TClipboardWatch& ClipboardWatch() { return *clipboardWatch_; }
  // The tray menu's switch of the clipboard watch; its state is kept in the settings.
  QAction* WatchClipboardAction() const { return watchAction_; }

 private:
  // The shortcuts and the clipboard watch as the settings have them now.
  void ApplySettings();

  TMainWindow& main_;
  std::unique_ptr<TPopup> popup_;
  TGlobalShortcuts* shortcuts_ = nullptr;
  TClipboardWatch* clipboardWatch_ = nullptr;
  QAction* watchAction_ = nullptr;
  host::Settings::Subscription following_;
};

}  // namespace vostra::gui
