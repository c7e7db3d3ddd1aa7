// Pages that features add to the settings dialog: the registry, and the 网络 page with the proxy
// of every connection.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <fstream>

#include "host/gui/ConfigDialog.h"
#include "engines/dict/local/StarDictWriter.h"
#include "host/gui/LocalDictsPage.h"
#include "tests/dict/local/MdictWriter.h"
#include "host/gui/NetworkPage.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::TfConfig;

class SettingsPagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;

 private slots:
  void initTestCase() {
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
    QTest::newRow("http") << "http://127.0.0.1:3128" << int(QNetworkProxy::HttpProxy) << "127.0.0.1" << 3128;
    QTest::newRow("http default port") << "http://proxy.lan" << int(QNetworkProxy::HttpProxy) << "proxy.lan" << 80;
    QTest::newRow("socks5h") << "socks5h://10.0.0.1:1080" << int(QNetworkProxy::Socks5Proxy) << "10.0.0.1" << 1080;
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
      TfConfig dialog;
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
    QCOMPARE(folder_->Read("files/services.ini"),
             std::string("[TextTS]\n必应=http://b\n[network]\nTimeout=20\nProxy=socks5h://127.0.0.1:1080\n"));
    QVERIFY(watcher.messages.isEmpty());

    {
      TfConfig dialog;
      auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editProxy"));
      QCOMPARE(edit->text(), QStringLiteral("socks5h://127.0.0.1:1080"));
      edit->setText(QStringLiteral("gopher://old"));
      dialog.btnOK->click();
    }
    QTRY_COMPARE(watcher.messages.size(), 1);
    QVERIFY(watcher.messages[0].startsWith(QStringLiteral("代理地址无效")));
    QVERIFY(folder_->Read("files/services.ini").find("Proxy=socks5h://127.0.0.1:1080") != std::string::npos);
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
    std::ofstream(dicts / "learn.mdx", std::ios::binary) << vostra::test::WriteMdict({{"hello", "hi"}, {"world", "earth"}}, mdict);
    std::ofstream(dicts / "broken.mdx", std::ios::binary) << "not a dictionary";
    folder_->Write("files/cnfg.ini", "[LocalDicts]\nStandardFolders=0\nFolder1=" + dicts.string() + "\n");
    folder_->LoadSettings();
    ModalWatcher watcher;
    {
      TfConfig dialog;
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
                   texts[2].endsWith(QStringLiteral("无法使用：broken.mdx: header size past the end of the file")),
               qPrintable(texts[2]));
      QVERIFY2(texts[3].startsWith(QStringLiteral("学习词典  (MDict，2 词)")), qPrintable(texts[3]));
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
