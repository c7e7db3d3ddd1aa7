// The desktop portal's global shortcuts against a portal of the test's own on a private session
// bus (dbus-run-session): the session and the binding as the portal's interface has them, the
// shortcuts' ids and preferred keys, the portal's refusal, presses of the program's session
// only, and a change of keys as a new session that closes the old one.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>
#include <QSignalSpy>
#include <QtTest>

#include "host/gui/desktop/GlobalShortcutPortal.h"

using namespace vostra;
using gui::TPortalShortcutList;
using gui::TPortalShortcuts;

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// What the portal was asked and how it answers; shared with the portal's thread.
struct PortalLog {
  uint sessionAnswer = 0;
  uint bindAnswer = 0;
  QList<QVariantMap> sessionOptions;
  QStringList sessions;  // handed out, in order
  QList<TPortalShortcutList> bound;
  QStringList boundSessions;
  QStringList closed;
};

// A portal with GlobalShortcuts, on a thread of its own as a portal is a process of its own
// (the program asks it whether it is there with a blocking call): answers each request on its
// request object as the portal does, with the answer codes the test sets.
class FakePortal : public QDBusVirtualObject {
 public:
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

  PortalLog Log() const {
    QMutexLocker lock(&mutex_);
    return log_;
  }
  void SetAnswers(uint session, uint bind) {
    QMutexLocker lock(&mutex_);
    log_.sessionAnswer = session;
    log_.bindAnswer = bind;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    QMutexLocker lock(&mutex_);
    PortalLog& log = log_;
    if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        m.member() == QLatin1String("Get")) {
      bus_.send(m.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
      return true;
    }
    if (m.interface() == QLatin1String("org.freedesktop.portal.Session") &&
        m.member() == QLatin1String("Close")) {
      log.closed << m.path();
      bus_.send(m.createReply());
      return true;
    }
    if (m.interface() != kInterface) return false;
    QString sender = m.service().mid(1);
    sender.replace(u'.', u'_');
    if (m.member() == QLatin1String("CreateSession")) {
      const auto options = qdbus_cast<QVariantMap>(m.arguments().at(0));
      log.sessionOptions << options;
      const QString session =
          kPath + "/session/" + sender + '/' + options.value("session_handle_token").toString();
      log.sessions << session;
      Answer(m, options.value("handle_token").toString(), sender, log.sessionAnswer,
             {{"session_handle", session}});
      return true;
    }
    if (m.member() == QLatin1String("BindShortcuts")) {
      log.boundSessions << m.arguments().at(0).value<QDBusObjectPath>().path();
      log.bound << qdbus_cast<TPortalShortcutList>(m.arguments().at(1));
      const auto options = qdbus_cast<QVariantMap>(m.arguments().at(3));
      Answer(m, options.value("handle_token").toString(), sender, log.bindAnswer, {});
      return true;
    }
    return false;
  }

  // A press of a shortcut of a session.
  void Press(const QString& session, const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "Activated");
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234)
           << QVariantMap();
    bus_.send(signal);
  }

 private:
  void Answer(const QDBusMessage& call, const QString& token, const QString& sender, uint code,
              const QVariantMap& results) {
    const QString request = kPath + "/request/" + sender + '/' + token;
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response =
        QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    response << code << results;
    bus_.send(response);
  }

  QDBusConnection bus_;
  mutable QMutex mutex_;
  PortalLog log_;
};

}  // namespace

class GlobalShortcutPortalTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QDBusConnection> portalBus_;
  std::unique_ptr<FakePortal> portal_;
  QThread portalThread_;

 private slots:
  void init() {
    qDBusRegisterMetaType<gui::TPortalShortcut>();
    qDBusRegisterMetaType<TPortalShortcutList>();
    QVERIFY(!TPortalShortcuts::Offered());
    portalBus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal"));
    QVERIFY(portalBus_->isConnected());
    portal_ = std::make_unique<FakePortal>(*portalBus_);
    portal_->moveToThread(&portalThread_);
    portalThread_.start();
    QVERIFY(portalBus_->registerVirtualObject(kPath, portal_.get(), QDBusConnection::SubPath));
    QVERIFY(portalBus_->registerService(kService));
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
  }

  void cleanup() {
    portalBus_->unregisterService(kService);
    portalBus_->unregisterObject(kPath, QDBusConnection::UnregisterTree);
    portalThread_.quit();
    portalThread_.wait();
    portal_.reset();
    QDBusConnection::disconnectFromBus("portal");
    portalBus_.reset();
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
  }

  void bindsBothShortcutsInOneSession() {
    QVERIFY(TPortalShortcuts::Offered());
    TPortalShortcuts shortcuts;
    QSignalSpy answered(&shortcuts, &TPortalShortcuts::Answered);
    QSignalSpy activated(&shortcuts, &TPortalShortcuts::Activated);
    // Set one after the other, as at start: one session.
    shortcuts.Bind({"CTRL+ALT+d", ""});
    shortcuts.Bind({"CTRL+ALT+d", "CTRL+ALT+s"});
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered[0][0].toBool(), true);
    QCOMPARE(portal_->Log().sessions.size(), 1);
    QVERIFY(!portal_->Log().sessionOptions[0].value("handle_token").toString().isEmpty());
    QCOMPARE(portal_->Log().boundSessions, portal_->Log().sessions);
    QCOMPARE(portal_->Log().bound.size(), 1);
    const TPortalShortcutList list = portal_->Log().bound[0];
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].id, QStringLiteral("translate-selection"));
    QCOMPARE(list[0].properties.value("preferred_trigger").toString(),
             QStringLiteral("CTRL+ALT+d"));
    QVERIFY(!list[0].properties.value("description").toString().isEmpty());
    QCOMPARE(list[1].id, QStringLiteral("screen-translate"));
    QCOMPARE(list[1].properties.value("preferred_trigger").toString(),
             QStringLiteral("CTRL+ALT+s"));

    // Presses of the program's session reach it, another session's do not.
    portal_->Press(portal_->Log().sessions[0], "screen-translate");
    portal_->Press(kPath + "/session/other/x", "translate-selection");
    portal_->Press(portal_->Log().sessions[0], "translate-selection");
    QTRY_COMPARE(activated.size(), 2);
    QCOMPARE(activated[0][0].toInt(), 1);
    QCOMPARE(activated[1][0].toInt(), 0);

    // New keys: a new session, the old one closed; a key left empty is not asked for.
    shortcuts.Bind({"", "LOGO+F9"});
    QTRY_COMPARE(answered.size(), 2);
    QCOMPARE(portal_->Log().closed, QStringList{portal_->Log().sessions[0]});
    QCOMPARE(portal_->Log().sessions.size(), 2);
    QCOMPARE(portal_->Log().bound.size(), 2);
    QCOMPARE(portal_->Log().bound[1].size(), 1);
    QCOMPARE(portal_->Log().bound[1][0].id, QStringLiteral("screen-translate"));
    // The old session's presses are gone with it.
    portal_->Press(portal_->Log().sessions[0], "screen-translate");
    portal_->Press(portal_->Log().sessions[1], "screen-translate");
    QTRY_COMPARE(activated.size(), 3);
    QTest::qWait(50);
    QCOMPARE(activated.size(), 3);
  }

  void theUserMaySayNo() {
    TPortalShortcuts shortcuts;
    QSignalSpy answered(&shortcuts, &TPortalShortcuts::Answered);
    portal_->SetAnswers(0, 1);  // the user cancelled the portal's dialog
    shortcuts.Bind({"CTRL+ALT+d", "CTRL+ALT+s"});
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered[0][0].toBool(), false);

    portal_->SetAnswers(2, 1);  // no session at all
    shortcuts.Bind({"CTRL+ALT+d", "CTRL+ALT+s"});
    QTRY_COMPARE(answered.size(), 2);
    QCOMPARE(answered[1][0].toBool(), false);
    QCOMPARE(portal_->Log().bound.size(), 1);
  }
};

QTEST_GUILESS_MAIN(GlobalShortcutPortalTest)
#include "GlobalShortcutPortalTest.moc"
