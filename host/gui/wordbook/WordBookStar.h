// The star that keeps a looked-up word in the word book (生词本), for every view with dictionary
// answers (the main window's 词典 tab, the popup's): ☆ while the word is not kept, ★ once it is;
// a click keeps the word with the answers received so far, a click on ★ takes it out again.
//
// Typical use:
//   auto* star = MakeWordBookStar(row, [this] {
//     // The word on show, its direction and the first answers of up to three answering engines
//     // in list order; an empty word disables the star.
//     return host::WordBookEntry{word, langSrc, langTar,
//                                host::FirstAnswers(dictResults, word, langTar)};
//   });
//   row->addWidget(star);
//   ... whenever the word on show changes: static_cast<TWordBookStar*>(star)->Refresh();
// Stars and word book windows hear of each other's changes (TWordBookEvents) and refresh
// themselves.
#pragma once
#include <QObject>
#include <QToolButton>
#include <functional>
#include <optional>

#include "host/records/WordBook.h"

namespace vostra::gui {

class TWordBookStar : public QToolButton {
  Q_OBJECT
 public:
  using CurrentEntry = std::function<host::WordBookEntry()>;

  TWordBookStar(QWidget* parent, CurrentEntry current);

  // Looks up whether the current word is kept and shows it; disabled without a word.
  void Refresh();
  bool Kept() const { return isChecked(); }

 private:
  void Toggle();
  void Show(bool kept);

  CurrentEntry current_;
};

QToolButton* MakeWordBookStar(QWidget* parent, std::function<host::WordBookEntry()> current);

// Changes to the word book made in this program, announced to every star and window.
class TWordBookEvents : public QObject {
  Q_OBJECT
 public:
  static TWordBookEvents& Instance();
  void Announce() { emit Changed(); }

 signals:
  void Changed();
};

// The user's word book (AppPaths::Current().WordBookFile()). Tells the user where a damaged book
// was moved; one that cannot be opened is reported too unless `quiet`. Nothing then.
std::optional<host::WordBook> OpenWordBook(QWidget* owner, bool quiet = false);
// A word book that could not be read or written, as the user reads it.
QString WordBookErrorMessage(const host::WordBookError& e);

}  // namespace vostra::gui
