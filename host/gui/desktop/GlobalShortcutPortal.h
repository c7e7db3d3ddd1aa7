// The desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts over D-Bus), as
// Wayland desktops offer them: one session holding the program's shortcuts, bound with the keys
// the program prefers (the desktop may ask the user, or let him choose others), and a signal
// whenever one is pressed.
#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <array>

namespace vostra::gui {

// One shortcut as the portal lists it, D-Bus (sa{sv}): its id and its properties
// (description, preferred_trigger; the portal answers with trigger_description).
struct TPortalShortcut {
  QString id;
  QVariantMap properties;
};
using TPortalShortcutList = QList<TPortalShortcut>;
QDBusArgument& operator<<(QDBusArgument& argument, const TPortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, TPortalShortcut& shortcut);

class TPortalShortcuts : public QObject {
  Q_OBJECT
 public:
  // The ids of the program's two shortcuts: translate the selection, screen translation.
  static const std::array<QString, 2>& ShortcutIds();

  explicit TPortalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus());
  ~TPortalShortcuts() override;

  // Whether the bus has a portal with GlobalShortcuts.
  static bool Offered(QDBusConnection bus = QDBusConnection::sessionBus());

  // The portal's triggers ("CTRL+ALT+d") of both shortcuts, an empty one left out. The portal
  // binds a session's shortcuts once: a change makes a new session and closes the old one, and
  // changes made together (both shortcuts at start, a settings page's OK) make one session.
  void Bind(const std::array<QString, 2>& triggers);

 signals:
  // Shortcut `index` of ShortcutIds() was pressed.
  void Activated(int index);
  // The portal's answer to the last Bind.
  void Answered(bool bound);

 private slots:
  void OnSessionResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
  void OnBindResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
  void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

 private:
  QString NextToken();
  bool Answers(const QDBusMessage& message);
  void Call(const QString& method, const QString& token, const char* slot,
            const QList<QVariant>& arguments);
  void CloseSession();

  QDBusConnection bus_;
  std::array<QString, 2> triggers_;
  QString session_;
  QString request_;  // the request whose answer is awaited, and its slot
  const char* requestSlot_ = nullptr;
  int tokens_ = 0;
  bool bindQueued_ = false;
};

}  // namespace vostra::gui

Q_DECLARE_METATYPE(vostra::gui::TPortalShortcut)
Q_DECLARE_METATYPE(vostra::gui::TPortalShortcutList)
