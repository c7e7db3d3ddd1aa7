/*
 * Runs the program's main window: three query tabs (dictionary, example sentences, text
 * translation), two tabs that only hold a browser, a three-panel status bar, and a tray icon whose
 * menu and corner buttons come from the shared action registry. Construction has two phases. The
 * Deferred constructor builds the widgets, the commands, the query service and the title, and
 * Start then shows the tray icon, checks for an update, loads the welcome pages and histories and
 * shows the login state. A query goes from StartButton (trim, move to the top of the history) to
 * StartQuery (direction, cards, history record, queries_->Start). Each signal of the TQuery comes
 * back to ResultMessage, which records the answers and, for the current kind only, refreshes the
 * engine list and the status text. State shared between these steps includes currentText_,
 * currentKind_, listWidth_, dictEntry_, closing_ and quitRequested_.
 */
#include "host/gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "host/core/History.h"
#include "host/core/Login.h"
#include "host/core/SelectionText.h"
#include "host/core/SysCfg.h"
#include "host/core/ViewSettings.h"
#include "host/gui/mainwindow/AboutDialog.h"
#include "host/gui/views/AnswerPane.h"
#include "host/gui/views/AnswerView.h"
#include "host/gui/base/Actions.h"
#include "host/gui/base/AppIcon.h"
#include "host/gui/views/Browser.h"
#include "host/gui/settings/ConfigDialog.h"
#include "host/gui/views/EngineList.h"
#include "host/gui/base/Foreground.h"
#include "host/gui/views/LanguageBar.h"
#include "host/gui/mainwindow/LoginDialog.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "host/gui/mainwindow/UpdateCheck.h"
#include "host/gui/wordbook/WordBookStar.h"
#include "host/gui/base/WindowPlace.h"

namespace vostra::gui {

using host::LoginCfg;
using host::QueryKind;
using host::SysCfg;

namespace {

const QString kDefaultTitle = QStringLiteral("Vostra翻译一站通");
const QString kBusyText = QStringLiteral("正在翻译...");
const QString kDoneText = QStringLiteral("翻译完成.");
// The first start's size, where the screen has room: cards wide enough for a line of answer.
constexpr QSize kDesignedSize(520, 660);
constexpr QSize kMinimumSize(300, 240);

// Asks, modally, what closing should do when no tray can bring the window back. Yes maps to Quit
// and No to KeepRunning. Any other result, such as Cancel or Escape, maps to Cancel, so the window
// stays open.
TMainWindow::CloseChoice AskOnCloseWithoutTray(QWidget* owner) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("提示"),
                  QStringLiteral("桌面没有系统托盘，主窗口关闭后只能再次启动本程序来打开它。\n\n"
                                 "退出程序：划词翻译和截图翻译的快捷键也随之停止。\n"
                                 "在后台运行：快捷键继续有效；再次启动本程序即可打开主窗口。"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.button(QMessageBox::Yes)->setText(QStringLiteral("退出程序"));
  box.button(QMessageBox::No)->setText(QStringLiteral("在后台运行"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  // Enter picks the quit button.
  box.setDefaultButton(QMessageBox::Yes);
  // Window-modal: the box blocks its owner window, not the whole application.
  box.setWindowModality(Qt::WindowModal);
  switch (box.exec()) {
    case QMessageBox::Yes: return TMainWindow::CloseChoice::Quit;
    case QMessageBox::No: return TMainWindow::CloseChoice::KeepRunning;
    default: return TMainWindow::CloseChoice::Cancel;
  }
}

// Fills each service the caller left empty with the production one, so a caller may replace only
// some of them.
TMainWindow::Services WithDefaults(TMainWindow::Services s) {
  if (!s.createBridge) s.createBridge = [] { return std::make_unique<host::TPluginBridge>(); };
  if (!s.loginGate) s.loginGate = [](QWidget* owner) { return LoginGate(owner); };
  if (!s.checkUpdate) s.checkUpdate = &CheckUpdate;
  if (!s.trayAvailable) s.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (!s.askOnClose) s.askOnClose = &AskOnCloseWithoutTray;
  return s;
}

}  // namespace

// The public form runs Start at once; the Deferred form builds the window and leaves Start to its
// caller.
TMainWindow::TMainWindow(TActions& actions, Services services)
    : TMainWindow(Deferred{}, actions, std::move(services)) {
  Start();
}

// services_ comes first in the initialiser list because the body calls services_.createBridge() to
// build queries_.
TMainWindow::TMainWindow(Deferred, TActions& actions, Services services)
    : services_(WithDefaults(std::move(services))),
      pages_(SysCfg.ResultFile0, SysCfg.ResultFile1),
      actions_(actions) {
  setObjectName(QStringLiteral("WebTSMainFrm"));
  BuildControls();
  BuildActions();

  // 2. The queries of every view, on the three plug-in libraries.
  queries_ = std::make_unique<TQueryService>(services_.createBridge());

  // 3. Caption and tray hint as UI.Dat has them, else the built-in title.
  const std::u16string builtInTitle = U(kDefaultTitle);
  setWindowTitle(Q(host::UIText(u"WebTSMainFrm", u"WebTSMainFrm", u"caption", builtInTitle)));
  trayIcon_->setToolTip(Q(host::UIText(u"WebTSMainFrm", u"TrayIcon", u"Hint", builtInTitle)));

  // 5.-6.
  ShowDirection();
  // A template that cannot be read is reported but does not stop construction; modelText_ then
  // stays as it was default-built, and the engine lists read it through their pointer.
  try {
    modelText_ = host::ReadModelText(SysCfg.ModelFile);
  } catch (const std::exception& e) {
    ShowError(this, WithDetail(QStringLiteral("无法读取结果页模板，查询结果将不带页面样式显示。"),
                               QString::fromUtf8(e.what())));
  }
}

// Every step that shows pages or touches the tray runs here, after construction has finished.
void TMainWindow::Start() {
  trayIcon_->show();
  // 4. A newer version may end the program here.
  endRequested_ = services_.checkUpdate(this);

  // 7.-10.
  ShowWelcome(AllPages);
  LoadHistories();
  ShowLoginState();
  // The first tab added is already current, so this call may emit no currentChanged and TabShown
  // may not run; the next line gives the focus by hand.
  pageCtrl_->setCurrentIndex(0);
  Tab(QueryKind::Dict).combo->setFocus();
}

// The window disconnects from the registry first, so MenuChanged and ButtonsChanged no longer
// reach FillMenu or BuildButtons on a window being torn down.
TMainWindow::~TMainWindow() {
  // The window's own commands leave the registry as its children go, after this destructor:
  // the menu and the buttons are not built again by then.
  disconnect(&actions_, nullptr, this, nullptr);
  // The queries go first, cancelled, then the bindings they ran on.
  for (auto& tab : tabs_) tab.query.reset();
  // Each tab's query is reset before queries_ because those queries run on the bridge that
  // queries_ owns.
  queries_.reset();
}

// ---- Layout ------------------------------------------------------------------------------------

QWidget* TMainWindow::BuildQueryTab(QueryTab& tab, const QString& sheetName,
                                    const QString& comboName, const QString& buttonName,
                                    const QString& buttonCaption, const QString& listName,
                                    const QString& browserName) {
  // The lambdas below capture tab by reference, so the QueryTab inside tabs_ must keep its address
  // for the window's lifetime. Column order for the text tab: input box, strip, language bar,
  // answer pane. The other tabs have the strip and then the pane.
  tab.sheet = new QWidget;
  tab.sheet->setObjectName(sheetName);
  auto* column = new QVBoxLayout(tab.sheet);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The strip at the top: the query box widens with the window, the button keeps to the right.
  auto* strip = new QWidget(tab.sheet);
  // 40 px minus the 8 px top margin and the 7 px bottom margin leaves exactly the 25 px of the
  // fixed-size button.
  strip->setFixedHeight(40);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 8, 4, 7);
  row->setSpacing(6);
  tab.combo = new QComboBox(strip);
  tab.combo->setObjectName(comboName);
  tab.combo->setEditable(true);
  // The combo never adds typed text by itself; StartButton alone reorders and inserts history
  // entries.
  tab.combo->setInsertPolicy(QComboBox::NoInsert);
  tab.combo->setMinimumWidth(120);
  tab.combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  tab.button = new QPushButton(buttonCaption, strip);
  tab.button->setObjectName(buttonName);
  tab.button->setFixedSize(75, 25);
  // The input box is added to the column before the strip, so for this tab the text sits above the
  // query row.
  if (tab.kind == QueryKind::Text) {
    // 翻译 takes several lines; its combo only offers the history.
    column->addWidget(BuildTextInput(tab, tab.sheet));
    // A non-editable combo has no line edit, which is why the Return connection and the key filter
    // below take a different path for this tab.
    tab.combo->setEditable(false);
    tab.combo->setMinimumWidth(0);
    tab.combo->setPlaceholderText(QStringLiteral("历史记录"));
    tab.combo->setToolTip(QStringLiteral("历史记录"));
    // activated fires only on a user choice, so filling the combo in LoadHistories does not
    // overwrite the input box.
    connect(tab.combo, &QComboBox::activated, this, [this, &tab](int index) {
      tab.input->setPlainText(tab.combo->itemText(index));
      tab.input->setFocus();
    });
    joinLines_ = new QCheckBox(QStringLiteral("合并换行"), strip);
    joinLines_->setObjectName(QStringLiteral("chkJoinLines"));
    joinLines_->setToolTip(QStringLiteral("把句子中间断开的行接起来（如从 PDF 复制的文字）"));
    joinLines_->setChecked(host::ViewSettings().JoinLines);
    // Each toggle writes the shared view setting and saves it at once; StartButton reads the same
    // setting when it joins lines.
    connect(joinLines_, &QCheckBox::toggled, this, [](bool on) {
      host::ViewSettings().JoinLines = on;
      host::SaveViewSettings();
    });
    tab.button->setToolTip(QStringLiteral("翻译 (Ctrl+Enter)"));
    row->addWidget(joinLines_, 0);
  }
  row->addWidget(tab.combo, 1);
  if (tab.kind == QueryKind::Dict) {
    // The star reads dictEntry_ through the lambda each time it needs it, so it sees whatever
    // StartQuery and ResultMessage last stored.
    wordBookStar_ = new TWordBookStar(strip, [this] { return dictEntry_; });
    row->addWidget(wordBookStar_, 0);
  }
  row->addWidget(tab.button, 0);
  column->addWidget(strip);
  if (tab.kind == QueryKind::Text) {
    languageBar_ = new TLanguageBar(host::ViewSettings().Text, tab.sheet);
    column->addWidget(languageBar_);
  }

  // One engine at a time: the engine list and the result page share the width through a
  // splitter the user can move.
  auto* single = new QWidget;
  auto* singleLayout = new QHBoxLayout(single);
  singleLayout->setContentsMargins(0, 0, 0, 0);
  singleLayout->setSpacing(0);
  auto* body = new QSplitter(Qt::Horizontal, single);
  body->setObjectName(sheetName + QStringLiteral("Splitter"));
  // The list cannot be dragged down to nothing; SetListWidth hides it instead when there is
  // nothing to list.
  body->setChildrenCollapsible(false);
  singleLayout->addWidget(body);
  tab.splitter = body;
  tab.list = new QListWidget(single);
  tab.list->setObjectName(listName);
  tab.list->setMinimumWidth(40);
  tab.browser = CreateBrowser(single);
  tab.browser->setObjectName(browserName);
  // The engine list keeps pointers to pages_ and modelText_ and a getter for currentText_, so it
  // reads their values at the time it writes a page, not at construction.
  tab.engines = new TEngineList(tab.kind, tab.list, tab.browser,
                                {&pages_, &modelText_, [this] { return currentText_; }});
  connect(tab.engines, &TEngineList::PageNotWritten, this,
          [this](const QString& message) { ShowMessage(this, message); });
  body->addWidget(tab.list);
  body->addWidget(tab.browser);
  // Width gained by the splitter goes to the browser, not to the list.
  body->setStretchFactor(1, 1);
  tab.pane = new TAnswerPane(tab.kind, single, tab.sheet);
  column->addWidget(tab.pane, 1);
  // The list starts hidden; ResultMessage shows it once the tab's query answers while it is the
  // current kind.
  SetListWidth(tab, 0);
  connect(body, &QSplitter::splitterMoved, this, [this, &tab] {
    // Only a move made while the list is shown is remembered. listWidth_ is shared by all three
    // tabs and saved by SavePlace.
    if (tab.list->isVisible()) listWidth_ = tab.list->width();
  });
  connect(tab.pane, &TAnswerPane::StopRequested, this, [this, &tab] { StopQuery(tab.kind); });
  connect(tab.pane, &TAnswerPane::EngineChosen, this,
          [&tab](const std::u16string& engine) { tab.engines->SelectEngine(engine); });

  // The lambdas pass tab.kind rather than the tab, and StartButton looks the tab up again.
  connect(tab.button, &QPushButton::clicked, this, [this, &tab] { StartButton(tab.kind); });
  if (tab.kind != QueryKind::Text)
    connect(tab.combo->lineEdit(), &QLineEdit::returnPressed, this,
            [this, &tab] { StartButton(tab.kind); });
  // Esc in the query box stops the query; Ctrl+Enter translates the several lines.
  // An editable combo box has the focus itself and hands keys on to its line edit.
  if (tab.input) {
    tab.input->installEventFilter(this);
  } else {
    tab.combo->installEventFilter(this);
    tab.combo->lineEdit()->installEventFilter(this);
  }
  return tab.sheet;
}

// Handles only key presses on a query box. Escape is consumed only while the tab's cards are
// running; otherwise it passes on. Ctrl+Enter is taken only in the text tab's input box, so a
// plain Enter there still inserts a line break. In the combos, Enter reaches returnPressed
// instead.
bool TMainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, e);
  const auto* key = static_cast<QKeyEvent*>(e);
  for (QueryTab& tab : tabs_) {
    const bool queryBox =
        tab.input ? watched == tab.input : watched == tab.combo || watched == tab.combo->lineEdit();
    if (!queryBox) continue;
    if (key->key() == Qt::Key_Escape && tab.pane->Cards()->Running()) {
      StopQuery(tab.kind);
      return true;
    }
    if (tab.input && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
      StartButton(tab.kind);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

// Height is four line spacings plus 12 px. For example, a line spacing of 17 px gives 17 * 4 + 12
// = 80 px.
QWidget* TMainWindow::BuildTextInput(QueryTab& tab, QWidget* parent) {
  tab.input = new QPlainTextEdit(parent);
  tab.input->setObjectName(QStringLiteral("editTS"));
  // Tab moves the focus on instead of typing a tab character.
  tab.input->setTabChangesFocus(true);
  tab.input->setPlaceholderText(QStringLiteral("输入或粘贴要翻译的文字，Ctrl+Enter 翻译"));
  // Four lines of the box's face.
  const int lines = 4;
  tab.input->setFixedHeight(tab.input->fontMetrics().lineSpacing() * lines + 12);
  return tab.input;
}

void TMainWindow::BuildControls() {
  // The window has only a title bar, a system menu and a close button; no minimise or maximise
  // hint is set.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(kDefaultTitle);
  setWindowIcon(AppIcon());
  // Any size from a small one up; where the user left it, else centred, always on the screen.
  setMinimumSize(kMinimumSize);
  const TMainWindowPlace place = LoadMainWindowPlace();
  // A saved list width of 0 or less counts as unset and falls back to SysCfg.TreeWidth.
  listWidth_ = place.engineListWidth > 0 ? place.engineListWidth : SysCfg.TreeWidth;
  if (place.geometry)
    setGeometry(FitRect(*place.geometry, AvailableAt(place.geometry->center())));
  else
    FitWindow(this, kDesignedSize);

  // The index in tabs_ is also the page index in pageCtrl_, because the pages are added in this
  // order. TabShown and ShowWelcome rely on this when they use the index.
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

  // The two browser-only tabs have no QueryTab; TabShown returns early for their indices 3 and 4.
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
  connect(pageCtrl_, &QTabWidget::currentChanged, this, &TMainWindow::TabShown);

  st_ = new QStatusBar(this);
  st_->setObjectName(QStringLiteral("st"));
  st_->setSizeGripEnabled(true);
  // Panel 0 shows the login state, panel 1 the language direction, and panel 2 the progress of the
  // query.
  const std::array<int, 3> widths = {180, 80, 50};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(st_);
    panels_[i]->setObjectName(QStringLiteral("stPanel%1").arg(i));
    // At least as wide as designed, wider where the text needs it.
    panels_[i]->setMinimumWidth(widths[i]);
    st_->addWidget(panels_[i]);
  }
  setStatusBar(st_);
}

// Registers the window's commands in the shared registry, each with its place in a menu group and,
// for setup and about, a caption button. The tray menu, the corner buttons and the shortcuts are
// all built from that registry.
void TMainWindow::BuildActions() {
  using G = MenuGroup;
  const auto add = [this](const TActionSpec& spec, std::function<void()> run) {
    return actions_.Add(this, spec, std::move(run));
  };
  const auto setupButton = TButtonPlace::Caption(30, "btnSet", QStringLiteral("设置"), {43, 18});
  const auto aboutButton = TButtonPlace::Caption(40, "btnAbout", QStringLiteral("关于"), {43, 18});
  add({"actShow", QStringLiteral("显示主界面(&S)"), TMenuPlace{G::Window, 10}},
      [this] { ShowMain(); });
  add({"actSetup", QStringLiteral("设置(&O)"), TMenuPlace{G::Window, 20}, setupButton},
      [this] { OpenSetup(); });
  add({"actHelp", QStringLiteral("在线帮助(&H)"), TMenuPlace{G::Help, 10}}, [this] { OpenHelp(); });
  add({"actAbout", QStringLiteral("关于(&A)"), TMenuPlace{G::Help, 20}, aboutButton},
      [this] { OpenAbout(this); });
  // relogin_ is kept so that ShowLoginState can enable the command only while logged out.
  relogin_ = add({"actRelogin", QStringLiteral("重新登录(&L)"), TMenuPlace{G::Session, 10}},
                 [this] { Relogin(); });
  // quitRequested_ is set before close(), so closeEvent neither hides the window nor asks.
  // closeEvent emits QuitChosen only when the flag was still false, so this path emits it once,
  // and only if close() was accepted.
  add({"actQuit", QStringLiteral("退出(&Q)"), TMenuPlace{G::Session, 20}}, [this] {
    quitRequested_ = true;
    if (close()) emit QuitChosen();
  });

  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("pm"));
  actions_.FillMenu(trayMenu_);
  // The registry may change after construction; the tray menu is refilled and shortcuts are taken
  // again each time.
  connect(&actions_, &TActions::MenuChanged, this, [this] {
    actions_.FillMenu(trayMenu_);
    TakeShortcuts();
  });

  // The buttons over the row of tabs.
  corner_ = new QWidget(pageCtrl_);
  auto* cornerRow = new QHBoxLayout(corner_);
  cornerRow->setContentsMargins(0, 0, 2, 0);
  cornerRow->setSpacing(2);
  // Without a notification area the tray's menu opens from here.
  auto* btnMenu = new QToolButton(corner_);
  btnMenu->setObjectName(QStringLiteral("btnMenu"));
  btnMenu->setText(QStringLiteral("菜单"));
  btnMenu->setToolTip(QStringLiteral("没有系统托盘：托盘菜单的全部功能都在这里"));
  btnMenu->setMenu(trayMenu_);
  btnMenu->setPopupMode(QToolButton::InstantPopup);
  btnMenu->setFixedHeight(18);
  // Whether a tray exists is checked once here; the button's visibility is not updated later.
  btnMenu->setVisible(!TrayAvailable());
  cornerRow->addWidget(btnMenu);
  // BuildButtons adds to corner_'s layout, so cornerRow must already be set on corner_.
  BuildButtons();
  TakeShortcuts();
  connect(&actions_, &TActions::ButtonsChanged, this, [this] {
    BuildButtons();
    TakeShortcuts();
  });
  pageCtrl_->setCornerWidget(corner_, Qt::TopRightCorner);

  // The tray icon is built here, before the constructor sets its tooltip and before Start shows
  // it.
  trayIcon_ = new QSystemTrayIcon(AppIcon(), this);
  trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
  trayIcon_->setContextMenu(trayMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a double click shows the window; the context menu comes from setContextMenu.
            if (reason == QSystemTrayIcon::DoubleClick) show();
          });

  // Without a notification area the tray menu opens from the status bar instead.
  st_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(st_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { trayMenu_->popup(st_->mapToGlobal(at)); });
}

// The previous buttons are deleted, which also removes them from the layout, so buttons_ holds
// only the buttons currently in the corner.
void TMainWindow::BuildButtons() {
  for (QPushButton* button : buttons_) delete button;
  buttons_ = actions_.MakeButtons(corner_);
  for (QPushButton* button : buttons_) corner_->layout()->addWidget(button);
}

// Calling this again is harmless, because an action this window already holds is skipped by the
// contains check.
void TMainWindow::TakeShortcuts() {
  // A shortcut works in the windows its action is added to; the tray menu is no such window.
  for (QAction* action : actions_.All())
    if (!action->shortcut().isEmpty() && !actions().contains(action)) addAction(action);
}

// ---- Window state ------------------------------------------------------------------------------

bool TMainWindow::TrayAvailable() const { return services_.trayAvailable(); }

// Saves the geometry together with the shared list width.
void TMainWindow::SavePlace() {
  // A minimised or maximised window keeps the place it had before.
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  SaveMainWindowPlace({geometry(), listWidth_});
}

void TMainWindow::closeEvent(QCloseEvent* e) {
  // A hidden window's geometry is not saved, since it may no longer be where the user left it.
  if (isVisible()) SavePlace();
  // With a tray, a plain close only hides the window; only the quit command gets past this branch.
  if (!quitRequested_ && TrayAvailable()) {
    // The window only hides; the tray icon brings it back.
    e->ignore();
    hide();
    return;
  }
  // Without a notification area nothing brings a hidden window back but a new start of the
  // program: the user hears what closing does and chooses.
  if (!quitRequested_) {
    switch (services_.askOnClose(this)) {
      case CloseChoice::Quit: break;
      case CloseChoice::KeepRunning:
        e->ignore();
        hide();
        return;
      case CloseChoice::Cancel: e->ignore(); return;
    }
  }
  // From here on, ResultMessage still records answers in the history but no longer touches the
  // widgets.
  closing_ = true;
  e->accept();
  // A close that reaches this point without the quit command (the user chose Quit in the box)
  // emits QuitChosen here instead.
  if (!quitRequested_) {
    quitRequested_ = true;
    emit QuitChosen();
  }
}

void TMainWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // With a tray, minimising turns into hiding. The hide waits for a zero-time timer so the state
  // change completes first, and the state is checked again because the window may have been
  // restored in the meantime.
  if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable())
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
}

void TMainWindow::ShowMain() {
  show();
  // Clears only the minimised bit, so a maximised window comes back maximised.
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  BringToForeground(this);
}

// An event of type kShowMainWindowEvent posted to the window opens it as the show command does.
bool TMainWindow::event(QEvent* e) {
  switch (static_cast<int>(e->type())) {
    case kShowMainWindowEvent: ShowMain(); return true;
    default: return QMainWindow::event(e);
  }
}

QToolButton* TMainWindow::WordBookStar() const { return wordBookStar_; }

// at() throws for a panel outside 0..2.
QString TMainWindow::PanelText(int panel) const { return panels_.at(panel)->text(); }

// ---- Welcome pages, direction, login state -----------------------------------------------------

void TMainWindow::ShowWelcomePage(TBrowser* browser, const std::u16string& urlTemplate) {
  // Offline the name and the password are empty (the offline choice empties them).
  const std::u16string url =
      host::PageUrl(urlTemplate, LoginCfg.UserName, LoginCfg.Password, SysCfg.Ver);
  if (!url.empty()) browser->Navigate(Q(url));
}

// The templates are indexed like tabs_. AllPages also hides every engine list and loads the two
// browser-only tabs. A single page id reloads only the query tabs whose welcomePage matches it.
void TMainWindow::ShowWelcome(int page) {
  const std::array<const std::u16string*, 3> templates = {
      &SysCfg.DictWelcomeUrl, &SysCfg.ExamWelcomeUrl, &SysCfg.TranWelcomeUrl};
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

void TMainWindow::ShowDirection() { ShowDirection(SysCfg.LangSrc, SysCfg.LangTar); }

void TMainWindow::ShowDirection(int32_t source, int32_t target) {
  // An id outside the table shows as its number.
  panels_[1]->setText(
      QStringLiteral("%1->%2").arg(Q(host::LanguageName(source)), Q(host::LanguageName(target))));
}

// Relogin is offered only while logged out.
void TMainWindow::ShowLoginState() {
  if (LoginCfg.LoggedIn) {
    panels_[0]->setText(QStringLiteral("登录名:") + Q(LoginCfg.UserName));
    relogin_->setEnabled(false);
  } else {
    panels_[0]->setText(QStringLiteral("未登录"));
    relogin_->setEnabled(true);
  }
}

// A cancelled or failed login changes nothing. After a successful one the welcome pages are
// reloaded, since their URLs carry the user name.
void TMainWindow::Relogin() {
  if (!services_.loginGate(this)) return;
  if (LoginCfg.LoggedIn) ShowWelcome(AllPages);
  ShowLoginState();
}

void TMainWindow::OpenSetup() {
  ShowConfigDialog(0, this);
  // Whatever the user chose, the libraries read their settings again.
  ShowDirection();
  queries_->UpdatePlugins();
}

void TMainWindow::OpenHelp() {
  // The page is opened in the user's browser, whose history (and the site's logs) keep the
  // address: it names the user but carries no password.
  OpenInBrowser(this, Q(host::PageUrl(SysCfg.HelpUrl, LoginCfg.UserName, u"", SysCfg.Ver)));
}

// ---- Queries and histories ---------------------------------------------------------------------

void TMainWindow::LoadHistories() {
  const std::array<const std::filesystem::path*, 3> files = {
      &SysCfg.DictHistoryFile, &SysCfg.ExamHistoryFile, &SysCfg.TextHistoryFile};
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const auto entries = host::LoadHistoryFile(*files[i]);
    if (!entries) continue;
    QStringList items;
    for (const auto& entry : *entries) items << Q(entry);
    tabs_[i].combo->clear();
    tabs_[i].combo->addItems(items);
    tabs_[i].combo->setEditText(QString());
  }
}

QString TMainWindow::QueryText(QueryKind kind) const {
  const QueryTab& tab = Tab(kind);
  return tab.input ? tab.input->toPlainText() : tab.combo->currentText();
}

// The input box is rewritten only when its text differs, so the cursor and undo history survive
// when nothing changed.
void TMainWindow::SetQueryText(QueryKind kind, const QString& text) {
  QueryTab& tab = Tab(kind);
  if (!tab.input) {
    tab.combo->setEditText(text);
  } else if (tab.input->toPlainText() != text) {
    tab.input->setPlainText(text);
    tab.input->moveCursor(QTextCursor::End);
  }
}

// Dict is the default; the other two kinds replace it with their own switch list.
std::vector<std::u16string> TMainWindow::EngineOrder(QueryKind kind) const {
  // The engines switched on, in the order of the settings.
  const std::vector<std::u16string>* switches = &SysCfg.DictSwitches;
  if (kind == QueryKind::Text) switches = &SysCfg.TextSwitches;
  if (kind == QueryKind::Exam) switches = &SysCfg.ExamSwitches;
  std::vector<std::u16string> names;
  for (const auto& line : *switches)
    if (host::SwitchOn(line)) names.push_back(host::SwitchName(line));
  return names;
}

// The text tab follows the language bar's choice. The other tabs detect the source from the text
// and use the foreign side of the configured pair.
host::TDirection TMainWindow::DirectionFor(QueryKind kind, std::u16string_view text) {
  if (kind == QueryKind::Text && languageBar_) return languageBar_->DirectionFor(text);
  return host::AutoDirection(text, host::kLangAuto,
                             host::ForeignSide(SysCfg.LangSrc, SysCfg.LangTar));
}

// Does nothing unless the tab's cards are running. Finish(true) marks the cards as stopped, and
// the status panel changes only for the kind currently listed.
void TMainWindow::StopQuery(QueryKind kind) {
  QueryTab& tab = Tab(kind);
  if (!tab.pane->Cards()->Running()) return;
  if (tab.query) tab.query->cancel();
  tab.pane->Cards()->Finish(true);
  if (kind == CurrentKind()) panels_[2]->setText(QStringLiteral("已停止"));
}

// The engine list is cleared before every start, even for empty input. Line joining applies only
// to the text tab's input box and only when the setting is on.
void TMainWindow::StartButton(QueryKind kind) {
  QueryTab& tab = Tab(kind);
  tab.engines->Clear();
  std::u16string typed = U(QueryText(kind));
  if (tab.input && host::ViewSettings().JoinLines) typed = host::JoinBrokenLines(typed);
  const std::u16string text = host::QueryTrim(typed);
  currentText_ = text;
  if (!text.empty()) {
    std::vector<std::u16string> history;
    for (int i = 0; i < tab.combo->count(); ++i) history.push_back(U(tab.combo->itemText(i)));
    // from is the old index of the text in the history. With history [a, b, c] and text b, from is
    // 1: item 1 is removed and b inserted at 0, giving [b, a, c]. A text already at the top gives
    // 0 and nothing moves. A value below zero is treated as new: nothing is removed and the text
    // is inserted at 0.
    const int from = host::PutOnTop(history, text);
    if (from != 0) {
      if (from > 0) tab.combo->removeItem(from);
      tab.combo->insertItem(0, Q(history.front()));
    }
    // The text tab's combo is deselected so it shows its placeholder rather than the query.
    if (tab.input) tab.combo->setCurrentIndex(-1);
    StartQuery(tab, text);
  } else {
    if (tab.input)
      tab.input->setFocus();
    else
      tab.combo->setFocus();
    ShowWelcome(tab.welcomePage);
    if (tab.pane->Cards()->Running()) StopQuery(kind);
    tab.pane->Cards()->Clear();
  }
  // The trimmed (and possibly joined) text is written back into the box.
  SetQueryText(kind, Q(text));
}

// Sets the heading in the browser first. It then records the text and kind as current, resolves
// the direction, and for the dictionary resets dictEntry_ with no answers yet. The cards are
// started with the engines in settings order before the query itself starts.
void TMainWindow::StartQuery(QueryTab& tab, const std::u16string& text) {
  tab.browser->SetBodyHtml(Q(host::QueryHeading(text)));
  currentText_ = text;
  currentKind_ = static_cast<uint8_t>(tab.kind);
  const host::TDirection direction = DirectionFor(tab.kind, text);
  ShowDirection(direction.Source, direction.Target);
  if (tab.kind == QueryKind::Dict) {
    dictEntry_ = {text, direction.Source, direction.Target, {}, 0};
    wordBookStar_->Refresh();
  }
  tab.pane->Cards()->Begin(text, direction.Source, direction.Target, EngineOrder(tab.kind));
  // The tab's earlier query, if it still runs, is cancelled as it goes. The direction is the
  // query's own.
  history_.Started(tab.kind, text, direction.Source, direction.Target);
  tab.query = queries_->Start(tab.kind, {text, direction.Source, direction.Target, {}});
  const QueryKind kind = tab.kind;
  // begun sets the busy text whichever tab is shown. The other three signals all go to
  // ResultMessage with the kind captured by value.
  connect(tab.query.get(), &TQuery::begun, this, [this] { panels_[2]->setText(kBusyText); });
  connect(tab.query.get(), &TQuery::answered, this, [this, kind] { ResultMessage(kind); });
  connect(tab.query.get(), &TQuery::outcome, this, [this, kind] { ResultMessage(kind); });
  connect(tab.query.get(), &TQuery::finished, this, [this, kind] { ResultMessage(kind); });
}

// Only the three query tabs are handled. The last query text follows the user to the new tab; with
// no text, that tab shows its welcome page.
void TMainWindow::TabShown(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
  QueryTab& tab = tabs_[index];
  // The query box takes the keys, whatever the tab widget would focus first.
  if (tab.input)
    tab.input->setFocus();
  else
    tab.combo->setFocus();
  if (host::QueryTrim(currentText_).empty()) ShowWelcome(tab.welcomePage);
  SetQueryText(tab.kind, Q(currentText_));
}

// ---- Results -----------------------------------------------------------------------------------

void TMainWindow::AddQueryToolRow(QueryKind kind, QWidget* row) {
  QueryTab& tab = Tab(kind);
  row->setParent(tab.sheet);
  // The sheet's column: the strip with the query box, the row, then the answers.
  auto* column = static_cast<QVBoxLayout*>(tab.sheet->layout());
  column->insertWidget(column->indexOf(tab.button->parentWidget()) + 1, row);
}

// A width of 0 or less hides the list. Any positive width is replaced by listWidth_ when that is
// set. For example, a splitter of 500 px, a width of 150 and a 5 px handle give sizes {150, 345};
// a splitter not yet laid out gets a browser share of 1 instead of a negative size.
void TMainWindow::SetListWidth(QueryTab& tab, int width) {
  if (width <= 0) {
    tab.list->setFixedWidth(0);
    tab.list->setVisible(false);
    return;
  }
  // The width the user gave the list last, on any tab, else the designed one.
  if (listWidth_ > 0) width = listWidth_;
  tab.list->setMinimumWidth(40);
  tab.list->setMaximumWidth(QWIDGETSIZE_MAX);
  tab.list->setVisible(true);
  const int rest = std::max(tab.splitter->width() - width - tab.splitter->handleWidth(), 1);
  tab.splitter->setSizes({width, rest});
}

// Called for every signal of a tab's query. The history is updated first, even while closing. The
// cards are synced if they still run, and the engine list and status panel are updated only for
// the current kind.
void TMainWindow::ResultMessage(QueryKind kind) {
  QueryTab& tab = Tab(kind);
  // Kept in the history whether its tab is on show or not.
  if (tab.query) {
    history_.Answers(kind, host::HistoryAnswers(tab.query->Core()));
    if (tab.query->Finished()) history_.Finished(kind);
  }
  if (closing_) return;
  if (!tab.query) return;
  // The cards show every answer of the tab's query, whichever tab is current; a stopped
  // query's cards keep what they had.
  if (TAnswerView* cards = tab.pane->Cards(); cards->Running()) {
    cards->Sync(TResultSnapshot::Take(tab.query->Core()).Answers(), tab.query->Core().Outcomes());
    if (tab.query->Finished()) cards->Finish(false);
  }
  // After a query of another kind has started, this kind's answers are still collected by its
  // query but no longer listed.
  if (kind != CurrentKind()) return;
  // The argument only needs to be positive: SetListWidth prefers the width the user last dragged.
  SetListWidth(tab, SysCfg.TreeWidth);
  const TEngineList::Progress progress = tab.engines->Refresh(*tab.query);
  // The dictionary's first answers are copied into dictEntry_ for the word-book star.
  if (kind == QueryKind::Dict)
    dictEntry_.Answers =
        host::FirstAnswers(tab.query->Core().DictResults(), dictEntry_.Word, dictEntry_.LangTar);
  // While answers are missing and engines are still pending, nothing is shown. When every engine
  // has finished without an answer, the no-result page and a summary replace the status. An
  // answered query that is not yet complete leaves the busy text in place.
  if (!progress.answered) {
    if (!progress.completed) return;
    try {
      tab.engines->ShowNoResult(progress.unanswered);
    } catch (const host::ResultFileError& e) {
      ShowError(this, ResultFileMessage(e));
      return;
    } catch (const std::exception& e) {
      ShowError(this,
                WithDetail(QStringLiteral("无法显示查询结果。"), QString::fromUtf8(e.what())));
      return;
    }
    // Nothing answered: why, not that the translation is complete.
    panels_[2]->setText(Q(host::NoAnswerSummary(progress.unanswered)));
    // The tooltip repeats the summary, which may be wider than the panel.
    panels_[2]->setToolTip(panels_[2]->text());
    return;
  }
  if (progress.completed) panels_[2]->setText(kDoneText);
}

// ---- Queries of the popup ----------------------------------------------------------------------

void TMainWindow::ShowQuery(QueryKind kind, const std::u16string& text) {
  {
    // The tab is filled here, not from CurrentText as a tab that comes into view is.
    const QSignalBlocker quiet(pageCtrl_);
    pageCtrl_->setCurrentIndex(QueryTabIndex(kind));
  }
  SetQueryText(kind, Q(text));
  StartButton(kind);
  ShowMain();
}

}  // namespace vostra::gui
