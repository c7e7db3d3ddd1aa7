// The query history in the program: queries of the main window and the popup kept with their
// answers (a replaced one with what it had, none while the switch is off), and the 历史 window:
// newest first, search as the user types, an entry's answers as they were, ask again, delete,
// clear all, the switch's note.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtTest>

#include "common/AppPaths.h"
#include "host/records/QueryHistory.h"
#include "host/gui/history/HistoryRecorder.h"
#include "host/gui/history/HistoryWindow.h"
#include "host/gui/popup/Popup.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "plugin-runtime/ResultJson.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::THistoryWindow;
using gui::TMainWindow;
using host::QueryKind;

namespace {

// One dictionary answer from the given engine with a single "n." sense holding meaning; the
// FakeDict deliveries below send it as a partial or final answer.
std::u16string DictDoc(const std::u16string& engine, const std::u16string& meaning) {
  return ResultDocument(1, true, engine, DictElements({{u"n.", {meaning}}}));
}

// Opens a fresh QueryHistory on the file of the current program folder, so each call reads what
// has been written to disk by then.
host::QueryHistory History() { return host::QueryHistory(AppPaths::Current().QueryHistoryFile()); }

// Every kept entry, each fetched in full through Get so its answers come along; the tests read
// front() as the latest kept query.
std::vector<host::HistoryEntry> Kept() {
  auto history = History();
  std::vector<host::HistoryEntry> entries;
  for (const auto& e : history.Search()) entries.push_back(*history.Get(e.Id));
  return entries;
}

// Cell texts of one column from top to bottom; it relies on every row having an item in that
// column.
QStringList Column(QTableWidget* table, int column) {
  QStringList out;
  for (int row = 0; row < table->rowCount(); ++row) out << table->item(row, column)->text();
  return out;
}

}  // namespace

class HistoryWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  gui::TActions actions_;  // outlives the window
  std::unique_ptr<TMainWindow> window_;

  // Puts text into the combo of that kind and starts the query; its answers then come only from
  // the FakeDict and FakeText deliveries.
  void MainQuery(QueryKind kind, const QString& text) {
    window_->Combo(kind)->setEditText(text);
    window_->StartButton(kind);
  }

 private slots:
  // Set once before any window exists, so every page the windows build goes to a FakeBrowser.
  void initTestCase() { gui::SetBrowserFactory(&FakeBrowser::Create); }

  // Each test gets a new program folder, so the history file starts empty; langsrc 1033 and
  // langtar 2052 are the languages the kept entries must carry.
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
  }

  // The window goes first, while the folder it was built in still exists.
  void cleanup() {
    window_.reset();
    folder_.reset();
  }

  void queriesOfTheWindowsAreKept() {
    // Complete: kept at once with its answers.
    MainQuery(QueryKind::Dict, " apple ");
    // The first delivery is partial (false) and the second final (true); the query is kept only
    // once the final answer arrives.
    FakeDict::Deliver(DictDoc(u"A", u"苹果"), false);
    FakeDict::Deliver(DictDoc(u"B", u"<苹果树>"), true);
    // Keeping may follow the delivery later, so the count is polled.
    QTRY_COMPARE(Kept().size(), size_t(1));
    auto kept = Kept().front();
    // " apple " was typed with blanks and is kept trimmed.
    QCOMPARE(kept.Text, u"apple");
    QCOMPARE(kept.Origin, host::QueryOrigin::MainWindow);
    QCOMPARE(kept.LangSrc, 1033);
    QCOMPARE(kept.Answers.size(), size_t(2));
    QCOMPARE(kept.Answers[1].Engine, u"B");

    // Replaced before it was complete: kept with what it had when the next one started.
    MainQuery(QueryKind::Dict, "pear");
    FakeDict::Deliver(DictDoc(u"A", u"梨"), false);
    // Waits until the partial answer is in the engine list, so the query really has one answer
    // when it is replaced.
    QTRY_COMPARE(window_->EngineList(QueryKind::Dict)->count(), 1);
    QCOMPARE(Kept().size(), size_t(1));
    MainQuery(QueryKind::Dict, "plum");
    // Starting "plum" keeps "pear" right away with the one answer it had, without waiting for
    // more.
    QCOMPARE(Kept().size(), size_t(2));
    QCOMPARE(Kept().front().Text, u"pear");
    QCOMPARE(Kept().front().Answers.size(), size_t(1));

    // The popup's, marked as such; screen text's too.
    gui::TPopup popup(*window_);
    popup.Present(QStringLiteral("hello world"), std::nullopt, QPoint(10, 10));
    FakeText::Deliver(ResultDocument(0, true, u"T", TextElements(u"你好世界")), true);
    QTRY_COMPARE(Kept().front().Text, u"hello world");
    QCOMPARE(Kept().front().Origin, host::QueryOrigin::Popup);
    popup.Present(QStringLiteral("screen words"), std::nullopt, QPoint(10, 10),
                  host::QueryOrigin::ScreenText);
    FakeText::Deliver(ResultDocument(0, true, u"T", TextElements(u"屏幕")), true);
    QTRY_COMPARE(Kept().front().Origin, host::QueryOrigin::ScreenText);
    // Counted before the switch goes off, so the check below sees any write at all.
    const size_t before = Kept().size();

    // Switched off: nothing more is written.
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n[History]\nKeep=0\n");
    MainQuery(QueryKind::Text, "secret");
    FakeText::Deliver(ResultDocument(0, true, u"T", TextElements(u"秘密")), true);
    // Nothing signals a write that did not happen, so a short wait gives one the chance to land
    // before counting.
    QTest::qWait(50);
    QCOMPARE(Kept().size(), before);
  }

  void windowListsSearchesShowsAndAsksAgain() {
    {
      // The scope closes this QueryHistory before the window opens the same file.
      auto history = History();
      // Times 1000 and 2000 make "good night" the newer entry, which is why it is listed first.
      history.Add(
          {0, QueryKind::Dict, u"apple", 1033, 2052, 1000, host::QueryOrigin::MainWindow,
           host::HistoryAnswers(host::TDictResultList{{u"爱词霸", {{u"n.", {u"<苹果>"}}}}})});
      history.Add(
          {0, QueryKind::Text, u"good night", 1033, 2052, 2000, host::QueryOrigin::Popup, {}});
    }
    std::vector<std::pair<QueryKind, std::u16string>> asked;
    THistoryWindow::Services services;
    services.askAgain = [&](QueryKind kind, const std::u16string& text) {
      asked.emplace_back(kind, text);
    };
    bool confirm = false;
    services.confirmClear = [&](QWidget*) { return confirm; };
    THistoryWindow history(nullptr, services);
    history.show();
    QTableWidget* table = history.Table();
    QCOMPARE(Column(table, THistoryWindow::TextColumn), (QStringList{"good night", "apple"}));
    QCOMPARE(Column(table, THistoryWindow::KindColumn), (QStringList{"翻译", "词典"}));
    QCOMPARE(history.CountText(), QStringLiteral("共 2 条"));

    // Typing searches, in the answers too.
    QTest::keyClicks(history.SearchBox(), "ap");  // typed: the list follows after a pause
    QTRY_COMPARE(Column(table, THistoryWindow::TextColumn), QStringList{"apple"});
    // "苹果" is not in any query text, only in apple's answer "<苹果>", so this match shows the search
    // reaches the answers.
    history.SearchBox()->setText(QStringLiteral("苹果"));
    QTRY_COMPARE(Column(table, THistoryWindow::TextColumn), QStringList{"apple"});
    QCOMPARE(history.CountText(), QStringLiteral("找到 1 条"));
    // Selecting the row fills the answer view; finding "<苹果>" in its plain text means the angle
    // brackets were shown as text rather than taken as markup.
    table->selectRow(0);
    const QString page = history.Answers()->toHtml();
    QVERIFY2(history.Answers()->toPlainText().contains(QStringLiteral("<苹果>")), qPrintable(page));
    QVERIFY(history.Answers()->toPlainText().contains(QStringLiteral("爱词霸")));
    // The button hands the entry's kind and text to services.askAgain; the window does not query
    // by itself.
    history.AskAgainButton()->click();
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked[0].first, QueryKind::Dict);
    QCOMPARE(asked[0].second, u"apple");

    // Delete with the key; clearing asks first.
    table->setFocus();
    // With the filter still on "苹果", deleting the only shown entry leaves the table empty.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), 0);
    // Clearing the filter brings back the remaining "good night" once the pause has passed.
    history.SearchBox()->clear();
    QTRY_COMPARE(table->rowCount(), 1);
    // confirmClear answers false, so nothing is cleared.
    history.ClearButton()->click();
    QCOMPARE(table->rowCount(), 1);
    confirm = true;
    history.ClearButton()->click();
    QCOMPARE(table->rowCount(), 0);
    // Clearing empties the file too, not only the table.
    QCOMPARE(History().Count(), size_t(0));

    // A query kept elsewhere shows; the note says when keeping is off.
    QVERIFY(history.findChild<QLabel*>("lblOff")->text().isEmpty());
    // Kept from outside the window; the window picks it up without Reload, so the row count is
    // polled.
    gui::KeepInHistory(nullptr,
                       {0, QueryKind::Exam, u"new", 1033, 2052, 0, host::QueryOrigin::Bus, {}});
    QTRY_COMPARE(table->rowCount(), 1);
    // Keep=0 is read on Reload, which fills the lblOff note.
    folder_->Write("files/cnfg.ini", "[History]\nKeep=0\n");
    history.Reload();
    QVERIFY(!history.findChild<QLabel*>("lblOff")->text().isEmpty());
  }

  void reachableFromTheMainWindowAndTheTray() {
    // The returned action has to be the one placed in the "pm" menu.
    QAction* open = gui::InstallHistory(actions_, *window_);
    QVERIFY(window_->findChild<QMenu*>("pm")->actions().contains(open));
    auto* button = window_->findChild<QPushButton*>("btnHistory");
    QVERIFY(button);
    button->click();
    auto* history = window_->findChild<THistoryWindow*>();
    QVERIFY(history && history->isVisible());
  }
};

QTEST_MAIN(HistoryWindowTest)
#include "HistoryWindowTest.moc"
