// The frozen screen in full-screen windows (one per screen), darkened outside the rectangle the
// user drags. Releasing the mouse picks the rectangle; Esc or the right button cancels, and so does
// a rectangle too small to hold text (a click).
#pragma once
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <vector>

#include "host/gui/screentext/ScreenCapture.h"

class QWidget;

namespace vostra::gui {

class TRegionOverlay : public QObject {
  Q_OBJECT
 public:
  // Selections narrower or lower than this (logical pixels) count as a click.
  static constexpr int kMinimumSide = 4;

  explicit TRegionOverlay(TScreenPicture picture, QObject* parent = nullptr);
  ~TRegionOverlay() override;

  // Shows the windows over every screen the picture covers and takes the keyboard.
  void Show();
  // Closes the windows; nothing more is reported.
  void Close();

  const TScreenPicture& Picture() const { return picture_; }
  // The rectangle being dragged, in the desktop's logical coordinates (empty before a drag).
  QRect Selection() const { return selection_; }
  const std::vector<QPointer<QWidget>>& Windows() const { return windows_; }

  // Used by the windows: a drag in desktop coordinates.
  void Press(QPoint at);
  void Drag(QPoint at);
  void Release(QPoint at);
  void Cancel();

 signals:
  // The rectangle (logical desktop coordinates) and its pixels (device pixels).
  void Selected(const QRect& area, const QImage& pixels);
  void Cancelled();

 private:
  void Repaint();

  TScreenPicture picture_;
  std::vector<QPointer<QWidget>> windows_;
  bool dragging_ = false;
  QPoint anchor_;
  QRect selection_;
  bool done_ = false;
};

}  // namespace vostra::gui
