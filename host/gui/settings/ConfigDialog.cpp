/*
 * Builds and runs the settings dialog. A column of flat buttons on the left picks a page from a
 * stacked widget: first the four built-in pages (direction and three engine switch lists), then
 * one page from each factory in the registry. The constructor fills the controls from SysCfg. Each
 * direction pick by the user goes through ApplyDirection, which runs the settings' Chinese rule on
 * both combo boxes. Only an accepted dialog saves: done calls SaveChoices, which writes the
 * direction and switch lists inside one settings batch and then asks each extra page to save
 * itself.
 */
#include "host/gui/settings/ConfigDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "host/core/Settings.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "host/gui/base/WindowPlace.h"

namespace vostra::gui {

using host::SysCfg;

namespace {

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Adds one checkable row per switch line, in the vector's order, so row i stands for switches[i];
// TakeChecks relies on that match of indices.
void FillChecks(QListWidget* list, const std::vector<std::u16string>& switches) {
  for (const auto& line : switches) {
    auto* item = new QListWidgetItem(Q(host::SwitchName(line)), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(host::SwitchOn(line) ? Qt::Checked : Qt::Unchecked);
  }
}

void TakeChecks(const QListWidget* list, std::vector<std::u16string>& switches) {
  for (int i = 0; i < list->count() && i < static_cast<int>(switches.size()); ++i)
    host::SetSwitch(switches[i], list->item(i)->checkState() == Qt::Checked);
}

void SetBold(QPushButton* button, bool bold) {
  QFont font = button->font();
  font.setBold(bold);
  button->setFont(font);
}

}  // namespace

TConfigDialog::TConfigDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fConfig"));
  setWindowTitle(QStringLiteral("参数配置"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);

  auto* outer = new QVBoxLayout(this);
  auto* main = new QHBoxLayout;
  outer->addLayout(main, 1);

  // The left column reaches the pages; the page control shows no tabs of its own.
  auto* column = new QVBoxLayout;
  // Must stay in the order the pages are added to pages_ below, because each button jumps to the
  // index it was given when created.
  const std::array<std::pair<const char*, QString>, 4> buttons = {{
      {"btnFangxiang", QStringLiteral("翻译方向")},
      {"btnDict", QStringLiteral("词典搜索")},
      {"btnText", QStringLiteral("文本翻译")},
      {"btnExam", QStringLiteral("单词例句")},
  }};
  const auto addButton = [this, column](const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setMinimumHeight(30);
    // Taken before push_back, so the first button gets 0 and the first registered page's button
    // gets 4, matching its position in the stack.
    const int page = static_cast<int>(pageButtons_.size());
    connect(button, &QPushButton::clicked, this, [this, page] { ShowPage(page); });
    column->addWidget(button);
    pageButtons_.push_back(button);
  };
  for (const auto& [name, caption] : buttons) addButton(caption, QString::fromLatin1(name));
  // Each factory makes a new page object owned by this dialog; its button's object name counts
  // from 1, so the first extra page gets btnPage1.
  for (const SettingsPageFactory factory : RegisteredSettingsPages()) {
    extraPages_.push_back(factory());
    addButton(extraPages_.back()->Title(),
              QStringLiteral("btnPage%1").arg(static_cast<int>(extraPages_.size())));
  }
  column->addStretch(1);
  // The first four entries of pageButtons_ are always the built-in buttons added just above.
  btnFangxiang = pageButtons_[0];
  btnDict = pageButtons_[1];
  btnText = pageButtons_[2];
  btnExam = pageButtons_[3];
  main->addLayout(column);

  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("pcConfig"));
  pages_->addWidget(BuildDirectionPage());
  pages_->addWidget(
      BuildEnginePage(QStringLiteral("设置词典搜索引擎"), clstDict, QStringLiteral("clstDict")));
  pages_->addWidget(
      BuildEnginePage(QStringLiteral("设置文本翻译引擎"), clstText, QStringLiteral("clstText")));
  pages_->addWidget(
      BuildEnginePage(QStringLiteral("设置例句搜索引擎"), clstExam, QStringLiteral("clstExam")));
  // Widget() is asked for once per extra page; those widgets follow the four built-in pages, in
  // registry order.
  for (const auto& page : extraPages_) pages_->addWidget(page->Widget());
  // Every page scrolls where the dialog is made smaller than it: nothing is cut off.
  for (int i = 0; i < pages_->count(); ++i) {
    QWidget* page = pages_->widget(i);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Inserting at i moves the page to i+1; setWidget then moves the page into the scroll area and
    // out of the stack. Afterwards index i holds the scroll area for the same page, and the count
    // is unchanged.
    pages_->insertWidget(i, scroll);
    scroll->setWidget(page);
  }
  main->addWidget(pages_, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  outer->addLayout(bottom);

  // The dialog knows the engines only through the settings file's switch lists.
  FillChecks(clstDict, SysCfg.DictSwitches);
  FillChecks(clstText, SysCfg.TextSwitches);
  FillChecks(clstExam, SysCfg.ExamSwitches);
  // LangIndex turns the stored language ids into rows. ApplyDirection and SaveChoices treat a
  // current index below 0 as a side with no row.
  cboxlangSrc->setCurrentIndex(host::LangIndex(SysCfg.LangSrc));
  cboxlangTar->setCurrentIndex(host::LangIndex(SysCfg.LangTar));
  // Gives the first button its bold state; ShowConfigDialog may then switch to another page.
  ShowPage(0);
  // As large as its largest page asks, and wide enough for the paths and package names the
  // pages list; never larger than the screen.
  QSize wanted(660, 480);
  // Every page is a scroll area at this point, so the cast holds. Example: a page hint of 700x400,
  // a 120-wide column and a 30-high OK button ask for 860x480, which exceeds the 660x480 start in
  // width only.
  for (int i = 0; i < pages_->count(); ++i) {
    const auto* scroll = static_cast<QScrollArea*>(pages_->widget(i));
    const QSize page = scroll->widget()->sizeHint();
    wanted = wanted.expandedTo(
        page + QSize(column->sizeHint().width() + 40, btnOK->sizeHint().height() + 50));
  }
  // A small minimum lets the scroll areas take over on small screens instead of the dialog
  // refusing to shrink.
  setMinimumSize(320, 240);
  FitWindow(this, wanted, parent);
}

// Both combo boxes get the same four rows, so one row means the same language on either side.
// ApplyDirection and SaveChoices turn a row into an id through host::LangIds[row], so these rows
// follow that table's order.
QWidget* TConfigDialog::BuildDirectionPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Heading(QStringLiteral("设置默认翻译方向"), page));
  const QStringList rows = {QStringLiteral("中文"), QStringLiteral("英语"), QStringLiteral("日语"),
                            QStringLiteral("韩语")};
  auto* grid = new QHBoxLayout;
  grid->addWidget(new QLabel(QStringLiteral("源语言"), page));
  cboxlangSrc = new QComboBox(page);
  cboxlangSrc->setObjectName(QStringLiteral("cboxlangSrc"));
  cboxlangSrc->addItems(rows);
  grid->addWidget(cboxlangSrc, 1);
  grid->addSpacing(12);
  grid->addWidget(new QLabel(QStringLiteral("目标语言"), page));
  cboxlangTar = new QComboBox(page);
  cboxlangTar->setObjectName(QStringLiteral("cboxlangTar"));
  cboxlangTar->addItems(rows);
  grid->addWidget(cboxlangTar, 1);
  layout->addLayout(grid);
  // The direction of each query is found from its words; this pair names the other language.
  auto* hint = new QLabel(QStringLiteral("查询时自动识别文字的语言：中文译成这里选的另一种语言，"
                                         "其他语言译成中文。翻译页和划词窗口的语言栏可以为一次查询"
                                         "另选方向。"),
                          page);
  hint->setObjectName(QStringLiteral("lblDirectionHint"));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: #555"));
  layout->addWidget(hint);
  layout->addStretch(1);
  // Only the user's picks run the rule; rows the rule changes itself do not.
  connect(cboxlangSrc, &QComboBox::activated, this, &TConfigDialog::SourcePicked);
  connect(cboxlangTar, &QComboBox::activated, this, &TConfigDialog::TargetPicked);
  return page;
}

// Stores the new list through the reference, which sets clstDict, clstText or clstExam before the
// constructor fills it.
QWidget* TConfigDialog::BuildEnginePage(const QString& heading, QListWidget*& list,
                                        const QString& name) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Heading(heading, page));
  list = new QListWidget(page);
  list->setObjectName(name);
  layout->addWidget(list, 1);
  return page;
}

// Any index without a button is ignored, so a caller may pass any number. Otherwise the previous
// button loses its bold before the new one gains it.
void TConfigDialog::ShowPage(int page) {
  if (page < 0 || page >= static_cast<int>(pageButtons_.size())) return;
  if (currentButton_) SetBold(currentButton_, false);
  currentButton_ = pageButtons_[page];
  SetBold(currentButton_, true);
  pages_->setCurrentIndex(page);
}

int TConfigDialog::CurrentPage() const { return pages_->currentIndex(); }

void TConfigDialog::SourcePicked(int row) { ApplyDirection(row, host::DirectionSide::Source); }

void TConfigDialog::TargetPicked(int row) { ApplyDirection(row, host::DirectionSide::Target); }

// The settings' direction rule on the two rows; a side without a row counts as no language.
void TConfigDialog::ApplyDirection(int row, host::DirectionSide chosen) {
  // A row indexes host::LangIds; a combo box with no current row (-1) gives id 0.
  const auto idOf = [](int index) { return index >= 0 ? host::LangIds[index] : 0; };
  QComboBox* mine = chosen == host::DirectionSide::Source ? cboxlangSrc : cboxlangTar;
  // Sets the picked row first, so both reads below see the user's choice.
  mine->setCurrentIndex(row);
  int32_t source = idOf(cboxlangSrc->currentIndex());
  int32_t target = idOf(cboxlangTar->currentIndex());
  // The rule gets both ids and the side the user chose. Both rows are then set again from the two
  // ids as they stand after the call. The message appears only when the rule reports that it
  // forced a change.
  const bool forced = host::ChineseForced(source, target, chosen);
  cboxlangSrc->setCurrentIndex(host::LangIndex(source));
  cboxlangTar->setCurrentIndex(host::LangIndex(target));
  if (forced) ShowMessage(this, QStringLiteral("翻译方向中必须有一个为中文，谢谢！"));
}

// Closing with Accepted (the OK button or Enter on the default button) saves; reject, Cancel and
// the close button save nothing.
void TConfigDialog::done(int result) {
  if (result == QDialog::Accepted) SaveChoices();
  QDialog::done(result);
}

void TConfigDialog::SaveChoices() {
  host::Settings& settings = host::Settings::Instance();
  // Whatever the pages write, the readers hear of it once, when all is written.
  const host::Settings::Batch batch(settings);
  // The choices hold for this run in any case; the user hears when they are not kept.
  const bool saved = settings.SaveChoices([this](host::TSysCfg& cfg) {
    // A side without a row (its stored id is not in the table) keeps its stored id.
    if (cboxlangSrc->currentIndex() >= 0) cfg.LangSrc = host::LangIds[cboxlangSrc->currentIndex()];
    if (cboxlangTar->currentIndex() >= 0) cfg.LangTar = host::LangIds[cboxlangTar->currentIndex()];
    // The rows were filled from SysCfg's lists in the constructor; TakeChecks writes them back by
    // index into cfg.
    TakeChecks(clstDict, cfg.DictSwitches);
    TakeChecks(clstText, cfg.TextSwitches);
    TakeChecks(clstExam, cfg.ExamSwitches);
  });
  if (!saved) ReportUnsavedSettings(this, SysCfg);
  // Runs while the batch is still alive. Every extra page is asked to save whatever the others
  // return, and the dialog closes in any case.
  for (const auto& page : extraPages_) page->Save();
}

namespace {
// A function-local static is built on its first call, so registration from any static initialiser
// finds the vector ready.
std::vector<SettingsPageFactory>& PageRegistry() {
  static std::vector<SettingsPageFactory> factories;
  return factories;
}
}  // namespace

// The same bold heading as Heading, for pages that hold only a layout; the label takes its parent
// from the layout's widget when added.
QLabel* AddPageHeading(QBoxLayout* layout, const QString& text) {
  auto* heading = new QLabel(text);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  return heading;
}

// Factories compare as function pointers, so a second registration of the same one is ignored.
// First registration order is the order of the buttons and pages.
void RegisterSettingsPage(SettingsPageFactory factory) {
  auto& factories = PageRegistry();
  if (std::find(factories.begin(), factories.end(), factory) == factories.end())
    factories.push_back(factory);
}

const std::vector<SettingsPageFactory>& RegisteredSettingsPages() { return PageRegistry(); }

// A new dialog, with new extra page objects, is made for each call and destroyed when exec
// returns.
void ShowConfigDialog(int page, QWidget* owner) {
  TConfigDialog dialog(owner);
  dialog.ShowPage(page);
  // Modal to the main window only: a popup opened meanwhile takes its own keys and clicks.
  if (owner) dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
}

}  // namespace vostra::gui
