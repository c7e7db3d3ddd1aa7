/*
 * Binds the program's two shortcuts through the desktop portal's GlobalShortcuts interface over
 * D-Bus. Bind stores the triggers and, once per event-loop turn, closes the old session and calls
 * CreateSession. The portal answers each request through a Response signal on a request object,
 * whose path Call works out and subscribes to before sending. OnSessionResponse keeps the session
 * handle and calls BindShortcuts, and OnBindResponse reports the outcome through Answered.
 * Activated signals from the portal are filtered to the current session and mapped to shortcut
 * indexes.
 */
#include "host/gui/desktop/GlobalShortcutPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QTimer>

namespace vostra::gui {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// User-facing descriptions the portal shows, in the same order as ShortcutIds().
const std::array<QString, 2> kShortcutDescriptions = {
    QStringLiteral("划词翻译：翻译选中的文字"), QStringLiteral("截图翻译：框选屏幕上的文字并翻译")};

}  // namespace

// Marshals a shortcut as the struct (sa{sv}); both operators are required by qDBusRegisterMetaType
// below.
QDBusArgument& operator<<(QDBusArgument& argument, const TPortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TPortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

const std::array<QString, 2>& TPortalShortcuts::ShortcutIds() {
  static const std::array<QString, 2> ids = {QStringLiteral("translate-selection"),
                                             QStringLiteral("screen-translate")};
  return ids;
}

TPortalShortcuts::TPortalShortcuts(QDBusConnection bus) : bus_(std::move(bus)) {
  qDBusRegisterMetaType<TPortalShortcut>();
  qDBusRegisterMetaType<TPortalShortcutList>();
  // A slot's types are looked up by their names when a signal is connected to it: without
  // these, the first connection of the process fails.
  qRegisterMetaType<QDBusObjectPath>();
  qRegisterMetaType<QDBusMessage>();
  // One subscription for the program's lifetime; it receives activations of any session, and
  // OnActivated keeps only the current one.
  bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
               SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

TPortalShortcuts::~TPortalShortcuts() { CloseSession(); }

bool TPortalShortcuts::Offered(QDBusConnection bus) {
  // Checks first that the portal service exists, then reads the interface's version property. An
  // error reply, such as an unknown interface, or no answer within 2000 ms, counts as not offered;
  // the call blocks the caller meanwhile.
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(kPortalService).value())
    return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << kShortcutsInterface << QStringLiteral("version");
  return bus.call(get, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

void TPortalShortcuts::Bind(const std::array<QString, 2>& triggers) {
  triggers_ = triggers;
  // Calls made in the same event-loop turn share one queued session, and the last triggers stored
  // win. Binding both slots at start therefore makes one CreateSession, not two.
  if (bindQueued_) return;
  bindQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    bindQueued_ = false;
    // Each bind gets a fresh session, since the portal binds a session's shortcuts only once.
    CloseSession();
    const QString token = NextToken();
    // handle_token names the request object whose Response carries the answer;
    // session_handle_token names the session itself.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), NextToken()}};
    Call(QStringLiteral("CreateSession"), token,
         SLOT(OnSessionResponse(uint, QVariantMap, QDBusMessage)), {options});
  });
}

void TPortalShortcuts::OnSessionResponse(uint response, const QVariantMap& results,
                                         const QDBusMessage& message) {
  if (!Answers(message)) return;
  // A string by the portal's documentation; some portals send an object path.
  const QVariant handle = results.value(QStringLiteral("session_handle"));
  session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                  : handle.toString();
  // A nonzero response means the portal refused or the user cancelled, so no shortcuts are bound.
  if (response != 0 || session_.isEmpty()) {
    emit Answered(false);
    return;
  }
  TPortalShortcutList shortcuts;
  for (size_t i = 0; i < triggers_.size(); ++i) {
    // Empty triggers are left out, but the indexes still match ShortcutIds, so shortcut i keeps
    // its own id.
    if (triggers_[i].isEmpty()) continue;
    shortcuts << TPortalShortcut{ShortcutIds()[i],
                                 {{QStringLiteral("description"), kShortcutDescriptions[i]},
                                  {QStringLiteral("preferred_trigger"), triggers_[i]}}};
  }
  const QString token = NextToken();
  // The arguments are the session handle as an object path, the shortcuts, an empty parent-window
  // identifier and the options.
  Call(QStringLiteral("BindShortcuts"), token,
       SLOT(OnBindResponse(uint, QVariantMap, QDBusMessage)),
       {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
        QVariantMap{{QStringLiteral("handle_token"), token}}});
}

void TPortalShortcuts::OnBindResponse(uint response, const QVariantMap&,
                                      const QDBusMessage& message) {
  // Answered(true) only for response 0.
  if (Answers(message)) emit Answered(response == 0);
}

void TPortalShortcuts::OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                   const QVariantMap&) {
  // Activations from older sessions, or arriving when no session is open, are ignored; the
  // timestamp and options are not used.
  if (session_.isEmpty() || session.path() != session_) return;
  for (size_t i = 0; i < ShortcutIds().size(); ++i)
    if (id == ShortcutIds()[i]) emit Activated(static_cast<int>(i));
}

// A per-object counter keeps request paths distinct: "vostra1", "vostra2", and so on.
QString TPortalShortcuts::NextToken() { return QStringLiteral("vostra%1").arg(++tokens_); }

// Whether the message answers the request in progress; the answer of an earlier one (a session
// replaced meanwhile) is not listened to any more.
bool TPortalShortcuts::Answers(const QDBusMessage& message) {
  // The subscription is dropped and request_ cleared, so a second Response on the same path is
  // ignored.
  if (request_.isEmpty() || message.path() != request_) return false;
  bus_.disconnect(kPortalService, request_, kRequestInterface, QStringLiteral("Response"), this,
                  requestSlot_);
  request_.clear();
  return true;
}

// The portal answers on a request object whose path follows from our bus name and the token:
// listened to before the call, so the answer cannot come first.
void TPortalShortcuts::Call(const QString& method, const QString& token, const char* slot,
                            const QList<QVariant>& arguments) {
  // The unique bus name becomes the path segment: ":1.42" turns into "1_42", giving for example
  // .../request/1_42/vostra3.
  QString sender = bus_.baseService().mid(1);
  sender.replace(u'.', u'_');
  // Only one request is listened to at a time; the previous request's answer is no longer
  // delivered.
  if (!request_.isEmpty())
    bus_.disconnect(kPortalService, request_, kRequestInterface, QStringLiteral("Response"), this,
                    requestSlot_);
  requestSlot_ = slot;
  request_ = kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
  bus_.connect(kPortalService, request_, kRequestInterface, QStringLiteral("Response"), this, slot);
  QDBusMessage message =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
  message.setArguments(arguments);
  // The method's immediate reply is not read; the result arrives only through the Response signal.
  bus_.asyncCall(message);
}

void TPortalShortcuts::CloseSession() {
  if (session_.isEmpty()) return;
  bus_.asyncCall(QDBusMessage::createMethodCall(kPortalService, session_, kSessionInterface,
                                                QStringLiteral("Close")));
  // Cleared at once, so OnActivated stops accepting the closed session's activations without
  // waiting for the portal.
  session_.clear();
}

}  // namespace vostra::gui
