/*
 * Turns the outcome of handing a request to the running copy into the process's exit status, with
 * a message on stderr, and supplies the usage text that usage errors point to.
 */
#include "host/gui/instance/HandOver.h"

#include <cstdio>

namespace vostra::gui {

// Only Accepted gives 0. Refused and Untrusted print the reason they were given, while NoAnswer,
// and any value the switch does not name, fall through to the one message after the switch.
int ReportDelivery(TSingleInstance::Delivery delivery, const QString& reason) {
  switch (delivery) {
    case TSingleInstance::Delivery::Accepted: return 0;
    case TSingleInstance::Delivery::Refused:
      std::fprintf(stderr, "VostraDesk: the running copy refused the request: %s\n",
                   qPrintable(reason));
      return 1;
    case TSingleInstance::Delivery::Untrusted:
      std::fprintf(stderr, "VostraDesk: the request was not handed over: %s\n", qPrintable(reason));
      return 1;
    case TSingleInstance::Delivery::NoAnswer: break;
  }
  std::fprintf(stderr,
               "VostraDesk: the running copy does not answer (is it still at its login?)\n");
  return 1;
}

void ReportUsageError(const QString& message) {
  std::fprintf(stderr, "VostraDesk: %s\n(VostraDesk --help shows the usage)\n",
               qPrintable(message));
}

// Puts the program's own lines after the shared lines from CommandLineUsage, so both print as one
// block.
QString ProgramUsage() {
  return CommandLineUsage() +
         QStringLiteral(
             "       VostraDesk --help | --version\n"
             "Starts the program, or hands the request to the copy that runs already:\n"
             "  --query TEXT        look the text up in the popup (--kind: which tab; by default\n"
             "                      a single word is a dictionary query, longer text a "
             "translation)\n"
             "  --translate-selection  the selected text, as the shortcut Ctrl+Alt+D does\n"
             "  --ocr [--copy]      screen translation (Ctrl+Alt+S); --copy copies the text only\n"
             "Other arguments go to Qt (such as -platform). VOSTRA_LOG=1 shows the libraries'\n"
             "messages, VOSTRA_LOG=debug also the pages' console.\n");
}

}  // namespace vostra::gui
