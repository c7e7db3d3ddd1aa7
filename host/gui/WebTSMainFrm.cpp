/*
 * Implements the main window. Three query tabs each get a history combo box, an engine list and a
 * browser; two more tabs hold only a browser; a three-panel status bar, a tray icon and its menu
 * complete the window. A query flows from a tab's button or Enter key through StartButton and
 * StartQuery to the translation bridge. The bridge's callbacks run on worker threads and only post
 * events, which event() turns into ResultMessage calls on the GUI thread. ResultMessage lists
 * answering engines first and unanswered ones after; selecting an entry writes a result page
 * through pages_ and points the tab's browser at it.
 */
#include "host/gui/WebTSMainFrm.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "host/core/History.h"
#include "host/core/Login.h"
#include "host/core/SysCfg.h"
#include "host/gui/AboutDialog.h"
#include "host/gui/AppIcon.h"
#include "host/gui/Browser.h"
#include "host/gui/ConfigDialog.h"
#include "host/gui/Foreground.h"
#include "host/gui/LoginDialog.h"
#include "host/gui/Messages.h"
#include "host/gui/QtText.h"
#include "host/gui/UpdateCheck.h"

namespace vostra::gui {

using host::LoginCfg;
using host::QueryKind;
using host::SysCfg;

namespace {

// What an engine list entry carries: the position of an answering engine's record in the
// binding's result list, or the position of an engine that did not answer in the tab's list of
// those.
constexpr int kRecordRole = Qt::UserRole;
// Each list entry carries exactly one of the two roles. The code tells them apart only by whether
// kUnansweredRole holds valid data: ResultMessage counts answered rows this way, and
// ListUnanswered deletes rows this way.
constexpr int kUnansweredRole = Qt::UserRole + 1;

// kDefaultTitle is the title set by BuildControls and the fallback for the UIText lookups.
// kBusyText and kDoneText are the two states shown in status panel 2.
const QString kDefaultTitle = QStringLiteral("Vostra翻译一站通");
const QString kBusyText = QStringLiteral("正在翻译...");
const QString kDoneText = QStringLiteral("翻译完成.");

// A result page that could not be written, e.g. in a program folder the user may not write.
QString ResultFileMessage(const host::ResultFileError& e) {
  // The file path and the reason are joined into one message, with the reason decoded as UTF-8
  // bytes.
  return QStringLiteral("无法写入结果页 %1：%2").arg(QPath(e.File()), QString::fromUtf8(e.Reason()));
}

// Every listed field counts, Ms included, so an engine whose reported time changes is a different
// outcome. ListUnanswered uses this both to skip redrawing and to carry over the time an outcome
// was first seen.
bool SameOutcome(const host::TEngineOutcome& a, const host::TEngineOutcome& b) {
  return a.EngineName == b.EngineName && a.Outcome == b.Outcome && a.Status == b.Status &&
         a.Detail == b.Detail && a.Ms == b.Ms;
}

// Only empty members are filled, so a caller can replace any single service and keep the defaults
// for the rest. Running this in the initializer list makes services_ complete before anything in
// the constructor body calls it.
TWebTSMainFrm::Services WithDefaults(TWebTSMainFrm::Services s) {
  if (!s.createBridge) s.createBridge = [] { return std::make_unique<host::TDoTranslate>(); };
  if (!s.loginGate) s.loginGate = &LoginGate;
  if (!s.checkUpdate) s.checkUpdate = &CheckUpdate;
  if (!s.trayAvailable) s.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  return s;
}

}  // namespace

// Every service is left empty here, so every default applies.
TWebTSMainFrm::TWebTSMainFrm() : TWebTSMainFrm(Services{}) {}

TWebTSMainFrm::TWebTSMainFrm(Services services)
    : services_(WithDefaults(std::move(services))),
      pages_(SysCfg.ResultFile0, SysCfg.ResultFile1) {
  setObjectName(QStringLiteral("WebTSMainFrm"));
  // BuildControls must run first: BuildActions puts its corner buttons on pageCtrl_ and its
  // context menu on st_, both created there.
  BuildControls();
  BuildActions();

  // 2. The plug-in bridge. Its events arrive on the plug-ins' worker threads: they only post.
  doTranslate_ = services_.createBridge();
  // Posted for any kind; the handler only sets the busy text in panel 2.
  doTranslate_->SetOnBegin([this](host::TtranslateIntf&) {
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_ENGINE_BEGIN)));
  });
  doTranslate_->SetOnResult([this](host::TtranslateIntf& sender) {
    // Runs on a worker thread, which is why currentKind_ is atomic. Results of a kind other than
    // the one StartQuery set last are dropped. The event type is WM_TEXT_RESULT plus the kind's
    // value, and event() subtracts WM_TEXT_RESULT again to get the kind back.
    const auto kind = static_cast<uint8_t>(sender.Kind.load());
    if (kind == currentKind_.load())
      QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_TEXT_RESULT + kind)));
  });
  // The direction is given once here; OpenSetup gives it again after every settings dialog.
  doTranslate_->SetLangSrc(SysCfg.LangSrc);
  doTranslate_->SetLangTar(SysCfg.LangTar);

  // 3. Caption and tray hint as UI.Dat has them, else the built-in title.
  const std::u16string builtInTitle = U(kDefaultTitle);
  // Replaces the title BuildControls set, falling back to the same built-in text when UI.Dat has
  // no entry.
  setWindowTitle(Q(host::UIText(u"WebTSMainFrm", u"WebTSMainFrm", u"caption", builtInTitle)));
  trayIcon_->setToolTip(Q(host::UIText(u"WebTSMainFrm", u"TrayIcon", u"Hint", builtInTitle)));

  // 4. A newer version may end the program here.
  endRequested_ = services_.checkUpdate(this);

  // 5.-6.
  ShowDirection();
  try {
    // If the model file cannot be read, the error is shown, modelText_ stays empty and
    // construction continues; result pages are then built from an empty model.
    modelText_ = host::ReadModelText(SysCfg.ModelFile);
  } catch (const std::exception& e) {
    ShowError(this, QString::fromUtf8(e.what()));
  }

  // 7.-10.
  ShowWelcome(AllPages);
  // Histories load after the welcome pages start, and each box's edit text is left empty.
  LoadHistories();
  ShowLoginState();
  pageCtrl_->setCurrentIndex(0);
  // The Dict tab's box gets the focus, matching the tab made current just before.
  Tab(QueryKind::Dict).combo->setFocus();
}

// Without the explicit reset, members declared after doTranslate_ (pages_, history_, tabs_ and the
// rest) would be destroyed before it, while its workers could still post.
TWebTSMainFrm::~TWebTSMainFrm() {
  // The bindings go first: once they have cancelled their libraries no worker posts here.
  doTranslate_.reset();
}

// Maps a kind to its tabs_ slot, which is also its pageCtrl_ index. The final return covers a
// value outside the enum.
int TWebTSMainFrm::TabIndex(QueryKind kind) {
  switch (kind) {
    case QueryKind::Dict: return 0;
    case QueryKind::Exam: return 1;
    case QueryKind::Text: return 2;
  }
  return 0;
}

// ---- Layout ------------------------------------------------------------------------------------

QWidget* TWebTSMainFrm::BuildQueryTab(QueryTab& tab, const QString& sheetName,
                                      const QString& comboName, const QString& buttonName,
                                      const QString& buttonCaption, const QString& listName,
                                      const QString& browserName) {
  // Created without a parent; addTab later gives the sheet to pageCtrl_.
  tab.sheet = new QWidget;
  tab.sheet->setObjectName(sheetName);
  auto* column = new QVBoxLayout(tab.sheet);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The strip at the top: the query box widens with the window, the button keeps to the right.
  auto* strip = new QWidget(tab.sheet);
  // 40 is the sum of the 8 top margin, the 25 button height and the 7 bottom margin, so the strip
  // fits the button exactly.
  strip->setFixedHeight(40);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 8, 4, 7);
  row->setSpacing(6);
  tab.combo = new QComboBox(strip);
  tab.combo->setObjectName(comboName);
  tab.combo->setEditable(true);
  // With NoInsert, Enter never adds the text on its own; StartButton alone orders the history
  // through PutOnTop.
  tab.combo->setInsertPolicy(QComboBox::NoInsert);
  tab.combo->setMinimumWidth(260);
  tab.combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  tab.button = new QPushButton(buttonCaption, strip);
  tab.button->setObjectName(buttonName);
  tab.button->setFixedSize(75, 25);
  // Stretch 1 against 0 gives all extra width to the combo box.
  row->addWidget(tab.combo, 1);
  row->addWidget(tab.button, 0);
  column->addWidget(strip);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  tab.list = new QListWidget(tab.sheet);
  tab.list->setObjectName(listName);
  tab.list->setSelectionMode(QAbstractItemView::SingleSelection);
  tab.browser = CreateBrowser(tab.sheet);
  tab.browser->setObjectName(browserName);
  body->addWidget(tab.list);
  body->addWidget(tab.browser, 1);
  column->addLayout(body, 1);
  // The list starts hidden at width 0 and is widened to SysCfg.TreeWidth only when results arrive.
  SetListWidth(tab, 0);

  // Capturing tab by reference is valid for the window's lifetime, because tabs_ is a std::array
  // member whose elements never move.
  connect(tab.button, &QPushButton::clicked, this, [this, &tab] { StartButton(tab.kind); });
  connect(tab.combo->lineEdit(), &QLineEdit::returnPressed, this,
          [this, &tab] { StartButton(tab.kind); });
  // An engine is shown when the selection moves to it (mouse or keys) and when the selected
  // entry is clicked again.
  connect(tab.list, &QListWidget::itemSelectionChanged, this, [this, &tab] {
    // Records whether a mouse button caused the selection change. For a click on a new entry, the
    // selection change shows the engine and sets the flag, and the following pressed signal only
    // clears it. A click on the already-selected entry brings only pressed, with the flag false,
    // so the engine is shown again. Keyboard moves leave the flag false.
    tab.selectedByPress = QApplication::mouseButtons() != Qt::NoButton;
    EngineSelected(tab);
  });
  connect(tab.list, &QListWidget::pressed, this, [this, &tab](const QModelIndex&) {
    if (!tab.selectedByPress) EngineSelected(tab);
    tab.selectedByPress = false;
  });
  return tab.sheet;
}

void TWebTSMainFrm::BuildControls() {
  // CustomizeWindowHint drops the default decorations, so the frame shows just the title, system
  // menu and close button, with no minimize or maximize buttons.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(kDefaultTitle);
  setWindowIcon(AppIcon());
  resize(372, 535);
  // The starting size is also the smallest the window can be.
  setMinimumSize(372, 535);
  // Centres on the primary screen's free area. For example, a 1920×1040 area at the origin puts
  // the top-left corner near (774, 253). With no screen, the window keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  // The order here matches the addTab order below. That lets TabShown use a pageCtrl_ index
  // directly as a tabs_ index, and ShowWelcome match welcomePage against DictPage, ExamPage and
  // TextPage.
  tabs_[0] = QueryTab{QueryKind::Dict, DictPage};
  tabs_[1] = QueryTab{QueryKind::Exam, ExamPage};
  tabs_[2] = QueryTab{QueryKind::Text, TextPage};

  pageCtrl_ = new QTabWidget(this);
  pageCtrl_->setObjectName(QStringLiteral("pageCtrl"));
  pageCtrl_->addTab(BuildQueryTab(tabs_[0], QStringLiteral("shtDict"), QStringLiteral("cboxDict"),
                                  QStringLiteral("btnFindDict"), QStringLiteral("查词典"),
                                  QStringLiteral("lboxDict"), QStringLiteral("webDict")),
                    QStringLiteral("词典"));
  pageCtrl_->addTab(BuildQueryTab(tabs_[1], QStringLiteral("shtExam"), QStringLiteral("cboxExam"),
                                  QStringLiteral("btnFindExam"), QStringLiteral("查例句"),
                                  QStringLiteral("lboxExam"), QStringLiteral("webExam")),
                    QStringLiteral("句库"));
  pageCtrl_->addTab(BuildQueryTab(tabs_[2], QStringLiteral("shtTS"), QStringLiteral("cboxTS"),
                                  QStringLiteral("btnTS"), QStringLiteral("自动翻译"),
                                  QStringLiteral("lboxTS"), QStringLiteral("webTS")),
                    QStringLiteral("翻译"));

  // The fourth and fifth tabs hold only a browser. Their indexes, 3 and 4, fall outside tabs_, so
  // TabShown ignores them.
  auto* passSheet = new QWidget;
  passSheet->setObjectName(QStringLiteral("TabSheet1"));
  auto* passLayout = new QVBoxLayout(passSheet);
  passLayout->setContentsMargins(0, 0, 0, 0);
  webPass_ = CreateBrowser(passSheet);
  webPass_->setObjectName(QStringLiteral("webPass"));
  passLayout->addWidget(webPass_);
  pageCtrl_->addTab(passSheet, QStringLiteral("Quillo"));

  auto* advSheet = new QWidget;
  advSheet->setObjectName(QStringLiteral("shtAdv"));
  auto* advLayout = new QVBoxLayout(advSheet);
  advLayout->setContentsMargins(0, 0, 0, 0);
  auto* manual = new QWidget(advSheet);
  manual->setObjectName(QStringLiteral("pManualTS"));
  auto* manualLayout = new QVBoxLayout(manual);
  manualLayout->setContentsMargins(0, 0, 0, 0);
  webAdv_ = CreateBrowser(manual);
  webAdv_->setObjectName(QStringLiteral("webAdv"));
  manualLayout->addWidget(webAdv_);
  advLayout->addWidget(manual);
  pageCtrl_->addTab(advSheet, QStringLiteral("高级"));
  setCentralWidget(pageCtrl_);
  // Connected only after every tab exists, so the currentChanged emitted while the first tab is
  // added does not reach TabShown.
  connect(pageCtrl_, &QTabWidget::currentChanged, this, &TWebTSMainFrm::TabShown);

  st_ = new QStatusBar(this);
  st_->setObjectName(QStringLiteral("st"));
  st_->setSizeGripEnabled(true);
  // Panel 0 shows the login state, panel 1 the language direction and panel 2 the busy or done
  // text; the widths are fixed in pixels.
  const std::array<int, 3> widths = {180, 80, 50};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(st_);
    panels_[i]->setObjectName(QStringLiteral("stPanel%1").arg(i));
    panels_[i]->setFixedWidth(widths[i]);
    st_->addWidget(panels_[i]);
  }
  setStatusBar(st_);
}

void TWebTSMainFrm::BuildActions() {
  // A generic helper: slot may be any callable, and each action is owned by the window.
  auto makeAction = [this](const char* name, const QString& caption, auto slot) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  actShow = makeAction("actShow", QStringLiteral("显示主界面(&S)"), [this] { ShowMain(); });
  actSetup = makeAction("actSetup", QStringLiteral("设置(&O)"), [this] { OpenSetup(); });
  actHelp = makeAction("actHelp", QStringLiteral("在线帮助(&H)"), [this] { OpenHelp(); });
  actAbout = makeAction("actAbout", QStringLiteral("关于(&A)"), [this] { OpenAbout(this); });
  actRelogin = makeAction("actRelogin", QStringLiteral("重新登录(&L)"), [this] { Relogin(); });
  actQuit = makeAction("actQuit", QStringLiteral("退出(&Q)"), [this] {
    // Setting the flag before close() makes closeEvent accept instead of hiding to the tray.
    // Because the flag is already set, closeEvent does not emit QuitChosen itself, so the signal
    // goes out once, and only if the close went through.
    quitRequested_ = true;
    if (close()) emit QuitChosen();
  });

  pm_ = new QMenu(this);
  pm_->setObjectName(QStringLiteral("pm"));
  pm_->addAction(actShow);
  pm_->addAction(actSetup);
  pm_->addSeparator();
  pm_->addAction(actHelp);
  pm_->addAction(actAbout);
  pm_->addSeparator();
  pm_->addAction(actRelogin);
  pm_->addAction(actQuit);

  // The two buttons over the row of tabs.
  auto* corner = new QWidget(pageCtrl_);
  auto* cornerRow = new QHBoxLayout(corner);
  cornerRow->setContentsMargins(0, 0, 2, 0);
  cornerRow->setSpacing(2);
  auto* btnSet = new QPushButton(QStringLiteral("设置"), corner);
  btnSet->setObjectName(QStringLiteral("btnSet"));
  btnSet->setFixedSize(43, 18);
  // Both buttons trigger the actions, so they behave exactly like the menu entries.
  connect(btnSet, &QPushButton::clicked, actSetup, &QAction::trigger);
  auto* btnAbout = new QPushButton(QStringLiteral("关于"), corner);
  btnAbout->setObjectName(QStringLiteral("btnAbout"));
  btnAbout->setFixedSize(43, 18);
  connect(btnAbout, &QPushButton::clicked, actAbout, &QAction::trigger);
  cornerRow->addWidget(btnSet);
  cornerRow->addWidget(btnAbout);
  pageCtrl_->setCornerWidget(corner, Qt::TopRightCorner);

  trayIcon_ = new QSystemTrayIcon(AppIcon(), this);
  trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
  trayIcon_->setContextMenu(pm_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a double click restores the window; a single click does nothing here.
            if (reason == QSystemTrayIcon::DoubleClick) show();
          });
  trayIcon_->show();

  // Without a notification area the tray menu opens from the status bar instead.
  st_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu pops up where the status bar was right-clicked, mapped to screen coordinates.
  connect(st_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pm_->popup(st_->mapToGlobal(at)); });
}

// ---- Window state ------------------------------------------------------------------------------

bool TWebTSMainFrm::TrayAvailable() const { return services_.trayAvailable(); }

void TWebTSMainFrm::closeEvent(QCloseEvent* e) {
  // Without a quit request and with a tray present, closing only hides the window. Otherwise the
  // close is accepted and closing_ stops ResultMessage from touching the widgets.
  if (!quitRequested_ && TrayAvailable()) {
    // The window only hides; the tray icon brings it back.
    e->ignore();
    hide();
    return;
  }
  closing_ = true;
  e->accept();
  // Without a notification area nothing would bring a hidden window back: closing it quits.
  if (!quitRequested_) {
    // A plain close with no tray counts as quitting, so QuitChosen is emitted once here.
    quitRequested_ = true;
    emit QuitChosen();
  }
}

void TWebTSMainFrm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable())
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
}

void TWebTSMainFrm::ShowMain() {
  show();
  // Clears only the minimized bit and keeps maximized or full-screen state, then asks for
  // activation.
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  BringToForeground(this);
}

bool TWebTSMainFrm::event(QEvent* e) {
  switch (static_cast<int>(e->type())) {
    case WM_SHOW_MAIN:
      ShowMain();
      return true;
    case WM_TEXT_RESULT:
    case WM_DICT_RESULT:
    case WM_EXAM_RESULT:
      // The three result events share one handler; subtracting WM_TEXT_RESULT gives the kind's
      // value back.
      ResultMessage(QueryKind(static_cast<int>(e->type()) - WM_TEXT_RESULT));
      return true;
    case WM_ENGINE_BEGIN:
      panels_[2]->setText(kBusyText);
      return true;
    default:
      return QMainWindow::event(e);
  }
}

// at() throws std::out_of_range for any panel outside 0 to 2.
QString TWebTSMainFrm::PanelText(int panel) const { return panels_.at(panel)->text(); }

// ---- Welcome pages, direction, login state -----------------------------------------------------

void TWebTSMainFrm::ShowWelcomePage(TBrowser* browser, const std::u16string& urlTemplate) {
  // Offline the name and the password are empty (the offline choice empties them).
  const std::u16string url =
      host::PageUrl(urlTemplate, LoginCfg.UserName, LoginCfg.Password, SysCfg.Ver);
  // An empty URL from PageUrl leaves the browser on whatever it showed before.
  if (!url.empty()) browser->Navigate(Q(url));
}

void TWebTSMainFrm::ShowWelcome(int page) {
  // The templates follow the order of tabs_, so templates[i] belongs to tabs_[i].
  const std::array<const std::u16string*, 3> templates = {
      &SysCfg.DictWelcomeUrl, &SysCfg.ExamWelcomeUrl, &SysCfg.TranWelcomeUrl};
  // AllPages hides every engine list and loads all five welcome pages. Any other value reloads
  // only the tab whose welcomePage equals it, and an unknown value does nothing.
  if (page == AllPages) {
    for (auto& tab : tabs_) SetListWidth(tab, 0);
    for (size_t i = 0; i < tabs_.size(); ++i) ShowWelcomePage(tabs_[i].browser, *templates[i]);
    ShowWelcomePage(webPass_, SysCfg.PassWelcomeUrl);
    ShowWelcomePage(webAdv_, SysCfg.ManualTranslateUrl);
    return;
  }
  for (size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].welcomePage != page) continue;
    SetListWidth(tabs_[i], 0);
    ShowWelcomePage(tabs_[i].browser, *templates[i]);
  }
}

void TWebTSMainFrm::ShowDirection() {
  // LangIndex gives a negative value for an id not in the table. For example, a source id of 99
  // shows as "99->" followed by the target's name.
  const int src = host::LangIndex(SysCfg.LangSrc);
  const int tar = host::LangIndex(SysCfg.LangTar);
  // An id outside the table shows as its number.
  const QString srcName = src >= 0 ? Q(host::LangNames[src]) : QString::number(SysCfg.LangSrc);
  const QString tarName = tar >= 0 ? Q(host::LangNames[tar]) : QString::number(SysCfg.LangTar);
  panels_[1]->setText(QStringLiteral("%1->%2").arg(srcName, tarName));
}

void TWebTSMainFrm::ShowLoginState() {
  if (LoginCfg.LoggedIn) {
    panels_[0]->setText(QStringLiteral("登录名:") + Q(LoginCfg.UserName));
    // Relogin is offered only while logged out.
    actRelogin->setEnabled(false);
  } else {
    panels_[0]->setText(QStringLiteral("未登录"));
    actRelogin->setEnabled(true);
  }
}

void TWebTSMainFrm::Relogin() {
  // If the gate is declined, nothing changes. The welcome pages reload only after a successful
  // login, because their URLs carry the user name and password.
  if (!services_.loginGate(this)) return;
  if (LoginCfg.LoggedIn) ShowWelcome(AllPages);
  ShowLoginState();
}

void TWebTSMainFrm::OpenSetup() {
  // The dialog's result is ignored: the direction and the plug-in settings are applied again
  // whether or not anything changed.
  ShowConfigDialog(0, this);
  // Whatever the user chose, the libraries read their settings again.
  ShowDirection();
  doTranslate_->UpdatePlugins();
  doTranslate_->SetLangSrc(SysCfg.LangSrc);
  doTranslate_->SetLangTar(SysCfg.LangTar);
}

void TWebTSMainFrm::OpenHelp() {
  const std::u16string url =
      host::PageUrl(SysCfg.HelpUrl, LoginCfg.UserName, LoginCfg.Password, SysCfg.Ver);
  // Filled from the same template rule as the welcome pages, then opened in the desktop's browser
  // rather than in a tab.
  QDesktopServices::openUrl(BrowserUrl(Q(url)));
}

// ---- Queries and histories ---------------------------------------------------------------------

void TWebTSMainFrm::LoadHistories() {
  // The files follow the order of tabs_. A history that does not load (an empty optional) leaves
  // that box untouched.
  const std::array<const std::filesystem::path*, 3> files = {
      &SysCfg.DictHistoryFile, &SysCfg.ExamHistoryFile, &SysCfg.TextHistoryFile};
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const auto entries = host::LoadHistoryFile(*files[i]);
    if (!entries) continue;
    QStringList items;
    for (const auto& entry : *entries) items << Q(entry);
    tabs_[i].combo->clear();
    tabs_[i].combo->addItems(items);
    // The edit text is cleared so that the first history entry is not taken for a query.
    tabs_[i].combo->setEditText(QString());
  }
}

void TWebTSMainFrm::StartButton(QueryKind kind) {
  QueryTab& tab = Tab(kind);
  // Old entries and outcomes are dropped before anything else, even for an empty query, so results
  // of different queries never mix in one list.
  tab.list->clear();
  tab.unanswered.clear();
  const std::u16string text = host::QueryTrim(U(tab.combo->currentText()));
  currentText_ = text;
  if (!text.empty()) {
    std::vector<std::u16string> history;
    for (int i = 0; i < tab.combo->count(); ++i) history.push_back(U(tab.combo->itemText(i)));
    // A positive from removes the old row at that position before the front entry goes in at row
    // 0. A negative from only inserts, and 0 leaves the box as it is. For example, with [a, b, c]
    // and from 2 for text c, the result is [c, a, b].
    const int from = host::PutOnTop(history, text);
    if (from != 0) {
      if (from > 0) tab.combo->removeItem(from);
      tab.combo->insertItem(0, Q(history.front()));
    }
    StartQuery(tab, text);
  } else {
    // An empty or blank query starts nothing and puts the tab back on its welcome page.
    tab.combo->setFocus();
    ShowWelcome(tab.welcomePage);
  }
  // The box shows the trimmed text, not what was typed.
  tab.combo->setEditText(Q(text));
}

void TWebTSMainFrm::StartQuery(QueryTab& tab, const std::u16string& text) {
  // The heading appears at once. SetBodyHtml replaces any pending load, so a half-loaded welcome
  // page does not overwrite it.
  tab.browser->SetBodyHtml(Q(host::QueryHeading(text)));
  currentText_ = text;
  // Must be set before the Translate call: the result callback drops any event whose kind differs
  // from currentKind_.
  currentKind_ = static_cast<uint8_t>(tab.kind);
  switch (tab.kind) {
    case QueryKind::Dict: doTranslate_->TranslateDict(text); break;
    case QueryKind::Exam: doTranslate_->TranslateExam(text); break;
    case QueryKind::Text: doTranslate_->TranslateText(text); break;
  }
}

void TWebTSMainFrm::TabShown(int index) {
  // Only the three query tabs react; the browser-only tabs keep their state.
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
  QueryTab& tab = tabs_[index];
  // currentText_ is shared by all tabs. A new tab gets the last query's text in its box but runs
  // no query; with no text, it returns to its welcome page.
  if (host::QueryTrim(currentText_).empty()) {
    tab.combo->setFocus();
    ShowWelcome(tab.welcomePage);
  }
  tab.combo->setEditText(Q(currentText_));
}

// ---- Results -----------------------------------------------------------------------------------

void TWebTSMainFrm::SetListWidth(QueryTab& tab, int width) {
  tab.list->setFixedWidth(width);
  // Width 0 means hidden, so a hidden list takes no room beside the browser.
  tab.list->setVisible(width > 0);
}

void TWebTSMainFrm::ResultMessage(QueryKind kind) {
  // Once the close is accepted, late events change nothing.
  if (closing_) return;
  QueryTab& tab = Tab(kind);
  SetListWidth(tab, SysCfg.TreeWidth);

  std::vector<std::u16string> names;
  bool completed = false;
  switch (kind) {
    case QueryKind::Dict:
      for (const auto& r : doTranslate_->DictResults()) names.push_back(r.EngineName);
      completed = doTranslate_->DictCompleted();
      break;
    case QueryKind::Exam:
      for (const auto& r : doTranslate_->ExamResults()) names.push_back(r.EngineName);
      completed = doTranslate_->ExamCompleted();
      break;
    case QueryKind::Text:
      for (const auto& r : doTranslate_->TextResults()) names.push_back(r.EngineName);
      completed = doTranslate_->TextCompleted();
      break;
  }
  // The engines that ended without an answer, when the library reports outcomes (none when it
  // does not). Read after the completion state: a completed job has reported every engine.
  std::vector<host::TEngineOutcome> unanswered;
  // Skips engines that answered, are still running, or already appear among the answering names,
  // so no engine is listed twice.
  for (auto& outcome : doTranslate_->Binding(kind).Outcomes()) {
    if (outcome.Answered() || outcome.Running()) continue;
    if (std::find(names.begin(), names.end(), outcome.EngineName) != names.end()) continue;
    unanswered.push_back(std::move(outcome));
  }

  // The answering engines come first, in the order their answers arrived; the number is the
  // record's position.
  int answeredRows = 0;
  // Counts the leading answered rows already listed, then adds only the new names after them and
  // before the unanswered entries. For example, with 2 answered rows and 4 names, names[2] and
  // names[3] go in at rows 2 and 3. Existing rows and their selection stay untouched, as long as
  // the result list only grows in the same order.
  while (answeredRows < tab.list->count() &&
         !tab.list->item(answeredRows)->data(kUnansweredRole).isValid())
    ++answeredRows;
  for (size_t i = answeredRows; i < names.size(); ++i) {
    auto* item = new QListWidgetItem(Q(names[i]));
    item->setData(kRecordRole, static_cast<int>(i));
    tab.list->insertItem(static_cast<int>(i), item);
  }
  ListUnanswered(tab, unanswered);

  if (names.empty()) {
    // With no answers, nothing is shown until the job completes; the no-result page then lists the
    // unanswered engines.
    if (!completed) return;
    try {
      tab.browser->Navigate(QPath(pages_.ShowNoResult(modelText_, currentText_, unanswered)));
    } catch (const host::ResultFileError& e) {
      // On a write or build error, the message is shown and panel 2 keeps the busy text.
      ShowError(this, ResultFileMessage(e));
      return;
    } catch (const std::exception& e) {
      ShowError(this, QString::fromUtf8(e.what()));
      return;
    }
    panels_[2]->setText(kDoneText);
    return;
  }
  if (completed) panels_[2]->setText(kDoneText);
}

void TWebTSMainFrm::ListUnanswered(QueryTab& tab,
                                   const std::vector<host::TEngineOutcome>& unanswered) {
  // Same count and equal outcomes in the same order mean nothing is redrawn, so the selection and
  // the first-seen times stay as they are.
  const bool unchanged =
      unanswered.size() == tab.unanswered.size() &&
      std::equal(unanswered.begin(), unanswered.end(), tab.unanswered.begin(),
                 [](const host::TEngineOutcome& a, const QueryTab::Unanswered& b) {
                   return SameOutcome(a, b.outcome);
                 });
  if (unchanged) return;

  // Engines are listed in the order they were started, so one that ends late may go between
  // others: the entries are laid out again, and a selected one stays selected (its page is not
  // shown again).
  const auto now = std::chrono::steady_clock::now();
  std::vector<QueryTab::Unanswered> next;
  for (const auto& outcome : unanswered) {
    // An outcome equal to an earlier one keeps the time it was first seen; a new or changed one is
    // stamped with now. ShowUnanswered uses this to tell how long ago the report came.
    auto seen = now;
    for (const auto& before : tab.unanswered)
      if (SameOutcome(before.outcome, outcome)) seen = before.seen;
    next.push_back({outcome, seen});
  }
  std::u16string selectedEngine;
  // The selection is remembered by engine name, since entry indexes change with the new layout.
  // The bounds check guards against an index into the old list.
  for (QListWidgetItem* item : tab.list->selectedItems()) {
    const QVariant index = item->data(kUnansweredRole);
    if (index.isValid() && index.toInt() < static_cast<int>(tab.unanswered.size()))
      selectedEngine = tab.unanswered[index.toInt()].outcome.EngineName;
  }

  // Blocking the list's signals keeps item removal, insertion and setCurrentItem from reaching
  // EngineSelected, so the reselected entry's page is not loaded again.
  const QSignalBlocker quiet(tab.list);
  // Rows are removed from the bottom up so the remaining row numbers stay valid while deleting.
  for (int row = tab.list->count() - 1; row >= 0; --row)
    if (tab.list->item(row)->data(kUnansweredRole).isValid()) delete tab.list->takeItem(row);
  tab.unanswered = std::move(next);
  // Greyed like a disabled entry, yet selectable: its page says what happened.
  const QBrush grey = tab.list->palette().brush(QPalette::Disabled, QPalette::Text);
  for (size_t i = 0; i < tab.unanswered.size(); ++i) {
    const host::TEngineOutcome& outcome = tab.unanswered[i].outcome;
    const QString entry = Q(host::UnansweredEntry(outcome));
    auto* item = new QListWidgetItem(entry);
    item->setData(kUnansweredRole, static_cast<int>(i));
    item->setForeground(grey);
    // The list is narrow: the whole entry and what it means on hovering.
    item->setToolTip(entry + QLatin1Char('\n') + Q(host::OutcomeExplanation(outcome)));
    tab.list->addItem(item);
    if (!selectedEngine.empty() && outcome.EngineName == selectedEngine)
      tab.list->setCurrentItem(item);
  }
}

void TWebTSMainFrm::ShowUnanswered(QueryTab& tab, size_t index) {
  // An index beyond the current list leaves the browser as it is.
  if (index >= tab.unanswered.size()) return;
  const QueryTab::Unanswered& entry = tab.unanswered[index];
  // Milliseconds since the outcome was first seen, passed to OutcomeBody.
  const auto sinceReport = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - entry.seen)
                               .count();
  try {
    tab.browser->Navigate(QPath(pages_.ShowBody(modelText_, currentText_,
                                                host::OutcomeBody(entry.outcome, sinceReport))));
  } catch (const host::ResultFileError& e) {
    // A file that cannot be written is reported; any other failure is swallowed and leaves the
    // browser unchanged.
    ShowMessage(this, ResultFileMessage(e));
  } catch (...) {
  }
}

void TWebTSMainFrm::EngineSelected(QueryTab& tab) {
  const QList<QListWidgetItem*> selected = tab.list->selectedItems();
  // With single selection, at most one entry is selected; an empty selection shows nothing.
  if (selected.isEmpty()) return;
  if (const QVariant unanswered = selected.front()->data(kUnansweredRole); unanswered.isValid()) {
    ShowUnanswered(tab, static_cast<size_t>(unanswered.toInt()));
    return;
  }
  // An answered entry's number is its position in the binding's result list. Each case fetches the
  // current results and returns if the number is beyond them.
  const auto i = static_cast<size_t>(selected.front()->data(kRecordRole).toInt());
  // A page that cannot be built leaves the browser as it was; one that cannot be written is
  // reported, since every later page would fail the same way.
  try {
    std::u16string body;
    switch (tab.kind) {
      case QueryKind::Dict: {
        const auto results = doTranslate_->DictResults();
        if (i >= results.size()) return;
        body = host::DictBody(results[i]);
        break;
      }
      case QueryKind::Exam: {
        const auto results = doTranslate_->ExamResults();
        if (i >= results.size()) return;
        body = host::ExamBody(results[i]);
        break;
      }
      case QueryKind::Text: {
        const auto results = doTranslate_->TextResults();
        if (i >= results.size()) return;
        body = host::TextBody(results[i]);
        break;
      }
    }
    // Every engine page goes through pages_, which writes the file and gives the path to navigate
    // to.
    tab.browser->Navigate(QPath(pages_.ShowBody(modelText_, currentText_, body)));
  } catch (const host::ResultFileError& e) {
    ShowMessage(this, ResultFileMessage(e));
  } catch (...) {
  }
}

}  // namespace vostra::gui
