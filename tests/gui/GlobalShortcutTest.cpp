// The global shortcuts on a real X server (Xvfb): keys sent with xdotool through the server reach
// the grab with and without NumLock and CapsLock, a key another client holds is reported as
// taken, keys that cannot be grabbed are refused, and a rebound or destroyed shortcut leaves no
// grab behind.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "host/gui/desktop/GlobalShortcut.h"

using namespace vostra;
using gui::TGlobalShortcuts;
using Action = TGlobalShortcuts::Action;
using State = TGlobalShortcuts::State;

Q_DECLARE_METATYPE(State)

namespace {

void Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  QVERIFY(xdotool.waitForFinished(5000));
  QCOMPARE(xdotool.exitCode(), 0);
}

// Another X client, holding keys of its own.
class OtherClient {
 public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    symbols_ = xcb_key_symbols_alloc(connection_);
  }
  ~OtherClient() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
  }
  // True when the grab succeeded.
  bool Grab(uint32_t keysym, uint16_t modifiers) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(
        connection_, 0, root_, modifiers, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(codes);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t* symbols_ = nullptr;
};

constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

}  // namespace

class GlobalShortcutTest : public QObject {
  Q_OBJECT

 private slots:
  void keysFromTheServerReachTheGrab() {
    TGlobalShortcuts shortcuts;
    QCOMPARE(shortcuts.GetBackend(), TGlobalShortcuts::Backend::X11);
    QSignalSpy selection(&shortcuts, &TGlobalShortcuts::TranslateSelectionShortcut);
    QSignalSpy ocr(&shortcuts, &TGlobalShortcuts::OcrShortcut);
    shortcuts.Bind(Action::TranslateSelection, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    shortcuts.Bind(Action::ScreenTranslate, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    QCOMPARE(shortcuts.StateOf(Action::TranslateSelection), State::Active);
    QCOMPARE(shortcuts.StateOf(Action::ScreenTranslate), State::Active);

    Xdotool({"key", "ctrl+alt+d"});
    QTRY_COMPARE(selection.size(), 1);
    Xdotool({"key", "ctrl+alt+s"});
    QTRY_COMPARE(ocr.size(), 1);
    // NumLock and CapsLock on: still the same shortcut.
    Xdotool({"key", "Num_Lock", "Caps_Lock"});
    Xdotool({"key", "ctrl+alt+d"});
    QTRY_COMPARE(selection.size(), 2);
    Xdotool({"key", "Num_Lock", "Caps_Lock"});
    // Other modifiers make another key: nothing.
    Xdotool({"key", "ctrl+alt+shift+d", "ctrl+d", "alt+s"});
    QTest::qWait(200);
    QCOMPARE(selection.size(), 2);
    QCOMPARE(ocr.size(), 1);

    // Rebound: the old key is free again, the new one works.
    shortcuts.Bind(Action::TranslateSelection, QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    QCOMPARE(shortcuts.StateOf(Action::TranslateSelection), State::Active);
    Xdotool({"key", "ctrl+alt+t"});
    QTRY_COMPARE(selection.size(), 3);
    OtherClient other;
    QVERIFY(other.Grab('d', kCtrlAlt));
  }

  void aKeyAnotherClientHoldsIsTaken() {
    OtherClient other;
    QVERIFY(other.Grab('f', kCtrlAlt | XCB_MOD_MASK_2));  // only with NumLock on
    TGlobalShortcuts shortcuts;
    shortcuts.Bind(Action::TranslateSelection, QKeySequence(QStringLiteral("Ctrl+Alt+F")));
    QCOMPARE(shortcuts.StateOf(Action::TranslateSelection), State::Taken);
    // What it did grab before it met the taken one is given back.
    OtherClient third;
    QVERIFY(third.Grab('f', kCtrlAlt));
  }

  void keysThatCannotBeGrabbed_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<State>("state");
    QTest::newRow("none") << QString() << State::Off;
    QTest::newRow("plain letter") << "D" << State::Invalid;
    QTest::newRow("shift and letter") << "Shift+D" << State::Invalid;
    QTest::newRow("two chords") << "Ctrl+Alt+D, Ctrl+Alt+E" << State::Invalid;
    QTest::newRow("modifier only key") << "Ctrl+Alt+Volume Up" << State::Invalid;
    QTest::newRow("function key alone") << "F9" << State::Active;
    QTest::newRow("meta and digit") << "Meta+1" << State::Active;
  }
  void keysThatCannotBeGrabbed() {
    QFETCH(QString, keys);
    QFETCH(State, state);
    TGlobalShortcuts shortcuts;
    shortcuts.Bind(Action::TranslateSelection, QKeySequence(keys));
    QCOMPARE(shortcuts.StateOf(Action::TranslateSelection), state);
  }

  void destroyedShortcutsLeaveNoGrab() {
    {
      TGlobalShortcuts shortcuts;
      shortcuts.Bind(Action::ScreenTranslate, QKeySequence(QStringLiteral("Ctrl+Alt+G")));
      QCOMPARE(shortcuts.StateOf(Action::ScreenTranslate), State::Active);
      OtherClient other;
      QVERIFY(!other.Grab('g', kCtrlAlt));
    }
    OtherClient other;
    QVERIFY(other.Grab('g', kCtrlAlt));
  }

  void portalTriggers() {
    QCOMPARE(gui::PortalTrigger(QKeySequence(QStringLiteral("Ctrl+Alt+D"))),
             QStringLiteral("CTRL+ALT+d"));
    QCOMPARE(gui::PortalTrigger(QKeySequence(QStringLiteral("Meta+Shift+F1"))),
             QStringLiteral("SHIFT+LOGO+F1"));
    QCOMPARE(gui::PortalTrigger(QKeySequence(QStringLiteral("D"))), QString());
  }
};

QTEST_MAIN(GlobalShortcutTest)
#include "GlobalShortcutTest.moc"
