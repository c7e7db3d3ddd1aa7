// Every answer in one view: cards in the user's engine order whatever order the answers come
// in, waiting and failed engines, stopping, the summary when nothing answered, and a view that
// fills in without moving what the user reads.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "host/core/ViewSettings.h"
#include "host/gui/views/AnswerPane.h"
#include "host/gui/views/AnswerView.h"
#include "host/gui/wordbook/WordBookStar.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::TAnswer;
using gui::TAnswerView;
using host::QueryKind;

namespace {

// Builds an engine's status as the host reports it. The code string picks the wording of the line:
// cannot-connect shows as 无法连接, with a longer text in the tooltip. The detail, such as Connection
// refused, goes into the tooltip as well.
host::TEngineOutcome Outcome(const char16_t* engine, const char* code, const char* detail = "") {
  host::TEngineOutcome o;
  o.EngineName = engine;
  o.Outcome = code;
  o.Detail = detail;
  return o;
}

// One engine's plain text answer; the braces build a TproseFetchInfo, from which the TAnswer is
// made.
TAnswer Text(const char16_t* engine, const char16_t* result) {
  return host::TproseFetchInfo{engine, result};
}

// Turns engine names into a QStringList so they can be compared with QStringList literals.
QStringList Names(const std::vector<std::u16string>& names) {
  QStringList out;
  for (const auto& n : names) out << gui::Q(n);
  return out;
}

// Names 引擎1 to 引擎n, counting from one: Engines(15)[9] is 引擎10, which the scroll test reads.
std::vector<std::u16string> Engines(int n) {
  std::vector<std::u16string> names;
  for (int i = 1; i <= n; ++i) names.push_back(u"引擎" + gui::U(QString::number(i)));
  return names;
}

}  // namespace

class AnswerViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh program folder whose settings hold the direction 1033 to 2052, the same
  // pair every Begin here passes.
  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    folder_->LoadSettings();
  }
  // Dropping the fixture before the next init keeps a setting written by one test, such as
  // Answers=single, out of the next.
  void cleanup() { folder_.reset(); }

  void cardsKeepTheEnginesOrderWhateverOrderTheAnswersComeIn() {
    TAnswerView view(QueryKind::Text);
    view.Begin(u"hello", 1033, 2052, {u"A", u"B", u"C", u"D", u"E"});
    // No engine has answered yet, so the count is 0 of the five named in Begin.
    QCOMPARE(view.ProgressText(), QStringLiteral("0/5 个引擎已回答"));

    std::vector<TAnswer> answers = {Text(u"D", u"丁"), Text(u"B", u"乙")};
    std::vector<host::TEngineOutcome> outcomes = {
        Outcome(u"A", "running"), Outcome(u"B", "answered"), Outcome(u"C", "running"),
        Outcome(u"D", "answered"), Outcome(u"E", "running")};
    // D answers before B, yet the cards follow the A to E order given to Begin, and the running
    // engines keep waiting cards.
    view.Sync(answers, outcomes);
    QCOMPARE(Names(view.CardEngines()), (QStringList{"A", "B", "C", "D", "E"}));
    QCOMPARE(view.Card(u"D")->BodyText(), QStringLiteral("丁"));
    QVERIFY(view.Card(u"A")->BodyText().startsWith(QStringLiteral("查询中…")));
    // Two answered of five; running engines are not counted.
    QCOMPARE(view.ProgressText(), QStringLiteral("2/5 个引擎已回答"));

    // C fails: its card leaves for a line at the end; an engine not asked at the start comes
    // after the others.
    outcomes[2] = Outcome(u"C", "cannot-connect", "Connection refused");
    // F was not named in Begin, so its card goes after E. A's answer replaces its waiting card.
    answers.push_back(Text(u"F", u"己"));
    answers.push_back(Text(u"A", u"甲"));
    view.Sync(answers, outcomes);
    QCOMPARE(Names(view.CardEngines()), (QStringList{"A", "B", "D", "E", "F"}));
    QCOMPARE(Names(view.LineEngines()), QStringList{"C"});
    auto* line = view.findChild<QToolButton*>(QStringLiteral("btnUnanswered"));
    // The line shows the engine and the wording chosen by the cannot-connect code.
    QCOMPARE(line->text(), QStringLiteral("C — 无法连接"));
    QVERIFY(line->toolTip().contains(QStringLiteral("无法连接到该服务")));
    QVERIFY(line->toolTip().contains(QStringLiteral("Connection refused")));
    // A click shows the detail under the line.
    auto* detail = view.findChild<QLabel*>(QStringLiteral("unansweredDetail"));
    // The detail starts hidden, and only a click on the line shows it.
    QVERIFY(detail->isHidden());
    line->click();
    QVERIFY(!detail->isHidden());

    // The same snapshot again changes nothing; the end leaves E as a line of its own.
    view.Sync(answers, outcomes);
    // The counted answers are A, B, D and F; repeating the snapshot adds none.
    QCOMPARE(view.AnsweredCount(), 4);
    // Finish(false) ends a query that was not stopped. E, still running, becomes a line, and the
    // total becomes six because F joined.
    view.Finish(false);
    QVERIFY(!view.Running());
    QCOMPARE(Names(view.CardEngines()), (QStringList{"A", "B", "D", "F"}));
    QCOMPARE(Names(view.LineEngines()), (QStringList{"C", "E"}));
    QCOMPARE(view.ProgressText(), QStringLiteral("4/6 个引擎已回答"));
  }

  void waitingCardsShowTheTimeSoFar() {
    TAnswerView view(QueryKind::Dict);
    view.Begin(u"hello", 1033, 2052, {u"A"});
    const QString first = view.Card(u"A")->BodyText();
    // Right after Begin the waiting text reads 0.x seconds, so the clock starts at Begin.
    QVERIFY2(first.startsWith(QStringLiteral("查询中… 0.")), qPrintable(first));
    // The text must change within two seconds, so it is refreshed while the engine waits and is
    // not written only once.
    QTRY_VERIFY_WITH_TIMEOUT(view.Card(u"A")->BodyText() != first, 2000);
    QVERIFY(view.Card(u"A")->BodyText().endsWith(QStringLiteral(" 秒")));
    // With no answer yet, there is nothing to copy.
    QVERIFY(!view.Card(u"A")->CopyButton()->isEnabled());
  }

  void dictionaryCardsShowPhoneticsTheStarAndCopy() {
    TAnswerView view(QueryKind::Dict);
    view.Begin(u"hello", 1033, 2052, {u"词霸"});
    host::TDictResult dict{u"词霸",
                           {{u"音标", {u"英 [həˈləʊ]", u"美 [həˈloʊ]"}},
                            {u"int.", {u"你好", u"喂"}},
                            {u"n.", {u"招呼"}}}};
    view.Sync({dict}, {});
    gui::TAnswerCard* card = view.Card(u"词霸");
    const QString html = card->findChild<QLabel*>(QStringLiteral("cardBody"))->text();
    // In the card's HTML the two phonetic entries share one line, joined by three non-breaking
    // spaces.
    QVERIFY2(html.contains(QStringLiteral("英 [həˈləʊ]&nbsp;&nbsp;&nbsp;美 [həˈloʊ]")),
             qPrintable(html));
    QVERIFY(card->findChild<gui::TWordBookStar*>());
    card->CopyButton()->click();
    // The copied text is plain: the phonetics are joined by two spaces, each part's label comes
    // before its first meaning, and later meanings go on lines of their own.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("英 [həˈləʊ]  美 [həˈloʊ]\nint. 你好\n喂\nn. 招呼"));

    // Folding hides the answer and stays for the engine's next card.
    card->FoldButton()->click();
    QVERIFY(card->findChild<QLabel*>(QStringLiteral("cardBody"))->isHidden());
    // A new Begin for another word rebuilds the cards, and the engine's card is still folded, so
    // folding carries over to the engine's next query.
    view.Begin(u"world", 1033, 2052, {u"词霸"});
    QVERIFY(view.Card(u"词霸")->Folded());
  }

  void stopTurnsTheWaitingEnginesIntoLines() {
    // The pane wraps the view with a stop button and a progress label. The button only emits a
    // request; the view turns stopped at Finish(true).
    gui::TAnswerPane pane(QueryKind::Text, new QWidget);
    TAnswerView* view = pane.Cards();
    view->Begin(u"hello", 1033, 2052, {u"A", u"B", u"C"});
    QVERIFY(pane.StopButton()->isEnabled());
    QSignalSpy stops(&pane, &gui::TAnswerPane::StopRequested);
    pane.StopButton()->click();
    QCOMPARE(stops.size(), 1);

    view->Sync({Text(u"B", u"乙")}, {});
    // Finish(true) marks the query stopped. The waiting A and C become lines worded as cancelled,
    // and B keeps its card.
    view->Finish(true);
    QVERIFY(view->Stopped());
    QCOMPARE(Names(view->CardEngines()), QStringList{"B"});
    QCOMPARE(Names(view->LineEngines()), (QStringList{"A", "C"}));
    QCOMPARE(view->findChild<QToolButton*>(QStringLiteral("btnUnanswered"))->text(),
             QStringLiteral("A — 已取消"));
    // A stopped query prefixes its progress with 已停止 and still counts 1 of 3.
    QCOMPARE(pane.Progress()->text(), QStringLiteral("已停止：1/3 个引擎已回答"));
    QVERIFY(!pane.StopButton()->isEnabled());
    // Later messages of a stopped query change nothing.
    view->Sync({Text(u"A", u"甲")}, {});
    view->Finish(false);
    QCOMPARE(pane.Progress()->text(), QStringLiteral("已停止：1/3 个引擎已回答"));
  }

  void nothingAnsweredSaysWhyCounted() {
    gui::TAnswerPane pane(QueryKind::Dict, new QWidget);
    TAnswerView* view = pane.Cards();
    const auto engines = Engines(20);
    view->Begin(u"hello", 1033, 2052, engines);
    std::vector<host::TEngineOutcome> outcomes;
    // i % 5 < 3 holds for 0, 1 and 2 of every five, so 20 engines give 12 cannot-connect and 8
    // not-configured, the counts in the summary.
    for (int i = 0; i < 20; ++i)
      outcomes.push_back(
          Outcome(engines[i].c_str(), i % 5 < 3 ? "cannot-connect" : "not-configured"));
    view->Sync({}, outcomes);
    view->Finish(false);
    QCOMPARE(pane.Progress()->text(), QStringLiteral("没有引擎给出结果：无法连接 12，未配置 8"));
    QVERIFY(view->CardEngines().empty());
  }

  void aCardsTitleOpensTheEnginesPageAndTheSwitchIsRemembered() {
    auto* single = new QWidget;
    gui::TAnswerPane pane(QueryKind::Text, single);
    // A new pane shows all answers while the settings name no choice.
    QVERIFY(pane.AllAnswers());
    pane.Cards()->Begin(u"hello", 1033, 2052, {u"A"});
    std::vector<std::u16string> chosen;
    connect(&pane, &gui::TAnswerPane::EngineChosen, this,
            [&chosen](const std::u16string& engine) { chosen.push_back(engine); });
    // A click on a card's title emits the engine's name, switches the pane to a single engine, and
    // writes Answers=single to the settings file.
    pane.Cards()->Card(u"A")->TitleButton()->click();
    QCOMPARE(Names(chosen), QStringList{"A"});
    QVERIFY(!pane.AllAnswers());
    QVERIFY(folder_->Read("files/cnfg.ini").find("Answers=single") != std::string::npos);

    // The settings are reread, so a new pane starts from the single choice written above; the all
    // button then writes all back.
    host::ReloadViewSettings();
    gui::TAnswerPane next(QueryKind::Text, new QWidget);
    QVERIFY(!next.AllAnswers());
    next.AllButton()->click();
    QVERIFY(next.AllAnswers());
    QVERIFY(folder_->Read("files/cnfg.ini").find("Answers=all") != std::string::npos);
  }

  void fillingInDoesNotMoveWhatTheUserReads() {
    TAnswerView view(QueryKind::Text);
    // A small viewport lets the eight long answers, 引擎8 to 引擎15, overflow so the view can scroll.
    view.resize(320, 240);
    view.show();
    const auto engines = Engines(15);
    view.Begin(u"hello", 1033, 2052, engines);
    const std::u16string longText =
        u"一段很长的译文，占好几行。一段很长的译文，占好几行。一段很长的译文，占好几行。";
    std::vector<TAnswer> answers;
    for (int i = 7; i < 15; ++i) answers.push_back(Text(engines[i].c_str(), longText.c_str()));
    view.Sync(answers, {});
    QApplication::processEvents();

    // The user reads 引擎10.
    gui::TAnswerCard* reading = view.Card(u"引擎10");
    // Waits until the layout gives enough scroll range to put 引擎10's top at the top of the
    // viewport.
    QTRY_VERIFY(view.verticalScrollBar()->maximum() >= reading->y());
    view.verticalScrollBar()->setValue(reading->y());
    // This position in the viewport is the reference: content added above the card must be made up
    // for by scrolling.
    const int before = reading->mapTo(view.viewport(), QPoint(0, 0)).y();
    QVERIFY(view.verticalScrollBar()->value() > 0);

    // Answers above it arrive and one engine above it fails.
    for (int i = 0; i < 3; ++i) answers.push_back(Text(engines[i].c_str(), longText.c_str()));
    view.Sync(answers, {Outcome(engines[3].c_str(), "timed-out")});
    // The position is awaited, then checked again after more events, so a later relayout that
    // moves the card still fails the test.
    QTRY_COMPARE(reading->mapTo(view.viewport(), QPoint(0, 0)).y(), before);
    QApplication::processEvents();
    QCOMPARE(reading->mapTo(view.viewport(), QPoint(0, 0)).y(), before);
  }

 private:
  std::unique_ptr<ProgramFolderFixture> folder_;
};

QTEST_MAIN(AnswerViewTest)
#include "AnswerViewTest.moc"
