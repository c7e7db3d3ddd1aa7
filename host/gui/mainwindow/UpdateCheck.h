// The update check at start: fetches update.ini, offers (or demands) a newer version and starts
// the verified updater.
#pragma once

class QWidget;

namespace vostra::gui {

// True when the updater was started and the program is to end. Downloads run on a worker
// thread while the window thread keeps handling its events.
bool CheckUpdate(QWidget* owner);

}  // namespace vostra::gui
