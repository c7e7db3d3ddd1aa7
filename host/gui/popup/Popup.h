// The popup: the answers for a selected or copied text in a small frameless window at the mouse,
// without switching to the main window. An editable query line at the top, the three kinds as
// tabs (词典, 句库, 翻译), each with its engine list and result page as in the main window.
// Esc, the close button or a click elsewhere closes it; with the pin on, a click elsewhere does
// not (the pin holds for the popup on show only). "在主窗口中打开" moves the query into the main
// window. Its keys and clicks are its own: a dialog open in another window of the program is
// neither closed nor changed by it.
//
// Each tab runs queries of its own (the main window's query service): they run beside the main
// window's, and their answers come to the popup only.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "host/core/Bridge.h"
#include "host/gui/views/EngineList.h"
#include "host/gui/history/HistoryRecorder.h"
#include "host/gui/views/QueryService.h"
#include "host/core/ResultPage.h"
#include "host/records/WordBook.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace vostra::gui {

class TAnswerPane;
class TBrowser;
class TEngineList;
class TLanguageBar;
class TQuery;
class TMainWindow;

// Where a window of `size` goes beside the rectangle `avoid` (what the user selected), indented
// by `indent`: below it, else above it, else to its right or left, moved left where the screen's
// `available` area ends and never beyond that area; smaller when only a part of it fits on a
// side, over it only when not even that does.
QRect PopupBeside(QSize size, const QRect& avoid, const QRect& available, int indent = 0);
// For the mouse at `near`: below and right of it, clear of the line of text under it.
QRect PopupPlace(QSize size, QPoint near, const QRect& available);

class TPopup : public QWidget {
  Q_OBJECT
 public:
  explicit TPopup(TMainWindow& main);
  ~TPopup() override;

  // Shows the popup near the point (global coordinates) with the text queried. Without a kind,
  // a single word goes to 词典 and anything longer to 翻译. An empty text shows the popup with
  // an empty query line.
  // The text's queries are kept in the history as coming from `origin` (screen text has its own).
  void Present(const QString& text, std::optional<host::QueryKind> kind, QPoint near,
               host::QueryOrigin origin = host::QueryOrigin::Popup);
  // The same beside a rectangle of the screen (global coordinates), never over it.
  void PresentBeside(const QString& text, std::optional<host::QueryKind> kind, const QRect& area,
                     host::QueryOrigin origin = host::QueryOrigin::Popup);

  bool Pinned() const;
  void SetPinned(bool pinned);
  host::QueryKind CurrentKind() const;

  // The controls, for the tests.
  QLineEdit* QueryLine() const { return query_; }
  QTabWidget* Tabs() const { return tabs_; }
  QListWidget* EngineList(host::QueryKind kind) const;
  TBrowser* Browser(host::QueryKind kind) const;
  QToolButton* PinButton() const { return pin_; }
  QPushButton* MainWindowButton() const { return toMain_; }
  // The word book's star of the 词典 tab (shown with that tab).
  QToolButton* WordBookStar() const { return star_; }
  TLanguageBar* LanguageBar() const { return languageBar_; }
  TAnswerPane* AnswerPane(host::QueryKind kind) const;
  QString StatusText() const;
  // The text the kind's tab last queried.
  QString QueriedText(host::QueryKind kind) const;

 signals:
  // The popup was closed (hidden); it is kept for the next time.
  void Closed();

 protected:
  bool event(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  struct KindTab {
    host::QueryKind kind;
    QWidget* sheet = nullptr;
    QListWidget* list = nullptr;
    TBrowser* browser = nullptr;
    TEngineList* engines = nullptr;
    TAnswerPane* pane = nullptr;
    std::u16string text;  // what the tab queried last
    bool firstAnswerShown = false;
    std::unique_ptr<TQuery> query;  // the tab's last query
  };

  void BuildControls();
  void PresentAt(const QString& text, std::optional<host::QueryKind> kind, const QRect& place);
  // "在主窗口中打开" only while no dialog holds the main window.
  void UpdateMainWindowButton();
  void StartQuery(host::QueryKind kind);
  void StopQuery(host::QueryKind kind);
  void TabChanged(int index);
  void ResultMessage(host::QueryKind kind);
  void OpenInMainWindow();
  KindTab& Tab(host::QueryKind kind);
  const KindTab& Tab(host::QueryKind kind) const;

  TMainWindow& main_;
  host::ResultPages pages_;
  std::u16string modelText_;
  std::array<KindTab, 3> kindTabs_;  // dictionary, examples, translation: the order of the tabs
  QLineEdit* query_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QToolButton* pin_ = nullptr;
  QPushButton* toMain_ = nullptr;
  QToolButton* close_ = nullptr;
  QToolButton* star_ = nullptr;
  QLabel* status_ = nullptr;
  TLanguageBar* languageBar_ = nullptr;
  host::WordBookEntry dictEntry_;  // the 词典 tab's word and its answers so far, for the star
  // The popup's queries in the history; where the text on show came from.
  THistoryRecorder history_{this, host::QueryOrigin::Popup};
  host::QueryOrigin origin_ = host::QueryOrigin::Popup;
  // The size the user wants (theirs once they resized it) and the size it was last given: a
  // popup made smaller to fit beside a rectangle grows back next time.
  QSize wantedSize_;
  QSize placedSize_;
  QSize WantedSize();
};

}  // namespace vostra::gui
