// The 生词本 window's row for Anki: the deck and the note type (both remembered in the settings,
// the lists asked of Anki with "刷新"), and "发送到Anki", which adds the words to the deck through
// AnkiConnect and says how many were added and how many the deck had already. Anki is asked on a
// thread of its own, so that a slow or silent Anki never holds the window.
#pragma once
#include <QWidget>
#include <functional>
#include <vector>

#include "host/records/WordBook.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vostra::gui {

class TAnkiPanel : public QWidget {
  Q_OBJECT
 public:
  // The words to send: the selected ones, or all.
  using Entries = std::function<std::vector<host::WordBookEntry>()>;
  TAnkiPanel(QWidget* parent, Entries entries);

  // Asks Anki for its decks and note types.
  void RefreshChoices();
  // Sends the words to the chosen deck.
  void Send();

  QComboBox* DeckBox() const { return deck_; }
  QComboBox* NoteTypeBox() const { return noteType_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* RefreshButton() const { return refresh_; }
  QString MessageText() const;

 signals:
  // A request to Anki has ended (its message is shown).
  void Done();

 private:
  void Remember();
  void Busy(bool busy);
  void Show(const QString& message, bool error);

  Entries entries_;
  QComboBox* deck_ = nullptr;
  QComboBox* noteType_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* send_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace vostra::gui
