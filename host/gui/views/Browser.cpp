/*
 * Creates embedded browsers through one factory that the program sets, answers whether a
 * restricted page may load a local file or play a recording, and turns address strings into URLs.
 * `BrowserUrl` also backs `OpenInBrowser`, which hands the URL to the desktop and tells the user
 * when nothing opened it.
 */
#include "host/gui/views/Browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "host/gui/base/Messages.h"

namespace vostra::gui {
namespace {
// Shared by every `CreateBrowser` call; null until `SetBrowserFactory` runs, so that must happen
// before the first window builds a browser.
BrowserFactory g_factory = nullptr;
}  // namespace

void SetBrowserFactory(BrowserFactory factory) { g_factory = factory; }

TBrowser* CreateBrowser(QWidget* parent) {
  Q_ASSERT_X(g_factory, "CreateBrowser", "no browser factory set");
  return g_factory(parent);
}

namespace {
// The file a local URL names, with "." and ".." resolved; empty for any other URL.
QString LocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  return QDir::cleanPath(url.toLocalFile());
}
}  // namespace

bool TPageAccess::Allows(const QUrl& url) const {
  const QString path = LocalPath(url);
  // A non-local URL gives an empty path and is refused before any lookup. The lookup uses the
  // cleaned path, which matches the entries `LocalDictPage` stores through `QDir::cleanPath`.
  return !path.isEmpty() && files.contains(path);
}

QString TPageAccess::SoundAt(const QUrl& url) const {
  const QString path = LocalPath(url);
  return !path.isEmpty() && sounds.contains(path) ? path : QString();
}

QUrl BrowserUrl(const QString& urlOrPath) {
  if (urlOrPath.startsWith(u"file:", Qt::CaseInsensitive)) {
    // Local pages are written "file:///" + program folder + name; with a folder that begins with
    // "/" that gives four slashes, which still names the same file.
    QString path = urlOrPath.mid(5);
    while (path.startsWith(u"//")) path.remove(0, 1);
    QString fragment;
    // The fragment is split off first because '#' ends any query: "x.html?a=1#b" gives fragment
    // "b", then query "a=1".
    const qsizetype hash = path.indexOf(u'#');
    if (hash >= 0) {
      fragment = path.mid(hash + 1);
      path.truncate(hash);
    }
    QString query;
    const qsizetype mark = path.indexOf(u'?');
    if (mark >= 0) {
      query = path.mid(mark + 1);
      path.truncate(mark);
    }
    // Only the path is percent-decoded, so "%20" in a file name becomes a space; query and
    // fragment are set as written.
    QUrl url = QUrl::fromLocalFile(QUrl::fromPercentEncoding(path.toUtf8()));
    if (mark >= 0) url.setQuery(query);
    if (hash >= 0) url.setFragment(fragment);
    return url;
  }
  // An absolute path without a scheme becomes a file URL; anything else, relative paths included,
  // is parsed as an address as it stands.
  if (urlOrPath.startsWith(u'/')) return QUrl::fromLocalFile(urlOrPath);
  return QUrl(urlOrPath);
}

bool OpenInBrowser(QWidget* owner, const QString& urlOrPath) {
  const QUrl url = BrowserUrl(urlOrPath);
  // An empty URL is never passed to `openUrl`, so the message can say which of the two cases
  // failed.
  if (!url.isEmpty() && QDesktopServices::openUrl(url)) return true;
  ShowMessage(owner, url.isEmpty() ? QStringLiteral("无法打开网页：没有设置网页地址。")
                                   : QStringLiteral("无法打开网页：本机没有可以打开它的浏览器。\n"
                                                    "地址：%1")
                                         .arg(url.toDisplayString()));
  return false;
}

}  // namespace vostra::gui
