// The settings page 快捷键: the keys of translating the selection and of screen translation,
// whether each works, and where the desktop binds no keys for programs (Wayland without the
// portal's GlobalShortcuts) the command to bind in the desktop's own settings.
#pragma once
#include "host/gui/settings/SettingsPage.h"

namespace vostra::gui {

std::unique_ptr<TSettingsPage> MakeShortcutsPage();

}  // namespace vostra::gui
