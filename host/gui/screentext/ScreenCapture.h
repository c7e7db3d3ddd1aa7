// A frozen picture of the screen for picking out text. On X11 (and any platform where Qt can read
// the screen) every screen is grabbed and the grabs are laid out as the virtual desktop; on
// Wayland the desktop portal takes the picture (the user may choose what in its own dialog).
#pragma once
#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QScreen;

namespace vostra::gui {

// A picture of (part of) the desktop and where it lies there.
struct TScreenPicture {
  QImage image;     // device pixels
  QRect desktop;    // the area it covers, in the desktop's logical coordinates
  qreal scale = 1;  // image pixels per logical pixel

  bool IsNull() const { return image.isNull() || desktop.isEmpty(); }
  // The pixels under a logical rectangle, clipped to the picture; null when nothing is left.
  QImage Region(const QRect& logical) const;
  // The part of the image under a logical rectangle, in image pixels (for painting).
  QRect SourceRect(const QRect& logical) const;
};

// One screen's grab: its pixels (device pixels) and its logical geometry on the desktop.
struct TScreenGrab {
  QImage image;
  QRect geometry;
};

// The grabs laid out as the desktop: each at its place, at the finest pixel density among them
// (a screen of lower density is scaled up, so that one scale maps the whole picture).
TScreenPicture ComposeScreens(const std::vector<TScreenGrab>& grabs);

// Grabs every screen (QScreen::grabWindow) and composes them. Null when Qt could read none.
TScreenPicture GrabScreens();

// A picture that the desktop portal gave, placed over the screen it is to be shown on: at that
// screen's top left, at the screen's density or finer where the picture is larger than it.
TScreenPicture PictureOnScreen(const QImage& image, const QScreen* screen);

// How a capture ended.
struct TCaptureResult {
  enum class Status { Captured, Cancelled, Failed };
  Status status = Status::Failed;
  TScreenPicture picture;
  // The portal's picture is smaller than the screen: the user already chose an area in the
  // portal's own dialog, and there is nothing left to select.
  bool chosenArea = false;
  QString message;  // why it failed, for the user

  static TCaptureResult Failure(QString message) {
    TCaptureResult r;
    r.message = std::move(message);
    return r;
  }
};

using CaptureDone = std::function<void(TCaptureResult)>;

// True when the program runs as a Wayland client, where only the portal may read the screen.
bool RunsOnWayland();

// The screen capture through org.freedesktop.portal.Screenshot (interactive): asks for a picture,
// waits for the Response signal of the request and loads the file it names. One request at a
// time; the object may go once Finished was emitted.
class TPortalScreenshot : public QObject {
  Q_OBJECT
 public:
  explicit TPortalScreenshot(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);
  void Request();

 signals:
  void Finished(const vostra::gui::TCaptureResult& result);

 private slots:
  void Response(uint response, const QVariantMap& results);

 private:
  void Finish(TCaptureResult result);
  bool Listen(const QString& requestPath);

  QDBusConnection bus_;
  QString requestPath_;
  bool finished_ = false;
};

// Takes the picture through the portal on that bus; `done` is called once, on this thread.
void CapturePortal(QObject* context, QDBusConnection bus, CaptureDone done);

// Takes the picture the platform allows: GrabScreens, or the portal on Wayland. `done` is called
// once, on this thread, possibly before CaptureScreen returns.
void CaptureScreen(QObject* context, CaptureDone done);

// The message for a portal that did not answer.
QString NoPortalMessage();

}  // namespace vostra::gui

Q_DECLARE_METATYPE(vostra::gui::TCaptureResult)
