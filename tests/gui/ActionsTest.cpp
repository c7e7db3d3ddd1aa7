// The program's commands: the menu's order by group and rank whatever order features add in, the
// lines between groups, the buttons, and a command that goes with its owner.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "host/gui/base/Actions.h"

using vostra::gui::MenuGroup;
using vostra::gui::TActions;
using vostra::gui::TButtonPlace;
using vostra::gui::TMenuPlace;

namespace {

QStringList Names(const std::vector<QAction*>& entries) {
  QStringList names;
  for (QAction* a : entries) names << (a ? a->objectName() : QStringLiteral("-"));
  return names;
}

QStringList Texts(const QMenu& menu) {
  QStringList texts;
  for (QAction* a : menu.actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

}  // namespace

class ActionsTest : public QObject {
  Q_OBJECT

 private slots:
  // Groups in their order, ranks inside a group, equal ranks as added; a line only between two
  // groups that have entries.
  void theMenuFollowsGroupsAndRanks() {
    TActions actions;
    QObject owner;
    const auto add = [&](const char* name, MenuGroup group, int rank) {
      actions.Add(&owner, {name, QString::fromLatin1(name), TMenuPlace{group, rank}});
    };
    add("quit", MenuGroup::Session, 20);
    add("later", MenuGroup::Window, 60);
    add("show", MenuGroup::Window, 10);
    add("relogin", MenuGroup::Session, 10);
    add("tie1", MenuGroup::Window, 30);
    add("tie2", MenuGroup::Window, 30);
    actions.Add(&owner, {"buttonOnly", QStringLiteral("b"), std::nullopt,
                         TButtonPlace::Caption(1, "btnOnly", {}, {})});
    QCOMPARE(Names(actions.MenuEntries()),
             (QStringList{"show", "tie1", "tie2", "later", "-", "relogin", "quit"}));

    // Filled twice, the menu holds each entry once and the lines of the last filling only.
    QMenu menu;
    actions.FillMenu(&menu);
    add("help", MenuGroup::Help, 10);
    actions.FillMenu(&menu);
    QCOMPARE(Texts(menu),
             (QStringList{"show", "tie1", "tie2", "later", "-", "help", "-", "relogin", "quit"}));
  }

  // A command leaves the menu and the buttons with its owner, and says so; the others stay.
  void aCommandGoesWithItsOwner() {
    TActions actions;
    QObject stays;
    auto feature = std::make_unique<QObject>();
    actions.Add(&stays, {"show", QStringLiteral("show"), TMenuPlace{MenuGroup::Window, 10}});
    actions.Add(feature.get(), {"watch", QStringLiteral("watch"), TMenuPlace{MenuGroup::Help, 10},
                                TButtonPlace::Caption(1, "btnWatch", {}, {})});
    QSignalSpy menuChanged(&actions, &TActions::MenuChanged);
    QSignalSpy buttonsChanged(&actions, &TActions::ButtonsChanged);
    feature.reset();
    QCOMPARE(menuChanged.count(), 1);
    QCOMPARE(buttonsChanged.count(), 1);
    QCOMPARE(Names(actions.MenuEntries()), QStringList{"show"});
    QWidget row;
    QVERIFY(actions.MakeButtons(&row).empty());
  }

  // Buttons by rank, named and sized as placed; an icon button's tip is its name; a click
  // triggers the command.
  void buttonsTriggerTheirCommands() {
    TActions actions;
    QObject owner;
    int setupRuns = 0;
    const auto setupButton = TButtonPlace::Caption(30, "btnSet", QStringLiteral("设置"), {43, 18});
    actions.Add(&owner,
                {"actSetup", QStringLiteral("设置(&O)"), TMenuPlace{MenuGroup::Window, 20},
                 setupButton, QKeySequence(QStringLiteral("Ctrl+,"))},
                [&setupRuns] { ++setupRuns; });
    const auto bookButton =
        TButtonPlace::Icon(10, "btnWordBook", {}, QStringLiteral("生词本"), {22, 18});
    QAction* book = actions.Add(&owner, {"actWordBook", QStringLiteral("生词本(&W)"),
                                         TMenuPlace{MenuGroup::Window, 30}, bookButton});
    QSignalSpy bookRuns(book, &QAction::triggered);

    QWidget row;
    const std::vector<QPushButton*> buttons = actions.MakeButtons(&row);
    QCOMPARE(buttons.size(), size_t(2));
    QCOMPARE(buttons[0]->objectName(), QStringLiteral("btnWordBook"));
    QCOMPARE(buttons[0]->toolTip(), QStringLiteral("生词本"));
    QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("生词本"));
    QCOMPARE(buttons[0]->size(), QSize(22, 18));
    QCOMPARE(buttons[1]->objectName(), QStringLiteral("btnSet"));
    QCOMPARE(buttons[1]->text(), QStringLiteral("设置"));
    QCOMPARE(buttons[1]->parent(), &row);

    buttons[1]->click();
    QCOMPARE(setupRuns, 1);
    buttons[0]->click();
    QCOMPARE(bookRuns.count(), 1);
    QAction* setup = owner.findChild<QAction*>(QStringLiteral("actSetup"));
    QVERIFY(setup);
    QCOMPARE(setup->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    setup->trigger();
    QCOMPARE(setupRuns, 2);
  }
};

QTEST_MAIN(ActionsTest)
#include "ActionsTest.moc"
