// Pages that features add to the settings dialog: the registry, and the 网络 page with the proxy
// of every connection.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <fstream>

#include "host/gui/settings/ConfigDialog.h"
#include "localdict/StarDictWriter.h"
#include "host/core/Login.h"
#include "host/core/Settings.h"
#include "host/media/Pronunciation.h"
#include "host/gui/settings/LocalDictsPage.h"
#include "tests/localdict/MdictWriter.h"
#include "host/gui/settings/NetworkPage.h"
#include "host/gui/mainwindow/UpdateCheck.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/FixtureServer.h"

using namespace vostra;
using namespace vostra::test;
using gui::TConfigDialog;

namespace {

// The services the program's own requests go to, answering by the path (which a proxy receives
// as a whole address): a recording, update.ini, a page for the test library's engine, a login.
void AnswerAsTheServices(const httplib::Request& req, httplib::Response& res) {
  if (req.path.find("/dictvoice") != std::string::npos)
    res.set_content("ID3 recording", "audio/mpeg");
  else if (req.path.find("/update.ini") != std::string::npos)
    res.set_content("[update]\nversion=0.0.0.0\n", "text/plain");
  else if (req.path.find("/lookup") != std::string::npos)
    res.set_content("<html><body>fixture answer</body></html>", "text/html");
  else
    res.set_content("SessionName=a:SessionId=b", "text/plain");
}

}  // namespace

class SettingsPagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;

 private slots:
  void initTestCase() {
    // The fixtures are local: no proxy of the environment's stands between.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    gui::RegisterSettingsPage(&gui::MakeNetworkPage);
    gui::RegisterSettingsPage(&gui::MakeLocalDictsPage);
  }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    folder_->Write("files/services.ini", "[TextTS]\n必应=http://b\n[network]\nTimeout=20\n");
    folder_->LoadSettings();
  }

  void proxySettingsAreReadAsQtProxies_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");  // -1: not a proxy
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("none") << "" << int(QNetworkProxy::DefaultProxy) << "" << 0;
    QTest::newRow("http") << "http://127.0.0.1:3128" << int(QNetworkProxy::HttpProxy) << "127.0.0.1"
                          << 3128;
    QTest::newRow("http default port")
        << "http://proxy.lan" << int(QNetworkProxy::HttpProxy) << "proxy.lan" << 80;
    QTest::newRow("socks5h") << "socks5h://10.0.0.1:1080" << int(QNetworkProxy::Socks5Proxy)
                             << "10.0.0.1" << 1080;
    QTest::newRow("ftp") << "ftp://host:21" << -1 << "" << 0;
    QTest::newRow("no host") << "http://" << -1 << "" << 0;
    QTest::newRow("words") << "my proxy" << -1 << "" << 0;
  }
  void proxySettingsAreReadAsQtProxies() {
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto proxy = gui::ProxyFromSetting(text);
    QCOMPARE(proxy.has_value(), type >= 0);
    if (!proxy) return;
    QCOMPARE(int(proxy->type()), type);
    if (type == QNetworkProxy::DefaultProxy) return;
    QCOMPARE(proxy->hostName(), host);
    QCOMPARE(int(proxy->port()), port);
  }

  // The page follows the dialog's own four; OK writes the proxy where the engines read it and
  // leaves the rest of services.ini as it was; a proxy that is none is refused with a message.
  void theNetworkPageKeepsTheProxyInTheServiceSettings() {
    ModalWatcher watcher;
    {
      TConfigDialog dialog;
      auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnPage1"));
      QVERIFY(button);
      QCOMPARE(button->text(), QStringLiteral("网络"));
      button->click();
      QCOMPARE(dialog.CurrentPage(), 4);
      auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editProxy"));
      QVERIFY(edit);
      QCOMPARE(edit->text(), QString());
      edit->setText(QStringLiteral("socks5h://127.0.0.1:1080"));
      dialog.btnOK->click();
    }
    QCOMPARE(
        folder_->Read("files/services.ini"),
        std::string(
            "[TextTS]\n必应=http://b\n[network]\nTimeout=20\nProxy=socks5h://127.0.0.1:1080\n"));
    QVERIFY(watcher.messages.isEmpty());

    {
      TConfigDialog dialog;
      auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editProxy"));
      QCOMPARE(edit->text(), QStringLiteral("socks5h://127.0.0.1:1080"));
      edit->setText(QStringLiteral("gopher://old"));
      dialog.btnOK->click();
    }
    QTRY_COMPARE(watcher.messages.size(), 1);
    QVERIFY(watcher.messages[0].startsWith(QStringLiteral("代理地址无效")));
    QVERIFY(folder_->Read("files/services.ini").find("Proxy=socks5h://127.0.0.1:1080") !=
            std::string::npos);

    // Credentials typed into the address are kept with the keys, owner-only, and shown apart.
    {
      TConfigDialog dialog;
      dialog.findChild<QLineEdit*>(QStringLiteral("editProxy"))
          ->setText(QStringLiteral("http://u:p%40w@127.0.0.1:3128"));
      dialog.btnOK->click();
    }
    const std::string services = folder_->Read("files/services.ini");
    QVERIFY2(services.find("Proxy=http://127.0.0.1:3128\n") != std::string::npos, services.c_str());
    QCOMPARE(services.find("p%40w"), std::string::npos);
    QCOMPARE(folder_->Read("files/keys.ini"),
             std::string("[network]\nProxyUser=u\nProxyPassword=p@w\n"));
    QCOMPARE(int(std::filesystem::status(folder_->Path() / "files/keys.ini").permissions()), 0600);
    {
      TConfigDialog dialog;
      QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("editProxy"))->text(),
               QStringLiteral("http://127.0.0.1:3128"));
      QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("editProxyUser"))->text(),
               QStringLiteral("u"));
      auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("editProxyPassword"));
      QCOMPARE(password->text(), QStringLiteral("p@w"));
      QCOMPARE(password->echoMode(), QLineEdit::Password);
    }
    QCOMPARE(watcher.messages.size(), 1);
  }

  // A change of the network settings reaches every reader with its next request, without a
  // restart: an engine of a plug-in library, the pronunciation, the login and the update check.
  // Each fails before the change and answers after it; the proxy and the time limit are changed
  // on the 网络 page, the addresses through the settings service as the 服务 page does.
  void theNextRequestOfEveryReaderUsesTheChangedSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::newRow("proxy") << "proxy";
    QTest::newRow("time limit") << "time limit";
    QTest::newRow("service address") << "address";
  }
  void theNextRequestOfEveryReaderUsesTheChangedSetting() {
    QFETCH(QString, setting);
    const bool slow = setting == QStringLiteral("time limit");
    FixtureServer service, proxy;
    service.Any(".*", [slow](const httplib::Request& req, httplib::Response& res) {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      AnswerAsTheServices(req, res);
    });
    proxy.Any(".*", &AnswerAsTheServices);
    service.Start();
    proxy.Start();
    // No service listens at the dead address.
    const std::string dead = "http://127.0.0.1:1";
    const std::string before = slow ? service.Base() : dead;
    folder_->Write("files/cnfg.ini", "[url]\nUpdate=" + before + "/update.ini\n");
    folder_->Write("files/services.ini",
                   "[TextTS]\nWeb=" + before + "\n[DictTS]\n有道词典=" + before +
                       "\n[host]\nOrderServerRoot=" + before +
                       "\n[network]\nTimeout=" + (slow ? "1" : "5") + "\nConnectTimeout=2\n");
    folder_->LoadSettings();
    PluginLibrary text(TEST_PLUGIN);
    text.UpdateConfig();  // as the program's start
    const auto pluginsFollow =
        host::FollowInPlugins(host::Settings::Instance(), {text.UpdateConfig});

    const std::vector<std::pair<const char*, std::function<bool()>>> readers = {
        {"engine",
         [&text] {
           Collector results;
           results.TranslateEx(text, u"hello", 1033, 2052, u"Web");
           return results.WaitResults(1, 20000) &&
                  results.Results()[0].find(u"fixture answer") != std::u16string::npos;
         }},
        {"pronunciation",
         [] {
           return host::FetchYoudaoPronunciation(u"hello", host::PronunciationAccent::UK)
                      .outcome.kind == Outcome::Answered;
         }},
        {"login",
         [] {
           host::Settings::Instance().LoadAccount();  // as the login dialog does when it opens
           std::u16string error;
           const std::u16string reply =
               host::PostLogin(host::LoginRequestUrl(host::LoginCfg.LoginUrl, u"a", u"b"), &error);
           return error.empty() && reply == u"SessionName=a:SessionId=b";
         }},
        {"update check",
         [this] {
           std::filesystem::remove(host::SysCfg.DownloadFolder / "update.ini");
           gui::CheckUpdate(nullptr);
           return folder_->Read("update.ini") == "[update]\nversion=0.0.0.0\n";
         }},
    };
    for (const auto& [reader, request] : readers) QVERIFY2(!request(), reader);

    ModalWatcher watcher;
    if (setting == QStringLiteral("address")) {
      host::Settings& settings = host::Settings::Instance();
      const std::u16string base = FromUtf8(service.Base());
      QVERIFY(settings.SetServiceAddress(u"TextTS", u"Web", base));
      QVERIFY(settings.SetServiceAddress(u"DictTS", u"有道词典", base));
      QVERIFY(settings.SetServiceAddress(u"host", u"OrderServerRoot", base));
      QVERIFY(settings.EditProgramFile(
          [&](ProfileFile& ini) { ini.WriteString(u"url", u"Update", base + u"/update.ini"); }));
    } else {
      TConfigDialog dialog;
      if (slow)
        dialog.findChild<QSpinBox*>(QStringLiteral("spinTimeout"))->setValue(5);
      else
        dialog.findChild<QLineEdit*>(QStringLiteral("editProxy"))
            ->setText(QString::fromStdString(proxy.Base()));
      dialog.btnOK->click();
    }
    QVERIFY(watcher.messages.isEmpty());

    for (const auto& [reader, request] : readers) QVERIFY2(request(), reader);
    if (setting == QStringLiteral("proxy")) QCOMPARE(proxy.Requests().size(), readers.size());
  }

  // The dictionaries of the settings' folders are listed; one switched off is kept by name.
  void theLocalDictionaryPageSwitchesSingleDictionariesOff() {
    const auto dicts = folder_->Path() / "my-dicts";
    for (const char* name : {"Alpha", "Beta"}) {
      localdict::StarDictWriterOptions options;
      options.bookname = name;
      localdict::StarDictWriter writer(options);
      writer.Add("hello", std::string(name) + " says hello");
      std::filesystem::create_directories(dicts);
      std::string error;
      QVERIFY2(writer.Write(dicts / name, &error), error.c_str());
    }
    // An MDict dictionary with its title and entry count, and one that cannot be read, with why.
    vostra::test::MdictWriterOptions mdict;
    mdict.title = "学习词典";
    std::ofstream(dicts / "learn.mdx", std::ios::binary)
        << vostra::test::WriteMdict({{"hello", "hi"}, {"world", "earth"}}, mdict);
    std::ofstream(dicts / "broken.mdx", std::ios::binary) << "not a dictionary";
    folder_->Write("files/cnfg.ini",
                   "[LocalDicts]\nStandardFolders=0\nFolder1=" + dicts.string() + "\n");
    folder_->LoadSettings();
    ModalWatcher watcher;
    {
      TConfigDialog dialog;
      auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnPage2"));
      QVERIFY(button);
      QCOMPARE(button->text(), QStringLiteral("本地词典"));
      auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lstLocalDicts"));
      QVERIFY(list);
      QCOMPARE(list->count(), 4);
      QListWidgetItem* beta = nullptr;
      QStringList texts;
      for (int i = 0; i < list->count(); ++i) {
        texts << list->item(i)->text();
        // One that cannot be read is greyed out, without a switch.
        const bool usable = !texts.back().contains(QStringLiteral("无法使用"));
        QCOMPARE(bool(list->item(i)->flags() & Qt::ItemIsEnabled), usable);
        if (usable) QCOMPARE(list->item(i)->checkState(), Qt::Checked);
        if (list->item(i)->text().startsWith(QStringLiteral("Beta"))) beta = list->item(i);
      }
      QVERIFY(beta);
      QVERIFY2(texts[2].startsWith(QStringLiteral("broken  (MDict，0 词)")) &&
                   texts[2].endsWith(QStringLiteral(
                       "无法使用（详情：broken.mdx: header size past the end of the file）")),
               qPrintable(texts[2]));
      QVERIFY2(texts[3].startsWith(QStringLiteral("学习词典  (MDict，2 词)")),
               qPrintable(texts[3]));
      beta->setCheckState(Qt::Unchecked);
      dialog.btnOK->click();
    }
    const std::string saved = folder_->Read("files/cnfg.ini");
    QVERIFY2(saved.find("Disabled=Beta\n") != std::string::npos, saved.c_str());
    QVERIFY2(saved.find("Folder1=" + dicts.string() + "\n") != std::string::npos, saved.c_str());
    QVERIFY(watcher.messages.isEmpty());
  }
};

QTEST_MAIN(SettingsPagesTest)
#include "SettingsPagesTest.moc"
