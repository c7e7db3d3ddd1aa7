/*
 * Produces a frozen picture of the desktop in one of two ways: by grabbing each Qt screen and
 * composing the grabs into a single image at one scale, or by asking the desktop portal over D-Bus
 * for a screenshot file. Both ways yield a TScreenPicture, whose scale maps logical desktop
 * coordinates to image pixels, and SourceRect and Region use that scale to cut pieces out.
 * TPortalScreenshot subscribes to the Response signal on the request path it predicts before
 * calling Screenshot, and re-subscribes if the portal hands back a different path. The finished_
 * flag makes Finished fire at most once. CaptureScreen chooses between the two ways through
 * RunsOnWayland and calls done either before it returns (grab) or later (portal).
 */
#include "host/gui/screentext/ScreenCapture.h"
#include "host/gui/base/Messages.h"

#include <QCursor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace vostra::gui {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's answers in the Response signal.
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseCancelled = 1;

// A density given as a ratio of pixel counts, freed of rounding noise (2560 / 1280.0001).
qreal CleanScale(qreal scale) {
  // Rounds to two decimals. For example, 2560 / 1280.0001 is about 1.99999992, which times 100
  // rounds to 200, giving 2. A zero, negative or NaN ratio fails the comparison and falls back to
  // 1.
  const qreal rounded = std::round(scale * 100) / 100;
  return rounded > 0 ? rounded : 1;
}

// Falls back to the primary screen when the cursor is over no screen, and can still be null when
// Qt reports no primary screen.
const QScreen* ScreenUnderCursor() {
  if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

}  // namespace

// ---- The picture -------------------------------------------------------------------------------

QRect TScreenPicture::SourceRect(const QRect& logical) const {
  // Clips before scaling, so a rectangle running past the picture maps only its covered part. With
  // the desktop at (0,0), scale 2 and logical (100,50 10x10), the result is image (200,100 20x20).
  // toAlignedRect rounds outward, so at scale 1.5 a logical x of 1 and width of 3 spans 1.5..6 and
  // becomes x 1, width 5. The last intersect keeps that rounding inside the image.
  const QRect part = logical.intersected(desktop);
  if (part.isEmpty()) return {};
  const QRectF scaled((part.x() - desktop.x()) * scale, (part.y() - desktop.y()) * scale,
                      part.width() * scale, part.height() * scale);
  return scaled.toAlignedRect().intersected(image.rect());
}

QImage TScreenPicture::Region(const QRect& logical) const {
  const QRect source = SourceRect(logical);
  // A rectangle that misses the picture gives a null QImage, and the overlay's Release treats that
  // as a cancel.
  if (source.isEmpty()) return {};
  return image.copy(source);
}

TScreenPicture ComposeScreens(const std::vector<TScreenGrab>& grabs) {
  TScreenPicture picture;
  for (const auto& grab : grabs) {
    // Grabs with no pixels or no geometry are skipped both here and when painting, so they neither
    // widen the desktop nor draw anything.
    if (grab.image.isNull() || grab.geometry.isEmpty()) continue;
    picture.desktop = picture.desktop.united(grab.geometry);
    // The larger of the two axis ratios is the grab's density; a 3840x2160 grab of a 1920x1080
    // screen gives 2. Taking the maximum over all grabs means a 1x screen beside a 2x one is drawn
    // at 2, scaled up.
    const qreal density = std::max(qreal(grab.image.width()) / grab.geometry.width(),
                                   qreal(grab.image.height()) / grab.geometry.height());
    picture.scale = std::max(picture.scale, CleanScale(density));
  }
  // With no usable grab the default picture is returned, whose IsNull is true, and CaptureScreen
  // turns that into a failure.
  if (picture.desktop.isEmpty()) return {};

  // One grab that needs no placing is the picture as it is.
  if (grabs.size() == 1 && grabs[0].geometry == picture.desktop &&
      grabs[0].image.size() == (QSizeF(picture.desktop.size()) * picture.scale).toSize()) {
    // The shortcut converts to RGB32 as well, so callers see the same format as the composed path.
    picture.image = grabs[0].image.convertToFormat(QImage::Format_RGB32);
    return picture;
  }
  // toSize rounds to the nearest pixel, so at a fractional scale the canvas can differ from the
  // exact product by up to half a pixel per side.
  const QSize size = (QSizeF(picture.desktop.size()) * picture.scale).toSize();
  picture.image = QImage(size, QImage::Format_RGB32);
  picture.image.fill(Qt::black);  // parts of the bounding box that no screen shows
  QPainter painter(&picture.image);
  // Grabs from lower-density screens are drawn larger than their pixel size; smooth transforms
  // interpolate them instead of duplicating pixels.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const auto& grab : grabs) {
    if (grab.image.isNull() || grab.geometry.isEmpty()) continue;
    // Each grab's target is its offset from the desktop's top left, times the scale. With a screen
    // at x -1920 to the left of one at x 0 and a scale of 1, the desktop starts at -1920 and the
    // second grab lands at image x 1920.
    const QRectF target((grab.geometry.x() - picture.desktop.x()) * picture.scale,
                        (grab.geometry.y() - picture.desktop.y()) * picture.scale,
                        grab.geometry.width() * picture.scale,
                        grab.geometry.height() * picture.scale);
    painter.drawImage(target, grab.image);
  }
  // Ends painting explicitly so the painter lets go of picture.image before the image is returned.
  painter.end();
  return picture;
}

TScreenPicture GrabScreens() {
  std::vector<TScreenGrab> grabs;
  for (QScreen* screen : QGuiApplication::screens()) {
    // The whole screen, in device pixels (the pixmap's own ratio says how many per logical one).
    const QPixmap pixmap = screen->grabWindow(0);
    // Screens that Qt cannot read are dropped; if all of them are dropped, ComposeScreens returns
    // a null picture.
    if (pixmap.isNull()) continue;
    grabs.push_back({pixmap.toImage(), screen->geometry()});
  }
  return ComposeScreens(grabs);
}

TScreenPicture PictureOnScreen(const QImage& image, const QScreen* screen) {
  TScreenPicture picture;
  if (image.isNull()) return picture;
  // Without a screen, the picture is placed at the origin with its own size and density 1.
  const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), image.size());
  const qreal density = screen ? screen->devicePixelRatio() : 1;
  // A picture larger than the screen (the portal's picture of several screens) is shown whole,
  // at a finer density.
  picture.scale = CleanScale(std::max(
      {density, qreal(image.width()) / area.width(), qreal(image.height()) / area.height()}));
  // The logical size is the image size divided by the scale, rounded up. A 5760x1080 image shown
  // on a 1920x1080 screen at ratio 1 has ratios 3 and 1, so the scale is 3 and the desktop is
  // 1920x360 at the screen's top left.
  picture.desktop = QRect(area.topLeft(), QSize(int(std::ceil(image.width() / picture.scale)),
                                                int(std::ceil(image.height() / picture.scale))));
  picture.image = image.convertToFormat(QImage::Format_RGB32);
  return picture;
}

bool RunsOnWayland() {
  // A prefix test also catches platform names that extend "wayland".
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
  // Under XWayland Qt reads only the X clients' windows: the rest of the screen comes back black.
  return QGuiApplication::platformName() == QLatin1String("xcb") &&
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString NoPortalMessage() {
  return QStringLiteral(
      "无法截图：桌面的截图服务（xdg-desktop-portal 的 Screenshot 接口）没有回应。\n"
      "Wayland 桌面上截图须经由它：请安装 xdg-desktop-portal 和桌面相应的后端"
      "（xdg-desktop-portal-gnome、xdg-desktop-portal-kde 或 xdg-desktop-portal-wlr）。");
}

// ---- The portal --------------------------------------------------------------------------------

TPortalScreenshot::TPortalScreenshot(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  // Registering the type lets TCaptureResult be carried by queued signal connections.
  qRegisterMetaType<TCaptureResult>();
}

// Drops the earlier Response subscription before connecting the new path, so at most one request
// path is watched. The result says whether the bus accepted the match.
bool TPortalScreenshot::Listen(const QString& requestPath) {
  if (!requestPath_.isEmpty())
    bus_.disconnect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"),
                    this, SLOT(Response(uint, QVariantMap)));
  requestPath_ = requestPath;
  return bus_.connect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"),
                      this, SLOT(Response(uint, QVariantMap)));
}

void TPortalScreenshot::Request() {
  // Without a bus connection, Finished is emitted at once, inside Request.
  if (!bus_.isConnected()) {
    Finish(TCaptureResult::Failure(NoPortalMessage()));
    return;
  }
  // The request's object path is known before the call (sender and token), so the answer
  // cannot come before this side listens for it.
  const QString token = QStringLiteral("vostra%1").arg(QRandomGenerator::global()->generate());
  // Turns the connection's unique name into the path element, for example ":1.42" into "1_42", so
  // the path can be built before the call.
  QString sender = bus_.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  Listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

  QDBusMessage call = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, kScreenshotInterface, QStringLiteral("Screenshot"));
  const QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("modal"), true},
                            {QStringLiteral("interactive"), true}};
  call << QString() << options;
  // The call does not block; the watcher belongs to this object and is removed with deleteLater
  // once its reply is handled.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *w;
    if (reply.isError()) {
      const QDBusError error = reply.error();
      // Only a denied access gets its own message; every other error is reported as a portal that
      // did not answer.
      if (error.type() == QDBusError::AccessDenied)
        Finish(TCaptureResult::Failure(QStringLiteral("无法截图：桌面不允许本程序截图。")));
      else
        Finish(TCaptureResult::Failure(NoPortalMessage()));
      return;
    }
    // Portals before version 0.9 named the request otherwise.
    const QString handle = reply.value().path();
    // Re-subscribes only while no answer has been handled yet, and only when the portal's handle
    // differs from the predicted path.
    if (!finished_ && !handle.isEmpty() && handle != requestPath_) Listen(handle);
  });
}

void TPortalScreenshot::Response(uint response, const QVariantMap& results) {
  // 0 means success and 1 means cancelled; any other code becomes a failure.
  if (response == kResponseCancelled) {
    TCaptureResult cancelled;
    cancelled.status = TCaptureResult::Status::Cancelled;
    Finish(std::move(cancelled));
    return;
  }
  if (response != kResponseSuccess) {
    Finish(TCaptureResult::Failure(QStringLiteral("无法截图：截图服务没有完成截图。")));
    return;
  }
  // A missing uri gives an empty QUrl, which also fails the local-file check.
  const QUrl uri(results.value(QStringLiteral("uri")).toString());
  if (!uri.isLocalFile()) {
    Finish(TCaptureResult::Failure(
        QStringLiteral("无法截图：截图服务给出的图片地址无法读取（%1）。").arg(uri.toString())));
    return;
  }
  QImageReader reader(uri.toLocalFile());
  // Auto-transform applies the file's stored orientation, so the pixels match how the screen
  // looked.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) {
    Finish(TCaptureResult::Failure(
        WithDetail(QStringLiteral("无法截图：无法读取截图文件 %1。").arg(uri.toLocalFile()),
                   reader.errorString())));
    return;
  }
  TCaptureResult captured;
  captured.status = TCaptureResult::Status::Captured;
  const QScreen* screen = ScreenUnderCursor();
  captured.picture = PictureOnScreen(image, screen);
  if (screen) {
    const QSizeF full = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
    // Compares against the screen's full size in device pixels; the +1 absorbs rounding at
    // fractional ratios. On a 1920x1080 screen at 1.25, a 2400x1350 image counts as the whole
    // screen, while an 800x600 image counts as a chosen area.
    captured.chosenArea = image.width() + 1 < full.width() || image.height() + 1 < full.height();
  }
  Finish(std::move(captured));
}

void TPortalScreenshot::Finish(TCaptureResult result) {
  // Later responses, call errors or a second Finish are ignored.
  if (finished_) return;
  finished_ = true;
  // Unsubscribes before emitting, so no further Response reaches an object the receiver may be
  // about to delete.
  if (!requestPath_.isEmpty())
    bus_.disconnect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"),
                    this, SLOT(Response(uint, QVariantMap)));
  emit Finished(result);
}

// ---- Either way --------------------------------------------------------------------------------

void CapturePortal(QObject* context, QDBusConnection bus, CaptureDone done) {
  // Parented to context, so the request object goes with context even if Finished never comes.
  auto* portal = new TPortalScreenshot(std::move(bus), context);
  // Using context as the receiver means done is not called once context is destroyed.
  QObject::connect(portal, &TPortalScreenshot::Finished, context,
                   [portal, done](const TCaptureResult& result) {
                     portal->deleteLater();
                     done(result);
                   });
  portal->Request();
}

void CaptureScreen(QObject* context, CaptureDone done) {
  if (RunsOnWayland()) {
    CapturePortal(context, QDBusConnection::sessionBus(), std::move(done));
    return;
  }
  // The grab path finishes synchronously, so done runs before CaptureScreen returns.
  TCaptureResult result;
  result.picture = GrabScreens();
  if (result.picture.IsNull()) {
    done(TCaptureResult::Failure(QStringLiteral("无法截图：无法读取屏幕画面。")));
    return;
  }
  result.status = TCaptureResult::Status::Captured;
  done(std::move(result));
}

}  // namespace vostra::gui
