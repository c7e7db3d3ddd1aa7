/*
 * Lets the two program-wide shortcuts fire whichever program has the focus, through X11 key grabs
 * or the desktop portal. The constructor picks one backend: X11 when Qt runs on an xcb connection,
 * otherwise the portal when the platform is Wayland and the portal offers GlobalShortcuts. Bind
 * validates a key sequence with UsableCombination. On X11 it grabs the key at once, and
 * nativeEventFilter turns matching root-window presses into Trigger. On the portal it marks slots
 * Pending and resends every live trigger together; PortalAnswered settles them later and emits
 * StateChanged.
 */
#include "host/gui/desktop/GlobalShortcut.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>

#ifdef VOSTRA_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#endif

#include "host/gui/desktop/GlobalShortcutPortal.h"

namespace vostra::gui {
namespace {

// The first TGlobalShortcuts constructed, handed out by Instance() and cleared by its destructor.
TGlobalShortcuts* instance = nullptr;

#ifdef VOSTRA_HAVE_XCB
// NumLock (Mod2) and CapsLock count as modifiers for the server: a grab holds for each of them.
constexpr uint16_t kLockModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                       XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Lock bits dropped from both the press state and the grab before they are compared.
constexpr uint16_t kIgnoredModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
#endif

}  // namespace

// ---- Keys --------------------------------------------------------------------------------------

uint32_t KeysymOfQtKey(int key) {
  // Letters must be handled before the Latin-1 range below, because Qt's letter keys are the
  // upper-case character codes; Qt::Key_D gives 'd', as the keyboard map lists it.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t(key - Qt::Key_A + 'a');
  // Digits and the other printable Latin-1 keys have the character's code as keysym.
  if (key >= 0x20 && key <= 0xFF) return uint32_t(key);
  // Function keys are consecutive in both Qt and X11: Qt::Key_F3 gives 0xFFBE + 2 = 0xFFC0.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xFFBE + uint32_t(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return 0xFF1B;
    case Qt::Key_Tab: return 0xFF09;
    case Qt::Key_Backspace: return 0xFF08;
    case Qt::Key_Return: return 0xFF0D;
    case Qt::Key_Enter: return 0xFF8D;
    case Qt::Key_Insert: return 0xFF63;
    case Qt::Key_Delete: return 0xFFFF;
    case Qt::Key_Pause: return 0xFF13;
    case Qt::Key_Print: return 0xFF61;
    case Qt::Key_Home: return 0xFF50;
    case Qt::Key_End: return 0xFF57;
    case Qt::Key_Left: return 0xFF51;
    case Qt::Key_Up: return 0xFF52;
    case Qt::Key_Right: return 0xFF53;
    case Qt::Key_Down: return 0xFF54;
    case Qt::Key_PageUp: return 0xFF55;
    case Qt::Key_PageDown: return 0xFF56;
    default: return 0;
  }
}

namespace {

// One key with its modifiers; a key without Ctrl, Alt or Meta would take a plain key (or a
// capital letter) from every program, unless it is a function key.
bool UsableCombination(const QKeySequence& keys, QKeyCombination& combination) {
  // A multi-chord sequence such as "Ctrl+K, Ctrl+D" is refused; only its first chord is ever used.
  if (keys.count() != 1) return false;
  combination = keys[0];
  const Qt::KeyboardModifiers strong = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const int key = combination.key();
  const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
  // Examples: Ctrl+Alt+D passes, F5 alone passes, while plain D and Shift+D fail, as does any key
  // with no keysym here.
  return KeysymOfQtKey(key) != 0 && ((combination.keyboardModifiers() & strong) || functionKey);
}

}  // namespace

// Builds the portal trigger with the modifiers in a fixed order whatever order the sequence had:
// Ctrl+Alt+D gives "CTRL+ALT+d" and Shift+F5 gives "SHIFT+F5".
QString PortalTrigger(const QKeySequence& keys) {
  QKeyCombination combination;
  if (!UsableCombination(keys, combination)) return {};
  QStringList parts;
  const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
  if (mods & Qt::ControlModifier) parts << QStringLiteral("CTRL");
  if (mods & Qt::AltModifier) parts << QStringLiteral("ALT");
  if (mods & Qt::ShiftModifier) parts << QStringLiteral("SHIFT");
  if (mods & Qt::MetaModifier) parts << QStringLiteral("LOGO");
  const int key = combination.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    parts << QChar(char16_t(key - Qt::Key_A + 'a'));
  else
    parts << QKeySequence(key).toString(QKeySequence::PortableText);
  return parts.join(u'+');
}

// ---- The shortcuts -----------------------------------------------------------------------------

TGlobalShortcuts::TGlobalShortcuts(QObject* parent) : QObject(parent) {
#ifdef VOSTRA_HAVE_XCB
  // X11 takes precedence; a connection already in error leaves the backend None, so the Wayland
  // check below can still choose the portal.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    auto* connection = x11->connection();
    if (connection && !xcb_connection_has_error(connection)) {
      connection_ = connection;
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
      keySymbols_ = xcb_key_symbols_alloc(connection);
      backend_ = Backend::X11;
      qGuiApp->installNativeEventFilter(this);
    }
  }
#endif
  // Offered() makes a blocking D-Bus call, so it runs only when X11 was not chosen and the
  // platform is Wayland.
  if (backend_ == Backend::None && QGuiApplication::platformName().startsWith(u"wayland") &&
      TPortalShortcuts::Offered()) {
    portal_ = std::make_unique<TPortalShortcuts>();
    backend_ = Backend::Portal;
    connect(portal_.get(), &TPortalShortcuts::Activated, this,
            [this](int index) { Trigger(Action(index)); });
    connect(portal_.get(), &TPortalShortcuts::Answered, this, &TGlobalShortcuts::PortalAnswered);
  }
  // Only the first instance is registered; a later one works but is not returned by Instance().
  if (!instance) instance = this;
}

TGlobalShortcuts::~TGlobalShortcuts() {
  if (instance == this) instance = nullptr;
  // Grabs are released while the connection and root are still set; keySymbols_ is freed only
  // after that.
  for (Slot& slot : slots_) UngrabX11(slot);
#ifdef VOSTRA_HAVE_XCB
  if (keySymbols_) xcb_key_symbols_free(static_cast<xcb_key_symbols_t*>(keySymbols_));
  if (backend_ == Backend::X11) qGuiApp->removeNativeEventFilter(this);
#endif
}

TGlobalShortcuts* TGlobalShortcuts::Instance() { return instance; }

void TGlobalShortcuts::Bind(Action action, const QKeySequence& keys) {
  // The old key is released before anything else, so it stops working even when the new one turns
  // out unusable.
  Slot& slot = slots_[Index(action)];
  UngrabX11(slot);
  slot.keys = keys;
  QKeyCombination combination;
  if (keys.isEmpty())
    slot.state = State::Off;
  else if (!UsableCombination(keys, combination))
    slot.state = State::Invalid;
  else if (backend_ == Backend::X11)
    slot.state = GrabX11(slot);
  else if (backend_ == Backend::Portal)
    slot.state = State::Pending;
  else
    slot.state = State::Unsupported;

  // The portal binds a session's shortcuts all at once, so each slot that is Pending or Active
  // goes back to Pending and is sent again. Off, Invalid or Unsupported slots leave their trigger
  // empty, which the portal call skips.
  if (backend_ == Backend::Portal) {
    std::array<QString, 2> triggers;
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].state == State::Pending || slots_[i].state == State::Active) {
        slots_[i].state = State::Pending;
        triggers[i] = PortalTrigger(slots_[i].keys);
      }
    portal_->Bind(triggers);
  }
}

// One portal answer covers every slot sent in the last batch, so all Pending slots become Active,
// or Unsupported on refusal.
void TGlobalShortcuts::PortalAnswered(bool bound) {
  for (Slot& slot : slots_)
    if (slot.state == State::Pending) slot.state = bound ? State::Active : State::Unsupported;
  emit StateChanged();
}

TGlobalShortcuts::State TGlobalShortcuts::GrabX11(Slot& slot) {
#ifdef VOSTRA_HAVE_XCB
  auto* connection = static_cast<xcb_connection_t*>(connection_);
  QKeyCombination combination;
  // The result was already checked in Bind; this only extracts the combination.
  UsableCombination(slot.keys, combination);
  const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
  uint16_t modifiers = 0;
  if (mods & Qt::ShiftModifier) modifiers |= XCB_MOD_MASK_SHIFT;
  if (mods & Qt::ControlModifier) modifiers |= XCB_MOD_MASK_CONTROL;
  // Alt is grabbed as Mod1 and Meta as Mod4, with Shift and Control mapping directly.
  if (mods & Qt::AltModifier) modifiers |= XCB_MOD_MASK_1;
  if (mods & Qt::MetaModifier) modifiers |= XCB_MOD_MASK_4;

  // One keysym may sit on several keycodes; the returned list ends at XCB_NO_SYMBOL and is freed
  // below.
  xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(
      static_cast<xcb_key_symbols_t*>(keySymbols_), KeysymOfQtKey(combination.key()));
  if (!keycodes) return State::Invalid;
  bool taken = false;
  // Each keycode is grabbed four times, once per NumLock/CapsLock state; Ctrl+Alt+D on one keycode
  // makes four grabs. The checked request waits for the server's reply, so a refusal is known
  // here.
  for (xcb_keycode_t* code = keycodes; *code != XCB_NO_SYMBOL && !taken; ++code) {
    for (uint16_t lock : kLockModifiers) {
      // Reported on the root window whichever window has the focus, ours included.
      const xcb_void_cookie_t cookie = xcb_grab_key_checked(
          connection, 0, root_, modifiers | lock, *code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);  // BadAccess: another client holds it
        taken = true;
        break;
      }
      slot.grabs.push_back({*code, uint16_t(modifiers | lock)});
    }
  }
  // An empty keycode list means the keyboard has no such key, which is reported as Invalid rather
  // than Taken.
  const bool any = keycodes[0] != XCB_NO_SYMBOL;
  std::free(keycodes);
  if (taken) {
    // The grabs made before the refusal are undone, so a taken key holds no partial grab.
    UngrabX11(slot);
    return State::Taken;
  }
  return any ? State::Active : State::Invalid;
#else
  (void)slot;
  return State::Unsupported;
#endif
}

void TGlobalShortcuts::UngrabX11(Slot& slot) {
#ifdef VOSTRA_HAVE_XCB
  auto* connection = static_cast<xcb_connection_t*>(connection_);
  for (const Grab& grab : slot.grabs)
    xcb_ungrab_key(connection, grab.keycode, root_, grab.modifiers);
  // Ungrab requests expect no reply, so they are flushed to reach the server now.
  if (!slot.grabs.empty()) xcb_flush(connection);
#endif
  // Cleared in every build, so grabs never outlive the slot's key.
  slot.grabs.clear();
}

bool TGlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef VOSTRA_HAVE_XCB
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The high bit marks events sent by another client and is masked off, so those match too.
  if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
  if (press->event != root_) return false;
  // Lock bits are dropped, and so are the pointer-button bits above the low byte. With NumLock on,
  // Ctrl+Alt+D arrives as Control|Mod1|Mod2 and is compared as Control|Mod1.
  const uint16_t state = press->state & ~kIgnoredModifiers & 0xFF;
  for (size_t i = 0; i < slots_.size(); ++i)
    for (const Grab& grab : slots_[i].grabs)
      if (grab.keycode == press->detail && (grab.modifiers & ~kIgnoredModifiers) == state) {
        // After the event: what it starts may wait for the server.
        QTimer::singleShot(0, this, [this, i] { Trigger(Action(i)); });
        // The press is consumed so Qt does not process it further.
        return true;
      }
#else
  (void)eventType;
  (void)message;
#endif
  return false;
}

void TGlobalShortcuts::Trigger(Action action) {
  // Every action other than TranslateSelection emits OcrShortcut.
  if (action == Action::TranslateSelection)
    emit TranslateSelectionShortcut();
  else
    emit OcrShortcut();
}

}  // namespace vostra::gui
