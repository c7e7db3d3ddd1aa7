// Qt's own texts (the buttons of message boxes, file dialogs, context menus of text fields and
// pages) in Chinese, from the translations Qt installs (Debian: qt6-translations-l10n).
#pragma once

namespace vostra::gui {

// Installs Qt's simplified Chinese translations into the application, whatever the desktop's
// language: the program speaks Chinese throughout. False when none could be found.
bool InstallQtTranslations();

}  // namespace vostra::gui
