/*
 * Reads and writes the main window's place in the settings INI file, and fits windows to a
 * screen's available area. Loading checks each value against sane bounds and leaves out anything
 * outside them. Saving writes only the fields that are set and refuses to overwrite a file that
 * exists but could not be read. FitWindow picks a screen and a size, then uses FitRect to keep the
 * result inside the room.
 */
#include "host/gui/base/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "common/ProfileFile.h"
#include "host/core/SysCfg.h"

namespace vostra::gui {
namespace {

constexpr std::u16string_view kSection = u"MainWindow";
// Smaller than this is no window anyone left on purpose (a broken or hand-edited file).
constexpr int kSmallest = 100;

}  // namespace

TMainWindowPlace LoadMainWindowPlace() {
  TMainWindowPlace place;
  ProfileFile ini(host::SysCfg.SettingsPath);
  if (!ini.Load()) return place;
  const auto read = [&ini](std::u16string_view key) {
    // A missing key reads as -1, which fails every bound below, so its field stays unset.
    return ini.HasKey(kSection, key) ? ini.ReadInteger(kSection, key, -1) : -1;
  };
  const long long width = read(u"Width"), height = read(u"Height");
  // All four keys are required, with a size from 100 to 100000 and a corner within ±100000.
  // Otherwise geometry stays empty.
  if (ini.HasKey(kSection, u"Left") && ini.HasKey(kSection, u"Top") && width >= kSmallest &&
      height >= kSmallest && width <= 100000 && height <= 100000) {
    const long long left = ini.ReadInteger(kSection, u"Left", 0);
    const long long top = ini.ReadInteger(kSection, u"Top", 0);
    if (std::abs(left) <= 100000 && std::abs(top) <= 100000)
      place.geometry = QRect(int(left), int(top), int(width), int(height));
  }
  const long long list = read(u"EngineListWidth");
  // Only 1 to 10000 is taken; anything else keeps 0.
  if (list > 0 && list <= 10000) place.engineListWidth = int(list);
  return place;
}

bool SaveMainWindowPlace(const TMainWindowPlace& place) {
  ProfileFile ini(host::SysCfg.SettingsPath);
  // A missing file is not an error: Save creates it.
  if (!ini.Load() && !ini.Missing()) return false;
  const auto write = [&ini](std::u16string_view key, int value) {
    const std::string text = std::to_string(value);
    ini.WriteString(kSection, key, std::u16string(text.begin(), text.end()));
  };
  // Without geometry, any saved Left, Top, Width and Height are left as they are in the file.
  if (place.geometry) {
    write(u"Left", place.geometry->x());
    write(u"Top", place.geometry->y());
    write(u"Width", place.geometry->width());
    write(u"Height", place.geometry->height());
  }
  if (place.engineListWidth > 0) write(u"EngineListWidth", place.engineListWidth);
  return ini.Save();
}

QRect FitRect(QRect wanted, const QRect& available) {
  // An invalid area, as AvailableAt returns when there is no screen, leaves the rectangle
  // unchanged.
  if (!available.isValid()) return wanted;
  wanted.setWidth(std::min(wanted.width(), available.width()));
  wanted.setHeight(std::min(wanted.height(), available.height()));
  // QRect's right() is left + width - 1, hence the + 1. Example: available 0,0 1920x1080 and
  // wanted x 1800, width 400 gives x = 1920 - 400 = 1520.
  wanted.moveLeft(
      std::clamp(wanted.left(), available.left(), available.right() + 1 - wanted.width()));
  wanted.moveTop(
      std::clamp(wanted.top(), available.top(), available.bottom() + 1 - wanted.height()));
  return wanted;
}

QRect AvailableAt(const QPoint& point) {
  const QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void FitWindow(QWidget* window, QSize preferred, const QWidget* over) {
  const QPoint centre =
      over && over->isVisible() ? over->frameGeometry().center() : window->frameGeometry().center();
  // The screen is the one under `over`'s centre, or else the one at the window's own position.
  const QRect available = AvailableAt(over && over->isVisible() ? centre : window->pos());
  // The window frame the desktop adds is not known before the window is shown: leave room for
  // a usual one.
  const QRect room = available.adjusted(0, 0, -8, -32);
  // The size is the largest of the size hint, `preferred` and the minimum size, then cut to the
  // room.
  const QSize wanted = window->sizeHint().expandedTo(preferred).expandedTo(window->minimumSize());
  QRect place(QPoint(0, 0), wanted.boundedTo(room.size()));
  place.moveCenter(over && over->isVisible() ? centre : available.center());
  window->setGeometry(FitRect(place, room));
}

}  // namespace vostra::gui
