// TBrowser on Qt WebEngine: the browser of the desktop program.
#pragma once
#include "host/gui/Browser.h"

class QWebEngineView;

namespace vostra::gui {

class TWebEngineBrowser : public TBrowser {
  Q_OBJECT
 public:
  explicit TWebEngineBrowser(QWidget* parent = nullptr);

  void Navigate(const QString& urlOrPath) override;
  void SetBodyHtml(const QString& html) override;

  QWebEngineView* View() const { return view_; }
  static TBrowser* Create(QWidget* parent) { return new TWebEngineBrowser(parent); }

 private:
  QWebEngineView* view_;
  bool loading_ = false;
  bool hasDocument_ = false;
};

}  // namespace vostra::gui
