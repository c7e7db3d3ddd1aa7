/*
 * Raises and activates a window, and on X11 also sets the keyboard focus through the native XCB
 * connection.
 */
#include "host/gui/base/Foreground.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef VOSTRA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace vostra::gui {

void BringToForeground(QWidget* window) {
  window->raise();
  window->activateWindow();
#ifdef VOSTRA_HAVE_XCB
  // Off X11 the interface is null, so only raise and activate take effect.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (xcb_connection_t* connection = x11->connection()) {
      xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT,
                          static_cast<xcb_window_t>(window->winId()), XCB_CURRENT_TIME);
      xcb_flush(connection);
    }
  }
#endif
}

}  // namespace vostra::gui
