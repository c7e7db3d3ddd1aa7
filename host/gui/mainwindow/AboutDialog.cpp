/*
 * Builds the About dialog: a browser view on the local about page, a label counting the configured
 * engines, and a row with a button that opens the site address and a close button. The site
 * address comes from the services file, but UI text can replace it. OpenAbout creates the dialog
 * on the stack and blocks in exec until it closes.
 */
#include "host/gui/mainwindow/AboutDialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/core/Settings.h"
#include "host/gui/views/Browser.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

// The maker's web site as the deployment names it (files/services.ini, [host] SiteRoot).
std::u16string SiteAddress() {
  // An empty or missing SiteRoot yields an empty address, because the slash is added only to a
  // non-empty root. A root "site" becomes "site/"; "site/" stays as it is.
  std::u16string root =
      host::Settings::Instance().ServicesFile()->ReadString(u"host", u"SiteRoot", u"");
  if (!root.empty() && root.back() != u'/') root += u'/';
  return root;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("关于"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  resize(412, 293);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  wbAbout = CreateBrowser(this);
  wbAbout->setObjectName(QStringLiteral("wbAbout"));
  column->addWidget(wbAbout, 1);
  // The engines counted from the settings, so the dialog never states a number that is not so.
  const auto count = [](const std::vector<std::u16string>& switches) {
    // Counts the switch lines that SwitchOn accepts and gives the total, then how many are on. For
    // example, three lines with two on give "3 个（已开启 2 个）".
    int on = 0;
    for (const auto& line : switches) on += host::SwitchOn(line) ? 1 : 0;
    return QStringLiteral("%1 个（已开启 %2 个）").arg(switches.size()).arg(on);
  };
  // The three counts fill %1, %2 and %3 in the order dictionary, example and text switches.
  lblEngines =
      new QLabel(QStringLiteral("本机的引擎：词典 %1，例句 %2，翻译 %3")
                     .arg(count(host::SysCfg.DictSwitches), count(host::SysCfg.ExamSwitches),
                          count(host::SysCfg.TextSwitches)),
                 this);
  lblEngines->setObjectName(QStringLiteral("lblEngines"));
  lblEngines->setWordWrap(true);
  lblEngines->setContentsMargins(8, 4, 8, 0);
  column->addWidget(lblEngines);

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
  // The UI text may replace the address; SiteAddress is only its default, and it is read once per
  // dialog.
  GoUrl = Q(host::UIText(u"frmAbout", u"btnView", u"GoURL", SiteAddress()));
  wbAbout->Navigate(QPath(host::SysCfg.AppFolder / "html" / "about.htm"));

  // The lambda reads GoUrl when the button is clicked, so a GoUrl set after construction is the
  // one opened.
  connect(btnView, &QPushButton::clicked, this, [this] { OpenInBrowser(this, GoUrl); });
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void OpenAbout(QWidget* owner) {
  TfrmAbout dialog(owner);
  // With window modality, exec blocks only the owner's window while the dialog's own event loop
  // runs.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
}

}  // namespace vostra::gui
