/*
 * Builds a progress row (label, 停止, and the two exclusive 全部 / 逐个 buttons) above a stacked widget
 * that holds the card view and the tab's single-engine page. SetAllAnswers picks the page in front
 * and keeps the buttons in step. The card view's ProgressChanged drives ShowProgress, which
 * refreshes the label and 停止 and then applies the choice again, so the cards come forward once a
 * query has engines. A click on a card's title switches to the single page before EngineChosen is
 * passed on.
 */
#include "host/gui/views/AnswerPane.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/core/ViewSettings.h"
#include "host/gui/views/AnswerView.h"

namespace vostra::gui {

TAnswerPane::TAnswerPane(host::QueryKind kind, QWidget* singlePage, QWidget* parent)
    : QWidget(parent), singlePage_(singlePage) {
  setObjectName(QStringLiteral("answerPane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("answerProgress"));
  stop_ = new QPushButton(QStringLiteral("停止"), this);
  stop_->setObjectName(QStringLiteral("btnStop"));
  stop_->setToolTip(QStringLiteral("停止查询 (Esc)"));
  stop_->setEnabled(false);
  all_ = new QToolButton(this);
  all_->setObjectName(QStringLiteral("btnAllAnswers"));
  all_->setText(QStringLiteral("全部"));
  all_->setToolTip(QStringLiteral("所有引擎的结果并列显示"));
  single_ = new QToolButton(this);
  single_->setObjectName(QStringLiteral("btnSingleAnswer"));
  single_->setText(QStringLiteral("逐个"));
  single_->setToolTip(QStringLiteral("一次看一个引擎的结果"));
  // The button group makes 全部 and 逐个 exclusive, so checking one unchecks the other.
  auto* group = new QButtonGroup(this);
  for (QToolButton* b : {all_, single_}) {
    b->setCheckable(true);
    b->setAutoRaise(true);
    group->addButton(b);
  }
  row->addWidget(progress_, 1);
  row->addWidget(stop_);
  row->addWidget(all_);
  row->addWidget(single_);
  column->addLayout(row);

  cards_ = new TAnswerView(kind, this);
  stack_ = new QStackedWidget(this);
  stack_->addWidget(cards_);
  stack_->addWidget(singlePage_);
  column->addWidget(stack_, 1);
  // The saved choice is applied without saving it again; with no cards yet, the single page shows
  // either way.
  SetAllAnswers(host::ViewSettings().AllAnswers);

  connect(stop_, &QPushButton::clicked, this, &TAnswerPane::StopRequested);
  connect(all_, &QToolButton::clicked, this, [this] { SetAllAnswers(true, true); });
  connect(single_, &QToolButton::clicked, this, [this] { SetAllAnswers(false, true); });
  connect(cards_, &TAnswerView::ProgressChanged, this, &TAnswerPane::ShowProgress);
  connect(cards_, &TAnswerView::EngineChosen, this, [this](const std::u16string& engine) {
    SetAllAnswers(false, true);
    emit EngineChosen(engine);
  });
}

void TAnswerPane::SetAllAnswers(bool all, bool remember) {
  allAnswers_ = all;
  // Cards show only once the view has asked at least one engine. With `all` true and AskedCount
  // zero (before any query, or after Clear), the single-engine page stays in front while the
  // switch still reads 全部.
  const bool cards = all && cards_->AskedCount() > 0;
  stack_->setCurrentWidget(cards ? static_cast<QWidget*>(cards_) : singlePage_);
  all_->setChecked(all);
  single_->setChecked(!all);
  // Only a user's choice is saved, and only when it differs from the stored value, so repeated
  // clicks write nothing.
  if (remember && host::ViewSettings().AllAnswers != all) {
    host::ViewSettings().AllAnswers = all;
    host::SaveViewSettings();
  }
}

void TAnswerPane::ShowProgress() {
  progress_->setText(cards_->AskedCount() > 0 ? cards_->ProgressText() : QString());
  stop_->setEnabled(cards_->Running());
  // Applying the choice again without saving lets the cards replace the single page as soon as
  // Begin adds engines, and hand it back after Clear.
  SetAllAnswers(allAnswers_);
}

}  // namespace vostra::gui
