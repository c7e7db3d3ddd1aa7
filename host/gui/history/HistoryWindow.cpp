/*
 * Shows the query history in a window: a table of entries matching the search text, and the stored
 * answers of the selected entry as HTML. Every operation opens the history store anew through
 * OpenHistory; store errors become messages or an empty list. A short typing timer delays reloads
 * while the user types. Reload rebuilds the table and restores the current entry, and the window
 * reloads when shown and on THistoryEvents::Changed while visible. Ask again, delete and clear act
 * on entry ids kept on the time cells.
 */
#include "host/gui/history/HistoryWindow.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "common/AppPaths.h"
#include "common/StrUtil.h"
#include "host/core/AnswerJson.h"
#include "host/core/ResultPage.h"
#include "host/core/SysCfg.h"
#include "host/gui/base/Actions.h"
#include "host/gui/base/AppIcon.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "host/gui/base/WindowPlace.h"

namespace vostra::gui {

namespace {

// The entry's id, on the time's cell.
constexpr int kIdRole = Qt::UserRole;
// The newest this many matches are listed; a search finds older ones.
constexpr size_t kListed = 2000;
// Typing pauses this long before the list follows.
constexpr int kTypingPauseMs = 150;

// Any value outside the three kinds gets an empty caption.
QString KindCaption(host::QueryKind kind) {
  switch (kind) {
    case host::QueryKind::Dict: return QStringLiteral("词典");
    case host::QueryKind::Exam: return QStringLiteral("句库");
    case host::QueryKind::Text: return QStringLiteral("翻译");
  }
  return {};
}

// A language missing from the table is shown by its numeric id.
QString LanguageName(int32_t id) {
  const int row = host::LangIndex(id);
  return row >= 0 ? Q(host::LangNames[row]) : QString::number(id);
}

QString Direction(const host::HistoryEntry& entry) {
  return LanguageName(entry.LangSrc) + QStringLiteral("->") + LanguageName(entry.LangTar);
}

// Local time to the minute.
QString Time(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString HistoryErrorMessage(const host::DatabaseError& e) {
  return QStringLiteral("历史记录 %1 无法使用：%2")
      .arg(QPath(e.File()), QString::fromUtf8(e.Reason()));
}

// The user's history; a damaged one moved aside is said, one that cannot be opened too when
// `report`.
std::optional<host::QueryHistory> OpenHistory(QWidget* owner, bool report) {
  // A damaged history that was moved aside is reported even when report is false; only failures to
  // open depend on it.
  try {
    host::QueryHistory history(AppPaths::Current().QueryHistoryFile());
    if (!history.MovedAside().empty())
      ShowMessage(owner, QStringLiteral("历史记录已损坏，已移到 %1 保存，并新建了历史记录。")
                             .arg(QPath(history.MovedAside())));
    return history;
  } catch (const host::DatabaseError& e) {
    if (report) ShowError(owner, HistoryErrorMessage(e));
    return std::nullopt;
  }
}

QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setToolTip(text);
  return item;
}

// True only when the user answers Yes.
bool DefaultConfirmClear(QWidget* owner) {
  return QMessageBox::question(owner, QStringLiteral("清空历史"),
                               QStringLiteral("删除全部历史记录？此操作无法撤销。")) ==
         QMessageBox::Yes;
}

}  // namespace

// One instance per process, created on first use; recorders announce through it and windows
// listen.
THistoryEvents& THistoryEvents::Instance() {
  static THistoryEvents events;
  return events;
}

QString HistoryEntryHtml(const host::HistoryEntry& entry) {
  // The query text and engine names are escaped here; the answer bodies come from AnswerBody as
  // they are.
  QString html = QStringLiteral("<h3>%1</h3><p style=\"color:gray\">%2 · %3 · %4</p>")
                     .arg(Q(host::HtmlEscape(entry.Text)), KindCaption(entry.Kind),
                          Direction(entry), Time(entry.Asked));
  if (entry.Answers.empty()) html += QStringLiteral("<p>没有引擎给出结果。</p>");
  for (const auto& answer : entry.Answers)
    html += QStringLiteral("<h4>%1</h4>").arg(Q(host::HtmlEscape(answer.Engine))) +
            Q(host::AnswerBody(entry.Kind, answer.Json));
  return html;
}

THistoryWindow::THistoryWindow(QWidget* parent, Services services)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
  // A default is supplied so ClearAll can call confirmClear without checking; askAgain may stay
  // empty and is checked.
  if (!services_.confirmClear) services_.confirmClear = &DefaultConfirmClear;
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(QStringLiteral("历史"));
  setWindowIcon(AppIcon());
  resize(720, 460);

  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("edtSearch"));
  search_->setPlaceholderText(QStringLiteral("搜索查询和结果"));
  search_->setClearButtonEnabled(true);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("lblCount"));
  top->addWidget(search_, 1);
  top->addWidget(count_);
  column->addLayout(top);

  auto* split = new QSplitter(Qt::Horizontal, this);
  table_ = new QTableWidget(0, ColumnCount, split);
  table_->setObjectName(QStringLiteral("tblHistory"));
  table_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("类型"),
                                     QStringLiteral("查询"), QStringLiteral("方向")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Other columns size to their content; the query column takes the rest.
  header->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
  // The filter lets Delete and Enter act on the table (see eventFilter).
  table_->installEventFilter(this);
  answers_ = new QTextBrowser(split);
  answers_->setObjectName(QStringLiteral("txtAnswers"));
  // Clicked links do not navigate away from the shown answers.
  answers_->setOpenLinks(false);
  split->addWidget(table_);
  split->addWidget(answers_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  column->addWidget(split, 1);

  auto* bottom = new QHBoxLayout;
  askAgain_ = new QPushButton(QStringLiteral("再查一次"), this);
  askAgain_->setObjectName(QStringLiteral("btnAskAgain"));
  askAgain_->setToolTip(QStringLiteral("在主窗口中重新查询（双击也可）"));
  delete_ = new QPushButton(QStringLiteral("删除"), this);
  delete_->setObjectName(QStringLiteral("btnDelete"));
  delete_->setToolTip(QStringLiteral("删除选中的记录（Del）"));
  clear_ = new QPushButton(QStringLiteral("清空全部..."), this);
  clear_->setObjectName(QStringLiteral("btnClear"));
  off_ = new QLabel(this);
  off_->setObjectName(QStringLiteral("lblOff"));
  bottom->addWidget(askAgain_);
  bottom->addWidget(delete_);
  bottom->addWidget(off_, 1);
  bottom->addWidget(clear_);
  column->addLayout(bottom);

  typing_ = new QTimer(this);
  typing_->setSingleShot(true);
  typing_->setInterval(kTypingPauseMs);
  connect(typing_, &QTimer::timeout, this, [this] { Reload(); });
  // Each keystroke restarts the timer, so the list reloads once, 150 ms after typing pauses; Enter
  // reloads at once.
  connect(search_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    typing_->stop();
    Reload();
  });
  connect(table_, &QTableWidget::itemSelectionChanged, this, &THistoryWindow::ShowSelected);
  connect(table_, &QTableWidget::itemDoubleClicked, this, [this] { AskAgain(); });
  connect(askAgain_, &QPushButton::clicked, this, &THistoryWindow::AskAgain);
  connect(delete_, &QPushButton::clicked, this, &THistoryWindow::DeleteSelected);
  connect(clear_, &QPushButton::clicked, this, &THistoryWindow::ClearAll);
  // Hidden windows skip reloads; showEvent reloads when the window appears.
  connect(&THistoryEvents::Instance(), &THistoryEvents::Changed, this, [this] {
    if (isVisible()) Reload();
  });
  // Starts with the buttons disabled and the placeholder text shown.
  ShowSelected();
}

QString THistoryWindow::CountText() const { return count_->text(); }

void THistoryWindow::Reload(bool report) {
  // The current entry's id is remembered so the same entry can be made current again after the
  // rebuild; 0 when there is none.
  const QTableWidgetItem* current = table_->item(table_->currentRow(), TimeColumn);
  const qint64 shown = current ? current->data(kIdRole).toLongLong() : 0;
  std::vector<host::HistoryEntry> entries;
  bool usable = false;
  // When the store cannot be opened or searched, entries stay empty and the table is cleared.
  if (auto history = OpenHistory(this, report)) {
    try {
      entries = history->Search(U(search_->text()), kListed);
      usable = true;
    } catch (const host::DatabaseError& e) {
      if (report) ShowError(this, HistoryErrorMessage(e));
    }
  }
  {
    // Signals are blocked so ShowSelected runs once at the end, not for every row.
    const QSignalBlocker quiet(table_);
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
      const host::HistoryEntry& entry = entries[row];
      auto* time = Cell(Time(entry.Asked));
      time->setData(kIdRole, static_cast<qint64>(entry.Id));
      table_->setItem(row, TimeColumn, time);
      table_->setItem(row, KindColumn, Cell(KindCaption(entry.Kind)));
      table_->setItem(row, TextColumn, Cell(Q(entry.Text).simplified()));
      table_->setItem(row, DirectionColumn, Cell(Direction(entry)));
      if (entry.Id == shown) table_->setCurrentCell(row, TextColumn);
    }
  }
  const bool searching = !search_->text().trimmed().isEmpty();
  if (!usable)
    count_->setText(QStringLiteral("历史记录无法打开"));
  else if (entries.size() >= kListed)
    count_->setText(QStringLiteral("最新的 %1 条").arg(kListed));
  else
    count_->setText((searching ? QStringLiteral("找到 %1 条") : QStringLiteral("共 %1 条"))
                        .arg(entries.size()));
  clear_->setEnabled(usable);
  // Reads the settings on every reload, so the notice follows the switch.
  off_->setText(host::LoadHistorySettings(host::SysCfg.SettingsPath).Keep
                    ? QString()
                    : QStringLiteral("历史记录已关闭（可在设置中打开）"));
  ShowSelected();
}

// Reads the entry again from the store by its id. The result is empty when the current row is not
// selected, the store will not open, or the lookup throws.
std::optional<host::HistoryEntry> THistoryWindow::SelectedEntry() {
  const int row = table_->currentRow();
  const QTableWidgetItem* item = table_->item(row, TimeColumn);
  if (!item || !table_->selectionModel()->isRowSelected(row, {})) return std::nullopt;
  const qint64 id = item->data(kIdRole).toLongLong();
  auto history = OpenHistory(this, false);
  if (!history) return std::nullopt;
  try {
    return history->Get(id);
  } catch (const host::DatabaseError&) {
    return std::nullopt;
  }
}

void THistoryWindow::ShowSelected() {
  // Delete needs only a selection; Ask again also needs the current entry to be readable.
  const bool selected = !table_->selectionModel()->selectedRows().isEmpty();
  delete_->setEnabled(selected);
  const auto entry = selected ? SelectedEntry() : std::nullopt;
  askAgain_->setEnabled(entry.has_value());
  if (entry)
    answers_->setHtml(HistoryEntryHtml(*entry));
  else
    answers_->setHtml(QStringLiteral("<p style=\"color:gray\">选择一条记录，查看当时的结果。</p>"));
}

void THistoryWindow::AskAgain() {
  const auto entry = SelectedEntry();
  if (entry && services_.askAgain) services_.askAgain(entry->Kind, entry->Text);
}

void THistoryWindow::DeleteSelected() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows(TimeColumn);
  if (rows.isEmpty()) return;
  auto history = OpenHistory(this, true);
  if (!history) return;
  try {
    // An error stops at the failing row and the rows before it stay deleted; the list is reloaded
    // in either case.
    for (const QModelIndex& index : rows) history->Remove(index.data(kIdRole).toLongLong());
  } catch (const host::DatabaseError& e) {
    ShowError(this, HistoryErrorMessage(e));
  }
  Reload();
}

void THistoryWindow::ClearAll() {
  // Nothing is opened or changed unless the user confirms.
  if (!services_.confirmClear(this)) return;
  auto history = OpenHistory(this, true);
  if (!history) return;
  try {
    history->Clear();
  } catch (const host::DatabaseError& e) {
    ShowError(this, HistoryErrorMessage(e));
  }
  Reload();
}

void THistoryWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Reports errors on showing, unlike the quiet reloads that follow typing.
  Reload(true);
}

bool THistoryWindow::eventFilter(QObject* watched, QEvent* e) {
  // Delete and Return/Enter are consumed here; other keys reach the table.
  if (watched == table_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Delete) {
      DeleteSelected();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      AskAgain();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// A single window is kept; the QPointer empties when it is destroyed, and the next call makes a
// new one.
THistoryWindow* ShowHistoryWindow(TMainWindow& main) {
  static QPointer<THistoryWindow> window;
  if (!window) {
    THistoryWindow::Services services;
    services.askAgain = [&main](host::QueryKind kind, const std::u16string& text) {
      main.ShowQuery(kind, text);
    };
    window = new THistoryWindow(&main, services);
  }
  const bool shown = window->isVisible();
  // Over the main window each time it comes up, never larger than the screen.
  if (!shown) FitWindow(window, QSize(720, 460), &main);
  window->show();
  // An already visible window gets no showEvent, so it is reloaded here.
  if (shown) window->Reload(true);
  window->raise();
  window->activateWindow();
  return window;
}

// Adds the 历史 action to the window menu group and as a toolbar icon button; triggering it opens
// the history window.
QAction* InstallHistory(TActions& actions, TMainWindow& main) {
  const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
  const auto button = TButtonPlace::Icon(20, "btnHistory", icon, QStringLiteral("历史"), {22, 18});
  return actions.Add(
      &main, {"actHistory", QStringLiteral("历史(&Y)"), TMenuPlace{MenuGroup::Window, 40}, button},
      [&main] { ShowHistoryWindow(main); });
}

}  // namespace vostra::gui
