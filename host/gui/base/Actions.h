// The program's commands: the entries of the tray menu (which the 菜单 button opens where there is
// no tray) and the row of buttons over the main window's tabs. The main window and each feature
// add their commands here, and the main window builds its menu and its buttons from what is
// here, so that a feature attaches itself without reaching into the window.
//
// The menu today, by group and rank:
//   Window   显示主界面 10, 设置 20, 生词本 30, 历史 40, 监视剪贴板 50, 截图翻译 60, 截图识字 70
//   Help     在线帮助 10, 关于 20
//   Session  重新登录 10, 退出 20
// and the buttons: 生词本 10, 历史 20, 设置 30, 关于 40.
#pragma once
#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QWidget;

namespace vostra::gui {

// The groups of the menu in their order; a line parts two groups that have entries.
enum class MenuGroup { Window, Help, Session };

struct TMenuPlace {
  MenuGroup group = MenuGroup::Window;
  int rank = 0;  // lower first; equal ranks keep the order they were added in
};

// A button of the row over the tabs: a caption, or an icon with the tip as its name.
struct TButtonPlace {
  int rank = 0;           // lower first; equal ranks keep the order they were added in
  const char* name = "";  // the button's objectName
  QString text;
  QIcon icon;
  QString tip;
  QSize size;

  static TButtonPlace Caption(int rank, const char* name, const QString& text, QSize size) {
    return {rank, name, text, {}, {}, size};
  }
  static TButtonPlace Icon(int rank, const char* name, const QIcon& icon, const QString& tip,
                           QSize size) {
    return {rank, name, {}, icon, tip, size};
  }
};

struct TActionSpec {
  const char* name = "";  // the action's objectName
  QString caption;        // the menu's text, with its & key
  std::optional<TMenuPlace> menu = std::nullopt;
  std::optional<TButtonPlace> button = std::nullopt;
  QKeySequence shortcut = {};
};

class TActions : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // A command made from `spec`, a child of `owner`: it leaves the menu and the buttons when its
  // owner goes. Triggered, it runs `run` (a checkable command may leave it empty and follow
  // QAction::toggled instead).
  QAction* Add(QObject* owner, const TActionSpec& spec, std::function<void()> run = {});

  // Every command, in the order added.
  std::vector<QAction*> All() const;
  // The menu's commands in order, with nullptr where a line parts two groups.
  std::vector<QAction*> MenuEntries() const;
  // Replaces what `menu` holds with the menu's commands.
  void FillMenu(QMenu* menu) const;
  // One button per command with a button, in order, made children of `parent`; each triggers its
  // command.
  std::vector<QPushButton*> MakeButtons(QWidget* parent) const;

 signals:
  // A command came or went: the menu (or the buttons) are to be built again.
  void MenuChanged();
  void ButtonsChanged();

 private:
  struct Entry {
    QAction* action;
    std::optional<TMenuPlace> menu;
    std::optional<TButtonPlace> button;
  };
  void Remove(QObject* action);

  std::vector<Entry> entries_;
};

}  // namespace vostra::gui
