// The VostraDesk executable as a launcher runs it: --help, --version and usage errors without a
// display, and a request handed to the running copy by the executable alone (copied into a folder
// of its own, without the program's library beside it, so nothing heavy can have been loaded).
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "host/gui/instance/SingleInstance.h"

using namespace vostra;
using gui::TSingleInstance;

namespace {

struct Run {
  int status = -1;
  QString out, err;
};

// The launcher with the test's runtime folder and no display.
QProcessEnvironment Environment(const QString& runtime) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VOSTRA_LOG"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  return env;
}

}  // namespace

class HandOverTest : public QObject {
  Q_OBJECT

  QTemporaryDir runtime_, alone_;
  QString launcher_;

  // Starts the launcher and serves the event loop until it ends.
  Run Launch(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(Environment(runtime_.path()));
    process.start(launcher_, arguments);
    Run run;
    if (!process.waitForStarted(5000)) return run;
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      process.waitForFinished(5);
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

 private slots:
  void initTestCase() {
    QVERIFY(runtime_.isValid() && alone_.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    launcher_ = alone_.filePath(QStringLiteral("VostraDesk"));
    QVERIFY(QFile::copy(QStringLiteral(VOSTRA_DESK), launcher_));
  }

  void withoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "usage: VostraDesk"
                          << "";
    QTest::newRow("help after Qt's own")
        << QStringList{"-platform", "xcb", "-h"} << 0 << "--translate-selection"
        << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "VostraDesk " VOSTRA_VERSION "\n"
                             << "";
    QTest::newRow("usage error")
        << QStringList{"--kind", "dict"} << 2 << ""
        << "VostraDesk: --kind goes with --query\n(VostraDesk --help shows the usage)\n";
    QTest::newRow("value missing") << QStringList{"--query"} << 2 << ""
                                   << "VostraDesk: --query needs a value\n(VostraDesk --help "
                                      "shows the usage)\n";
  }

  void withoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = Launch(arguments);
    QCOMPARE(run.status, status);
    if (out.endsWith('\n'))
      QCOMPARE(run.out, out);
    else
      QVERIFY2(run.out.contains(out), qPrintable(run.out));
    QCOMPARE(run.err, err);
  }

  // A running copy takes the request: the launcher ends at once, without the program's library.
  void handsTheRequestToTheRunningCopy() {
    TSingleInstance running(QStringLiteral("TOOLS_VOSTRA_TRANSLATE"));
    QVERIFY(running.TryAcquire());
    QVERIFY(running.Listen());
    QSignalSpy queries(&running, &TSingleInstance::QueryRequested);
    QSignalSpy shows(&running, &TSingleInstance::ShowRequested);

    const Run query = Launch({"--query", "hello world", "--kind", "text"});
    QCOMPARE(query.status, 0);
    QCOMPARE(query.err, QString());
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queries[0][0].toString(), QStringLiteral("hello world"));
    QCOMPARE(queries[0][1].value<std::optional<host::QueryKind>>(),
             std::optional(host::QueryKind::Text));

    QCOMPARE(Launch({}).status, 0);  // no request: the running copy shows itself
    QTRY_COMPARE(shows.size(), 1);
    running.Release();
  }

  // Nobody listens: the launcher loads the program, which is not there in this folder.
  void startsTheProgramWhenNoCopyRuns() {
    const Run run = Launch({"--query", "hello"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("libVostraDesk.so cannot be loaded")),
             qPrintable(run.err));
  }
};

QTEST_GUILESS_MAIN(HandOverTest)
#include "HandOverTest.moc"
