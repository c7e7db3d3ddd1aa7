// Screen text on a real X server (Xvfb, run by xvfb-run), wired into the program as main() does:
// a window shows known text, 截图翻译 is started from the tray menu, the flow grabs the screen
// through Qt, the overlay covers it and xdotool drags a rectangle around the text with the X
// server's own mouse; the selection popup opens near the rectangle with the window's text. The
// global shortcut Ctrl+Alt+S starts the overlay, Esc and the right button leave it, 截图识字
// copies the text. Screenshots of the overlay mid-drag and of the popup are written beside the
// build (screen-text-overlay-x<scale>.png, screen-text-popup-x<scale>.png). Runs once at Qt's
// scale 1 and once at scale 2, where device pixels are twice the logical ones.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "host/gui/popup/Popup.h"
#include "host/gui/screentext/RegionOverlay.h"
#include "host/gui/screentext/ScreenText.h"
#include "host/gui/popup/Selection.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vostra;
using namespace vostra::gui;
using vostra::test::FakeText;

namespace {

// xdotool with the arguments; false when it failed.
bool Xdo(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A point in logical coordinates as the X server counts (device pixels).
QStringList At(QPoint logical, qreal scale) {
  return {QString::number(qRound(logical.x() * scale)),
          QString::number(qRound(logical.y() * scale))};
}

}  // namespace

class ScreenTextX11Test : public QObject {
  Q_OBJECT

  std::unique_ptr<vostra::test::ProgramFolderFixture> program_;
  std::unique_ptr<QWidget> desktop_;
  std::unique_ptr<QLabel> text_;
  gui::TActions actions_;  // outlives the window
  std::unique_ptr<TMainWindow> window_;
  std::unique_ptr<TSelectionTranslation> selection_;
  TScreenText* screenText_ = nullptr;
  qreal scale_ = 1;

  QWidget* OverlayWindow() const {
    TRegionOverlay* overlay = screenText_->Overlay();
    if (!overlay || overlay->Windows().empty()) return nullptr;
    return overlay->Windows().front();
  }
  bool WaitForOverlay() {
    if (!QTest::qWaitFor([this] { return OverlayWindow() && OverlayWindow()->isVisible(); },
                         10'000))
      return false;
    return QTest::qWaitForWindowExposed(OverlayWindow(), 10'000);
  }
  QAction* TrayEntry(const char* name) const {
    for (QAction* action : window_->findChild<QMenu*>("pm")->actions())
      if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
  }
  QString Shot(const char* what) const {
    return QStringLiteral(VOSTRA_BINARY_DIR "/screen-text-%1-x%2.png")
        .arg(QLatin1String(what))
        .arg(scale_);
  }
  // Drags around the text window with the X server's mouse; `midway` runs with the button down.
  void DragAroundText(const std::function<void()>& midway = {}) {
    const QRect around = text_->frameGeometry().adjusted(-10, -10, 10, 10);
    QVERIFY(Xdo(QStringList{"mousemove"} + At(around.topLeft(), scale_)));
    QVERIFY(Xdo({"mousedown", "1"}));
    QVERIFY(Xdo(QStringList{"mousemove"} + At(around.center(), scale_)));
    QVERIFY(Xdo(QStringList{"mousemove"} + At(around.bottomRight(), scale_)));
    QTRY_COMPARE_WITH_TIMEOUT(screenText_->Overlay()->Selection(), around, 5'000);
    if (midway) midway();
    QVERIFY(Xdo({"mouseup", "1"}));
  }

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on an X server");
    scale_ = QGuiApplication::primaryScreen()->devicePixelRatio();

    // The program: its window over fake libraries, selection translation and screen text.
    SetBrowserFactory(&vostra::test::FakeBrowser::Create);
    program_ = std::make_unique<vostra::test::ProgramFolderFixture>();
    program_->Write("files/cnfg.ini",
                    "[cfg]\nlangsrc=1033\nlangtar=2052\n[Hotkeys]\nTranslateSelection=Ctrl+Alt+D\n"
                    "ScreenTranslate=Ctrl+Alt+S\n");
    program_->LoadSettings();
    TMainWindow::Services services;
    services.createBridge = [] { return vostra::test::FakeBridge(); };
    services.loginGate = [](QWidget*) { return false; };
    services.checkUpdate = [](QWidget*) { return false; };
    window_ = std::make_unique<TMainWindow>(actions_, services);
    selection_ = std::make_unique<TSelectionTranslation>(*window_, actions_);
    screenText_ = InstallScreenText(*window_, actions_, *selection_);

    // A light grey desktop, and on it what the user wants to read: a plain window with large text.
    desktop_ = std::make_unique<QWidget>();
    desktop_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    desktop_->setStyleSheet(QStringLiteral("background: #dddddd"));
    desktop_->setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop_->show();
    QVERIFY(QTest::qWaitForWindowExposed(desktop_.get()));
    text_ = std::make_unique<QLabel>(QStringLiteral("Text on the real screen"));
    text_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(30);
    text_->setFont(font);
    text_->setStyleSheet(QStringLiteral("background: white; color: black; padding: 16px"));
    text_->adjustSize();
    text_->move(60, 80);
    text_->show();
    QVERIFY(QTest::qWaitForWindowExposed(text_.get()));
    QTest::qWait(300);  // drawn on the X server, not only in Qt
  }
  void cleanupTestCase() {
    selection_.reset();
    window_.reset();
    text_.reset();
    desktop_.reset();
  }
  void cleanup() {
    if (selection_->HasPopup()) selection_->Popup().hide();
  }

  void TheTrayEntriesAreThere() {
    QAction* translate = TrayEntry("actScreenTranslate");
    QAction* copy = TrayEntry("actScreenCopy");
    QVERIFY(translate && copy);
    QCOMPARE(translate->text(), QStringLiteral("截图翻译"));
    QCOMPARE(copy->text(), QStringLiteral("截图识字"));
  }

  void ARectangleDraggedWithTheMouseOpensThePopupWithItsText() {
    vostra::test::ModalWatcher watcher;
    TrayEntry("actScreenTranslate")->trigger();
    QVERIFY(WaitForOverlay());
    const QRect around = text_->frameGeometry().adjusted(-10, -10, 10, 10);
    DragAroundText([&] {
      // The overlay as the X server shows it, mid-drag.
      QTest::qWait(200);
      const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
      QVERIFY(shot.save(Shot("overlay")));
      // The picture as it was inside the rectangle, darkened outside it.
      const QImage image = shot.toImage();
      const QPoint inside = (QPointF(around.topLeft() + QPoint(5, 5)) * scale_).toPoint();
      const QPoint outside = (QPointF(around.bottomRight() + QPoint(40, 40)) * scale_).toPoint();
      QCOMPARE(QColor(image.pixel(inside)), QColor(0xdd, 0xdd, 0xdd));  // the desktop, untouched
      const int shaded = qGray(image.pixel(outside));                   // the desktop, darker
      QVERIFY2(shaded > 60 && shaded < 0xdd - 60, qPrintable(QString::number(shaded)));
    });

    // The popup, beside the rectangle (never over it), with the text in its query line, translating
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(selection_->HasPopup() && selection_->Popup().isVisible(), 60'000);
    TPopup& popup = selection_->Popup();
    QCOMPARE(popup.QueryLine()->text().simplified(), QStringLiteral("Text on the real screen"));
    QCOMPARE(popup.CurrentKind(), host::QueryKind::Text);
    QVERIFY(!popup.frameGeometry().intersects(around));
    QTRY_VERIFY(!FakeText::State().texts.empty());
    QCOMPARE(QString::fromStdU16String(FakeText::State().texts.back()).simplified(),
             QStringLiteral("Text on the real screen"));
    QVERIFY(!OverlayWindow());
    QVERIFY(watcher.messages.isEmpty());
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTest::qWait(200);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(Shot("popup")));
  }

  void CopyTextPutsTheTextOnTheClipboard() {
    vostra::test::ModalWatcher watcher;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    TrayEntry("actScreenCopy")->trigger();
    QVERIFY(WaitForOverlay());
    DragAroundText();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text().simplified(),
                              QStringLiteral("Text on the real screen"), 60'000);
    QVERIFY(!selection_->HasPopup() || !selection_->Popup().isVisible());
    // Without a notification area the notice is a message box.
    QTRY_COMPARE(watcher.messages.size(), 1);
    QVERIFY(watcher.messages[0].startsWith(
        QStringLiteral("已复制识别的文字：Text on the real screen")));
  }

  void TheShortcutStartsItAndEscapeOrTheRightButtonLeave_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("escape") << QStringList{"key", "Escape"};
    QTest::newRow("right button") << QStringList{"click", "3"};
  }
  void TheShortcutStartsItAndEscapeOrTheRightButtonLeave() {
    QFETCH(QStringList, command);
    vostra::test::ModalWatcher watcher;
    QSignalSpy ended(screenText_, &TScreenText::Ended);
    QVERIFY(Xdo({"key", "ctrl+alt+s"}));
    QVERIFY(WaitForOverlay());
    QVERIFY(Xdo(QStringList{"mousemove"} + At(QPoint(300, 300), scale_)));
    QVERIFY(Xdo(command));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10'000);
    QVERIFY(!OverlayWindow());
    QTest::qWait(200);
    QVERIFY(!selection_->HasPopup() || !selection_->Popup().isVisible());
    QVERIFY(watcher.messages.isEmpty());
  }
};

QTEST_MAIN(ScreenTextX11Test)
#include "ScreenTextX11Test.moc"
