// The popup with fake plug-in libraries beside a main window: which tab a text opens, where the
// window goes, the answers of its queries (and only of its queries) in its lists, the main
// window's lists untouched by them, closing, the pin, and moving a query into the main window.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "common/AppPaths.h"
#include "host/core/SelectionText.h"
#include "host/records/WordBook.h"
#include "host/gui/settings/ConfigDialog.h"
#include "host/gui/views/AnswerPane.h"
#include "host/gui/views/AnswerView.h"
#include "host/gui/views/LanguageBar.h"
#include "host/gui/popup/Popup.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "plugin-runtime/ResultJson.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::TMainWindow;
using gui::TPopup;
using host::QueryKind;

Q_DECLARE_METATYPE(QueryKind)

namespace {

std::u16string DictDoc(const std::u16string& engine, const std::u16string& meaning) {
  return ResultDocument(1, true, engine, DictElements({{u"n.", {meaning}}}));
}

QStringList Items(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

std::string FileText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class PopupTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  gui::TActions actions_;  // outlives the window
  std::unique_ptr<TMainWindow> window_;
  std::unique_ptr<TPopup> popup_;

  FakeBrowser* PopupBrowser(QueryKind kind) {
    return static_cast<FakeBrowser*>(popup_->Browser(kind));
  }
  FakeBrowser* MainBrowser(QueryKind kind) {
    return static_cast<FakeBrowser*>(window_->Browser(kind));
  }
  void MainQuery(QueryKind kind, const QString& text) {
    window_->SetQueryText(kind, text);
    window_->StartButton(kind);
  }

 private slots:
  void initTestCase() { gui::SetBrowserFactory(&FakeBrowser::Create); }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    folder_->LoadSettings();
    TMainWindow::Services services;
    services.createBridge = [] { return FakeBridge(); };
    services.loginGate = [](QWidget*) { return false; };
    services.checkUpdate = [](QWidget*) { return false; };
    services.trayAvailable = [] { return true; };
    window_ = std::make_unique<TMainWindow>(actions_, services);
    popup_ = std::make_unique<TPopup>(*window_);
  }

  void cleanup() {
    popup_.reset();
    window_.reset();
    folder_.reset();
  }

  // ---- What a text opens -------------------------------------------------------------------

  void aTextOpensItsKind_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QueryKind>("kind");
    QTest::newRow("word") << "hello"
                          << "hello" << QueryKind::Dict;
    QTest::newRow("word with punctuation") << "  “hello,”\n"
                                           << "hello" << QueryKind::Dict;
    QTest::newRow("hyphen and apostrophe") << "well-known"
                                           << "well-known" << QueryKind::Dict;
    QTest::newRow("accented") << "café."
                              << "café" << QueryKind::Dict;
    QTest::newRow("Chinese word") << "「翻译」"
                                  << "翻译" << QueryKind::Dict;
    QTest::newRow("Chinese sentence") << "今天天气很好。"
                                      << "今天天气很好。" << QueryKind::Text;
    QTest::newRow("two words") << "hello world"
                               << "hello world" << QueryKind::Text;
    QTest::newRow("lines joined") << "The quick\nbrown\tfox "
                                  << "The quick brown fox" << QueryKind::Text;
    QTest::newRow("number") << "2024"
                            << "2024" << QueryKind::Text;
    QTest::newRow("path") << "/usr/bin"
                          << "/usr/bin" << QueryKind::Text;
    QTest::newRow("very long word") << QString(41, u'a') << QString(41, u'a') << QueryKind::Text;
  }
  void aTextOpensItsKind() {
    QFETCH(QString, selected);
    QFETCH(QString, query);
    QFETCH(QueryKind, kind);
    popup_->Present(selected, std::nullopt, QPoint(100, 100));
    QVERIFY(popup_->isVisible());
    QCOMPARE(popup_->CurrentKind(), kind);
    QCOMPARE(popup_->QueryLine()->text(), query);
    // One query, of that kind, with the cleaned text.
    const auto& texts = kind == QueryKind::Dict ? FakeDict::State().texts : FakeText::State().texts;
    QCOMPARE(texts, std::vector<std::u16string>{gui::U(query)});
    QVERIFY(FakeExam::State().texts.empty());
    QCOMPARE(PopupBrowser(kind)->bodies.size(), 1);
  }

  void aKindAskedForWins() {
    popup_->Present(QStringLiteral("“hello,”"), QueryKind::Exam, QPoint(100, 100));
    QCOMPARE(popup_->CurrentKind(), QueryKind::Exam);
    // Not a dictionary lookup: the text as selected, only cleaned.
    QCOMPARE(FakeExam::State().texts, std::vector<std::u16string>{u"“hello,”"});
    popup_->Present(QStringLiteral("hello"), QueryKind::Dict, QPoint(100, 100));
    QCOMPARE(FakeDict::State().texts, std::vector<std::u16string>{u"hello"});
  }

  void clipboardWatchTakesShortTextsOnly() {
    QVERIFY(!host::WatchedClipboardText(u""));
    QVERIFY(!host::WatchedClipboardText(u" \n\t "));
    QVERIFY(host::WatchedClipboardText(std::u16string(200, u'a')));
    QVERIFY(!host::WatchedClipboardText(std::u16string(201, u'a')));
    // Characters, not UTF-16 units; white space runs count once.
    std::u16string emoji;
    for (int i = 0; i < 200; ++i) emoji += u"😀";
    QVERIFY(host::WatchedClipboardText(emoji));
    QVERIFY(host::WatchedClipboardText(std::u16string(150, u'a') + std::u16string(300, u' ') +
                                       std::u16string(49, u'b')));
  }

  // ---- Where it goes -----------------------------------------------------------------------

  void placeKeepsOnTheScreen_data() {
    QTest::addColumn<QPoint>("near");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("room below right") << QPoint(100, 100) << QRect(112, 116, 440, 320);
    QTest::newRow("right edge") << QPoint(1000, 100) << QRect(584, 116, 440, 320);
    QTest::newRow("bottom edge: above the mouse") << QPoint(100, 700) << QRect(112, 364, 440, 320);
    QTest::newRow("corner") << QPoint(1023, 767) << QRect(584, 431, 440, 320);
    QTest::newRow("top left") << QPoint(0, 0) << QRect(12, 16, 440, 320);
  }
  void placeKeepsOnTheScreen() {
    QFETCH(QPoint, near);
    QFETCH(QRect, expected);
    const QRect screen(0, 0, 1024, 768);
    const QRect placed = gui::PopupPlace(QSize(440, 320), near, screen);
    QCOMPARE(placed, expected);
    QVERIFY(screen.contains(placed));
    // Never past the top left of a screen that is too small for it.
    const QRect tiny(50, 40, 300, 200);
    const QRect squeezed = gui::PopupPlace(QSize(440, 320), QPoint(60, 60), tiny);
    QCOMPARE(squeezed.topLeft(), QPoint(50, 40));
  }

  // Beside the recognised rectangle, never over it: below, above, right, left, in that order.
  void placeBesideTheRectangle_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("below") << QRect(100, 100, 300, 40) << QRect(100, 140, 440, 320);
    QTest::newRow("near the bottom: above")
        << QRect(100, 600, 300, 40) << QRect(100, 280, 440, 320);
    QTest::newRow("tall: right of it") << QRect(100, 50, 200, 600) << QRect(300, 50, 440, 320);
    QTest::newRow("tall at the right: left of it")
        << QRect(600, 50, 300, 600) << QRect(160, 50, 440, 320);
    QTest::newRow("right edge") << QRect(900, 100, 100, 40) << QRect(584, 140, 440, 320);
    QTest::newRow("no side has room: shorter, in the taller band")
        << QRect(50, 250, 900, 300) << QRect(50, 0, 440, 250);
    QTest::newRow("no band is tall enough: narrower, beside it")
        << QRect(30, 150, 620, 500) << QRect(650, 150, 374, 320);
  }
  void placeBesideTheRectangle() {
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    const QRect screen(0, 0, 1024, 768);
    const QRect placed = gui::PopupBeside(QSize(440, 320), area, screen);
    QCOMPARE(placed, expected);
    QVERIFY(!placed.intersects(area));
  }

  // ---- Answers -----------------------------------------------------------------------------

  void answersGoToWhoeverAsked() {
    // The main window's dictionary query has two answers listed.
    MainQuery(QueryKind::Dict, "apple");
    QListWidget* mainList = window_->EngineList(QueryKind::Dict);
    FakeDict::Deliver(DictDoc(u"A", u"apple-meaning"), false);
    FakeDict::Deliver(DictDoc(u"B", u"apple-other"), true);
    QTRY_COMPARE(mainList->count(), 2);

    // The popup's query of the same kind replaces it in a library that runs one query at a
    // time.
    popup_->Present(QStringLiteral("pear"), std::nullopt, QPoint(100, 100));
    QCOMPARE(FakeDict::State().texts.back(), u"pear");
    QListWidget* popupList = popup_->EngineList(QueryKind::Dict);
    FakeDict::Deliver(DictDoc(u"P", u"pear-meaning"), true);
    QTRY_COMPARE(Items(popupList), QStringList{"P"});
    QTRY_COMPARE(popup_->StatusText(), QStringLiteral("翻译完成."));
    // The first answer is shown without a click, on the popup's own pages.
    QTRY_VERIFY(!PopupBrowser(QueryKind::Dict)->navigations.isEmpty());
    const QString popupPage = PopupBrowser(QueryKind::Dict)->LastNavigation();
    QVERIFY(popupPage.endsWith("result2.html") || popupPage.endsWith("result3.html"));
    QVERIFY(FileText(popupPage).find("pear-meaning") != std::string::npos);

    // The main window's list is as it was, and its entries still show its own answers.
    QTest::qWait(20);
    QCOMPARE(Items(mainList), (QStringList{"A", "B"}));
    mainList->setCurrentRow(1);
    const QString mainPage = MainBrowser(QueryKind::Dict)->LastNavigation();
    QVERIFY(mainPage.endsWith("result0.html") || mainPage.endsWith("result1.html"));
    QVERIFY(FileText(mainPage).find("apple-other") != std::string::npos);
    QVERIFY(FileText(mainPage).find("pear") == std::string::npos);

    // The main window's next query replaces the popup's; the popup hears nothing of it.
    MainQuery(QueryKind::Dict, "plum");
    FakeDict::Deliver(DictDoc(u"Q", u"plum-meaning"), true);
    QTRY_COMPARE(Items(mainList), QStringList{"Q"});
    QTest::qWait(20);
    QCOMPARE(Items(popupList), QStringList{"P"});
    popupList->setCurrentRow(0);
    QVERIFY(FileText(PopupBrowser(QueryKind::Dict)->LastNavigation()).find("pear-meaning") !=
            std::string::npos);
  }

  void theMainWindowsReplacedQueryIsNoLongerBusy() {
    MainQuery(QueryKind::Dict, "apple");
    FakeDict::Deliver(DictDoc(u"A", u"apple-meaning"), false);
    QTRY_COMPARE(window_->PanelText(2), QStringLiteral("正在翻译..."));
    popup_->Present(QStringLiteral("pear"), QueryKind::Dict, QPoint(100, 100));
    QTRY_COMPARE(window_->PanelText(2), QStringLiteral("翻译完成."));
    QTest::qWait(20);
    QCOMPARE(window_->PanelText(2), QStringLiteral("翻译完成."));
  }

  // The 词典 tab's star keeps the popup's word with the answers listed there; other tabs hide it.
  void theStarKeepsThePopupsWord() {
    QToolButton* star = popup_->WordBookStar();
    popup_->Present(QStringLiteral("pear"), std::nullopt, QPoint(100, 100));
    QVERIFY(star->isVisibleTo(popup_.get()));
    FakeDict::Deliver(DictDoc(u"P", u"pear-meaning"), true);
    QTRY_COMPARE(Items(popup_->EngineList(QueryKind::Dict)), QStringList{"P"});
    star->click();
    const auto kept = host::WordBook(AppPaths::Current().WordBookFile()).Find(u"pear", 1033, 2052);
    QVERIFY(kept);
    QCOMPARE(kept->Answers, (std::vector<host::WordBookAnswer>{{u"P", u"n. pear-meaning"}}));
    QVERIFY(star->isChecked());

    popup_->Present(QStringLiteral("a longer text to translate"), std::nullopt, QPoint(100, 100));
    QVERIFY(!star->isVisibleTo(popup_.get()));
  }

  void otherKindsOfTheMainWindowRunOn() {
    MainQuery(QueryKind::Text, "good morning");
    popup_->Present(QStringLiteral("pear"), std::nullopt, QPoint(100, 100));
    FakeText::Deliver(ResultDocument(0, true, u"必应", TextElements(u"早上好")), true);
    QTRY_COMPARE(Items(window_->EngineList(QueryKind::Text)), QStringList{"必应"});
    QCOMPARE(popup_->EngineList(QueryKind::Text)->count(), 0);
  }

  void aTabAsksForItsKindWhenShown() {
    popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
    popup_->Tabs()->setCurrentIndex(2);
    QCOMPARE(FakeText::State().texts, std::vector<std::u16string>{u"hello"});
    QCOMPARE(popup_->QueriedText(QueryKind::Text), QStringLiteral("hello"));
    // Back to 词典 with the same text: nothing new is asked.
    popup_->Tabs()->setCurrentIndex(0);
    QCOMPARE(FakeDict::State().texts.size(), size_t(1));
    // An edited query line and Enter ask again on the shown tab.
    popup_->QueryLine()->setText(QStringLiteral("world"));
    QTest::keyClick(popup_->QueryLine(), Qt::Key_Return);
    QCOMPARE(FakeDict::State().texts.back(), u"world");
  }

  void noAnswerShowsTheNoResultPage() {
    popup_->Present(QStringLiteral("zzzz"), std::nullopt, QPoint(100, 100));
    FakeDict::Deliver(ResultDocument(1, false, u"A", DictElements({})), true);
    QTRY_COMPARE(popup_->StatusText(), QStringLiteral("没有引擎给出结果"));
    QVERIFY(FileText(PopupBrowser(QueryKind::Dict)->LastNavigation()).find("未找到相关翻译结果") !=
            std::string::npos);
  }

  // ---- Closing, the pin, the main window ---------------------------------------------------

  void everyAnswerAsCardsAndEscInTheQueryLineStops() {
    popup_->Present(QStringLiteral("今天"), std::nullopt, QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowActive(popup_.get()));
    // Chinese goes to English by itself.
    QCOMPARE(FakeDict::State().source, 2052);
    QCOMPARE(FakeDict::State().target, 1033);
    QCOMPARE(popup_->LanguageBar()->DetectedLabel()->text(), QStringLiteral("检测到：中文"));
    gui::TAnswerPane* pane = popup_->AnswerPane(QueryKind::Dict);
    QVERIFY(pane->AllAnswers());
    FakeDict::Deliver(ResultDocument(1, true, u"有道", DictElements({{u"n.", {u"today"}}})), false);
    QTRY_VERIFY(pane->Cards()->Card(u"有道") && pane->Cards()->Card(u"有道")->Answered());

    // Esc in the query line stops a running query; then it closes the popup.
    popup_->QueryLine()->setFocus();
    const int cancels = FakeDict::State().cancels;
    QTest::keyClick(popup_->QueryLine(), Qt::Key_Escape);
    QVERIFY(popup_->isVisible());
    QCOMPARE(FakeDict::State().cancels, cancels + 1);
    QVERIFY(pane->Cards()->Stopped());
    QCOMPARE(popup_->StatusText(), QStringLiteral("已停止"));
    QTest::keyClick(popup_->QueryLine(), Qt::Key_Escape);
    QVERIFY(!popup_->isVisible());
  }

  void escapeAndFocusLossClose() {
    QSignalSpy closed(popup_.get(), &TPopup::Closed);
    popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowActive(popup_.get()));
    QTest::keyClick(popup_->QueryLine(), Qt::Key_Escape);
    QVERIFY(!popup_->isVisible());
    QCOMPARE(closed.size(), 1);

    popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(popup_.get(), &deactivate);
    QVERIFY(!popup_->isVisible());
    QCOMPARE(closed.size(), 2);

    // Pinned: a click elsewhere leaves it, and the next text does not move it.
    popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
    popup_->PinButton()->click();
    QVERIFY(popup_->Pinned());
    QApplication::sendEvent(popup_.get(), &deactivate);
    QVERIFY(popup_->isVisible());
    const QPoint at = popup_->pos();
    popup_->Present(QStringLiteral("world"), std::nullopt, QPoint(600, 400));
    QCOMPARE(popup_->pos(), at);
    QCOMPARE(popup_->QueryLine()->text(), QStringLiteral("world"));
    // Esc and the close button still close it, and the pin was for that popup only.
    popup_->findChild<QToolButton*>("btnClose")->click();
    QVERIFY(!popup_->isVisible());
    QCOMPARE(closed.size(), 3);
    QVERIFY(!popup_->Pinned());
  }

  // A popup over the settings dialog: its keys and clicks reach it through the window system,
  // and the dialog keeps its unsaved change, open; "在主窗口中打开" waits for the dialog.
  void keysAndClicksWithTheSettingsDialogOpen() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    bool ran = false;
    QTimer::singleShot(0, this, [this, &ran] {
      auto* dialog = qobject_cast<gui::TConfigDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QTRY_COMPARE(QGuiApplication::focusWindow(), dialog->windowHandle());
      dialog->ShowPage(0);
      dialog->cboxlangSrc->setCurrentIndex(0);  // 中文, not saved yet

      popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
      QTRY_COMPARE(QGuiApplication::focusWindow(), popup_->windowHandle());
      QVERIFY(!popup_->MainWindowButton()->isEnabled());
      // A click on the pin and Esc, as the window system delivers them.
      QWindow* popupWindow = popup_->windowHandle();
      const QPoint pin =
          popup_->PinButton()->mapTo(popup_.get(), popup_->PinButton()->rect().center());
      QTest::mouseClick(popupWindow, Qt::LeftButton, {}, pin);
      QVERIFY(popup_->Pinned());
      QTest::keyClick(popupWindow, Qt::Key_Escape);
      QVERIFY(!popup_->isVisible());
      QVERIFY(dialog->isVisible());

      // A click elsewhere (the dialog comes to the front) closes the popup, and only it.
      popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
      QTRY_COMPARE(QGuiApplication::focusWindow(), popup_->windowHandle());
      dialog->activateWindow();
      QTRY_VERIFY(!popup_->isVisible());
      QVERIFY(dialog->isVisible());
      QCOMPARE(dialog->CurrentPage(), 0);
      QCOMPARE(dialog->cboxlangSrc->currentIndex(), 0);
      ran = true;
      dialog->reject();
    });
    window_->findChild<QAction*>("actSetup")->trigger();
    QVERIFY(ran);
    // With the dialog gone the popup may move its query into the main window again.
    popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
    QVERIFY(popup_->MainWindowButton()->isEnabled());
  }

  void theQueryMovesIntoTheMainWindow() {
    window_->hide();
    popup_->Present(QStringLiteral("hello world"), std::nullopt, QPoint(100, 100));
    QCOMPARE(popup_->CurrentKind(), QueryKind::Text);
    popup_->MainWindowButton()->click();
    QVERIFY(!popup_->isVisible());
    QVERIFY(window_->isVisible());
    QCOMPARE(window_->findChild<QTabWidget*>("pageCtrl")->currentIndex(), 2);
    QCOMPARE(window_->QueryText(QueryKind::Text), QStringLiteral("hello world"));
    QCOMPARE(window_->Combo(QueryKind::Text)->itemText(0), QStringLiteral("hello world"));
    QCOMPARE(FakeText::State().texts.back(), u"hello world");
    // The main window's query now: its answers go there.
    FakeText::Deliver(ResultDocument(0, true, u"必应", TextElements(u"你好世界")), true);
    QTRY_COMPARE(Items(window_->EngineList(QueryKind::Text)), QStringList{"必应"});
  }

  // With a library that runs queries of its own, the popup's lookup and the main window's of the
  // same kind run side by side, and each ends with its own answers.
  void thePopupAndTheMainWindowQueryTheSameKindAtOnce() {
    folder_->Write("files/cnfg.ini",
                   "[cfg]\nlangsrc=1033\nlangtar=2052\n[TextTS]\nEcho=1\nSlow=1\n");
    folder_->LoadSettings();
    popup_.reset();
    window_.reset();
    TMainWindow::Services services;
    services.createBridge = [] {
      host::PluginFunctions text = host::PluginFunctions::Open(TEST_PLUGIN);
      text.UpdateConfig();  // this test's program folder
      return std::make_unique<host::TPluginBridge>(text, FakeDict::Functions(),
                                                   FakeExam::Functions());
    };
    services.loginGate = [](QWidget*) { return false; };
    services.checkUpdate = [](QWidget*) { return false; };
    services.trayAvailable = [] { return true; };
    window_ = std::make_unique<TMainWindow>(actions_, services);
    popup_ = std::make_unique<TPopup>(*window_);

    // The main window's query is slow (Slow waits 400 ms); the popup's starts later and ends
    // first.
    MainQuery(QueryKind::Text, "wait=400 main");
    popup_->Present(QStringLiteral("wait=50 popup"), QueryKind::Text, QPoint(100, 100));
    QListWidget* mainList = window_->EngineList(QueryKind::Text);
    QListWidget* popupList = popup_->EngineList(QueryKind::Text);
    QTRY_COMPARE(popup_->StatusText(), QStringLiteral("翻译完成."));
    QCOMPARE(Items(popupList).size(), 2);
    QVERIFY(window_->PanelText(2) != QStringLiteral("翻译完成."));  // still running
    QTRY_COMPARE(window_->PanelText(2), QStringLiteral("翻译完成."));
    QCOMPARE(Items(mainList).size(), 2);

    // Each list shows its own query's answers.
    for (auto [list, browser, text] :
         {std::tuple{mainList, MainBrowser(QueryKind::Text), "en&gt;zh:wait=400 main"},
          std::tuple{popupList, PopupBrowser(QueryKind::Text), "en&gt;zh:wait=50 popup"}}) {
      const int echo = Items(list).indexOf("Echo");
      QVERIFY(echo >= 0);
      list->setCurrentRow(echo == 0 ? 1 : 0);  // leave, then come back to Echo
      list->setCurrentRow(echo);
      const std::string page = FileText(browser->LastNavigation());
      QVERIFY2(page.find(text) != std::string::npos, page.c_str());
    }
  }

  void aPopupThatGoesCancelsItsQueries() {
    popup_->Present(QStringLiteral("hello"), std::nullopt, QPoint(100, 100));
    const int cancels = FakeDict::State().cancels;
    popup_.reset();
    QCOMPARE(FakeDict::State().cancels, cancels + 1);
    // A late answer reaches nobody's list but the main window's own query's.
    MainQuery(QueryKind::Dict, "apple");
    FakeDict::Deliver(DictDoc(u"A", u"apple-meaning"), true);
    QTRY_COMPARE(Items(window_->EngineList(QueryKind::Dict)), QStringList{"A"});
  }
};

QTEST_MAIN(PopupTest)
#include "PopupTest.moc"
