// The D-Bus interface on a private bus of the test's own (dbus-daemon): translating with the
// answers and the reasons of the engines without one, calls at once, keeping a word, the popup,
// selection and screen text asked for from gdbus, bad arguments refused, and the live interface
// the same as the description that is installed.
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

#include "common/AppPaths.h"
#include "host/records/QueryHistory.h"
#include "host/records/WordBook.h"
#include "host/gui/desktop/BusService.h"
#include "host/gui/instance/SingleInstance.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "plugin-runtime/ResultJson.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::TBusService;
using gui::TMainWindow;
using host::QueryKind;

namespace {

const QString kName = QString::fromLatin1(gui::kBusName);
const QString kPath = QString::fromLatin1(gui::kBusPath);
// The interface name is spelled out here; Methods and every Call match against it.
const QString kInterface = QStringLiteral("example.vostradesk.VostraDesk");

// A one-entry dictionary answer from an engine: part of speech n. with a single meaning.
std::u16string DictDoc(const std::u16string& engine, const std::u16string& meaning) {
  return ResultDocument(1, true, engine, DictElements({{u"n.", {meaning}}}));
}

// The methods of the interface as "Name(in types)->out types", from introspection XML.
QStringList Methods(const QString& xml) {
  QStringList methods;
  QXmlStreamReader reader(xml);
  // inside is true only between the start and end of the interface named kInterface, so other
  // interfaces in live introspection are skipped.
  bool inside = false;
  QString name, in, out;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == u"interface")
      inside = reader.attributes().value("name") == kInterface;
    if (!inside) continue;
    if (reader.isStartElement() && reader.name() == u"method") {
      // A method's start clears the signature. Each arg then appends its type to out if its
      // direction is out, otherwise to in.
      name = reader.attributes().value("name").toString();
      in.clear();
      out.clear();
    } else if (reader.isStartElement() && reader.name() == u"arg") {
      (reader.attributes().value("direction") == u"out" ? out : in) +=
          reader.attributes().value("type").toString();
    } else if (reader.isEndElement() && reader.name() == u"method") {
      // A method with two string arguments in and one string out gives Name(ss)->s.
      methods << name + "(" + in + ")->" + out;
    } else if (reader.isEndElement() && reader.name() == u"interface") {
      inside = false;
    }
  }
  // Sorted, so the file and the live interface may list methods in any order.
  methods.sort();
  return methods;
}

}  // namespace

class BusServiceTest : public QObject {
  Q_OBJECT

  QProcess daemon_;
  // Read from the daemon's printed address and handed to gdbus.
  QString address_;
  std::unique_ptr<ProgramFolderFixture> folder_;
  gui::TActions commands_;  // outlives the window
  std::unique_ptr<TMainWindow> window_;
  std::unique_ptr<TBusService> service_;
  // Each action the service asks for, logged in order as text that the tests compare.
  QStringList actions_;

  // The named connection opened in initTestCase; the service registers on it, and clients call
  // over the second one.
  QDBusConnection ServiceBus() { return QDBusConnection(QStringLiteral("vostra-service")); }

  // gdbus as another program calls: its exit status and what it printed.
  std::pair<int, QString> Gdbus(const QString& method, const QStringList& arguments) {
    QProcess gdbus;
    gdbus.start("gdbus",
                QStringList{"call", "--address", address_, "--dest", kName, "--object-path", kPath,
                            "--method", kInterface + "." + method} +
                    arguments);
    // -1 marks a gdbus that never started, apart from the exit codes gdbus gives.
    if (!gdbus.waitForStarted()) return {-1, "gdbus did not start"};
    // The service answers from this thread's loop.
    QElapsedTimer timer;
    timer.start();
    // gdbus runs as its own process, but the service answers only while this thread's loop runs,
    // so the loop is pumped for up to ten seconds instead of blocking.
    while (gdbus.state() != QProcess::NotRunning && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A short wait after the process has stopped collects its exit status.
    gdbus.waitForFinished(100);
    // Output and errors are merged, so a refused call's error name can be searched in one string.
    return {gdbus.exitCode(),
            QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError())};
  }

  // Calls are made without QDBusInterface, whose constructor would ask this very thread for the
  // interface and wait for itself.
  static QDBusPendingCall Call(const QString& method, const QVariantList& arguments,
                               const QString& interface = kInterface) {
    // A raw method call, sent asynchronously, so no introspection is asked for first.
    QDBusMessage call = QDBusMessage::createMethodCall(kName, kPath, interface, method);
    call.setArguments(arguments);
    // The client connection is separate from the service's, and both are on the private bus.
    return QDBusConnection("vostra-client").asyncCall(call);
  }
  // The service answers from this thread's loop, so a call is waited for with the loop running.
  static bool Wait(const QDBusPendingCall& call) {
    QElapsedTimer timer;
    timer.start();
    // Pumped in 10 ms slices for up to ten seconds; false means the call never finished.
    while (!call.isFinished() && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return call.isFinished();
  }
  static QString ErrorOf(const QDBusPendingCall& call) {
    // Gives the D-Bus error name, an empty string on success, or no answer on timeout, so a test
    // compares a single string.
    if (!Wait(call)) return QStringLiteral("no answer");
    return call.isError() ? call.error().name() : QString();
  }

 private slots:
  void initTestCase() {
    // The window's browser factory is set to the fake before any window is made.
    gui::SetBrowserFactory(&FakeBrowser::Create);
    // --print-address=1 writes the bus address to standard output, read below as the first line;
    // --nofork keeps the daemon as the child that kill ends.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY(daemon_.waitForStarted());
    QTRY_VERIFY(daemon_.canReadLine());
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
    // Two named connections to the same private bus, one for the service and one for the clients.
    QVERIFY(QDBusConnection::connectToBus(address_, "vostra-service").isConnected());
    QVERIFY(QDBusConnection::connectToBus(address_, "vostra-client").isConnected());
  }

  void cleanupTestCase() {
    QDBusConnection::disconnectFromBus("vostra-service");
    QDBusConnection::disconnectFromBus("vostra-client");
    daemon_.kill();
    daemon_.waitForFinished();
  }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    folder_->LoadSettings();
    TMainWindow::Services services;
    // The window gets a fake bridge and gates that return false, so it opens without real engines
    // or prompts.
    services.createBridge = [] { return FakeBridge(true); };
    services.loginGate = [](QWidget*) { return false; };
    services.checkUpdate = [](QWidget*) { return false; };
    services.trayAvailable = [] { return true; };
    window_ = std::make_unique<TMainWindow>(commands_, services);
    actions_.clear();
    TBusService::Actions actions;
    // Each action only logs a line; the kind is written as its number, or as auto when absent.
    actions.showPopup = [this](const QString& text, std::optional<QueryKind> kind) {
      actions_ << "popup " + text + " " + (kind ? QString::number(int(*kind)) : "auto");
    };
    actions.translateSelection = [this] { actions_ << "selection"; };
    actions.startScreenTranslation = [this] { actions_ << "screen"; };
    service_ = std::make_unique<TBusService>(*window_, actions);
    QString error;
    // Registration must succeed on the service connection; otherwise its error text is shown.
    QVERIFY2(service_->Register(ServiceBus(), &error), qPrintable(error));
  }

  void cleanup() {
    // Torn down in order: the service before the window it was given, the folder last.
    service_.reset();
    window_.reset();
    folder_.reset();
  }

  void translateAnswersWithTheReasonsOfTheOthers() {
    // The arguments are kind, text, source and target. The spaces around apple are trimmed before
    // the engine sees it, and only the source is given.
    QDBusPendingReply<QString> reply = Call("Translate", {"dict", " apple ", "en", ""});
    QTRY_COMPARE(FakeDict::State().texts.size(), size_t(1));
    QCOMPARE(FakeDict::State().texts[0], u"apple");
    QCOMPARE(FakeDict::State().source, 1033);
    QCOMPARE(FakeDict::State().target, 2052);  // the side not given yields
    // A answers and B times out. The reply waits for Deliver, then lists B under unanswered with
    // an English reason.
    FakeDict::SetOutcomes({{"A", "answered"}, {"B", "timed-out", 0, "", 20000}});
    FakeDict::Deliver(DictDoc(u"A", u"苹果"), true);
    QVERIFY(Wait(reply));
    QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
    const QJsonObject result = QJsonDocument::fromJson(reply.value().toUtf8()).object();
    QCOMPARE(result["kind"].toString(), QStringLiteral("dict"));
    QCOMPARE(result["text"].toString(), QStringLiteral("apple"));
    // The target filled in from the settings, 2052, is reported back as zh.
    QCOMPARE(result["to"].toString(), QStringLiteral("zh"));
    const QJsonObject answer = result["answers"].toArray().at(0).toObject();
    QCOMPARE(answer["engine"].toString(), QStringLiteral("A"));
    QCOMPARE(answer["entries"].toArray().at(0).toObject()["explain"].toArray().at(0).toString(),
             QStringLiteral("苹果"));
    const QJsonArray unanswered = result["unanswered"].toArray();
    QCOMPARE(unanswered.size(), 1);
    QCOMPARE(unanswered.at(0).toObject()["engine"].toString(), QStringLiteral("B"));
    QCOMPARE(unanswered.at(0).toObject()["reason"].toString(), QStringLiteral("timed out"));

    // Kept in the history as another program's query; the window's direction is as it was.
    host::QueryHistory history(AppPaths::Current().QueryHistoryFile());
    // One record, marked as coming from the bus.
    QCOMPARE(history.Count(), size_t(1));
    QCOMPARE(history.Get(history.Search().front().Id)->Origin, host::QueryOrigin::Bus);
  }

  void callsRunAtOnceEachInItsDirection() {
    // Two calls in flight at once: text given as zh to en, examples given no languages.
    QDBusPendingReply<QString> text = Call("Translate", {"text", "one", "zh", "en"});
    QDBusPendingReply<QString> examples = Call("Translate", {"examples", "two", "", ""});
    QTRY_COMPARE(FakeText::State().texts.size(), size_t(1));
    QTRY_COMPARE(FakeExam::State().texts.size(), size_t(1));
    // The text call's source is 2052 because it gave zh; examples, given none, takes 1033 from the
    // settings.
    QCOMPARE(FakeText::State().source, 2052);
    QCOMPARE(FakeExam::State().source, 1033);
    FakeExam::Deliver(ResultDocument(2, true, u"E", ExampleElements({{u"two", u"二"}})), true);
    QVERIFY(Wait(examples));
    // Examples finished while text still waits, so one call does not hold up the other.
    QVERIFY(!text.isFinished());
    FakeText::Deliver(ResultDocument(0, true, u"T", TextElements(u"一")), true);
    QVERIFY(Wait(text));
    QVERIFY(!text.isError() && !examples.isError());
    // One sentence pair delivered, one sentence in the answer.
    QCOMPARE(QJsonDocument::fromJson(examples.value().toUtf8())
                 .object()["answers"]
                 .toArray()
                 .at(0)
                 .toObject()["sentences"]
                 .toArray()
                 .size(),
             1);
  }

  void keepWordLooksUpAndKeeps() {
    // KeepWord takes the word and two empty languages, looks the word up in the dictionary, and
    // then keeps it.
    QDBusPendingReply<QString> reply = Call("KeepWord", {"pear", "", ""});
    QTRY_COMPARE(FakeDict::State().texts.size(), size_t(1));
    FakeDict::Deliver(DictDoc(u"A", u"梨"), true);
    QVERIFY(Wait(reply));
    QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
    const QJsonObject kept = QJsonDocument::fromJson(reply.value().toUtf8()).object();
    QCOMPARE(kept["word"].toString(), QStringLiteral("pear"));
    // The kept answer's text joins the part of speech and the meaning with a space.
    QCOMPARE(kept["answers"].toArray().at(0).toObject()["text"].toString(),
             QStringLiteral("n. 梨"));
    // The word book holds the entry under the settings' direction, 1033 to 2052, with its one
    // answer.
    const auto entry = host::WordBook(AppPaths::Current().WordBookFile()).Find(u"pear", 1033, 2052);
    QVERIFY(entry);
    QCOMPARE(entry->Answers.size(), size_t(1));
  }

  void gdbusAsksForThePopupSelectionAndScreenText() {
    // The kind text is logged as 0, and an empty kind as auto.
    auto [status, output] = Gdbus("ShowPopup", {"hello world", "text"});
    QVERIFY2(status == 0, qPrintable(output));
    QCOMPARE(Gdbus("ShowPopup", {"词", ""}).first, 0);
    QCOMPARE(Gdbus("TranslateSelection", {}).first, 0);
    QCOMPARE(Gdbus("StartScreenTranslation", {}).first, 0);
    QCOMPARE(actions_,
             (QStringList{"popup hello world 0", "popup 词 auto", "selection", "screen"}));

    // Blank text is refused with InvalidArgs, and no action is logged, so actions_ stays at four.
    std::tie(status, output) = Gdbus("ShowPopup", {"  ", "dict"});
    QVERIFY(status != 0);
    QVERIFY2(output.contains("InvalidArgs"), qPrintable(output));
    QCOMPARE(actions_.size(), 4);
  }

  void badArgumentsAreRefused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    // One character past kMaxPayload, the shortest text that must fail the size check.
    const QString huge(gui::kMaxPayload + 1, u'a');
    // Every row has the right types, so the refusal comes from the service's own checks and not
    // from the bus.
    QTest::newRow("unknown kind") << "Translate" << QVariantList{"word", "a", "", ""};
    QTest::newRow("auto is no kind to translate")
        << "Translate" << QVariantList{"auto", "a", "", ""};
    QTest::newRow("blank text") << "Translate" << QVariantList{"dict", " \t\n", "", ""};
    QTest::newRow("text too large") << "Translate" << QVariantList{"text", huge, "", ""};
    QTest::newRow("unknown language") << "Translate" << QVariantList{"dict", "a", "xx", ""};
    QTest::newRow("same languages") << "Translate" << QVariantList{"dict", "a", "en", "en"};
    // Both languages are known, but neither is Chinese.
    QTest::newRow("no Chinese side") << "Translate" << QVariantList{"dict", "a", "en", "ja"};
    QTest::newRow("word of two lines") << "KeepWord" << QVariantList{"a\nb", "", ""};
    QTest::newRow("blank word") << "KeepWord" << QVariantList{"", "", ""};
    QTest::newRow("popup kind") << "ShowPopup" << QVariantList{"a", "word"};
  }
  void badArgumentsAreRefused() {
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    // Each bad call gets InvalidArgs; no engine got a query and no action ran.
    QCOMPARE(ErrorOf(Call(method, arguments)),
             QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QVERIFY(FakeDict::State().texts.empty());
    QVERIFY(FakeText::State().texts.empty());
    QVERIFY(actions_.isEmpty());
  }

  void wrongTypesAreRefusedByTheBus() {
    // A number in place of text and a missing argument must each fail; any error name counts, and
    // no query may reach the engine.
    QVERIFY(!ErrorOf(Call("Translate", {"dict", 5, "", ""})).isEmpty());
    QVERIFY(!ErrorOf(Call("Translate", {"dict"})).isEmpty());
    QVERIFY(FakeDict::State().texts.empty());
  }

  void theInstalledDescriptionIsTheLiveInterface() {
    // The description in the source tree that is installed with the program.
    QFile file(VOSTRA_SOURCE_DIR "/data/desktop/example.vostradesk.VostraDesk.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList described = Methods(QString::fromUtf8(file.readAll()));
    // Live introspection through the standard interface, answered on this thread's loop while Wait
    // pumps it.
    QDBusPendingReply<QString> live = Call("Introspect", {}, "org.freedesktop.DBus.Introspectable");
    QVERIFY(Wait(live));
    QVERIFY(!live.isError());
    QCOMPARE(Methods(live.value()), described);
    // Five methods, which also shows that the parser found the interface at all.
    QCOMPARE(described.size(), 5);
  }
};

QTEST_MAIN(BusServiceTest)
#include "BusServiceTest.moc"
