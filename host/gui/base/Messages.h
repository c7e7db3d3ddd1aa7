// The program's message boxes: modal, captioned "提示", kept on top.
#pragma once
#include <QString>

class QWidget;

namespace vostra::host {
struct TSysCfg;
}

namespace vostra::gui {

// The application title (UI.Dat application_Title): the login dialog's caption and the caption
// of error messages.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// A message in the user's words with the system's or the network's own text (often English)
// under it as a line of details: "...\n详情：...". No such line for an empty detail.
QString WithDetail(const QString& text, const QString& detail);

// Information icon, one OK button.
void ShowMessage(QWidget* owner, const QString& text);
// Question icon, Yes and No; true for Yes.
bool AskYesNo(QWidget* owner, const QString& text);
// Settings (files/cnfg.ini) that exist but could not be read: says once that the program runs
// on defaults and leaves the file as it is. Nothing when they were read; true when it spoke.
bool ReportUnreadableSettings(QWidget* owner, const host::TSysCfg& cfg);
// The settings dialog's choices could not be written to files/cnfg.ini (a file that could not be
// read is never written over): says so, and that they hold for this run only.
void ReportUnsavedSettings(QWidget* owner, const host::TSysCfg& cfg);
// An error that no handler of its own reports: shown under the application's title, and the
// program goes on.
void ShowError(QWidget* owner, const QString& text);

}  // namespace vostra::gui
