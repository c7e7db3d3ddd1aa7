/*
 * Registers two system-wide keyboard shortcuts and turns their presses into Qt signals. It uses
 * one of two backends, picked once at construction: key grabs on the X11 root window through XCB,
 * or the freedesktop GlobalShortcuts portal over D-Bus on Wayland. Bind stores each action's key
 * sequence and State in slots_. X11 grabs settle at once, but the portal answers asynchronously,
 * so its slots stay Pending until PortalAnswered emits StateChanged. Presses come back through
 * nativeEventFilter or the portal's Activated signal and end in Trigger.
 */
#include "host/gui/GlobalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>

#ifdef VOSTRA_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#endif

namespace {

// One shortcut as the portal lists it: its id and its properties (description,
// preferred_trigger).
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

// Marshals one shortcut as a D-Bus struct of a string and a dict, the element of the list that
// BindShortcuts takes.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace

// The meta-types must be declared here so that qDBusRegisterMetaType in TPortalShortcuts'
// constructor can use the operators above.
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcutList)

namespace vostra::gui {
namespace {

// Set to the first TGlobalShortcuts built, which Instance() returns. The destructor clears it only
// if it belongs to that object.
TGlobalShortcuts* instance = nullptr;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Position i pairs with slots_[i] and Action(i), so these two arrays must keep the order of
// slots_.
const std::array<QString, 2> kShortcutIds = {QStringLiteral("translate-selection"),
                                             QStringLiteral("screen-translate")};
const std::array<QString, 2> kShortcutDescriptions = {QStringLiteral("划词翻译：翻译选中的文字"),
                                                      QStringLiteral("屏幕取词翻译")};

#ifdef VOSTRA_HAVE_XCB
// NumLock (Mod2) and CapsLock count as modifiers for the server: a grab holds for each of them.
constexpr uint16_t kLockModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                       XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Masked out of incoming key states, so a press matches its grab whatever the lock keys are.
constexpr uint16_t kIgnoredModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
#endif

}  // namespace

// ---- Keys --------------------------------------------------------------------------------------

uint32_t KeysymOfQtKey(int key) {
  // Letters map to the lowercase keysym: Qt::Key_A (0x41) gives 'a' (0x61), not the capital that
  // the next range would return.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t(key - Qt::Key_A + 'a');
  // Digits and the other printable Latin-1 keys have the character's code as keysym.
  if (key >= 0x20 && key <= 0xFF) return uint32_t(key);
  // Function-key keysyms are consecutive from 0xFFBE, so Qt::Key_F3 gives 0xFFBE + 2 = 0xFFC0.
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
    // 0 means the key has no keysym, and UsableCombination refuses such keys.
    default: return 0;
  }
}

namespace {

// One key with its modifiers; a key without Ctrl, Alt or Meta would take a plain key (or a
// capital letter) from every program, unless it is a function key.
bool UsableCombination(const QKeySequence& keys, QKeyCombination& combination) {
  // Only single-chord sequences are accepted. A two-chord sequence such as Ctrl+K, Ctrl+C has a
  // count of 2 and is refused.
  if (keys.count() != 1) return false;
  combination = keys[0];
  const Qt::KeyboardModifiers strong = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const int key = combination.key();
  const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
  // For example, Ctrl+Shift+T and a bare F8 pass, while Shift+T and a plain T fail.
  return KeysymOfQtKey(key) != 0 && ((combination.keyboardModifiers() & strong) || functionKey);
}

}  // namespace

// Builds the trigger text as modifiers in the fixed order CTRL, ALT, SHIFT, LOGO, then the key, so
// Ctrl+Shift+T gives "CTRL+SHIFT+t". An unusable sequence gives an empty string, which makes Bind
// leave that shortcut out.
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
  // Letters are lowered here by hand because PortableText would write the key as a capital.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) parts << QChar(char16_t(key - Qt::Key_A + 'a'));
  else parts << QKeySequence(key).toString(QKeySequence::PortableText);
  return parts.join(u'+');
}

// ---- The desktop portal ------------------------------------------------------------------------

// The portal's GlobalShortcuts: one session holding both shortcuts. The portal binds a session's
// shortcuts once, so a change makes a new session and closes the old one.
class TPortalShortcuts : public QObject {
  Q_OBJECT
 public:
  // Activated is received for every session; OnActivated keeps only the current one.
  TPortalShortcuts() : bus_(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                 this, SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  }
  ~TPortalShortcuts() override { CloseSession(); }

  // Whether the desktop's portal has GlobalShortcuts.
  static bool Offered() {
    // The portal counts as offered only if the service is on the session bus and the
    // GlobalShortcuts version property can be read. A failed Get means the interface is absent.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kPortalService).value())
      return false;
    QDBusInterface properties(kPortalService, kPortalPath,
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QVariant> version =
        properties.call(QStringLiteral("Get"), kShortcutsInterface, QStringLiteral("version"));
    return version.isValid();
  }

  // The triggers of both shortcuts (an empty one is left out).
  void Bind(const std::array<QString, 2>& triggers) {
    // The exchange runs CreateSession, then OnSessionResponse sends BindShortcuts, and
    // OnBindResponse emits Answered. triggers_ is stored first because the session's answer
    // arrives later and reads it.
    triggers_ = triggers;
    CloseSession();
    const QString token = NextToken();
    // handle_token names the Request object that Call listens on, and session_handle_token names
    // the session itself.
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), NextToken()}};
    Call(QStringLiteral("CreateSession"), token, SLOT(OnSessionResponse(uint, QVariantMap)),
         {options});
  }

 signals:
  void Activated(int index);
  void Answered(bool bound);

 private slots:
  void OnSessionResponse(uint response, const QVariantMap& results) {
    // Read before the check, so a failed response leaves session_ empty and CloseSession has
    // nothing to close.
    session_ = results.value(QStringLiteral("session_handle")).toString();
    if (response != 0 || session_.isEmpty()) {
      emit Answered(false);
      return;
    }
    PortalShortcutList shortcuts;
    for (size_t i = 0; i < triggers_.size(); ++i) {
      // Empty triggers are skipped, so BindShortcuts may receive two, one or no entries.
      if (triggers_[i].isEmpty()) continue;
      shortcuts << PortalShortcut{kShortcutIds[i],
                                  {{QStringLiteral("description"), kShortcutDescriptions[i]},
                                   {QStringLiteral("preferred_trigger"), triggers_[i]}}};
    }
    const QString token = NextToken();
    Call(QStringLiteral("BindShortcuts"), token, SLOT(OnBindResponse(uint, QVariantMap)),
         {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
          QString(), QVariantMap{{QStringLiteral("handle_token"), token}}});
  }

  // Response 0 means success. Any other code gives Answered(false), which PortalAnswered turns
  // into Unsupported.
  void OnBindResponse(uint response, const QVariantMap&) { emit Answered(response == 0); }

  void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                   const QVariantMap&) {
    // Activations from sessions this object has closed or never made are ignored.
    if (session.path() != session_) return;
    for (size_t i = 0; i < kShortcutIds.size(); ++i)
      if (id == kShortcutIds[i]) emit Activated(static_cast<int>(i));
  }

 private:
  // Tokens count up per object, so each request gets its own path.
  QString NextToken() { return QStringLiteral("vostra%1").arg(++tokens_); }

  // The portal answers on a request object whose path follows from our bus name and the token:
  // listened to before the call, so the answer cannot come first.
  void Call(const QString& method, const QString& token, const char* slot,
            const QList<QVariant>& arguments) {
    // The unique bus name drops its leading ':' and turns dots into underscores, so ":1.42"
    // becomes "1_42" in the request path.
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString request = kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
    bus_.connect(kPortalService, request, kRequestInterface, QStringLiteral("Response"), this,
                 slot);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    message.setArguments(arguments);
    // The method's own reply is not awaited. The result arrives as the Request's Response signal
    // connected just above.
    bus_.asyncCall(message);
  }

  void CloseSession() {
    // Close is sent without waiting for a reply, and session_ is cleared so that later activations
    // carrying the old path are dropped.
    if (session_.isEmpty()) return;
    bus_.asyncCall(QDBusMessage::createMethodCall(kPortalService, session_, kSessionInterface,
                                                  QStringLiteral("Close")));
    session_.clear();
  }

  QDBusConnection bus_;
  std::array<QString, 2> triggers_;
  QString session_;
  int tokens_ = 0;
};

// ---- The shortcuts -----------------------------------------------------------------------------

TGlobalShortcuts::TGlobalShortcuts(QObject* parent) : QObject(parent) {
#ifdef VOSTRA_HAVE_XCB
  // X11 is tried first. The portal is only used when no usable X connection was found and the
  // platform is Wayland.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    auto* connection = x11->connection();
    if (connection && !xcb_connection_has_error(connection)) {
      connection_ = connection;
      // All grabs go on the first screen's root window.
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
      keySymbols_ = xcb_key_symbols_alloc(connection);
      backend_ = Backend::X11;
      // The filter is installed only for X11, and the destructor removes it only in that case.
      qGuiApp->installNativeEventFilter(this);
    }
  }
#endif
  if (backend_ == Backend::None && QGuiApplication::platformName().startsWith(u"wayland") &&
      TPortalShortcuts::Offered()) {
    portal_ = std::make_unique<TPortalShortcuts>();
    backend_ = Backend::Portal;
    connect(portal_.get(), &TPortalShortcuts::Activated, this,
            [this](int index) { Trigger(Action(index)); });
    connect(portal_.get(), &TPortalShortcuts::Answered, this, &TGlobalShortcuts::PortalAnswered);
  }
  // Later instances still work but are not returned by Instance().
  if (!instance) instance = this;
}

TGlobalShortcuts::~TGlobalShortcuts() {
  if (instance == this) instance = nullptr;
  // Any X grabs are released before the key symbol table and the filter go away.
  for (Slot& slot : slots_) UngrabX11(slot);
#ifdef VOSTRA_HAVE_XCB
  if (keySymbols_) xcb_key_symbols_free(static_cast<xcb_key_symbols_t*>(keySymbols_));
  if (backend_ == Backend::X11) qGuiApp->removeNativeEventFilter(this);
#endif
}

TGlobalShortcuts* TGlobalShortcuts::Instance() { return instance; }

void TGlobalShortcuts::Bind(Action action, const QKeySequence& keys) {
  // The slot's earlier grabs are released first, so rebinding never leaves the old key grabbed.
  Slot& slot = slots_[Index(action)];
  UngrabX11(slot);
  slot.keys = keys;
  QKeyCombination combination;
  if (keys.isEmpty()) slot.state = State::Off;
  else if (!UsableCombination(keys, combination)) slot.state = State::Invalid;
  else if (backend_ == Backend::X11) slot.state = GrabX11(slot);
  else if (backend_ == Backend::Portal) slot.state = State::Pending;
  else slot.state = State::Unsupported;

  // Every portal change sends all Pending or Active slots together in a new session. Off, Invalid
  // and Unsupported slots get an empty trigger, so a slot left Unsupported by a refused earlier
  // bind is only retried when it is bound again.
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

void TGlobalShortcuts::PortalAnswered(bool bound) {
  // One answer settles every pending slot at once; success or failure is not reported per
  // shortcut.
  for (Slot& slot : slots_)
    if (slot.state == State::Pending) slot.state = bound ? State::Active : State::Unsupported;
  emit StateChanged();
}

TGlobalShortcuts::State TGlobalShortcuts::GrabX11(Slot& slot) {
#ifdef VOSTRA_HAVE_XCB
  auto* connection = static_cast<xcb_connection_t*>(connection_);
  QKeyCombination combination;
  // The result is ignored because Bind only reaches here after UsableCombination has passed.
  UsableCombination(slot.keys, combination);
  const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
  uint16_t modifiers = 0;
  if (mods & Qt::ShiftModifier) modifiers |= XCB_MOD_MASK_SHIFT;
  if (mods & Qt::ControlModifier) modifiers |= XCB_MOD_MASK_CONTROL;
  if (mods & Qt::AltModifier) modifiers |= XCB_MOD_MASK_1;
  // Alt is taken as Mod1 and Meta as Mod4.
  if (mods & Qt::MetaModifier) modifiers |= XCB_MOD_MASK_4;

  // One keysym can sit on several keycodes. The returned list ends with XCB_NO_SYMBOL and is freed
  // below.
  xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(
      static_cast<xcb_key_symbols_t*>(keySymbols_), KeysymOfQtKey(combination.key()));
  if (!keycodes) return State::Invalid;
  bool taken = false;
  // Each keycode is grabbed four times, once per lock combination. Ctrl+T with NumLock on arrives
  // with Mod2 added, so it needs its own grab.
  for (xcb_keycode_t* code = keycodes; *code != XCB_NO_SYMBOL && !taken; ++code) {
    for (uint16_t lock : kLockModifiers) {
      // Reported on the root window whichever window has the focus, ours included.
      const xcb_void_cookie_t cookie =
          xcb_grab_key_checked(connection, 0, root_, modifiers | lock, *code,
                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      // A checked request waits for the server's answer to each grab, so a conflict is seen here
      // rather than later.
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);  // BadAccess: another client holds it
        taken = true;
        break;
      }
      slot.grabs.push_back({*code, uint16_t(modifiers | lock)});
    }
  }
  const bool any = keycodes[0] != XCB_NO_SYMBOL;
  std::free(keycodes);
  // Any conflict drops every grab already made for this slot, so a slot ends up either fully
  // grabbed or not grabbed at all.
  if (taken) {
    UngrabX11(slot);
    return State::Taken;
  }
  // An empty keycode list means the keysym is not on this keyboard.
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
  // Ungrab requests are only buffered, so they are flushed here instead of waiting for the next
  // request.
  if (!slot.grabs.empty()) xcb_flush(connection);
#endif
  slot.grabs.clear();
}

bool TGlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef VOSTRA_HAVE_XCB
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The high bit marks events sent by another client. Masking it lets those events count as
  // presses too.
  if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
  if (press->event != root_) return false;
  // Drops the lock keys and keeps only the eight modifier bits, so Ctrl with NumLock (0x14)
  // becomes 0x04, the same as Ctrl alone.
  const uint16_t state = press->state & ~kIgnoredModifiers & 0xFF;
  for (size_t i = 0; i < slots_.size(); ++i)
    for (const Grab& grab : slots_[i].grabs)
      if (grab.keycode == press->detail && (grab.modifiers & ~kIgnoredModifiers) == state) {
        // After the event: what it starts may wait for the server.
        QTimer::singleShot(0, this, [this, i] { Trigger(Action(i)); });
        // The press is consumed so that Qt does not deliver it any further.
        return true;
      }
#else
  (void)eventType;
  (void)message;
#endif
  return false;
}

void TGlobalShortcuts::Trigger(Action action) {
  // Any action other than TranslateSelection is treated as the screen shortcut.
  if (action == Action::TranslateSelection) emit TranslateSelectionShortcut();
  else emit OcrShortcut();
}

}  // namespace vostra::gui

#include "GlobalShortcut.moc"
