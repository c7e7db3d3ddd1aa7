/*
 * Builds a fixed-size About dialog. An embedded browser shows html/about.htm from the application
 * folder, above a row holding a button that opens a web address in the desktop's browser and a
 * default close button. The button's caption and address come from UIText with built-in fallbacks.
 * The address fallback is the services file's SiteRoot.
 */
#include "host/gui/AboutDialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/core/Settings.h"
#include "host/gui/Browser.h"
#include "host/gui/QtText.h"

namespace vostra::gui {
namespace {

// The maker's web site as the deployment names it (files/services.ini, [host] SiteRoot).
std::u16string SiteAddress() {
  std::u16string root =
      host::Settings::Instance().ServicesFile()->ReadString(u"host", u"SiteRoot", u"");
  // Appends a slash so that a root "site" becomes "site/". An empty root stays empty.
  if (!root.empty() && root.back() != u'/') root += u'/';
  return root;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("关于"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(412, 293);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  wbAbout = CreateBrowser(this);
  wbAbout->setObjectName(QStringLiteral("wbAbout"));
  column->addWidget(wbAbout, 1);

  auto* panel = new QWidget(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 6, 8, 6);
  btnView = new QPushButton(panel);
  btnView->setObjectName(QStringLiteral("btnView"));
  btnView->setMinimumWidth(200);
  btnView->setAutoDefault(false);
  BitBtn1 = new QPushButton(QStringLiteral("关闭"), panel);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  row->addWidget(btnView);
  row->addStretch(1);
  row->addWidget(BitBtn1);
  column->addWidget(panel);

  btnView->setText(Q(host::UIText(u"frmAbout", u"btnView", u"caption", u"访问Vostra网站")));
  // The address is read once, at construction. A later change to the setting is not seen by an
  // open dialog.
  GoUrl = Q(host::UIText(u"frmAbout", u"btnView", u"GoURL", SiteAddress()));
  wbAbout->Navigate(QPath(host::SysCfg.AppFolder / "html" / "about.htm"));

  // The click only hands the address to the desktop. The embedded browser keeps showing the local
  // page.
  connect(btnView, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(BrowserUrl(GoUrl)); });
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void OpenAbout(QWidget* owner) {
  // Modal: exec blocks until the dialog closes, and the dialog is destroyed with this stack frame.
  TfrmAbout dialog(owner);
  dialog.exec();
}

}  // namespace vostra::gui
