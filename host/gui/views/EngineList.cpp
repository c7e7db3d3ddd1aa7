#include "host/gui/views/EngineList.h"

#include <QApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <algorithm>

#include "common/Log.h"
#include "host/gui/views/Browser.h"
#include "host/gui/base/QtText.h"
#include "host/gui/views/QueryService.h"

namespace vostra::gui {
namespace {

// What an entry carries: the position of an answering engine's record in the copy of the
// answers, or the position of an engine that did not answer among those.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kUnansweredRole = Qt::UserRole + 1;

bool SameOutcome(const host::TEngineOutcome& a, const host::TEngineOutcome& b) {
  return a.EngineName == b.EngineName && a.Outcome == b.Outcome && a.Status == b.Status &&
         a.Detail == b.Detail && a.Ms == b.Ms;
}

template <class List>
std::vector<std::u16string> Names(const List& list) {
  std::vector<std::u16string> names;
  for (const auto& r : list) names.push_back(r.EngineName);
  return names;
}

}  // namespace

QString ResultFileMessage(const host::ResultFileError& e) {
  return QStringLiteral("无法写入结果页 %1：%2")
      .arg(QPath(e.File()), QString::fromUtf8(e.Reason()));
}

// ---- The answers -------------------------------------------------------------------------------

TResultSnapshot TResultSnapshot::Take(const host::TPluginQuery& query) {
  TResultSnapshot s;
  switch (query.Kind()) {
    case host::QueryKind::Dict: s.list_ = query.DictResults(); break;
    case host::QueryKind::Exam: s.list_ = query.ExamResults(); break;
    case host::QueryKind::Text: s.list_ = query.TextResults(); break;
  }
  return s;
}

std::vector<std::u16string> TResultSnapshot::EngineNames() const {
  return std::visit(
      [](const auto& list) -> std::vector<std::u16string> {
        if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::monostate>)
          return {};
        else
          return Names(list);
      },
      list_);
}

size_t TResultSnapshot::Size() const {
  return std::visit(
      [](const auto& list) -> size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::monostate>)
          return 0;
        else
          return list.size();
      },
      list_);
}

std::u16string TResultSnapshot::Body(size_t i) const {
  if (i >= Size()) return {};
  if (const auto* l = std::get_if<host::TDictResultList>(&list_)) return host::DictBody((*l)[i]);
  if (const auto* l = std::get_if<host::TSentInfoList>(&list_)) return host::ExamBody((*l)[i]);
  if (const auto* l = std::get_if<host::TtextInfoList>(&list_)) return host::TextBody((*l)[i]);
  return {};
}

const host::TDictResult* TResultSnapshot::Dict(size_t i) const {
  const auto* l = std::get_if<host::TDictResultList>(&list_);
  return l && i < l->size() ? &(*l)[i] : nullptr;
}

std::vector<TAnswer> TResultSnapshot::Answers() const {
  return std::visit(
      [](const auto& list) -> std::vector<TAnswer> {
        if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::monostate>)
          return {};
        else
          return AnswersOf(list);
      },
      list_);
}

// ---- The list ----------------------------------------------------------------------------------

TEngineList::TEngineList(host::QueryKind kind, QListWidget* list, TBrowser* browser, View view)
    : QObject(list), kind_(kind), list_(list), browser_(browser), view_(std::move(view)) {
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(browser_, &TBrowser::SoundRequested, this, [this](const QString& file) {
    if (view_.playSound) view_.playSound(file);
  });
  // An engine is shown when the selection moves to it (mouse or keys) and when the selected
  // entry is clicked again.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    selectedByPress_ = QApplication::mouseButtons() != Qt::NoButton;
    ShowSelected();
  });
  connect(list_, &QListWidget::pressed, this, [this](const QModelIndex&) {
    if (!selectedByPress_) ShowSelected();
    selectedByPress_ = false;
  });
}

void TEngineList::Clear() {
  list_->clear();
  unanswered_.clear();
  answers_ = TResultSnapshot();
}

TEngineList::Progress TEngineList::Refresh(const TQuery& query) {
  Progress progress;
  // The completion state first: a finished query has reported every engine.
  progress.completed = query.Finished();
  answers_ = TResultSnapshot::Take(query.Core());
  const std::vector<std::u16string> names = answers_.EngineNames();
  progress.answered = !names.empty();
  // The engines that ended without an answer, when the library reports outcomes (none when it
  // does not).
  progress.outcomes = query.Core().Outcomes();
  for (const auto& outcome : progress.outcomes) {
    if (outcome.Answered() || outcome.Running()) continue;
    if (std::find(names.begin(), names.end(), outcome.EngineName) != names.end()) continue;
    progress.unanswered.push_back(outcome);
  }

  // The answering engines come first, in the order their answers arrived; the number is the
  // record's position.
  int answeredRows = 0;
  while (answeredRows < list_->count() &&
         !list_->item(answeredRows)->data(kUnansweredRole).isValid())
    ++answeredRows;
  for (size_t i = answeredRows; i < names.size(); ++i) {
    auto* item = new QListWidgetItem(Q(names[i]));
    item->setData(kRecordRole, static_cast<int>(i));
    list_->insertItem(static_cast<int>(i), item);
  }
  ListUnanswered(progress.unanswered);
  return progress;
}

void TEngineList::ListUnanswered(const std::vector<host::TEngineOutcome>& unanswered) {
  const bool unchanged = unanswered.size() == unanswered_.size() &&
                         std::equal(unanswered.begin(), unanswered.end(), unanswered_.begin(),
                                    [](const host::TEngineOutcome& a, const Unanswered& b) {
                                      return SameOutcome(a, b.outcome);
                                    });
  if (unchanged) return;

  // Engines are listed in the order they were started, so one that ends late may go between
  // others: the entries are laid out again, and a selected one stays selected (its page is not
  // shown again).
  const auto now = std::chrono::steady_clock::now();
  std::vector<Unanswered> next;
  for (const auto& outcome : unanswered) {
    auto seen = now;
    for (const auto& before : unanswered_)
      if (SameOutcome(before.outcome, outcome)) seen = before.seen;
    next.push_back({outcome, seen});
  }
  std::u16string selectedEngine;
  for (QListWidgetItem* item : list_->selectedItems()) {
    const QVariant index = item->data(kUnansweredRole);
    if (index.isValid() && index.toInt() < static_cast<int>(unanswered_.size()))
      selectedEngine = unanswered_[index.toInt()].outcome.EngineName;
  }

  const QSignalBlocker quiet(list_);
  for (int row = list_->count() - 1; row >= 0; --row)
    if (list_->item(row)->data(kUnansweredRole).isValid()) delete list_->takeItem(row);
  unanswered_ = std::move(next);
  // Greyed like a disabled entry, yet selectable: its page says what happened.
  const QBrush grey = list_->palette().brush(QPalette::Disabled, QPalette::Text);
  for (size_t i = 0; i < unanswered_.size(); ++i) {
    const host::TEngineOutcome& outcome = unanswered_[i].outcome;
    const QString entry = Q(host::UnansweredEntry(outcome));
    auto* item = new QListWidgetItem(entry);
    item->setData(kUnansweredRole, static_cast<int>(i));
    item->setForeground(grey);
    // The list is narrow: the whole entry and what it means on hovering.
    item->setToolTip(entry + QLatin1Char('\n') + Q(host::OutcomeExplanation(outcome)));
    list_->addItem(item);
    if (!selectedEngine.empty() && outcome.EngineName == selectedEngine)
      list_->setCurrentItem(item);
  }
}

void TEngineList::ShowNoResult(const std::vector<host::TEngineOutcome>& unanswered) {
  browser_->Navigate(
      QPath(view_.pages->ShowNoResult(*view_.modelText, view_.currentText(), unanswered)));
}

int TEngineList::SelectedAnswer() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return -1;
  const QVariant record = selected.front()->data(kRecordRole);
  return record.isValid() ? record.toInt() : -1;
}

bool TEngineList::SelectEngine(const std::u16string& engine) {
  const std::vector<std::u16string> names = answers_.EngineNames();
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    const QVariant record = item->data(kRecordRole);
    const QVariant unanswered = item->data(kUnansweredRole);
    const bool match =
        (record.isValid() && record.toInt() < static_cast<int>(names.size()) &&
         names[record.toInt()] == engine) ||
        (unanswered.isValid() && unanswered.toInt() < static_cast<int>(unanswered_.size()) &&
         unanswered_[unanswered.toInt()].outcome.EngineName == engine);
    if (!match) continue;
    if (list_->currentItem() == item)
      ShowSelected();
    else
      list_->setCurrentItem(item);
    return true;
  }
  return false;
}

void TEngineList::ShowPage(const std::u16string& body, const TPageAccess* access) {
  // A page that cannot be built leaves the browser as it was; one that cannot be written is
  // reported, since every later page would fail the same way.
  try {
    const QString page = QPath(view_.pages->ShowBody(*view_.modelText, view_.currentText(), body));
    if (access)
      browser_->NavigateRestricted(page, *access);
    else
      browser_->Navigate(page);
  } catch (const host::ResultFileError& e) {
    emit PageNotWritten(ResultFileMessage(e));
  } catch (...) {
    logging::Caught("gui", "showing an engine's page");
  }
}

void TEngineList::ShowUnanswered(size_t index) {
  if (index >= unanswered_.size()) return;
  const Unanswered& entry = unanswered_[index];
  const auto sinceReport = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - entry.seen)
                               .count();
  std::u16string body;
  try {
    body = host::OutcomeBody(entry.outcome, sinceReport);
  } catch (...) {
    logging::Caught("gui", "describing an engine's outcome");
    return;
  }
  ShowPage(body);
}

void TEngineList::ShowSelected() {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  if (const QVariant unanswered = selected.front()->data(kUnansweredRole); unanswered.isValid()) {
    ShowUnanswered(static_cast<size_t>(unanswered.toInt()));
    return;
  }
  const auto i = static_cast<size_t>(selected.front()->data(kRecordRole).toInt());
  if (i >= answers_.Size()) return;
  if (const host::TDictResult* dict = answers_.Dict(i);
      dict && dict->EngineName == kLocalDictEngine) {
    // The dictionaries' own pages, restricted to the files they use.
    TLocalDictPage page;
    try {
      page = LocalDictPage(*dict, view_.currentText(), view_.mdictArticles);
    } catch (...) {
      return;
    }
    ShowPage(page.body, &page.access);
    return;
  }
  std::u16string body;
  try {
    body = answers_.Body(i);
  } catch (...) {
    logging::Caught("gui", "reading an engine's answer");
    return;
  }
  ShowPage(body);
}

}  // namespace vostra::gui
