// The settings page 服务: the keys of the services that want an account, shown as passwords,
// written owner-only to keys.ini, and a 检测 per service that runs its engine of the real text
// library against the service simulator and shows how the run ended.
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "host/gui/settings/ConfigDialog.h"
#include "host/gui/settings/ServicesPage.h"
#include "tests/gui/GuiTestSupport.h"
#include "tools/simulator/Simulator.h"

using namespace vostra;
using namespace vostra::test;
using gui::TConfigDialog;

namespace {

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class ServicesPageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  std::unique_ptr<sim::Simulator> simulator_;

  template <class Widget>
  static Widget* Find(const TConfigDialog& dialog, const QString& name) {
    auto* widget = dialog.findChild<Widget*>(name);
    if (!widget) qWarning() << "no widget" << name;
    return widget;
  }
  static void OpenPage(TConfigDialog& dialog) {
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnPage1"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("服务"));
    button->click();
    QCOMPARE(dialog.CurrentPage(), 4);
  }

 private slots:
  void initTestCase() {
    gui::RegisterSettingsPage(&gui::MakeServicesPage);
    simulator_ = std::make_unique<sim::Simulator>(sim::SimulatorOptions{});
    simulator_->Start();
  }
  void cleanupTestCase() { simulator_->Stop(); }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    simulator_->WriteServicesIni(folder_->Path() / "files/services.ini");
    folder_->LoadSettings();
  }

  // The stored keys fill the fields, secrets as passwords; OK writes what changed into keys.ini,
  // owner-only also when the file was open to others, every other line kept; a server's
  // address goes to services.ini.
  void okKeepsTheKeysOwnerOnly() {
    folder_->Write("files/keys.ini",
                   "; my keys\n[DeepL]\nkey=old:fx\n[百度翻译]\nappid=1\nother=kept\n");
    const auto keys = folder_->Path() / "files/keys.ini";
    QCOMPARE(::chmod(keys.c_str(), 0644), 0);
    folder_->LoadSettings();
    ModalWatcher watcher;
    {
      TConfigDialog dialog;
      OpenPage(dialog);
      auto* deepl = Find<QLineEdit>(dialog, QStringLiteral("edit:DeepL:key"));
      QVERIFY(deepl);
      QCOMPARE(deepl->text(), QStringLiteral("old:fx"));
      QCOMPARE(deepl->echoMode(), QLineEdit::Password);
      for (const char* secret : {"edit:百度翻译:appid", "edit:腾讯翻译君:SecretKey",
                                 "edit:火山翻译:SecretAccessKey", "edit:AI翻译:key"})
        QCOMPARE(Find<QLineEdit>(dialog, QString::fromUtf8(secret))->echoMode(),
                 QLineEdit::Password);
      for (const char* plain :
           {"edit:微软翻译:region", "edit:AI翻译:model", "edit:LibreTranslate:address"})
        QCOMPARE(Find<QLineEdit>(dialog, QString::fromUtf8(plain))->echoMode(), QLineEdit::Normal);
      deepl->setText(QStringLiteral("new-key:fx"));
      Find<QLineEdit>(dialog, QStringLiteral("edit:彩云小译:token"))
          ->setText(QStringLiteral(" tok "));
      Find<QLineEdit>(dialog, QStringLiteral("edit:LibreTranslate:address"))
          ->setText(QStringLiteral("http://127.0.0.1:5000"));
      dialog.btnOK->click();
    }
    QCOMPARE(folder_->Read("files/keys.ini"),
             std::string("; my keys\n[DeepL]\nkey=new-key:fx\n[百度翻译]\nappid=1\nother=kept\n"
                         "[彩云小译]\ntoken=tok\n"));
    QCOMPARE(ModeOf(keys), mode_t(0600));
    QVERIFY(folder_->Read("files/services.ini").find("LibreTranslate=http://127.0.0.1:5000\n") !=
            std::string::npos);
    QVERIFY(watcher.messages.isEmpty());

    // A new keys.ini is made owner-only.
    std::filesystem::remove(keys);
    {
      TConfigDialog dialog;
      Find<QLineEdit>(dialog, QStringLiteral("edit:DeepL:key"))->setText(QStringLiteral("k:fx"));
      dialog.btnOK->click();
    }
    QCOMPARE(folder_->Read("files/keys.ini"), std::string("[DeepL]\nkey=k:fx\n"));
    QCOMPARE(ModeOf(keys), mode_t(0600));
  }

  // 检测 saves the service's keys, translates hello with that engine alone and shows how it
  // ended: the translation, or the reason with the service's own words.
  void checkShowsHowTheRunEnded() {
    sim::WriteDemoKeys(folder_->Path() / "files/keys.ini");
    folder_->LoadSettings();
    TConfigDialog dialog;
    OpenPage(dialog);
    const auto check = [&](const QString& engine) {
      auto* button = Find<QPushButton>(dialog, QStringLiteral("check:%1").arg(engine));
      QVERIFY(button);
      QCOMPARE(button->text(), QStringLiteral("检测"));
      button->click();
    };
    auto* deepl = Find<QLabel>(dialog, QStringLiteral("result:DeepL"));
    check(QStringLiteral("DeepL"));
    QTRY_COMPARE_WITH_TIMEOUT(deepl->text(), QStringLiteral("可用：你好"), 10000);
    QVERIFY(Find<QPushButton>(dialog, QStringLiteral("check:DeepL"))->isEnabled());

    // No key: nothing is sent, the engine is not configured.
    Find<QLineEdit>(dialog, QStringLiteral("edit:微软翻译:key"))->clear();
    check(QStringLiteral("微软翻译"));
    QTRY_COMPARE_WITH_TIMEOUT(
        Find<QLabel>(dialog, QStringLiteral("result:微软翻译"))->text(),
        QStringLiteral("该引擎尚未配置服务地址或密钥，请在设置中填写。\n详情：no key in keys.ini"),
        10000);

    // A key the service refuses: the key typed is what was checked (it was saved first).
    Find<QLineEdit>(dialog, QStringLiteral("edit:彩云小译:token"))
        ->setText(QStringLiteral("wrong"));
    check(QStringLiteral("彩云小译"));
    QTRY_COMPARE_WITH_TIMEOUT(
        Find<QLabel>(dialog, QStringLiteral("result:彩云小译"))->text(),
        QStringLiteral("该服务返回了错误状态 HTTP 401。\n详情：Invalid token"), 10000);
    QVERIFY(folder_->Read("files/keys.ini").find("token=wrong\n") != std::string::npos);
  }
};

// The text library is opened before Qt loads its plug-ins, as the program has it loaded with
// itself: it keeps a flag in static TLS, which a library opened late may find used up.
int main(int argc, char** argv) {
  const host::PluginFunctions text =
      host::PluginFunctions::Open(VOSTRA_APP_DIR "/libProseFetch.so");
  gui::SetServicesPageLibrary([text] { return text; });
  QApplication app(argc, argv);
  ServicesPageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ServicesPageTest.moc"
