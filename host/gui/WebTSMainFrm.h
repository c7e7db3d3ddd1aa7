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
#include "host/gui/EngineList.h"
#include "host/gui/HistoryRecorder.h"
#include "host/core/ResultPage.h"
#include "host/core/WordBook.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;

namespace vostra::gui {

class TBrowser;
class TEngineList;
class TWordBookStar;

// The window's own messages: posted events without data.
enum MainWindowEvent : int {
  WM_SHOW_MAIN = QEvent::User + 1,
  WM_TEXT_RESULT = QEvent::User + 2,  // + QueryKind
  WM_DICT_RESULT = QEvent::User + 3,
  WM_EXAM_RESULT = QEvent::User + 4,
  WM_ENGINE_BEGIN = QEvent::User + 5,  // an engine started: "正在翻译..."
};

class TWebTSMainFrm : public QMainWindow {
  Q_OBJECT
 public:
  using BridgeFactory = std::function<std::unique_ptr<host::TDoTranslate>()>;
  using LoginRunner = std::function<bool(QWidget* owner)>;
  using UpdateRunner = std::function<bool(QWidget* owner)>;

  struct Services {
    BridgeFactory createBridge;  // default: the three libraries the program is linked with
    LoginRunner loginGate;       // default: LoginGate
    UpdateRunner checkUpdate;    // default: CheckUpdate; true means the program is to end
    std::function<bool()> trayAvailable;  // default: whether the desktop has a tray
  };

  TWebTSMainFrm();
  explicit TWebTSMainFrm(Services services);
  ~TWebTSMainFrm() override;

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

  // The popup's queries run on the window's bindings, one job per library: a query started for
  // `receiver` replaces the running query of its kind (the tab that started it keeps what it
  // has listed), and the binding's messages of that kind (WM_ENGINE_BEGIN, WM_TEXT_RESULT +
  // kind) are posted to `receiver` until the window or another receiver starts a query of the
  // kind. A receiver that goes away first calls ReleaseQueries.
  void StartQueryFor(QObject* receiver, host::QueryKind kind, const std::u16string& text);
  bool QueryBelongsTo(host::QueryKind kind, const QObject* receiver) const;
  // The receiver's queries are cancelled; when this returns, nothing more is posted to it.
  void ReleaseQueries(const QObject* receiver);

  // True when the update check asked the program to end during creation.
  bool EndRequested() const { return endRequested_; }

  host::TDoTranslate& DoTranslate() { return *doTranslate_; }
  const std::u16string& CurrentText() const { return currentText_; }
  host::QueryKind CurrentKind() const { return host::QueryKind(currentKind_.load()); }
  bool Closing() const { return closing_; }
  QString PanelText(int panel) const;
  const std::filesystem::path& ResultFile() const { return pages_.ResultFile(); }

  QComboBox* Combo(host::QueryKind kind) const { return Tab(kind).combo; }
  QListWidget* EngineList(host::QueryKind kind) const { return Tab(kind).list; }
  TBrowser* Browser(host::QueryKind kind) const { return Tab(kind).browser; }
  TBrowser* PassBrowser() const { return webPass_; }
  TBrowser* AdvBrowser() const { return webAdv_; }
  QSystemTrayIcon* Tray() const { return trayIcon_; }
  QMenu* TrayMenu() const { return pm_; }
  // The star of the 词典 tab: keeps the word on show in the word book.
  QToolButton* WordBookStar() const;
  // A row of a feature's controls, put under the tab's query box.
  void AddQueryToolRow(host::QueryKind kind, QWidget* row);

  QAction* actShow = nullptr;
  QAction* actSetup = nullptr;
  QAction* actHelp = nullptr;
  QAction* actAbout = nullptr;
  QAction* actRelogin = nullptr;
  QAction* actQuit = nullptr;
  QAction* actWordBook = nullptr;  // opens the 生词本 window
  QAction* actHistory = nullptr;   // opens the 历史 window

 signals:
  // Quit was chosen and the window closed: the program ends.
  void QuitChosen();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct QueryTab {
    host::QueryKind kind;
    int welcomePage;
    QWidget* sheet = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* button = nullptr;
    QListWidget* list = nullptr;
    TBrowser* browser = nullptr;
    TEngineList* engines = nullptr;  // the list's entries and pages
  };

  void BuildControls();
  void BuildActions();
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
  void SetListWidth(QueryTab& tab, int width);
  void ShowWelcomePage(TBrowser* browser, const std::u16string& urlTemplate);
  bool TrayAvailable() const;

  QueryTab& Tab(host::QueryKind kind) { return tabs_[QueryTabIndex(kind)]; }
  const QueryTab& Tab(host::QueryKind kind) const { return tabs_[QueryTabIndex(kind)]; }

  Services services_;
  std::unique_ptr<host::TDoTranslate> doTranslate_;
  bool closing_ = false;
  bool quitRequested_ = false;
  bool endRequested_ = false;
  std::u16string modelText_;
  std::u16string currentText_;
  std::atomic<uint8_t> currentKind_{0};
  // Per kind (by its value): whom the binding's messages go to; null = this window.
  std::array<std::atomic<QObject*>, 3> queryOwners_{};
  host::ResultPages pages_;
  // The word of the 词典 tab's last query, its direction and the first answers listed so far:
  // what the star keeps.
  host::WordBookEntry dictEntry_;
  TWordBookStar* wordBookStar_ = nullptr;
  // Every query of the window's tabs, kept in the query history.
  THistoryRecorder history_{this, host::QueryOrigin::MainWindow};

  std::array<QueryTab, 3> tabs_;  // dictionary, examples, translation: the order of the tabs
  QTabWidget* pageCtrl_ = nullptr;
  TBrowser* webPass_ = nullptr;
  TBrowser* webAdv_ = nullptr;
  QStatusBar* st_ = nullptr;
  std::array<QLabel*, 3> panels_{};
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* pm_ = nullptr;
};

}  // namespace vostra::gui
