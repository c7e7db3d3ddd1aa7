/*
 * Lays out and feeds the cards. Begin clears the view and adds a waiting card per engine. Sync
 * adds new answers, keeping the first answer per engine, and turns engines that ended without one
 * into lines. Finish moves any cards still waiting to lines and stops the 100 ms ticker that
 * refreshes their waiting time. Every change to the cards or lines runs inside KeepReading, so the
 * scroll position stays on what the user was reading. A card's HTML and its plain text both come
 * from the same answer variant through std::visit. On dictionary views each card gets a word book
 * star whose entry puts that card's answer first.
 */
#include "host/gui/views/AnswerView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "host/core/ResultPage.h"
#include "host/gui/base/QtText.h"
#include "host/gui/wordbook/WordBookStar.h"

namespace vostra::gui {
namespace {

// This is how often the ticker rewrites "查询中… x 秒" on waiting cards; Seconds shows one decimal, so
// each tick can change the text.
constexpr auto kTick = std::chrono::milliseconds(100);
// The entry that dictionary engines give their phonetics under.
constexpr std::u16string_view kPhonetics = u"音标";
// Senses up to this many characters share a line.
constexpr size_t kShortSense = 16;

// Escaping before any markup is added keeps answer text such as "<b>" literal in the rich-text
// body label.
QString Html(std::u16string_view text) { return Q(text).toHtmlEscaped(); }

// Line breaks of an answer kept on the card.
QString HtmlLines(std::u16string_view text) {
  QString html = Html(text);
  // "\r\n" is replaced first; otherwise the '\r' and '\n' passes would turn one Windows line end
  // into two breaks.
  html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  html.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
  html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return html;
}

QString CardHtml(const host::TproseFetchInfo& a) {
  return QStringLiteral("<div style=\"font-size:large\">%1</div>").arg(HtmlLines(a.Result));
}

QString CardHtml(const host::TDictResult& a) {
  QString html;
  for (const auto& entry : a.Items) {
    // An entry with no senses is dropped from the card, heading included.
    if (entry.Explain.empty()) continue;
    if (entry.Cixing == kPhonetics) {
      // 英 [həˈləʊ]   美 [həˈloʊ] on one line, under the engine's name.
      QStringList parts;
      for (const auto& p : entry.Explain) parts << Html(p);
      html += QStringLiteral("<p style=\"margin:0 0 4px 0; color:#4a5a6a\">%1</p>")
                  .arg(parts.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
      continue;
    }
    // Short senses ("你好；" "喂；") run on in one line; longer ones keep a line each.
    QStringList lines;
    bool allShort = true;
    for (const auto& e : entry.Explain) {
      lines << HtmlLines(e);
      // One sense longer than 16 UTF-16 units, or one holding a line break, gives the whole entry
      // a line per sense. For example, "你好；" and "喂；" join with a space, but adding a 20-character
      // sense puts all three on separate lines.
      allShort = allShort && e.size() <= kShortSense && e.find(u'\n') == std::u16string::npos;
    }
    const QString head =
        entry.Cixing.empty()
            ? QString()
            : QStringLiteral("<span style=\"color:#777\">%1</span>&nbsp;").arg(Html(entry.Cixing));
    html +=
        QStringLiteral("<p style=\"margin:0 0 3px 0\">%1%2</p>")
            .arg(head, lines.join(allShort ? QStringLiteral("&nbsp; ") : QStringLiteral("<br>")));
  }
  return html;
}

QString CardHtml(const host::TSentenceResult& a) {
  QString html;
  int n = 0;
  // Pairs are numbered from 1 in list order, with the source above the target in grey.
  for (const auto& pair : a.Items)
    html += QStringLiteral(
                "<p style=\"margin:0 0 5px 0\">%1.&nbsp;%2<br>"
                "<span style=\"color:#555\">%3</span></p>")
                .arg(++n)
                .arg(HtmlLines(pair.Source), HtmlLines(pair.Target));
  return html;
}

QString Seconds(std::chrono::milliseconds elapsed) {
  // For example, 2345 ms gives "2.3 秒".
  return QString::number(elapsed.count() / 1000.0, 'f', 1) + QStringLiteral(" 秒");
}

template <class List>
std::vector<TAnswer> Answers(const List& list) {
  // Each list element converts to the matching variant alternative, so the element type must be
  // one of the three.
  return std::vector<TAnswer>(list.begin(), list.end());
}

}  // namespace

std::u16string AnswerEngine(const TAnswer& answer) {
  // The lambda needs every alternative to have an EngineName member, and all three do.
  return std::visit([](const auto& a) { return a.EngineName; }, answer);
}

QString AnswerPlainText(const TAnswer& answer) {
  QStringList lines;
  // A prose answer returns at once; the dictionary and sentence branches fill `lines`, which are
  // joined with newlines at the end.
  if (const auto* a = std::get_if<host::TproseFetchInfo>(&answer)) return Q(a->Result);
  if (const auto* a = std::get_if<host::TDictResult>(&answer)) {
    for (const auto& entry : a->Items) {
      if (entry.Explain.empty()) continue;
      QStringList explains;
      for (const auto& e : entry.Explain) explains << Q(e);
      // Phonetics stay on one line, two spaces apart, with no heading; other entries put the part
      // of speech and a space before senses on lines of their own.
      const QString sep = entry.Cixing == kPhonetics ? QStringLiteral("  ") : QStringLiteral("\n");
      const QString head = entry.Cixing.empty() || entry.Cixing == kPhonetics
                               ? QString()
                               : Q(entry.Cixing) + QLatin1Char(' ');
      lines << head + explains.join(sep);
    }
  }
  if (const auto* a = std::get_if<host::TSentenceResult>(&answer)) {
    int n = 0;
    // Numbered like the card, e.g. "1. source" then "target" on the next line.
    for (const auto& pair : a->Items)
      lines << QStringLiteral("%1. %2\n%3").arg(++n).arg(Q(pair.Source), Q(pair.Target));
  }
  return lines.join(QLatin1Char('\n'));
}

std::vector<TAnswer> AnswersOf(const host::TtextInfoList& list) { return Answers(list); }
std::vector<TAnswer> AnswersOf(const host::TDictResultList& list) { return Answers(list); }
std::vector<TAnswer> AnswersOf(const host::TSentInfoList& list) { return Answers(list); }

// ---- A card ------------------------------------------------------------------------------------

TAnswerCard::TAnswerCard(std::u16string engine, QWidget* parent)
    : QFrame(parent), engine_(std::move(engine)) {
  setObjectName(QStringLiteral("answerCard"));
  setProperty("engine", Q(engine_));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 3, 6, 6);
  column->setSpacing(2);

  header_ = new QHBoxLayout;
  header_->setSpacing(2);
  fold_ = new QToolButton(this);
  fold_->setObjectName(QStringLiteral("btnFold"));
  fold_->setAutoRaise(true);
  fold_->setArrowType(Qt::DownArrow);
  fold_->setToolTip(QStringLiteral("折叠"));
  title_ = new QToolButton(this);
  title_->setObjectName(QStringLiteral("btnEngine"));
  title_->setAutoRaise(true);
  title_->setText(Q(engine_));
  title_->setToolTip(QStringLiteral("只看%1的结果").arg(Q(engine_)));
  title_->setCursor(Qt::PointingHandCursor);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("cardStatus"));
  status_->setForegroundRole(QPalette::PlaceholderText);
  copy_ = new QToolButton(this);
  copy_->setObjectName(QStringLiteral("btnCopy"));
  copy_->setAutoRaise(true);
  copy_->setText(QStringLiteral("复制"));
  copy_->setToolTip(QStringLiteral("复制%1的结果").arg(Q(engine_)));
  // Only ShowAnswer enables copy; the click handler also checks answer_.
  copy_->setEnabled(false);
  header_->addWidget(fold_);
  header_->addWidget(title_);
  header_->addStretch(1);
  header_->addWidget(status_);
  header_->addWidget(copy_);
  column->addLayout(header_);

  body_ = new QLabel(this);
  body_->setObjectName(QStringLiteral("cardBody"));
  body_->setWordWrap(true);
  body_->setTextFormat(Qt::RichText);
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body_->setContentsMargins(22, 0, 0, 0);
  column->addWidget(body_);

  connect(title_, &QToolButton::clicked, this, &TAnswerCard::TitleClicked);
  // Only the user's click emits FoldChanged. SetFolded called from the view does not, so applying
  // a remembered fold does not echo back into the view's set.
  connect(fold_, &QToolButton::clicked, this, [this] {
    SetFolded(!folded_);
    emit FoldChanged(folded_);
  });
  connect(copy_, &QToolButton::clicked, this, [this] {
    if (answer_) QApplication::clipboard()->setText(AnswerPlainText(*answer_));
  });
}

void TAnswerCard::AddStar(QWidget* star) {
  star_ = star;
  star_->setVisible(answer_.has_value());
  // The star is inserted before the last header widget (the copy button), so it sits between the
  // status label and copy.
  header_->insertWidget(header_->count() - 1, star);
}

void TAnswerCard::ShowWaiting(std::chrono::milliseconds elapsed) {
  // An answered card ignores ticks, so a late Tick cannot replace the answer with the waiting
  // text.
  if (answer_) return;
  status_->setText(QStringLiteral("查询中… %1").arg(Seconds(elapsed)));
  body_->setVisible(false);
  if (star_) star_->setVisible(false);
}

void TAnswerCard::ShowAnswer(const TAnswer& answer) {
  answer_ = answer;
  status_->clear();
  body_->setText(std::visit([](const auto& a) { return CardHtml(a); }, answer));
  // A folded card keeps its body hidden; unfolding it later shows the body through SetFolded.
  body_->setVisible(!folded_);
  copy_->setEnabled(true);
  if (star_) star_->setVisible(true);
}

void TAnswerCard::SetFolded(bool folded) {
  folded_ = folded;
  fold_->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
  fold_->setToolTip(folded ? QStringLiteral("展开") : QStringLiteral("折叠"));
  // A waiting card has no body yet, so unfolding it keeps the body hidden until an answer arrives.
  body_->setVisible(!folded && answer_.has_value());
}

QString TAnswerCard::BodyText() const {
  return answer_ ? AnswerPlainText(*answer_) : status_->text();
}

// ---- The view ----------------------------------------------------------------------------------

TAnswerView::TAnswerView(host::QueryKind kind, QWidget* parent) : QScrollArea(parent), kind_(kind) {
  setObjectName(QStringLiteral("answerView"));
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // content_ holds the card column, the heading, the lines column and a trailing stretch that
  // keeps them packed at the top.
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("answerCards"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(6);
  cardsLayout_ = new QVBoxLayout;
  cardsLayout_->setSpacing(6);
  column->addLayout(cardsLayout_);
  linesHeading_ = new QLabel(QStringLiteral("未给出结果"), content_);
  linesHeading_->setObjectName(QStringLiteral("unansweredHeading"));
  linesHeading_->setForegroundRole(QPalette::PlaceholderText);
  // The heading appears with the first line (MoveToLines) and hides again on Clear.
  linesHeading_->setVisible(false);
  column->addWidget(linesHeading_);
  linesLayout_ = new QVBoxLayout;
  linesLayout_->setSpacing(0);
  column->addLayout(linesLayout_);
  column->addStretch(1);
  setWidget(content_);

  ticker_ = new QTimer(this);
  ticker_->setInterval(kTick);
  connect(ticker_, &QTimer::timeout, this, &TAnswerView::Tick);
}

// MoveToLines deletes an engine's card before adding its line, so each asked engine is either a
// card or a line and the sum counts the engines asked.
int TAnswerView::AskedCount() const { return static_cast<int>(cards_.size() + lines_.size()); }
int TAnswerView::AnsweredCount() const { return static_cast<int>(answers_.size()); }

QString TAnswerView::ProgressText() const {
  const QString counted =
      QStringLiteral("%1/%2 个引擎已回答").arg(AnsweredCount()).arg(AskedCount());
  // A stop takes precedence over the no-answer summary.
  if (stopped_) return QStringLiteral("已停止：") + counted;
  // The summary is used only when a query has ended with engines asked and none answering; it is
  // built from the lines that record an outcome.
  if (!running_ && AskedCount() > 0 && AnsweredCount() == 0)
    return Q(host::NoAnswerSummary(Unanswered()));
  return counted;
}

std::vector<host::TEngineOutcome> TAnswerView::Unanswered() const {
  std::vector<host::TEngineOutcome> out;
  for (const auto& line : lines_)
    if (!line.outcome.Outcome.empty()) out.push_back(line.outcome);
  return out;
}

std::vector<std::u16string> TAnswerView::CardEngines() const {
  std::vector<std::u16string> names;
  for (const TAnswerCard* card : cards_) names.push_back(card->Engine());
  return names;
}

std::vector<std::u16string> TAnswerView::LineEngines() const {
  std::vector<std::u16string> names;
  for (const auto& line : lines_) names.push_back(line.outcome.EngineName);
  return names;
}

TAnswerCard* TAnswerView::Card(const std::u16string& engine) const {
  for (TAnswerCard* card : cards_)
    if (card->Engine() == engine) return card;
  return nullptr;
}

host::WordBookEntry TAnswerView::EntryFor(const std::u16string& engine) const {
  // The word with this card's answer first, then the others in card order.
  host::TDictResultList results;
  std::vector<std::u16string> order = CardEngines();
  // Moves the chosen engine to the front and keeps the rest in card order; e.g. cards 有道, 必应, 金山
  // with engine 必应 give 必应, 有道, 金山.
  std::stable_partition(order.begin(), order.end(),
                        [&](const std::u16string& name) { return name == engine; });
  for (const auto& name : order)
    for (const auto& answer : answers_)
      if (const auto* dict = std::get_if<host::TDictResult>(&answer);
          dict && dict->EngineName == name)
        results.push_back(*dict);
  return {text_, langSrc_, langTar_, host::FirstAnswers(results, text_, langTar_), 0};
}

TAnswerCard* TAnswerView::AddCard(const std::u16string& engine, int position) {
  auto* card = new TAnswerCard(engine, content_);
  // `position` must lie in [0, cards_.size()]; every caller here passes the end, which appends the
  // card.
  cards_.insert(cards_.begin() + position, card);
  cardsLayout_->insertWidget(position, card);
  // A remembered fold is applied without FoldChanged, so folded_ stays as it is.
  card->SetFolded(folded_.contains(Q(engine)));
  card->ShowWaiting(std::chrono::milliseconds(0));
  // The engine name is captured by value, so the lambdas do not depend on the card list; deleting
  // the card disconnects them.
  connect(card, &TAnswerCard::TitleClicked, this, [this, engine] { emit EngineChosen(engine); });
  connect(card, &TAnswerCard::FoldChanged, this, [this, engine](bool folded) {
    if (folded)
      folded_.insert(Q(engine));
    else
      folded_.remove(Q(engine));
  });
  if (kind_ == host::QueryKind::Dict) {
    // The star asks for its entry only when needed, so the entry includes answers that arrived
    // after the star was made.
    auto* star = new TWordBookStar(card, [this, engine] { return EntryFor(engine); });
    star->setAutoRaise(true);
    card->AddStar(star);
    star->Refresh();
  }
  return card;
}

void TAnswerView::Clear() {
  // Card and line widgets are children of content_; deleting them also removes them from their
  // layouts.
  for (TAnswerCard* card : cards_) delete card;
  cards_.clear();
  for (auto& line : lines_) delete line.widget;
  lines_.clear();
  answers_.clear();
  linesHeading_->setVisible(false);
  // Clearing running_ makes later Sync and Finish calls do nothing until the next Begin.
  running_ = stopped_ = false;
  ticker_->stop();
  emit ProgressChanged();
}

void TAnswerView::Begin(const std::u16string& text, int32_t langSrc, int32_t langTar,
                        const std::vector<std::u16string>& engines) {
  Clear();
  text_ = text;
  langSrc_ = langSrc;
  langTar_ = langTar;
  started_ = std::chrono::steady_clock::now();
  running_ = true;
  stopped_ = false;
  for (const auto& engine : engines)
    if (!Card(engine)) AddCard(engine, static_cast<int>(cards_.size()));
  verticalScrollBar()->setValue(0);
  ticker_->start();
  emit ProgressChanged();
}

template <class Change>
void TAnswerView::KeepReading(Change change) {
  // The first answered card or line that reaches into view; waiting cards may leave.
  const int top = verticalScrollBar()->value();
  QPointer<QWidget> anchor;
  int offset = 0;
  // At the very top no anchor is needed, because content that grows below leaves the view where it
  // is.
  if (top > 0) {
    std::vector<QWidget*> widgets;
    // Only answered cards and lines can anchor, because the change may delete waiting cards; the
    // QPointer would go null in that case.
    for (TAnswerCard* card : cards_)
      if (card->Answered()) widgets.push_back(card);
    for (const auto& line : lines_) widgets.push_back(line.widget);
    // Widgets are scanned in layout order, cards before lines. The first whose bottom edge passes
    // `top` is the topmost visible one. For example, with top 300, a card at y 200 and height 150
    // ends at 350, so it anchors with offset -100.
    for (QWidget* w : widgets) {
      if (w->y() + w->height() > top) {
        anchor = w;
        offset = w->y() - top;
        break;
      }
    }
  }
  change();
  if (!anchor) return;
  const auto restore = [this, anchor, offset] {
    if (anchor) verticalScrollBar()->setValue(anchor->y() - offset);
  };
  // Activating the layout sets the widgets' geometry now, so the anchor's new y is known before
  // the first restore.
  content_->layout()->activate();
  restore();
  // Once the scroll area has taken the content's new height.
  QTimer::singleShot(0, this, restore);
}

void TAnswerView::MoveToLines(const host::TEngineOutcome& outcome) {
  // Removing the card first keeps an engine from counting both as a card and as a line.
  if (TAnswerCard* card = Card(outcome.EngineName)) {
    cards_.erase(std::find(cards_.begin(), cards_.end(), card));
    delete card;
  }
  // An engine already listed keeps its first line; a later outcome for it is ignored.
  for (const auto& line : lines_)
    if (line.outcome.EngineName == outcome.EngineName) return;

  const std::u16string reason =
      outcome.Outcome.empty() ? std::u16string(u"未给出结果") : host::OutcomeReason(outcome);
  QString detail = outcome.Outcome.empty() ? QStringLiteral("该引擎没有给出结果。")
                                           : Q(host::OutcomeExplanation(outcome));
  if (!outcome.Detail.empty())
    detail += QStringLiteral("\n详情：") + QString::fromStdString(outcome.Detail);
  if (outcome.Ms > 0)
    detail += QStringLiteral("\n用时 %1").arg(Seconds(std::chrono::milliseconds(outcome.Ms)));

  auto* row = new QWidget(content_);
  row->setObjectName(QStringLiteral("unansweredLine"));
  row->setProperty("engine", Q(outcome.EngineName));
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* button = new QToolButton(row);
  button->setObjectName(QStringLiteral("btnUnanswered"));
  button->setAutoRaise(true);
  button->setCheckable(true);
  button->setText(Q(outcome.EngineName) + QStringLiteral(" — ") + Q(reason));
  button->setToolTip(detail);
  button->setForegroundRole(QPalette::PlaceholderText);
  auto* details = new QLabel(detail, row);
  details->setObjectName(QStringLiteral("unansweredDetail"));
  details->setWordWrap(true);
  details->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details->setContentsMargins(24, 0, 0, 4);
  details->setVisible(false);
  column->addWidget(button);
  column->addWidget(details);
  // The checkable button shows or hides the detail label, which holds the same text as its tool
  // tip.
  connect(button, &QToolButton::toggled, details, &QWidget::setVisible);
  linesLayout_->addWidget(row);
  lines_.push_back({outcome, row});
  linesHeading_->setVisible(true);
}

void TAnswerView::Sync(const std::vector<TAnswer>& answers,
                       const std::vector<host::TEngineOutcome>& outcomes) {
  // What comes after the end (a stopped query's last messages) changes nothing.
  if (!running_) return;
  // Packing both counts into one number catches a change in either, as long as fewer than 1000
  // engines are asked.
  const int before = AnsweredCount() * 1000 + AskedCount();
  KeepReading([&] {
    for (const auto& answer : answers) {
      const std::u16string engine = AnswerEngine(answer);
      // An engine's first answer wins and later ones are skipped, so each card shows one answer.
      if (std::any_of(answers_.begin(), answers_.end(),
                      [&](const TAnswer& a) { return AnswerEngine(a) == engine; }))
        continue;
      answers_.push_back(answer);
      TAnswerCard* card = Card(engine);
      // An answer from an engine not named at Begin gets a new card at the end.
      if (!card) card = AddCard(engine, static_cast<int>(cards_.size()));
      card->ShowAnswer(answer);
    }
    for (const auto& outcome : outcomes) {
      const bool known =
          Card(outcome.EngineName) || std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
            return l.outcome.EngineName == outcome.EngineName;
          });
      // An answered or running engine with neither a card nor a line gets a waiting card; its
      // answer itself comes through `answers`.
      if (outcome.Answered() || outcome.Running()) {
        if (!known) AddCard(outcome.EngineName, static_cast<int>(cards_.size()));
        continue;
      }
      const TAnswerCard* card = Card(outcome.EngineName);
      // An engine that ended but already shows its answer keeps its card.
      if (card && card->Answered()) continue;
      MoveToLines(outcome);
    }
  });
  // Moving a card to a line leaves both counts unchanged, so that alone emits nothing.
  if (AnsweredCount() * 1000 + AskedCount() != before) emit ProgressChanged();
}

void TAnswerView::Finish(bool stopped) {
  if (!running_) return;
  KeepReading([&] {
    std::vector<std::u16string> waiting;
    // The names are collected first, because MoveToLines erases from cards_ and would upset a loop
    // over it.
    for (const TAnswerCard* card : cards_)
      if (!card->Answered()) waiting.push_back(card->Engine());
    for (const auto& engine : waiting) {
      host::TEngineOutcome outcome;
      outcome.EngineName = engine;
      // A stop records "cancelled" for the engines still waiting. A completed query leaves Outcome
      // empty, so those lines read 未给出结果 and are left out of Unanswered.
      outcome.Outcome = stopped ? "cancelled" : "";
      MoveToLines(outcome);
    }
  });
  running_ = false;
  stopped_ = stopped;
  ticker_->stop();
  emit ProgressChanged();
}

void TAnswerView::Tick() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_);
  // ShowWaiting returns at once on answered cards, so only the waiting ones change.
  for (TAnswerCard* card : cards_) card->ShowWaiting(elapsed);
}

}  // namespace vostra::gui
