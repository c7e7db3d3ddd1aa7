// What the program's terminal shows. Qt WebEngine talks a lot: a report on its graphics context
// at start, the pages' console messages, and Chromium's own log lines; Qt warns about the user's
// runtime folder, Qt Multimedia about a missing sound server. None of that helps a user, so it
// shows only with logging on (VOSTRA_LOG set; "debug" shows everything there is). The level is the
// program's one log level (common/Log.h).
//
// Typical use, first thing in main():
//   const LogLevel log = logging::Current();
//   InstallMessageHandler(log);
//   ... and QuietChromiumSwitches(log) among the switches Qt WebEngine starts with.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "common/Log.h"

namespace vostra::gui {

using LogLevel = logging::Level;

// Qt WebEngine's own messages: its context report (qt.webengine* categories and the sandbox
// notice) and the page-console messages, which QWebEnginePage logs in the "js" category.
bool IsWebEngineMessage(const QMessageLogContext& context, const QString& message);
// What the libraries say that tells a user nothing: Qt WebEngine's messages, Qt's complaints
// about the user's folders (QStandardPaths) and Qt Multimedia's about a missing sound server.
bool IsLibraryChatter(const QMessageLogContext& context, const QString& message);

// Installs the program's message handler: with Quiet, the libraries' chatter is dropped;
// everything else goes on to the handler that was in place. Debug also lets the pages' plain
// console lines through. Installing again only changes the level.
void InstallMessageHandler(LogLevel level);

// Chromium switches that keep its log lines off the terminal: none unless Quiet.
QList<QByteArray> QuietChromiumSwitches(LogLevel level);

}  // namespace vostra::gui
