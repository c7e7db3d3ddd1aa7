// The main window: three query tabs (dictionary, example sentences, translation) with their
// histories, engine lists and result pages, two tabs of the online platform, the status bar, the
// tray icon and the actions.
#pragma once
#include <QEvent>
#include <QMainWindow>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/LanguageDetect.h"
#include "host/gui/views/EngineList.h"
#include "host/gui/history/HistoryRecorder.h"
#include "host/gui/views/QueryService.h"
#include "host/core/ResultPage.h"
#include "host/records/WordBook.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;

namespace vostra::gui {

class TActions;
class TAnswerPane;
class TBrowser;
class TEngineList;
class TLanguageBar;
class TQuery;
class TQueryService;
class TWordBookStar;

// The window's own message: a posted event without data.
enum MainWindowEvent : int {
  kShowMainWindowEvent = QEvent::User + 1,
};

class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  using BridgeFactory = std::function<std::unique_ptr<host::TPluginBridge>()>;
  using LoginRunner = std::function<bool(QWidget* owner)>;
  using UpdateRunner = std::function<bool(QWidget* owner)>;

  // What closing the window does where no notification area can bring it back.
  enum class CloseChoice { Quit, KeepRunning, Cancel };

  struct Services {
    BridgeFactory createBridge;           // default: the three libraries the program is linked with
    LoginRunner loginGate;                // default: LoginGate
    UpdateRunner checkUpdate;             // default: CheckUpdate; true means the program is to end
    std::function<bool()> trayAvailable;  // default: whether the desktop has a tray
    std::function<CloseChoice(QWidget* owner)> askOnClose;  // default: asks the user
  };

  // The window adds its own commands to `actions` and builds its tray menu and the buttons over
  // the tabs from it, following what features add later; `actions` outlives the window.
  explicit TMainWindow(TActions& actions, Services services = {});
  // Built but not started: Start() shows the tray icon, checks for an update, opens the welcome
  // pages, reads the histories and shows the login state. The program builds its window so while
  // the login dialog waits, and starts it once the login is done.
  struct Deferred {};
  TMainWindow(Deferred, TActions& actions, Services services = {});
  void Start();
  ~TMainWindow() override;

  // Tabs of pageCtrl in order, and the pages of ShowWelcome.
  enum Page { AllPages = 0, DictPage = 1, ExamPage = 2, TextPage = 3 };

  void ShowWelcome(int page);
  void ShowDirection();
  void ShowMain();
  void OpenSetup();

  // Starting a query the way the tab's button does.
  void StartButton(host::QueryKind kind);
  // The query shown in the window: the tab of the kind with the text in its box, started as its
  // button does, the window in front (the popup's "在主窗口中打开").
  void ShowQuery(host::QueryKind kind, const std::u16string& text);

  // The direction a kind's query of `text` is asked in: the 翻译 tab's language bar, else the
  // text's language (自动) with the settings' language that is not Chinese.
  host::TDirection DirectionFor(host::QueryKind kind, std::u16string_view text);
  // 停止: the tab's running query is cancelled, what has come stays.
  void StopQuery(host::QueryKind kind);

  // True when the update check asked the program to end during creation.
  bool EndRequested() const { return endRequested_; }

  // The queries of every view of the program (the popup's too).
  TQueryService& Queries() { return *queries_; }
  // The query the tab of the kind runs or ran last; null before its first.
  const TQuery* TabQuery(host::QueryKind kind) const { return Tab(kind).query.get(); }
  const std::u16string& CurrentText() const { return currentText_; }
  host::QueryKind CurrentKind() const { return host::QueryKind(currentKind_.load()); }
  bool Closing() const { return closing_; }
  QString PanelText(int panel) const;
  const std::filesystem::path& ResultFile() const { return pages_.ResultFile(); }

  // The query box: the history's drop-down; for 翻译 only the history, whose text goes to the
  // several-line input.
  QComboBox* Combo(host::QueryKind kind) const { return Tab(kind).combo; }
  // The text in the tab's query box (the 翻译 tab's several-line input).
  QString QueryText(host::QueryKind kind) const;
  void SetQueryText(host::QueryKind kind, const QString& text);
  QPlainTextEdit* TextInput() const { return Tab(host::QueryKind::Text).input; }
  QCheckBox* JoinLinesBox() const { return joinLines_; }
  TLanguageBar* LanguageBar() const { return languageBar_; }
  TAnswerPane* AnswerPane(host::QueryKind kind) const { return Tab(kind).pane; }
  QListWidget* EngineList(host::QueryKind kind) const { return Tab(kind).list; }
  TBrowser* Browser(host::QueryKind kind) const { return Tab(kind).browser; }
  TBrowser* PassBrowser() const { return webPass_; }
  TBrowser* AdvBrowser() const { return webAdv_; }
  // The tray icon, for features' notifications.
  QSystemTrayIcon* Tray() const { return trayIcon_; }
  // The star of the 词典 tab: keeps the word on show in the word book.
  QToolButton* WordBookStar() const;
  // A row of a feature's controls, put under the tab's query box.
  void AddQueryToolRow(host::QueryKind kind, QWidget* row);

 signals:
  // Quit was chosen and the window closed: the program ends.
  void QuitChosen();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct QueryTab {
    host::QueryKind kind;
    int welcomePage;
    QWidget* sheet = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* button = nullptr;
    QSplitter* splitter = nullptr;  // between the list and the page
    QListWidget* list = nullptr;
    TBrowser* browser = nullptr;
    TEngineList* engines = nullptr;   // the list's entries and pages
    TAnswerPane* pane = nullptr;      // every answer as a card, or the list and its page
    QPlainTextEdit* input = nullptr;  // 翻译: the several-line input (the combo keeps the history)
    std::unique_ptr<TQuery> query = nullptr;  // the tab's last query
  };

  void BuildControls();
  void BuildActions();
  // The tray menu and the buttons over the tabs, from the program's commands.
  void BuildButtons();
  void TakeShortcuts();
  QWidget* BuildQueryTab(QueryTab& tab, const QString& sheetName, const QString& comboName,
                         const QString& buttonName, const QString& buttonCaption,
                         const QString& listName, const QString& browserName);
  void LoadHistories();
  void ShowLoginState();
  void Relogin();
  void OpenHelp();
  void TabShown(int index);
  void StartQuery(QueryTab& tab, const std::u16string& text);
  void ResultMessage(host::QueryKind kind);
  QWidget* BuildTextInput(QueryTab& tab, QWidget* parent);
  void ShowDirection(int32_t source, int32_t target);
  std::vector<std::u16string> EngineOrder(host::QueryKind kind) const;
  void SetListWidth(QueryTab& tab, int width);
  void ShowWelcomePage(TBrowser* browser, const std::u16string& urlTemplate);
  bool TrayAvailable() const;
  // Keeps the window's size, place and engine list width for the next start.
  void SavePlace();

  QueryTab& Tab(host::QueryKind kind) { return tabs_[QueryTabIndex(kind)]; }
  const QueryTab& Tab(host::QueryKind kind) const { return tabs_[QueryTabIndex(kind)]; }

  Services services_;
  std::unique_ptr<TQueryService> queries_;
  bool closing_ = false;
  bool quitRequested_ = false;
  bool endRequested_ = false;
  std::u16string modelText_;
  std::u16string currentText_;
  std::atomic<uint8_t> currentKind_{0};
  host::ResultPages pages_;
  // The word of the 词典 tab's last query, its direction and the first answers listed so far:
  // what the star keeps.
  host::WordBookEntry dictEntry_;
  TWordBookStar* wordBookStar_ = nullptr;
  TLanguageBar* languageBar_ = nullptr;
  QCheckBox* joinLines_ = nullptr;
  // Every query of the window's tabs, kept in the query history.
  THistoryRecorder history_{this, host::QueryOrigin::MainWindow};

  std::array<QueryTab, 3> tabs_;  // dictionary, examples, translation: the order of the tabs
  QTabWidget* pageCtrl_ = nullptr;
  TBrowser* webPass_ = nullptr;
  TBrowser* webAdv_ = nullptr;
  QStatusBar* st_ = nullptr;
  std::array<QLabel*, 3> panels_{};
  int listWidth_ = 0;  // the engine lists' width, as the user last set it
  TActions& actions_;
  QAction* relogin_ = nullptr;  // off while logged in
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QWidget* corner_ = nullptr;  // over the tabs: the 菜单 button, then the commands' buttons
  std::vector<QPushButton*> buttons_;
};

}  // namespace vostra::gui
