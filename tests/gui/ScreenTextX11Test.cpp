// Screen text on a real X server (Xvfb, run by xvfb-run): a window shows known text, the flow
// grabs the screen through Qt, the overlay covers it and xdotool drags a rectangle around the
// text with the X server's own mouse; the text that comes out is the window's. Esc and the right
// button, pressed on the X server, leave the overlay. A screenshot of the overlay in the middle of
// the drag is written beside the build (screen-text-overlay-x<scale>.png). Runs once at Qt's
// scale 1 and once at scale 2, where device pixels are twice the logical ones.
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "host/gui/RegionOverlay.h"
#include "host/gui/ScreenText.h"

using namespace vostra::gui;

namespace {

// xdotool with the arguments; false when it failed.
bool Xdo(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A point in logical coordinates as the X server counts (device pixels).
QStringList At(QPoint logical, qreal scale) {
  return {QString::number(qRound(logical.x() * scale)), QString::number(qRound(logical.y() * scale))};
}

}  // namespace

class ScreenTextX11Test : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> desktop_;
  std::unique_ptr<QLabel> text_;
  QStringList presented_;
  QStringList reports_, notices_;
  std::unique_ptr<TScreenText> screenText_;
  qreal scale_ = 1;

  QWidget* OverlayWindow() const {
    TRegionOverlay* overlay = screenText_->Overlay();
    if (!overlay || overlay->Windows().empty()) return nullptr;
    return overlay->Windows().front();
  }
  bool StartAndWaitForOverlay(TScreenText::Purpose purpose) {
    screenText_->Start(purpose);
    if (!QTest::qWaitFor([this] { return OverlayWindow() && OverlayWindow()->isVisible(); }, 10'000))
      return false;
    return QTest::qWaitForWindowExposed(OverlayWindow(), 10'000);
  }

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on an X server");
    scale_ = QGuiApplication::primaryScreen()->devicePixelRatio();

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

    TScreenText::Services services;
    services.present = [this](const QString& text, QPoint) { presented_ << text; };
    services.report = [this](const QString& text) { reports_ << text; };
    services.notify = [this](const QString&, const QString& text) { notices_ << text; };
    services.languages = [] { return std::string("eng"); };
    screenText_ = std::make_unique<TScreenText>(services);
  }
  void cleanupTestCase() {
    screenText_.reset();
    text_.reset();
    desktop_.reset();
  }
  void init() {
    presented_.clear();
    reports_.clear();
    notices_.clear();
  }

  void ARectangleDraggedWithTheMouseGivesItsText() {
    QSignalSpy ended(screenText_.get(), &TScreenText::Ended);
    QVERIFY(StartAndWaitForOverlay(TScreenText::Purpose::Translate));
    const QRect around = text_->frameGeometry().adjusted(-10, -10, 10, 10);
    QVERIFY(Xdo(QStringList{"mousemove"} + At(around.topLeft(), scale_)));
    QVERIFY(Xdo({"mousedown", "1"}));
    QVERIFY(Xdo(QStringList{"mousemove"} + At(around.center(), scale_)));
    QVERIFY(Xdo(QStringList{"mousemove"} + At(around.bottomRight(), scale_)));
    QTRY_COMPARE_WITH_TIMEOUT(screenText_->Overlay()->Selection(), around, 5'000);

    // The overlay as the X server shows it, mid-drag.
    QTest::qWait(200);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString file = QStringLiteral(VOSTRA_BINARY_DIR "/screen-text-overlay-x%1.png").arg(scale_);
    QVERIFY(shot.save(file));
    // The picture as it was inside the rectangle, darkened outside it.
    const QImage image = shot.toImage();
    const QPoint inside = (QPointF(around.topLeft() + QPoint(5, 5)) * scale_).toPoint();
    const QPoint outside = (QPointF(around.bottomRight() + QPoint(40, 40)) * scale_).toPoint();
    QCOMPARE(QColor(image.pixel(inside)), QColor(0xdd, 0xdd, 0xdd));  // the desktop, untouched
    const int shaded = qGray(image.pixel(outside));  // the grey desktop, darker
    QVERIFY2(shaded > 60 && shaded < 0xdd - 60, qPrintable(QString::number(shaded)));

    QVERIFY(Xdo({"mouseup", "1"}));
    QVERIFY(ended.wait(60'000));
    QVERIFY2(reports_.isEmpty(), qPrintable(reports_.join('\n')));
    QCOMPARE(presented_.size(), 1);
    QCOMPARE(presented_[0].simplified(), QStringLiteral("Text on the real screen"));
    QVERIFY(!OverlayWindow());
  }

  void EscapeAndTheRightButtonLeaveTheOverlay_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("escape") << QStringList{"key", "Escape"};
    QTest::newRow("right button") << QStringList{"click", "3"};
  }
  void EscapeAndTheRightButtonLeaveTheOverlay() {
    QFETCH(QStringList, command);
    QSignalSpy ended(screenText_.get(), &TScreenText::Ended);
    QVERIFY(StartAndWaitForOverlay(TScreenText::Purpose::CopyText));
    QVERIFY(Xdo(QStringList{"mousemove"} + At(QPoint(300, 300), scale_)));
    QVERIFY(Xdo(command));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10'000);
    QVERIFY(!OverlayWindow());
    QVERIFY(presented_.isEmpty() && notices_.isEmpty() && reports_.isEmpty());
  }
};

QTEST_MAIN(ScreenTextX11Test)
#include "ScreenTextX11Test.moc"
