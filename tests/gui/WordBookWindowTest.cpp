// The word book in the desktop program, offscreen: the 生词本 window (list, search, sort,
// delete, export, sending to Anki), the star on a dictionary answer (alone and on the main
// window's 词典 tab), and a damaged or unusable book.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QtTest>

#include "common/AppPaths.h"
#include "host/records/WordBook.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "host/records/AnkiConnect.h"
#include "host/gui/wordbook/AnkiPanel.h"
#include "host/gui/wordbook/WordBookStar.h"
#include "host/gui/wordbook/WordBookWindow.h"
#include "plugin-runtime/ResultJson.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/AnkiStandIn.h"
#include "tests/support/LocalPorts.h"

using namespace vostra;
using namespace vostra::test;
using gui::TMainWindow;
using gui::TWordBookStar;
using gui::TWordBookWindow;
using host::QueryKind;
using host::WordBookEntry;

namespace {

// The helpers and the window all use this one path, so anything kept here is what the window loads
// and what the checks reopen.
std::filesystem::path BookFile() { return AppPaths::Current().WordBookFile(); }

// Opens a new WordBook for each entry, so the file already holds the entries before MakeWindow
// loads it.
void Keep(const WordBookEntry& entry) { host::WordBook(BookFile()).Keep(entry); }

// Reads one column's text row by row in display order, so comparisons follow the current sort and
// filter.
QStringList Column(QTableWidget* table, int column) {
  QStringList out;
  for (int row = 0; row < table->rowCount(); ++row) out << table->item(row, column)->text();
  return out;
}

// Clears the selection first, then selects every whole row whose word matches; a word kept in two
// directions has two rows and both are selected.
void SelectRows(QTableWidget* table, const QStringList& words) {
  table->clearSelection();
  for (int row = 0; row < table->rowCount(); ++row)
    if (words.contains(table->item(row, TWordBookWindow::WordColumn)->text()))
      table->selectionModel()->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Clicks the middle of a header section in viewport coordinates, where the header reacts to
// clicks, as a user would do to sort.
void ClickHeader(QTableWidget* table, int section) {
  QHeaderView* header = table->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Reads the file in binary mode so that a BOM and the line ends compare byte for byte; a file that
// is missing yields an empty string.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class WordBookWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  QString chosenFile_;  // what the save dialog answers
  // The caption of each file dialog opened, which shows which export button asked for a file.
  QStringList dialogCaptions_;

  // The injected chooseFile records the caption and returns chosenFile_; when that is empty the
  // export is taken as cancelled.
  std::unique_ptr<TWordBookWindow> MakeWindow() {
    TWordBookWindow::Services services;
    services.chooseFile = [this](QWidget*, const QString& caption, const QString&, const QString&) {
      dialogCaptions_ << caption;
      return chosenFile_;
    };
    auto window = std::make_unique<TWordBookWindow>(nullptr, services);
    window->show();
    return window;
  }

 private slots:
  // Set once for all tests, so windows and the main window create FakeBrowser instead of a real
  // browser.
  void initTestCase() { gui::SetBrowserFactory(&FakeBrowser::Create); }

  // Each test gets a fresh program folder, with English (1033) as the source language and Chinese
  // (2052) as the target.
  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    folder_->LoadSettings();
    chosenFile_.clear();
    dialogCaptions_.clear();
  }

  // The entries' times rise from hello to Apple to 你好, so by date the newest, 你好, is on row 0 and
  // hello is on row 2; its answers are joined with " | " in the cell and with line breaks in the
  // tooltip.
  void windowListsSearchesAndSorts() {
    Keep(
        {u"hello", 1033, 2052, {{u"有道", u"int. 喂；哈罗"}, {u"百度", u"int. 你好"}}, 1700000000});
    Keep({u"Apple", 1033, 2052, {}, 1700090000});
    Keep({u"你好", 2052, 1033, {{u"有道", u"hello"}}, 1700180000});
    auto window = MakeWindow();
    QTableWidget* table = window->Table();

    // Newest first, each row in full.
    QCOMPARE(Column(table, TWordBookWindow::WordColumn), (QStringList{"你好", "Apple", "hello"}));
    QCOMPARE(Column(table, TWordBookWindow::DirectionColumn),
             (QStringList{"中文->英文", "英文->中文", "英文->中文"}));
    QCOMPARE(table->item(2, TWordBookWindow::AnswersColumn)->text(),
             QStringLiteral("有道: int. 喂；哈罗 | 百度: int. 你好"));
    QCOMPARE(table->item(2, TWordBookWindow::AnswersColumn)->toolTip(),
             QStringLiteral("有道: int. 喂；哈罗\n百度: int. 你好"));
    QCOMPARE(table->item(2, TWordBookWindow::DateColumn)->text(),
             QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm"));
    QCOMPARE(window->CountText(), QStringLiteral("共 3 个单词"));

    // By word: the header of the word column, or the list; back by the date column.
    ClickHeader(table, TWordBookWindow::WordColumn);
    // Clicking the word header re-sorts and also moves the sort box to match.
    QCOMPARE(Column(table, 0), (QStringList{"Apple", "hello", "你好"}));
    QCOMPARE(window->SortBox()->currentText(), QStringLiteral("按单词"));
    ClickHeader(table, TWordBookWindow::DateColumn);
    QCOMPARE(Column(table, 0), (QStringList{"你好", "Apple", "hello"}));
    // Index 1 of the sort box is the word order, the same order the header click gave.
    window->SortBox()->setCurrentIndex(1);
    QCOMPARE(window->Sort(), host::WordBookSort::ByWord);
    QCOMPARE(Column(table, 0), (QStringList{"Apple", "hello", "你好"}));

    // A part of the word, ASCII case ignored; a selected word stays selected.
    SelectRows(table, {"hello"});
    // Typing "EL" one key at a time filters down to hello; the count text changes from 共 to 找到,
    // and the selected row survives the filter.
    QTest::keyClicks(window->SearchBox(), "EL");
    QCOMPARE(Column(table, 0), QStringList{"hello"});
    QCOMPARE(window->CountText(), QStringLiteral("找到 1 个单词"));
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    window->SearchBox()->setText("好");
    QCOMPARE(Column(table, 0), QStringList{"你好"});
    // No match leaves the table empty, and clearing the search brings back all three rows.
    window->SearchBox()->setText("zebra");
    QCOMPARE(table->rowCount(), 0);
    window->SearchBox()->clear();
    QCOMPARE(table->rowCount(), 3);
  }

  // "two" is kept twice with targets 2052 and 1041, so there are two entries; times 1 to 4 put
  // three first and one last.
  void windowDeletesWithTheKeyAndTheButton() {
    Keep({u"one", 1033, 2052, {}, 1});
    Keep({u"two", 1033, 2052, {}, 2});
    Keep({u"two", 1033, 1041, {}, 3});
    Keep({u"three", 1033, 2052, {}, 4});
    auto window = MakeWindow();
    QTableWidget* table = window->Table();
    // With no selection there is nothing to delete, so the button is disabled.
    QVERIFY(!window->DeleteButton()->isEnabled());

    SelectRows(table, {"one"});
    QVERIFY(window->DeleteButton()->isEnabled());
    // The Delete key on the table removes the selected rows, just as the button does.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(Column(table, 0), (QStringList{"three", "two", "two"}));
    // Both directions of "two" selected, removed with the button; the rest stays.
    SelectRows(table, {"two"});
    QCOMPARE(table->selectionModel()->selectedRows().size(), 2);
    window->DeleteButton()->click();
    QCOMPARE(Column(table, 0), QStringList{"three"});
    // Reopening the file shows the deletions were written; Find needs both word and direction.
    host::WordBook book(BookFile());
    QCOMPARE(book.Count(), size_t(1));
    QVERIFY(book.Find(u"three", 1033, 2052));
    QVERIFY(!window->DeleteButton()->isEnabled());
  }

  void windowExportsForAnkiAndAsCsv() {
    Keep({u"hello", 1033, 2052, {{u"有道", u"int. 喂"}}, 1700000000});
    auto window = MakeWindow();

    // Cancelled: nothing is written.
    window->AnkiButton()->click();
    // chosenFile_ is still empty, so the dialog counts as cancelled: the caption is recorded but
    // no message is shown.
    QCOMPARE(dialogCaptions_, QStringList{"导出到Anki"});
    QVERIFY(window->MessageText().isEmpty());

    // The folder "out" does not exist yet; the expected contents show that the export creates it.
    const auto anki = folder_->Path() / "out" / "words.txt";
    chosenFile_ = gui::QPath(anki);
    window->AnkiButton()->click();
    // The Anki text format: two header lines, then one line per word with the word, a tab and
    // "engine: answer".
    QCOMPARE(FileText(anki), std::string("#separator:tab\n#html:false\nhello\t有道: int. 喂\n"));
    QCOMPARE(window->MessageText(), QStringLiteral("已导出 1 个单词到 %1").arg(chosenFile_));

    // The button decides the format, whatever the name.
    const auto csv = folder_->Path() / "words.txt";
    chosenFile_ = gui::QPath(csv);
    // The file is named .txt, but the CSV button still writes CSV: a UTF-8 BOM, then a header with
    // numbered engine and answer columns.
    window->CsvButton()->click();
    QCOMPARE(dialogCaptions_.last(), QStringLiteral("导出为CSV"));
    QVERIFY(FileText(csv).starts_with("\xEF\xBB\xBFword,from,to,engine 1,answer 1,"));

    // A file that cannot be written is reported.
    ModalWatcher watcher;
    // "blocked" is a folder with a child inside, so it cannot be written as a file; the error box
    // may come after the click returns, hence the polling compare.
    std::filesystem::create_directories(folder_->Path() / "blocked" / "child");
    chosenFile_ = gui::QPath(folder_->Path() / "blocked");
    window->AnkiButton()->click();
    QTRY_COMPARE(watcher.messages.size(), 1);
    QVERIFY2(
        watcher.messages[0].startsWith(QStringLiteral("无法导出到 %1。\n详情：").arg(chosenFile_)),
        qPrintable(watcher.messages[0]));
  }

  void starKeepsAndRemovesTheWord() {
    // An empty word leaves the star disabled after Refresh.
    WordBookEntry current{u"", 1033, 2052, {}, 0};
    QWidget row;
    // Both stars read `current` by reference through their lambdas, so changing it and calling
    // Refresh shows each star the new word.
    auto* star =
        static_cast<TWordBookStar*>(gui::MakeWordBookStar(&row, [&current] { return current; }));
    auto* other = new TWordBookStar(&row, [&current] { return current; });
    star->Refresh();
    QVERIFY(!star->isEnabled());  // no word yet
    // The window is open so that the test can see a star's keep reach its table.
    auto window = MakeWindow();

    current = {u"hello", 1033, 2052, {{u"有道", u"int. 喂"}}, 0};
    star->Refresh();
    other->Refresh();
    QVERIFY(star->isEnabled());
    QVERIFY(!star->Kept());
    QCOMPARE(star->text(), QStringLiteral("☆"));
    star->click();
    QVERIFY(star->Kept());
    QCOMPARE(star->text(), QStringLiteral("★"));
    QVERIFY(other->Kept());  // every star and window hears of it
    QCOMPARE(Column(window->Table(), 0), QStringList{"hello"});
    const auto kept = host::WordBook(BookFile()).Find(u"hello", 1033, 2052);
    QVERIFY(kept);
    QCOMPARE(kept->Answers, (std::vector<host::WordBookAnswer>{{u"有道", u"int. 喂"}}));

    // The other direction is another word.
    current.LangSrc = 2052;
    current.LangTar = 1033;
    star->Refresh();
    QVERIFY(!star->Kept());
    current.LangSrc = 1033;
    current.LangTar = 2052;
    star->Refresh();
    QVERIFY(star->Kept());

    // Deleted in the window: the star empties; clicked on ★: taken out.
    SelectRows(window->Table(), {"hello"});
    // Deleting in the window empties the star with no Refresh; after that, one click keeps the
    // word again and a second click takes it out, leaving the book empty.
    window->DeleteSelected();
    QVERIFY(!star->Kept());
    star->click();
    QVERIFY(star->Kept());
    star->click();
    QVERIFY(!star->Kept());
    QCOMPARE(host::WordBook(BookFile()).Count(), size_t(0));
  }

  // The 词典 tab's star keeps the word of the tab's query with the first answers listed, in list
  // order; the window opens from the tray menu and the button over the tabs.
  void mainWindowStarAndActions() {
    // Fake services: no login gate, no update check, a fake bridge, and a tray reported as
    // available so that the tray menu exists.
    TMainWindow::Services services;
    services.createBridge = [] { return FakeBridge(); };
    services.loginGate = [](QWidget*) { return false; };
    services.checkUpdate = [](QWidget*) { return false; };
    services.trayAvailable = [] { return true; };
    gui::TActions actions;
    auto main = std::make_unique<gui::TMainWindow>(actions, services);
    // The returned action is the one that opens the word book, checked later in the tray menu.
    QAction* open = gui::InstallWordBook(actions, main.get());
    QToolButton* star = main->WordBookStar();
    QVERIFY(star);
    QVERIFY(!star->isEnabled());

    main->Combo(QueryKind::Dict)->setEditText("hello");
    // Starting a query gives the star a word, but no book file is made until something is kept.
    main->StartButton(QueryKind::Dict);
    QVERIFY(star->isEnabled());
    QVERIFY(!std::filesystem::exists(BookFile()));  // looking up a word makes no book
    // Two answers succeed and one fails, so the list shows two engines. The kept answers follow
    // delivery order, Second before First; Second's is "n. 二", and First's is "一", without the
    // "hello" item.
    FakeDict::Deliver(ResultDocument(1, true, u"Second", DictElements({{u"n.", {u"二"}}})), false);
    FakeDict::Deliver(ResultDocument(1, true, u"First", DictElements({{u"", {u"hello", u"一"}}})),
                      false);
    FakeDict::Deliver(ResultDocument(1, false, u"Failed", DictElements({})), true);
    QTRY_COMPARE(main->EngineList(QueryKind::Dict)->count(), 2);
    star->click();
    auto kept = host::WordBook(BookFile()).Find(u"hello", 1033, 2052);
    QVERIFY(kept);
    QCOMPARE(kept->Answers,
             (std::vector<host::WordBookAnswer>{{u"Second", u"n. 二"}, {u"First", u"一"}}));
    QVERIFY(star->isChecked());

    // Another word: the star empties until that one is kept too.
    main->Combo(QueryKind::Dict)->setEditText("world");
    main->StartButton(QueryKind::Dict);
    QVERIFY(!star->isChecked());
    main->Combo(QueryKind::Dict)->setEditText("hello");
    main->StartButton(QueryKind::Dict);
    QVERIFY(star->isChecked());

    QVERIFY(main->Tray()->contextMenu()->actions().contains(open));
    // The button over the tabs opens the window as a child of the main window, found by its object
    // name.
    main->findChild<QPushButton*>("btnWordBook")->click();
    auto* window = main->findChild<TWordBookWindow*>("WordBookWindow");
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(Column(window->Table(), 0), QStringList{"hello"});
    window->hide();
    // Triggering the action after hiding shows the same child window again rather than a second
    // one.
    open->trigger();  // the same window again
    QCOMPARE(main->findChildren<TWordBookWindow*>().size(), 1);
    QVERIFY(window->isVisible());
  }

  // Text bytes where the database should be: the window moves the file to a ".broken-" name, says
  // so once, and starts an empty book.
  void damagedBookIsMovedAsideAndSaid() {
    folder_->Write("files/WordBook.db", "not a database");
    ModalWatcher watcher;
    auto window = MakeWindow();
    QTRY_COMPARE(watcher.messages.size(), 1);
    const QString prefix = QStringLiteral("生词本 %1 已损坏，已移到 %2.broken-")
                               .arg(gui::QPath(BookFile()), gui::QPath(BookFile()));
    QVERIFY2(watcher.messages[0].startsWith(prefix), qPrintable(watcher.messages[0]));
    QVERIFY(watcher.messages[0].endsWith(QStringLiteral(" 保存，并新建了一个生词本。")));
    QCOMPARE(window->CountText(), QStringLiteral("共 0 个单词"));
    // The new book works.
    Keep({u"fresh", 1033, 2052, {}, 1});
    // Keep writes through a separate WordBook, so Reload is needed before the window shows the new
    // entry.
    window->Reload();
    QCOMPARE(Column(window->Table(), 0), QStringList{"fresh"});
  }

  // A folder at the book's path cannot be moved aside like a damaged file; the error is reported,
  // the export is disabled, and the folder stays where it is.
  void unusableBookIsReportedAndLeftAlone() {
    std::filesystem::create_directories(BookFile());  // a folder where the book should be
    ModalWatcher watcher;
    auto window = MakeWindow();
    QTRY_COMPARE(watcher.messages.size(), 1);
    QCOMPARE(watcher.messages[0], QStringLiteral("生词本 %1 无法使用。\n详情：not a regular file")
                                      .arg(gui::QPath(BookFile())));
    QCOMPARE(window->CountText(), QStringLiteral("生词本无法打开"));
    QVERIFY(!window->AnkiButton()->isEnabled());

    // The star says so when clicked, not on every word.
    WordBookEntry current{u"hello", 1033, 2052, {}, 0};
    QWidget row;
    TWordBookStar star(&row, [&current] { return current; });
    // Refresh alone raises no message; only the click reports the book, and the word is not kept.
    star.Refresh();
    QCOMPARE(watcher.messages.size(), 1);
    star.click();
    QTRY_COMPARE(watcher.messages.size(), 2);
    QVERIFY(!star.Kept());
    QVERIFY(std::filesystem::is_directory(BookFile()));
  }

  // The selected words (or all) go to Anki's deck, which is remembered; Anki not running or
  // without the deck is said in the window, and the book stays as it is.
  void sendsWordsToAnki() {
    AnkiStandIn anki;
    // An address on a port where the test expects no Anki to answer, so the first send reports
    // that Anki must be started and the book is left alone.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
    // This write replaces the cnfg.ini from init, keeping only the Anki address.
    folder_->Write("files/cnfg.ini", "[Anki]\nAddress=" + closed + "\n");
    Keep({u"hello", 1033, 2052, {{u"有道", u"int. 喂"}}, 1700000000});
    Keep({u"apple", 1033, 2052, {{u"有道", u"n. 苹果"}}, 1700090000});
    auto window = MakeWindow();
    gui::TAnkiPanel* panel = window->Anki();
    // Each send or refresh ends with one Done, so every step waits for the next count before
    // checking.
    QSignalSpy done(panel, &gui::TAnkiPanel::Done);

    panel->DeckBox()->setEditText("Default");
    panel->SendButton()->click();
    QTRY_COMPARE(done.size(), 1);
    QVERIFY2(panel->MessageText().contains("请先启动 Anki"), qPrintable(panel->MessageText()));
    QVERIFY(panel->MessageText().contains("生词本未改动"));

    host::AnkiSettings settings = host::LoadAnkiSettings(host::SysCfg.SettingsPath);
    settings.Address = anki.Url();
    host::SaveAnkiSettings(host::SysCfg.SettingsPath, settings);
    panel->RefreshButton()->click();
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(panel->DeckBox()->count(), 2);
    QCOMPARE(panel->NoteTypeBox()->currentText(), QStringLiteral("Basic"));

    // Only apple is selected, so only one note is sent, with apple as its Front field.
    SelectRows(window->Table(), {"apple"});
    panel->DeckBox()->setCurrentText(QStringLiteral("英语 单词"));
    panel->SendButton()->click();
    QTRY_COMPARE(done.size(), 3);
    QCOMPARE(panel->MessageText(),
             QStringLiteral("已加入牌组“英语 单词”：1 个；牌组中已有、跳过：0 个"));
    QCOMPARE(anki.notes.size(), size_t(1));
    QCOMPARE(anki.notes[0]["fields"]["Front"], "apple");
    // Remembered for the next time, and for vostra wordbook anki.
    settings = host::LoadAnkiSettings(host::SysCfg.SettingsPath);
    // The deck and note type used are saved to the settings file.
    QCOMPARE(settings.Deck, u"英语 单词");
    QCOMPARE(settings.NoteType, u"Basic");

    // With no selection every word is meant; a deck that does not exist is reported, no note is
    // added, and the book still holds two words.
    window->Table()->clearSelection();
    panel->DeckBox()->setEditText("Nope");
    panel->SendButton()->click();
    QTRY_COMPARE(done.size(), 4);
    QVERIFY(panel->MessageText().contains("没有牌组“Nope”"));
    QCOMPARE(anki.notes.size(), size_t(1));
    QCOMPARE(host::WordBook(BookFile()).Count(), size_t(2));
  }
};

// QTEST_MAIN builds main, which runs every private slot with init around each one.
QTEST_MAIN(WordBookWindowTest)
#include "WordBookWindowTest.moc"
