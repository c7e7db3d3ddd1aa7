#include "host/gui/instance/QuietLog.h"

#include <QLoggingCategory>
#include <atomic>
#include <cstdio>

namespace vostra::gui {
namespace {

std::atomic<LogLevel> g_level{LogLevel::Quiet};
std::atomic<QtMessageHandler> g_next{nullptr};

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_level.load() == LogLevel::Quiet && IsLibraryChatter(context, message)) return;
  if (const QtMessageHandler next = g_next.load()) {
    next(type, context, message);
    return;
  }
  const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

}  // namespace

bool IsWebEngineMessage(const QMessageLogContext& context, const QString& message) {
  const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
  if (category == "js" || category.startsWith("qt.webengine")) return true;
  // Said by Qt WebEngine's context in the default category whenever the program runs without
  // Chromium's sandbox (as it must as root).
  return message == QLatin1String("Sandboxing disabled by user.");
}

bool IsLibraryChatter(const QMessageLogContext& context, const QString& message) {
  return IsWebEngineMessage(context, message) || message.startsWith(u"QStandardPaths: ") ||
         message.startsWith(u"PulseAudioService: ");
}

void InstallMessageHandler(LogLevel level) {
  g_level = level;
  const QtMessageHandler previous = qInstallMessageHandler(&Handle);
  if (previous != &Handle) g_next = previous;
  // The pages' plain console lines (console.log, console.info) are off unless asked for: "debug"
  // wants them. Rules from QT_LOGGING_RULES still win over these.
  QLoggingCategory::setFilterRules(level == LogLevel::Debug ? QStringLiteral("js=true")
                                                            : QString());
}

QList<QByteArray> QuietChromiumSwitches(LogLevel level) {
  if (level != LogLevel::Quiet) return {};
  // Only fatal messages, and no log of Chromium's own at all.
  return {"--disable-logging", "--log-level=3"};
}

}  // namespace vostra::gui
