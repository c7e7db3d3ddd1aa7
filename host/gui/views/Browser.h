// The embedded browser as the program's windows use it: navigate to an address or a local file,
// and replace the body of the document it shows. The desktop program plugs in a Qt WebEngine
// view; anything else (a recording stand-in, a plain widget) can take its place.
#pragma once
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace vostra::gui {

// What a page of dictionary articles may use besides its own file: the local files it may load
// (pictures, style sheets), and the recordings that a click on a link plays instead of opening.
// Nothing else, on disk or on the network, is loaded for it.
struct TPageAccess {
  QSet<QString> files;   // absolute paths
  QSet<QString> sounds;  // absolute paths; never loaded by the page itself

  // A local file of `files`.
  bool Allows(const QUrl& url) const;
  // The recording that a link to `url` plays; empty when it plays none.
  QString SoundAt(const QUrl& url) const;
};

class TBrowser : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // An address ("http://...", "file:///...") or a local file path.
  virtual void Navigate(const QString& urlOrPath) = 0;
  // Replaces the inner HTML of the shown document's body. A browser whose first page has not
  // arrived yet shows the markup as a page of its own.
  virtual void SetBodyHtml(const QString& html) = 0;
  // A local page that loads only what `access` allows; a click on one of its recordings emits
  // SoundRequested and leaves the page where it is. The next Navigate lifts the restriction.
  virtual void NavigateRestricted(const QString& path, const TPageAccess& access) = 0;

 signals:
  // A link of the page asked for a recording (a local file) to be played.
  void SoundRequested(const QString& file);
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
