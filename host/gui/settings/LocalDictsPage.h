// The settings page 本地词典: the dictionary files found on this machine, each of which can be
// switched off, and the folders searched besides the standard ones.
#pragma once
#include "host/gui/settings/SettingsPage.h"

namespace vostra::gui {

std::unique_ptr<TSettingsPage> MakeLocalDictsPage();

}  // namespace vostra::gui
