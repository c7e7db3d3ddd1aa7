// The program's terminal: the libraries' chatter shows only with logging on; everything else
// shows as before. With a real Qt WebEngine page for the console messages.
#include <unistd.h>

#include <QApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <mutex>

#include "host/gui/instance/QuietLog.h"
#include "host/gui/program/WebEngineBrowser.h"

using namespace vostra::gui;

namespace {

// What reaches the handler that was in place before the program's: "category|message" lines.
std::mutex g_lock;
// Guarded by g_lock because a Qt message handler can be called from any thread that logs, not only
// the test's own.
QStringList g_seen;

// Installed before the program's handler, so the program's handler finds it as the previous one
// and forwards to it. A null category is stored as empty, giving lines like "|message".
void Record(QtMsgType, const QMessageLogContext& context, const QString& message) {
  std::lock_guard lock(g_lock);
  g_seen << QString::fromUtf8(context.category ? context.category : "") + "|" + message;
}

// Returns a copy taken under the lock, so callers can loop over it while other threads keep
// appending.
QStringList Seen() {
  std::lock_guard lock(g_lock);
  return g_seen;
}

void Forget() {
  std::lock_guard lock(g_lock);
  g_seen.clear();
}

// Matches substrings, for checks that ignore the category prefix and only ask whether a marker got
// through at all.
bool SeenContaining(const QString& marker) {
  for (const QString& line : Seen())
    if (line.contains(marker)) return true;
  return false;
}

}  // namespace

// Needed so QTest::addColumn and QFETCH can carry LogLevel values in the data tables below.
Q_DECLARE_METATYPE(LogLevel)

class QuietLogTest : public QObject {
  Q_OBJECT

 private slots:
  // The order matters: Record must already be in place when InstallMessageHandler runs, or the
  // program's handler would have nothing of the test's to forward to. Starting at Quiet keeps
  // chatter out of g_seen between tests.
  void initTestCase() {
    qInstallMessageHandler(&Record);
    InstallMessageHandler(LogLevel::Quiet);
  }
  // init runs before each test function and before each data row, so every comparison starts from
  // an empty record.
  void init() { Forget(); }

  // Only presence and content decide the level. Unset and empty both give Quiet, "debug" gives
  // Debug in either case, and any other value gives On.
  void levelFromTheEnvironment_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<LogLevel>("level");
    QTest::newRow("unset") << QByteArray() << false << LogLevel::Quiet;
    QTest::newRow("empty") << QByteArray("") << true << LogLevel::Quiet;
    QTest::newRow("any value") << QByteArray("1") << true << LogLevel::On;
    QTest::newRow("info") << QByteArray("info") << true << LogLevel::On;
    QTest::newRow("debug") << QByteArray("debug") << true << LogLevel::Debug;
    QTest::newRow("DEBUG") << QByteArray("DEBUG") << true << LogLevel::Debug;
  }

  void levelFromTheEnvironment() {
    QFETCH(QByteArray, value);
    QFETCH(bool, set);
    QFETCH(LogLevel, level);
    // The set column tells an unset variable apart from one set to the empty string.
    if (set)
      qputenv("VOSTRA_LOG", value);
    else
      qunsetenv("VOSTRA_LOG");
    QCOMPARE(vostra::logging::ReadLevel(), level);
    // Unset again so later rows and tests do not inherit this row's value.
    qunsetenv("VOSTRA_LOG");
  }

  // The chatter column marks lines that only Quiet hides. The "jsx" row checks that the "js"
  // category is matched whole, not as a prefix.
  void libraryChatterShowsOnlyWithLoggingOn_data() {
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("chatter");
    QTest::newRow("context report")
        << QByteArray("qt.webenginecontext") << QStringLiteral("GL Type: desktop") << true;
    QTest::newRow("other engine category")
        << QByteArray("qt.webengine.compositor") << QStringLiteral("x") << true;
    QTest::newRow("page console") << QByteArray("js")
                                  << QStringLiteral("Uncaught ReferenceError: a is not defined")
                                  << true;
    QTest::newRow("sandbox notice")
        << QByteArray("default") << QStringLiteral("Sandboxing disabled by user.") << true;
    QTest::newRow("runtime folder") << QByteArray("default")
                                    << QStringLiteral(
                                           "QStandardPaths: XDG_RUNTIME_DIR not set, "
                                           "defaulting to '/tmp/runtime-root'")
                                    << true;
    QTest::newRow("no sound server")
        << QByteArray("default") << QStringLiteral("PulseAudioService: pa_context_connect() failed")
        << true;
    QTest::newRow("the program's own")
        << QByteArray("default") << QStringLiteral("VostraDesk: cannot bind") << false;
    QTest::newRow("Qt's own") << QByteArray("qt.core.qobject.connect")
                              << QStringLiteral("No such signal") << false;
    QTest::newRow("a category that only begins alike")
        << QByteArray("jsx") << QStringLiteral("x") << false;
  }

  void libraryChatterShowsOnlyWithLoggingOn() {
    QFETCH(QByteArray, category);
    QFETCH(QString, message);
    QFETCH(bool, chatter);
    // Uses the same "category|message" form that Record stores.
    const QString line = QString::fromUtf8(category) + "|" + message;
    // Each row is tried at every level. Forget comes after installing, so only this one message is
    // compared.
    for (LogLevel level : {LogLevel::Quiet, LogLevel::On, LogLevel::Debug}) {
      InstallMessageHandler(level);
      Forget();
      // Logs a warning under the row's category with no file or function, so Record stores exactly
      // the expected line.
      QMessageLogger(nullptr, 0, nullptr, category.constData()).warning("%s", qPrintable(message));
      // For example, the "sandbox notice" row expects an empty list at Quiet and the single line
      // at On and Debug. The program's own rows expect the line at all three levels.
      const bool shown = level != LogLevel::Quiet || !chatter;
      QCOMPARE(Seen(), shown ? QStringList{line} : QStringList{});
    }
    // Puts back the Quiet level that the other tests assume.
    InstallMessageHandler(LogLevel::Quiet);
  }

  void quietChromiumSwitches() {
    QCOMPARE(QuietChromiumSwitches(LogLevel::Quiet),
             (QList<QByteArray>{"--disable-logging", "--log-level=3"}));
    QVERIFY(QuietChromiumSwitches(LogLevel::On).isEmpty());
    QVERIFY(QuietChromiumSwitches(LogLevel::Debug).isEmpty());
  }

  // The switches go where Qt WebEngine reads them, beside the program's own; a log level the
  // user asks for himself wins.
  void quietSwitchesJoinTheProgramsOwn() {
    // Saves the variable so it can be restored exactly, set or unset, at the end.
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray old = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QByteArray name = "VostraDesk";
    // A one-entry, null-terminated argument vector, shaped like the one main receives.
    char* argv[] = {name.data(), nullptr};

    // With the variable unset, the switches are appended to argv after the --webEngineArgs marker
    // and --process-per-site.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    {
      // Argv is read only inside the block, while arguments is still alive.
      TWebEngineArguments arguments(1, argv, QuietChromiumSwitches(LogLevel::Quiet));
      QList<QByteArray> given;
      for (int i = 0; i < arguments.Argc(); ++i) given << arguments.Argv()[i];
      QCOMPARE(given, (QList<QByteArray>{"VostraDesk", "--webEngineArgs", "--process-per-site",
                                         "--disable-logging", "--log-level=3"}));
    }
    {
      // At On no quiet switches are added, leaving the program name, the marker and
      // --process-per-site.
      TWebEngineArguments arguments(1, argv, QuietChromiumSwitches(LogLevel::On));
      QCOMPARE(arguments.Argc(), 3);
      QCOMPARE(QByteArray(arguments.Argv()[2]), QByteArray("--process-per-site"));
    }
    // Once the variable is set, argv stays at one entry and the switches go into the variable. The
    // user's --log-level=0 is kept, and the quiet --log-level=3 is left out.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=0");
    {
      TWebEngineArguments arguments(1, argv, QuietChromiumSwitches(LogLevel::Quiet));
      QCOMPARE(arguments.Argc(), 1);
      QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
               QByteArray("--log-level=0 --process-per-site --disable-logging"));
    }
    // Restores the environment as it was found, so later tests see it unchanged.
    if (wasSet)
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", old);
    else
      qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  }

  // A real page's console: its messages pass the program's handler in order, so once a later
  // page's message has arrived, an earlier one that was let through would have too.
  void pageConsoleMessagesGoThroughTheHandler() {
    QWebEngineView view;
    // QVERIFY inside the lambda returns only from the lambda. A timed-out load marks the test
    // failed, but the test function keeps going.
    const auto load = [&view](const QString& script) {
      QSignalSpy finished(&view, &QWebEngineView::loadFinished);
      view.setHtml("<html><body><script>" + script + "</script></body></html>");
      QVERIFY(finished.wait(20000));
    };

    // The first page loads at Quiet. Console messages arrive in order, so once the later
    // on-error-marker shows up, the earlier quiet marker must already have been dropped, not
    // merely delayed.
    InstallMessageHandler(LogLevel::Quiet);
    load("console.error('quiet-error-marker');");
    InstallMessageHandler(LogLevel::On);
    load("console.log('on-log-marker'); console.error('on-error-marker');");
    QTRY_VERIFY_WITH_TIMEOUT(SeenContaining("on-error-marker"), 20000);
    QVERIFY2(!SeenContaining("quiet-error-marker"), qPrintable(Seen().join('\n')));
    // Console errors reach the handler under the "js" category.
    QVERIFY(Seen().contains("js|on-error-marker"));
    // The console's plain log lines are for "debug" only.
    QVERIFY(!SeenContaining("on-log-marker"));

    // Only at Debug do console.log lines get through.
    InstallMessageHandler(LogLevel::Debug);
    load("console.log('debug-log-marker');");
    QTRY_VERIFY_WITH_TIMEOUT(Seen().contains("js|debug-log-marker"), 20000);
    InstallMessageHandler(LogLevel::Quiet);
  }
};

// A custom main, so the environment and application attributes can be set before QApplication
// exists.
int main(int argc, char** argv) {
  // Qt WebEngine refuses to run as root inside its sandbox.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Qt WebEngine needs shared OpenGL contexts, and the attribute must be set before the
  // application object is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QuietLogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "QuietLogTest.moc"
