// The program's icon (window and tray), drawn at run time.
#pragma once
#include <QIcon>

namespace vostra::gui {
QIcon AppIcon();
}
