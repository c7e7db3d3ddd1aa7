/*
 * Implements the word book star, the program-wide change signal and the helpers that open the
 * user's word book and word its errors. The star reads the current entry through its callback on
 * each Refresh and Toggle and opens the book afresh each time instead of holding it. After a
 * toggle it announces the change through the single TWordBookEvents instance, whose Changed signal
 * makes every star, this one too, refresh.
 */
#include "host/gui/wordbook/WordBookStar.h"

#include "common/AppPaths.h"
#include "common/StrUtil.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {

namespace {

const QString kEmptyStar = QStringLiteral("☆");
const QString kFilledStar = QStringLiteral("★");

}  // namespace

// A function-local static, made on first use and shared by every star and window.
TWordBookEvents& TWordBookEvents::Instance() {
  static TWordBookEvents events;
  return events;
}

QString WordBookErrorMessage(const host::WordBookError& e) {
  return WithDetail(QStringLiteral("生词本 %1 无法使用。").arg(QPath(e.File())),
                    QString::fromUtf8(e.Reason()));
}

// A damaged book is reported even when `quiet`, because one is then made new and the call still
// succeeds.
std::optional<host::WordBook> OpenWordBook(QWidget* owner, bool quiet) {
  try {
    host::WordBook book(AppPaths::Current().WordBookFile());
    if (!book.MovedAside().empty())
      ShowMessage(owner, QStringLiteral("生词本 %1 已损坏，已移到 %2 保存，并新建了一个生词本。")
                             .arg(QPath(book.File()), QPath(book.MovedAside())));
    return book;
  } catch (const host::WordBookError& e) {
    if (!quiet) ShowError(owner, WordBookErrorMessage(e));
    return std::nullopt;
  }
}

TWordBookStar::TWordBookStar(QWidget* parent, CurrentEntry current)
    : QToolButton(parent), current_(std::move(current)) {
  setObjectName(QStringLiteral("btnWordBookStar"));
  setCheckable(true);
  setAutoRaise(true);
  setFixedSize(22, 25);
  setFocusPolicy(Qt::NoFocus);
  QFont larger = font();  // the glyph, not a caption: as tall as the query box's text
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  setFont(larger);
  Show(false);
  setEnabled(false);
  connect(this, &QToolButton::clicked, this, &TWordBookStar::Toggle);
  connect(&TWordBookEvents::Instance(), &TWordBookEvents::Changed, this, &TWordBookStar::Refresh);
}

void TWordBookStar::Show(bool kept) {
  setChecked(kept);
  setText(kept ? kFilledStar : kEmptyStar);
  setToolTip(kept ? QStringLiteral("已在生词本中（点击移出）") : QStringLiteral("加入生词本"));
}

void TWordBookStar::Refresh() {
  const host::WordBookEntry entry = current_();
  const bool hasWord = !Trim(entry.Word).empty();
  setEnabled(hasWord);
  bool kept = false;
  // Quiet: a book that cannot be opened is reported when the user clicks, not on every word.
  // No book yet: nothing is kept, and looking makes none.
  std::error_code ec;
  // With the error_code form, exists does not throw; a failed check counts as no book.
  if (hasWord && std::filesystem::exists(AppPaths::Current().WordBookFile(), ec))
    if (auto book = OpenWordBook(window(), true)) {
      // A read failure here leaves the star empty without telling the user.
      try {
        kept = book->Find(entry.Word, entry.LangSrc, entry.LangTar).has_value();
      } catch (const host::WordBookError&) {
      }
    }
  Show(kept);
}

void TWordBookStar::Toggle() {
  const host::WordBookEntry entry = current_();
  if (Trim(entry.Word).empty()) {
    Refresh();
    return;
  }
  auto book = OpenWordBook(window());
  // The click has already toggled the checkable button, so Show(false) sets it back.
  if (!book) {
    Show(false);
    return;
  }
  try {
    // The book, not the star's checked state, decides whether the word is kept or removed.
    if (book->Find(entry.Word, entry.LangSrc, entry.LangTar))
      book->Remove(entry.Word, entry.LangSrc, entry.LangTar);
    else
      book->Keep(entry);
  } catch (const host::WordBookError& e) {
    // The announcement below still follows, so the star shows what the book really holds after a
    // failure.
    ShowError(window(), WordBookErrorMessage(e));
  }
  // Every star and window shows the book as it is now, this one too.
  TWordBookEvents::Instance().Announce();
}

QToolButton* MakeWordBookStar(QWidget* parent, std::function<host::WordBookEntry()> current) {
  return new TWordBookStar(parent, std::move(current));
}

}  // namespace vostra::gui
