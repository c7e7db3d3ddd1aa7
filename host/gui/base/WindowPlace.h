// Windows that fit the screen they open on, and the main window's place kept between runs:
// [MainWindow] Left, Top, Width, Height and EngineListWidth in cnfg.ini.
#pragma once
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace vostra::gui {

struct TMainWindowPlace {
  std::optional<QRect> geometry;  // the window's frame-less geometry, as the user left it
  int engineListWidth = 0;        // the engine list beside the page; 0: the settings' TreeWidth
};

// From the program's settings file; a missing or unusable key leaves its field unset.
TMainWindowPlace LoadMainWindowPlace();
// False when the file could not be written (or was not readable: it is never written over).
bool SaveMainWindowPlace(const TMainWindowPlace& place);

// `wanted` made no larger than `available` and moved inside it.
QRect FitRect(QRect wanted, const QRect& available);
// The room a window has on the screen at `point` (the primary screen when no screen is there).
QRect AvailableAt(const QPoint& point);
// Sizes the window to what it asks for (at least `preferred`), no larger than the available room,
// and centres it over `over` (else on its screen), kept inside that room.
void FitWindow(QWidget* window, QSize preferred = {}, const QWidget* over = nullptr);

}  // namespace vostra::gui
