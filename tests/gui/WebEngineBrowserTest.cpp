// The desktop program's Qt WebEngine side: the browser (a page that loads without a view until
// it is shown, its body replaced in place) against a local server, and the Chromium switches the
// engine is started with, merged with the user's.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>
#include <chrono>
#include <thread>

#include "host/gui/program/WebEngineBrowser.h"
#include "tests/support/FixtureServer.h"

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

constexpr int kLoadTimeoutMs = 30000;

const char kWelcome[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>welcome</title></head>"
    "<body><p id=\"w\">欢迎</p></body></html>";

// Runs a script in the page and waits for its value.
QVariant Evaluate(QWebEnginePage* page, const QString& script) {
  QVariant value;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& v) {
    value = v;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, kLoadTimeoutMs)) return QStringLiteral("<no answer>");
  return value;
}

QUrl Address(vostra::test::FixtureServer& server, const char* path) {
  return QUrl(QString::fromStdString(server.Base()) + QLatin1String(path));
}

// The command lines of this process's children that are Chromium zygotes.
QList<QByteArray> ZygoteChildren() {
  QList<QByteArray> out;
  const QByteArray self = QByteArray::number(getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // pid (comm) state ppid ...: comm may hold blanks, the last ')' ends it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || fields[1] != self) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QByteArray argv = cmdline.readAll().replace('\0', ' ');
    if (argv.contains("--type=zygote")) out << argv;
  }
  return out;
}

QList<QByteArray> Args(const char* spaced) {
  QList<QByteArray> out;
  for (const QByteArray& a : QByteArray(spaced).split(' '))
    if (!a.isEmpty()) out << a;
  return out;
}

}  // namespace

class WebEngineBrowserTest : public QObject {
  Q_OBJECT
 private:
  vostra::test::FixtureServer server_;
 private slots:
  void initTestCase();
  void aHiddenBrowserLoadsItsPageAndShowsItWhenShown();
  void theBodyIsReplacedInTheLoadedDocument();
  void markupBeforeAnyDocumentBecomesThePageAndDropsThePendingLoad();
  void aRestrictedPageLoadsOnlyItsFilesAndPlaysItsRecordings();
  void withoutTheSandboxOnlyTheRenderersZygoteRuns();
  void environmentFlagsKeepTheUsersAndAddTheProgramsOnce_data();
  void environmentFlagsKeepTheUsersAndAddTheProgramsOnce();
  void argumentsCarryTheSwitchesAfterTheMark_data();
  void argumentsCarryTheSwitchesAfterTheMark();
  void startupArgumentsGoWhereQtWebEngineLooks();
};

void WebEngineBrowserTest::initTestCase() {
  server_.Serve("/welcome", kWelcome, "text/html; charset=utf-8");
  server_.Serve("/pic.png", "not looked at", "image/png");
  server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("<!DOCTYPE html><html><body><p>slow page</p></body></html>", "text/html");
  });
  server_.Start();
}

void WebEngineBrowserTest::aHiddenBrowserLoadsItsPageAndShowsItWhenShown() {
  server_.ClearRequests();
  // Two tabs, as in the main window: the first one shown with the window, the second hidden.
  QTabWidget window;
  auto* shown = new TWebEngineBrowser;
  auto* hidden = new TWebEngineBrowser;
  window.addTab(shown, QStringLiteral("shown"));
  window.addTab(hidden, QStringLiteral("hidden"));
  window.resize(372, 535);

  QSignalSpy loaded(hidden->Page(), &QWebEnginePage::loadFinished);
  shown->Navigate(Address(server_, "/welcome?tab=shown").toString());
  hidden->Navigate(Address(server_, "/welcome?tab=hidden").toString());
  // The browser of the first tab has its view before the window is made, so the window is made
  // once; the hidden one makes none.
  QVERIFY(shown->View() != nullptr);
  QVERIFY(hidden->View() == nullptr);

  // Its page loads all the same.
  QVERIFY(loaded.wait(kLoadTimeoutMs));
  QCOMPARE(loaded.first().first().toBool(), true);
  QCOMPARE(Evaluate(hidden->Page(), "document.getElementById('w').textContent").toString(),
           QStringLiteral("欢迎"));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(hidden->View() == nullptr);

  // Its tab opened: the view shows that page, without asking the server again.
  window.setCurrentIndex(1);
  QVERIFY(hidden->View() != nullptr);
  QCOMPARE(hidden->View()->page(), hidden->Page());
  QVERIFY(hidden->View()->isVisible());
  QCOMPARE(hidden->View()->url(), Address(server_, "/welcome?tab=hidden"));
  QCOMPARE(hidden->View()->contextMenuPolicy(), Qt::NoContextMenu);
  QTest::qWait(200);
  int asked = 0;
  for (const auto& request : server_.Requests()) asked += request.Query("tab") == "hidden";
  QCOMPARE(asked, 1);

  // Every browser's page belongs to the one default profile.
  QCOMPARE(shown->Page()->profile(), QWebEngineProfile::defaultProfile());
  QCOMPARE(hidden->Page()->profile(), QWebEngineProfile::defaultProfile());
}

void WebEngineBrowserTest::theBodyIsReplacedInTheLoadedDocument() {
  TWebEngineBrowser browser;
  QSignalSpy loaded(browser.Page(), &QWebEnginePage::loadFinished);
  browser.Navigate(Address(server_, "/welcome").toString());
  QVERIFY(loaded.wait(kLoadTimeoutMs));

  // Quotes, a backslash, a line break and an end-of-script tag cannot end the script that
  // carries the markup; the document stays the same one.
  loaded.clear();
  browser.SetBodyHtml(QStringLiteral("<b>查询</b> \"a\" \\ b\n</script>c"));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate(browser.Page(), "document.body.textContent").toString(),
                            QStringLiteral("查询 \"a\" \\ b\nc"), kLoadTimeoutMs);
  QCOMPARE(Evaluate(browser.Page(), "document.title").toString(), QStringLiteral("welcome"));
  QCOMPARE(loaded.size(), 0);
}

void WebEngineBrowserTest::markupBeforeAnyDocumentBecomesThePageAndDropsThePendingLoad() {
  TWebEngineBrowser browser;
  QSignalSpy loaded(browser.Page(), &QWebEnginePage::loadFinished);
  // The heading of a query typed before the welcome page has arrived.
  browser.Navigate(Address(server_, "/slow").toString());
  browser.SetBodyHtml(QStringLiteral("<h3>hello</h3>"));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate(browser.Page(), "document.body.innerHTML").toString(),
                            QStringLiteral("<h3>hello</h3>"), kLoadTimeoutMs);
  // The slow page, answered later, does not replace it.
  QTest::qWait(2500);
  QCOMPARE(Evaluate(browser.Page(), "document.body.innerHTML").toString(),
           QStringLiteral("<h3>hello</h3>"));
  QVERIFY(browser.Page()->url().path() != QLatin1String("/slow"));
}

void WebEngineBrowserTest::aRestrictedPageLoadsOnlyItsFilesAndPlaysItsRecordings() {
  server_.ClearRequests();
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir(root).mkpath(QStringLiteral("cache"));
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (const char* name : {"cache/ok.png", "bad.png"})
    QVERIFY(picture.save(root + QLatin1Char('/') + QLatin1String(name), "PNG"));
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(root + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write(QStringLiteral("cache/a.css"), "#t { color: rgb(1, 2, 3) }");
  write(QStringLiteral("cache/s.mp3"), "ID3");
  const QString cache = QUrl::fromLocalFile(root + QStringLiteral("/cache/")).toString();
  write(QStringLiteral("page.html"),
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                       "<link rel=\"stylesheet\" href=\"%1a.css\"><p id=\"t\">word</p>"
                       "<img id=\"ok\" src=\"%1ok.png\"><img id=\"bad\" src=\"bad.png\">"
                       "<img id=\"up\" src=\"cache/../bad.png\"><img id=\"net\" src=\"%2\">"
                       "<a id=\"s\" href=\"%1s.mp3\">s</a><a id=\"x\" href=\"bad.png\">x</a>"
                       "</body></html>")
            .arg(cache, Address(server_, "/pic.png").toString())
            .toUtf8());
  write(QStringLiteral("other.html"),
        "<!DOCTYPE html><html><body><img id=\"bad\" src=\"bad.png\"></body></html>");

  TWebEngineBrowser browser;
  QSignalSpy loaded(browser.Page(), &QWebEnginePage::loadFinished);
  QSignalSpy sounds(&browser, &TBrowser::SoundRequested);
  TPageAccess access;
  access.files = {root + QStringLiteral("/cache/ok.png"), root + QStringLiteral("/cache/a.css")};
  access.sounds = {root + QStringLiteral("/cache/s.mp3")};
  const QString page = root + QStringLiteral("/page.html");
  browser.NavigateRestricted(page, access);
  QVERIFY(loaded.wait(kLoadTimeoutMs));
  QVERIFY(loaded.first().first().toBool());
  auto width = [&](const char* id) {
    return Evaluate(browser.Page(),
                    QStringLiteral("document.getElementById('%1').naturalWidth").arg(id))
        .toInt();
  };
  QCOMPARE(width("ok"), 3);
  QCOMPARE(
      Evaluate(browser.Page(), "getComputedStyle(document.getElementById('t')).color").toString(),
      QStringLiteral("rgb(1, 2, 3)"));
  // Files beside the page, however named, and the network stay out.
  QCOMPARE(width("bad"), 0);
  QCOMPARE(width("up"), 0);
  QCOMPARE(width("net"), 0);
  QCOMPARE(server_.Requests().size(), size_t(0));

  // A recording's link plays it and the page stays; any other link goes nowhere.
  Evaluate(browser.Page(), "document.getElementById('s').click(); true");
  QTRY_COMPARE_WITH_TIMEOUT(sounds.size(), 1, kLoadTimeoutMs);
  QCOMPARE(sounds.first().first().toString(), root + QStringLiteral("/cache/s.mp3"));
  Evaluate(browser.Page(), "document.getElementById('x').click(); true");
  QTest::qWait(300);
  QCOMPARE(browser.Page()->url(), QUrl::fromLocalFile(page));
  QCOMPARE(sounds.size(), 1);

  // The next page is not restricted.
  loaded.clear();
  browser.Navigate(root + QStringLiteral("/other.html"));
  QVERIFY(loaded.wait(kLoadTimeoutMs));
  QTRY_COMPARE_WITH_TIMEOUT(width("bad"), 3, kLoadTimeoutMs);
}

void WebEngineBrowserTest::withoutTheSandboxOnlyTheRenderersZygoteRuns() {
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    QSKIP("Qt WebEngine runs in its sandbox here: both zygotes are needed");
  // With a page loaded all of Chromium's helpers are up; this process started the engine with
  // the program's switches (see main below).
  TWebEngineBrowser browser;
  QSignalSpy loaded(browser.Page(), &QWebEnginePage::loadFinished);
  browser.Navigate(Address(server_, "/welcome").toString());
  QVERIFY(loaded.wait(kLoadTimeoutMs));
  const QList<QByteArray> zygotes = ZygoteChildren();
  QCOMPARE(zygotes.size(), 1);
  QVERIFY2(!zygotes.first().contains("--no-zygote-sandbox"), zygotes.first().constData());
}

void WebEngineBrowserTest::environmentFlagsKeepTheUsersAndAddTheProgramsOnce_data() {
  QTest::addColumn<QByteArray>("user");
  QTest::addColumn<QByteArray>("merged");
  QTest::newRow("empty") << QByteArray("") << QByteArray("--process-per-site");
  QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("--process-per-site");
  QTest::newRow("the user's own switches stay first")
      << QByteArray(" --disable-gpu  --lang=zh-CN ")
      << QByteArray("--disable-gpu  --lang=zh-CN --process-per-site");
  QTest::newRow("given by the user") << QByteArray("--process-per-site --disable-gpu")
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
  // Qt WebEngine starts with the switches the program starts it with.
  TWebEngineArguments arguments(
      argc, argv,
      SandboxChromiumSwitches(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")));
  QApplication app(arguments.Argc(), arguments.Argv());
  WebEngineBrowserTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WebEngineBrowserTest.moc"
