// The settings of selection translation in cnfg.ini: the global shortcuts ([Hotkeys]
// TranslateSelection, ScreenTranslate; an empty value is no shortcut) and the clipboard watch
// ([Selection] WatchClipboard, 0 or 1).
#pragma once
#include <QKeySequence>

namespace vostra::gui {

struct TSelectionSettings {
  QKeySequence translateSelection{QStringLiteral("Ctrl+Alt+D")};
  QKeySequence screenTranslate{QStringLiteral("Ctrl+Alt+S")};
  bool watchClipboard = false;
};

// From the program's settings file as the settings service has it; a missing key keeps its
// default.
TSelectionSettings LoadSelectionSettings();
// Through the settings service, whose observers then follow (TSelectionTranslation binds the
// keys). False when the file could not be written (or was not readable: it is never written
// over).
bool SaveSelectionSettings(const TSelectionSettings& settings);

}  // namespace vostra::gui
