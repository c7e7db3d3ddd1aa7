// The 生词本 window: the kept words in a table (word, direction, answers, date) with a search box,
// sorted by date or by word (the list above the table or a click on the column's header),
// deleting (the button or the Del key), exporting for Anki or as CSV, and sending words to a
// running Anki (TAnkiPanel). One window per program,
// opened from the tray menu and the main window (ShowWordBookWindow).
#pragma once
#include <QWidget>
#include <functional>

#include "host/records/WordBook.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vostra::gui {

class TActions;
class TAnkiPanel;

class TWordBookWindow : public QWidget {
  Q_OBJECT
 public:
  // Asks for the file to export to (caption, suggested path, name filter); empty: cancelled.
  using FileChooser = std::function<QString(QWidget* owner, const QString& caption,
                                            const QString& suggested, const QString& filter)>;
  struct Services {
    FileChooser chooseFile;  // default: the desktop's save dialog
  };

  explicit TWordBookWindow(QWidget* parent = nullptr, Services services = {});

  // Reads the book again; the selected words stay selected. A book that cannot be opened is
  // reported when `report`.
  void Reload(bool report = false);
  void SetSort(host::WordBookSort sort);
  host::WordBookSort Sort() const { return sort_; }
  void DeleteSelected();
  void Export(host::ExportFormat format);

  // Columns of the table.
  enum Column { WordColumn = 0, DirectionColumn, AnswersColumn, DateColumn, ColumnCount };

  QLineEdit* SearchBox() const { return search_; }
  QComboBox* SortBox() const { return sortBox_; }
  QTableWidget* Table() const { return table_; }
  QPushButton* DeleteButton() const { return delete_; }
  QPushButton* AnkiButton() const { return exportAnki_; }
  QPushButton* CsvButton() const { return exportCsv_; }
  // The row that sends the selected words (or all) to Anki.
  TAnkiPanel* Anki() const { return anki_; }
  // How many words are listed; what the last export did.
  QString CountText() const;
  QString MessageText() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  Services services_;
  host::WordBookSort sort_ = host::WordBookSort::ByDate;
  QLineEdit* search_ = nullptr;
  QComboBox* sortBox_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* exportAnki_ = nullptr;
  QPushButton* exportCsv_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* message_ = nullptr;
  TAnkiPanel* anki_ = nullptr;
};

// Shows the program's word book window (made on first use, a child window of `owner`), in front.
TWordBookWindow* ShowWordBookWindow(QWidget* owner);

// The feature in the program: 生词本 in the program's commands (the tray menu and a button over
// the tabs) opens the window over `owner`. The command is a child of `owner`.
QAction* InstallWordBook(TActions& actions, QWidget* owner);

}  // namespace vostra::gui
