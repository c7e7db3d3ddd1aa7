// The update check against a local update server: each branch of the check, and an updater
// that is started only when its signature holds.
#include <sys/stat.h>

#include <QtTest>

#include "host/gui/mainwindow/UpdateCheck.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestSigner.h"

using namespace vostra;
using namespace vostra::test;

class UpdateCheckTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  std::unique_ptr<FixtureServer> server_;
  TestSigner signer_;
  std::string updateIni_;
  std::string updater_;
  std::filesystem::path marker_;

  void Configure(bool withUpdateAddress = true, bool withKey = true) {
    std::string cfg = "[cfg]\nver=1.0.0.9\n";
    if (withKey) cfg += "UpdateKey=" + signer_.PublicKey() + "\n";
    if (withUpdateAddress) cfg += "[url]\nUpdate=" + server_->Base() + "/update.ini\n";
    folder_->Write("files/cnfg.ini", cfg);
    folder_->LoadSettings();
  }
  // update.ini offering `version`, with the updater's address and (optionally) its signature.
  void Offer(const std::string& version, bool mandatory, const std::string& signature) {
    // The mandatory flag goes into bixushengji as 1 or 0; the server's handler reads updateIni_ on
    // every request, so setting it here is enough to change what /update.ini answers.
    updateIni_ = "[update]\nversion=" + version + "\nupdateurl=" + server_->Base() +
                 "/update.exe\nbixushengji=" + (mandatory ? "1" : "0") + "\n";
    // An empty signature leaves the key out of the file entirely, which is the "no signature" row.
    if (!signature.empty()) updateIni_ += "signature=" + signature + "\n";
  }
  // Counts the server's recorded requests for one path; each comparison adds 1 when it holds and 0
  // when it does not.
  size_t RequestsFor(const std::string& path) {
    size_t n = 0;
    for (const auto& r : server_->Requests()) n += r.path == path;
    return n;
  }
  // Polls up to 100 times at 20 ms each, about two seconds in all, before it gives up on the
  // marker.
  bool UpdaterRan() {
    // The updater runs on its own; give it a moment to leave its mark.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker_); ++i) QTest::qWait(20);
    return std::filesystem::exists(marker_);
  }

 private slots:
  // Runs before every test slot: the folder comes first because marker_ lies inside it, and the
  // updater script names that marker, so running the script leaves a file the test can look for.
  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    marker_ = folder_->Path() / "updater-ran";
    updater_ = "#!/bin/sh\necho started > '" + marker_.string() + "'\n";
    updateIni_.clear();
    server_ = std::make_unique<FixtureServer>();
    // Serves /update.ini from updateIni_ as it is at the time of the request; when the string is
    // empty it answers 404, the "no update.ini" case.
    server_->Get("/update.ini", [this](const httplib::Request&, httplib::Response& res) {
      if (updateIni_.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(updateIni_, "text/plain");
    });
    // Serves the updater script; missingUpdaterIsReported empties updater_ to get a 404 here.
    server_->Get("/update.exe", [this](const httplib::Request&, httplib::Response& res) {
      if (updater_.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(updater_, "application/octet-stream");
    });
    // Answers /moved.ini only with a redirect to /update.ini; the redirect row expects no offer
    // from a server reached this way.
    server_->Get("/moved.ini", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_->Base() + "/update.ini");
    });
    server_->Start();
  }
  // The server is stopped before the folder that holds the marker is removed.
  void cleanup() {
    server_.reset();
    folder_.reset();
  }

  // Without an update address the check returns false, sends no request and leaves no update.ini
  // in the folder.
  void noAddressNoCheck() {
    Configure(false);
    ModalWatcher watcher;
    QVERIFY(!gui::CheckUpdate(nullptr));
    QVERIFY(server_->Requests().empty());
    QVERIFY(!std::filesystem::exists(folder_->Path() / "update.ini"));
  }

  void silentWhenNothingNewerCanBeFetched_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("redirected");
    QTest::newRow("no update.ini") << QString() << false;
    QTest::newRow("same version") << "1.0.0.9" << false;
    QTest::newRow("older by the numbers") << "1.0.0.8" << false;
    QTest::newRow("redirect") << "9.0.0.0" << true;
  }

  void silentWhenNothingNewerCanBeFetched() {
    QFETCH(QString, version);
    QFETCH(bool, redirected);
    Configure();
    // Each offer is marked mandatory, so any offer taken as newer would raise a message; an empty
    // message list shows that none was.
    if (!version.isEmpty()) Offer(version.toStdString(), true, "");
    if (redirected) {
      // Writing cnfg.ini again replaces the whole file, so only the address to /moved.ini stays
      // set.
      folder_->Write("files/cnfg.ini", "[url]\nUpdate=" + server_->Base() + "/moved.ini\n");
      folder_->LoadSettings();
    }
    ModalWatcher watcher;
    QVERIFY(!gui::CheckUpdate(nullptr));
    QVERIFY(watcher.messages.isEmpty());
    QCOMPARE(RequestsFor("/update.exe"), size_t(0));
  }

  void optionalUpgradeDeclined() {
    Configure();
    Offer("1.0.0.10", false, signer_.Sign(updater_));
    ModalWatcher watcher;
    watcher.answers = {QMessageBox::No};
    QVERIFY(!gui::CheckUpdate(nullptr));
    QCOMPARE(watcher.messages, QStringList{"系统检测到网上有更新版本发布，是否升级?"});
    QCOMPARE(watcher.icons.front(), QMessageBox::Question);
    QCOMPARE(RequestsFor("/update.exe"), size_t(0));
    QCOMPARE(host::SysCfg.UpdateInfo.NewVersion, u"1.0.0.10");
  }

  void optionalUpgradeAcceptedRunsTheUpdater() {
    Configure();
    Offer("1.0.0.10", false, signer_.Sign(updater_));
    ModalWatcher watcher;
    watcher.answers = {QMessageBox::Yes};
    // A true result goes with the updater being fetched and started; UpdaterRan then waits for its
    // marker.
    QVERIFY(gui::CheckUpdate(nullptr));
    QCOMPARE(watcher.messages.size(), 1);
    QVERIFY(UpdaterRan());
  }

  // A mandatory offer asks nothing: a single information box with its caption, and the updater is
  // started.
  void mandatoryUpgradeRunsTheUpdater() {
    Configure();
    Offer("1.0.1.0", true, signer_.Sign(updater_));
    ModalWatcher watcher;
    QVERIFY(gui::CheckUpdate(nullptr));
    QCOMPARE(watcher.messages,
             QStringList{"系统检测到网上有更新版本发布，您必须升级才能继续使用！"});
    QCOMPARE(watcher.icons.front(), QMessageBox::Information);
    QCOMPARE(watcher.captions.front(), QStringLiteral("提示"));
    QVERIFY(UpdaterRan());
  }

  // Three ways the check can fail: no signature at all, a signature over the bytes "other" rather
  // than the updater's, and a valid signature with no key in the settings to check it against.
  void unverifiedUpdaterIsNeverRun_data() {
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("signature");
    QTest::newRow("no signature") << true << QString();
    QTest::newRow("signature of other bytes")
        << true << QString::fromStdString(signer_.Sign("other"));
    QTest::newRow("no key") << false << QString::fromStdString(signer_.Sign(updater_));
  }

  void unverifiedUpdaterIsNeverRun() {
    QFETCH(bool, withKey);
    QFETCH(QString, signature);
    Configure(true, withKey);
    Offer("2.0.0.0", true, signature.toStdString());
    ModalWatcher watcher;
    // Every row is mandatory, so the notice comes first and the failure message second.
    QVERIFY(!gui::CheckUpdate(nullptr));
    QCOMPARE(watcher.messages,
             (QStringList{"系统检测到网上有更新版本发布，您必须升级才能继续使用！",
                          "系统升级失败，请联系系统管理员！"}));
    // Nothing can be polled to prove a file is absent, so a fixed wait gives a wrongly started
    // updater time to write its marker.
    QTest::qWait(100);
    QVERIFY(!std::filesystem::exists(marker_));
  }

  // The offer is signed before updater_ is emptied, so the signature is valid but /update.exe
  // answers 404; the updater is asked for exactly once and the failure is shown.
  void missingUpdaterIsReported() {
    Configure();
    Offer("2.0.0.0", false, signer_.Sign(updater_));
    updater_.clear();  // the server has no updater to give
    ModalWatcher watcher;
    watcher.answers = {QMessageBox::Yes};
    QVERIFY(!gui::CheckUpdate(nullptr));
    QCOMPARE(watcher.messages, (QStringList{"系统检测到网上有更新版本发布，是否升级?",
                                            "系统升级失败，请联系系统管理员！"}));
    QCOMPARE(RequestsFor("/update.exe"), size_t(1));
  }
};

// QTEST_MAIN builds main, which runs every private slot with init and cleanup around each one.
QTEST_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
