#include "host/gui/WebEngineBrowser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace vostra::gui {

TWebEngineBrowser::TWebEngineBrowser(QWidget* parent) : TBrowser(parent) {
  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("view"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // The program's own windows hold no browser menus.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  connect(view_, &QWebEngineView::loadStarted, this, [this] { loading_ = true; });
  connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
    loading_ = false;
    // A failed load leaves the browser's error page, which is no document of ours to change.
    hasDocument_ = ok;
  });
}

void TWebEngineBrowser::Navigate(const QString& urlOrPath) {
  loading_ = true;
  view_->load(BrowserUrl(urlOrPath));
}

void TWebEngineBrowser::SetBodyHtml(const QString& html) {
  if (loading_ || !hasDocument_) {
    // No document to change yet: the markup becomes the page, and the pending load is dropped.
    view_->stop();
    view_->setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>") + html +
                   QStringLiteral("</body></html>"));
    return;
  }
  // The markup travels as a JSON string literal, so nothing in it can end the script.
  const QString literal =
      QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact));
  view_->page()->runJavaScript(QStringLiteral("document.body.innerHTML = ") + literal + QStringLiteral("[0];"));
}

}  // namespace vostra::gui
