// What a query tab shows below its query box: a row with the progress ("3/15 个引擎已回答"), 停止
// and the switch 全部 / 逐个, over either every answer as cards (TAnswerView) or the single-engine
// page the tab brings (its engine list and result page). The switch is remembered ([View]
// Answers); a card's title opens that engine on the single-engine page.
#pragma once
#include <QWidget>

#include "host/core/Bridge.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vostra::gui {

class TAnswerView;

class TAnswerPane : public QWidget {
  Q_OBJECT
 public:
  // `singlePage` (the engine list beside the result page) becomes the pane's child.
  TAnswerPane(host::QueryKind kind, QWidget* singlePage, QWidget* parent = nullptr);

  TAnswerView* Cards() const { return cards_; }
  QLabel* Progress() const { return progress_; }
  QPushButton* StopButton() const { return stop_; }
  QToolButton* AllButton() const { return all_; }
  QToolButton* SingleButton() const { return single_; }

  // The cards (true) or the single-engine page. Before the first query (and for a blank one) the
  // single-engine page shows whatever the choice: it holds the tab's welcome page.
  bool AllAnswers() const { return allAnswers_; }
  // Remembered when `remember`.
  void SetAllAnswers(bool all, bool remember = false);
  // The progress row follows the cards: their text, 停止 while the query runs.
  void ShowProgress();

 signals:
  // 停止 (or Esc in the query box, through the view that owns the pane).
  void StopRequested();
  // A card's title: the engine's own page is to be shown (the pane has switched to it).
  void EngineChosen(const std::u16string& engine);

 private:
  TAnswerView* cards_ = nullptr;
  QWidget* singlePage_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* progress_ = nullptr;
  QPushButton* stop_ = nullptr;
  QToolButton* all_ = nullptr;
  QToolButton* single_ = nullptr;
  bool allAnswers_ = true;
};

}  // namespace vostra::gui
