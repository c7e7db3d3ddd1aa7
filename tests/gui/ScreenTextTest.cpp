// Screen text on the offscreen platform: the frozen picture laid out from the screens' grabs, the
// overlay's selection (mouse and keys) turned into the right pixels and recognised by Tesseract,
// what 截图翻译 and 截图识字 do with the text, the bad cases, the desktop portal's protocol
// against a fake portal on a private D-Bus, and the settings page's list of languages.
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "host/media/Ocr.h"
#include "host/core/SysCfg.h"
#include "tests/gui/GuiTestSupport.h"
#include "host/gui/screentext/RegionOverlay.h"
#include "host/gui/screentext/ScreenCapture.h"
#include "host/gui/screentext/ScreenText.h"
#include "host/gui/settings/ScreenTextPage.h"
#include "tests/media/TextImages.h"

using namespace vostra;
using namespace vostra::gui;

namespace {

// RGB32 has no alpha, so pixel() read back as a QColor compares equal to the opaque fill colour.
QImage Filled(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// A desktop of `size` logical pixels at `scale` device pixels each, light grey, with lines of
// text drawn at `at` (logical); returns the picture and where the text lies.
struct Desktop {
  TScreenPicture picture;
  // Logical coordinates on the 800x600 desktop, not device pixels.
  QRect text;  // logical
};
// Text is rendered at pixelSize*scale and drawn at at*scale, and its logical size is the rendered
// size divided by scale. For example, at scale 2 a 400x56 render placed at (120,150) lands at
// device (240,300), and text becomes QRect(120,150,200,28).
Desktop DesktopWithText(const QStringList& lines, QPoint at, qreal scale = 1, int pixelSize = 28) {
  vostra::test::TextPicture words;
  words.lines = lines;
  words.pixelSize = int(pixelSize * scale);
  const QImage text = vostra::test::RenderText(words);
  Desktop desktop;
  // The logical desktop is always 800x600; only the image grows with scale, to 1600x1200 at scale
  // 2.
  desktop.picture.desktop = QRect(0, 0, 800, 600);
  desktop.picture.scale = scale;
  desktop.picture.image = Filled((QSizeF(800, 600) * scale).toSize(), QColor(0xdd, 0xdd, 0xdd));
  QPainter painter(&desktop.picture.image);
  painter.drawImage(QPointF(at) * scale, text);
  // Painting is ended before the image is copied out in the return value.
  painter.end();
  desktop.text = QRect(at, (QSizeF(text.size()) / scale).toSize());
  return desktop;
}

// A flow whose capture hands over a prepared picture, recording what the flow shows.
struct Flow {
  // Each test sets this after construction; the capture service calls it through this, so it only
  // has to be set before Start.
  std::function<TCaptureResult()> capture;
  // Counts how often the flow asked for a picture, used to check that a second Start takes none.
  int captures = 0;
  QStringList presented;
  // The area passed with each presented text, kept in step with presented.
  QList<QRect> near;
  QStringList notices, reports;
  std::string languages = "eng";
  // Built last in the constructor, once the services exist. Its lambdas capture this, so a Flow
  // must stay at its address for its whole life.
  std::unique_ptr<TScreenText> screenText;

  // Without `ownLanguages` the flow asks the settings for the languages, as in the program.
  explicit Flow(std::filesystem::path tessdata = {}, bool ownLanguages = true) {
    TScreenText::Services services;
    // Answers synchronously by calling done with whatever capture returns.
    services.capture = [this](QObject*, CaptureDone done) {
      ++captures;
      done(capture());
    };
    services.present = [this](const QString& text, const QRect& area) {
      presented << text;
      near << area;
    };
    services.notify = [this](const QString&, const QString& text) { notices << text; };
    services.report = [this](const QString& text) { reports << text; };
    // Left unset when ownLanguages is false, so the flow takes the languages from the loaded
    // settings.
    if (ownLanguages) services.languages = [this] { return languages; };
    services.tessdata = std::move(tessdata);
    screenText = std::make_unique<TScreenText>(services);
  }
  static TCaptureResult Captured(const TScreenPicture& picture) {
    TCaptureResult result;
    result.status = TCaptureResult::Status::Captured;
    result.picture = picture;
    return result;
  }
  // The overlay's window (offscreen there is one screen).
  QWidget* OverlayWindow() const {
    // Overlay may be null, or have no windows, when no selection is in progress. Both cases give
    // nullptr.
    TRegionOverlay* overlay = screenText->Overlay();
    if (!overlay || overlay->Windows().empty()) return nullptr;
    return overlay->Windows().front();
  }
};

// Polls the event loop for up to 10 s, because the overlay appears only after the capture answers.
bool WaitForOverlay(Flow& flow) {
  return QTest::qWaitFor(
      [&] {
        QWidget* window = flow.OverlayWindow();
        return window && window->isVisible();
      },
      10'000);
}

// A drag with the left button from one point to another, in the window's coordinates.
void Drag(QWidget* window, QPoint from, QPoint to) {
  // A press and a release at different points with no move events between them. The selection is
  // taken from these two positions.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
}

// Collapses line breaks and runs of spaces in recognised text, so comparisons ignore layout.
QString Simplified(const QString& text) { return text.simplified(); }

// A bus of its own for the fake portal: dbus-daemon for this test only.
class PrivateBus {
 public:
  // Leaves address_ empty, and so Running false, when dbus-daemon is missing, does not start
  // within 5 s, or prints no address.
  PrivateBus() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(5000)) return;
    QByteArray line;
    // Reads until a whole line has arrived, since the printed address can come in several pieces.
    while (!line.contains('\n') && daemon_.waitForReadyRead(5000))
      line += daemon_.readAllStandardOutput();
    address_ = QString::fromUtf8(line).trimmed();
  }
  // Named connections are dropped before the daemon is killed, so none is left pointing at a dead
  // bus.
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished();
  }
  bool Running() const { return !address_.isEmpty(); }
  // Records the name so the destructor can disconnect it.
  QDBusConnection Connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace

// The desktop side of org.freedesktop.portal.Screenshot: answers each request with a Response
// signal on the request's object path, as the portal does.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
 public:
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

  // The Response code sent back: 0 success, 1 cancelled by the user, 2 ended some other way, as
  // the portal's Request interface defines.
  uint response = 0;
  QString uri;
  // Overwritten by each request; the test reads it after the single request it makes.
  QVariantMap options;  // of the last request
  QString handle;       // the request path it answered on

 public slots:
  // The trailing QDBusMessage gives the caller's unique name. The handle is built the way the
  // portal builds it: leading ':' dropped, dots turned to underscores, then the token. For
  // example, sender ":1.42" with token "vostra7" gives .../request/1_42/vostra7.
  QDBusObjectPath Screenshot(const QString&, const QVariantMap& requestOptions,
                             const QDBusMessage& message) {
    options = requestOptions;
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                 .arg(sender, requestOptions.value(QStringLiteral("handle_token")).toString());
    // The answer comes after the reply, when the user is done with the portal's dialog.
    QTimer::singleShot(20, this, [this] {
      QDBusMessage signal = QDBusMessage::createSignal(
          handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      // The results map carries the picture's uri; for error rows it is still sent and must be
      // ignored or rejected.
      signal << response << QVariant(QVariantMap{{QStringLiteral("uri"), uri}});
      bus_.send(signal);
    });
    return QDBusObjectPath(handle);
  }

 private:
  QDBusConnection bus_;
};

class ScreenTextTest : public QObject {
  Q_OBJECT

 private slots:
  // Registers TCaptureResult so it can travel in queued signal arguments and signal spies.
  void initTestCase() { qRegisterMetaType<TCaptureResult>(); }

  // ---- The picture
  // -------------------------------------------------------------------------------

  void ComposesTheScreensAtTheFinestDensity() {
    // A 100x50 screen at density 1 left of a 100x50 screen at density 2, the second 10 lower.
    const std::vector<TScreenGrab> grabs = {
        {Filled({100, 50}, Qt::red), QRect(0, 0, 100, 50)},
        {Filled({200, 100}, Qt::blue), QRect(100, 10, 100, 50)},
    };
    // The finest density is 2, so the 200x60 logical desktop becomes 400x120 device pixels. The
    // density-1 grab is stretched to 200x100, and the second screen starts at device (200,20),
    // which leaves (210,10) black.
    const TScreenPicture picture = ComposeScreens(grabs);
    QCOMPARE(picture.desktop, QRect(0, 0, 200, 60));
    QCOMPARE(picture.scale, 2.0);
    QCOMPARE(picture.image.size(), QSize(400, 120));
    QCOMPARE(QColor(picture.image.pixel(10, 10)), QColor(Qt::red));  // the first screen, scaled
    QCOMPARE(QColor(picture.image.pixel(190, 90)), QColor(Qt::red));
    QCOMPARE(QColor(picture.image.pixel(210, 30)), QColor(Qt::blue));   // the second, from y 10
    QCOMPARE(QColor(picture.image.pixel(210, 10)), QColor(Qt::black));  // no screen there
    QCOMPARE(QColor(picture.image.pixel(10, 110)), QColor(Qt::black));

    // A logical rectangle across both screens gives the device pixels under it.
    const QImage region = picture.Region(QRect(90, 20, 20, 10));
    // The 20x10 logical area doubles to 40x20. Logical x 90..99 is the red screen (device 0..19),
    // and x 100..109 is blue (device 20..39).
    QCOMPARE(region.size(), QSize(40, 20));
    QCOMPARE(QColor(region.pixel(5, 5)), QColor(Qt::red));
    QCOMPARE(QColor(region.pixel(35, 5)), QColor(Qt::blue));
    // Clipped to the desktop; nothing outside it.
    QCOMPARE(picture.Region(QRect(190, 50, 50, 50)).size(), QSize(20, 20));
    // An area wholly outside the desktop gives a null image, not an empty one.
    QVERIFY(picture.Region(QRect(300, 0, 10, 10)).isNull());
  }

  void ComposesScreensOfOneDensityPixelForPixel() {
    const std::vector<TScreenGrab> grabs = {
        {Filled({300, 200}, Qt::green), QRect(-300, 0, 300, 200)},  // left of the primary
        {Filled({400, 300}, Qt::yellow), QRect(0, 0, 400, 300)},
    };
    // At a single density the scale is 1, and image x 0 is logical x -300, so image x 300 is the
    // primary's left edge.
    const TScreenPicture picture = ComposeScreens(grabs);
    QCOMPARE(picture.desktop, QRect(-300, 0, 700, 300));
    QCOMPARE(picture.scale, 1.0);
    QCOMPARE(picture.image.size(), QSize(700, 300));
    QCOMPARE(QColor(picture.image.pixel(299, 199)), QColor(Qt::green));
    QCOMPARE(QColor(picture.image.pixel(300, 0)), QColor(Qt::yellow));
    QCOMPARE(picture.Region(QRect(-10, 0, 20, 5)).size(), QSize(20, 5));
    // No grabs, or a grab with a null image, gives a null picture.
    QVERIFY(ComposeScreens({}).IsNull());
    QVERIFY(ComposeScreens({{QImage(), QRect(0, 0, 10, 10)}}).IsNull());
  }

  // The logical desktop is the image size divided by scale, anchored at the screen's top-left. A
  // 2W x H image at scale 2 becomes W x H/2.
  void PlacesAPortalPictureOnItsScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    // As large as the screen: one image pixel per device pixel.
    TScreenPicture same = PictureOnScreen(Filled(area.size(), Qt::white), screen);
    QCOMPARE(same.desktop, area);
    QCOMPARE(same.scale, screen->devicePixelRatio());
    // Twice as wide (two screens): shown whole, at half size.
    TScreenPicture wide =
        PictureOnScreen(Filled({area.width() * 2, area.height()}, Qt::white), screen);
    QCOMPARE(wide.scale, 2.0);
    QCOMPARE(wide.desktop, QRect(area.topLeft(), QSize(area.width(), area.height() / 2)));
    QVERIFY(PictureOnScreen(QImage(), screen).IsNull());
  }

  // ---- The flow
  // ----------------------------------------------------------------------------------

  void SelectedTextIsRecognisedAndPresented_data() {
    // An empty languages cell means the flow reads languages from the settings rather than its own
    // field.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QString>("languages");
    QTest::addColumn<QString>("expected");
    QTest::newRow("english") << QStringList{"Words on the frozen screen."} << 1.0 << "eng"
                             << "Words on the frozen screen.";
    QTest::newRow("chinese, languages of the source")
        << QStringList{"屏幕上的文字可以直接翻译。"} << 1.0 << ""
        << "屏幕上的文字可以直接翻译。";
    // Device pixels twice the logical ones: the selection is taken from the finer picture.
    QTest::newRow("high density") << QStringList{"Sharp text on a dense screen."} << 2.0 << "eng"
                                  << "Sharp text on a dense screen.";
    QTest::newRow("paragraph joined")
        << QStringList{"Two lines of one", "paragraph become one."} << 1.0 << "eng"
        << "Two lines of one paragraph become one.";
  }
  void SelectedTextIsRecognisedAndPresented() {
    QFETCH(QStringList, lines);
    QFETCH(qreal, scale);
    QFETCH(QString, languages);
    QFETCH(QString, expected);
    vostra::test::ProgramFolderFixture
        folder;  // Chinese: chi_sim+eng when the flow asks the settings
    // This settings file is what the flow reads in the row whose languages cell is empty.
    folder.Write("files/cnfg.ini", "[cfg]\nlangsrc=2052\nlangtar=1033\n");
    folder.LoadSettings();
    // ownLanguages is false exactly when the row gives no languages.
    Flow flow({}, !languages.isEmpty());
    flow.languages = languages.toStdString();
    const Desktop desktop = DesktopWithText(lines, QPoint(120, 150), scale);
    flow.capture = [&] { return Flow::Captured(desktop.picture); };
    QSignalSpy recognised(flow.screenText.get(), &TScreenText::Recognised);
    QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);

    flow.screenText->Start(TScreenText::Purpose::Translate);
    QVERIFY(WaitForOverlay(flow));
    QWidget* window = flow.OverlayWindow();
    QVERIFY(window->isFullScreen());
    // An 8-pixel margin on every side, in the window's coordinates, which here are taken as
    // logical desktop coordinates.
    const QRect around = desktop.text.adjusted(-8, -8, 8, 8);
    Drag(window, around.topLeft(), around.bottomRight());
    // Recognition runs off the event loop and can be slow, hence the long wait.
    QVERIFY(ended.wait(60'000));

    QVERIFY2(flow.reports.isEmpty(), qPrintable(flow.reports.join('\n')));
    QCOMPARE(flow.presented.size(), 1);
    QCOMPARE(Simplified(flow.presented[0]), expected);
    // The rectangle itself, which the popup keeps clear of.
    QCOMPARE(flow.near[0], QRect(around.topLeft(), around.bottomRight()));
    QCOMPARE(recognised.size(), 1);
    // After Ended the flow must be idle and its overlay destroyed, ready for a new Start.
    QVERIFY(!flow.screenText->Busy());
    QVERIFY(!flow.OverlayWindow());  // the overlay is gone
  }

  void CopyTextPutsItOnTheClipboard() {
    Flow flow;
    const Desktop desktop = DesktopWithText({"Copy me to the clipboard."}, QPoint(60, 300));
    flow.capture = [&] { return Flow::Captured(desktop.picture); };
    // A known value beforehand shows that the clipboard was actually replaced.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
    flow.screenText->Start(TScreenText::Purpose::CopyText);
    QVERIFY(WaitForOverlay(flow));
    const QRect around = desktop.text.adjusted(-6, -6, 6, 6);
    Drag(flow.OverlayWindow(), around.topLeft(), around.bottomRight());
    QVERIFY(ended.wait(60'000));
    QVERIFY(flow.presented.isEmpty());
    QCOMPARE(Simplified(QGuiApplication::clipboard()->text()),
             QStringLiteral("Copy me to the clipboard."));
    // One notice is expected, quoting the copied text.
    QCOMPARE(flow.notices.size(), 1);
    QVERIFY2(flow.notices[0].contains(QStringLiteral("Copy me to the clipboard.")),
             qPrintable(flow.notices[0]));
  }

  // Ways of leaving the overlay without a rectangle: nothing is recognised, nothing is said.
  void CancelledQuietly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("right button") << "right";
    QTest::newRow("click") << "click";
    // The "thin" drag is only 2 pixels tall and must count as no rectangle at all.
    QTest::newRow("thin rectangle") << "thin";
  }
  void CancelledQuietly() {
    QFETCH(QString, how);
    Flow flow;
    const Desktop desktop = DesktopWithText({"Nobody reads this."}, QPoint(100, 100));
    flow.capture = [&] { return Flow::Captured(desktop.picture); };
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
    flow.screenText->Start(TScreenText::Purpose::CopyText);
    QVERIFY(WaitForOverlay(flow));
    QWidget* window = flow.OverlayWindow();
    if (how == "escape") {
      // The press is left unreleased so that Escape cancels a drag in progress.
      QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));  // mid-drag
      QTest::keyClick(window, Qt::Key_Escape);
    } else if (how == "right") {
      QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
      QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(300, 200));
    } else if (how == "click") {
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 120));
    } else {
      Drag(window, QPoint(90, 90), QPoint(400, 92));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10'000);  // at once, usually before this line
    QVERIFY(!flow.OverlayWindow());
    QVERIFY(flow.presented.isEmpty());
    QVERIFY(flow.notices.isEmpty());
    QVERIFY(flow.reports.isEmpty());
    // The clipboard keeps its earlier value when nothing was selected.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  }

  void BadCasesAreReportedAndTheFlowEnds() {
    // An area without text: a notice.
    {
      Flow flow;
      // The text sits at (500,500), outside the dragged area 20..300 x 20..200, so the area holds
      // no text.
      const Desktop desktop = DesktopWithText({"Far away."}, QPoint(500, 500));
      flow.capture = [&] { return Flow::Captured(desktop.picture); };
      QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
      flow.screenText->Start(TScreenText::Purpose::Translate);
      QVERIFY(WaitForOverlay(flow));
      Drag(flow.OverlayWindow(), QPoint(20, 20), QPoint(300, 200));
      QVERIFY(ended.wait(60'000));
      QVERIFY2(flow.presented.isEmpty(), qPrintable(flow.presented.join('|')));
      QCOMPARE(flow.notices, QStringList{QStringLiteral("所选区域中没有识别到文字。")});
    }
    // Language data that is not installed: the message names the package.
    {
      // The folder holds only English data, so the requested jpn must be reported as missing, with
      // its package named.
      QTemporaryDir tessdata;
      QFile::copy(QString::fromStdString((host::DefaultTessdataDir() / "eng.traineddata").string()),
                  tessdata.filePath(QStringLiteral("eng.traineddata")));
      Flow flow(tessdata.path().toStdString());
      flow.languages = "jpn+eng";
      const Desktop desktop = DesktopWithText({"Any text at all."}, QPoint(100, 100));
      flow.capture = [&] { return Flow::Captured(desktop.picture); };
      QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
      flow.screenText->Start(TScreenText::Purpose::Translate);
      QVERIFY(WaitForOverlay(flow));
      Drag(flow.OverlayWindow(), desktop.text.topLeft(), desktop.text.bottomRight());
      QVERIFY(ended.wait(60'000));
      QVERIFY(flow.presented.isEmpty());
      QCOMPARE(flow.reports.size(), 1);
      QVERIFY2(flow.reports[0].contains(QStringLiteral("日文")) &&
                   flow.reports[0].contains(QStringLiteral("sudo apt install tesseract-ocr-jpn")),
               qPrintable(flow.reports[0]));
    }
    // A capture that failed: its message, and no overlay.
    {
      Flow flow;
      // A failed capture's message goes out as a report, and no overlay opens.
      flow.capture = [] { return TCaptureResult::Failure(NoPortalMessage()); };
      QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
      flow.screenText->Start(TScreenText::Purpose::Translate);
      QVERIFY(ended.wait(5'000));
      QCOMPARE(flow.reports, QStringList{NoPortalMessage()});
      QVERIFY(!flow.OverlayWindow());
    }
    // The portal's own dialog was cancelled: nothing more.
    {
      Flow flow;
      flow.capture = [] {
        TCaptureResult cancelled;
        cancelled.status = TCaptureResult::Status::Cancelled;
        return cancelled;
      };
      QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
      flow.screenText->Start(TScreenText::Purpose::Translate);
      QVERIFY(ended.wait(5'000));
      QVERIFY(flow.reports.isEmpty() && flow.notices.isEmpty() && flow.presented.isEmpty());
    }
  }

  // With chosenArea set, the flow recognises the whole picture at once, with no overlay and no
  // drag.
  void AnAreaChosenInThePortalIsRecognisedAtOnce() {
    Flow flow;
    vostra::test::TextPicture words;
    words.lines = {"Chosen in the portal."};
    TCaptureResult result = Flow::Captured(
        PictureOnScreen(vostra::test::RenderText(words), QGuiApplication::primaryScreen()));
    result.chosenArea = true;
    flow.capture = [&] { return result; };
    QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
    flow.screenText->Start(TScreenText::Purpose::Translate);
    QVERIFY(ended.wait(60'000));
    QCOMPARE(flow.presented.size(), 1);
    QCOMPARE(Simplified(flow.presented[0]), QStringLiteral("Chosen in the portal."));
  }

  void ASecondStartWhileSelectingTakesNoSecondPicture() {
    Flow flow;
    const Desktop desktop = DesktopWithText({"Once."}, QPoint(100, 100));
    flow.capture = [&] { return Flow::Captured(desktop.picture); };
    QSignalSpy ended(flow.screenText.get(), &TScreenText::Ended);
    flow.screenText->Start(TScreenText::Purpose::Translate);
    QVERIFY(WaitForOverlay(flow));
    flow.screenText->Start(TScreenText::Purpose::CopyText);
    // Waits two settle periods, so a delayed second capture would have happened by now if the
    // second Start were not ignored.
    QTest::qWait(TScreenText::kSettleMs * 2);
    QCOMPARE(flow.captures, 1);
    QCOMPARE(flow.screenText->Overlay()->Windows().size(), size_t(1));
    QTest::keyClick(flow.OverlayWindow(), Qt::Key_Escape);
    // Escape ends the flow synchronously; Ended has already fired once keyClick returns.
    QCOMPARE(ended.size(), 1);
    // Over: a new start takes a new picture.
    flow.screenText->Start(TScreenText::Purpose::Translate);
    QVERIFY(WaitForOverlay(flow));
    QCOMPARE(flow.captures, 2);
    QTest::keyClick(flow.OverlayWindow(), Qt::Key_Escape);
    QCOMPARE(ended.size(), 2);
  }

  void GoingAwayWhileRecognisingIsSafe() {
    auto flow = std::make_unique<Flow>();
    const Desktop desktop =
        DesktopWithText({"Still being read when the flow goes."}, QPoint(50, 50));
    flow->capture = [&] { return Flow::Captured(desktop.picture); };
    flow->screenText->Start(TScreenText::Purpose::Translate);
    QVERIFY(WaitForOverlay(*flow));
    Drag(flow->OverlayWindow(), QPoint(40, 40), QPoint(700, 120));
    // The flow is destroyed while recognition is still running. The 200 ms wait gives any late
    // result time to arrive after that.
    flow.reset();  // the worker answers cancelled; nothing arrives afterwards
    QTest::qWait(200);
  }

  // ---- The portal
  // --------------------------------------------------------------------------------

  void PortalAnswers_data() {
    QTest::addColumn<uint>("response");
    // "small" is a 200x40 file, expected to count as an area chosen in the portal because it is
    // smaller than the screen.
    QTest::addColumn<QString>("file");  // "picture", "small", "missing", "not-local"
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("chosenArea");
    QTest::newRow("whole screen") << 0u << "picture" << int(TCaptureResult::Status::Captured)
                                  << false;
    QTest::newRow("area chosen in the portal")
        << 0u << "small" << int(TCaptureResult::Status::Captured) << true;
    QTest::newRow("cancelled by the user")
        << 1u << "picture" << int(TCaptureResult::Status::Cancelled) << false;
    QTest::newRow("other end") << 2u << "picture" << int(TCaptureResult::Status::Failed) << false;
    QTest::newRow("file gone") << 0u << "missing" << int(TCaptureResult::Status::Failed) << false;
    QTest::newRow("not a local file")
        << 0u << "not-local" << int(TCaptureResult::Status::Failed) << false;
  }
  void PortalAnswers() {
    QFETCH(uint, response);
    QFETCH(QString, file);
    QFETCH(int, status);
    QFETCH(bool, chosenArea);
    PrivateBus bus;
    // Skipped rather than failed where no private bus can be started.
    if (!bus.Running()) QSKIP("dbus-daemon is not available");
    QDBusConnection desktop = bus.Connect(QStringLiteral("portal"));
    FakePortal portal(desktop);
    // Exported at the portal's object path under its well-known service name, as the client
    // expects to find it.
    QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    QTemporaryDir folder;
    // The screen size in device pixels, so a full-screen file matches what a real portal would
    // save.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() *
                         QGuiApplication::primaryScreen()->devicePixelRatio();
    const QString png = folder.filePath(QStringLiteral("Screenshot.png"));
    Filled(file == "small" ? QSize(200, 40) : screen, Qt::cyan).save(png);
    portal.response = response;
    // A uri to a file never written, a non-file URL, or the saved picture, depending on the row.
    portal.uri = file == "missing"
                     ? QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.png"))).toString()
                 : file == "not-local" ? QStringLiteral("https://example.invalid/shot.png")
                                       : QUrl::fromLocalFile(png).toString();

    std::optional<TCaptureResult> result;
    QObject context;
    // The client uses its own connection to the private bus; the result arrives through the
    // callback.
    CapturePortal(&context, bus.Connect(QStringLiteral("client")),
                  [&](TCaptureResult r) { result = std::move(r); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10'000);
    QCOMPARE(int(result->status), status);
    // What was asked: an interactive picture, under a token that names the request.
    QCOMPARE(portal.options.value(QStringLiteral("interactive")).toBool(), true);
    QVERIFY(portal.options.value(QStringLiteral("handle_token"))
                .toString()
                .startsWith(QStringLiteral("vostra")));
    // Only a captured result carries a picture, and its message is empty; a failed one carries a
    // message with the expected prefix.
    if (result->status == TCaptureResult::Status::Captured) {
      QCOMPARE(result->chosenArea, chosenArea);
      QCOMPARE(QColor(result->picture.image.pixel(5, 5)), QColor(Qt::cyan));
      QVERIFY(result->message.isEmpty());
    } else if (result->status == TCaptureResult::Status::Failed) {
      QVERIFY(result->message.startsWith(QStringLiteral("无法截图")));
    }
  }

  void NoPortalIsAClearMessage() {
    PrivateBus bus;
    if (!bus.Running()) QSKIP("dbus-daemon is not available");
    std::optional<TCaptureResult> result;
    QObject context;
    // A bus where nobody serves the portal.
    CapturePortal(&context, bus.Connect(QStringLiteral("client")),
                  [&](TCaptureResult r) { result = std::move(r); });
    // Up to 30 s, since a call to an absent service may only fail after a D-Bus timeout.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30'000);
    QCOMPARE(int(result->status), int(TCaptureResult::Status::Failed));
    QCOMPARE(result->message, NoPortalMessage());
    QVERIFY(result->message.contains(QStringLiteral("xdg-desktop-portal")));
    // No bus at all.
    result.reset();
    // On a connection that never connected, the callback runs before CapturePortal returns, so no
    // waiting is needed.
    CapturePortal(&context, QDBusConnection(QStringLiteral("never-connected")),
                  [&](TCaptureResult r) { result = std::move(r); });
    QVERIFY(result.has_value());
    QCOMPARE(result->message, NoPortalMessage());
  }

  // ---- The settings page
  // -------------------------------------------------------------------------

  void SettingsPageListsTheLanguagesAndTheirPackages() {
    QTemporaryDir tessdata;
    // Empty files are enough; the page decides what is installed by the file names it finds.
    for (const char* file : {"eng.traineddata", "deu.traineddata", "osd.traineddata"})
      QFile(tessdata.filePath(QString::fromLatin1(file))).open(QIODevice::WriteOnly);
    vostra::test::ProgramFolderFixture folder;  // Chinese asks for chi_sim+eng
    folder.Write("files/cnfg.ini", "[cfg]\nlangsrc=2052\nlangtar=1033\n");
    folder.LoadSettings();
    auto page = MakeScreenTextPage(tessdata.path().toStdString());
    QCOMPARE(page->Title(), QStringLiteral("截图识字"));
    QWidget* widget = page->Widget();
    auto* list = widget->findChild<QListWidget*>(QStringLiteral("lstOcrLanguages"));
    QVERIFY(list);
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    // The list has a fixed order. deu is marked installed because its file is present, and osd,
    // which reads no text, is not listed.
    QCOMPARE(entries,
             (QStringList{
                 QStringLiteral("英文 (eng)　已安装"),
                 QStringLiteral("简体中文 (chi_sim)　未安装：安装 tesseract-ocr-chi-sim 即可添加"),
                 QStringLiteral("繁体中文 (chi_tra)　未安装：安装 tesseract-ocr-chi-tra 即可添加"),
                 QStringLiteral("日文 (jpn)　未安装：安装 tesseract-ocr-jpn 即可添加"),
                 QStringLiteral("韩文 (kor)　未安装：安装 tesseract-ocr-kor 即可添加"),
                 QStringLiteral("法文 (fra)　未安装：安装 tesseract-ocr-fra 即可添加"),
                 QStringLiteral("德文 (deu)　已安装"),  // found in the folder; osd reads no text
             }));
    auto* current = widget->findChild<QLabel*>(QStringLiteral("lblOcrCurrent"));
    // The current-languages label follows the settings loaded above.
    QVERIFY(current && current->text().contains(QStringLiteral("简体中文、英文")));
    auto* missing = widget->findChild<QLabel*>(QStringLiteral("lblOcrMissing"));
    QVERIFY(missing);
    // The missing-packages label names only the current languages that are not installed, so eng's
    // package must not appear.
    QVERIFY2(missing->text().contains(QStringLiteral("tesseract-ocr-chi-sim")) &&
                 !missing->text().contains(QStringLiteral("tesseract-ocr-eng")),
             qPrintable(missing->text()));
    QVERIFY(page->Save());
    delete widget;
  }
};

QTEST_MAIN(ScreenTextTest)
#include "ScreenTextTest.moc"
