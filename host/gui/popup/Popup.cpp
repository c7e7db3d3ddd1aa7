#include "host/gui/popup/Popup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWindow>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "host/core/SelectionText.h"
#include "host/core/SysCfg.h"
#include "host/core/ViewSettings.h"
#include "host/gui/views/AnswerPane.h"
#include "host/gui/views/AnswerView.h"
#include "host/gui/views/Browser.h"
#include "host/gui/views/EngineList.h"
#include "host/gui/base/Foreground.h"
#include "host/gui/views/LanguageBar.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "host/gui/wordbook/WordBookStar.h"

namespace vostra::gui {

using host::QueryKind;

namespace {

const QString kBusyText = QStringLiteral("正在翻译...");
const QString kDoneText = QStringLiteral("翻译完成.");
// Room for the language bar and a few answer cards.
constexpr QSize kPopupSize(460, 360);
// The least a popup beside a large rectangle shrinks to before it would rather cover it.
constexpr QSize kSmallestPopup(320, 200);
constexpr int kListWidth = 104;
// The popup keeps clear of the mouse pointer.
constexpr QPoint kPointerGap(12, 16);
// The frame drawn around the popup: a line and a shadow on the right and at the bottom.
constexpr int kBorder = 1;
constexpr int kShadow = 3;

// The popup's own result pages, beside the main window's result0.html and result1.html: the
// main window's page stays as it is while the popup shows others.
std::filesystem::path PopupResultFile(int index) {
  return host::SysCfg.ResultFile0.parent_path() / ("result" + std::to_string(2 + index) + ".html");
}

}  // namespace

QRect PopupBeside(QSize size, const QRect& avoid, const QRect& available, int indent) {
  const int right = available.right() + 1, bottom = available.bottom() + 1;
  const auto clampX = [&](int x) {
    return std::max(std::min(x, right - size.width()), available.left());
  };
  const auto clampY = [&](int y) {
    return std::max(std::min(y, bottom - size.height()), available.top());
  };
  const int below = avoid.bottom() + 1, above = avoid.top() - size.height();
  if (below + size.height() <= bottom)
    return QRect(QPoint(clampX(avoid.left() + indent), below), size);
  if (above >= available.top()) return QRect(QPoint(clampX(avoid.left() + indent), above), size);
  // Too tall for either: beside it, where there is room.
  const int y = clampY(avoid.top());
  if (avoid.right() + 1 + size.width() <= right) return QRect(QPoint(avoid.right() + 1, y), size);
  if (avoid.left() - size.width() >= available.left())
    return QRect(QPoint(avoid.left() - size.width(), y), size);
  // No side has room for the whole popup: a smaller one beside it, in the roomiest band above or
  // below (else left or right), when that still leaves a useful popup.
  const int roomBelow = bottom - below, roomAbove = avoid.top() - available.top();
  const int roomRight = right - (avoid.right() + 1), roomLeft = avoid.left() - available.left();
  if (std::max(roomBelow, roomAbove) >= kSmallestPopup.height()) {
    const QSize smaller(size.width(), std::min(size.height(), std::max(roomBelow, roomAbove)));
    const int y = roomBelow >= roomAbove ? below : avoid.top() - smaller.height();
    return QRect(QPoint(clampX(avoid.left() + indent), y), smaller);
  }
  if (std::max(roomRight, roomLeft) >= kSmallestPopup.width()) {
    const QSize smaller(std::min(size.width(), std::max(roomRight, roomLeft)), size.height());
    const int x = roomRight >= roomLeft ? avoid.right() + 1 : avoid.left() - smaller.width();
    return QRect(QPoint(x, y), smaller);
  }
  // Not even that: where the most of the popup stays clear of it.
  const int x = clampX(avoid.left() + indent);
  return QRect(
      QPoint(x, bottom - below >= avoid.top() - available.top() ? clampY(below) : clampY(above)),
      size);
}

QRect PopupPlace(QSize size, QPoint near, const QRect& available) {
  // The line under the pointer, as high above it as the gap below it.
  const QRect line(near.x(), near.y() - kPointerGap.y(), 1, 2 * kPointerGap.y());
  return PopupBeside(size, line, available, kPointerGap.x());
}

TPopup::TPopup(TMainWindow& main)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      main_(main),
      pages_(PopupResultFile(0), PopupResultFile(1)) {
  setObjectName(QStringLiteral("Popup"));
  setWindowTitle(QStringLiteral("Vostra划词翻译"));
  try {
    modelText_ = host::ReadModelText(host::SysCfg.ModelFile);
  } catch (const std::exception&) {
    // The main window has said so already; the pages go without the template's frame.
  }
  kindTabs_[0].kind = QueryKind::Dict;
  kindTabs_[1].kind = QueryKind::Exam;
  kindTabs_[2].kind = QueryKind::Text;
  BuildControls();
  resize(kPopupSize);
}

// The tabs' queries go with their members, cancelled, before the controls do.
TPopup::~TPopup() = default;

TPopup::KindTab& TPopup::Tab(QueryKind kind) { return kindTabs_[QueryTabIndex(kind)]; }
const TPopup::KindTab& TPopup::Tab(QueryKind kind) const { return kindTabs_[QueryTabIndex(kind)]; }
QListWidget* TPopup::EngineList(QueryKind kind) const { return Tab(kind).list; }
TAnswerPane* TPopup::AnswerPane(QueryKind kind) const { return Tab(kind).pane; }
TBrowser* TPopup::Browser(QueryKind kind) const { return Tab(kind).browser; }
QString TPopup::StatusText() const { return status_->text(); }
QString TPopup::QueriedText(QueryKind kind) const { return Q(Tab(kind).text); }
bool TPopup::Pinned() const { return pin_->isChecked(); }
void TPopup::SetPinned(bool pinned) { pin_->setChecked(pinned); }

QueryKind TPopup::CurrentKind() const {
  return kindTabs_[std::clamp(tabs_->currentIndex(), 0, 2)].kind;
}

void TPopup::BuildControls() {
  // A frame and a shadow of its own (paintEvent): the window has none from the desktop, and
  // over a white window it would not stand out.
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4 + kBorder, 4 + kBorder, 4 + kBorder + kShadow,
                             2 + kBorder + kShadow);
  column->setSpacing(3);

  auto* strip = new QHBoxLayout;
  strip->setSpacing(3);
  query_ = new QLineEdit(this);
  query_->setObjectName(QStringLiteral("editQuery"));
  query_->setClearButtonEnabled(true);
  pin_ = new QToolButton(this);
  pin_->setObjectName(QStringLiteral("btnPin"));
  pin_->setText(QStringLiteral("固定"));
  pin_->setCheckable(true);
  pin_->setToolTip(QStringLiteral("固定后点击别处不关闭（仅对本次弹出有效）"));
  // Pressed as plainly as a pressed key.
  pin_->setStyleSheet(
      QStringLiteral("QToolButton#btnPin:checked { background: palette(highlight); color: "
                     "palette(highlighted-text);"
                     " border: 1px solid palette(dark); border-radius: 3px; padding: 2px 6px; }"));
  toMain_ = new QPushButton(QStringLiteral("在主窗口中打开"), this);
  toMain_->setObjectName(QStringLiteral("btnToMain"));
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("btnClose"));
  close_->setText(QStringLiteral("×"));
  close_->setToolTip(QStringLiteral("关闭 (Esc)"));
  close_->setAutoRaise(true);
  star_ = new TWordBookStar(this, [this] { return dictEntry_; });
  strip->addWidget(query_, 1);
  strip->addWidget(star_);
  strip->addWidget(pin_);
  strip->addWidget(toMain_);
  strip->addWidget(close_);
  column->addLayout(strip);
  languageBar_ = new TLanguageBar(host::ViewSettings().Popup, this);
  column->addWidget(languageBar_);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("popupTabs"));
  tabs_->setDocumentMode(true);
  const std::array<QString, 3> captions = {QStringLiteral("词典"), QStringLiteral("句库"),
                                           QStringLiteral("翻译")};
  for (size_t i = 0; i < kindTabs_.size(); ++i) {
    KindTab& tab = kindTabs_[i];
    // One engine at a time: the list beside the result page; by default every answer as cards.
    auto* single = new QWidget;
    auto* row = new QHBoxLayout(single);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    tab.list = new QListWidget(single);
    tab.list->setFixedWidth(kListWidth);
    tab.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab.list->setVisible(false);
    tab.browser = CreateBrowser(single);
    row->addWidget(tab.list);
    row->addWidget(tab.browser, 1);
    tab.engines = new TEngineList(tab.kind, tab.list, tab.browser,
                                  {&pages_, &modelText_, [&tab] { return tab.text; }});
    connect(tab.engines, &TEngineList::PageNotWritten, this,
            [this](const QString& message) { ShowMessage(this, message); });
    tab.pane = new TAnswerPane(tab.kind, single);
    tab.sheet = tab.pane;
    connect(tab.pane, &TAnswerPane::StopRequested, this, [this, &tab] { StopQuery(tab.kind); });
    connect(tab.pane, &TAnswerPane::EngineChosen, this,
            [&tab](const std::u16string& engine) { tab.engines->SelectEngine(engine); });
    tabs_->addTab(tab.sheet, captions[i]);
  }
  column->addWidget(tabs_, 1);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("popupStatus"));
  column->addWidget(status_);

  connect(query_, &QLineEdit::returnPressed, this, [this] { StartQuery(CurrentKind()); });
  // A text the user typed is the popup's own query.
  connect(query_, &QLineEdit::textEdited, this, [this] { origin_ = host::QueryOrigin::Popup; });
  connect(tabs_, &QTabWidget::currentChanged, this, &TPopup::TabChanged);
  connect(toMain_, &QPushButton::clicked, this, &TPopup::OpenInMainWindow);
  connect(close_, &QToolButton::clicked, this, &QWidget::hide);
  // Esc wherever the focus is, the result page included; in the query line it first stops a
  // query that runs.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    const QueryKind kind = CurrentKind();
    if (query_->hasFocus() && Tab(kind).pane->Cards()->Running())
      StopQuery(kind);
    else
      hide();
  });
  // A click into another window of the program: Qt counts a tool window as active together with
  // it and says nothing to the popup, so the popup follows the focus itself.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (!focus || !isVisible() || Pinned() || focus == windowHandle()) return;
    if (focus->transientParent() == windowHandle()) return;  // a message of the popup's own
    hide();
  });
}

namespace {

QRect AvailableNear(QPoint point, QSize fallback) {
  const QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), fallback);
}

}  // namespace

void TPopup::Present(const QString& text, std::optional<QueryKind> kind, QPoint near,
                     host::QueryOrigin origin) {
  origin_ = origin;
  const QSize wanted = WantedSize();
  PresentAt(text, kind, PopupPlace(wanted, near, AvailableNear(near, wanted)));
}

void TPopup::PresentBeside(const QString& text, std::optional<QueryKind> kind, const QRect& area,
                           host::QueryOrigin origin) {
  origin_ = origin;
  const QSize wanted = WantedSize();
  PresentAt(text, kind, PopupBeside(wanted, area, AvailableNear(area.center(), wanted)));
}

QSize TPopup::WantedSize() {
  if (wantedSize_.isEmpty() || size() != placedSize_) wantedSize_ = size();
  return wantedSize_;
}

void TPopup::PresentAt(const QString& text, std::optional<QueryKind> kind, const QRect& place) {
  // The punctuation around a word is dropped only for a dictionary lookup of that word.
  host::SelectionQuery query = host::QueryForSelection(U(text));
  if (kind && *kind != query.kind) query = {host::CleanSelection(U(text)), *kind};

  // A pinned popup stays where the user left it.
  if (!(isVisible() && Pinned())) {
    setGeometry(place);
    placedSize_ = place.size();
  }
  UpdateMainWindowButton();
  query_->setText(Q(query.text));
  {
    // The tab is chosen here; its query starts below, once.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(QueryTabIndex(query.kind));
  }
  star_->setVisible(query.kind == QueryKind::Dict);
  show();
  BringToForeground(this);
  if (query.text.empty()) {
    query_->setFocus();
    return;
  }
  tabs_->currentWidget()->setFocus();
  StartQuery(query.kind);
}

void TPopup::StartQuery(QueryKind kind) {
  KindTab& tab = Tab(kind);
  const std::u16string text = host::CleanSelection(U(query_->text()));
  if (text.empty()) return;
  tab.engines->Clear();
  tab.list->setVisible(false);
  tab.text = text;
  tab.firstAnswerShown = false;
  tab.browser->SetBodyHtml(Q(host::QueryHeading(text)));
  status_->setText(kBusyText);
  const host::TDirection direction = languageBar_->DirectionFor(text);
  if (kind == QueryKind::Dict) {
    dictEntry_ = {text, direction.Source, direction.Target, {}, 0};
    static_cast<TWordBookStar*>(star_)->Refresh();
  }
  std::vector<std::u16string> engines;
  const auto& switches = kind == QueryKind::Dict   ? host::SysCfg.DictSwitches
                         : kind == QueryKind::Exam ? host::SysCfg.ExamSwitches
                                                   : host::SysCfg.TextSwitches;
  for (const auto& line : switches)
    if (host::SwitchOn(line)) engines.push_back(host::SwitchName(line));
  tab.pane->Cards()->Begin(text, direction.Source, direction.Target, engines);
  history_.Started(kind, text, direction.Source, direction.Target, origin_);
  tab.query = main_.Queries().Start(kind, {text, direction.Source, direction.Target, {}});
  connect(tab.query.get(), &TQuery::answered, this, [this, kind] { ResultMessage(kind); });
  connect(tab.query.get(), &TQuery::outcome, this, [this, kind] { ResultMessage(kind); });
  connect(tab.query.get(), &TQuery::finished, this, [this, kind] { ResultMessage(kind); });
}

void TPopup::StopQuery(QueryKind kind) {
  KindTab& tab = Tab(kind);
  if (!tab.pane->Cards()->Running()) return;
  if (tab.query) tab.query->cancel();
  tab.pane->Cards()->Finish(true);
  if (kind == CurrentKind()) status_->setText(QStringLiteral("已停止"));
}

void TPopup::TabChanged(int index) {
  if (index < 0 || index >= static_cast<int>(kindTabs_.size())) return;
  // Another kind of answer for the same text: the tab asks for it when it comes into view.
  const KindTab& tab = kindTabs_[index];
  star_->setVisible(tab.kind == QueryKind::Dict);
  if (tab.text != host::CleanSelection(U(query_->text()))) StartQuery(tab.kind);
}

void TPopup::ResultMessage(QueryKind kind) {
  KindTab& tab = Tab(kind);
  if (!tab.query) return;
  const TEngineList::Progress progress = tab.engines->Refresh(*tab.query);
  tab.list->setVisible(tab.list->count() > 0);
  TAnswerView* cards = tab.pane->Cards();
  if (cards->Running()) {
    cards->Sync(tab.engines->Answers().Answers(), progress.outcomes);
    if (progress.completed) cards->Finish(false);
  }
  if (kind == QueryKind::Dict)
    dictEntry_.Answers =
        host::FirstAnswers(tab.query->Core().DictResults(), dictEntry_.Word, dictEntry_.LangTar);
  history_.Answers(kind, host::HistoryAnswers(tab.query->Core()));
  if (tab.query->Finished()) history_.Finished(kind);
  if (progress.answered && !tab.firstAnswerShown) {
    // A glance is what the popup is for: the first answer shows without a click.
    tab.firstAnswerShown = true;
    tab.list->setCurrentRow(0);
  }
  if (!progress.completed) return;
  if (!progress.answered) {
    try {
      tab.engines->ShowNoResult(progress.unanswered);
    } catch (const host::ResultFileError& e) {
      status_->setText(ResultFileMessage(e));
      return;
    } catch (const std::exception&) {
    }
  }
  // Nothing answered: why, not that the translation is complete.
  if (kind == CurrentKind())
    status_->setText(progress.answered ? kDoneText : Q(host::NoAnswerSummary(progress.unanswered)));
}

void TPopup::UpdateMainWindowButton() {
  // A dialog of the main window (settings, about, a message) holds it: the popup leaves it be.
  const QWidget* modal = QApplication::activeModalWidget();
  const bool held = modal && !(modal->parentWidget() && modal->parentWidget()->window() == this);
  toMain_->setEnabled(!held);
  toMain_->setToolTip(held ? QStringLiteral("主窗口有对话框未关闭，请先关闭它")
                           : QStringLiteral("在主窗口中查看这次查询"));
}

void TPopup::OpenInMainWindow() {
  UpdateMainWindowButton();
  if (!toMain_->isEnabled()) return;
  const std::u16string text = host::CleanSelection(U(query_->text()));
  const QueryKind kind = CurrentKind();
  hide();
  if (!text.empty())
    main_.ShowQuery(kind, text);
  else
    main_.ShowMain();
}

bool TPopup::event(QEvent* e) {
  switch (static_cast<int>(e->type())) {
    case QEvent::WindowDeactivate:
      // A click elsewhere: the popup goes, unless it is pinned.
      if (!Pinned() && isVisible()) hide();
      break;
    case QEvent::WindowActivate: UpdateMainWindowButton(); break;
    default: break;
  }
  return QWidget::event(e);
}

void TPopup::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (e->spontaneous()) return;
  // The pin was for this popup: the next one closes on a click elsewhere again.
  SetPinned(false);
  emit Closed();
}

void TPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect body = rect().adjusted(0, 0, -kShadow, -kShadow);
  // The shadow: a few lines darkening outwards, offset to the right and down.
  for (int i = 0; i < kShadow; ++i) {
    painter.setPen(QColor(0, 0, 0, 70 - 20 * i));
    painter.drawLine(body.right() + 1 + i, body.top() + kShadow + i, body.right() + 1 + i,
                     body.bottom() + 1 + i);
    painter.drawLine(body.left() + kShadow + i, body.bottom() + 1 + i, body.right() + i,
                     body.bottom() + 1 + i);
  }
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(body.adjusted(0, 0, -1, -1));
}

}  // namespace vostra::gui
