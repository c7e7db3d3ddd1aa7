// The settings page 截图识字: the recognition languages whose data is installed, the Debian package
// that adds each missing one, and which languages the current source language asks for.
#pragma once
#include <filesystem>

#include "host/gui/settings/SettingsPage.h"

namespace vostra::gui {

std::unique_ptr<TSettingsPage> MakeScreenTextPage();
// The same page reading the language data of another folder.
std::unique_ptr<TSettingsPage> MakeScreenTextPage(std::filesystem::path tessdata);

}  // namespace vostra::gui
