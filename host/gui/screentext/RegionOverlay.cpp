#include "host/gui/screentext/RegionOverlay.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vostra::gui {
namespace {

const QColor kShade(0, 0, 0, 120);
const QColor kFrame(30, 144, 255);
const QString kHint = QStringLiteral("拖动鼠标框选要识别的文字　Esc 或右键取消");

// One screen's window of the overlay. Positions are handed on in desktop coordinates, so that a
// drag may run on across screens (the window that saw the press keeps the mouse).
class TOverlayWindow : public QWidget {
 public:
  TOverlayWindow(TRegionOverlay& overlay, QScreen* screen)
      : overlay_(&overlay), origin_(screen->geometry().topLeft()) {
    setObjectName(QStringLiteral("RegionOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // On X11 the windows go above panels and docks, untouched by the window manager.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      flags |= Qt::BypassWindowManagerHint;
    setWindowFlags(flags);
    setGeometry(screen->geometry());
    create();
    if (QWindow* handle = windowHandle()) handle->setScreen(screen);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!overlay_) return;
    const TScreenPicture& picture = overlay_->Picture();
    const QRect shown = QRect(origin_, size()).intersected(picture.desktop);
    if (!shown.isEmpty()) {
      const QRectF source((shown.x() - picture.desktop.x()) * picture.scale,
                          (shown.y() - picture.desktop.y()) * picture.scale,
                          shown.width() * picture.scale, shown.height() * picture.scale);
      painter.drawImage(QRectF(shown.translated(-origin_)), picture.image, source);
    }
    const QRect selection = overlay_->Selection().translated(-origin_);
    QRegion shaded(rect());
    if (!selection.isEmpty()) shaded -= selection;
    painter.setClipRegion(shaded);
    painter.fillRect(rect(), kShade);
    painter.setClipping(false);

    if (selection.isEmpty()) {
      if (rect().contains(mapFromGlobal(QCursor::pos())) || overlay_->Windows().size() == 1)
        DrawLabel(painter, QPoint(width() / 2, 40), kHint, true);
      return;
    }
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection.adjusted(0, 0, -1, -1));
    const QRect area = overlay_->Selection();
    const QString size = QStringLiteral("%1 × %2").arg(area.width()).arg(area.height());
    DrawLabel(painter, selection.topLeft() + QPoint(0, -6), size, false);
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!overlay_) return;
    if (e->button() == Qt::LeftButton)
      overlay_->Press(e->globalPosition().toPoint());
    else
      overlay_->Cancel();  // the right button, or any other
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (overlay_ && (e->buttons() & Qt::LeftButton)) overlay_->Drag(e->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (overlay_ && e->button() == Qt::LeftButton) overlay_->Release(e->globalPosition().toPoint());
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (overlay_ && e->key() == Qt::Key_Escape) overlay_->Cancel();
  }

 private:
  // A caption on a dark plate; `centred` centres it on the point, else it sits above the point.
  void DrawLabel(QPainter& painter, QPoint at, const QString& text, bool centred) {
    const QFontMetrics metrics(font());
    QRect plate(QPoint(0, 0), metrics.size(0, text) + QSize(12, 6));
    if (centred)
      plate.moveCenter(at);
    else
      plate.moveBottomLeft(at);
    if (plate.top() < 0) plate.moveTop(0);
    painter.fillRect(plate, QColor(0, 0, 0, 190));
    painter.setPen(Qt::white);
    painter.drawText(plate, Qt::AlignCenter, text);
  }

  QPointer<TRegionOverlay> overlay_;  // a closed window may still see queued events
  QPoint origin_;
};

}  // namespace

TRegionOverlay::TRegionOverlay(TScreenPicture picture, QObject* parent)
    : QObject(parent), picture_(std::move(picture)) {}

TRegionOverlay::~TRegionOverlay() { Close(); }

void TRegionOverlay::Show() {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (!screen->geometry().intersects(picture_.desktop)) continue;
    windows_.emplace_back(new TOverlayWindow(*this, screen));
  }
  // A picture from the portal covers none of Qt's screens when the desktop is laid out oddly:
  // it goes on the primary one.
  if (windows_.empty() && QGuiApplication::primaryScreen())
    windows_.emplace_back(new TOverlayWindow(*this, QGuiApplication::primaryScreen()));
  const bool placedByHand = QGuiApplication::platformName() == QLatin1String("xcb");
  for (const auto& window : windows_) {
    if (placedByHand)
      window->show();
    else
      window->showFullScreen();
  }
  // The window under the mouse takes the keyboard, so that Esc reaches the overlay.
  QWidget* keyboard = windows_.empty() ? nullptr : windows_.front().data();
  for (const auto& window : windows_)
    if (window->geometry().contains(QCursor::pos())) keyboard = window;
  if (keyboard) {
    keyboard->raise();
    keyboard->activateWindow();
    keyboard->setFocus();
    keyboard->grabKeyboard();
  }
}

void TRegionOverlay::Close() {
  for (const auto& window : windows_) {
    if (!window) continue;
    window->releaseKeyboard();
    window->close();
  }
  windows_.clear();
}

void TRegionOverlay::Repaint() {
  for (const auto& window : windows_)
    if (window) window->update();
}

void TRegionOverlay::Press(QPoint at) {
  if (done_) return;
  dragging_ = true;
  anchor_ = at;
  selection_ = QRect();
  Repaint();
}

void TRegionOverlay::Drag(QPoint at) {
  if (done_ || !dragging_) return;
  // Both corners belong to the rectangle.
  selection_ = QRect(QPoint(std::min(anchor_.x(), at.x()), std::min(anchor_.y(), at.y())),
                     QPoint(std::max(anchor_.x(), at.x()), std::max(anchor_.y(), at.y())));
  Repaint();
}

void TRegionOverlay::Release(QPoint at) {
  if (done_ || !dragging_) return;
  Drag(at);
  dragging_ = false;
  const QRect area = selection_.intersected(picture_.desktop);
  if (area.width() < kMinimumSide || area.height() < kMinimumSide) {
    Cancel();
    return;
  }
  const QImage pixels = picture_.Region(area);
  if (pixels.isNull()) {
    Cancel();
    return;
  }
  done_ = true;
  // The windows go before anything shows the result where they were.
  Close();
  emit Selected(area, pixels);
}

void TRegionOverlay::Cancel() {
  if (done_) return;
  done_ = true;
  Close();
  emit Cancelled();
}

}  // namespace vostra::gui
