// The engine list beside a result page, as every query view of the program has it (the main
// window's tabs, the popup's): the engines that answered, in the order their answers came, then
// those that did not, greyed, each with its reason; picking an entry shows that engine's page.
//
// The list keeps its own copy of the answers it lists, taken from its view's query at each
// answer.
#pragma once
#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/PluginQuery.h"
#include "host/core/EngineOutcome.h"
#include "host/core/ResultPage.h"
#include "host/gui/views/AnswerView.h"
#include "host/gui/views/LocalDictPage.h"

class QListWidget;
class QWidget;

namespace vostra::gui {

// The place of a kind among the query tabs of every view: 词典, 句库, 翻译.
inline int QueryTabIndex(host::QueryKind kind) {
  switch (kind) {
    case host::QueryKind::Dict: return 0;
    case host::QueryKind::Exam: return 1;
    case host::QueryKind::Text: return 2;
  }
  return 0;
}

class TBrowser;

class TQuery;

// The answers of one query, copied out of it.
class TResultSnapshot {
 public:
  TResultSnapshot() = default;
  static TResultSnapshot Take(const host::TPluginQuery& query);

  std::vector<std::u16string> EngineNames() const;
  size_t Size() const;
  // The page body of answer i; empty when there is none.
  std::u16string Body(size_t i) const;
  // Dictionary answer i; null when there is none.
  const host::TDictResult* Dict(size_t i) const;
  // Every answer, as the cards show them.
  std::vector<TAnswer> Answers() const;

 private:
  std::variant<std::monostate, host::TtextInfoList, host::TDictResultList, host::TSentInfoList>
      list_;
};

class TEngineList : public QObject {
  Q_OBJECT
 public:
  // What the list needs of its view: the pages to write, the template, and the text that fills
  // the pages' "$SOURCE$" (read when a page is built).
  struct View {
    host::ResultPages* pages = nullptr;
    const std::u16string* modelText = nullptr;
    std::function<std::u16string()> currentText;
    // The MDict articles of the 本地词典 page; default: those of the settings' dictionaries.
    MdictLookup mdictArticles = SettingsMdictArticles;
    // Plays a recording a page's link asks for; default: the program's player.
    SoundPlayer playSound = PlaySound;
  };

  // Lives as long as `list` (its child).
  TEngineList(host::QueryKind kind, QListWidget* list, TBrowser* browser, View view);

  host::QueryKind Kind() const { return kind_; }
  QListWidget* List() const { return list_; }
  TBrowser* Browser() const { return browser_; }

  // A new query: the list and the copy of its answers are emptied.
  void Clear();

  struct Progress {
    bool completed = false;  // the query has finished
    bool answered = false;   // some engine answered
    std::vector<host::TEngineOutcome> unanswered;
    std::vector<host::TEngineOutcome> outcomes;  // every engine's, those still running included
  };
  // An answer or the end of the view's query: takes the query's answers and outcomes, appends
  // the engines that answered since and lays out those that did not.
  Progress Refresh(const TQuery& query);

  // The no-result page with the engines that did not answer. Throws what ResultPages throws.
  void ShowNoResult(const std::vector<host::TEngineOutcome>& unanswered);

  // The answers as last taken.
  const TResultSnapshot& Answers() const { return answers_; }
  // The position of the selected answering engine among Answers(); -1 when none is selected.
  int SelectedAnswer() const;
  // Selects the engine's entry (answered or not), which shows its page; false when it has none.
  bool SelectEngine(const std::u16string& engine);

 signals:
  // A page could not be written (a folder the user may not write); the view says so.
  void PageNotWritten(const QString& message);

 private:
  struct Unanswered {
    host::TEngineOutcome outcome;
    std::chrono::steady_clock::time_point seen;  // a suspended engine's pause runs on
  };

  void ListUnanswered(const std::vector<host::TEngineOutcome>& unanswered);
  void ShowSelected();
  void ShowUnanswered(size_t index);
  void ShowPage(const std::u16string& body, const TPageAccess* access = nullptr);

  host::QueryKind kind_;
  QListWidget* list_;
  TBrowser* browser_;
  View view_;
  TResultSnapshot answers_;
  std::vector<Unanswered> unanswered_;
  bool selectedByPress_ = false;  // the selection changed under the mouse
};

// A result page that could not be written, as the user reads it.
QString ResultFileMessage(const host::ResultFileError& e);

}  // namespace vostra::gui
