/*
 * Keeps a list of commands, each a QAction with an optional menu place and an optional button
 * place, and turns that list into a menu or a row of buttons on request. Add makes the action,
 * records its entry and ties the action's destruction to Remove, so the entry goes when the owner
 * deletes it. Both Add and Remove emit MenuChanged or ButtonsChanged only for the places the entry
 * has. MenuEntries sorts by group, then by rank, and marks group breaks with nullptr, which
 * FillMenu turns into separators. MakeButtons sorts by rank and makes new buttons that trigger
 * their action.
 */
#include "host/gui/base/Actions.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <algorithm>

namespace vostra::gui {

QAction* TActions::Add(QObject* owner, const TActionSpec& spec, std::function<void()> run) {
  auto* action = new QAction(spec.caption, owner);
  action->setObjectName(QString::fromLatin1(spec.name));
  if (!spec.shortcut.isEmpty()) action->setShortcut(spec.shortcut);
  // The action is the connection's context, so the connection and the captured function end with
  // the action.
  if (run) connect(action, &QAction::triggered, action, [run = std::move(run)] { run(); });
  entries_.push_back({action, spec.menu, spec.button});
  // Remove gets the object while it is being destroyed and only compares the pointer.
  connect(action, &QObject::destroyed, this, &TActions::Remove);
  if (spec.menu) emit MenuChanged();
  if (spec.button) emit ButtonsChanged();
  return action;
}

void TActions::Remove(QObject* action) {
  const auto at = std::find_if(entries_.begin(), entries_.end(),
                               [action](const Entry& e) { return e.action == action; });
  if (at == entries_.end()) return;
  const bool menu = at->menu.has_value(), button = at->button.has_value();
  entries_.erase(at);
  if (menu) emit MenuChanged();
  if (button) emit ButtonsChanged();
}

std::vector<QAction*> TActions::All() const {
  std::vector<QAction*> all;
  for (const Entry& e : entries_) all.push_back(e.action);
  return all;
}

std::vector<QAction*> TActions::MenuEntries() const {
  std::vector<const Entry*> listed;
  for (const Entry& e : entries_)
    if (e.menu) listed.push_back(&e);
  // A stable sort keeps the order of addition for equal group and rank.
  std::stable_sort(listed.begin(), listed.end(), [](const Entry* a, const Entry* b) {
    if (a->menu->group != b->menu->group) return a->menu->group < b->menu->group;
    return a->menu->rank < b->menu->rank;
  });
  std::vector<QAction*> menu;
  for (size_t i = 0; i < listed.size(); ++i) {
    // Example: Window rank 10, then Help ranks 10 and 20 gives Window 10, nullptr, Help 10, Help
    // 20. A separator only ever falls between two entries, never first or last.
    if (i > 0 && listed[i]->menu->group != listed[i - 1]->menu->group) menu.push_back(nullptr);
    menu.push_back(listed[i]->action);
  }
  return menu;
}

void TActions::FillMenu(QMenu* menu) const {
  // The commands belong to their owners: clear() takes away only the menu's own lines.
  menu->clear();
  for (QAction* action : MenuEntries()) {
    if (action)
      menu->addAction(action);
    else
      menu->addSeparator();
  }
}

// Each call makes a new set of buttons, so a caller that rebuilds on ButtonsChanged must drop the
// old set itself.
std::vector<QPushButton*> TActions::MakeButtons(QWidget* parent) const {
  std::vector<const Entry*> listed;
  for (const Entry& e : entries_)
    if (e.button) listed.push_back(&e);
  std::stable_sort(listed.begin(), listed.end(), [](const Entry* a, const Entry* b) {
    return a->button->rank < b->button->rank;
  });
  std::vector<QPushButton*> buttons;
  for (const Entry* e : listed) {
    const TButtonPlace& place = *e->button;
    auto* button = new QPushButton(place.icon, place.text, parent);
    button->setObjectName(QString::fromLatin1(place.name));
    if (!place.tip.isEmpty()) {
      button->setToolTip(place.tip);
      button->setAccessibleName(place.tip);
    }
    // A default QSize is invalid, so the button keeps its own size.
    if (place.size.isValid()) button->setFixedSize(place.size);
    // A click goes through QAction::trigger, so it runs the same function as the menu entry and
    // flips a checkable command.
    connect(button, &QPushButton::clicked, e->action, &QAction::trigger);
    buttons.push_back(button);
  }
  return buttons;
}

}  // namespace vostra::gui
