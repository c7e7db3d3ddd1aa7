// The settings dialog (direction rule, OK and Cancel on the settings file), the About dialog,
// and the single-instance guard.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "host/gui/mainwindow/AboutDialog.h"
#include "host/gui/settings/ConfigDialog.h"
#include "host/gui/base/Messages.h"
#include "host/gui/instance/SingleInstance.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::TConfigDialog;

namespace {

// The settings file each test starts from. Only the value "1" shows as checked, so the rows
// "爱词霸=1, 海词=2, 百度=0" appear as "+ - -". The empty [ExamTS] gives an empty list. "Custom" and
// [other] are keys the dialog must carry through a save untouched. The CRLF line ends matter
// because two tests compare the file byte for byte.
const char kSettings[] =
    "[cfg]\r\nver=1.0.0.1\r\nlangsrc=1033\r\nlangtar=2052\r\nCustom=kept\r\n"
    "[DictTS]\r\n爱词霸=1\r\n海词=2\r\n百度=0\r\n"
    "[TextTS]\r\n必应=1\r\n"
    "[ExamTS]\r\n"
    "[other]\r\nx=y\r\n";

// Which drop-down directionRule picks on; it is stored in the data table as an int.
enum Side { Source, Target };

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;

  // Each row's text with "+" when checked and "-" otherwise, so one comparison checks order, names
  // and check states together.
  static QStringList Rows(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
      out << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
    return out;
  }

 private slots:
  // Dialogs that embed a browser get a recording FakeBrowser; the static_cast in the About test
  // relies on this factory being installed.
  void initTestCase() { gui::SetBrowserFactory(&FakeBrowser::Create); }

  // Each test gets a fresh folder holding kSettings, loaded into the settings service before any
  // dialog is built, since the dialogs read host::SysCfg when constructed.
  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    folder_->Write("files/cnfg.ini", kSettings);
    folder_->LoadSettings();
  }
  void cleanup() { folder_.reset(); }

  // The loaded settings reach the widgets: source row 1 and target row 0 come from langsrc 1033
  // and langtar 2052.
  void showsTheSettings() {
    TConfigDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("参数配置"));
    QCOMPARE(dialog.cboxlangSrc->currentIndex(), 1);
    QCOMPARE(dialog.cboxlangTar->currentIndex(), 0);
    QCOMPARE(Rows(dialog.clstDict), (QStringList{"爱词霸+", "海词-", "百度-"}));
    QCOMPARE(Rows(dialog.clstText), QStringList{"必应+"});
    QCOMPARE(dialog.clstExam->count(), 0);

    // The left column reaches the pages; the button of the page shown is bold.
    QCOMPARE(dialog.CurrentPage(), 0);
    QVERIFY(dialog.btnFangxiang->font().bold());
    dialog.btnExam->click();
    QCOMPARE(dialog.CurrentPage(), 3);
    QVERIFY(dialog.btnExam->font().bold());
    QVERIFY(!dialog.btnFangxiang->font().bold());
  }

  // Each row gives the starting source and target rows, the side picked on, the picked row, the
  // rows expected afterwards, and whether the notice appears. Example: source 0 and target 1, then
  // picking row 2 on the source side, gives source 2, target 0 and the notice.
  void directionRule_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("wantSource");
    QTest::addColumn<int>("wantTarget");
    QTest::addColumn<bool>("message");
    // Rows: 0 中文, 1 英语, 2 日语, 3 韩语.
    QTest::newRow("English as target turns the source Chinese")
        << 1 << 0 << int(Target) << 1 << 0 << 1 << false;
    QTest::newRow("Japanese source forces a Chinese target")
        << 0 << 1 << int(Source) << 2 << 2 << 0 << true;
    QTest::newRow("Korean target forces a Chinese source")
        << 1 << 0 << int(Target) << 3 << 0 << 3 << true;
    QTest::newRow("Chinese target over a Chinese source")
        << 0 << 1 << int(Target) << 0 << 1 << 0 << false;
    QTest::newRow("Chinese source over a Chinese target")
        << 1 << 0 << int(Source) << 0 << 0 << 1 << false;
    QTest::newRow("English source over an English target")
        << 0 << 1 << int(Source) << 1 << 1 << 0 << false;
    QTest::newRow("a valid pick changes nothing else")
        << 1 << 0 << int(Source) << 3 << 3 << 0 << false;
  }

  void directionRule() {
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(int, side);
    QFETCH(int, row);
    QFETCH(int, wantSource);
    QFETCH(int, wantTarget);
    QFETCH(bool, message);
    TConfigDialog dialog;
    dialog.cboxlangSrc->setCurrentIndex(source);
    dialog.cboxlangTar->setCurrentIndex(target);
    // Created before the pick so the modal notice is answered and recorded instead of blocking the
    // test.
    ModalWatcher watcher;
    // The user's pick, as the drop-down list reports it.
    QComboBox* box = side == Source ? dialog.cboxlangSrc : dialog.cboxlangTar;
    box->setCurrentIndex(row);
    emit box->activated(row);
    QCOMPARE(dialog.cboxlangSrc->currentIndex(), wantSource);
    QCOMPARE(dialog.cboxlangTar->currentIndex(), wantTarget);
    QCOMPARE(watcher.messages,
             message ? QStringList{"翻译方向中必须有一个为中文，谢谢！"} : QStringList{});
    if (message) {
      QCOMPARE(watcher.captions, QStringList{"提示"});
      QCOMPARE(watcher.icons.front(), QMessageBox::Information);
    }
  }

  // Picking row 3 on the target side turns the source to row 0. OK then stores 2052 and 1042, and
  // the file shows both the new check states and the rewritten languages.
  void okWritesTheChoices() {
    TConfigDialog dialog;
    ModalWatcher watcher;
    emit dialog.cboxlangTar->activated(3);  // 韩语: the source becomes Chinese, with a message
    dialog.clstDict->item(0)->setCheckState(Qt::Unchecked);
    dialog.clstDict->item(2)->setCheckState(Qt::Checked);
    dialog.btnOK->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(host::SysCfg.LangSrc, 2052);
    QCOMPARE(host::SysCfg.LangTar, 1042);
    // Values other than "1" were shown unchecked and are written as "0"; other keys stay.
    QCOMPARE(folder_->Read("files/cnfg.ini"),
             std::string("[cfg]\r\nver=1.0.0.1\r\nlangsrc=2052\r\nlangtar=1042\r\nCustom=kept\r\n"
                         "[DictTS]\r\n爱词霸=0\r\n海词=0\r\n百度=1\r\n"
                         "[TextTS]\r\n必应=1\r\n"
                         "[ExamTS]\r\n"
                         "[other]\r\nx=y\r\n"));
  }

  void okSaysWhenTheChoicesCannotBeKept_data() {
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("settings file that could not be read") << true;
    QTest::newRow("settings folder not writable") << false;
  }

  // Two ways a save fails. A directory in place of cnfg.ini, reloaded, makes the file unreadable.
  // Otherwise a plain file named "files" leaves no folder to write into. Either way OK still
  // accepts and SysCfg takes the picks: source row 0 gives 2052 and target row 2 gives 1041.
  void okSaysWhenTheChoicesCannotBeKept() {
    QFETCH(bool, unreadable);
    const auto file = folder_->Path() / "files" / "cnfg.ini";
    if (unreadable) {
      std::filesystem::remove(file);
      std::filesystem::create_directory(file);  // there, but not readable as a file
      folder_->LoadSettings();
    } else {
      // Nowhere to write to: the settings folder became a plain file.
      std::filesystem::remove_all(file.parent_path());
      folder_->Write("files", "");
    }
    TConfigDialog dialog;
    ModalWatcher watcher;
    dialog.cboxlangSrc->setCurrentIndex(0);
    dialog.cboxlangTar->setCurrentIndex(2);
    dialog.btnOK->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QString expected =
        unreadable ? QStringLiteral(
                         "设置无法保存：设置文件 %1 无法读取，为免丢失其内容而未写入。\n"
                         "所做的选择仅在本次运行中有效。\n详情：not a regular file")
                   : QStringLiteral(
                         "设置无法保存：设置文件 %1 无法写入。\n"
                         "所做的选择仅在本次运行中有效。");
    // The file's path goes into the message in the form gui::QPath gives it.
    QCOMPARE(watcher.messages, QStringList{expected.arg(gui::QPath(file))});
    QCOMPARE(watcher.captions, QStringList{"提示"});
    QCOMPARE(watcher.icons, std::vector<QMessageBox::Icon>{QMessageBox::Information});
    // The choices hold for this run; the unreadable file is left as it was.
    QCOMPARE(host::SysCfg.LangSrc, 2052);
    QCOMPARE(host::SysCfg.LangTar, 1041);
    if (unreadable) QVERIFY(std::filesystem::is_directory(file));
  }

  // A language pick and an unchecked engine are both dropped. SysCfg keeps its loaded values and
  // the file stays byte-identical to kSettings.
  void cancelChangesNothing() {
    TConfigDialog dialog;
    ModalWatcher watcher;
    emit dialog.cboxlangSrc->activated(2);
    dialog.clstText->item(0)->setCheckState(Qt::Unchecked);
    dialog.btnCancel->click();
    QCOMPARE(host::SysCfg.LangSrc, 1033);
    QCOMPARE(host::SysCfg.LangTar, 2052);
    QVERIFY(host::SwitchOn(host::SysCfg.TextSwitches[0]));
    QCOMPARE(folder_->Read("files/cnfg.ini"), std::string(kSettings));
  }

  // The caption and site address come from the UI.Dat written here, and the embedded page is
  // html/about.htm under the program folder.
  void aboutShowsItsPageAndTheSite() {
    folder_->Write("UI.Dat",
                   "[frmAbout]\nbtnView_caption=访问网站\nbtnView_GoURL=http://maker.test/\n");
    gui::TfrmAbout dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(dialog.btnView->text(), QStringLiteral("访问网站"));
    QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("关闭"));
    auto* browser = static_cast<FakeBrowser*>(dialog.wbAbout);
    QCOMPARE(browser->navigations, QStringList{gui::QPath(folder_->Path() / "html" / "about.htm")});

    UrlCatcher catcher;
    // Sends QDesktopServices::openUrl for http to the catcher's Open slot. It is unset right after
    // the click so no other test sees it.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    dialog.btnView->click();
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl("http://maker.test/")});
  }

  // With no UI.Dat the caption is the built-in one and the site comes from services.ini. The
  // expected address ends in a slash that SiteRoot lacks.
  void aboutWithoutUIDatUsesTheBuiltInCaptionAndTheSite() {
    std::filesystem::remove(folder_->Path() / "UI.Dat");
    folder_->Write("files/services.ini", "[host]\nSiteRoot=http://maker.test\n");
    folder_->LoadSettings();
    gui::TfrmAbout dialog;
    QCOMPARE(dialog.btnView->text(), QStringLiteral("访问Vostra网站"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    dialog.btnView->click();
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl("http://maker.test/")});
  }

  // The report returns true and shows one notice when the settings could not be read. Once a
  // readable file is reloaded it returns false and shows nothing, so the count stays at one.
  void unreadableSettingsAreReportedOnce() {
    const auto file = folder_->Path() / "files" / "cnfg.ini";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // there, but not readable as a file
    folder_->LoadSettings();
    ModalWatcher watcher;
    QVERIFY(gui::ReportUnreadableSettings(nullptr, host::SysCfg));
    QCOMPARE(watcher.messages,
             QStringList{QStringLiteral("设置文件 %1 无法读取。\n"
                                        "程序将使用默认设置运行，并保留该文件原样。\n"
                                        "详情：not a regular file")
                             .arg(gui::QPath(file))});
    QCOMPARE(watcher.captions, QStringList{"提示"});

    std::filesystem::remove(file);
    folder_->Write("files/cnfg.ini", kSettings);
    folder_->LoadSettings();
    QVERIFY(!gui::ReportUnreadableSettings(nullptr, host::SysCfg));
    QCOMPARE(watcher.messages.size(), 1);
  }

  void singleInstance() {
    // The process id keeps the name apart from that of another test run at the same time.
    const QString name = QStringLiteral("VOSTRA_TEST_%1").arg(QCoreApplication::applicationPid());
    gui::TSingleInstance first(name), second(name);
    QVERIFY(first.TryAcquire());
    QVERIFY(!second.TryAcquire());
    // The running copy has no window yet: nobody listens, nothing is sent.
    QVERIFY(!second.SignalRunning());

    QVERIFY(first.Listen());
    QSignalSpy shown(&first, &gui::TSingleInstance::ShowRequested);
    QVERIFY(second.SignalRunning());
    // After Listen, the second copy's signal reaches the first as one ShowRequested within two
    // seconds.
    QVERIFY(shown.wait(2000));
    QCOMPARE(shown.count(), 1);

    first.Release();
    // Release frees the name, so the second copy can then take it.
    QVERIFY(second.TryAcquire());
    second.Release();
  }
};

// QTEST_MAIN creates the QApplication that the dialogs and message boxes need.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
