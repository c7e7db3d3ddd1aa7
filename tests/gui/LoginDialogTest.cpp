// The login dialog against a local login server: success, a failed reply, empty fields, offline
// use, auto-login, remember-password, and a dialog that stays responsive during the request.
#include <QCheckBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "common/ProfileFile.h"
#include "common/TextCodec.h"
#include "host/core/DESCrypt.h"
#include "host/gui/mainwindow/LoginDialog.h"
#include "web/ServiceConfig.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/FixtureServer.h"

using namespace vostra;
using namespace vostra::test;
using gui::TfLogin;

// Each test gets a new program folder and a local login server whose reply, status and delay the
// fields below decide.
class LoginDialogTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  // Stopped in the "no server" case so that the login cannot reach it.
  std::unique_ptr<FixtureServer> server_;
  // Body of every reply to POST /login; init sets one that has both a session name and a session
  // id.
  std::string reply_;
  int status_ = 200;
  // Sleep before replying, used to outlast the one-second service time-out or to keep a request
  // running.
  int delayMs_ = 0;

  // The credential file the dialog reads the stored account from and writes it to.
  std::filesystem::path CredentialFile() const { return host::DefaultCredentialFile(); }
  // Overwrites the file with a login address on the local server, %s for name and password,
  // followed by the extra keys.
  void WriteCredentials(const std::string& extra) {
    std::ofstream(CredentialFile(), std::ios::binary)
        << "[cfg]\nlogurl=" << server_->Base() << "/login?user_name=%s&user_pw=%s\n"
        << extra;
  }
  static void Enter(TfLogin& dialog, const QString& user, const QString& password) {
    dialog.edtUser->setText(user);
    dialog.edtPassword->setText(password);
  }
  // "<missing>" tells an absent key from an empty one, as in the check that "up" is "" once the
  // password is not remembered.
  std::u16string Stored(const char* key) {
    return ReadProfileString(CredentialFile(), u"cfg", FromUtf8(key), u"<missing>");
  }

 private slots:
  void initTestCase() {
    gui::SetBrowserFactory(&FakeBrowser::Create);
    // Reports a connection; autoLoginRunsByItself turns it off for a moment and restores it.
    gui::SetConnectionProbe([] { return true; });
  }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    // The 2 in cnfg.ini and the 1 in services.ini differ, so the 1500 ms time-out row shows that
    // services.ini governs, once ServiceConfig::Reload has read it.
    folder_->Write("files/cnfg.ini", "[cfg]\nver=2.0.0.0\n[network]\nTimeout=2\n");
    folder_->Write("files/services.ini", "[network]\nTimeout=1\nConnectTimeout=1\n");
    folder_->LoadSettings();
    web::ServiceConfig::Reload();
    reply_ = "SessionName=vostra:SessionId=ab12";
    status_ = 200;
    delayMs_ = 0;
    server_ = std::make_unique<FixtureServer>();
    server_->Post("/login", [this](const httplib::Request&, httplib::Response& res) {
      if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      res.status = status_;
      res.set_content(reply_, "text/html; charset=iso-8859-1");
    });
    server_->Start();
    // No stored account, only the login address.
    WriteCredentials("");
  }
  void cleanup() {
    server_.reset();
    folder_.reset();
  }

  void successStoresTheAccount() {
    TfLogin dialog;
    dialog.show();
    ModalWatcher watcher;
    // The blanks around the name and the space and "&" in the password check trimming and
    // percent-encoding.
    Enter(dialog, "  张三 ", "p w&1");
    dialog.chbMemPwd->setChecked(true);
    dialog.btnLogin->click();

    QVERIFY(dialog.Proceed());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(watcher.messages.isEmpty());
    QVERIFY(host::LoginCfg.LoggedIn);
    QCOMPARE(host::LoginCfg.UserName, u"张三");
    // The reply "SessionName=vostra:SessionId=ab12" is split at the colon into name and id.
    QCOMPARE(host::SysCfg.SessionName, u"vostra");
    QCOMPARE(host::SysCfg.SessionId, u"ab12");

    // Name trimmed, password as typed, both percent-encoded; an empty POST without caching.
    const auto requests = server_->Requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].method, std::string("POST"));
    QCOMPARE(requests[0].Query("user_name"), std::string("张三"));
    QCOMPARE(requests[0].Query("user_pw"), std::string("p w&1"));
    QVERIFY(server_->Requests()[0].body.empty());
    QCOMPARE(requests[0].Header("Cache-Control"), std::string("no-cache"));

    // Keys: lu the name, up the encrypted password, mp remember-password, al auto-login.
    QCOMPARE(Stored("lu"), u"张三");
    QCOMPARE(host::DecryptStr(Stored("up")), u"p w&1");
    QCOMPARE(Stored("mp"), u"1");
    QCOMPARE(Stored("al"), u"0");
    // Masked with perms::all, the file may be read and written only by its owner.
    QCOMPARE(std::filesystem::status(CredentialFile()).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  void withoutRememberingThePasswordIsNotStored() {
    TfLogin dialog;
    dialog.show();
    Enter(dialog, "user", "secret");
    dialog.chbMemPwd->setChecked(false);
    dialog.btnLogin->click();
    QVERIFY(dialog.Proceed());
    QCOMPARE(Stored("up"), u"");
    QCOMPARE(Stored("mp"), u"0");
  }

  // A refused login blames the account; a server that could not be asked says so, with the
  // reason (the message then ends with it in brackets).
  void failedLoginKeepsTheDialogOpen_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral("登录失败，请输入正确的用户名和密码！");
    QTest::newRow("no session id") << "SessionName=vostra" << 200 << 0 << false << refused;
    // A session id of blanks counts as none.
    QTest::newRow("blank session id")
        << "SessionName=vostra:SessionId=  " << 200 << 0 << false << refused;
    // A blank instead of the colon does not separate the two fields, so no id is found.
    QTest::newRow("separated by blanks")
        << "SessionName=vostra SessionId=ab12" << 200 << 0 << false << refused;
    QTest::newRow("empty") << "" << 200 << 0 << false << refused;
    QTest::newRow("no server")
        << "SessionId=1" << 200 << 0 << true
        << "无法连接登录服务器，请检查网络或代理设置后重试。\n详情：网络访问失败，请稍后重试(";
    QTest::newRow("error status")
        << "SessionId=1" << 503 << 0 << false
        << "无法连接登录服务器，请检查网络或代理设置后重试。\n详情：网络访问失败，请稍后重试(";
    // 1500 ms is past the one-second time-out of services.ini.
    QTest::newRow("time-out")
        << "SessionId=1" << 200 << 1500 << false
        << "无法连接登录服务器，请检查网络或代理设置后重试。\n详情：连接超时，请稍后重试(";
  }

  void failedLoginKeepsTheDialogOpen() {
    QFETCH(QString, reply);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, serverDown);
    QFETCH(QString, message);
    reply_ = reply.toStdString();
    status_ = status;
    delayMs_ = delayMs;
    // Stopped before the dialog exists, so the request finds no server.
    if (serverDown) server_->Stop();
    TfLogin dialog;
    dialog.show();
    ModalWatcher watcher;
    Enter(dialog, "user", "wrong");
    dialog.btnLogin->click();
    QCOMPARE(watcher.messages.size(), 1);
    if (message.endsWith(u'(')) {
      QVERIFY2(watcher.messages[0].startsWith(message) && watcher.messages[0].endsWith(u')'),
               qPrintable(watcher.messages[0]));
    } else {
      QCOMPARE(watcher.messages[0], message);
    }
    QCOMPARE(watcher.captions, QStringList{"提示"});
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.Proceed());
    QVERIFY(!host::LoginCfg.LoggedIn);
    // After a failure the button is usable again, the hint hidden and the name selected for
    // retyping; nothing is stored.
    QVERIFY(dialog.btnLogin->isEnabled());
    QVERIFY(dialog.pLoginHint->isHidden());
    QCOMPARE(dialog.edtUser->selectedText(), QStringLiteral("user"));
    QCOMPARE(Stored("lu"), u"<missing>");
  }

  void emptyFieldsAreRefused() {
    TfLogin dialog;
    dialog.show();
    ModalWatcher watcher;
    // "   " trims to an empty name; the second click then has an empty password, and each click
    // gives its own message without asking the server.
    Enter(dialog, "   ", "pw");
    dialog.btnLogin->click();
    dialog.edtUser->setText(QStringLiteral("user"));
    dialog.edtPassword->setText(QString());
    dialog.btnLogin->click();
    QCOMPARE(watcher.messages,
             (QStringList{"用户名不能为空，请输入用户名！", "用户密码不能为空，请输入用户密码！"}));
    QVERIFY(server_->Requests().empty());
    QVERIFY(dialog.isVisible());
  }

  void offlineKeepsTheStoredAccount() {
    WriteCredentials("lu=stored\nup=" + ToUtf8(host::EncryptStr(u"pw")) + "\nmp=1\nal=0\n");
    // Read before the dialog runs, to show that offline use leaves the file unchanged byte for
    // byte.
    const std::string before = folder_->Read(CredentialFile().filename().string());
    {
      TfLogin dialog;
      dialog.show();
      QCOMPARE(dialog.edtUser->text(), QStringLiteral("stored"));
      QCOMPARE(dialog.edtPassword->text(), QStringLiteral("pw"));
      QVERIFY(dialog.chbMemPwd->isChecked());
      dialog.btnUnLogin->click();
      QVERIFY(dialog.Proceed());
    }
    // Offline use clears the session's account in LoginCfg but keeps the stored one.
    QVERIFY(!host::LoginCfg.LoggedIn);
    QCOMPARE(host::LoginCfg.UserName, u"");
    QCOMPARE(host::LoginCfg.Password, u"");
    QCOMPARE(folder_->Read(CredentialFile().filename().string()), before);
    QVERIFY(server_->Requests().empty());

    // The next start offers the stored name and password again.
    TfLogin next;
    next.show();
    QCOMPARE(next.edtUser->text(), QStringLiteral("stored"));
    QCOMPARE(next.edtPassword->text(), QStringLiteral("pw"));
  }

  void autoLoginRunsByItself() {
    gui::SetConnectionProbe([] { return false; });  // also without a detected connection
    WriteCredentials("lu=auto\nup=" + ToUtf8(host::EncryptStr(u"pw")) + "\nmp=1\nal=1\n");
    TfLogin dialog;
    // With al=1 the buttons are already disabled before the dialog is shown.
    QVERIFY(!dialog.btnLogin->isEnabled());
    QVERIFY(!dialog.btnRegistry->isEnabled());
    QVERIFY(dialog.btnUnLogin->isEnabled());
    dialog.show();
    QVERIFY(dialog.cAutoLogin->isChecked());
    QVERIFY(dialog.chbMemPwd->isChecked());
    QVERIFY(!dialog.chbMemPwd->isEnabled());
    // Nothing is clicked: the login starts on its own after show(), so Proceed is polled.
    QTRY_VERIFY(dialog.Proceed());
    // initTestCase set the probe only once, so it is restored here for the tests that follow.
    gui::SetConnectionProbe([] { return true; });
    QVERIFY(host::LoginCfg.LoggedIn);
    QCOMPARE(server_->Requests().size(), size_t(1));
    QCOMPARE(server_->Requests()[0].Query("user_name"), std::string("auto"));
    QCOMPARE(Stored("al"), u"1");
  }

  // The program builds its main window while the dialog is on screen: the work runs once, with
  // the dialog showing, before the automatic login asks the server.
  void workWhileShownRunsBeforeTheAutomaticLogin() {
    WriteCredentials("lu=auto\nup=" + ToUtf8(host::EncryptStr(u"pw")) + "\nmp=1\nal=1\n");
    TfLogin dialog;
    int runs = 0;
    bool shownThen = false;
    // Starts at 99 so that a callback that never ran cannot pass the check for zero requests.
    size_t requestsThen = 99;
    dialog.RunOnceShown([&] {
      ++runs;
      shownThen = dialog.isVisible();
      requestsThen = server_->Requests().size();
    });
    dialog.show();
    QTRY_VERIFY(dialog.Proceed());
    // The extra paint and event pass show that the work does not run a second time.
    dialog.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
    QVERIFY(shownThen);
    QCOMPARE(requestsThen, size_t(0));
    QCOMPARE(server_->Requests().size(), size_t(1));
  }

  void autoLoginBoxForcesRememberPassword() {
    TfLogin dialog;
    dialog.show();
    dialog.chbMemPwd->setChecked(false);
    // Ticking auto-login forces remember-password on and locks it; unticking unlocks it but leaves
    // it ticked.
    dialog.cAutoLogin->click();
    QVERIFY(dialog.chbMemPwd->isChecked());
    QVERIFY(!dialog.chbMemPwd->isEnabled());
    dialog.cAutoLogin->click();
    QVERIFY(dialog.chbMemPwd->isChecked());
    QVERIFY(dialog.chbMemPwd->isEnabled());
  }

  void staysResponsiveWhileTheRequestRuns() {
    delayMs_ = 400;
    TfLogin dialog;
    dialog.show();
    Enter(dialog, "user", "pw");
    bool sawBusy = false;
    int ticks = 0;
    // Fires every 20 ms during the 400 ms request; five or more ticks and a sighting of the busy
    // state show the event loop kept running.
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, [&] {
      ++ticks;
      if (dialog.Busy() && !dialog.btnLogin->isEnabled() && dialog.pLoginHint->isVisible())
        sawBusy = true;
    });
    probe.start();
    dialog.btnLogin->click();
    QVERIFY(dialog.Proceed());
    QVERIFY(sawBusy);
    QVERIFY(ticks >= 5);
  }

  void closedDuringTheRequestStaysClosed() {
    delayMs_ = 300;
    TfLogin dialog;
    dialog.show();
    Enter(dialog, "user", "pw");
    // Offline use is pressed 50 ms into a 300 ms request; the late reply must neither log in nor
    // store the name.
    QTimer::singleShot(50, &dialog, [&] { dialog.btnUnLogin->click(); });
    dialog.btnLogin->click();
    QVERIFY(dialog.Proceed());
    QVERIFY(!host::LoginCfg.LoggedIn);
    QCOMPARE(Stored("lu"), u"<missing>");
  }

  void registrationOpensTheRegistryPage() {
    folder_->Write("files/cnfg.ini",
                   "[url]\nregistry=http://order.test/?do=register&return_url=\n");
    folder_->LoadSettings();
    TfLogin dialog;
    UrlCatcher catcher;
    // Opening http links goes to the catcher and is undone right after, so no browser opens and
    // later tests are unaffected.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    dialog.btnRegistry->click();
    QDesktopServices::unsetUrlHandler("http");
    // The registry address is opened exactly as configured, its empty return_url included.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl("http://order.test/?do=register&return_url=")});
  }

  // The texts of UI.Dat fall back to the dialog's own when the file is of no use; a file that
  // could not be read is left as it is.
  void builtInTextsWithoutAUsableUIDat_data() {
    QTest::addColumn<QString>("uiDat");  // "-": no file, "/": a folder in its place
    QTest::newRow("missing") << "-";
    QTest::newRow("empty") << "";
    QTest::newRow("empty values") << "[fLogin]\nbtnUnLogin_Caption=\nbtnUnLogin_hint=\n";
    QTest::newRow("unreadable") << "/";
  }

  void builtInTextsWithoutAUsableUIDat() {
    QFETCH(QString, uiDat);
    const auto file = folder_->Path() / "UI.Dat";
    // Removed first, since the previous row may have left a file or a folder behind.
    std::filesystem::remove(file);
    if (uiDat == "/")
      std::filesystem::create_directory(file);
    else if (uiDat != "-")
      folder_->Write("UI.Dat", uiDat.toStdString());
    TfLogin dialog;
    QCOMPARE(dialog.btnUnLogin->text(), QStringLiteral("离线使用"));
    QCOMPARE(dialog.btnUnLogin->toolTip(),
             QStringLiteral("不登录，直接使用本机的查词、例句和翻译功能"));
    QCOMPARE(dialog.btnLogin->toolTip(), QStringLiteral("登录Quillo在线翻译平台"));
    QCOMPARE(dialog.btnRegistry->toolTip(), QStringLiteral("注册新用户"));
    // The folder standing in for UI.Dat is left empty, so nothing was written in its place.
    if (uiDat == "/") QVERIFY(std::filesystem::is_empty(file));
  }

  void loginPageCarriesTheAccount() {
    folder_->Write("files/cnfg.ini",
                   "[cfg]\nver=2.0.0.0\n[url]\nLoginWebADURL=http://site.test/ad?u=%s&p=%s&v=%s\n");
    folder_->LoadSettings();
    WriteCredentials("lu=李 四\nup=" + ToUtf8(host::EncryptStr(u"a/b")) + "\nmp=1\n");
    TfLogin dialog;
    // The page opens before any login: the stored name, but no password in its address.
    QCOMPARE(static_cast<FakeBrowser*>(dialog.wbLoginAd)->navigations,
             QStringList{"http://site.test/ad?u=%E6%9D%8E%20%E5%9B%9B&p=&v=2.0.0.0"});
  }
};

QTEST_MAIN(LoginDialogTest)
#include "LoginDialogTest.moc"
