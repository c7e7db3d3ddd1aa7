// Selection translation around the popup: the settings of shortcuts and clipboard watch in
// cnfg.ini, the 快捷键 page, the clipboard watch's rules, its tray-menu switch, and the
// selection or copied text reaching the popup.
#include <QAction>
#include <QClipboard>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include "common/ProfileFile.h"
#include "host/gui/popup/ClipboardWatch.h"
#include "host/gui/desktop/GlobalShortcut.h"
#include "host/gui/popup/Popup.h"
#include "host/gui/popup/Selection.h"
#include "host/gui/settings/SelectionSettings.h"
#include "host/gui/settings/ShortcutsPage.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::test;
using gui::TClipboardWatch;
using gui::TGlobalShortcuts;
using gui::TSelectionSettings;
using host::QueryKind;

namespace {

// Wraps the text in fresh mime data, the form the clipboard watch is given; the caller owns it,
// and passing .get() of the temporary keeps it alive to the end of that statement.
std::unique_ptr<QMimeData> Text(const QString& text) {
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  return data;
}

}  // namespace

// init() builds a new program folder and main window for each test and cleanup() drops them, so
// settings written by one test do not carry into the next.
class SelectionFeaturesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolderFixture> folder_;
  gui::TActions actions_;  // outlives the window
  std::unique_ptr<gui::TMainWindow> window_;

  std::string Setting(const char16_t* section, const char16_t* key) {
    const std::u16string v = ReadProfileString(host::SysCfg.SettingsPath, section, key, u"<none>");
    return gui::Q(v).toStdString();
  }
  // Replaces cnfg.ini, then loads it, so the program sees the new content.
  void Settings(const std::string& ini) {
    folder_->Write("files/cnfg.ini", ini);
    folder_->LoadSettings();
  }

 private slots:
  // Set once for the whole run, before init() makes the first main window.
  void initTestCase() { gui::SetBrowserFactory(&FakeBrowser::Create); }

  void init() {
    folder_ = std::make_unique<ProgramFolderFixture>();
    // Only the languages are set, so the shortcuts and the watch start from their defaults in
    // every test.
    Settings("[cfg]\nlangsrc=1033\nlangtar=2052\n");
    gui::TMainWindow::Services services;
    services.createBridge = [] { return FakeBridge(); };
    services.loginGate = [](QWidget*) { return false; };
    services.checkUpdate = [](QWidget*) { return false; };
    services.trayAvailable = [] { return true; };
    window_ = std::make_unique<gui::TMainWindow>(actions_, services);
  }

  void cleanup() {
    // The window goes first, in reverse order of creation, while the folder it was made from still
    // exists.
    window_.reset();
    folder_.reset();
  }

  // ---- Settings ----------------------------------------------------------------------------

  void settingsReadAndWritten() {
    // Missing keys: the defaults, the watch off.
    TSelectionSettings s = gui::LoadSelectionSettings();
    // cnfg.ini from init() has no [Hotkeys] or [Selection] section, so these values come from
    // LoadSelectionSettings itself.
    QCOMPARE(s.translateSelection, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    QCOMPARE(s.screenTranslate, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    QVERIFY(!s.watchClipboard);

    // An empty value is no shortcut; the user's keys; other sections kept on writing.
    Settings(
        "[cfg]\nlangsrc=1033\n[Hotkeys]\nTranslateSelection=Meta+F8\nScreenTranslate=\n"
        "[Selection]\nWatchClipboard=1\n");
    s = gui::LoadSelectionSettings();
    QCOMPARE(s.translateSelection, QKeySequence(QStringLiteral("Meta+F8")));
    // The key is present but empty, which gives an empty sequence and not the default Ctrl+Alt+S.
    QVERIFY(s.screenTranslate.isEmpty());
    QVERIFY(s.watchClipboard);
    s.screenTranslate = QKeySequence(QStringLiteral("Ctrl+Shift+S"));
    s.watchClipboard = false;
    QVERIFY(gui::SaveSelectionSettings(s));
    // After the save, TranslateSelection keeps Meta+F8, the changed key and switch hold their new
    // values, and [cfg] langsrc survives the rewrite.
    QCOMPARE(Setting(u"Hotkeys", u"TranslateSelection"), "Meta+F8");
    QCOMPARE(Setting(u"Hotkeys", u"ScreenTranslate"), "Ctrl+Shift+S");
    QCOMPARE(Setting(u"Selection", u"WatchClipboard"), "0");
    QCOMPARE(Setting(u"cfg", u"langsrc"), "1033");

    // A settings file that cannot be read is not written over.
    std::filesystem::remove(host::SysCfg.SettingsPath);
    // A directory in place of the file makes the save fail; the check after it shows the directory
    // was left as it was, not replaced.
    std::filesystem::create_directory(host::SysCfg.SettingsPath);
    QVERIFY(!gui::SaveSelectionSettings(s));
    QVERIFY(std::filesystem::is_directory(host::SysCfg.SettingsPath));
  }

  // The page writes the keys; the selection translation follows the settings and binds them.
  void shortcutsPageSavesAndRebinds() {
    gui::TSelectionTranslation translation(*window_, actions_);
    TGlobalShortcuts& shortcuts = translation.Shortcuts();  // offscreen: no way to bind keys
    QCOMPARE(shortcuts.GetBackend(), TGlobalShortcuts::Backend::None);
    auto page = gui::MakeShortcutsPage();
    QCOMPARE(page->Title(), QStringLiteral("快捷键"));
    std::unique_ptr<QWidget> widget(page->Widget());
    auto* selection = widget->findChild<QKeySequenceEdit*>("editTranslateSelection");
    auto* screen = widget->findChild<QKeySequenceEdit*>("editScreenTranslate");
    QVERIFY(selection && screen);
    QCOMPARE(selection->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));

    // Where the desktop binds no keys for programs, the commands to bind there.
    auto* commands = widget->findChild<QWidget*>("desktopCommands");
    // Shown because the None backend binds no keys; each line edit holds one command, and the
    // translate-selection one must be among them.
    QVERIFY(commands && !commands->isHidden());
    QStringList shown;
    for (auto* line : commands->findChildren<QLineEdit*>()) shown << line->text();
    QVERIFY(shown.contains("VostraDesk --translate-selection"));

    selection->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+Y")));
    screen->clear();
    QVERIFY(page->Save());
    QCOMPARE(Setting(u"Hotkeys", u"TranslateSelection"), "Ctrl+Alt+Y");
    QCOMPARE(Setting(u"Hotkeys", u"ScreenTranslate"), "");
    // The rebind takes the saved sequence even though the None backend cannot grab it, so its
    // state is Unsupported; the cleared screen key gives Off instead.
    QCOMPARE(shortcuts.SequenceOf(TGlobalShortcuts::Action::TranslateSelection),
             QKeySequence(QStringLiteral("Ctrl+Alt+Y")));
    QCOMPARE(shortcuts.StateOf(TGlobalShortcuts::Action::TranslateSelection),
             TGlobalShortcuts::State::Unsupported);
    QCOMPARE(shortcuts.StateOf(TGlobalShortcuts::Action::ScreenTranslate),
             TGlobalShortcuts::State::Off);

    // A key that is no shortcut is said, and the dialog stays open.
    ModalWatcher watcher;
    selection->setKeySequence(QKeySequence(QStringLiteral("D")));
    // A bare letter has no modifier: Save returns false and exactly one message box with 不可用
    // appears.
    QVERIFY(!page->Save());
    QCOMPARE(watcher.messages.size(), 1);
    QVERIFY(watcher.messages[0].contains("不可用"));
  }

  // ---- Clipboard watch ---------------------------------------------------------------------

  void clipboardWatchRules() {
    TClipboardWatch watch;
    QSignalSpy copied(&watch, &TClipboardWatch::TextCopied);
    watch.Consider(Text("hello").get(), false);
    QCOMPARE(copied.size(), 0);  // off by default

    watch.SetEnabled(true);
    watch.Consider(Text("hello").get(), false);
    QCOMPARE(copied.size(), 1);
    watch.Consider(Text("hello").get(), false);  // the same copy offered again
    QCOMPARE(copied.size(), 1);
    // None of the five offers from here to the image counts: text copied in this program, data
    // marked with kOwnClipboardFormat, 201 characters, only whitespace, and an image without text;
    // the count stays at 1.
    watch.Consider(Text("world").get(), true);  // copied in this program
    auto own = Text("world");
    own->setData(gui::kOwnClipboardFormat, "1");
    watch.Consider(own.get(), false);
    watch.Consider(Text(QString(201, u'x')).get(), false);
    watch.Consider(Text("  \n ").get(), false);
    auto image = std::make_unique<QMimeData>();
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    watch.Consider(image.get(), false);
    QCOMPARE(copied.size(), 1);
    // Exactly 200 characters is still accepted, so the length limit lies between 200 and 201, and
    // the signal's first argument is the copied text itself.
    watch.Consider(Text(QString(200, u'x')).get(), false);
    QCOMPARE(copied.size(), 2);
    QCOMPARE(copied.last().at(0).toString(), QString(200, u'x'));
  }

  void trayMenuSwitchesTheWatch() {
    gui::TSelectionTranslation selection(*window_, actions_);
    QAction* action = selection.WatchClipboardAction();
    // In the tray menu's first group, unchecked.
    const QList<QAction*> actions = window_->findChild<QMenu*>("pm")->actions();
    const qsizetype at = actions.indexOf(action);
    // Placed after actSetup and followed by a separator, which closes its group.
    QVERIFY(at > actions.indexOf(window_->findChild<QAction*>("actSetup")));
    QVERIFY(actions[at + 1]->isSeparator());
    QCOMPARE(action->text(), QStringLiteral("监视剪贴板"));
    QVERIFY(action->isCheckable() && !action->isChecked());
    QVERIFY(!selection.ClipboardWatch().Enabled());

    // Triggering flips the watch and writes the switch to [Selection] at once, with no separate
    // save step.
    action->trigger();
    QVERIFY(selection.ClipboardWatch().Enabled());
    QCOMPARE(Setting(u"Selection", u"WatchClipboard"), "1");
    // Copied text opens the popup with it.
    selection.ClipboardWatch().Consider(Text("hello").get(), false);
    QVERIFY(selection.HasPopup() && selection.Popup().isVisible());
    QCOMPARE(selection.Popup().QueryLine()->text(), QStringLiteral("hello"));
    // The one word is recorded once by the dictionary fake, while the two words in
    // theSelectionReachesThePopup reach the text fake instead.
    QCOMPARE(FakeDict::State().texts, std::vector<std::u16string>{u"hello"});

    action->trigger();
    QVERIFY(!selection.ClipboardWatch().Enabled());
    QCOMPARE(Setting(u"Selection", u"WatchClipboard"), "0");
    selection.ClipboardWatch().Consider(Text("world").get(), false);
    // Still one entry: with the watch off, a new copy reaches nothing.
    QCOMPARE(FakeDict::State().texts.size(), size_t(1));

    // The next start reads the switch back.
    action->trigger();
    // A second TSelectionTranslation on the same window reads the switch that the third trigger
    // turned back on and wrote.
    gui::TSelectionTranslation again(*window_, actions_);
    QVERIFY(again.WatchClipboardAction()->isChecked());
    QVERIFY(again.ClipboardWatch().Enabled());
  }

  void theSelectionReachesThePopup() {
    gui::TSelectionTranslation selection(*window_, actions_);
    QGuiApplication::clipboard()->clear();
    selection.TranslateSelection();
    QVERIFY(!selection.HasPopup());  // nothing selected: no popup

    // The offscreen desktop has no primary selection: the clipboard stands in.
    QGuiApplication::clipboard()->setText(QStringLiteral("good morning"));
    // SelectedText returns the clipboard text here, which is what TranslateSelection then
    // translates.
    QCOMPARE(gui::SelectedText(), QStringLiteral("good morning"));
    selection.TranslateSelection();
    QVERIFY(selection.Popup().isVisible());
    QCOMPARE(selection.Popup().CurrentKind(), QueryKind::Text);
    // Kind Text and the text fake receive the whole phrase, once.
    QCOMPARE(FakeText::State().texts, std::vector<std::u16string>{u"good morning"});
  }
};

// QTEST_MAIN makes the application and runs the private slots in order, with init() and cleanup()
// around each test.
QTEST_MAIN(SelectionFeaturesTest)
#include "SelectionFeaturesTest.moc"
