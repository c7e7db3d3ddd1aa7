// The 历史 window: the query history, newest first, searched as the user types (texts and
// answers); an entry opens with its answers as they were given; a query can be asked again in
// the main window, deleted (the button or the Del key), or the whole history cleared. One window
// per program, opened from the main window and the tray menu (ShowHistoryWindow).
#pragma once
#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>

#include "host/records/QueryHistory.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextBrowser;
class QTimer;

namespace vostra::gui {

class TActions;
class TMainWindow;

// New queries in the history, announced to the 历史 window.
class THistoryEvents : public QObject {
  Q_OBJECT
 public:
  static THistoryEvents& Instance();
  void Announce() { emit Changed(); }

 signals:
  void Changed();
};

class THistoryWindow : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    // Asks the query again; default: nothing.
    std::function<void(host::QueryKind, const std::u16string&)> askAgain;
    // Confirms clearing the whole history; default: a question box.
    std::function<bool(QWidget* owner)> confirmClear;
  };

  explicit THistoryWindow(QWidget* parent = nullptr, Services services = {});

  // Reads the history again (the search box's words); the entry on show stays selected. A
  // history that cannot be opened is reported when `report`.
  void Reload(bool report = false);
  void DeleteSelected();
  void ClearAll();
  void AskAgain();

  // Columns of the list.
  enum Column { TimeColumn = 0, KindColumn, TextColumn, DirectionColumn, ColumnCount };

  QLineEdit* SearchBox() const { return search_; }
  QTableWidget* Table() const { return table_; }
  QTextBrowser* Answers() const { return answers_; }
  QPushButton* AskAgainButton() const { return askAgain_; }
  QPushButton* DeleteButton() const { return delete_; }
  QPushButton* ClearButton() const { return clear_; }
  QString CountText() const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowSelected();
  std::optional<host::HistoryEntry> SelectedEntry();

  Services services_;
  QLineEdit* search_ = nullptr;
  QTableWidget* table_ = nullptr;
  QTextBrowser* answers_ = nullptr;
  QPushButton* askAgain_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* clear_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* off_ = nullptr;
  QTimer* typing_ = nullptr;
};

// The page of an entry: its query, then each answering engine's answer as the result page has it.
QString HistoryEntryHtml(const host::HistoryEntry& entry);

// Shows the program's history window (made on first use; "ask again" goes to `main`), in front.
THistoryWindow* ShowHistoryWindow(TMainWindow& main);

// The feature in the program: 历史 in the program's commands (the tray menu and a button over
// the tabs) opens the window over `main`. The command is a child of `main`.
QAction* InstallHistory(TActions& actions, TMainWindow& main);

}  // namespace vostra::gui
