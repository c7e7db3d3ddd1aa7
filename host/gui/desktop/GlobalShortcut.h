// Keyboard shortcuts that work whichever program has the focus: translate the selection
// (default Ctrl+Alt+D) and screen translation (default Ctrl+Alt+S).
//
// On X11 the key is grabbed on the root window (with every NumLock and CapsLock state, which
// the server counts as modifiers) and its presses are read from Qt's event stream. On Wayland no
// program may read keys it has not got the focus for: the desktop portal's GlobalShortcuts
// binds them when the desktop offers it (the desktop may ask the user first); otherwise the user
// binds `VostraDesk --translate-selection` in the desktop's own settings.
#pragma once
#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vostra::gui {

class TPortalShortcuts;

class TGlobalShortcuts : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  enum class Action { TranslateSelection = 0, ScreenTranslate = 1 };
  enum class Backend { X11, Portal, None };
  enum class State {
    Off,          // no key set
    Active,       // the key works
    Pending,      // the portal has not answered yet
    Taken,        // another program holds the key
    Invalid,      // not one key with modifiers that the keyboard has
    Unsupported,  // no way to bind it here: the desktop's own settings must
  };

  explicit TGlobalShortcuts(QObject* parent = nullptr);
  ~TGlobalShortcuts() override;

  Backend GetBackend() const { return backend_; }
  // Binds the action to the key, replacing its earlier key; an empty sequence unbinds it.
  void Bind(Action action, const QKeySequence& keys);
  State StateOf(Action action) const { return slots_[Index(action)].state; }
  QKeySequence SequenceOf(Action action) const { return slots_[Index(action)].keys; }

  // The program's instance (made in main), for the settings page; null when there is none.
  static TGlobalShortcuts* Instance();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void TranslateSelectionShortcut();
  // Screen translation; the screen-text feature connects here.
  void OcrShortcut();
  // A state changed later than Bind returned (the portal's answer).
  void StateChanged();

 private:
  struct Grab {
    uint8_t keycode;
    uint16_t modifiers;
  };
  struct Slot {
    QKeySequence keys;
    State state = State::Off;
    std::vector<Grab> grabs;  // X11
  };
  static size_t Index(Action action) { return static_cast<size_t>(action); }

  State GrabX11(Slot& slot);
  void UngrabX11(Slot& slot);
  void Trigger(Action action);
  void PortalAnswered(bool bound);

  Backend backend_ = Backend::None;
  std::array<Slot, 2> slots_;
  void* connection_ = nullptr;  // xcb_connection_t*
  uint32_t root_ = 0;
  void* keySymbols_ = nullptr;  // xcb_key_symbols_t*
  std::unique_ptr<TPortalShortcuts> portal_;
};

// The X11 keysym of a Qt key (letters in lower case, as the keyboard map lists them); 0 when the
// key has none that the program knows.
uint32_t KeysymOfQtKey(int key);
// The portal's form of a key sequence ("CTRL+ALT+d"); empty when it has none.
QString PortalTrigger(const QKeySequence& keys);

}  // namespace vostra::gui
