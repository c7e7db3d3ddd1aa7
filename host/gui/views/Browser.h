// The embedded browser as the program's windows use it: navigate to an address or a local file,
// and replace the body of the document it shows. The desktop program plugs in a Qt WebEngine
// view; anything else (a recording stand-in, a plain widget) can take its place.
#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

namespace vostra::gui {

class TBrowser : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // An address ("http://...", "file:///...") or a local file path.
  virtual void Navigate(const QString& urlOrPath) = 0;
  // Replaces the inner HTML of the shown document's body. A browser whose first page has not
  // arrived yet shows the markup as a page of its own.
  virtual void SetBodyHtml(const QString& html) = 0;
};

using BrowserFactory = TBrowser* (*)(QWidget* parent);

// The factory that every window uses for its browsers; set once before the first window.
void SetBrowserFactory(BrowserFactory factory);
TBrowser* CreateBrowser(QWidget* parent);

// An address or a local file path as a URL (a path becomes a file:// URL).
QUrl BrowserUrl(const QString& urlOrPath);

// Opens the page in the user's browser; where none opens it, says so to the user. False then.
bool OpenInBrowser(QWidget* owner, const QString& urlOrPath);

}  // namespace vostra::gui
