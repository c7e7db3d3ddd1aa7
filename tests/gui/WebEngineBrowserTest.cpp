// The desktop program's Qt WebEngine side: the Chromium switches it starts the engine with,
// merged with the user's.
#include <unistd.h>

#include <QtTest>

#include "host/gui/WebEngineBrowser.h"

using namespace vostra::gui;

namespace {

// Sets or clears an environment variable for one test and puts the old state back.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
  ~EnvironmentGuard() {
    if (wasSet_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool wasSet_;
  QByteArray old_;
};

QList<QByteArray> Args(const char* spaced) {
  QList<QByteArray> out;
  for (const QByteArray& a : QByteArray(spaced).split(' '))
    if (!a.isEmpty()) out << a;
  return out;
}

}  // namespace

class WebEngineBrowserTest : public QObject {
  Q_OBJECT
 private slots:
  void environmentFlagsKeepTheUsersAndAddTheProgramsOnce_data();
  void environmentFlagsKeepTheUsersAndAddTheProgramsOnce();
  void argumentsCarryTheSwitchesAfterTheMark_data();
  void argumentsCarryTheSwitchesAfterTheMark();
  void startupArgumentsGoWhereQtWebEngineLooks();
};

void WebEngineBrowserTest::environmentFlagsKeepTheUsersAndAddTheProgramsOnce_data() {
  QTest::addColumn<QByteArray>("user");
  QTest::addColumn<QByteArray>("merged");
  QTest::newRow("empty") << QByteArray("") << QByteArray("--process-per-site");
  QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("--process-per-site");
  QTest::newRow("the user's own switches stay first")
      << QByteArray(" --disable-gpu  --lang=zh-CN ")
      << QByteArray("--disable-gpu  --lang=zh-CN --process-per-site");
  QTest::newRow("given by the user")
      << QByteArray("--process-per-site --disable-gpu")
      << QByteArray("--process-per-site --disable-gpu");
  QTest::newRow("given quoted") << QByteArray("\"--process-per-site\"")
                                << QByteArray("\"--process-per-site\"");
  QTest::newRow("a quoted value with blanks is left whole")
      << QByteArray("--js-flags=\"--max-old-space-size=64 --lite-mode\"")
      << QByteArray("--js-flags=\"--max-old-space-size=64 --lite-mode\" --process-per-site");
  QTest::newRow("a longer switch is another switch")
      << QByteArray("--process-per-site-instance")
      << QByteArray("--process-per-site-instance --process-per-site");
}

void WebEngineBrowserTest::environmentFlagsKeepTheUsersAndAddTheProgramsOnce() {
  QFETCH(QByteArray, user);
  QFETCH(QByteArray, merged);
  QCOMPARE(ChromiumFlagsWithOwnSwitches(user), merged);
}

void WebEngineBrowserTest::argumentsCarryTheSwitchesAfterTheMark_data() {
  QTest::addColumn<QByteArray>("arguments");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("program name only")
      << QByteArray("VostraDesk") << QByteArray("VostraDesk --webEngineArgs --process-per-site");
  QTest::newRow("Qt's own options stay before the mark")
      << QByteArray("VostraDesk -style fusion")
      << QByteArray("VostraDesk -style fusion --webEngineArgs --process-per-site");
  QTest::newRow("the user's engine switches are kept")
      << QByteArray("VostraDesk --webEngineArgs --disable-gpu")
      << QByteArray("VostraDesk --webEngineArgs --disable-gpu --process-per-site");
  QTest::newRow("given by the user after the mark")
      << QByteArray("VostraDesk --webEngineArgs --process-per-site")
      << QByteArray("VostraDesk --webEngineArgs --process-per-site");
  // Before the mark it is no engine switch: Qt WebEngine would not see it.
  QTest::newRow("given before the mark")
      << QByteArray("VostraDesk --process-per-site")
      << QByteArray("VostraDesk --process-per-site --webEngineArgs --process-per-site");
}

void WebEngineBrowserTest::argumentsCarryTheSwitchesAfterTheMark() {
  QFETCH(QByteArray, arguments);
  QFETCH(QByteArray, expected);
  QCOMPARE(ArgumentsWithOwnSwitches(Args(arguments)), Args(expected));
}

void WebEngineBrowserTest::startupArgumentsGoWhereQtWebEngineLooks() {
  EnvironmentGuard guard("QTWEBENGINE_CHROMIUM_FLAGS");
  QByteArray name = "VostraDesk", style = "-style", fusion = "fusion";
  char* argv[] = {name.data(), style.data(), fusion.data(), nullptr};

  // Without the variable the switches ride on the arguments, and the variable stays unset (a
  // program started from here must not inherit it).
  qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  {
    TWebEngineArguments arguments(3, argv);
    QCOMPARE(arguments.Argc(), 5);
    QCOMPARE(QByteArray(arguments.Argv()[1]), QByteArray("-style"));
    QCOMPARE(QByteArray(arguments.Argv()[3]), QByteArray("--webEngineArgs"));
    QCOMPARE(QByteArray(arguments.Argv()[4]), QByteArray("--process-per-site"));
    QCOMPARE(arguments.Argv()[5], nullptr);
    QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"));
  }
  // With the variable set, Qt WebEngine reads only the variable: the switches go there.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  {
    TWebEngineArguments arguments(3, argv);
    QCOMPARE(arguments.Argc(), 3);
    QCOMPARE(QByteArray(arguments.Argv()[2]), QByteArray("fusion"));
    QCOMPARE(arguments.Argv()[3], nullptr);
    QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--disable-gpu --process-per-site"));
  }
}

int main(int argc, char** argv) {
  // Qt WebEngine refuses to run as root inside its sandbox.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  WebEngineBrowserTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WebEngineBrowserTest.moc"
