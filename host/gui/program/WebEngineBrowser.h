// TBrowser on Qt WebEngine: the browser of the desktop program, and how Qt WebEngine is started.
#pragma once
#include <QByteArray>
#include <QList>

#include "host/gui/views/Browser.h"

class QWebEnginePage;
class QWebEngineView;

namespace vostra::gui {

class TPageGuard;

// Every browser's page belongs to one profile, the default one, so that all of them share one
// network context, cache and set of renderer processes. The view that shows the page is made
// when the browser is first shown (or, for one its window will show, at the first navigation):
// the browsers of hidden tabs load their pages all the same, without the cost of a view each.
class TWebEngineBrowser : public TBrowser {
  Q_OBJECT
 public:
  explicit TWebEngineBrowser(QWidget* parent = nullptr);
  ~TWebEngineBrowser() override;

  void Navigate(const QString& urlOrPath) override;
  void SetBodyHtml(const QString& html) override;
  void NavigateRestricted(const QString& path, const TPageAccess& access) override;

  QWebEnginePage* Page() const { return page_; }
  // Null until the browser has been shown (or navigated while its window is still hidden and it
  // is not).
  QWebEngineView* View() const { return view_; }
  static TBrowser* Create(QWidget* parent) { return new TWebEngineBrowser(parent); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void MakeView();
  // `access`: the page is restricted to it; null: it is not.
  void Load(const QUrl& url, const TPageAccess* access);

  TPageGuard* guard_;
  QWebEnginePage* page_;
  QWebEngineView* view_ = nullptr;
  bool loading_ = false;
  bool hasDocument_ = false;
};

// Chromium switches the program runs Qt WebEngine with: all pages of one site share one
// renderer process (the five welcome pages come from one site, the result pages are local
// files), and `more` that the program adds at start (e.g. QuietChromiumSwitches). A switch that
// the user gives himself is not added a second time.
QList<QByteArray> OwnChromiumSwitches(const QList<QByteArray>& userSwitches,
                                      const QList<QByteArray>& more = {});

// Further switches when Qt WebEngine runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX set):
// no zygote for the helpers that sandbox themselves, since without the sandbox none uses it.
QList<QByteArray> SandboxChromiumSwitches(bool sandboxDisabled);

// Qt WebEngine takes its Chromium switches from QTWEBENGINE_CHROMIUM_FLAGS when that is set, else
// from the program's arguments after "--webEngineArgs". These two add the program's switches to
// either without losing what the user gave.
QByteArray ChromiumFlagsWithOwnSwitches(const QByteArray& userFlags,
                                        const QList<QByteArray>& more = {});
QList<QByteArray> ArgumentsWithOwnSwitches(const QList<QByteArray>& arguments,
                                           const QList<QByteArray>& more = {});

// The arguments to create the application with, the program's Chromium switches merged in (or
// QTWEBENGINE_CHROMIUM_FLAGS extended). Create it before the application object; it keeps the
// arguments alive, as QApplication requires.
class TWebEngineArguments {
 public:
  TWebEngineArguments(int argc, char** argv, const QList<QByteArray>& more = {});
  TWebEngineArguments(const TWebEngineArguments&) = delete;
  TWebEngineArguments& operator=(const TWebEngineArguments&) = delete;

  int& Argc() { return argc_; }
  char** Argv() { return pointers_.data(); }

 private:
  QList<QByteArray> arguments_;
  QList<char*> pointers_;
  int argc_ = 0;
};

}  // namespace vostra::gui
