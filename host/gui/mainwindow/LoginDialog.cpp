/*
 * Implements the login dialog and the network check that decides whether logging in is offered.
 * The constructor builds the controls, loads the stored account, enables login and registration
 * only when an interface looks connected, and loads the platform page. The first showEvent fills
 * the fields from LoginCfg; with auto-login it starts a 200 ms timer that calls btnLoginClick
 * once. A login pumps events while the request runs, stores the session and the account, and then
 * accepts. The offline choice clears the credentials and also accepts. LoginGate runs the dialog
 * and returns Proceed, and the first paint triggers the work handed to RunOnceShown.
 */
#include "host/gui/mainwindow/LoginDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "common/StrUtil.h"
#include "host/core/Background.h"
#include "host/core/Login.h"
#include "host/core/Settings.h"
#include "host/gui/views/Browser.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {

using host::LoginCfg;
using host::SysCfg;

namespace {

// A function-local static, so one probe is shared by every dialog created later; an empty function
// means the interface scan.
std::function<bool()>& ConnectionProbe() {
  static std::function<bool()> probe;
  return probe;
}

QString UiText(std::u16string_view component, std::u16string_view property,
               std::u16string_view builtIn) {
  return Q(host::UIText(u"fLogin", component, property, builtIn));
}

}  // namespace

// A probe that is set decides alone. Otherwise loopback interfaces and those not both up and
// running are skipped. The first remaining interface with at least one address entry gives true;
// no such interface gives false.
bool InternetConnected() {
  if (ConnectionProbe()) return ConnectionProbe()();
  for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
    const auto flags = nic.flags();
    if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
        !flags.testFlag(QNetworkInterface::IsRunning))
      continue;
    if (!nic.addressEntries().isEmpty()) return true;
  }
  return false;
}

void SetConnectionProbe(std::function<bool()> probe) { ConnectionProbe() = std::move(probe); }

TfLogin::TfLogin(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fLogin"));
  BuildControls();

  // 1. The stored account.
  host::Settings::Instance().LoadAccount();
  // 2. Logging in and registering need the network; offline use is always possible.
  const bool online = InternetConnected();
  // The check runs once, at construction; the buttons do not follow later changes in the network.
  btnLogin->setEnabled(online);
  btnRegistry->setEnabled(online);
  // 3. Hints and the offline caption from UI.Dat.
  btnLogin->setToolTip(UiText(u"btnLogin", u"hint", u"登录Quillo在线翻译平台"));
  btnCancel->setToolTip(UiText(u"btnCancel", u"hint", u"取消"));
  btnRegistry->setToolTip(UiText(u"btnRegistry", u"hint", u"注册新用户"));
  btnUnLogin->setToolTip(
      UiText(u"btnUnLogin", u"hint", u"不登录，直接使用本机的查词、例句和翻译功能"));
  btnUnLogin->setText(UiText(u"btnUnLogin", u"Caption", u"离线使用"));
  // 4. The platform's page for the login dialog.
  const std::u16string adUrl = host::PageUrl(SysCfg.LoginAdUrl, LoginCfg.UserName, u"", SysCfg.Ver);
  // An empty page address leaves the browser blank.
  if (!adUrl.empty()) wbLoginAd->Navigate(Q(adUrl));
  // 5. The banner.
  imgLogin->setPixmap(QPixmap(QPath(SysCfg.AppFolder / "html" / "login.bmp")));
}

void TfLogin::BuildControls() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFixedSize(373, 462);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  imgLogin = new QLabel(this);
  imgLogin->setObjectName(QStringLiteral("imgLogin"));
  imgLogin->setFixedHeight(40);
  imgLogin->setScaledContents(true);
  column->addWidget(imgLogin);

  // The name and password area; the hint panel covers it while a login request runs.
  auto* area = new QWidget(this);
  auto* stack = new QStackedLayout(area);
  // StackAll shows both pages at once, so the hint panel is drawn over the fields only while
  // SetBusy raises it.
  stack->setStackingMode(QStackedLayout::StackAll);
  auto* fields = new QWidget(area);
  auto* grid = new QGridLayout(fields);
  grid->setContentsMargins(40, 6, 40, 2);
  grid->setVerticalSpacing(4);
  auto* lblUser = new QLabel(QStringLiteral("用户名(&U):"), fields);
  lblUser->setObjectName(QStringLiteral("lblUser"));
  edtUser = new QLineEdit(fields);
  edtUser->setObjectName(QStringLiteral("edtUser"));
  lblUser->setBuddy(edtUser);
  auto* lblPasswd = new QLabel(QStringLiteral("口令(&P):"), fields);
  lblPasswd->setObjectName(QStringLiteral("lblPasswd"));
  edtPassword = new QLineEdit(fields);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  lblPasswd->setBuddy(edtPassword);
  grid->addWidget(lblUser, 0, 0);
  grid->addWidget(edtUser, 0, 1);
  grid->addWidget(lblPasswd, 1, 0);
  grid->addWidget(edtPassword, 1, 1);
  stack->addWidget(fields);

  pLoginHint = new QWidget(area);
  pLoginHint->setObjectName(QStringLiteral("pLoginHint"));
  pLoginHint->setAutoFillBackground(true);
  auto* hintLayout = new QVBoxLayout(pLoginHint);
  auto* lbHint = new QLabel(QStringLiteral("正在登录,请稍候..."), pLoginHint);
  lbHint->setObjectName(QStringLiteral("lbHint"));
  lbHint->setAlignment(Qt::AlignCenter);
  hintLayout->addWidget(lbHint);
  stack->addWidget(pLoginHint);
  pLoginHint->hide();
  column->addWidget(area);

  auto* checks = new QHBoxLayout;
  checks->setContentsMargins(40, 0, 40, 2);
  chbMemPwd = new QCheckBox(QStringLiteral("记住密码"), this);
  chbMemPwd->setObjectName(QStringLiteral("chbMemPwd"));
  cAutoLogin = new QCheckBox(QStringLiteral("自动登录"), this);
  cAutoLogin->setObjectName(QStringLiteral("cAutoLogin"));
  checks->addWidget(chbMemPwd);
  checks->addStretch(1);
  checks->addWidget(cAutoLogin);
  column->addLayout(checks);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 2, 8, 6);
  btnRegistry = new QPushButton(QStringLiteral("注册"), this);
  btnRegistry->setObjectName(QStringLiteral("btnRegistry"));
  btnLogin = new QPushButton(QStringLiteral("登录"), this);
  btnLogin->setObjectName(QStringLiteral("btnLogin"));
  btnLogin->setDefault(true);
  btnUnLogin = new QPushButton(QStringLiteral("离线使用"), this);
  btnUnLogin->setObjectName(QStringLiteral("btnUnLogin"));
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->hide();
  // Auto-default is turned off for every button so that only btnLogin reacts to Enter; its default
  // flag is set again afterwards.
  for (QPushButton* b : {btnRegistry, btnLogin, btnUnLogin, btnCancel}) b->setAutoDefault(false);
  btnLogin->setDefault(true);
  buttons->addWidget(btnRegistry);
  buttons->addStretch(1);
  buttons->addWidget(btnLogin);
  buttons->addWidget(btnUnLogin);
  buttons->addWidget(btnCancel);
  column->addLayout(buttons);

  wbLoginAd = CreateBrowser(this);
  wbLoginAd->setObjectName(QStringLiteral("wbLoginAd"));
  wbLoginAd->setFixedHeight(304);
  column->addWidget(wbLoginAd);

  tLogin = new QTimer(this);
  tLogin->setObjectName(QStringLiteral("tLogin"));
  tLogin->setInterval(200);
  // The timer stops itself before logging in, so each start gives exactly one automatic attempt.
  connect(tLogin, &QTimer::timeout, this, [this] {
    tLogin->stop();
    btnLoginClick();
  });

  connect(btnLogin, &QPushButton::clicked, this, &TfLogin::btnLoginClick);
  connect(btnUnLogin, &QPushButton::clicked, this, &TfLogin::btnUnLoginClick);
  connect(btnRegistry, &QPushButton::clicked, this, &TfLogin::btnRegistryClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cAutoLogin, &QCheckBox::clicked, this, &TfLogin::AutoLoginClicked);
}

void TfLogin::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Later shows return here, so reopening the dialog neither overwrites the user's edits nor
  // restarts the automatic login.
  if (shown_) return;
  shown_ = true;
  proceed_ = false;
  const std::u16string name = Trim(LoginCfg.UserName);
  if (!name.empty()) edtUser->setText(Q(name));
  cAutoLogin->setChecked(LoginCfg.AutoLogin);
  chbMemPwd->setChecked(LoginCfg.RememberPassword);
  if (cAutoLogin->isChecked()) {
    // Forces remember-password on before the timer starts; the 200 ms delay lets the dialog appear
    // before the login blocks it.
    AutoLoginClicked(true);
    tLogin->start();
  }
  // With auto-login but no stored password, the timed login stops at the empty-password message.
  if (LoginCfg.RememberPassword && !LoginCfg.Password.empty())
    edtPassword->setText(Q(LoginCfg.Password));
  if (!Trim(U(edtUser->text())).empty())
    edtPassword->setFocus();
  else
    edtUser->setFocus();
}

void TfLogin::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  // After this paint has reached the screen; the automatic login's timer fires after the work.
  if (onceShown_) QTimer::singleShot(0, this, [work = std::exchange(onceShown_, {})] { work(); });
}

void TfLogin::AutoLoginClicked(bool checked) {
  // Logging in automatically needs the password: remember it is then forced on.
  if (checked) chbMemPwd->setChecked(true);
  // While auto-login is checked, remember-password cannot be turned off.
  chbMemPwd->setEnabled(!checked);
}

void TfLogin::btnLoginClick() {
  // DoLogin pumps events, so a timer tick or a second click during a request would reach here
  // again; busy_ ignores it.
  if (busy_) return;
  // The name is trimmed, the password is not: spaces in a password are kept.
  const std::u16string name = Trim(U(edtUser->text()));
  const std::u16string password = U(edtPassword->text());
  if (name.empty()) {
    ShowMessage(this, QStringLiteral("用户名不能为空，请输入用户名！"));
    edtUser->setFocus();
    return;
  }
  if (password.empty()) {
    ShowMessage(this, QStringLiteral("用户密码不能为空，请输入用户密码！"));
    edtPassword->setFocus();
    return;
  }
  std::u16string networkError;
  const bool ok = DoLogin(name, password, &networkError);
  // Closed (offline or the close box) while the request ran: that choice stands.
  if (!isVisible()) return;
  if (ok) {
    // The account is a copy of LoginCfg with the dialog's choices put in; SetAccount then stores
    // it.
    host::TLoginCfg account = LoginCfg;
    account.UserName = name;
    account.RememberPassword = chbMemPwd->isChecked();
    account.AutoLogin = cAutoLogin->isChecked();
    account.Password = password;
    account.LoggedIn = true;
    host::Settings::Instance().SetAccount(account, true);
    proceed_ = true;
    accept();
    return;
  }
  // A server that could not be asked says nothing about the password.
  ShowMessage(this,
              networkError.empty()
                  ? QStringLiteral("登录失败，请输入正确的用户名和密码！")
                  : WithDetail(QStringLiteral("无法连接登录服务器，请检查网络或代理设置后重试。"),
                               Q(networkError)));
  // After a failure the name is selected so it can be typed over.
  edtUser->selectAll();
  edtUser->setFocus();
}

void TfLogin::SetBusy(bool busy) {
  busy_ = busy;
  btnLogin->setEnabled(!busy);
  pLoginHint->setVisible(busy);
  if (busy) pLoginHint->raise();
}

bool TfLogin::DoLogin(const std::u16string& name, const std::u16string& password,
                      std::u16string* networkError) {
  SetBusy(true);
  // Lets the hint panel paint before the request starts.
  QCoreApplication::processEvents();
  const std::u16string url = host::LoginRequestUrl(LoginCfg.LoginUrl, name, password);
  // The request runs through WaitWhilePumping, with a pump that processes events and a 10 ms
  // interval.
  const auto [reply, error] = host::WaitWhilePumping(
      [url] {
        std::u16string error;
        std::u16string reply = host::PostLogin(url, &error);
        return std::pair(std::move(reply), std::move(error));
      },
      [] { QCoreApplication::processEvents(); }, std::chrono::milliseconds(10));
  *networkError = error;
  host::TSysCfg session;
  // A blank or unparsable reply counts as a refusal. networkError then stays as the request left
  // it, empty when the server answered.
  const bool ok = !Trim(reply).empty() && host::ParseSession(reply, session);
  if (ok) host::Settings::Instance().SetSession(session.SessionName, session.SessionId);
  SetBusy(false);
  return ok;
}

void TfLogin::btnUnLoginClick() {
  // Offline use clears the name and password and marks the account logged out. Proceed is still
  // set, so LoginGate goes on.
  host::TLoginCfg account = LoginCfg;
  account.UserName.clear();
  account.Password.clear();
  account.LoggedIn = false;
  host::Settings::Instance().SetAccount(account, false);
  proceed_ = true;
  accept();
}

void TfLogin::btnRegistryClick() { OpenInBrowser(this, Q(SysCfg.RegistryUrl)); }

// Proceed is false when the dialog ends by reject, that is, the cancel button or the close box.
// Window modality is set only when there is an owner.
bool LoginGate(QWidget* owner, std::function<void()> whileShown) {
  TfLogin dialog(owner);
  dialog.setWindowTitle(ApplicationTitle());
  dialog.RunOnceShown(std::move(whileShown));
  if (owner) dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
  return dialog.Proceed();
}

}  // namespace vostra::gui
