// The main window with fake plug-in libraries: creation, query flow and histories, result
// messages and pages, window state, settings and re-login.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "common/TextCodec.h"
#include "host/core/ResultPage.h"
#include "host/gui/base/Actions.h"
#include "host/gui/history/HistoryWindow.h"
#include "host/gui/views/AnswerPane.h"
#include "host/gui/views/AnswerView.h"
#include "host/gui/settings/ConfigDialog.h"
#include "host/gui/views/LanguageBar.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "host/gui/wordbook/WordBookWindow.h"
#include "plugin-runtime/ResultJson.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LocalPorts.h"

using namespace vostra;
using namespace vostra::test;
using gui::TMainWindow;
using host::QueryKind;

namespace {

// Builds the bytes of a UTF-16 little-endian file: the FF FE byte order mark, then each code unit
// low byte first. For example, u"a\r\n" becomes FF FE 61 00 0D 00 0A 00. Each char16_t is written
// as it stands, so a surrogate pair passes through as two units.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Wraps dictionary entries in a result document for one engine, with the ok flag saying whether
// the engine answered. The default single entry is why pages later contain
// "&nbsp;explanation<br>". The leading 1 is the kind number these tests use with dictionary
// deliveries; translation uses 0 and examples use 2.
std::u16string DictDoc(const std::u16string& engine, bool ok,
                       const std::vector<DictEntry>& entries = {{u"n.", {u"explanation"}}}) {
  return ResultDocument(1, ok, engine, DictElements(entries));
}

// Settings written into each test's folder. The [cfg] language codes 1033 and 2052 are what the
// bridge hands to the libraries as source and target, and the status panel shows them as 英文->中文.
// Each URL template has three %s slots, filled in turn with user name, password and the ver value.
// Offline, the first two are empty, as the welcome-page checks show.
const char kSettings[] =
    "[cfg]\nver=1.2.3.4\nlangsrc=1033\nlangtar=2052\n"
    "[url]\n"
    "DictWelcome=http://site.test/dict?user=%s&pwd=%s&ver=%s\n"
    "ExamWelcome=http://site.test/exam?user=%s&pwd=%s&ver=%s\n"
    "TranWelcome=http://site.test/tran?user=%s&pwd=%s&ver=%s\n"
    "PassWelcome=http://site.test/pass?user=%s&pwd=%s&ver=%s\n"
    "ManualTranslate=http://site.test/expert?user=%s&pwd=%s&ver=%s\n"
    "Help=http://site.test/help?user=%s&pwd=%s&ver=%s\n";

}  // namespace

// A fresh program folder and main window for every test: init writes the files and builds the
// window, and cleanup tears both down. Browsers and plug-in libraries are fakes, so tests deliver
// results by hand and read back navigations, page bodies and the files the window writes.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // The on-disk program folder the window reads settings, histories and its template from and
  // writes its result pages into. It is recreated in init, so no test sees another's files.
  std::unique_ptr<ProgramFolderFixture> folder_;
  gui::TActions actions_;  // outlives every window
  std::unique_ptr<TMainWindow> window_;
  // Reached only through the lambda Create installs. A test can therefore swap the gate after the
  // window exists, as the re-login test does between its two triggers.
  std::function<bool(QWidget*)> loginGate_;
  // Also read through a lambda on every query from the window. Reset to true in init because the
  // tray test clears it.
  bool trayAvailable_ = true;
  // Copied into the services at Create time. Changing it only takes effect when the window is
  // rebuilt, which is why CreateWithOutcomeReports and the plug-in test reset the window first.
  TMainWindow::BridgeFactory bridge_;

  TMainWindow& Window() { return *window_; }
  // The static_cast holds only because initTestCase installs FakeBrowser::Create as the browser
  // factory before any window is built.
  FakeBrowser* Browser(QueryKind kind) { return static_cast<FakeBrowser*>(window_->Browser(kind)); }
  // Builds the window over whatever the folder now holds. Tests that rewrite cnfg.ini or remove
  // files must therefore reset the window and call this again.
  void Create() {
    // Loaded before the window is constructed, so the window sees this test's settings rather than
    // the previous state.
    folder_->LoadSettings();
    TMainWindow::Services services;
    services.createBridge = bridge_;
    // Wraps the member instead of copying it, so a later assignment to loginGate_ reaches a window
    // that already exists.
    services.loginGate = [this](QWidget* owner) { return loginGate_(owner); };
    // Update checks always report nothing, so no test is interrupted by one.
    services.checkUpdate = [](QWidget*) { return false; };
    services.trayAvailable = [this] { return trayAvailable_; };
    // The window is built on actions_, which stays alive across every reset of window_.
    window_ = std::make_unique<TMainWindow>(actions_, services);
    // The features with commands beside the window's own, as the program has them.
    gui::InstallWordBook(actions_, window_.get());
    // Registers the word book and history commands next to the window's own. Command can then find
    // actWordBook-style actions and the tray menu lists 生词本 and 历史.
    gui::InstallHistory(actions_, *window_);
  }
  // Looks an action up by object name among the window's children. A missing command stops the run
  // with its name, instead of failing later on a null pointer.
  QAction* Command(const char* name) {
    QAction* action = window_->findChild<QAction*>(QLatin1String(name));
    if (!action) qFatal("no command %s", name);
    return action;
  }
  // A query typed into the tab's box and started with its button.
  void Query(QueryKind kind, const QString& text) {
    // The text goes in untrimmed, so the window's own trimming and history matching are what gets
    // tested.
    window_->SetQueryText(kind, text);
    window_->StartButton(kind);
  }
  QStringList Items(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
  }
  QStringList Items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  // Reads in binary, so byte order marks and \r\n pairs stay as written. A missing file yields an
  // empty string.
  std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private slots:
  // Set once, before any window exists, so every browser the window creates is a FakeBrowser that
  // records navigations and bodies.
  void initTestCase() { gui::SetBrowserFactory(&FakeBrowser::Create); }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    // Every test starts from these settings. Tests needing other sections append to kSettings and
    // rebuild.
    folder_->Write("files/cnfg.ini", kSettings);
    // The dictionary history ends with a line break, and the check in creationFollowsTheSettings
    // shows that this trailing break adds no empty entry.
    folder_->Write("files/DictHis.dat", Utf16File(u"apple\r\nbanana\r\nhello\r\n"));
    // Mixes a lone CR, a lone LF and an empty line, which load as the four entries one, two, ""
    // and four. No exam history is written, so that list starts empty.
    folder_->Write("files/TSHis.dat", Utf16File(u"one\rtwo\n\nfour"));
    // By default login is refused and the tray exists, with plain fake libraries that send no
    // engine outcome reports.
    loginGate_ = [](QWidget*) { return false; };
    trayAvailable_ = true;
    bridge_ = [] { return FakeBridge(); };
    Create();
  }

  // The window again, over libraries that report how their engines ended.
  void CreateWithOutcomeReports() {
    // The old window is destroyed before the new one is built over the same actions.
    window_.reset();
    // The true argument makes the fake libraries supply outcome reports, which the
    // unanswered-engine tests need.
    bridge_ = [] { return FakeBridge(true); };
    Create();
  }
  // Returns the text between the template's opening body marker and the closing div that precedes
  // the script. The search for the closing marker starts at the opening one, so an earlier match
  // is never taken. For "<div class=\"tab_body result\">\r\nX\r\n</div>\r\n<script>" it returns
  // "X". If either marker is missing, the result is empty.
  QString PageBody(const std::filesystem::path& page) {
    // What the template's body container holds, without the template's own line break.
    const QString text = QString::fromStdString(FileText(page));
    const qsizetype from = text.indexOf("<div class=\"tab_body result\">\r\n");
    const qsizetype to = text.indexOf("\r\n</div>\r\n<script>", from);
    if (from < 0 || to < 0) return QString();
    const qsizetype start = from + qsizetype(strlen("<div class=\"tab_body result\">\r\n"));
    return text.mid(start, to - start);
  }

  // The window goes first, the reverse of init, so it never outlives the folder it was built over.
  void cleanup() {
    window_.reset();
    folder_.reset();
  }

  void creationFollowsTheSettings() {
    QCOMPARE(Window().windowTitle(), QStringLiteral("Vostra翻译一站通"));
    QCOMPARE(Window().Tray()->toolTip(), QStringLiteral("Vostra翻译一站通"));
    // Panel 0 is the login state, panel 1 the direction taken from langsrc and langtar, and panel
    // 2 stays empty until a query runs.
    QCOMPARE(Window().PanelText(0), QStringLiteral("未登录"));
    QCOMPARE(Window().PanelText(1), QStringLiteral("英文->中文"));
    QCOMPARE(Window().PanelText(2), QString());
    // Re-login is on while logged out; the re-login test shows it turned off after a login.
    QVERIFY(Command("actRelogin")->isEnabled());

    // Offline: empty name and password in every welcome page.
    QCOMPARE(Browser(QueryKind::Dict)->navigations,
             QStringList{"http://site.test/dict?user=&pwd=&ver=1.2.3.4"});
    // Each browser gets exactly one navigation at creation, its welcome page with empty
    // credentials.
    QCOMPARE(Browser(QueryKind::Exam)->navigations,
             QStringList{"http://site.test/exam?user=&pwd=&ver=1.2.3.4"});
    QCOMPARE(Browser(QueryKind::Text)->navigations,
             QStringList{"http://site.test/tran?user=&pwd=&ver=1.2.3.4"});
    QCOMPARE(static_cast<FakeBrowser*>(Window().PassBrowser())->navigations,
             QStringList{"http://site.test/pass?user=&pwd=&ver=1.2.3.4"});
    QCOMPARE(static_cast<FakeBrowser*>(Window().AdvBrowser())->navigations,
             QStringList{"http://site.test/expert?user=&pwd=&ver=1.2.3.4"});

    // Histories: BOM skipped, every line break kind, an empty line is an entry, no file no list.
    QCOMPARE(Items(Window().Combo(QueryKind::Dict)), (QStringList{"apple", "banana", "hello"}));
    // No TSHis-style file exists for examples, so that combo has no items rather than one empty
    // item.
    QCOMPARE(Window().Combo(QueryKind::Exam)->count(), 0);
    QCOMPARE(Items(Window().Combo(QueryKind::Text)), (QStringList{"one", "two", "", "four"}));
    // History entries are loaded but none is selected into the edit.
    QCOMPARE(Window().Combo(QueryKind::Dict)->currentText(), QString());

    // Engine lists have zero width until an answer arrives; engineListGrowsInArrivalOrder shows
    // them at 121 after that.
    for (auto kind : {QueryKind::Dict, QueryKind::Exam, QueryKind::Text})
      QCOMPARE(Window().EngineList(kind)->width(), 0);
    auto* pageCtrl = Window().findChild<QTabWidget*>("pageCtrl");
    QVERIFY(pageCtrl);
    QCOMPARE(pageCtrl->currentIndex(), 0);
    const QStringList captions = {"词典", "句库", "翻译", "Quillo", "高级"};
    for (int i = 0; i < captions.size(); ++i) QCOMPARE(pageCtrl->tabText(i), captions[i]);
    // Only checks that a widget with each object name exists somewhere under the window.
    for (const char* name :
         {"shtDict",  "shtExam",  "shtTS",  "TabSheet1",   "shtAdv",      "pManualTS",
          "cboxDict", "cboxExam", "cboxTS", "btnFindDict", "btnFindExam", "btnTS",
          "lboxDict", "lboxExam", "lboxTS", "webDict",     "webExam",     "webTS",
          "webPass",  "webAdv",   "st",     "btnSet",      "btnAbout"})
      QVERIFY2(Window().findChild<QWidget*>(name), name);
    QCOMPARE(Window().findChild<QPushButton*>("btnTS")->text(), QStringLiteral("自动翻译"));
    // The buttons over the tabs, in their order (the 菜单 button hidden while there is a tray).
    QStringList buttons;
    // Reads the corner widget's layout in item order, so the expected list also fixes the buttons'
    // left-to-right order.
    QLayout* row = pageCtrl->cornerWidget(Qt::TopRightCorner)->layout();
    for (int i = 0; i < row->count(); ++i) buttons << row->itemAt(i)->widget()->objectName();
    QCOMPARE(buttons, (QStringList{"btnMenu", "btnWordBook", "btnHistory", "btnSet", "btnAbout"}));

    // The tray menu, in its order.
    QStringList menu;
    // Separators are written as "-" so the expected list shows where the groups break.
    for (QAction* a : Window().Tray()->contextMenu()->actions())
      menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu, (QStringList{"显示主界面(&S)", "设置(&O)", "生词本(&W)", "历史(&Y)", "-",
                                "在线帮助(&H)", "关于(&A)", "-", "重新登录(&L)", "退出(&Q)"}));
  }

  // Without UI.Dat the title and tray tip match the values seen when it is present.
  void withoutUIDatTheCaptionsAreBuiltIn() {
    window_.reset();
    std::filesystem::remove(folder_->Path() / "UI.Dat");
    Create();
    QCOMPARE(Window().windowTitle(), QStringLiteral("Vostra翻译一站通"));
    QCOMPARE(Window().Tray()->toolTip(), QStringLiteral("Vostra翻译一站通"));
  }

  // Losing the page template costs one message box, but creation still goes on: the welcome page
  // loads and the three history entries are read.
  void unreadableTemplateIsReportedAndTheWindowOpens() {
    window_.reset();
    std::filesystem::remove(folder_->Path() / "files" / "model.html");
    ModalWatcher watcher;
    Create();
    QCOMPARE(watcher.messages.size(), 1);
    QCOMPARE(Browser(QueryKind::Dict)->navigations.size(), 1);
    QCOMPARE(Items(Window().Combo(QueryKind::Dict)).size(), 3);
  }

  void queryRunsTrimmedAndMovesItsHistoryEntry() {
    // The surrounding spaces and the tab are trimmed before the text reaches the library.
    Query(QueryKind::Dict, "  Hello \t");
    QCOMPARE(FakeDict::State().texts, std::vector<std::u16string>{u"Hello"});
    // The lower-case entry moves to the top unchanged; the box keeps the text as queried.
    QCOMPARE(Items(Window().Combo(QueryKind::Dict)), (QStringList{"hello", "apple", "banana"}));
    // History matching ignores case: "Hello" finds "hello", which moves to the top with its stored
    // spelling, while the edit keeps the spelling queried.
    QCOMPARE(Window().Combo(QueryKind::Dict)->currentText(), QStringLiteral("Hello"));
    QCOMPARE(Window().CurrentText(), u"Hello");
    QCOMPARE(Window().CurrentKind(), QueryKind::Dict);
    // Before any answer the page body is only a heading with the query text.
    QCOMPARE(Browser(QueryKind::Dict)->bodies, QStringList{"<BR><h4>&nbsp;&nbsp;Hello</h4>"});

    // A new text goes on top; the top entry again changes nothing.
    Query(QueryKind::Dict, "zeta");
    // "ZETA" matches the top entry "zeta" ignoring case, so the history stays as it was while the
    // library still receives "ZETA".
    Query(QueryKind::Dict, "ZETA");
    QCOMPARE(Items(Window().Combo(QueryKind::Dict)),
             (QStringList{"zeta", "hello", "apple", "banana"}));
    QCOMPARE(FakeDict::State().texts, (std::vector<std::u16string>{u"Hello", u"zeta", u"ZETA"}));
    // The bridge hands over the direction of the settings.
    QCOMPARE(FakeDict::State().source, 1033);
    // The direction comes straight from langsrc and langtar in the settings.
    QCOMPARE(FakeDict::State().target, 2052);
  }

  void enterStartsTheTabsQuery() {
    // The window is shown before the key click on the combo.
    Window().show();
    QLineEdit* edit = Window().Combo(QueryKind::Exam)->lineEdit();
    edit->setText(QStringLiteral("word"));
    QTest::keyClick(Window().Combo(QueryKind::Exam), Qt::Key_Return);
    QCOMPARE(FakeExam::State().texts, std::vector<std::u16string>{u"word"});
    // The example history starts empty, so the new query is its only entry.
    QCOMPARE(Items(Window().Combo(QueryKind::Exam)), QStringList{"word"});
    QCOMPARE(Window().CurrentKind(), QueryKind::Exam);
  }

  void headingShowsMarkupAsText() {
    Query(QueryKind::Text, "<b>x</b> & y");
    // <, > and & in the query are escaped, so the heading shows the markup as text.
    QCOMPARE(Browser(QueryKind::Text)->bodies,
             QStringList{"<BR><h4>&nbsp;&nbsp;&lt;b&gt;x&lt;/b&gt; &amp; y</h4>"});
  }

  void blankQueryShowsTheWelcomePage() {
    Query(QueryKind::Dict, "hello");
    FakeDict::Deliver(DictDoc(u"A", true), true);
    // One answer first, so the later checks show that the blank query clears a non-empty list.
    QTRY_COMPARE(Window().EngineList(QueryKind::Dict)->count(), 1);

    // Whitespace trims to nothing. No library call is made: the texts count stays at one.
    Query(QueryKind::Dict, "   ");
    QCOMPARE(FakeDict::State().texts.size(), size_t(1));
    QCOMPARE(Window().CurrentText(), u"");
    QCOMPARE(Window().EngineList(QueryKind::Dict)->count(), 0);
    QCOMPARE(Window().EngineList(QueryKind::Dict)->width(), 0);
    // Two navigations: the welcome page at creation and the welcome page again for the blank
    // query.
    QCOMPARE(Browser(QueryKind::Dict)->navigations.size(), 2);
    QCOMPARE(Window().Combo(QueryKind::Dict)->currentText(), QString());

    // With no current text another tab shows its welcome page too.
    const auto before = Browser(QueryKind::Exam)->navigations.size();
    // Exam tab at index 1. With no current text the switch reloads that tab's welcome page.
    Window().findChild<QTabWidget*>("pageCtrl")->setCurrentIndex(1);
    QCOMPARE(Browser(QueryKind::Exam)->navigations.size(), before + 1);
  }

  void switchingTabsCarriesTheTextButStartsNothing() {
    Query(QueryKind::Dict, "hello");
    const auto examPages = Browser(QueryKind::Exam)->navigations.size();
    Window().findChild<QTabWidget*>("pageCtrl")->setCurrentIndex(1);
    // The text is copied into the other tab's box, but neither a query nor a navigation follows.
    QCOMPARE(Window().Combo(QueryKind::Exam)->currentText(), QStringLiteral("hello"));
    QVERIFY(FakeExam::State().texts.empty());
    QCOMPARE(Browser(QueryKind::Exam)->navigations.size(), examPages);
    QVERIFY(Browser(QueryKind::Exam)->bodies.isEmpty());
    // The shown tab's query box takes the keys, the text carried over or not.
    QCOMPARE(Window().focusWidget(), Window().Combo(QueryKind::Exam));
    // The translation tab at index 2 takes focus in its multi-line editor, not in a combo.
    Window().findChild<QTabWidget*>("pageCtrl")->setCurrentIndex(2);
    QCOMPARE(Window().focusWidget(), Window().findChild<QPlainTextEdit*>("editTS"));
  }

  void engineListGrowsInArrivalOrder() {
    Query(QueryKind::Dict, "hello");
    QListWidget* list = Window().EngineList(QueryKind::Dict);

    FakeDict::Deliver(DictDoc(u"爱词霸", true), false);
    QTRY_COMPARE(list->count(), 1);
    // The list first appears at width 121 once any answer arrives, and the status turns to
    // running.
    QCOMPARE(list->width(), 121);
    QCOMPARE(Window().PanelText(2), QStringLiteral("正在翻译..."));

    FakeDict::Deliver(DictDoc(u"海词", false), false);  // failed engines are never listed
    FakeDict::Deliver(DictDoc(u"有道", true), true);
    // Only a delivery whose last flag is true completes the job.
    QTRY_COMPARE(Window().PanelText(2), QStringLiteral("翻译完成."));
    QCOMPARE(Items(list), (QStringList{"爱词霸", "有道"}));
    // The page keeps the query heading until an engine is chosen.
    QCOMPARE(Browser(QueryKind::Dict)->navigations.size(), 1);
  }

  void noResultPageOnceTheJobIsComplete() {
    Query(QueryKind::Dict, "nothing");
    QListWidget* list = Window().EngineList(QueryKind::Dict);
    FakeDict::Deliver(DictDoc(u"A", false), false);
    // The list widens even when all answers so far failed and none is listed.
    QTRY_COMPARE(list->width(), 121);
    QCOMPARE(list->count(), 0);
    QCOMPARE(Browser(QueryKind::Dict)->navigations.size(), 1);  // still running: page unchanged

    FakeDict::Deliver(DictDoc(u"B", false), true);
    // The no-result page is written only when the last failed answer arrives.
    QTRY_COMPARE(Window().PanelText(2), QStringLiteral("没有引擎给出结果"));
    const auto& cfg = host::SysCfg;
    QCOMPARE(Browser(QueryKind::Dict)->LastNavigation(), gui::QPath(cfg.ResultFile0));
    const std::string page = FileText(cfg.ResultFile0);
    // The page starts with the UTF-8 byte order mark EF BB BF.
    QVERIFY(page.rfind("\xEF\xBB\xBF", 0) == 0);
    QVERIFY(page.find("Sorry!") != std::string::npos);
    QVERIFY(page.find("未找到相关翻译结果！") != std::string::npos);
    QVERIFY(page.find("tab.addTab($('btn0'), $('body0'));") != std::string::npos);

    // Every later answer writes the page again, into the other file.
    FakeDict::Deliver(DictDoc(u"C", false), true);
    // Each page written goes into the file not used last time, so this one lands in ResultFile1.
    QTRY_COMPARE(Browser(QueryKind::Dict)->LastNavigation(), gui::QPath(cfg.ResultFile1));
  }

  void selectingEnginesWritesTheResultFilesInTurn() {
    Query(QueryKind::Dict, "a<b");
    FakeDict::Deliver(
        DictDoc(u"One", true, {{u"POS-1", {u"first", u"second"}}, {u"POS-2", {u"third"}}}), false);
    // An empty part of speech and an & in the meaning, which must be escaped in the page.
    FakeDict::Deliver(DictDoc(u"Two", true, {{u"", {u"x & y"}}}), true);
    QListWidget* list = Window().EngineList(QueryKind::Dict);
    QTRY_COMPARE(list->count(), 2);
    FakeBrowser* browser = Browser(QueryKind::Dict);
    const auto& cfg = host::SysCfg;

    // Choosing a row writes that engine's page and navigates to it; the first choice uses
    // ResultFile0.
    list->setCurrentRow(0);
    QCOMPARE(browser->LastNavigation(), gui::QPath(cfg.ResultFile0));
    const std::string first = FileText(cfg.ResultFile0);
    QVERIFY(first.find(
                "      &nbsp;first<br>\r\n      &nbsp;second<br>\r\n      &nbsp;third<br>\r\n") !=
            std::string::npos);
    QVERIFY(first.find("POS-") == std::string::npos);  // no part of speech
    QVERIFY(first.find("a&lt;b") != std::string::npos);

    list->setCurrentRow(1);
    QCOMPARE(browser->LastNavigation(), gui::QPath(cfg.ResultFile1));
    QVERIFY(FileText(cfg.ResultFile1).find("x &amp; y") != std::string::npos);

    // Clicking the selected entry again shows it again, in the other file.
    Window().show();
    const QRect rect = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // Four navigations: the welcome page and three engine pages, the last going back to
    // ResultFile0.
    QCOMPARE(browser->navigations.size(), 4);
    QCOMPARE(browser->LastNavigation(), gui::QPath(cfg.ResultFile0));
  }

  void unwritableResultFileIsReported() {
    // result0.html cannot be written (as in a program folder the user may not write).
    std::filesystem::create_directory(host::SysCfg.ResultFile0);
    Query(QueryKind::Dict, "word");
    FakeDict::Deliver(DictDoc(u"One", true), false);
    FakeDict::Deliver(DictDoc(u"Two", true), true);
    QListWidget* list = Window().EngineList(QueryKind::Dict);
    QTRY_COMPARE(list->count(), 2);
    FakeBrowser* browser = Browser(QueryKind::Dict);
    const int before = browser->navigations.size();

    ModalWatcher watcher;
    list->setCurrentRow(0);
    QTRY_COMPARE(watcher.messages.size(), 1);
    // The message names the path and the system's error text.
    QCOMPARE(watcher.messages[0], QStringLiteral("无法写入结果页 %1：Is a directory")
                                      .arg(gui::QPath(host::SysCfg.ResultFile0)));
    QCOMPARE(watcher.captions, QStringList{"提示"});
    QCOMPARE(watcher.icons, std::vector<QMessageBox::Icon>{QMessageBox::Information});
    // No navigation after a failed write, so the browser still shows the previous page.
    QCOMPARE(browser->navigations.size(), before);  // the page stays as it was

    // The other file can still be written.
    list->setCurrentRow(1);
    // The next choice targets ResultFile1, which writes, and no further message appears.
    QCOMPARE(browser->LastNavigation(), gui::QPath(host::SysCfg.ResultFile1));
    QCOMPARE(watcher.messages.size(), 1);
  }

  void resultsOfAnEarlierKindNoLongerReachTheWindow() {
    Query(QueryKind::Dict, "word");
    FakeDict::Deliver(DictDoc(u"A", true), false);
    QTRY_COMPARE(Window().EngineList(QueryKind::Dict)->count(), 1);

    // Starting a translation query makes dictionary deliveries stop reaching the dictionary list.
    Query(QueryKind::Text, "other text");
    FakeDict::Deliver(DictDoc(u"B", true), true);
    FakeText::Deliver(ResultDocument(0, true, u"必应", TextElements(u"line1\nline2")), true);
    QTRY_COMPARE(Window().EngineList(QueryKind::Text)->count(), 1);
    // Lets any queued dictionary update run before the list count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(Window().EngineList(QueryKind::Dict)->count(), 1);
    // The core still stores the late answer, so two dictionary results are held while one is
    // listed.
    QCOMPARE(Window().TabQuery(QueryKind::Dict)->Core().DictResults().size(),
             size_t(2));  // still collected

    // A dictionary page built now carries the last query's text.
    Window().EngineList(QueryKind::Dict)->setCurrentRow(0);
    const std::string dictPage = FileText(host::SysCfg.ResultFile0);
    // A dictionary page built now uses the latest query text, "other text", rather than "word".
    QVERIFY(dictPage.find("other text") != std::string::npos);
    QVERIFY(dictPage.find("&nbsp;explanation<br>") != std::string::npos);

    Window().EngineList(QueryKind::Text)->setCurrentRow(0);
    // The result's \n line breaks come out as \r\n in the page, and the file alternates to
    // ResultFile1.
    QVERIFY(FileText(host::SysCfg.ResultFile1).find("line1\r\nline2\r\n") != std::string::npos);
  }

  void exampleResultsAreNumbered() {
    Query(QueryKind::Exam, "run");
    FakeExam::Deliver(
        ResultDocument(2, true, u"句酷",
                       ExampleElements({{u"s1", u"t1"}, {u"s2", u"t2"}, {u"s3", u"t3"}})),
        true);
    QTRY_COMPARE(Window().EngineList(QueryKind::Exam)->count(), 1);
    Window().EngineList(QueryKind::Exam)->setCurrentRow(0);
    const std::string page = FileText(host::SysCfg.ResultFile0);
    // Examples are numbered from 1, each shown as the source sentence, then its translation, then
    // a blank line.
    QVERIFY(page.find("      1.&nbsp;s1<br>\r\n      &nbsp;t1<br><br>\r\n") != std::string::npos);
    QVERIFY(page.find("      3.&nbsp;s3<br>\r\n      &nbsp;t3<br><br>\r\n") != std::string::npos);
  }

  // ---- Engines that did not answer ----------------------------------------------------------

  void unansweredEnginesFollowTheAnswersGreyedInStartOrder() {
    // These libraries report per-engine outcomes. Each FakeOutcome gives engine, state, HTTP
    // status, detail and a time in milliseconds: 20003 is shown as 20.0 seconds on B's page.
    CreateWithOutcomeReports();
    Query(QueryKind::Dict, "hello");
    QListWidget* list = Window().EngineList(QueryKind::Dict);
    FakeBrowser* browser = Browser(QueryKind::Dict);
    const FakeOutcome a{"A", "answered", 0, "", 120};
    const FakeOutcome b{"B", "timed-out", 0, "Timeout was reached", 20003};
    const FakeOutcome c{"C", "http-status", 503, "", 40};
    const FakeOutcome d{"D", "cannot-connect", 0, "Couldn't connect to server", 2};

    // B gives up while the others still run.
    FakeDict::SetOutcomes({{"A", "running"}, b, {"C", "running"}, {"D", "running"}});
    FakeDict::Deliver(DictDoc(u"B", false), false);
    // A failed engine is listed with its reason after the name, unlike plain failures without a
    // report.
    QTRY_COMPARE(Items(list), QStringList{"B — 超时"});
    QCOMPARE(list->width(), 121);
    QCOMPARE(Window().PanelText(2), QStringLiteral("正在翻译..."));

    // An answer that comes later is listed before it.
    FakeDict::SetOutcomes({a, b, {"C", "running"}, {"D", "running"}});
    FakeDict::Deliver(DictDoc(u"A", true), false);
    // A later answer goes ahead of all failed engines.
    QTRY_COMPARE(Items(list), (QStringList{"A", "B — 超时"}));
    // Failed rows use the palette's disabled text brush but stay enabled and selectable, so their
    // pages can be opened.
    const QBrush grey = list->palette().brush(QPalette::Disabled, QPalette::Text);
    QCOMPARE(list->item(1)->foreground(), grey);
    QVERIFY(list->item(0)->foreground() != grey);
    QVERIFY(list->item(1)->flags().testFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable));

    // D, started after C, fails first; the user looks at it.
    FakeDict::SetOutcomes({a, b, {"C", "running"}, d});
    FakeDict::Deliver(DictDoc(u"D", false), false);
    // D is started after C, so it is placed after B while C is still running.
    QTRY_COMPARE(Items(list), (QStringList{"A", "B — 超时", "D — 无法连接"}));
    list->setCurrentRow(2);
    QCOMPARE(browser->LastNavigation(), gui::QPath(host::SysCfg.ResultFile0));
    QVERIFY(PageBody(host::SysCfg.ResultFile0).contains("D — 无法连接"));
    const auto shown = browser->navigations.size();

    // C ends last and takes its place in the start order; D stays selected, its page unchanged.
    FakeDict::SetOutcomes({a, b, c, d});
    FakeDict::Deliver(DictDoc(u"C", false), true);
    QTRY_COMPARE(Window().PanelText(2), QStringLiteral("翻译完成."));
    // C is inserted between B and D by start order, not arrival.
    QCOMPARE(Items(list), (QStringList{"A", "B — 超时", "C — HTTP 503", "D — 无法连接"}));
    // Reordering keeps the single selection on D and writes no new page.
    QCOMPARE(list->currentItem()->text(), QStringLiteral("D — 无法连接"));
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(browser->navigations.size(), shown);

    // The answering engine still shows its answer; a failed one its page.
    list->setCurrentRow(0);
    // Files alternate, so after ResultFile0 for D, A's answer goes to ResultFile1.
    QVERIFY(PageBody(host::SysCfg.ResultFile1).contains("&nbsp;explanation<br>"));
    list->setCurrentRow(1);
    // Exact body for B: the 20003 ms become 20.0 seconds, and the detail text is shown.
    QCOMPARE(PageBody(host::SysCfg.ResultFile0),
             QStringLiteral("      <b class=\"wdEnenWord\">B — 超时</b><br>\r\n"
                            "      &nbsp;该服务在规定时间内没有回答。<br>\r\n"
                            "      &nbsp;详情：Timeout was reached<br>\r\n"
                            "      &nbsp;用时：20.0 秒<br>\r\n"));

    // A new query starts with an empty list.
    FakeDict::SetOutcomes({});
    Query(QueryKind::Dict, "again");
    // The list is cleared as soon as the new query starts, before any delivery.
    QCOMPARE(list->count(), 0);
    FakeDict::Deliver(DictDoc(u"A", true), true);
    QTRY_COMPARE(Items(list), QStringList{"A"});
  }

  void theUnansweredEnginesPage_data() {
    QTest::addColumn<FakeOutcome>("outcome");
    QTest::addColumn<QStringList>("lines");
    // The detail is HTML-escaped, and 35 ms stays in milliseconds because it is under a second.
    QTest::newRow("HTTP status, markup in the detail")
        << FakeOutcome{"必应", "http-status", 503, "<b>Service Unavailable</b>", 35}
        << QStringList{"<b class=\"wdEnenWord\">必应 — HTTP 503</b><br>",
                       "&nbsp;该服务返回了错误状态 HTTP 503。<br>",
                       "&nbsp;详情：&lt;b&gt;Service Unavailable&lt;/b&gt;<br>",
                       "&nbsp;用时：35 毫秒<br>"};
    // The engine name is escaped too, and an empty detail leaves out the detail line entirely.
    QTest::newRow("markup in the name, no detail")
        << FakeOutcome{"<i>X</i>&", "not-configured", 0, "", 0}
        << QStringList{"<b class=\"wdEnenWord\">&lt;i&gt;X&lt;/i&gt;&amp; — 未配置</b><br>",
                       "&nbsp;该引擎尚未配置服务地址或密钥，请在设置中填写。<br>",
                       "&nbsp;用时：0 毫秒<br>"};
    // 1500 ms is shown as 1.5 seconds.
    QTest::newRow("too many requests")
        << FakeOutcome{"谷歌", "too-many-requests", 429, "HTTP 429", 1500}
        << QStringList{"<b class=\"wdEnenWord\">谷歌 — 请求过多</b><br>",
                       "&nbsp;该服务认为请求过多（或要求验证码），请稍后再试。<br>",
                       "&nbsp;详情：HTTP 429<br>", "&nbsp;用时：1.5 秒<br>"};
    // The detail "for 90 s" is shown as the remaining pause, 1 minute 30 seconds.
    QTest::newRow("suspended, with the pause left")
        << FakeOutcome{"有道", "suspended", 0, "for 90 s", 0}
        << QStringList{
               "<b class=\"wdEnenWord\">有道 — 暂停</b><br>",
               "&nbsp;该服务最近多次无法连接或超时，暂时跳过以免拖慢每次查询；到时会自动重试。<br>",
               "&nbsp;剩余暂停时间：约 1 分 30 秒<br>", "&nbsp;用时：0 毫秒<br>"};
    // "for 0 s" is shown as the pause being over, not as zero time left.
    QTest::newRow("suspended, the pause over")
        << FakeOutcome{"有道", "suspended", 0, "for 0 s", 1}
        << QStringList{
               "<b class=\"wdEnenWord\">有道 — 暂停</b><br>",
               "&nbsp;该服务最近多次无法连接或超时，暂时跳过以免拖慢每次查询；到时会自动重试。<br>",
               "&nbsp;剩余暂停时间：暂停已结束，下一次查询会再试该服务<br>",
               "&nbsp;用时：1 毫秒<br>"};
  }

  void theUnansweredEnginesPage() {
    QFETCH(FakeOutcome, outcome);
    QFETCH(QStringList, lines);
    CreateWithOutcomeReports();
    Query(QueryKind::Text, "a<b");
    FakeText::SetOutcomes({outcome});
    // A single failed delivery with last set completes the job. The no-result page takes
    // ResultFile0, so choosing the row writes ResultFile1.
    FakeText::Deliver(ResultDocument(0, false, gui::U(outcome.engine), TextElements(u"")), true);
    QListWidget* list = Window().EngineList(QueryKind::Text);
    QTRY_COMPARE(list->count(), 1);
    list->setCurrentRow(0);
    // Built from the template like every page: the query above, the lines in the body.
    const QString page = QString::fromStdString(FileText(host::SysCfg.ResultFile1));
    QVERIFY(page.contains("<div class=\"source\">a&lt;b</div>"));
    QString body;
    // Each expected line is indented by six spaces and ends with \r\n, as the template body lays
    // them out.
    for (const QString& line : lines) body += "      " + line + "\r\n";
    QCOMPARE(PageBody(host::SysCfg.ResultFile1), body);
  }

  void noResultPageListsTheReasons() {
    CreateWithOutcomeReports();
    Query(QueryKind::Dict, "nothing");
    // C&D is reported but never delivers; the report alone puts it in the list and the summary.
    FakeDict::SetOutcomes({{"A", "timed-out", 0, "", 20000},
                           {"B", "not-found", 0, "", 80},
                           {"C&D", "direction-unsupported", 0, "", 0}});
    FakeDict::Deliver(DictDoc(u"A", false), false);
    FakeDict::Deliver(DictDoc(u"B", false), true);
    // The summary counts each reason once per engine: one timeout, one not found, one unsupported
    // direction.
    QTRY_COMPARE(Window().PanelText(2),
                 QStringLiteral("没有引擎给出结果：超时 1，未找到 1，不支持该方向 1"));
    QListWidget* list = Window().EngineList(QueryKind::Dict);
    QCOMPARE(Items(list), (QStringList{"A — 超时", "B — 未找到", "C&D — 不支持该方向"}));
    // The no-result body lists each engine with its reason and escapes the & in C&D.
    QCOMPARE(
        PageBody(host::SysCfg.ResultFile0),
        QStringLiteral("<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\">"
                       "<div class=\"tab_content\"><b class=\"wdEnenWord\">没有引擎给出结果："
                       "超时 1，未找到 1，不支持该方向 1"
                       "</b><br><br>A — 超时<br>B — 未找到<br>C&amp;D — 不支持该方向</div></div>"));
    const std::string page = FileText(host::SysCfg.ResultFile0);
    QVERIFY(
        page.find("<li class=\"fl font_blue tab_current font_black\" id=\"btn0\">无结果</li>") !=
        std::string::npos);

    // The no-result page stays; a failed engine's page replaces it when chosen.
    list->setCurrentRow(2);
    // Choosing a failed engine writes its own page into ResultFile1, while ResultFile0 keeps the
    // no-result page.
    QVERIFY(PageBody(host::SysCfg.ResultFile1).contains("C&amp;D — 不支持该方向"));
  }

#ifdef TEST_PLUGIN
  void aLibrarysFailuresAreListedWithTheirReasons() {
    // The runtime's test library as the translation library: Echo answers, Broken cannot read
    // its answer, Web's service refuses the connection, Flaky's service answers 503.
    FixtureServer flaky;
    // Answers /lookup with status 503, which Flaky reports as HTTP 503.
    flaky.Serve("/lookup", "busy", "text/plain", 503);
    flaky.Start();
    // Only Echo, Broken, Web and Flaky are on; the four expected rows match them.
    folder_->Write("files/cnfg.ini", std::string(kSettings) +
                                         "[TextTS]\nEcho=1\nSlow=0\nBroken=1\nPicky=0\n"
                                         "Excite翻译=0\nWeb=1\nFlaky=1\n");
    // Web points at a closed local port so its connection is refused, and short timeouts keep the
    // test quick.
    folder_->Write("files/services.ini",
                   "[TextTS]\nWeb=http://127.0.0.1:" + std::to_string(ClosedPort()) +
                       "\nFlaky=" + flaky.Base() + "\n[network]\nTimeout=10\nConnectTimeout=10\n");
    window_.reset();
    // The real test library serves translation while the fakes serve dictionary and examples. It
    // is opened anew each time the bridge factory runs.
    bridge_ = [] {
      host::PluginFunctions text = host::PluginFunctions::Open(TEST_PLUGIN);
      text.UpdateConfig();  // this test's program folder
      return std::make_unique<host::TPluginBridge>(text, FakeDict::Functions(),
                                                   FakeExam::Functions());
    };
    Create();

    Query(QueryKind::Text, "hello");
    // Real network calls, so the wait is extended to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(Window().PanelText(2), QStringLiteral("翻译完成."), 20000);
    QListWidget* list = Window().EngineList(QueryKind::Text);
    QCOMPARE(Items(list),
             (QStringList{"Echo", "Broken — 无法读取回答", "Web — 无法连接", "Flaky — HTTP 503"}));
    list->setCurrentRow(2);
    const QString page = PageBody(host::SysCfg.ResultFile0);
    QVERIFY2(page.contains("&nbsp;无法连接到该服务：请检查网络或代理设置，或该服务已关闭。<br>"),
             qPrintable(page));
    QVERIFY2(page.contains("&nbsp;详情："), qPrintable(page));
    // The address with its key is no part of the page.
    QVERIFY(!page.contains("secret-value"));
    list->setCurrentRow(0);
    // Echo's answer text is escaped in the page.
    QVERIFY(PageBody(host::SysCfg.ResultFile1).contains("en&gt;zh:hello"));
  }
#endif

  void withoutAnOutcomeReportTheWindowIsAsBefore_data() {
    // Two cases: a plain library whose outcomes are set but never reported, and a reporting
    // library with an empty report.
    QTest::addColumn<bool>("reports");
    QTest::newRow("library without the report") << false;
    QTest::newRow("report without entries") << true;
  }

  void withoutAnOutcomeReportTheWindowIsAsBefore() {
    QFETCH(bool, reports);
    if (reports) CreateWithOutcomeReports();
    FakeDict::SetOutcomes(reports
                              ? std::vector<FakeOutcome>{}
                              : std::vector<FakeOutcome>{{"A", "timed-out"}, {"B", "timed-out"}});
    Query(QueryKind::Dict, "nothing");
    FakeDict::Deliver(DictDoc(u"A", false), false);
    FakeDict::Deliver(DictDoc(u"B", false), true);
    QTRY_COMPARE(Window().PanelText(2), QStringLiteral("没有引擎给出结果"));
    QCOMPARE(Window().EngineList(QueryKind::Dict)->count(), 0);
    // The expected page is built by the same host functions with the no-result pieces, so the file
    // must match it byte for byte after the UTF-8 mark.
    const std::u16string page =
        host::BuildTabsPage(host::ReadModelText(host::SysCfg.ModelFile), u"nothing",
                            host::NoResultButtons(), host::NoResultBody(), host::NoResultScript());
    QCOMPARE(FileText(host::SysCfg.ResultFile0), "\xEF\xBB\xBF" + ToUtf8(page));
  }

  // ---- Every answer in one view, the direction by itself, several lines -----------------------

  void cardsFollowTheSettingsOrderAndTheQueryCanBeStopped() {
    // Enabled dictionary engines in settings order A, B, C; Off=0 is left out of the cards.
    folder_->Write("files/cnfg.ini", std::string(kSettings) + "[DictTS]\nA=1\nOff=0\nB=1\nC=1\n");
    CreateWithOutcomeReports();
    gui::TAnswerPane* pane = Window().AnswerPane(QueryKind::Dict);
    QVERIFY(pane->AllAnswers());
    Query(QueryKind::Dict, "hello");
    gui::TAnswerView* cards = pane->Cards();
    // Cards exist for every enabled engine as soon as the query starts, before any answer.
    QCOMPARE(cards->CardEngines(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    FakeDict::SetOutcomes({{"A", "running"}, {"B", "running"}, {"C", "answered"}});
    FakeDict::Deliver(DictDoc(u"C", true), false);
    QTRY_COMPARE(pane->Progress()->text(), QStringLiteral("1/3 个引擎已回答"));
    // An answer fills its card without reordering the cards.
    QCOMPARE(cards->CardEngines(), (std::vector<std::u16string>{u"A", u"B", u"C"}));

    // Esc in the query box stops it: the library is cancelled, what came stays.
    const int cancels = FakeDict::State().cancels;
    QTest::keyClick(Window().Combo(QueryKind::Dict), Qt::Key_Escape);
    // Esc in the query box cancels the library exactly once.
    QCOMPARE(FakeDict::State().cancels, cancels + 1);
    QCOMPARE(pane->Progress()->text(), QStringLiteral("已停止：1/3 个引擎已回答"));
    QCOMPARE(Window().PanelText(2), QStringLiteral("已停止"));
    QVERIFY(!pane->StopButton()->isEnabled());
    // After stopping, only cards with an answer remain.
    QCOMPARE(cards->CardEngines(), std::vector<std::u16string>{u"C"});

    // 停止 does the same for the next query.
    Query(QueryKind::Dict, "world");
    QVERIFY(pane->StopButton()->isEnabled());
    pane->StopButton()->click();
    // Three in all: the Esc earlier, then one when the new query starts and one for the button.
    QCOMPARE(FakeDict::State().cancels, cancels + 3);  // the start cancels too
    QVERIFY(cards->Stopped());
  }

  void theTextsLanguageDecidesTheDirection() {
    gui::TLanguageBar* bar = Window().LanguageBar();
    // The source starts as automatic, with English shown as the target.
    QCOMPARE(bar->SourceBox()->currentText(), QStringLiteral("自动"));
    QCOMPARE(bar->TargetBox()->currentText(), QStringLiteral("英文"));
    struct Case {
      QueryKind kind;
      QString text;
      int32_t source, target;
      QString detected;
    } cases[] = {
        {QueryKind::Text, QStringLiteral("今天天气很好"), 2052, 1033,
         QStringLiteral("检测到：中文")},
        {QueryKind::Text, QStringLiteral("The weather is nice today"), 1033, 2052,
         QStringLiteral("检测到：英文，译为中文")},
        {QueryKind::Text, QStringLiteral("안녕하세요"), 1042, 2052,
         QStringLiteral("检测到：韩文，译为中文")},
        {QueryKind::Dict, QStringLiteral("天气"), 2052, 1033, QString()},
        {QueryKind::Exam, QStringLiteral("weather"), 1033, 2052, QString()},
    };
    // Each query's direction is read from the library it reached. The detected label is checked
    // only for translation rows, where the case gives text.
    for (const auto& c : cases) {
      Query(c.kind, c.text);
      const FakePluginState& state = c.kind == QueryKind::Text   ? FakeText::State()
                                     : c.kind == QueryKind::Dict ? FakeDict::State()
                                                                 : FakeExam::State();
      QCOMPARE(state.source, c.source);
      QCOMPARE(state.target, c.target);
      if (!c.detected.isEmpty()) QCOMPARE(bar->DetectedLabel()->text(), c.detected);
    }

    // ⇄ turns the last direction round: English to Chinese asked as such from now on, and
    // remembered.
    bar->SwapButton()->click();
    // The swap reverses the last direction used, Korean to Chinese, giving Chinese to Korean.
    QCOMPARE(bar->SourceBox()->currentText(), QStringLiteral("中文"));
    QCOMPARE(bar->TargetBox()->currentText(), QStringLiteral("韩文"));
    bar->SourceBox()->setCurrentIndex(bar->SourceBox()->findData(1033));
    // setCurrentIndex does not emit activated in Qt, so the signal is emitted by hand as a user
    // choice would.
    bar->SourceBox()->activated(bar->SourceBox()->currentIndex());
    bar->TargetBox()->setCurrentIndex(bar->TargetBox()->findData(2052));
    bar->TargetBox()->activated(bar->TargetBox()->currentIndex());
    Query(QueryKind::Text, QStringLiteral("今天"));
    QCOMPARE(FakeText::State().source, 1033);
    QCOMPARE(FakeText::State().target, 2052);
    // A fixed source disables detection even for Chinese text, so the label stays empty.
    QVERIFY(bar->DetectedLabel()->text().isEmpty());
    const std::string cnfg = folder_->Read("files/cnfg.ini");
    QVERIFY(cnfg.find("TextFrom=1033") != std::string::npos);
    // The chosen direction is saved to cnfg.ini right away.
    QVERIFY(cnfg.find("TextTo=2052") != std::string::npos);
  }

  void theTranslationTakesSeveralLines() {
    QPlainTextEdit* input = Window().TextInput();
    input->setPlainText(QStringLiteral("The quick brown\nfox jumps.\nOver the dog"));
    // Ctrl+Return starts the translation with all lines kept.
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(FakeText::State().texts.back(), u"The quick brown\nfox jumps.\nOver the dog");
    // Return alone is a new line, not a query.
    QTest::keyClick(input, Qt::Key_Return);
    // Still one text: plain Return only added a line.
    QCOMPARE(FakeText::State().texts.size(), size_t(1));

    // 合并换行 joins the lines broken inside a sentence, and is remembered.
    Window().JoinLinesBox()->setChecked(true);
    input->setPlainText(QStringLiteral("The quick brown\nfox jumps.\nOver the dog"));
    Window().StartButton(QueryKind::Text);
    // The break after "brown" is joined with a space, while the break after "jumps." stays.
    QCOMPARE(FakeText::State().texts.back(), u"The quick brown fox jumps.\nOver the dog");
    QVERIFY(folder_->Read("files/cnfg.ini").find("JoinLines=1") != std::string::npos);
    // The history offers the text again.
    Window().Combo(QueryKind::Text)->activated(0);
    // Emitting activated for index 0 puts the joined history entry back into the editor.
    QCOMPARE(input->toPlainText(), QStringLiteral("The quick brown fox jumps.\nOver the dog"));
  }

  void closeHidesAndOnlyQuitEnds() {
    QSignalSpy quit(&Window(), &TMainWindow::QuitChosen);
    Window().show();
    // With a tray, close only hides: the window stays alive and QuitChosen is not emitted.
    Window().close();
    QVERIFY(!Window().isVisible());
    QVERIFY(!Window().Closing());
    QCOMPARE(quit.count(), 0);

    // The custom show event, posted as another start of the program would, makes the window
    // visible again.
    QCoreApplication::postEvent(&Window(), new QEvent(QEvent::Type(gui::kShowMainWindowEvent)));
    QTRY_VERIFY(Window().isVisible());

    Window().showMinimized();
    // Minimizing hides the window; actShow brings it back restored.
    QTRY_VERIFY(!Window().isVisible());
    Command("actShow")->trigger();
    QVERIFY(Window().isVisible());
    QVERIFY(!Window().isMinimized());

    // Quit ends the program even with a query running; later results are ignored.
    Query(QueryKind::Dict, "hello");
    // Quit emits QuitChosen once even while a query runs.
    Command("actQuit")->trigger();
    QCOMPARE(quit.count(), 1);
    QVERIFY(Window().Closing());
    FakeDict::Deliver(DictDoc(u"A", true), true);
    QCoreApplication::processEvents();
    // The late result is dropped, so the list never widens from zero.
    QCOMPARE(Window().EngineList(QueryKind::Dict)->width(), 0);
  }

  // Without a tray the tray's menu opens from a button, and closing asks: cancel, keep running
  // (hidden, a new start shows it) or quit.
  void withoutATrayClosingAsks() {
    // The tray is reported missing, and a new window picks that up.
    trayAvailable_ = false;
    window_.reset();
    Create();
    auto* menuButton = Window().findChild<QToolButton*>("btnMenu");
    QVERIFY(menuButton && !menuButton->isHidden());
    QCOMPARE(menuButton->menu(), Window().findChild<QMenu*>("pm"));
    QSignalSpy quit(&Window(), &TMainWindow::QuitChosen);
    ModalWatcher watcher;
    // Answers are consumed in order: Cancel keeps the window, No hides it without quitting, and
    // Yes quits.
    watcher.answers = {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes};
    Window().show();
    Window().close();
    QVERIFY(Window().isVisible());
    Window().close();
    QVERIFY(!Window().isVisible());
    QVERIFY(!Window().Closing());
    // After hiding, only ShowMain brings the window back for the third close.
    Window().ShowMain();
    Window().close();
    QCOMPARE(quit.count(), 1);
    QVERIFY(Window().Closing());
    QCOMPARE(watcher.messages.size(), 3);
    // The first question mentions that there is no system tray.
    QVERIFY(watcher.messages[0].contains(QStringLiteral("没有系统托盘")));

    // With a tray there is no such button, and closing only hides.
    trayAvailable_ = true;
    window_.reset();
    Create();
    QVERIFY(Window().findChild<QToolButton*>("btnMenu")->isHidden());
  }

  // Size, place and the engine list's width come back at the next start; a place off the
  // screen (another monitor, gone) is moved onto it, and a window never opens larger than the
  // screen's room.
  void theWindowsPlaceIsRemembered() {
    // A new window must fit the primary screen's available area.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(room.contains(Window().geometry()));
    QVERIFY(Window().minimumWidth() <= 320 && Window().minimumHeight() <= 260);

    Window().show();
    Window().setGeometry(room.left() + 20, room.top() + 30, 420, 380);
    // The engine list beside the page is the one-engine-at-a-time view.
    Window().AnswerPane(QueryKind::Dict)->SetAllAnswers(false);
    Query(QueryKind::Dict, "hello");
    FakeDict::Deliver(DictDoc(u"A", true), true);
    QListWidget* list = Window().EngineList(QueryKind::Dict);
    QTRY_VERIFY(list->isVisible());
    auto* splitter = qobject_cast<QSplitter*>(list->parentWidget());
    QVERIFY(splitter);
    // setSizes does not emit splitterMoved, so the signal is emitted as a drag would.
    splitter->setSizes({150, splitter->width() - 150});
    emit splitter->splitterMoved(150, 1);
    const QRect left = Window().geometry();
    Window().close();
    // Closing writes the [MainWindow] section, including the list width.
    const std::string ini = folder_->Read("files/cnfg.ini");
    QVERIFY2(ini.find("[MainWindow]") != std::string::npos, ini.c_str());
    QVERIFY(ini.find("EngineListWidth=150") != std::string::npos);

    window_.reset();
    Create();
    // The rebuilt window takes back the exact geometry it had.
    QCOMPARE(Window().geometry(), left);
    Window().show();
    Window().findChild<QTabWidget*>("pageCtrl")->setCurrentIndex(2);
    Query(QueryKind::Text, "x");
    FakeText::Deliver(ResultDocument(0, true, u"必应", TextElements(u"y")), true);
    // The saved width applies to the translation tab's list too.
    QTRY_COMPARE(Window().EngineList(QueryKind::Text)->width(), 150);

    // Far off the screen and larger than it.
    window_.reset();
    // A place far off the screen and a width beyond it.
    folder_->Write(
        "files/cnfg.ini",
        std::string(kSettings) + "[MainWindow]\nLeft=9000\nTop=-5000\nWidth=20000\nHeight=400\n");
    Create();
    // The window is moved and narrowed onto the screen, while the height of 400 fits and is kept.
    QVERIFY(room.contains(Window().geometry()));
    QCOMPARE(Window().height(), 400);
  }

  void setupReloadsThePluginsWhateverTheChoice() {
    ModalWatcher watcher;
    // The dialog is rejected at once, yet the libraries are still updated.
    watcher.dialogAnswer = [](QDialog* d) { d->reject(); };
    Command("actSetup")->trigger();
    QCOMPARE(watcher.dialogs, QStringList{"fConfig"});
    // UpdateLog records the configuration updates in order: three after the dialog closes.
    QCOMPARE(UpdateLog(), (std::vector<int>{0, 1, 2}));

    watcher.dialogAnswer = [](QDialog* d) {
      static_cast<gui::TConfigDialog*>(d)->TargetPicked(3);  // Korean: the source becomes Chinese
      d->accept();
    };
    Command("actSetup")->trigger();
    // Accepting adds another identical round of three.
    QCOMPARE(UpdateLog(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    QCOMPARE(Window().PanelText(1), QStringLiteral("中文->韩文"));
    // Chinese goes to the settings' other language, anything else to Chinese.
    Query(QueryKind::Text, "你好");
    // Chinese text goes to the target picked in the dialog.
    QCOMPARE(FakeText::State().source, 2052);
    QCOMPARE(FakeText::State().target, 1042);
    Query(QueryKind::Text, "x");
    // Any other text goes to Chinese, and the panel then shows the direction used.
    QCOMPARE(FakeText::State().source, 1033);
    QCOMPARE(FakeText::State().target, 2052);
    QCOMPARE(Window().PanelText(1), QStringLiteral("英文->中文"));
  }

  void reloginCarriesTheNewCredentials() {
    loginGate_ = [](QWidget*) { return false; };
    // A refused login changes nothing: no new navigation, and the panel still shows logged out.
    Command("actRelogin")->trigger();
    QCOMPARE(Browser(QueryKind::Dict)->navigations.size(), 1);
    QCOMPARE(Window().PanelText(0), QStringLiteral("未登录"));

    loginGate_ = [](QWidget*) {
      host::TLoginCfg account;
      account.LoggedIn = true;
      account.UserName = u"张 三";
      account.Password = u"p&w d";
      // The account is stored before the gate reports success, so the window reads the new
      // credentials.
      host::Settings::Instance().SetAccount(account, false);
      return true;
    };
    Command("actRelogin")->trigger();
    // The name and password are percent-encoded as UTF-8: a space becomes %20 and & becomes %26.
    QCOMPARE(Browser(QueryKind::Dict)->LastNavigation(),
             QStringLiteral(
                 "http://site.test/dict?user=%E5%BC%A0%20%E4%B8%89&pwd=p%26w%20d&ver=1.2.3.4"));
    // The advanced page is reloaded too: its second navigation.
    QCOMPARE(static_cast<FakeBrowser*>(Window().AdvBrowser())->navigations.size(), 2);
    QCOMPARE(Window().PanelText(0), QStringLiteral("登录名:张 三"));
    // Once logged in, re-login is turned off.
    QVERIFY(!Command("actRelogin")->isEnabled());
  }

  // The help page opens in the user's browser, whose history keeps the address: it names the
  // user but carries no password. An address that cannot be opened is said to the user.
  void helpOpensTheHelpPage() {
    UrlCatcher catcher;
    // Routes every http URL that QDesktopServices opens to the catcher's Open slot, so nothing
    // opens in a real browser.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    Command("actHelp")->trigger();
    {
      host::TLoginCfg account = host::LoginCfg;
      account.LoggedIn = true;
      account.UserName = u"张三";
      account.Password = u"secret pw";
      host::Settings::Instance().SetAccount(account, false);
    }
    Command("actHelp")->trigger();
    // Removed before the checks, so a failing comparison does not leave the handler installed.
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(catcher.urls.size(), 2);
    QCOMPARE(catcher.urls[0].toString(),
             QStringLiteral("http://site.test/help?user=&pwd=&ver=1.2.3.4"));
    // The user name is percent-encoded while the password slot stays empty.
    QCOMPARE(catcher.urls[1].toString(QUrl::FullyEncoded),
             QStringLiteral("http://site.test/help?user=%E5%BC%A0%E4%B8%89&pwd=&ver=1.2.3.4"));

    // An empty help address is reported to the user in a message instead of being opened.
    host::Settings::Instance().SaveChoices([](host::TSysCfg& cfg) { cfg.HelpUrl.clear(); });
    ModalWatcher watcher;
    Command("actHelp")->trigger();
    QCOMPARE(watcher.messages, QStringList{QStringLiteral("无法打开网页：没有设置网页地址。")});
  }
};

// Creates the application object and runs the private slots as tests. The moc include follows
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
