// Making a top-level window the one that takes the keyboard.
#pragma once

class QWidget;

namespace vostra::gui {

// Raises and activates the window. On X11 the keyboard focus is also set with the server's
// current time: a request stamped with the last event the program saw is ignored by the server
// once another window took the focus later (as when a second copy asks the first to show).
void BringToForeground(QWidget* window);

}  // namespace vostra::gui
