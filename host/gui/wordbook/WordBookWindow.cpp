/*
 * Builds the word book window: a search field and sort choice over a table of the book's words,
 * delete and export buttons, and the Anki panel. Reload alone fills the table; it reopens the book
 * each time, lists the entries for the search text and sort, and keeps the selection across the
 * refill through the word and direction stored on each row's word cell. Changes made here or by
 * any star go through TWordBookEvents, whose Changed signal triggers Reload, so DeleteSelected
 * does not refill the table itself. ShowWordBookWindow keeps one window for the program, and
 * InstallWordBook adds the action that opens it.
 */
#include "host/gui/wordbook/WordBookWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <tuple>

#include "common/StrUtil.h"
#include "host/core/SysCfg.h"
#include "host/gui/wordbook/AnkiPanel.h"
#include "host/gui/base/Actions.h"
#include "host/gui/base/AppIcon.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "host/gui/wordbook/WordBookStar.h"
#include "host/gui/base/WindowPlace.h"

namespace vostra::gui {

namespace {

// What a row of the table is: its word and direction, kept on the word's cell.
constexpr int kWordRole = Qt::UserRole;
constexpr int kSourceRole = Qt::UserRole + 1;
constexpr int kTargetRole = Qt::UserRole + 2;

using RowKey = std::tuple<QString, int, int>;

// An id missing from the language list is shown as its number.
QString LanguageName(int32_t id) {
  const int row = host::LangIndex(id);
  return row >= 0 ? Q(host::LangNames[row]) : QString::number(id);
}

// Without a tip the tooltip is the cell's own text, so text too wide for its column can still be
// read.
QTableWidgetItem* Cell(const QString& text, const QString& tip = {}) {
  auto* item = new QTableWidgetItem(text);
  item->setToolTip(tip.isEmpty() ? text : tip);
  return item;
}

QString DefaultChooseFile(QWidget* owner, const QString& caption, const QString& suggested,
                          const QString& filter) {
  return QFileDialog::getSaveFileName(owner, caption, suggested, filter);
}

}  // namespace

TWordBookWindow::TWordBookWindow(QWidget* parent, Services services)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
  // A chooseFile given in the services takes the place of the standard save dialog.
  if (!services_.chooseFile) services_.chooseFile = &DefaultChooseFile;
  setObjectName(QStringLiteral("WordBookWindow"));
  setWindowTitle(QStringLiteral("生词本"));
  setWindowIcon(AppIcon());
  resize(620, 440);

  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("edtSearch"));
  search_->setPlaceholderText(QStringLiteral("搜索单词"));
  search_->setClearButtonEnabled(true);
  sortBox_ = new QComboBox(this);
  sortBox_->setObjectName(QStringLiteral("cboxSort"));
  // The item data is the sort value, which SetSort finds again with findData.
  sortBox_->addItem(QStringLiteral("按日期"), int(host::WordBookSort::ByDate));
  sortBox_->addItem(QStringLiteral("按单词"), int(host::WordBookSort::ByWord));
  top->addWidget(search_, 1);
  top->addWidget(sortBox_);
  column->addLayout(top);

  table_ = new QTableWidget(0, ColumnCount, this);
  table_->setObjectName(QStringLiteral("tblWords"));
  table_->setHorizontalHeaderLabels({QStringLiteral("单词"), QStringLiteral("方向"),
                                     QStringLiteral("释义"), QStringLiteral("日期")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(AnswersColumn, QHeaderView::Stretch);
  header->setSortIndicatorShown(true);
  header->setSectionsClickable(true);
  // Lets Del on the table delete the selection; see eventFilter.
  table_->installEventFilter(this);
  column->addWidget(table_, 1);

  auto* bottom = new QHBoxLayout;
  delete_ = new QPushButton(QStringLiteral("删除"), this);
  delete_->setObjectName(QStringLiteral("btnDelete"));
  delete_->setToolTip(QStringLiteral("删除选中的单词（Del）"));
  exportAnki_ = new QPushButton(QStringLiteral("导出到Anki..."), this);
  exportAnki_->setObjectName(QStringLiteral("btnExportAnki"));
  exportAnki_->setToolTip(QStringLiteral("把全部单词导出为 Anki 可导入的文本文件"));
  exportCsv_ = new QPushButton(QStringLiteral("导出CSV..."), this);
  exportCsv_->setObjectName(QStringLiteral("btnExportCsv"));
  exportCsv_->setToolTip(QStringLiteral("把全部单词导出为 CSV 文件"));
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("lblCount"));
  bottom->addWidget(delete_);
  bottom->addWidget(count_, 1);
  bottom->addWidget(exportAnki_);
  bottom->addWidget(exportCsv_);
  column->addLayout(bottom);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("lblMessage"));
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(message_);
  // Anki gets the selected words, or all of them, oldest first as an export has them.
  anki_ = new TAnkiPanel(this, [this] {
    std::vector<host::WordBookEntry> entries;
    // Called by the panel's Send on the window thread; the words are read from the book, not from
    // the table's text.
    auto book = OpenWordBook(this);
    if (!book) return entries;
    try {
      // Selected rows are looked up by word and direction; a row whose word has left the book
      // meanwhile is skipped.
      const QModelIndexList rows = table_->selectionModel()->selectedRows(WordColumn);
      for (const QModelIndex& index : rows)
        if (auto entry =
                book->Find(U(index.data(kWordRole).toString()), index.data(kSourceRole).toInt(),
                           index.data(kTargetRole).toInt()))
          entries.push_back(std::move(*entry));
      // With no selection, the ByDate list, newest first, is reversed to oldest first.
      if (rows.isEmpty()) entries = book->List({}, host::WordBookSort::ByDate);
      if (rows.isEmpty()) std::reverse(entries.begin(), entries.end());
    } catch (const host::WordBookError& e) {
      ShowError(this, WordBookErrorMessage(e));
    }
    return entries;
  });
  column->addWidget(anki_);

  connect(search_, &QLineEdit::textChanged, this, [this] { Reload(); });
  // SetSort blocks its own change to the box, so this runs only for the user's choice.
  connect(sortBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetSort(host::WordBookSort(sortBox_->itemData(index).toInt())); });
  connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
    // Clicking Word or Date always sets that column's fixed order; a second click does not reverse
    // it.
    if (section == WordColumn)
      SetSort(host::WordBookSort::ByWord);
    else if (section == DateColumn)
      SetSort(host::WordBookSort::ByDate);
    else
      SetSort(sort_);  // the indicator stays where the order is
  });
  connect(table_, &QTableWidget::itemSelectionChanged, this,
          [this] { delete_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty()); });
  connect(delete_, &QPushButton::clicked, this, &TWordBookWindow::DeleteSelected);
  connect(exportAnki_, &QPushButton::clicked, this, [this] { Export(host::ExportFormat::Anki); });
  connect(exportCsv_, &QPushButton::clicked, this, [this] { Export(host::ExportFormat::Csv); });
  // Every announced change, this window's own deletions included, refills the table.
  connect(&TWordBookEvents::Instance(), &TWordBookEvents::Changed, this, [this] { Reload(); });

  // Fills the table once before the window is first shown.
  SetSort(host::WordBookSort::ByDate);
  // Esc closes the window, wherever the focus is in it.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
}

QString TWordBookWindow::CountText() const { return count_->text(); }
QString TWordBookWindow::MessageText() const { return message_->text(); }

void TWordBookWindow::SetSort(host::WordBookSort sort) {
  sort_ = sort;
  {
    // Blocked so that setting the box does not call SetSort again through currentIndexChanged.
    const QSignalBlocker quiet(sortBox_);
    sortBox_->setCurrentIndex(sortBox_->findData(int(sort)));
  }
  // Newest first, or A to Z.
  table_->horizontalHeader()->setSortIndicator(
      sort == host::WordBookSort::ByWord ? WordColumn : DateColumn,
      sort == host::WordBookSort::ByWord ? Qt::AscendingOrder : Qt::DescendingOrder);
  Reload();
}

// `report` decides whether a book that cannot be opened or listed is shown to the user as an
// error; otherwise the failure shows only in the count label and the disabled export buttons.
void TWordBookWindow::Reload(bool report) {
  // Saved by word and direction rather than row number, since the refill may order or filter the
  // rows differently.
  std::set<RowKey> selected;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows(WordColumn))
    selected.emplace(index.data(kWordRole).toString(), index.data(kSourceRole).toInt(),
                     index.data(kTargetRole).toInt());
  // Blocked so itemSelectionChanged does not fire for each row; the delete button is set once at
  // the end instead.
  const QSignalBlocker quiet(table_);
  table_->clearSelection();
  table_->setRowCount(0);

  std::vector<host::WordBookEntry> entries;
  bool usable = false;
  if (auto book = OpenWordBook(this, !report)) {
    try {
      entries = book->List(Trim(U(search_->text())), sort_);
      usable = true;
    } catch (const host::WordBookError& e) {
      if (report) ShowError(this, WordBookErrorMessage(e));
    }
  }
  exportAnki_->setEnabled(usable);
  exportCsv_->setEnabled(usable);
  // Example: 12 entries with an empty search read "共 12 个单词"; with search text, "找到 12 个单词".
  if (!usable)
    count_->setText(QStringLiteral("生词本无法打开"));
  else if (search_->text().trimmed().isEmpty())
    count_->setText(QStringLiteral("共 %1 个单词").arg(entries.size()));
  else
    count_->setText(QStringLiteral("找到 %1 个单词").arg(entries.size()));

  table_->setRowCount(static_cast<int>(entries.size()));
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    const host::WordBookEntry& entry = entries[row];
    QStringList answers;
    // Answers are joined by " | " in the cell and one per line in the tooltip.
    for (const auto& answer : entry.Answers)
      answers << Q(answer.Engine) + QStringLiteral(": ") + Q(answer.Text);
    auto* word = Cell(Q(entry.Word));
    word->setData(kWordRole, Q(entry.Word));
    word->setData(kSourceRole, entry.LangSrc);
    word->setData(kTargetRole, entry.LangTar);
    table_->setItem(row, WordColumn, word);
    table_->setItem(
        row, DirectionColumn,
        Cell(LanguageName(entry.LangSrc) + QStringLiteral("->") + LanguageName(entry.LangTar)));
    table_->setItem(row, AnswersColumn,
                    Cell(answers.join(QStringLiteral(" | ")), answers.join(QLatin1Char('\n'))));
    table_->setItem(row, DateColumn,
                    Cell(QDateTime::fromSecsSinceEpoch(entry.Added)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    // A word deleted meanwhile is not found here, so its row is not selected again.
    if (selected.count(RowKey{Q(entry.Word), entry.LangSrc, entry.LangTar})) table_->selectRow(row);
  }
  delete_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty());
}

void TWordBookWindow::DeleteSelected() {
  // An error ends the loop at that word; the announcement still follows.
  const QModelIndexList rows = table_->selectionModel()->selectedRows(WordColumn);
  if (rows.isEmpty()) return;
  auto book = OpenWordBook(this);
  if (!book) return;
  try {
    for (const QModelIndex& index : rows)
      book->Remove(U(index.data(kWordRole).toString()), index.data(kSourceRole).toInt(),
                   index.data(kTargetRole).toInt());
  } catch (const host::WordBookError& e) {
    ShowError(this, WordBookErrorMessage(e));
  }
  // The announcement refills this window and every star from the book as the removals left it.
  table_->clearSelection();
  TWordBookEvents::Instance().Announce();
}

void TWordBookWindow::Export(host::ExportFormat format) {
  const bool csv = format == host::ExportFormat::Csv;
  const QString file = services_.chooseFile(
      this, csv ? QStringLiteral("导出为CSV") : QStringLiteral("导出到Anki"),
      QDir::home().filePath(csv ? QStringLiteral("生词本.csv") : QStringLiteral("生词本.txt")),
      csv ? QStringLiteral("CSV 文件 (*.csv)") : QStringLiteral("Anki 文本文件 (*.txt)"));
  // An empty name means the dialog was cancelled, and nothing is written.
  if (file.isEmpty()) return;
  auto book = OpenWordBook(this);
  if (!book) return;
  try {
    const size_t written = book->Export(std::filesystem::path(file.toStdString()), format);
    message_->setText(QStringLiteral("已导出 %1 个单词到 %2").arg(written).arg(file));
  } catch (const host::WordBookError& e) {
    ShowError(this, WithDetail(QStringLiteral("无法导出到 %1。").arg(QPath(e.File())),
                               QString::fromUtf8(e.Reason())));
  }
}

void TWordBookWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Each showing reloads with errors reported, so an unusable book is told to the user when the
  // window opens.
  Reload(true);
}

void TWordBookWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Words kept meanwhile elsewhere (the command line) show when the window comes to the front.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Reload();
}

bool TWordBookWindow::eventFilter(QObject* watched, QEvent* e) {
  // Del on the table is consumed after deleting; other keys and objects go to the base filter.
  if (watched == table_ && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    DeleteSelected();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

TWordBookWindow* ShowWordBookWindow(QWidget* owner) {
  // A QPointer, so a destroyed window is noticed and made anew, parented to the owner of that
  // call.
  static QPointer<TWordBookWindow> window;
  // Taken before the window is made, so a new window counts as not shown and is placed.
  const bool shown = window && window->isVisible();
  if (!window) window = new TWordBookWindow(owner);
  // Over the window it was opened from, each time it comes up.
  if (!shown) FitWindow(window, QSize(620, 440), owner);
  window->show();
  // show() on a visible window sends no show event, so the reporting reload is done here instead.
  if (shown) window->Reload(true);
  window->raise();
  window->activateWindow();
  return window;
}

QAction* InstallWordBook(TActions& actions, QWidget* owner) {
  // The button shows a list, so that the five tabs keep their room.
  const QIcon list = QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  const auto button =
      TButtonPlace::Icon(10, "btnWordBook", list, QStringLiteral("生词本"), {22, 18});
  // The action opens the single window, or brings it up, over `owner`.
  return actions.Add(
      owner,
      {"actWordBook", QStringLiteral("生词本(&W)"), TMenuPlace{MenuGroup::Window, 30}, button},
      [owner] { ShowWordBookWindow(owner); });
}

}  // namespace vostra::gui
