// Every answer of a query in one view: a card per engine in the user's engine order, each with
// the engine's name (which opens its own page), its answer, a copy button and, on dictionary
// cards, the word book's star. Engines still asking show "查询中…" with the time so far; engines
// that end without an answer leave the cards for one line each at the end ("必应 — 无法连接", the
// detail on hover or click). Cards keep their places whatever order the answers come in, and a
// card that fills in or leaves above what the user is reading does not move it.
//
// The view is fed, it does not ask: Begin with the engines of a new query, then Sync with what
// the query has so far (answers in any order, outcomes), then Finish.
//
//   view->Begin(u"hello", {1033, 2052}, {u"有道", u"必应"});
//   ... view->Sync(answers, outcomes);   // at every result message
//   ... view->Finish(false);             // the library completed (true: the user stopped it)
#pragma once
#include <QFrame>
#include <QScrollArea>
#include <QSet>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/EngineOutcome.h"
#include "host/records/WordBook.h"

class QHBoxLayout;
class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace vostra::gui {

// One engine's answer as the cards show it.
using TAnswer = std::variant<host::TproseFetchInfo, host::TDictResult, host::TSentenceResult>;
std::u16string AnswerEngine(const TAnswer& answer);
// The answer as plain text, as the copy button puts it on the clipboard.
QString AnswerPlainText(const TAnswer& answer);
// The answers of a kind in a binding's list.
std::vector<TAnswer> AnswersOf(const host::TtextInfoList& list);
std::vector<TAnswer> AnswersOf(const host::TDictResultList& list);
std::vector<TAnswer> AnswersOf(const host::TSentInfoList& list);

class TAnswerCard;

class TAnswerView : public QScrollArea {
  Q_OBJECT
 public:
  explicit TAnswerView(host::QueryKind kind, QWidget* parent = nullptr);

  host::QueryKind Kind() const { return kind_; }

  // A new query of `text` in the direction given: one waiting card per engine, in this order.
  void Begin(const std::u16string& text, int32_t langSrc, int32_t langTar,
             const std::vector<std::u16string>& engines);
  // No query: no cards (the view of a blank query).
  void Clear();
  // Brings the cards up to what the query has: its answers (any order) and the outcomes of its
  // engines (those still running included, or none when the library does not report them).
  // Engines not named at Begin get a card after the others.
  void Sync(const std::vector<TAnswer>& answers, const std::vector<host::TEngineOutcome>& outcomes);
  // The query ended: completed, or stopped by the user. Cards still waiting become lines
  // ("已取消" when stopped).
  void Finish(bool stopped);

  bool Running() const { return running_; }
  bool Stopped() const { return stopped_; }
  int AskedCount() const;
  int AnsweredCount() const;
  // "3/15 个引擎已回答" while the query runs; at its end the same, "已停止：…" after a stop, and
  // when nothing answered "没有引擎给出结果：无法连接 12，未配置 8".
  QString ProgressText() const;
  // The engines without an answer, in the order they ended.
  std::vector<host::TEngineOutcome> Unanswered() const;

  // Engine names of the cards top to bottom (answered and waiting), and of the lines after them.
  std::vector<std::u16string> CardEngines() const;
  std::vector<std::u16string> LineEngines() const;
  // The card of an engine; null when it has none (or only a line).
  TAnswerCard* Card(const std::u16string& engine) const;

 signals:
  // A card's title was clicked: the engine's own page.
  void EngineChosen(const std::u16string& engine);
  // The count of answers or the state changed (ProgressText).
  void ProgressChanged();

 private:
  struct Line {
    host::TEngineOutcome outcome;
    QWidget* widget = nullptr;
  };

  TAnswerCard* AddCard(const std::u16string& engine, int position);
  void MoveToLines(const host::TEngineOutcome& outcome);
  void Tick();
  // Runs `change` keeping the first card or line that the user sees where it is on screen.
  template <class Change>
  void KeepReading(Change change);
  host::WordBookEntry EntryFor(const std::u16string& engine) const;

  host::QueryKind kind_;
  QWidget* content_ = nullptr;
  QVBoxLayout* cardsLayout_ = nullptr;
  QVBoxLayout* linesLayout_ = nullptr;
  QLabel* linesHeading_ = nullptr;
  QTimer* ticker_ = nullptr;
  std::vector<TAnswerCard*> cards_;
  std::vector<Line> lines_;
  std::vector<TAnswer> answers_;  // as they came
  QSet<QString> folded_;          // engines the user folded: they stay folded
  std::u16string text_;
  int32_t langSrc_ = 0;
  int32_t langTar_ = 0;
  std::chrono::steady_clock::time_point started_;
  bool running_ = false;
  bool stopped_ = false;
};

// One engine's card.
class TAnswerCard : public QFrame {
  Q_OBJECT
 public:
  TAnswerCard(std::u16string engine, QWidget* parent);

  const std::u16string& Engine() const { return engine_; }
  bool Answered() const { return answer_.has_value(); }
  void ShowWaiting(std::chrono::milliseconds elapsed);
  void ShowAnswer(const TAnswer& answer);
  void SetFolded(bool folded);
  bool Folded() const { return folded_; }
  QString BodyText() const;  // what the card shows as its answer (or its waiting text)
  QToolButton* TitleButton() const { return title_; }
  QToolButton* CopyButton() const { return copy_; }
  QToolButton* FoldButton() const { return fold_; }
  // Dictionary cards: the star goes beside the copy button.
  void AddStar(QWidget* star);

 signals:
  void TitleClicked();
  void FoldChanged(bool folded);

 private:
  std::u16string engine_;
  std::optional<TAnswer> answer_;
  bool folded_ = false;
  QToolButton* fold_ = nullptr;
  QToolButton* title_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* copy_ = nullptr;
  QLabel* body_ = nullptr;
  QWidget* star_ = nullptr;
  QHBoxLayout* header_ = nullptr;
};

}  // namespace vostra::gui
