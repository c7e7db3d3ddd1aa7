#include "host/gui/program/WebEngineBrowser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <mutex>

namespace vostra::gui {

// The restriction of a page of dictionary articles. Requests are checked on Qt WebEngine's IO
// thread, navigations on the window's. The page's requests stay restricted after the next page
// is asked for, so that nothing it still loads slips through: the result files alternate, so the
// next page is another document.
class TPageGuard : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void Restrict(const QUrl& page, const TPageAccess& access) {
    std::lock_guard lock(mutex_);
    page_ = page;
    access_ = access;
    restricted_ = shown_ = true;
  }
  // Another document takes the browser (`next`, empty for markup of its own). A page loaded
  // again under the restricted page's address is no longer restricted.
  void Leave(const QUrl& next) {
    std::lock_guard lock(mutex_);
    if (Same(next, page_)) restricted_ = false;
    shown_ = false;
  }

  // A navigation of the restricted page's main frame that is not its own load: a recording
  // plays (returned), anything else goes nowhere.
  bool Holds(const QUrl& url, QString& sound) const {
    std::lock_guard lock(mutex_);
    if (!shown_ || Same(url, page_)) return false;
    sound = access_.SoundAt(url);
    return true;
  }

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    std::lock_guard lock(mutex_);
    if (!restricted_) return;
    // Requests of other documents (the next page, a welcome page) go their own way.
    const QUrl party = info.firstPartyUrl();
    if (!party.isEmpty() && !Same(party, page_)) return;
    const QUrl url = info.requestUrl();
    if (Same(url, page_) || access_.Allows(url)) return;
    info.block(true);
  }

 private:
  static bool Same(const QUrl& a, const QUrl& b) {
    const auto bare = QUrl::RemoveFragment | QUrl::RemoveQuery;
    return a.adjusted(bare) == b.adjusted(bare);
  }

  mutable std::mutex mutex_;
  QUrl page_;
  TPageAccess access_;
  bool restricted_ = false;
  bool shown_ = false;  // the restricted page is the one loaded
};

namespace {

class TGuardedPage : public QWebEnginePage {
 public:
  TGuardedPage(TPageGuard* guard, TBrowser* browser)
      : QWebEnginePage(QWebEngineProfile::defaultProfile(), browser),
        guard_(guard),
        browser_(browser) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    QString sound;
    if (!guard_->Holds(url, sound))
      return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    if (!sound.isEmpty() && type == NavigationTypeLinkClicked) emit browser_->SoundRequested(sound);
    return false;
  }

 private:
  TPageGuard* guard_;
  TBrowser* browser_;
};

}  // namespace

TWebEngineBrowser::TWebEngineBrowser(QWidget* parent) : TBrowser(parent) {
  guard_ = new TPageGuard(this);
  page_ = new TGuardedPage(guard_, this);
  page_->setUrlRequestInterceptor(guard_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    loading_ = false;
    // A failed load leaves the browser's error page, which is no document of ours to change.
    hasDocument_ = ok;
  });
}

TWebEngineBrowser::~TWebEngineBrowser() {
  // The view lets go of the page before the page goes.
  delete view_;
  view_ = nullptr;
}

void TWebEngineBrowser::showEvent(QShowEvent* e) {
  TBrowser::showEvent(e);
  MakeView();
}

void TWebEngineBrowser::MakeView() {
  if (view_) return;
  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("view"));
  // The program's own windows hold no browser menus.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(page_);
  layout()->addWidget(view_);
  // Children are shown before their parent's show event: one made there comes later.
  view_->show();
}

void TWebEngineBrowser::Navigate(const QString& urlOrPath) {
  // A browser that its window will show (not one in a hidden tab) gets its view before the
  // window is first shown: a window shown without a view would be made anew when it comes.
  Load(BrowserUrl(urlOrPath), nullptr);
}

void TWebEngineBrowser::NavigateRestricted(const QString& path, const TPageAccess& access) {
  Load(BrowserUrl(path), &access);
}

void TWebEngineBrowser::Load(const QUrl& url, const TPageAccess* access) {
  if (isVisibleTo(window()) && !window()->isVisible()) MakeView();
  guard_->Leave(url);
  if (access) guard_->Restrict(url, *access);
  loading_ = true;
  page_->load(url);
}

void TWebEngineBrowser::SetBodyHtml(const QString& html) {
  if (loading_ || !hasDocument_) {
    // No document to change yet: the markup becomes the page, and the pending load is dropped.
    page_->triggerAction(QWebEnginePage::Stop);
    guard_->Leave({});
    page_->setHtml(
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>") + html +
        QStringLiteral("</body></html>"));
    return;
  }
  // The markup travels as a JSON string literal, so nothing in it can end the script.
  const QString literal =
      QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact));
  page_->runJavaScript(QStringLiteral("document.body.innerHTML = ") + literal +
                       QStringLiteral("[0];"));
}

// ---- Start-up switches
// ---------------------------------------------------------------------------

namespace {

const QByteArray kArgumentsMark = "--webEngineArgs";

// "--name=value" and "--name" name the same switch; anything else names none.
QByteArray SwitchName(QByteArray token) {
  token.replace('"', QByteArray());  // a quoted switch in the environment variable
  if (!token.startsWith("--")) return {};
  const qsizetype equals = token.indexOf('=');
  return equals < 0 ? token : token.left(equals);
}

}  // namespace

QList<QByteArray> OwnChromiumSwitches(const QList<QByteArray>& userSwitches,
                                      const QList<QByteArray>& more) {
  const QList<QByteArray> kOwn = QList<QByteArray>{"--process-per-site"} + more;
  QList<QByteArray> given;
  for (const QByteArray& s : userSwitches) given << SwitchName(s);
  QList<QByteArray> added;
  for (const QByteArray& s : kOwn)
    if (!given.contains(SwitchName(s))) added << s;
  return added;
}

QList<QByteArray> SandboxChromiumSwitches(bool sandboxDisabled) {
  // Chromium keeps a second zygote for the helper processes that set up a sandbox of their own.
  // Without the sandbox every helper but the renderers starts without a zygote, so that one
  // would only sit in memory.
  if (sandboxDisabled) return {"--no-unsandboxed-zygote"};
  return {};
}

QByteArray ChromiumFlagsWithOwnSwitches(const QByteArray& userFlags,
                                        const QList<QByteArray>& more) {
  QByteArray flags = userFlags.trimmed();
  for (const QByteArray& s : OwnChromiumSwitches(flags.split(' '), more)) {
    if (!flags.isEmpty()) flags += ' ';
    flags += s;
  }
  return flags;
}

QList<QByteArray> ArgumentsWithOwnSwitches(const QList<QByteArray>& arguments,
                                           const QList<QByteArray>& more) {
  QList<QByteArray> out = arguments;
  // Qt WebEngine reads what follows the first mark, up to the end.
  const qsizetype mark = out.indexOf(kArgumentsMark);
  const QList<QByteArray> given = mark < 0 ? QList<QByteArray>() : out.mid(mark + 1);
  const QList<QByteArray> own = OwnChromiumSwitches(given, more);
  if (own.isEmpty()) return out;
  if (mark < 0) out << kArgumentsMark;
  out << own;
  return out;
}

TWebEngineArguments::TWebEngineArguments(int argc, char** argv, const QList<QByteArray>& more) {
  for (int i = 0; i < argc; ++i) arguments_ << QByteArray(argv[i]);
  if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
    // The variable wins over the arguments: the switches go where Qt WebEngine looks.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ChromiumFlagsWithOwnSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), more));
  else
    arguments_ = ArgumentsWithOwnSwitches(arguments_, more);
  for (QByteArray& a : arguments_) pointers_ << a.data();
  argc_ = static_cast<int>(arguments_.size());
  pointers_ << nullptr;
}

}  // namespace vostra::gui
