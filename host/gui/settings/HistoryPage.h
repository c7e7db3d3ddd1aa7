// The settings page 历史: whether queries are kept in the history and how many, and the address
// of AnkiConnect that the 生词本 window sends words to.
#pragma once
#include "host/gui/settings/SettingsPage.h"

namespace vostra::gui {

std::unique_ptr<TSettingsPage> MakeHistoryPage();

}  // namespace vostra::gui
